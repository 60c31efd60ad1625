#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Shows each list, read view and iterator of test/gdb/host.cpp in lldb,
# with the formatters of lldb/trelm.py, through `frame variable`, `target
# variable` and `print`, and compares what lldb shows with what it should;
# then the typed lists, views and iterators of test/gdb/layouts.cpp, laid
# out otherwise, which must show the same; then, where gdb is found to
# write a core file of the host (gcore), the host's again from that core
# file, with no process to run anything in.
#   check.sh LLDB HOST LAYOUTS_HOST FORMATTERS [GDB]
# Exits 77 (skipped) when there is no lldb.
set -uo pipefail
lldb=$1 host=$2 layouts=$3 formatters=$4 gdb=${5-}
if [ -z "$lldb" ] || ! command -v "$lldb" >/dev/null 2>&1; then
  echo "lldb not found (Debian package: lldb): the formatters are not checked"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Debian 12's lldb 14 names a Python folder that does not exist (`lldb -P`),
# so that `command script import` fails with "No module named
# 'lldb.embedded_interpreter'"; its own LLVM folder has the module.
if [ ! -f "$("$lldb" -P 2>/dev/null)/lldb/embedded_interpreter.py" ]; then
  llvm=$(dirname "$(dirname "$(readlink -f "$(command -v "$lldb")")")")
  for dir in "$llvm"/lib/python3*/dist-packages; do
    if [ -f "$dir/lldb/embedded_interpreter.py" ]; then
      export PYTHONPATH=$dir${PYTHONPATH:+:$PYTHONPATH}
      echo "lldb's Python module from $dir"
      break
    fi
  done
fi

# Runs lldb in batch mode on PROGRAM with the formatters loaded, with
# -o COMMAND for each COMMAND; the output goes to $out.
run_lldb() {  # PROGRAM LLDB_ARGUMENTS... -- COMMANDS...
  local program=$1 args=(-b -x -o "command script import $formatters")
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  for command in "$@"; do
    args+=(-o "$command")
  done
  out=$(timeout 120 "$lldb" "${args[@]}" "$program" 2>&1)
}

# Expected lines are literal, but for these stand-ins: @PTR@ any pointer
# value, @ORIGIN@ and @UNIT@ a pointer shown with -f A as the address of
# main's `origin` or `unit`, @N@ a result number, @STRING@ std::string's
# class as lldb names it from a template argument (its allocator<char> is
# allocator<> in what g++ writes).
to_regex() {
  sed -e 's/[][\.*^$(){}+?|/]/\\&/g' \
      -e 's/@PTR@/0x[0-9a-f]{16}/g' \
      -e 's/@ORIGIN@/0x[0-9a-f]{16} ([^ ]*`)?main::origin/g' \
      -e 's/@UNIT@/0x[0-9a-f]{16} ([^ ]*`)?main::unit/g' \
      -e 's/@N@/[0-9]+/g' \
      -e 's/@STRING@/std::basic_string<char, std::char_traits<char>, std::allocator<(char)?> >/g'
}

# What lldb printed for COMMAND (up to the next command) must be EXPECTED,
# line for line.
failures=0
expect() {  # WHAT COMMAND EXPECTED
  local what=$1 command=$2 expected=$3 shown
  shown=$(awk -v c="(lldb) $command" '$0 == c { on = 1; next } /^\(lldb\) / { on = 0 } on' <<<"$out" |
          grep -v '^\*\*\* Some of your variables')
  local regexes
  mapfile -t regexes < <(to_regex <<<"$expected")
  local lines
  mapfile -t lines <<<"$shown"
  local ok=1 i
  [ "${#lines[@]}" -eq "${#regexes[@]}" ] || ok=0
  for i in "${!regexes[@]}"; do
    grep -Eqx -- "${regexes[$i]}" <<<"${lines[$i]-}" || ok=0
  done
  if [ "$ok" -ne 1 ]; then
    echo "$what: \`$command\` shows:"
    echo "$shown"
    echo "  expected:"
    echo "$expected"
    failures=$((failures + 1))
  fi
}

values='3 elements, 2 per block {
  [0] = (x = 0, y = 0)
  [1] = (x = 1, y = 10)
  [2] = (x = 2, y = 20)
}'
pointers='3 pointers, 2 per block {
  [0] = @UNIT@
  [1] = @ORIGIN@
  [2] = @UNIT@
}'
named='3 elements, names of 8 bytes, 2 per block {
  ["one"] = (x = 0, y = 0)
  ["two"] = (x = 1, y = 10)
  ["three"] = (x = 2, y = 20)
}'
directory='3 pointers, names of 8 bytes, 2 per block {
  ["origin"] = @ORIGIN@
  ["unit"] = @UNIT@
  ["none"] = nullptr
}'

