# SPDX-License-Identifier: MIT
# Every source file of the tree names its licence on its first line (after
# the #! line of a script):
#   cmake -DSOURCE_DIR=<the source tree> -P spdx.cmake
# C++ files carry "// SPDX-License-Identifier: MIT", the CMake, Python,
# shell and Meson files "# SPDX-License-Identifier: MIT". Build folders
# inside the tree (the top's build/ and out/, which CI configures while
# this runs, and any folder with a CMakeCache.txt or meson-private) are not
# sources and are not entered, nor is .git. Fails naming each file
# without the line.
cmake_minimum_required(VERSION 3.25)  # among its policies: no walk through symlinks
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "spdx.cmake: SOURCE_DIR (${SOURCE_DIR}) is not a folder")
endif()

set(patterns *.cpp *.h *.py *.sh *.cmake *.cmake.in CMakeLists.txt meson.build meson_options.txt)

function(is_build_dir dir out)
  if(EXISTS "${dir}/CMakeCache.txt" OR IS_DIRECTORY "${dir}/meson-private")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# Folder by folder from the top, so that a build folder (a wine prefix in
# it links to /) is never walked.
set(candidates "")
set(pending "${SOURCE_DIR}")
while(pending)
  list(POP_FRONT pending dir)
  file(GLOB entries LIST_DIRECTORIES true "${dir}/*" "${dir}/.ci")
  foreach(entry IN LISTS entries)
    get_filename_component(name "${entry}" NAME)
    if(IS_SYMLINK "${entry}")
      continue()
    elseif(IS_DIRECTORY "${entry}")
      is_build_dir("${entry}" build)
      if(name STREQUAL ".git" OR (dir STREQUAL SOURCE_DIR AND name MATCHES "^(build|out)$"))
        set(build ON)  # git's, and the presets' build folders, which may be half configured
      endif()
      if(NOT build)
        list(APPEND pending "${entry}")
      endif()
    elseif(entry MATCHES "/\\.ci/[^/]+$")
      list(APPEND candidates "${entry}")
    else()
      foreach(pattern IN LISTS patterns)
        string(REPLACE "." "\\." re "${pattern}")
        string(REPLACE "*" ".*" re "${re}")
        if(name MATCHES "^${re}$")
          list(APPEND candidates "${entry}")
          break()
        endif()
      endforeach()
    endif()
  endforeach()
endwhile()

set(checked 0)
set(missing "")
foreach(path IN LISTS candidates)
  file(RELATIVE_PATH file "${SOURCE_DIR}" "${path}")
  if(file MATCHES "\\.(cpp|h)$")
    set(spdx "// SPDX-License-Identifier: MIT")
  else()
    set(spdx "# SPDX-License-Identifier: MIT")
  endif()
  file(READ "${path}" head LIMIT 512)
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
