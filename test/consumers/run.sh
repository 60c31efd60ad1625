#!/usr/bin/env bash
# Builds and runs the consumer host against trelm the way a host meets it:
#   run.sh find_package|pkgconfig|subdirectory|deb SOURCE_DIR BUILD_DIR
# find_package and pkgconfig install the build into a prefix, move the
# installed tree elsewhere (it must be relocatable) and build the host
# against the moved tree. deb makes the .deb with CPack, installs it with
# dpkg, builds the host both ways against /usr, and purges the package.
#   run.sh zip SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE EMULATOR...
# zip makes the Windows ZIP with CPack, unpacks it, builds the host against
# the unpacked tree with the build's toolchain, puts the DLL beside the host
# as a Windows user would, and runs it under the emulator.
set -euo pipefail
mode=$1 src=$(cd "$2" && pwd) build=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hosts=$src/test/consumers

install_moved() {
  cmake --install "$build" --prefix "$work/stage" >/dev/null
  mv "$work/stage" "$work/moved"
  echo "$work/moved"
}

build_with_pkgconfig() {  # PKG_CONFIG_PATH may point at a moved tree
  local cflags libs libdir
  cflags=$(pkg-config --cflags trelm)
  libs=$(pkg-config --libs trelm)
  libdir=$(pkg-config --variable=libdir trelm)
  # shellcheck disable=SC2086
  c++ -std=c++11 -Wall -Wextra -Werror $cflags "$hosts/host.cpp" $libs -Wl,-rpath,"$libdir" -o "$work/host-pc"
  "$work/host-pc"
}

build_with_cmake() {  # extra configure arguments follow
  cmake -S "$hosts/find_package" -B "$work/host-build" -G Ninja "$@" >/dev/null
  cmake --build "$work/host-build" >/dev/null
  "$work/host-build/host"
  rm -rf "$work/host-build"
}

case $mode in
  find_package)
    prefix=$(install_moved)
    build_with_cmake -DCMAKE_PREFIX_PATH="$prefix"
    # The version file accepts the same major version only.
    if cmake -S "$hosts/find_package" -B "$work/wrong" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DTRELM_WANT=2 >/dev/null 2>&1; then
      echo "find_package(trelm 2) accepted version 1" >&2
      exit 1
    fi
    ;;
  pkgconfig)
    prefix=$(install_moved)
    PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name trelm.pc)") build_with_pkgconfig
    ;;
  subdirectory)
    cmake -S "$hosts/subdirectory" -B "$work/host-build" -G Ninja -DTRELM_SOURCE_DIR="$src" >/dev/null
    cmake --build "$work/host-build" >/dev/null
    "$work/host-build/host"
    # A subproject builds only its host's needs: no tests, no examples.
    ! test -e "$work/host-build/trelm/test"
    ;;
  deb)
    if [ "$(id -u)" != 0 ]; then
      echo "installing a .deb needs root: skipped"
      exit 77
    fi
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
    deb=$(ls "$work"/deb/*.deb)
    echo "package: $(basename "$deb")"
    dpkg-deb --contents "$deb" | awk '{print "  " $6}'
    dpkg -i "$deb" >/dev/null
    trap 'dpkg --purge trelm >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
    build_with_cmake
    build_with_pkgconfig
    dpkg --purge trelm >/dev/null
    if dpkg-query -W trelm >/dev/null 2>&1 || ls /usr/lib/libtrelmdll* /usr/include/trelm >/dev/null 2>&1; then
      echo "the package did not remove cleanly" >&2
      exit 1
    fi
    ;;
  zip)
    toolchain=$4
    shift 4  # the emulator and its arguments remain
    (cd "$build" && cpack -G ZIP -B "$work/zip" >/dev/null)
    zip=$(ls "$work"/zip/*.zip)
    echo "package: $(basename "$zip")"
    mkdir "$work/unpacked"
    (cd "$work/unpacked" && cmake -E tar xf "$zip")
    prefix=$(ls -d "$work"/unpacked/*)
    (cd "$prefix" && find . -type f | sort | sed 's/^\./  /')
    for f in bin/libtrelmdll.dll lib/libtrelmdll.dll.a include/trelm/trelm.h lib/cmake/trelm/trelmConfig.cmake; do
      test -f "$prefix/$f" || { echo "the ZIP lacks $f" >&2; exit 1; }
    done
    cmake -S "$hosts/find_package" -B "$work/host-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
    cmake --build "$work/host-build" >/dev/null
    host=$(find "$work/host-build" -name host.exe)
    cp "$prefix/bin/libtrelmdll.dll" "$(dirname "$host")"
    "$@" "$host"
    ;;
  *)
    echo "usage: run.sh find_package|pkgconfig|subdirectory|deb|zip SOURCE_DIR BUILD_DIR [TOOLCHAIN_FILE EMULATOR...]" >&2
    exit 2
    ;;
esac
echo "consumer $mode: ok"
