# SPDX-License-Identifier: MIT
# Every source file of the tree names its licence on its first line (after
# the #! line of a script):
#   cmake -DSOURCE_DIR=<the source tree> -P spdx.cmake
# C++ files carry "// SPDX-License-Identifier: MIT", the CMake, Python,
# shell and Meson files "# SPDX-License-Identifier: MIT". Build folders
# inside the tree (any folder with a CMakeCache.txt or meson-private) are
# not sources and are left out. Fails naming each file without the line.
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "spdx.cmake: SOURCE_DIR (${SOURCE_DIR}) is not a folder")
endif()

file(GLOB_RECURSE build_marks RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*/CMakeCache.txt"
  "${SOURCE_DIR}/*/meson-private/coredata.dat")
set(build_dirs "")
foreach(mark IN LISTS build_marks)
  string(REGEX REPLACE "/(CMakeCache.txt|meson-private/coredata.dat)$" "" dir "${mark}")
  list(APPEND build_dirs "${dir}")
endforeach()

file(GLOB_RECURSE candidates RELATIVE "${SOURCE_DIR}"
  "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.py" "${SOURCE_DIR}/*.sh"
  "${SOURCE_DIR}/*.cmake" "${SOURCE_DIR}/*.cmake.in" "${SOURCE_DIR}/*CMakeLists.txt"
  "${SOURCE_DIR}/*meson.build" "${SOURCE_DIR}/*meson_options.txt" "${SOURCE_DIR}/.ci/*")

set(checked 0)
set(missing "")
foreach(file IN LISTS candidates)
  set(skip OFF)
  foreach(dir IN LISTS build_dirs)
    string(FIND "${file}" "${dir}/" at)
    if(at EQUAL 0)
      set(skip ON)
      break()
    endif()
  endforeach()
  if(file MATCHES "^\\.git/" OR skip)
    continue()
  endif()
  if(file MATCHES "\\.(cpp|h)$")
    set(spdx "// SPDX-License-Identifier: MIT")
  else()
    set(spdx "# SPDX-License-Identifier: MIT")
  endif()
  file(READ "${SOURCE_DIR}/${file}" head LIMIT 512)
  string(REGEX MATCH "^[^\n]*" first "${head}")
  if(first MATCHES "^#!")
    string(REGEX MATCH "^[^\n]*\n([^\n]*)" second "${head}")
    set(first "${CMAKE_MATCH_1}")
  endif()
  string(REGEX REPLACE "\r$" "" first "${first}")
  if(NOT first STREQUAL spdx)
    list(APPEND missing "${file}")
  endif()
  math(EXPR checked "${checked} + 1")
endforeach()

if(missing)
  list(JOIN missing "\n  " shown)
  message(FATAL_ERROR "no \"SPDX-License-Identifier: MIT\" line at the top of:\n  ${shown}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "spdx.cmake: no source file found under ${SOURCE_DIR}")
endif()
message(STATUS "the SPDX line heads all ${checked} source files")
