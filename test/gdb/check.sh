#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Prints each list, read view and iterator of test/gdb/host.cpp in gdb with
# the printers of gdb/trelm.py and compares what `print` shows with what it
# should; then the typed lists, views and iterators of
# test/gdb/layouts.cpp, laid out otherwise, which must show the same.
#   check.sh GDB HOST LAYOUTS_HOST PRINTERS
# Exits 77 (skipped) when there is no gdb.
set -uo pipefail
gdb=$1 host=$2 layouts=$3 printers=$4
if [ -z "$gdb" ] || ! command -v "$gdb" >/dev/null 2>&1; then
  echo "gdb not found (Debian package: gdb): the pretty-printers are not checked"
  exit 77
fi

# Prints VARIABLES... of HOST (then what follows "--": more gdb commands)
# and leaves one line per print, in order, in the array `printed`.
prints() {  # HOST VARIABLES... [-- GDB ARGUMENTS...]
  local program=$1 args=(-batch -nx -iex "set auto-load python-scripts off" -ex "source $printers"
                          -ex "break trelm_gdb_stop" -ex run)
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    args+=(-ex "print $1")
    shift
  done
  [ $# -gt 0 ] && shift
  out=$("$gdb" "${args[@]}" "$@" "$program" 2>&1)
  mapfile -t printed < <(grep -E '^\$[0-9]+ = ' <<<"$out" | sed -E 's/^\$[0-9]+ = //')
}

# Compares `printed` with EXPECTED... (regexes), one for one.
failures=0
compare() {  # WHAT EXPECTED...
  local what=$1 i=0 bad=0
  shift
  for want in "$@"; do
    if ! grep -Eqx -- "$want" <<<"${printed[$i]-<nothing printed>}"; then
      echo "$what, print #$((i + 1)) shows:  ${printed[$i]-<nothing printed>}"
      echo "  expected (regex): $want"
      bad=1
    fi
    i=$((i + 1))
  done
  if [ "$bad" -ne 0 ] || [ "${#printed[@]}" -ne $# ]; then
    echo "--- gdb output ($what)"
    echo "$out"
    failures=$((failures + 1))
  fi
}

# A pointer's address varies, its symbol not.
ptr='0x[0-9a-f]+ <[^>]*'
values='trelm::values<point> with 3 elements, 2 per block = \{\{x = 0, y = 0\}, \{x = 1, y = 10\}, \{x = 2, y = 20\}\}'
pointers="trelm::pointers<point> with 3 pointers, 2 per block = \\{${ptr}unit>, ${ptr}origin>, ${ptr}unit>\\}"
named='trelm::named<point> with 3 elements, names of 8 bytes, 2 per block = \{\["one"\] = \{x = 0, y = 0\}, \["two"\] = \{x = 1, y = 10\}, \["three"\] = \{x = 2, y = 20\}\}'
directory="trelm::directory<point> with 3 pointers, names of 8 bytes, 2 per block = \\{\\[\"origin\"\\] = ${ptr}origin>, \\[\"unit\"\\] = ${ptr}unit>, \\[\"none\"\\] = 0x0\\}"

# A view shows the elements below its own count, as its list does.
pointsview='trelm::values_view<point> with 2 elements, 2 per block = \{\{x = 0, y = 0\}, \{x = 1, y = 10\}\}'
dirview="trelm::directory_view<point> with 3 pointers, names of 8 bytes, 2 per block = \\{\\[\"origin\"\\] = ${ptr}origin>, \\[\"unit\"\\] = ${ptr}unit>, \\[\"none\"\\] = 0x0\\}"
# An iterator: its position and the list's count, then the element there.
stepped='trelm::values<point>::iterator at 2 of 3 elements = \{\{x = 2, y = 20\}\}'

prints "$host" bytes refs namedbytes names points pointerlist namedpoints dir empty \
  pointsview pointerview namedview dirview emptyview noview \
  stepped waiting heldatend atend pastend beforefirst noiterator pointerit namedit dirit \
  -- -ex "set print elements 4" -ex "print namedpoints" -ex "print points"
compare "host" \
  'trelm::objlist with 3 elements, 3 bytes each, 2 per block = \{\{0xa0, 0x00, 0x7f\}, \{0xa1, 0x01, 0x7f\}, \{0xa2, 0x02, 0x7f\}\}' \
  "trelm::reflist with 3 pointers, 2 per block = \\{${ptr}origin>, 0x0, ${ptr}unit>\\}" \
  'trelm::namedobjlist with 3 elements, objects of 2 bytes under 8-byte names, 2 per block = \{\["one"\] = \{0xb0, 0x01\}, \["two"\] = \{0xb1, 0x01\}, \["three"\] = \{0xb2, 0x01\}\}' \
  "trelm::namedreflist with 3 pointers, names of 8 bytes, 2 per block = \\{\\[\"origin\"\\] = ${ptr}origin>, \\[\"unit\"\\] = ${ptr}unit>, \\[\"a name \"\\] = ${ptr}unit>\\}" \
  "$values" "$pointers" "$named" "$directory" \
  'trelm::objlist with 0 elements, 4 bytes each, 4 per block' \
  "$pointsview" \
  "trelm::pointers_view<point> with 3 pointers, 2 per block = \\{${ptr}unit>, ${ptr}origin>, ${ptr}unit>\\}" \
  'trelm::named_view<point> with 3 elements, names of 8 bytes, 2 per block = \{\["one"\] = \{x = 0, y = 0\}, \["two"\] = \{x = 1, y = 10\}, \["three"\] = \{x = 2, y = 20\}\}' \
  "$dirview" \
  'trelm::named_view<point> with 0 elements, names of 8 bytes, 2 per block' \
  'trelm::values_view<point> with 0 elements, of no list' \
  "$stepped" \
  'trelm::values<point>::const_iterator at 2 of 3 elements = \{\{x = 2, y = 20\}\}' \
  "$stepped" \
  'trelm::values<point>::const_iterator at 3 of 3 elements: the end' \
  'trelm::values<point>::iterator at 5 of 3 elements: past the end' \
  'trelm::values<point>::iterator at -1 of 3 elements: before the first element' \
  'trelm::values<point>::iterator at 0, of no list' \
  "trelm::pointers<point>::iterator at 1 of 3 pointers = \\{${ptr}origin>\\}" \
  'trelm::named<point>::iterator at 2 of 3 elements = \{\["three"\] = \{x = 2, y = 20\}\}' \
  'trelm::directory<point>::const_iterator at 2 of 3 pointers = \{\["none"\] = 0x0\}' \
  'trelm::named<point> with 3 elements, names of 8 bytes, 2 per block = \{\["one"\] = \{x = 0, y = 0\}, \["two"\] = \{x = 1, y = 10\}\.\.\.\}' \
  "$values"

prints "$layouts" points pointerlist namedpoints dir pointsview dirview stepped dirit
compare "layouts" "$values" "$pointers" "$named" "$directory" "$pointsview" "$dirview" "$stepped" \
  "trelm::directory<point>::const_iterator at 1 of 3 pointers = \\{\\[\"unit\"\\] = ${ptr}unit>\\}"

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "gdb printers: every list, view and iterator of both hosts printed as expected"
