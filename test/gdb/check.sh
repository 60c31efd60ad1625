#!/usr/bin/env bash
# Prints each list of test/gdb/host.cpp in gdb with the printers of
# gdb/trelm.py and compares what `print` shows with what it should.
#   check.sh GDB HOST PRINTERS
# Exits 77 (skipped) when there is no gdb.
set -uo pipefail
gdb=$1 host=$2 printers=$3
if [ -z "$gdb" ] || ! command -v "$gdb" >/dev/null 2>&1; then
  echo "gdb not found (Debian package: gdb): the pretty-printers are not checked"
  exit 77
fi

lists=(bytes refs namedbytes names points pointerlist namedpoints dir empty)
args=(-batch -nx -iex "set auto-load python-scripts off" -ex "source $printers"
      -ex "break trelm_gdb_stop" -ex run)
for v in "${lists[@]}"; do args+=(-ex "print $v"); done
args+=(-ex "set print elements 4" -ex "print namedpoints" -ex "print points")
out=$("$gdb" "${args[@]}" "$host" 2>&1)

# One line per print, in order; a pointer's address varies, its symbol not.
ptr='0x[0-9a-f]+ <[^>]*'
expected=(
  'trelm::objlist with 3 elements, 3 bytes each, 2 per block = \{\{0xa0, 0x00, 0x7f\}, \{0xa1, 0x01, 0x7f\}, \{0xa2, 0x02, 0x7f\}\}'
  "trelm::reflist with 3 pointers, 2 per block = \\{${ptr}origin>, 0x0, ${ptr}unit>\\}"
  'trelm::namedobjlist with 3 elements, objects of 2 bytes under 8-byte names, 2 per block = \{\["one"\] = \{0xb0, 0x01\}, \["two"\] = \{0xb1, 0x01\}, \["three"\] = \{0xb2, 0x01\}\}'
  "trelm::namedreflist with 3 pointers, names of 8 bytes, 2 per block = \\{\\[\"origin\"\\] = ${ptr}origin>, \\[\"unit\"\\] = ${ptr}unit>, \\[\"a name \"\\] = ${ptr}unit>\\}"
  'trelm::values<point> with 3 elements, 2 per block = \{\{x = 0, y = 0\}, \{x = 1, y = 10\}, \{x = 2, y = 20\}\}'
  "trelm::pointers<point> with 3 pointers, 2 per block = \\{${ptr}unit>, ${ptr}origin>, ${ptr}unit>\\}"
  'trelm::named<point> with 3 elements, names of 8 bytes, 2 per block = \{\["one"\] = \{x = 0, y = 0\}, \["two"\] = \{x = 1, y = 10\}, \["three"\] = \{x = 2, y = 20\}\}'
  "trelm::directory<point> with 3 pointers, names of 8 bytes, 2 per block = \\{\\[\"origin\"\\] = ${ptr}origin>, \\[\"unit\"\\] = ${ptr}unit>, \\[\"none\"\\] = 0x0\\}"
  'trelm::objlist with 0 elements, 4 bytes each, 4 per block'
  'trelm::named<point> with 3 elements, names of 8 bytes, 2 per block = \{\["one"\] = \{x = 0, y = 0\}, \["two"\] = \{x = 1, y = 10\}\.\.\.\}'
  'trelm::values<point> with 3 elements, 2 per block = \{\{x = 0, y = 0\}, \{x = 1, y = 10\}, \{x = 2, y = 20\}\}'
)

mapfile -t printed < <(grep -E '^\$[0-9]+ = ' <<<"$out" | sed -E 's/^\$[0-9]+ = //')
failures=0
for i in "${!expected[@]}"; do
  if ! grep -Eqx -- "${expected[$i]}" <<<"${printed[$i]-<nothing printed>}"; then
    echo "print #$((i + 1)) shows:  ${printed[$i]-<nothing printed>}"
    echo "  expected (regex): ${expected[$i]}"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ] || [ "${#printed[@]}" -ne "${#expected[@]}" ]; then
  echo "--- gdb output"
  echo "$out"
  exit 1
fi
echo "gdb printers: ${#expected[@]} prints as expected"