# A view shows the elements below its own count, as its list does.
pointsview='2 elements, 2 per block {
  [0] = (x = 0, y = 0)
  [1] = (x = 1, y = 10)
}'
dirview='3 pointers, names of 8 bytes, 2 per block {
  ["origin"] = @ORIGIN@
  ["unit"] = @UNIT@
  ["none"] = nullptr
}'
# An iterator shows its position and the list's count, then the element
# there. lldb names its type as the host declares it: by the typed list's
# member type (host.cpp), or as it is (layouts.cpp).
slots_of_values='trelm::detail::plain_slots<trelm::detail::by_value<point>, trelm::objlist>'
slots_of_dir='trelm::detail::named_slots<trelm::detail::by_pointer<point>, trelm::namedreflist>'
at_2_of_3='at 2 of 3 elements {
  [2] = (x = 2, y = 20)
}'

# The host's lists, views and iterators, as `frame variable` (the untyped
# lists, globals seen from the frame) and `target variable` show them; -f A
# names the pointers' targets, so that each stored pointer is known to be
# the right one.
host_commands=("frame variable bytes" "frame variable -f A refs" "frame variable namedbytes"
               "frame variable -f A names" "frame variable empty" "target variable points"
               "target variable -f A pointerlist" "target variable namedpoints" "target variable -f A dir"
               "target variable dir" "target variable pointsview" "target variable -f A pointerview"
               "target variable namedview" "target variable -f A dirview" "target variable emptyview noview"
               "target variable stepped waiting heldatend atend pastend beforefirst noiterator"
               "target variable -f A pointerit" "target variable namedit dirit"
               "target variable plainstring" "target variable stringlist namedstrings")
check_host() {  # WHAT
  expect "$1" "frame variable bytes" '(trelm::objlist) ::bytes = 3 elements, 3 bytes each, 2 per block {
  [0] = ([0] = 0xa0, [1] = 0x00, [2] = 0x7f)
  [1] = ([0] = 0xa1, [1] = 0x01, [2] = 0x7f)
  [2] = ([0] = 0xa2, [1] = 0x02, [2] = 0x7f)
}'
  expect "$1" "frame variable -f A refs" '(trelm::reflist) ::refs = 3 pointers, 2 per block {
  [0] = @ORIGIN@
  [1] = 0x0000000000000000
  [2] = @UNIT@
}'
  expect "$1" "frame variable namedbytes" '(trelm::namedobjlist) ::namedbytes = 3 elements, objects of 2 bytes under 8-byte names, 2 per block {
  ["one"] = ([0] = 0xb0, [1] = 0x01)
  ["two"] = ([0] = 0xb1, [1] = 0x01)
  ["three"] = ([0] = 0xb2, [1] = 0x01)
}'
  expect "$1" "frame variable -f A names" '(trelm::namedreflist) ::names = 3 pointers, names of 8 bytes, 2 per block {
  ["origin"] = @ORIGIN@
  ["unit"] = @UNIT@
  ["a name "] = @UNIT@
}'
  expect "$1" "frame variable empty" '(trelm::objlist) ::empty = 0 elements, 4 bytes each, 4 per block {}'
  expect "$1" "target variable points" "(trelm::values<point>) points = $values"
  expect "$1" "target variable -f A pointerlist" "(trelm::pointers<point>) pointerlist = $pointers"
  expect "$1" "target variable namedpoints" "(trelm::named<point>) namedpoints = $named"
  expect "$1" "target variable -f A dir" "(trelm::directory<point>) dir = $directory"
  expect "$1" "target variable dir" '(trelm::directory<point>) dir = 3 pointers, names of 8 bytes, 2 per block {
  ["origin"] = @PTR@
  ["unit"] = @PTR@
  ["none"] = nullptr
}'
  expect "$1" "target variable pointsview" "(trelm::values_view<point>) pointsview = $pointsview"
  expect "$1" "target variable -f A pointerview" '(trelm::pointers_view<point>) pointerview = 3 pointers, 2 per block {
  [0] = @UNIT@
  [1] = @ORIGIN@
  [2] = @UNIT@
}'
  expect "$1" "target variable namedview" "(trelm::named_view<point>) namedview = $named"
  expect "$1" "target variable -f A dirview" "(trelm::directory_view<point>) dirview = $dirview"
  expect "$1" "target variable emptyview noview" '(trelm::named_view<point>) emptyview = 0 elements, names of 8 bytes, 2 per block {}
(trelm::values_view<point>) noview = 0 elements, of no list {}'
  local values_list="trelm::detail::typed_list<$slots_of_values >"
  expect "$1" "target variable stepped waiting heldatend atend pastend beforefirst noiterator" "($values_list::iterator) stepped = $at_2_of_3
