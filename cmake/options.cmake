# SPDX-License-Identifier: MIT
# Project options and the per-target settings they drive. Settings go on
# targets, never into global flags, so that a parent project's own flags and
# other builds of this tree (a 32-bit toolchain, say) are left alone.

option(TRELM_WERROR "Treat compiler warnings as errors" OFF)
set(TRELM_SANITIZE "" CACHE STRING
  "Sanitizers to build with, as for -fsanitize= (e.g. address,undefined)")
# CTest's own switch, BUILD_TESTING, turns every test off; TRELM_BUILD_TESTS
# turns off this project's alone (it is off where trelm is a subproject).
if(PROJECT_IS_TOP_LEVEL)
  option(BUILD_TESTING "Build the tests" ON)
endif()
option(TRELM_BUILD_TESTS "Build the tests (when BUILD_TESTING is on)" ${PROJECT_IS_TOP_LEVEL})
if(TRELM_BUILD_TESTS AND (BUILD_TESTING OR NOT DEFINED BUILD_TESTING))
  set(TRELM_TESTING ON)
else()
  set(TRELM_TESTING OFF)
endif()
# BUILD_SHARED_LIBS=OFF makes a static libtrelmdll.a; unset, the library is
# shared, in a parent project too.
if(PROJECT_IS_TOP_LEVEL)
  option(BUILD_SHARED_LIBS "Build libtrelmdll as a shared library" ON)
endif()
if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
  set(TRELM_SHARED OFF)
else()
  set(TRELM_SHARED ON)
endif()
option(TRELM_SANITIZE_TRAP
  "Sanitizer checks trap instead of calling a runtime (for targets whose toolchain has none)" OFF)
option(TRELM_FUZZ "Build the libFuzzer target and a timed fuzz test (clang++)" OFF)
set(TRELM_GTEST_SOURCE "" CACHE PATH
  "GoogleTest source tree to build the tests against (e.g. /usr/src/googletest)")
option(TRELM_ABI_CHECK "Compare the library's ABI with the committed baseline (abigail-tools)" OFF)
option(TRELM_BUILD_BENCH "Build the benchmark suite (Google Benchmark)" OFF)
option(TRELM_INSTALL "Generate install rules, the CMake package, the .pc file and the .deb" ${PROJECT_IS_TOP_LEVEL})
# A host that adds this tree as a subproject installs its own program, which
# needs the shared library beside it: that much is installed with the host
# (TRELM_INSTALL off), the headers and packages are not.
option(TRELM_INSTALL_RUNTIME
  "Install the shared library (no headers, no packages) with a host project that adds trelm as a subproject" ON)
option(TRELM_CONSUMER_TESTS "Test host projects against the installed tree, pkg-config, the source tree and the .deb" OFF)
option(TRELM_BUILD_EXAMPLES "Build the example hosts" ${PROJECT_IS_TOP_LEVEL})

set(TRELM_TEST_WRAPPER "" CACHE STRING
  "Command that runs each test executable (e.g. valgrind and its options)")
set(TRELM_TEST_SHARDS 0 CACHE STRING
  "Run the main test executable as this many processes, each a share of its tests, rather than one process a test (0); for a wrapper or an emulator that costs seconds a process (valgrind, qemu-user, wine64)")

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

# Stops the configure step when `program` is missing, naming the Debian
# packages that provide it.
function(trelm_require_program var program packages why)
  find_program(${var} ${program})
  if(NOT ${var})
    message(FATAL_ERROR "${why} needs ${program}: apt-get install ${packages}")
  endif()
endfunction()

if(TRELM_TEST_WRAPPER)
  list(GET TRELM_TEST_WRAPPER 0 trelm_wrapper_program)
  trelm_require_program(TRELM_WRAPPER_PATH ${trelm_wrapper_program} ${trelm_wrapper_program}
    "TRELM_TEST_WRAPPER (the valgrind preset)")
endif()
if(TRELM_ABI_CHECK)
  trelm_require_program(TRELM_ABIDW abidw abigail-tools "TRELM_ABI_CHECK (the abi and m32 presets)")
  trelm_require_program(TRELM_ABIDIFF abidiff abigail-tools "TRELM_ABI_CHECK (the abi and m32 presets)")
endif()
