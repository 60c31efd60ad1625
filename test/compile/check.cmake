# SPDX-License-Identifier: MIT
# Compiles one translation unit against the source tree's headers
# (INCLUDE) alone, by a plain -I, and checks the outcome; run as
#   cmake -DCOMPILER=... -DSOURCE=... -DINCLUDE=... "-DFLAGS=..." -DEXPECT=pass|fail
#         [-DMATCH=regex] [-DONE_ERROR=ON] -P check.cmake
# EXPECT=pass: the compiler must succeed and print nothing at all.
# EXPECT=fail: it must fail, and its output must match MATCH, so that the
# failure is the intended one; with ONE_ERROR, exactly one error is shown.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(
  COMMAND ${COMPILER} ${flags} -I${INCLUDE} -c ${SOURCE} -o ${CMAKE_CURRENT_BINARY_DIR}/compile-check.o
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/compile-check.o)
if(EXPECT STREQUAL "pass")
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "expected a clean compile, got exit ${rc}:\n${out}")
  endif()
elseif(EXPECT STREQUAL "fail")
  if(rc EQUAL 0)
    message(FATAL_ERROR "expected the compile to fail; it succeeded:\n${out}")
  endif()
  if(NOT out MATCHES "${MATCH}")
    message(FATAL_ERROR "the compile failed, but not for the expected reason (/${MATCH}/):\n${out}")
  endif()
  if(ONE_ERROR)
    string(REGEX MATCHALL "error:" errors "${out}")
    list(LENGTH errors n)
    if(NOT n EQUAL 1)
      message(FATAL_ERROR "expected exactly one error, got ${n}:\n${out}")
    endif()
  endif()
else()
  message(FATAL_ERROR "EXPECT must be pass or fail")
endif()
message(STATUS "${EXPECT}: ${SOURCE} ${FLAGS}")