($values_list::const_iterator) waiting = $at_2_of_3
($values_list::iterator) heldatend = $at_2_of_3
($values_list::const_iterator) atend = at 3 of 3 elements: the end
($values_list::iterator) pastend = at 5 of 3 elements: past the end
($values_list::iterator) beforefirst = at -1 of 3 elements: before the first element
($values_list::iterator) noiterator = at 0, of no list"
  expect "$1" "target variable -f A pointerit" "(trelm::detail::typed_list<trelm::detail::plain_slots<trelm::detail::by_pointer<point>, trelm::reflist> >::iterator) pointerit = at 1 of 3 pointers {
  [1] = @ORIGIN@
}"
  expect "$1" "target variable namedit dirit" "(trelm::detail::typed_list<trelm::detail::named_slots<trelm::detail::by_value<point>, trelm::namedobjlist> >::iterator) namedit = at 2 of 3 elements {
  [\"three\"] = (x = 2, y = 20)
}
(trelm::detail::typed_list<$slots_of_dir >::const_iterator) dirit = at 2 of 3 pointers {
  [\"none\"] = nullptr
}"
  # Elements of std::string, shown by lldb's own formatter of the class as
  # it shows the host's plainstring ("plain"): in quotes, where this lldb
  # formats the strings of this compiler's library; else as it shows
  # plainstring (lldb 14 on a clang host shows an error for both). Never
  # as the string's fields.
  local plain
  plain=$(awk '$0 == "(lldb) target variable plainstring" { getline; print; exit }' <<<"$out")
  plain=${plain#'(std::string) plainstring = '}
  if [ "$plain" = '"plain"' ]; then
    quote() { printf '"%s"' "$1"; }
  else
    echo "$1: lldb shows a std::string as: $plain; the elements must show the same"
    quote() { printf '%s' "$plain"; }
  fi
  expect "$1" "target variable stringlist namedstrings" "(trelm::values<@STRING@ >) stringlist = 3 elements, 2 per block {
  [0] = $(quote aaaaaaaaaaaaaaaaaaaa)
  [1] = $(quote bbbbbbbbbbbbbbbbbbbbb)
  [2] = $(quote cccccccccccccccccccccc)
}
(trelm::named<@STRING@ >) namedstrings = 3 elements, names of 8 bytes, 2 per block {
  [\"one\"] = $(quote aa)
  [\"two\"] = $(quote bbb)
  [\"three\"] = $(quote cccc)
}"
}

run_lldb "$host" -o "break set -n trelm_gdb_stop" -o run -- "${host_commands[@]}" "print points" \
  "print pointsview" "print stepped" "settings set target.max-children-count 2" "frame variable namedpoints"
check_host "host"
expect "host" "print points" "(trelm::values<point>) \$@N@ = $values"
expect "host" "print pointsview" "(trelm::values_view<point>) \$@N@ = $pointsview"
expect "host" "print stepped" "(trelm::detail::typed_list<$slots_of_values >::iterator) \$@N@ = $at_2_of_3"
expect "host, at most 2 children" "frame variable namedpoints" '(trelm::named<point>) ::namedpoints = 3 elements, names of 8 bytes, 2 per block {
  ["one"] = (x = 0, y = 0)
  ["two"] = (x = 1, y = 10)
  ...
}'
host_out=$out

run_lldb "$layouts" -o "break set -n trelm_gdb_stop" -o run -- "target variable points" \
  "target variable -f A pointerlist" "target variable namedpoints" "target variable -f A dir" \
  "target variable pointsview" "target variable -f A dirview" "target variable stepped" "target variable -f A dirit"
expect "layouts" "target variable points" "(trelm::values<point>) points = $values"
expect "layouts" "target variable -f A pointerlist" "(trelm::pointers<point>) pointerlist = $pointers"
expect "layouts" "target variable namedpoints" "(trelm::named<point>) namedpoints = $named"
expect "layouts" "target variable -f A dir" "(trelm::directory<point>) dir = $directory"
expect "layouts" "target variable pointsview" "(trelm::values_view<point>) pointsview = $pointsview"
expect "layouts" "target variable -f A dirview" "(trelm::directory_view<point>) dirview = $dirview"
expect "layouts" "target variable stepped" "(trelm::detail::chain_iterator<$slots_of_values, false>) stepped = $at_2_of_3"
expect "layouts" "target variable -f A dirit" "(trelm::detail::chain_iterator<$slots_of_dir, true>) dirit = at 1 of 3 pointers {
  [\"unit\"] = @UNIT@
}"
layouts_out=$out

core=no
if [ -n "$gdb" ] && command -v "$gdb" >/dev/null 2>&1; then
  "$gdb" -batch -nx -ex "break trelm_gdb_stop" -ex run -ex "gcore $work/host.core" "$host" >"$work/gcore.log" 2>&1
  if [ -s "$work/host.core" ]; then
    run_lldb "$host" -c "$work/host.core" -- "${host_commands[@]}"
    check_host "core file"
    core=yes
  else
    echo "gdb wrote no core file of the host:"
    cat "$work/gcore.log"
    failures=$((failures + 1))
  fi
else
  echo "gdb not found (Debian package: gdb): the formatters are not checked on a core file"
fi

if [ "$failures" -ne 0 ]; then
  echo "--- lldb output (host)"
  echo "$host_out"
  echo "--- lldb output (layouts)"
  echo "$layouts_out"
  [ "$core" = yes ] && { echo "--- lldb output (core file)"; echo "$out"; }
  exit 1
fi
echo "lldb formatters: every list, view and iterator shown as expected (host, layouts$([ "$core" = yes ] && echo ", core file"))"
