# SPDX-License-Identifier: MIT
# 32-bit x86 build with the host's multilib g++, run under qemu-user.
# Keeping -m32 here, rather than in CMAKE_CXX_FLAGS, means flags passed for
# other reasons cannot drop it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# These machines run no 32-bit code natively.
find_program(TRELM_QEMU_I386 qemu-i386)
if(NOT TRELM_QEMU_I386)
  message(FATAL_ERROR "the m32 preset needs qemu-i386: apt-get install qemu-user")
endif()
# g++ -m32 needs the 32-bit C++ library of g++-multilib.
file(GLOB trelm_libstdcxx32 /usr/lib/gcc/*-linux-gnu/*/32/libstdc++.so)
if(NOT trelm_libstdcxx32)
  message(FATAL_ERROR "the m32 preset needs g++ -m32: apt-get install g++-multilib")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELM_QEMU_I386})

# Libraries for the target come from the multilib folders, never the 64-bit ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
