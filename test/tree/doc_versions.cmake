# SPDX-License-Identifier: MIT
# The README and the pages in docs/ name no trelm version but the current
# one, the one include/trelm/version.h states:
#   cmake -DSOURCE_DIR=<the source tree> -P doc_versions.cmake
# A version is three numbers X.Y.Z written onto a trelm name (trelm-X.Y.Z,
# libtrelmdll.so.X.Y.Z, libtrelmdll1_X.Y.Z, "trelm X.Y.Z"), or after
# "version". Other programs' versions (a compiler's, say) and the library's
# symbol version nodes (TRELM_1.1, two numbers) are not trelm versions in
# this sense and pass. Fails naming each file, line and version found.
file(STRINGS "${SOURCE_DIR}/include/trelm/version.h" version_lines
  REGEX "^#define TRELM_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
foreach(part IN ITEMS MAJOR MINOR PATCH)
  if(NOT version_lines MATCHES "TRELM_VERSION_${part} +([0-9]+)")
    message(FATAL_ERROR "include/trelm/version.h defines no TRELM_VERSION_${part}")
  endif()
  set(${part} ${CMAKE_MATCH_1})
endforeach()
set(current "${MAJOR}.${MINOR}.${PATCH}")

file(GLOB pages RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/README.md" "${SOURCE_DIR}/docs/*.md")
if(NOT pages)
  message(FATAL_ERROR "doc_versions.cmake: no README.md or docs/*.md under ${SOURCE_DIR}")
endif()
set(version_re "[0-9]+\\.[0-9]+\\.[0-9]+")
set(named_re "([Tt][Rr][Ee][Ll][Mm][A-Za-z0-9_.+-]*[-_. ]|[Vv]ersion )v?(${version_re})")
set(stale "")
set(seen 0)
foreach(page IN LISTS pages)
  # One list item a line, empty lines kept (so that the numbers are the
  # file's); the characters that a CMake list treats specially are blanked.
  file(READ "${SOURCE_DIR}/${page}" text)
  string(REGEX REPLACE "[][;\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX MATCHALL "${named_re}" found "${line}")
    foreach(mention IN LISTS found)
      string(REGEX MATCH "(${version_re})$" version "${mention}")
      math(EXPR seen "${seen} + 1")
      if(NOT version STREQUAL current)
        list(APPEND stale "${page}:${number}: ${mention}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(stale)
  list(JOIN stale "\n  " shown)
  message(FATAL_ERROR "include/trelm/version.h says ${current}, but the docs name another version:\n  ${shown}")
endif()
message(STATUS "README.md and docs/*.md: ${seen} mentions of a trelm version, all ${current}")
