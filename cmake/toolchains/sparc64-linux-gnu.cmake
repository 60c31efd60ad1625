# SPDX-License-Identifier: MIT
# 64-bit big-endian SPARC, run under qemu-sparc64, which raises SIGBUS on a
# misaligned load as the processor does: a read of the link pointer that is
# not a byte copy fails here. The test suite proves the trap is on.
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(TRELM_TRIPLE sparc64-linux-gnu)
set(TRELM_ALIGNMENT_TRAPS ON)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
