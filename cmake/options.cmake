# Project options and the per-target settings they drive. Settings go on
# targets, never into global flags, so that a parent project's own flags and
# other builds of this tree (a 32-bit toolchain, say) are left alone.

option(TRELM_WERROR "Treat compiler warnings as errors" OFF)
set(TRELM_SANITIZE "" CACHE STRING
  "Sanitizers to build with, as for -fsanitize= (e.g. address,undefined)")
option(TRELM_SANITIZE_TRAP
  "Sanitizer checks trap instead of calling a runtime (for targets whose toolchain has none)" OFF)
option(TRELM_BUILD_TESTS "Build the tests" ${PROJECT_IS_TOP_LEVEL})
option(TRELM_FUZZ "Build the libFuzzer target and a timed fuzz test (clang++)" OFF)
set(TRELM_GTEST_SOURCE "" CACHE PATH
  "GoogleTest source tree to build the tests against (e.g. /usr/src/googletest)")
option(TRELM_ABI_CHECK "Compare the library's ABI with the committed baseline (abigail-tools)" OFF)
option(TRELM_BUILD_BENCH "Build the benchmark suite (Google Benchmark)" OFF)
option(TRELM_INSTALL "Generate install rules, the CMake package, the .pc file and the .deb" ${PROJECT_IS_TOP_LEVEL})
option(TRELM_CONSUMER_TESTS "Test host projects against the installed tree, pkg-config, the source tree and the .deb" OFF)
option(TRELM_BUILD_EXAMPLES "Build the example hosts" ${PROJECT_IS_TOP_LEVEL})

set(TRELM_TEST_WRAPPER "" CACHE STRING
  "Command that runs each test executable (e.g. valgrind and its options)")

# Runs the tests of `target` through TRELM_TEST_WRAPPER, if one is set.
function(trelm_test_wrapper target)
  if(TRELM_TEST_WRAPPER)
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${TRELM_TEST_WRAPPER})
  endif()
endfunction()

function(trelm_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(TRELM_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

function(trelm_sanitize target)
  if(TRELM_SANITIZE)
    set(flags -fsanitize=${TRELM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    if(TRELM_SANITIZE_TRAP)
      # A failed check executes a trap instruction; nothing to link.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND flags -fsanitize-undefined-trap-on-error)
      else()
        list(APPEND flags -fsanitize-trap=${TRELM_SANITIZE})
      endif()
      target_compile_options(${target} PRIVATE ${flags})
    else()
      target_compile_options(${target} PRIVATE ${flags})
      target_link_options(${target} PRIVATE ${flags})
    endif()
  endif()
endfunction()

# What every C++ target of ours shares: the standard (17 unless given), the
# warnings, the sanitizers, and for executables that tests run, the test
# wrapper.
#   trelm_setup_target(target [CXX_STANDARD n] [RUNS_TESTS])
function(trelm_setup_target target)
  cmake_parse_arguments(arg "RUNS_TESTS" "CXX_STANDARD" "" ${ARGN})
  if(NOT arg_CXX_STANDARD)
    set(arg_CXX_STANDARD 17)
  endif()
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD ${arg_CXX_STANDARD} CXX_STANDARD_REQUIRED ON CXX_EXTENSIONS OFF)
  trelm_warnings(${target})
  trelm_sanitize(${target})
  if(arg_RUNS_TESTS)
    trelm_test_wrapper(${target})
  endif()
endfunction()
