# SPDX-License-Identifier: MIT
# Included by the cross toolchain files once TRELM_TRIPLE is set: libraries,
# headers and packages come from the target's own folder /usr/<triple>,
# programs from the build machine. Appended, so that a
# -DCMAKE_FIND_ROOT_PATH=<unpacked package> stays searched.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TRELM_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
