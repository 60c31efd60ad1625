#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the consumer hosts against trelm the way a host meets it:
#   run.sh MODE SOURCE_DIR BUILD_DIR
#   sources       the library's sources and the host compiled with plain
#                 compiler command lines ($CXX, else c++) against the source
#                 tree's include/ alone, as a host that vendors the sources
#                 does: no CMake, no build folder
#   find_package  the build installed into a prefix, the tree moved
#                 elsewhere (the CMake package is relocatable), the host
#                 built against the moved tree; in it, a typed host that
#                 links trelm::typed alone in a project at C++14
#   pkgconfig     the host against an install that stays where it is
#                 (trelm.pc gives the prefix's own paths, the RUNPATH is
#                 clean), against a .tar.gz of the build unpacked and moved,
#                 and against the moved install of a build with
#                 TRELM_RELOCATABLE_PC=ON (both with the relocatable .pc);
#                 that last build, configured for /usr/local, must refuse to
#                 make a .deb
#   meson         a Meson host (meson/meson.build): dependency('trelm')
#                 through pkg-config and through the CMake package, against
#                 an install and against the extracted .deb packages;
#                 skipped (77) without meson
#   subdirectory  the host builds trelm from its source tree, the typed
#                 host too; the host's `cmake --install` puts its programs
#                 and the shared library (nothing more) into a prefix,
#                 which is moved and run from with the build gone (RUNPATH
#                 $ORIGIN/../lib, as the host sets); with
#                 TRELM_INSTALL_RUNTIME=OFF the library is left out and the
#                 installed program cannot start
#   gdb           gdb loads the printers from an install by itself, and
#                 shows the lists after `source <prefix>/share/trelm/gdb/trelm.py`
#                 typed at a breakpoint, once the library is loaded
#   lldb          lldb shows the lists with the installed formatters
#                 (command script import); skipped (77) without lldb
#   deb           the two .deb packages made with CPack, linted, extracted
#                 (dpkg-deb -x) into a temporary root, and the host built
#                 both ways against that root: the machine is left as it
#                 was. Only with TRELM_DPKG_INSTALL_TEST=ON in the
#                 environment (CI sets it) are the packages also installed
#                 with dpkg, the hosts (Meson's too) built against /usr, gdb
#                 checked to load the printers by itself and lldb to show
#                 the lists with /usr/share/trelm/lldb/trelm.py, and the
#                 packages purged again; it refuses when a trelm package is
#                 installed already.
#   tsan          ThreadSanitizer hosts (tsan_host.cpp: one appender, two
#                 readers through snapshot() views), built with clang++
#                 -fsanitize=thread: against an install of a build with
#                 TRELM_SANITIZE=thread, whose library must be instrumented,
#                 and against the source tree added as a subproject under
#                 the host's flags; both must run clean. Each also built
#                 with a data race planted in the host, which TSan must
#                 report, so that the clean runs prove something. The same
#                 host against this build's plain install: what TSan says
#                 is shown, not judged. Skipped (77) without clang++ and its
#                 TSan run-time
#   licence       the licence in what is shipped: LICENSE as it is in the
#                 tree at share/doc/trelm/LICENSE of an install and of the
#                 .tar.gz, and the same text in the copyright file of each
#                 .deb, a DEP-5 file whose "Files: *" paragraph names MIT
#   run.sh zip SOURCE_DIR BUILD_DIR TOOLCHAIN_FILE EMULATOR...
#   zip           the Windows ZIP made with CPack and unpacked, the host
#                 built against it with the build's toolchain, the DLL put
#                 beside the host as a Windows user would, run under the
#                 emulator; the ZIP holds the licence, as the install does.
# Each way also builds version.cpp and checks that the version of the
# headers it compiled against, of the library it loaded and of the package
# its build found all equal the one include/trelm/version.h states.
set -euo pipefail
mode=$1 src=$(cd "$2" && pwd) build=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
hosts=$src/test/consumers

