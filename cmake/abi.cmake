# SPDX-License-Identifier: MIT
# The library's ABI as libabigail sees it, against a committed baseline for
# each architecture. Run as
#   cmake -DMODE=check|update -DLIB=... -DHEADERS=... -DBASELINE=... -DOUT=... -P abi.cmake
# check: fails on any difference abidiff reports (a changed layout exits 4,
# an incompatible change 8 or 12). update: rewrites the baseline.
find_program(ABIDW abidw REQUIRED)
find_program(ABIDIFF abidiff REQUIRED)

execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --headers-dir ${HEADERS}
                        --out-file ${OUT} ${LIB}
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "abidw failed (${rc}) on ${LIB}")
endif()

if(MODE STREQUAL "update")
  file(COPY_FILE ${OUT} ${BASELINE})
  message(STATUS "ABI baseline written: ${BASELINE}")
  return()
endif()

if(NOT EXISTS ${BASELINE})
  message(FATAL_ERROR "no ABI baseline ${BASELINE}: build the abi-baseline target to write one")
endif()
execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${OUT} RESULT_VARIABLE rc OUTPUT_VARIABLE report ERROR_VARIABLE report)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ABI differs from ${BASELINE} (abidiff exit ${rc}):\n${report}\n"
    "A deliberate change to the ABI is a new soname: bump the major version, "
    "rebuild the abi-baseline target and commit the new baseline with the reason.")
endif()
message(STATUS "ABI unchanged against ${BASELINE}")
