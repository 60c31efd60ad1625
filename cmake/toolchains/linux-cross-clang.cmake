# SPDX-License-Identifier: MIT
# Shared by the Linux cross toolchains: clang++ for TRELM_TRIPLE, the
# target's binutils, and Debian's libc6-dev-<arch>-cross and
# libstdc++-12-dev-<arch>-cross under /usr/<triple>. Programs run under
# qemu-user with that folder as the target's root. The including file sets
# CMAKE_SYSTEM_PROCESSOR and TRELM_TRIPLE first.
#
# clang++ rather than Debian's g++-<triple>: those packages conflict with
# g++-multilib, which the 32-bit build needs on the same machine.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TRELM_TRIPLE})
set(CMAKE_CXX_COMPILER_TARGET ${TRELM_TRIPLE})
# The target's own linker and binutils (lld links neither s390x nor sparc64).
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=bfd")
endforeach()
foreach(tool IN ITEMS ar ranlib nm objdump readelf strip)
  string(TOUPPER ${tool} var)
  find_program(CMAKE_${var} ${TRELM_TRIPLE}-${tool} REQUIRED)
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/target-root.cmake)

find_program(TRELM_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TRELM_QEMU} -L /usr/${TRELM_TRIPLE})
