# SPDX-License-Identifier: MIT
# 64-bit big-endian IBM Z, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TRELM_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-clang.cmake)
