#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every ```cpp sample of README.md and docs/*.md compiles, warnings as
# errors, against the tree's headers:
#   doc_samples.sh SOURCE_DIR CXX [compiler options...]
# A sample is a fragment of a host, so each becomes a translation unit of
# its own (docs/development.md, "Samples in the docs"):
#   - its #include lines, at the top;
#   - without a #include of a trelm header, all three (trelm.h, typed.h,
#     views.h); the standard headers a fragment takes for granted
#     (<algorithm>, <cstdio>, <memory>, <mutex>, <string>, <string_view>,
#     <utility>, <vector>), always;
#   - the names the pages use without declaring them: `struct point { int
#     x, y; }` and `use(...)`, which takes anything;
#   - the rest of the sample as the body of a function, or at namespace
#     scope when the line before the fence is <!-- sample: file -->;
#     <!-- sample: given DECLARATIONS --> there declares, at the top of the
#     function, names the sample takes from the text around it.
# <!-- sample: skip REASON --> before the fence leaves a sample out; the
# reason is printed. Compiled with -Wall -Wextra -Wpedantic -Werror, less
# the unused-variable warnings: a fragment declares what a host would go on
# to use. A discarded [[nodiscard]] result fails it. Errors name the page
# and its line.
set -euo pipefail
src=$(cd "$1" && pwd)
cxx=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Splits the pages into one file per sample: NNN.mode (file, function or
# skip: REASON), NNN.where (page:line of its first line) and NNN.lines.
(cd "$src" && awk -v out="$work" '
  FNR == 1 { mode = "function"; on = 0 }
  !on && /^[ \t]*```cpp[ \t]*$/ {
    on = 1; n++; indent = index($0, "`") - 1
    f = sprintf("%s/%03d", out, n)
    print mode > (f ".mode"); close(f ".mode")
    print FILENAME ":" (FNR + 1) > (f ".where"); close(f ".where")
    printf "" > (f ".lines")
    next
  }
  on && /^[ \t]*```[ \t]*$/ { on = 0; close(f ".lines"); mode = "function"; next }
  on { print substr($0, indent + 1) > (f ".lines"); next }
  /^<!-- sample: (file|skip .*|given .*) -->[ \t]*$/ {
    mode = $0; sub(/^<!-- sample: /, "", mode); sub(/ -->[ \t]*$/, "", mode); next
  }
  /[^ \t]/ { mode = "function" }
  END { if (on) { print FILENAME ": a ```cpp fence is never closed" > "/dev/stderr"; exit 1 } }
' README.md docs/*.md)

compiled=0 skipped=0 failed=0
for lines in "$work"/*.lines; do
  [ -e "$lines" ] || break
  base=${lines%.lines}
  mode=$(cat "$base.mode") where=$(cat "$base.where")
  page=${where%:*} first=${where##*:}
  if [[ $mode == skip* ]]; then
    echo "$where: skipped (${mode#skip })"
    skipped=$((skipped + 1))
    continue
  fi
  {
    if ! grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*<trelm/' "$lines"; then
      printf '#include <trelm/trelm.h>\n#include <trelm/typed.h>\n#include <trelm/views.h>\n'
    fi
    printf '#include <%s>\n' algorithm cstdio memory mutex string string_view utility vector
    printf 'struct point { int x, y; };\n'
    printf 'template <class... A> void use(A&&...) {}\n'
    # The sample's own includes, at their lines; everything else after them.
    awk -v page="$page" -v first="$first" '/^[ \t]*#[ \t]*include/ {
      printf "#line %d \"%s\"\n%s\n", first + NR - 1, page, $0 }' "$lines"
    [ "$mode" = file ] || printf 'void doc_sample() {\n'
    if [[ $mode == given* ]]; then
      printf '#line %d "%s"\n%s\n' "$((first - 2))" "$page" "${mode#given }"
    fi
    printf '#line %d "%s"\n' "$first" "$page"
    sed 's/^[[:space:]]*#[[:space:]]*include.*//' "$lines"
    [ "$mode" = file ] || printf '}\n'
  } >"$base.cpp"
  if "$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wno-unused-variable \
       -Wno-unused-but-set-variable -I"$src/include" "$@" "$base.cpp" >"$base.log" 2>&1; then
    echo "$where: compiles"
    compiled=$((compiled + 1))
  else
    echo "$where: does not compile:" >&2
    sed 's/^/    /' "$base.log" >&2
    failed=$((failed + 1))
  fi
done
echo "$compiled sample(s) compiled, $skipped skipped, $failed failed"
if [ "$compiled" -eq 0 ]; then
  echo "no \`\`\`cpp sample found in $src/README.md or $src/docs/*.md" >&2
  exit 1
fi
[ "$failed" -eq 0 ]