# The version include/trelm/version.h states, read here from the file
# itself; the lines version.cpp must print for it.
version=$(awk '$1 == "#define" { v[$2] = $3 }
  END { print v["TRELM_VERSION_MAJOR"] "." v["TRELM_VERSION_MINOR"] "." v["TRELM_VERSION_PATCH"] }' \
  "$src/include/trelm/version.h")
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "no version in $src/include/trelm/version.h (read: '$version')" >&2
  exit 1
fi
IFS=. read -r major minor patch <<<"$version"
number=$((major * 10000 + minor * 100 + patch))

check_version() {  # the version host's output on stdin; "package" when it must report one
  local shown expected
  shown=$(tr -d '\r')
  expected="headers $version $number"$'\n'"library $number"
  if [ "${1-}" = package ]; then
    expected+=$'\n'"package $version"
  fi
  if [ "$shown" != "$expected" ]; then
    echo "the version host shows:" >&2
    echo "$shown" >&2
    echo "where include/trelm/version.h says $version:" >&2
    echo "$expected" >&2
    exit 1
  fi
  if [ "${1-}" = package ]; then
    echo "version: headers, library and package all $version"
  else
    echo "version: headers and library both $version"
  fi
}

install_moved() {  # [BUILD_DIR]: installs it, moves the tree, prints where to
  rm -rf "$work/stage" "$work/moved"
  cmake --install "${1:-$build}" --prefix "$work/stage" >/dev/null
  mv "$work/stage" "$work/moved"
  echo "$work/moved"
}

fail() {
  echo "$*" >&2
  exit 1
}

# A host's RUNPATH has no "." or ".." in it and, when given, is EXPECTED.
check_runpath() {  # FILE [EXPECTED]
  local runpath
  runpath=$(readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
  case "/${runpath//:/\/:\/}/" in
    */../* | */./*) fail "$(basename "$1"): RUNPATH $runpath goes through . or .." ;;
  esac
  if [ $# -gt 1 ] && [ "$runpath" != "$2" ]; then
    fail "$(basename "$1"): RUNPATH $runpath, not $2"
  fi
  echo "$(basename "$1"): RUNPATH ${runpath:-(none)}"
}

# An installed copy of LICENSE, unchanged.
check_licence_file() {  # FILE
  [ -f "$1" ] || fail "no licence: $1 is missing"
  cmp -s "$src/LICENSE" "$1" || fail "$1 differs from the tree's LICENSE"
  echo "licence: ${1#"$work"/}"
}

# A package's copyright file in the machine-readable form: its "Files: *"
# paragraph names MIT, and the stand-alone "License: MIT" paragraph holds
# LICENSE's text from the permission notice on (each line indented by a
# space, a blank line written " .").
check_dep5_licence() {  # COPYRIGHT_FILE
  local text
  [ -f "$1" ] || fail "no copyright file: $1 is missing"
  awk -v RS= '/^Files: \*\n/ && /\nLicense: MIT(\n|$)/ { found = 1 } END { exit !found }' "$1" ||
    fail "$1: no \"Files: *\" paragraph naming License: MIT"$'\n'"$(cat "$1")"
  text=$(awk '/^$/ { para = "" ; next }
              para == "" && /^License: MIT$/ { para = "text"; next }
              para == "" { para = "other" }
              para == "text" && /^ / { line = substr($0, 2); print (line == "." ? "" : line) }' "$1")
  [ "$text" = "$(sed -n '/^Permission/,$p' "$src/LICENSE")" ] ||
    fail "$1: its MIT licence text is not LICENSE's:"$'\n'"$text"
  echo "licence: ${1#"$work"/} (DEP-5, MIT)"
}

# The TSan host built by its CMake project (tsan/) with clang++ and
# -fsanitize=thread for the whole build; PLANT is ON for the planted race.
build_tsan_host() {  # DIR PLANT [configure arguments...]
  local dir=$1 plant=$2
  shift 2
  cmake -S "$hosts/tsan" -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DTRELM_PLANT_RACE="$plant" "$@" >/dev/null
  cmake --build "$dir" -j 4 >/dev/null
}

# Runs a TSan host with its output in LOG; sets `reports` to the number of
# reports TSan wrote. TSan exits 66 after a report; any other failure is
# the host's own (a wrong value read) and fails the test.
run_tsan_host() {  # HOST LOG
  local rc=0
  TSAN_OPTIONS="halt_on_error=0:exitcode=66" "$1" >"$2" 2>&1 || rc=$?
  reports=$(grep -c '^WARNING: ThreadSanitizer:' "$2" || true)
  if [ "$rc" -ne 0 ] && { [ "$rc" -ne 66 ] || [ "$reports" -eq 0 ]; }; then
    cat "$2" >&2
    fail "$1: exit $rc"
  fi
}

# A build of the TSan host in DIR (clean) and DIR-planted (with the race),
# configured with the same arguments: the clean one must run without a
# report, the planted one must have its race reported.
check_tsan_pair() {  # DIR WHAT [configure arguments...]
  local dir=$1 what=$2
  shift 2
  build_tsan_host "$dir-planted" ON "$@"
  run_tsan_host "$dir-planted/tsan_host" "$dir-planted.log"
  grep -q "^  Location is global '.*planted'" "$dir-planted.log" ||
    { cat "$dir-planted.log" >&2; fail "TSan did not report the race planted in the host $what"; }
  echo "tsan: the race planted in the host $what reported ($reports report(s))"
  build_tsan_host "$dir" OFF "$@"
  run_tsan_host "$dir/tsan_host" "$dir.log"
  [ "$reports" -eq 0 ] || { cat "$dir.log" >&2; fail "TSan reported races in the host $what"; }
  echo "tsan: the host $what runs clean: $(tail -n 1 "$dir.log")"
}

# PKG_CONFIG_PATH (and PKG_CONFIG_SYSROOT_DIR) may point at a moved or an
# extracted tree. With "plain", trelm.pc must give the tree's own paths,
# and the host's rpath is its library folder exactly.
build_with_pkgconfig() {  # [plain]
  local cflags libs libdir
  cflags=$(pkg-config --cflags trelm)
  libs=$(pkg-config --libs trelm)
  libdir=$(pkg-config --variable=libdir trelm)
  # shellcheck disable=SC2086
  c++ -std=c++11 -Wall -Wextra -Werror $cflags "$hosts/host.cpp" $libs -Wl,-rpath,"$libdir" -o "$work/host-pc"
  "$work/host-pc"
  # shellcheck disable=SC2086
  c++ -std=c++11 -Wall -Wextra -Werror $cflags -DTRELM_PACKAGE_VERSION="\"$(pkg-config --modversion trelm)\"" \
      "$hosts/version.cpp" $libs -Wl,-rpath,"$libdir" -o "$work/version-pc"
  "$work/version-pc" | check_version package
  if [ "${1-}" = plain ]; then
    check_runpath "$work/host-pc" "$libdir"
  fi
}

# The typed host, linked to trelm::typed alone in a C++14 project, ran at
# C++17 and found its lists as it should.
check_typed_host() {  # HOST [RUNNER...]
  local host=$1 shown
  shift
  shown=$("$@" "$host" | tr -d '\r') || true  # a failing host says why below
  echo "$shown"
  [ "$shown" = "typed host (C++17): ok" ] || fail "$(basename "$host"): not the typed host at C++17 it should be"
}

build_with_cmake() {  # extra configure arguments follow
  cmake -S "$hosts/find_package" -B "$work/host-build" -G Ninja "$@" >/dev/null
  cmake --build "$work/host-build" >/dev/null
  "$work/host-build/host"
  "$work/host-build/version" | check_version package
  check_typed_host "$work/host-build/typed_host"
  check_runpath "$work/host-build/host"
  rm -rf "$work/host-build"
}

# Meson's dependency('trelm') through METHOD (pkg-config or cmake). Meson
# writes no rpath for a library that the CMake package names by its path:
# RUN_LIBDIR, when not empty, goes on LD_LIBRARY_PATH to run those hosts.
build_with_meson() {  # METHOD RUN_LIBDIR [meson setup arguments...]
  local method=$1 run_libdir=$2 dir=$work/meson-$1
  shift 2
  rm -rf "$dir"
  if ! meson setup "$dir" "$hosts/meson" -Dmethod="$method" "$@" >"$work/meson.log" 2>&1 ||
     ! meson compile -C "$dir" >>"$work/meson.log" 2>&1; then
    cat "$work/meson.log" >&2
    fail "meson: no host through $method"
  fi
  grep -E "^Run-time dependency trelm" "$work/meson.log"
  env ${run_libdir:+LD_LIBRARY_PATH="$run_libdir"} "$dir/host"
  env ${run_libdir:+LD_LIBRARY_PATH="$run_libdir"} "$dir/version" | check_version package
}

# Debian 12's lldb 14 names a Python folder that does not exist (`lldb -P`);
# its own LLVM folder has the module (the README says so).
mend_lldb_python() {
  if [ ! -f "$(lldb -P 2>/dev/null)/lldb/embedded_interpreter.py" ]; then
    local llvm dir
    llvm=$(dirname "$(dirname "$(readlink -f "$(command -v lldb)")")")
    for dir in "$llvm"/lib/python3*/dist-packages; do
      if [ -f "$dir/lldb/embedded_interpreter.py" ]; then
        export PYTHONPATH=$dir${PYTHONPATH:+:$PYTHONPATH}
        return
      fi
    done
  fi
}

# lldb with the installed FORMATTERS shows a typed list and a view of it
# from the debugger test's HOST by their formatters: their counts and
# sizes, or SUMMARY for both.
check_lldb() {  # FORMATTERS HOST [SUMMARY]
  local shown list=${3:-3 elements, 2 per block \{} view=${3:-2 elements, 2 per block \{}
  shown=$(timeout 120 lldb -b -x -o "command script import $1" -o "break set -n trelm_gdb_stop" -o run \
                  -o "target variable points pointsview" "$2" 2>&1)
  grep -Fxq "(trelm::values<point>) points = $list" <<<"$shown" &&
    grep -Fxq "(trelm::values_view<point>) pointsview = $view" <<<"$shown" ||
    fail "lldb did not show the list and its view with the formatters of $1:"$'\n'"$shown"
  echo "lldb: $(basename "$2") shown as it should be with the formatters of $1"
}

case $mode in
  sources)
    cxx=${CXX:-c++}
    flags=(-Wall -Wextra -Wpedantic -Werror -I"$src/include")
    objects=()
    for source in "$src"/src/*.cpp; do
      objects+=("$work/lib-$(basename "$source" .cpp).o")
      "$cxx" -std=c++17 "${flags[@]}" -c "$source" -o "${objects[-1]}"
    done
    for host in host version; do
      "$cxx" -std=c++11 "${flags[@]}" -c "$hosts/$host.cpp" -o "$work/$host.o"
      "$cxx" "$work/$host.o" "${objects[@]}" -o "$work/$host"
    done
    echo "compiled ${#objects[@]} library sources with $cxx against include/ alone"
    "$work/host"
    "$work/version" | check_version
    ;;
  find_package)
    prefix=$(install_moved)
    major=${version%%.*}
    build_with_cmake -DCMAKE_PREFIX_PATH="$prefix" -DTRELM_WANT="$major.0"
    # The version file accepts the same major version only.
    if cmake -S "$hosts/find_package" -B "$work/wrong" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
         -DTRELM_WANT=$((major + 1)) >/dev/null 2>&1; then
      echo "find_package(trelm $((major + 1))) accepted version $version" >&2
      exit 1
    fi
    ;;
  pkgconfig)
    # Installed where it stays: the plain trelm.pc, the prefix's own paths.
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    pcdir=$(dirname "$(find "$prefix" -name trelm.pc)")
    grep -Fqx "prefix=$prefix" "$pcdir/trelm.pc" || fail "$(cat "$pcdir/trelm.pc")"
    cflags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags trelm)
    [ "${cflags% }" = "-I$prefix/include" ] || fail "pkg-config --cflags trelm: $cflags"
    PKG_CONFIG_PATH=$pcdir build_with_pkgconfig plain

    # An archive, unpacked anywhere and moved: the relocatable trelm.pc.
    (cd "$build" && cpack -G TGZ -B "$work/tgz" >/dev/null)
    mkdir "$work/unpacked"
    tar -xzf "$work"/tgz/*.tar.gz -C "$work/unpacked"
    mv "$work/unpacked" "$work/archive"
    pc=$(find "$work/archive" -name trelm.pc)
    grep -q '^prefix=${pcfiledir}/' "$pc" || fail "$(cat "$pc")"
    PKG_CONFIG_PATH=$(dirname "$pc") build_with_pkgconfig

    # A build for the default prefix, with TRELM_RELOCATABLE_PC=ON: its
    # installed tree can be moved, and it makes no .deb.
    cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
    cmake -S "$src" -B "$work/relocatable" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
      -DTRELM_BUILD_EXAMPLES=OFF -DTRELM_RELOCATABLE_PC=ON >/dev/null
    cmake --build "$work/relocatable" >/dev/null
    prefix=$(install_moved "$work/relocatable")
    PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name trelm.pc)") build_with_pkgconfig
    if refused=$(cd "$work/relocatable" && cpack -G DEB -B "$work/refused" 2>&1); then
      fail "cpack -G DEB made packages from a build for /usr/local"
    fi
    grep -q -- "--preset package" <<<"$refused" || fail "cpack -G DEB refused, but without naming the package preset: $refused"
    test ! -e "$work/refused"/*.deb
    ;;
  meson)
    if ! command -v meson >/dev/null 2>&1; then
      echo "meson not found (Debian package: meson): Meson hosts are not checked"
      exit 77
    fi
    # The installed tree, through its plain trelm.pc and its CMake package.
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    libdir=$(dirname "$(find "$prefix" -name libtrelmdll.so)")
    PKG_CONFIG_PATH=$libdir/pkgconfig build_with_meson pkg-config ""
    build_with_meson cmake "$libdir" -Dcmake_prefix_path="$prefix"
    # The Debian packages, extracted; the root stands in for / (consumer_deb
    # builds these hosts against the installed packages too).
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
    for deb in "$work"/deb/*.deb; do
      dpkg-deb -x "$deb" "$work/root"
    done
    libdir=$(dirname "$(find "$work/root" -name libtrelmdll.so)")
    PKG_CONFIG_PATH=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$work/root build_with_meson pkg-config ""
    build_with_meson cmake "$libdir" -Dcmake_prefix_path="$work/root/usr"
    ;;
  subdirectory)
    cmake -S "$hosts/subdirectory" -B "$work/host-build" -G Ninja -DTRELM_SOURCE_DIR="$src" >/dev/null
    cmake --build "$work/host-build" >/dev/null
    "$work/host-build/host"
    "$work/host-build/version" | check_version package
    check_typed_host "$work/host-build/typed_host"
    # A subproject builds only its host's needs: no tests, no examples.
    ! test -e "$work/host-build/trelm/test"

    # The host's own install carries the library its programs load, and
    # nothing a build needs (headers, packages, the unversioned link).
    cmake --install "$work/host-build" --prefix "$work/host-stage" >/dev/null
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$work/host-build/CMakeCache.txt")
    installed=$(cd "$work/host-stage" && find . ! -type d | sort | sed 's/^\.\///' | tr '\n' ' ')
    soname=$(objdump -p "$work/host-build/trelm/libtrelmdll.so" | awk '$1 == "SONAME" {print $2}')
    expected="bin/host bin/typed_host bin/version $libdir/$soname $libdir/libtrelmdll.so.$version "
    [ "$installed" = "$expected" ] || fail "the host installed: $installed"$'\n'"not: $expected"
    echo "subdirectory install: $installed"
    # Installed without the library, the same programs cannot start: the
    # check below is worth something.
    cmake -S "$hosts/subdirectory" -B "$work/host-build" -DTRELM_INSTALL_RUNTIME=OFF >/dev/null
    cmake --install "$work/host-build" --prefix "$work/no-runtime" >/dev/null
    ! test -e "$work/no-runtime/$libdir" || fail "TRELM_INSTALL_RUNTIME=OFF, but the host installed $(ls "$work/no-runtime/$libdir")"
    if env -u LD_LIBRARY_PATH "$work/no-runtime/bin/host" >"$work/no-runtime.log" 2>&1; then
      fail "the host started with no libtrelmdll installed beside it"
    fi
    grep -q "$soname: cannot open shared object file" "$work/no-runtime.log" || fail "$(cat "$work/no-runtime.log")"
    echo "subdirectory install: with TRELM_INSTALL_RUNTIME=OFF the host lacks $soname and does not start"
    # The installed programs run from their prefix, moved, with the build
    # folder gone: the library comes from lib/ through their rpath.
    rm -rf "$work/host-build"
    mv "$work/host-stage" "$work/host-prefix"
    for program in host version typed_host; do
      runpath=$(readelf -d "$work/host-prefix/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
      [ "$runpath" = "\$ORIGIN/../$libdir" ] || fail "$program: RUNPATH $runpath, not \$ORIGIN/../$libdir"
    done
    env -u LD_LIBRARY_PATH "$work/host-prefix/bin/host"
    env -u LD_LIBRARY_PATH "$work/host-prefix/bin/version" | check_version package
    check_typed_host "$work/host-prefix/bin/typed_host" env -u LD_LIBRARY_PATH
    echo "subdirectory install: the installed programs run from their moved prefix (RUNPATH \$ORIGIN/../$libdir)"
    ;;
  gdb)
    if ! command -v gdb >/dev/null 2>&1; then
      echo "gdb not found (Debian package: gdb): auto-loading is not checked"
      exit 77
    fi
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    libdir=$(dirname "$(find "$prefix" -name 'libtrelmdll.so.*.*.*' ! -name '*.py')")
    c++ -std=c++17 -g -I"$prefix/include" "$src/test/gdb/host.cpp" -L"$libdir" -ltrelmdll \
        -Wl,-rpath,"$libdir" -o "$work/gdb-host"
    shown=$(gdb -batch -nx -iex "add-auto-load-scripts-directory $prefix/share/gdb/auto-load" \
                -iex "add-auto-load-safe-path $prefix" -ex "break trelm_gdb_stop" -ex run \
                -ex "print points" "$work/gdb-host" 2>&1)
    printed='trelm::values<point> with 3 elements, 2 per block = {{x = 0, y = 0}, {x = 1, y = 10}, {x = 2, y = 20}}'
    grep -Fxq "\$1 = $printed" <<<"$shown" ||
      { echo "gdb did not load the printers from $prefix:" >&2; echo "$shown" >&2; exit 1; }
    echo "gdb: auto-loaded the printers from $prefix/share/gdb/auto-load"
    # At a breakpoint, the library loaded: auto-loading is past, but
    # `source` of the short path registers the printers for every object
    # file. The first print, before it, shows the raw fields.
    shown=$(gdb -batch -nx -ex "break trelm_gdb_stop" -ex run -ex "print points" \
                -ex "source $prefix/share/trelm/gdb/trelm.py" -ex "print points" "$work/gdb-host" 2>&1)
    ! grep -Fq "\$1 = $printed" <<<"$shown" && grep -Fxq "\$2 = $printed" <<<"$shown" ||
      { echo "gdb did not show the list with the printers sourced from $prefix/share/trelm/gdb/trelm.py:" >&2
        echo "$shown" >&2; exit 1; }
    echo "gdb: sourced the printers from $prefix/share/trelm/gdb/trelm.py at a breakpoint"
    ;;
  lldb)
    if ! command -v lldb >/dev/null 2>&1; then
      echo "lldb not found (Debian package: lldb): the installed formatters are not checked"
      exit 77
    fi
    mend_lldb_python
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    libdir=$(dirname "$(find "$prefix" -name libtrelmdll.so)")
    formatters=$prefix/share/trelm/lldb/trelm.py
    c++ -std=c++17 -g -I"$prefix/include" "$src/test/gdb/host.cpp" -L"$libdir" -ltrelmdll \
        -Wl,-rpath,"$libdir" -o "$work/debugger-host"
    check_lldb "$formatters" "$work/debugger-host"
    # The library has no debug information here, as in the packages: a
    # clang host describes the untyped classes only by name unless built
    # with -fstandalone-debug, and the formatters say so.
    if command -v clang++ >/dev/null 2>&1; then
      for debug in -fstandalone-debug -fno-standalone-debug; do
        clang++ -std=c++17 -g "$debug" -I"$prefix/include" "$src/test/gdb/host.cpp" -L"$libdir" -ltrelmdll \
                -Wl,-rpath,"$libdir" -o "$work/clang-host$debug"
      done
      check_lldb "$formatters" "$work/clang-host-fstandalone-debug"
      check_lldb "$formatters" "$work/clang-host-fno-standalone-debug" \
        "not a valid list: no definition of trelm::objlist in the debug information: a clang host needs -fstandalone-debug {}"
    else
      echo "clang++ not found: lldb on a clang host is not checked"
    fi
    ;;
  deb)
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
    runtime=$(ls "$work"/deb/libtrelmdll[0-9]*_*.deb)
    dev=$(ls "$work"/deb/libtrelmdll-dev_*.deb)
    for deb in "$runtime" "$dev"; do
      echo "package: $(basename "$deb")"
      dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print "  " $6, $7, $8}'
    done
    if command -v lintian >/dev/null 2>&1; then
      # Errors fail the test; the warnings left are explained in docs/debian.md.
      lintian --fail-on error --tag-display-limit 0 "$runtime" "$dev"
    else
      echo "lintian not found (Debian package: lintian): the packages are not linted"
    fi

    # What each package must hold, and nothing of the other's.
    root=$work/root
    dpkg-deb -x "$runtime" "$root"
    lib=$(cd "$root" && ls usr/lib/*/libtrelmdll.so.*.*.*)
    libdir=$(dirname "$lib")
    soname=$(objdump -p "$root/$lib" | awk '$1 == "SONAME" {print $2}')
    test -L "$root/$libdir/$soname"
    test -f "$root/usr/share/doc/$(basename "${runtime%%_*}")/copyright"
    test -f "$root/usr/share/doc/$(basename "${runtime%%_*}")/changelog.gz"
    ! ls "$root/usr/include" "$root/$libdir/libtrelmdll.so" >/dev/null 2>&1
    dpkg-deb --ctrl-tarfile "$runtime" | tar -xO ./triggers | grep -qx "activate-noawait ldconfig"
    dpkg-deb -x "$dev" "$root"
    for f in usr/include/trelm/trelm.h usr/include/trelm/typed.h usr/include/trelm/version.h \
             "$libdir/libtrelmdll.so" "$libdir/pkgconfig/trelm.pc" "$libdir/cmake/trelm/trelmConfig.cmake" \
             "usr/share/gdb/auto-load/$lib-gdb.py" usr/share/trelm/gdb/trelm.py usr/share/trelm/lldb/trelm.py \
             usr/share/doc/libtrelmdll-dev/copyright usr/share/doc/libtrelmdll-dev/changelog.gz; do
      test -e "$root/$f" || { echo "missing from the packages: /$f" >&2; exit 1; }
    done

    # Plain paths under /usr in trelm.pc, none through its own folder.
    grep -Fqx "prefix=/usr" "$root/$libdir/pkgconfig/trelm.pc" || fail "$(cat "$root/$libdir/pkgconfig/trelm.pc")"
    grep -Fqx "libdir=\${prefix}/${libdir#usr/}" "$root/$libdir/pkgconfig/trelm.pc" || fail "$(cat "$root/$libdir/pkgconfig/trelm.pc")"

    # Hosts built against the extracted tree, run through its rpath; for
    # pkg-config the extracted root stands in for / (its sysroot).
    build_with_cmake -DCMAKE_PREFIX_PATH="$root/usr"
    PKG_CONFIG_PATH=$root/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root build_with_pkgconfig plain

    if [ "${TRELM_DPKG_INSTALL_TEST:-OFF}" != ON ]; then
      echo "dpkg -i not tried (TRELM_DPKG_INSTALL_TEST=ON in the environment installs and purges the packages)"
    else
      if [ "$(id -u)" != 0 ]; then
        echo "TRELM_DPKG_INSTALL_TEST=ON needs root to run dpkg" >&2
        exit 1
      fi
      pkgs=("$(basename "${runtime%%_*}")" libtrelmdll-dev)
      if dpkg-query -W -f '${Status}\n' "${pkgs[@]}" 2>/dev/null | grep -q ' installed$'; then
        echo "a trelm package is installed on this machine: dpkg -i not tried, so as not to replace or purge it"
        exit 77
      fi
      dpkg -i "$runtime" "$dev" >/dev/null
      trap 'dpkg --purge "${pkgs[@]}" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
      build_with_cmake
      # -I/usr/include is the compiler's own: pkg-config leaves it out.
      cflags=$(pkg-config --cflags trelm)
      [ -z "${cflags// /}" ] || fail "pkg-config --cflags trelm against /usr: $cflags"
      build_with_pkgconfig plain
      if command -v meson >/dev/null 2>&1; then
        build_with_meson pkg-config ""
        build_with_meson cmake ""
      else
        echo "meson not found (Debian package: meson): Meson hosts against /usr are not checked"
      fi
      if command -v gdb >/dev/null 2>&1; then
        # gdb finds the printers beside its own, by the library's path.
        loaded=$(gdb -batch -nx -ex "break main" -ex run -ex "info auto-load python-scripts" "$work/host-pc" 2>&1)
        grep -Eq "^Yes +/usr/share/gdb/auto-load/$lib-gdb.py" <<<"$loaded" ||
          { echo "gdb did not load the installed printers:" >&2; echo "$loaded" >&2; exit 1; }
      fi
      if command -v lldb >/dev/null 2>&1; then
        mend_lldb_python
        c++ -std=c++17 -g "$src/test/gdb/host.cpp" -ltrelmdll -o "$work/debugger-host"
        check_lldb /usr/share/trelm/lldb/trelm.py "$work/debugger-host"
      fi
      dpkg --purge "${pkgs[@]}" >/dev/null
      if dpkg-query -W "${pkgs[@]}" >/dev/null 2>&1 || ls /usr/lib/*/libtrelmdll* /usr/include/trelm >/dev/null 2>&1; then
        echo "the packages did not remove cleanly" >&2
        exit 1
      fi
      echo "dpkg -i, hosts against /usr, gdb auto-load and purge: ok"
    fi
    ;;
  tsan)
    if ! command -v clang++ >/dev/null 2>&1 ||
       ! echo 'int main() { return 0; }' | clang++ -fsanitize=thread -x c++ - -o "$work/probe" 2>/dev/null; then
      echo "clang++ with its TSan run-time not found (Debian packages: clang, libclang-rt-14-dev): TSan hosts are not checked"
      exit 77
    fi
    # The library built instrumented and installed, as docs/sanitizers.md
    # tells a host to.
    cmake -S "$src" -B "$work/tsan-build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTRELM_SANITIZE=thread -DBUILD_TESTING=OFF -DTRELM_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$work/tsan-build" -j 4 >/dev/null
    cmake --install "$work/tsan-build" --prefix "$work/tsan-prefix" >/dev/null
    lib=$(find "$work/tsan-prefix" -name 'libtrelmdll.so.*.*.*' ! -name '*.py')
    nm -D --undefined-only "$lib" | grep -q ' __tsan_init$' || fail "$lib, installed from TRELM_SANITIZE=thread, is not instrumented"
    echo "tsan: $(basename "$lib") installed instrumented (it calls __tsan_init)"
    check_tsan_pair "$work/installed" "against the instrumented install" -DCMAKE_PREFIX_PATH="$work/tsan-prefix"
    check_tsan_pair "$work/subdirectory" "with the source tree as its subproject" -DTRELM_SOURCE_DIR="$src"

    # This build's plain install: shown, not judged (whether TSan can see
    # the library's side depends on what the inline code does there).
    cmake --install "$build" --prefix "$work/plain" >/dev/null
    build_tsan_host "$work/plain-host" OFF -DCMAKE_PREFIX_PATH="$work/plain"
    run_tsan_host "$work/plain-host/tsan_host" "$work/plain.log"
    if [ "$reports" -eq 0 ]; then
      echo "tsan: against the plain install, no report"
    else
      echo "tsan: against the plain install, $reports report(s); the first:"
      awk '/^WARNING: ThreadSanitizer:/ { on = 1 } on; on && /^SUMMARY:/ { exit }' "$work/plain.log" |
        grep -E '^WARNING|^  [A-Z]|^    #[01] ' | sed 's/ ([A-Za-z0-9_.]*+0x[0-9a-f]*).*//; s/^/    /'
      grep '^SUMMARY: ThreadSanitizer' "$work/plain.log" | sort | uniq -c | sed 's/^/    /'
    fi
    ;;
  licence)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    check_licence_file "$work/prefix/share/doc/trelm/LICENSE"
    (cd "$build" && cpack -G TGZ -B "$work/tgz" >/dev/null)
    mkdir "$work/unpacked"
    tar -xzf "$work"/tgz/*.tar.gz -C "$work/unpacked"
    # Under the build's prefix, which the archive repeats (usr/ for /usr).
    licence=$(find "$work/unpacked" -path '*/share/doc/trelm/LICENSE')
    check_licence_file "${licence:-$work/unpacked/.../share/doc/trelm/LICENSE}"
    (cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
    for deb in "$work"/deb/*.deb; do
      pkg=$(dpkg-deb -f "$deb" Package)
      dpkg-deb -x "$deb" "$work/root-$pkg"
      check_dep5_licence "$work/root-$pkg/usr/share/doc/$pkg/copyright"
    done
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
    check_licence_file "$prefix/share/doc/trelm/LICENSE"
    cmake -S "$hosts/find_package" -B "$work/host-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$prefix" >/dev/null
    cmake --build "$work/host-build" >/dev/null
    host=$(find "$work/host-build" -name host.exe)
    cp "$prefix/bin/libtrelmdll.dll" "$(dirname "$host")"
    "$@" "$host"
    "$@" "$(dirname "$host")/version.exe" | check_version package
    check_typed_host "$(dirname "$host")/typed_host.exe" "$@"
    ;;
  *)
    echo "usage: run.sh sources|find_package|pkgconfig|meson|subdirectory|gdb|lldb|deb|tsan|licence|zip SOURCE_DIR BUILD_DIR [TOOLCHAIN_FILE EMULATOR...]" >&2
    exit 2
    ;;
esac
echo "consumer $mode: ok"
