# SPDX-License-Identifier: MIT
# Windows x64: the library as a DLL built with MinGW-w64, programs run under
# wine64. The posix thread model, since GoogleTest needs std::mutex. The
# runtime (libgcc, libstdc++, winpthread) is linked statically, so that the
# DLL and the programs need no MinGW DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TRELM_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${TRELM_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRELM_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TRELM_TRIPLE}-windres)
foreach(kind IN ITEMS EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static")
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/target-root.cmake)

# Windows finds a DLL beside the program that loads it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)

# Debian puts wine64 out of PATH. Every run shares one wine prefix in the
# build folder, quiet, and without the .NET and HTML engines it would offer
# to download.
find_program(TRELM_WINE64 wine64 PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env
  WINEPREFIX=${CMAKE_BINARY_DIR}/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
  ${TRELM_WINE64})
