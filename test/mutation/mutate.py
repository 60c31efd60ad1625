#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plants faults in src/ and the installed headers, one at a time, and runs
the gtest programs against each.

The sites are chosen from a seed, spread over the files by their size. All
of them are compiled into one copy of the tree at once (a mutant schema):
each site becomes `(trelm_mutant::on(ID) ? MUTATED : ORIGINAL)`, and the
environment variable TRELM_MUTANT picks the one that is live in a run. So a
header fault costs a test run, not a rebuild of every test translation unit.
A site that does not compile in the schema is taken out of it and built on
its own in a second copy; if it does not compile there either, the compiler
caught it.

The working tree is never written: the copies live under --work (default
/tmp/trelm-mutation). The report is printed and written as JSON to
<work>/report.json.

    test/mutation/mutate.py                 # 90 sites, seed 1
    test/mutation/mutate.py --only 12,40    # those sites again (same seed)
"""

import argparse
import json
import os
import random
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

HOOK = r"""// Mutant selector: TRELM_MUTANT=<id> turns site <id> on.
#pragma once
#include <cstdlib>
namespace trelm_mutant {
inline int active() noexcept {
  static const int id = [] {
    const char* s = std::getenv("TRELM_MUTANT");
    return s != nullptr ? std::atoi(s) : -1;
  }();
  return id;
}
constexpr bool on(int id) noexcept { return !__builtin_is_constant_evaluated() && active() == id; }
}  // namespace trelm_mutant
"""

# ---------------------------------------------------------------------------
# Reading the sources: comments, strings and preprocessor lines are masked
# out (replaced by spaces, so offsets stay put), then the rest is tokenised.

def mask(text):
    out = list(text)
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c in " \t":
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n:
                if text[j] == "\n" and text[j - 1] != "\\":
                    break
                j += 1
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
            continue
        at_line_start = c == "\n"
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            for k in range(i, j):
                out[k] = " "
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + m.group(1) + '"', i)
            j = end + len(m.group(1)) + 2
            for k in range(i, j):
                if out[k] != "\n":
                    out[k] = " "
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()):
                i += 1  # a digit separator
                continue
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
            for k in range(i + 1, j - 1):
                out[k] = " "
            i = j
        else:
            i += 1
    return "".join(out)


PUNCT = ["<<=", ">>=", "->*", "...", "::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&",
         "||", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", ".*"]
TOKEN = re.compile(r"[A-Za-z_][A-Za-z_0-9]*|[0-9][A-Za-z_0-9.']*|" + "|".join(re.escape(p) for p in PUNCT) + r"|\S")
ASSIGN = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
LEFT_STOP = {"(", "[", "{", "}", ";", ",", "?", ":", "return", "case", "else", "do"} | ASSIGN
RIGHT_STOP = {")", "]", "{", "}", ";", ",", "?", ":"} | ASSIGN
# Lines whose expressions are evaluated by the compiler, not at run time.
COMPILE_TIME = re.compile(r"\b(static_assert|template|enable_if_t?|decltype|noexcept\s*\(|using|typename|"
                          r"constexpr|requires|alignas|sizeof|alignof)\b")


def tokens(masked):
    return [(m.group(0), m.start(), m.end()) for m in TOKEN.finditer(masked)]


def spaced(masked, start, end):
    return start > 0 and masked[start - 1] in " \t\n" and end < len(masked) and masked[end] in " \t\n"


def region(toks, i):
    """The expression around token i, bounded by the nearest delimiter on each
    side at its own bracket depth: [first token, last token]."""
    depth, j = 0, i - 1
    while j >= 0:
        t = toks[j][0]
        if t in (")", "]"):
            depth += 1
        elif t in ("(", "["):
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and t in LEFT_STOP:
            break
        j -= 1
    first = j + 1
    depth, j = 0, i + 1
    while j < len(toks):
        t = toks[j][0]
        if t in ("(", "["):
            depth += 1
        elif t in (")", "]"):
            if depth == 0:
                break
            depth -= 1
        elif depth == 0 and t in RIGHT_STOP:
            break
        j += 1
    return first, j - 1


class Site:
    def __init__(self, path, kind, start, end, original, mutated, line, desc):
        self.path, self.kind = path, kind
        self.start, self.end = start, end  # span of the source that the schema rewrites
        self.original, self.mutated = original, mutated
        self.line, self.desc = line, desc
        self.id = -1
        self.apart = False  # built on its own, never in the schema

    def schema(self):
        if self.kind == "delete":
            return "{ if (!trelm_mutant::on(%d)) { %s } }" % (self.id, self.original)
        return "(trelm_mutant::on(%d) ? (%s) : (%s))" % (self.id, self.mutated, self.original)

    def direct(self):
        return "" if self.kind == "delete" else "(%s)" % self.mutated


SWAP = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "==", "&&": "||", "||": "&&"}


def active_lines(tree, path):
    """The lines of `path` that the preprocessor keeps on this machine, as a
    C++17 and as a C++20 translation unit."""
    keep = set()
    for std in ("c++17", "c++20"):
        r = subprocess.run(["g++", "-std=" + std, "-E", "-DTRELM_BUILDING", "-I", os.path.join(tree, "include"),
                            "-x", "c++", os.path.join(tree, path)], capture_output=True, text=True)
        line, mine = 0, False
        for l in r.stdout.split("\n"):
            m = re.match(r'# (\d+) "([^"]*)"', l)
            if m:
                line, mine = int(m.group(1)), os.path.samefile(m.group(2), os.path.join(tree, path)) \
                    if os.path.exists(m.group(2)) else False
                continue
            if mine and l.strip():
                keep.add(line)
            line += 1
    return keep


def find_sites(path, text, active=None):
    masked = mask(text)
    if active is not None:
        # Code that the preprocessor leaves out on this machine is masked too.
        ls = masked.split("\n")
        masked = "\n".join(l if n + 1 in active else " " * len(l) for n, l in enumerate(ls))
    toks = tokens(masked)
    lines = masked.split("\n")
    line_of = lambda off: masked.count("\n", 0, off) + 1
    compile_time = lambda off: bool(COMPILE_TIME.search(lines[line_of(off) - 1]))
    sites = []

    def rewrite(first, last, at, start, end, new):
        s, e = toks[first][1], toks[last][2]
        orig = text[s:e]
        mut = text[s:start] + new + text[end:e]
        return s, e, orig, mut

    for i, (t, s, e) in enumerate(toks):
        if compile_time(s):
            continue
        line = line_of(s)
        if t in SWAP and spaced(masked, s, e):
            first, last = region(toks, i)
            if first > i or last < i or first == i or last == i:
                continue
            rs, re_, orig, mut = rewrite(first, last, i, s, e, SWAP[t])
            if "\n\n" in orig or len(orig) > 400:
                continue
            kind = "logic" if t in ("&&", "||") else "compare"
            sites.append(Site(path, kind, rs, re_, orig, mut, line, "%s -> %s" % (t, SWAP[t])))
        elif t in ("+", "-") and spaced(masked, s, e) and i + 1 < len(toks) and re.fullmatch(r"1[uUlL]*", toks[i + 1][0]) \
                and i > 0 and re.fullmatch(r"[A-Za-z_0-9.']+|\)|\]", toks[i - 1][0]):
            lit = toks[i + 1]
            nxt = toks[i + 2][0] if i + 2 < len(toks) else ""
            if nxt in ("*", "/", "%", "<<", ">>"):
                continue
            suffix = lit[0][1:]
            sites.append(Site(path, "off-by-one", lit[1], lit[2], lit[0], "0" + suffix, line,
                              "%s 1 -> %s 0" % (t, t)))
        elif t == "return":
            j = i + 1
            depth = 0
            while j < len(toks) and not (toks[j][0] == ";" and depth == 0):
                if toks[j][0] in ("(", "[", "{"):
                    depth += 1
                elif toks[j][0] in (")", "]", "}"):
                    depth -= 1
                j += 1
            if j >= len(toks) or j == i + 1:
                continue
            expr = [x[0] for x in toks[i + 1:j]]
            top, depth = [], 0
            for x in expr:
                if x in ("(", "["):
                    depth += 1
                elif x in (")", "]"):
                    depth -= 1
                elif depth == 0:
                    top.append(x)
            boolish = expr in (["true"], ["false"]) or expr[0] == "!" or any(
                x in ("==", "!=", "&&", "||", "<=", ">=") for x in top) or any(
                x in ("<", ">") and spaced(masked, *[(tk[1], tk[2]) for tk in toks[i + 1:j] if tk[0] == x][0]) for x in top)
            if not boolish or "?" in top:
                continue
            es, ee = toks[i + 1][1], toks[j - 1][2]
            orig = text[es:ee]
            sites.append(Site(path, "negate-return", es, ee, orig, "!(%s)" % orig, line, "return !(...)"))
        elif t in ("memory_order_release", "memory_order_acquire", "memory_order_acq_rel", "memory_order_seq_cst"):
            s0 = toks[i - 2][1] if i >= 2 and toks[i - 1][0] == "::" else s
            sites.append(Site(path, "memory-order", s0, e, text[s0:e], "std::memory_order_relaxed", line,
                              "%s -> memory_order_relaxed (only TSan sees it)" % t))
        elif t in ("__ATOMIC_RELEASE", "__ATOMIC_ACQUIRE", "__ATOMIC_ACQ_REL", "__ATOMIC_SEQ_CST"):
            sites.append(Site(path, "memory-order", s, e, t, "__ATOMIC_RELAXED", line,
                              "%s -> __ATOMIC_RELAXED (only TSan sees it)" % t))
        elif t == ";" and i + 1 < len(toks):
            pass

    # A constexpr function's body may run in the compiler, where the schema's
    # switch is always off: its sites are built on their own.
    bodies = []
    for k, (t, _, _) in enumerate(toks):
        if t != "constexpr" or (k > 0 and toks[k - 1][0] == "if"):
            continue
        j, depth = k + 1, 0
        while j < len(toks) and not (depth == 0 and toks[j][0] in ("{", ";", "=")):
            depth += toks[j][0] == "("
            depth -= toks[j][0] == ")"
            j += 1
        if j < len(toks) and toks[j][0] == "{" and toks[j - 1][0] != "constexpr":
            d, e = 0, j
            while e < len(toks):
                d += toks[e][0] == "{"
                d -= toks[e][0] == "}"
                if d == 0:
                    break
                e += 1
            if any(x[0] == "(" for x in toks[k:j]):
                bodies.append((toks[j][1], toks[min(e, len(toks) - 1)][2]))

    # Expression statements that are calls or stores: `x.f(...);`,
    # `p->~T();`, `count_ = n;`, `delete p;`.
    starts = {"{", "}", ";", ")", "else", ":"}
    inner, stack = [], []
    for t, _, _ in toks:
        inner.append(stack[-1] if stack else "{")
        if t in ("(", "[", "{"):
            stack.append(t)
        elif t in (")", "]", "}") and stack:
            stack.pop()
    for i in range(1, len(toks)):
        if toks[i - 1][0] not in starts or inner[i] != "{":
            continue
        if toks[i - 1][0] == ")" :
            # Only after the condition of an if / while / for.
            depth, j = 0, i - 1
            while j >= 0:
                if toks[j][0] == ")":
                    depth += 1
                elif toks[j][0] == "(":
                    depth -= 1
                    if depth == 0:
                        break
                j -= 1
            if j < 1 or toks[j - 1][0] not in ("if", "while", "for"):
                continue
        if toks[i - 1][0] == ":" and (i < 2 or toks[i - 2][0] not in ("public", "private", "protected", "default")):
            if i < 3 or toks[i - 3][0] != "case":
                continue
        t0 = toks[i][0]
        if not (re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", t0) or t0 in ("::", "*")):
            continue
        if t0 in ("return", "auto", "const", "static", "using", "typedef", "if", "for", "while", "switch", "case",
                  "break", "continue", "goto", "else", "do", "default", "public", "private", "protected", "namespace",
                  "template", "typename", "class", "struct", "enum", "union", "friend", "constexpr", "inline",
                  "explicit", "virtual", "operator", "throw", "try", "catch", "static_assert", "extern", "new",
                  "unsigned", "signed", "int", "long", "char", "bool", "double", "float", "void", "short",
                  "TRELM_API", "alignas", "volatile", "mutable"):
            continue
        j, depth = i, 0
        while j < len(toks):
            x = toks[j][0]
            if x in ("(", "[", "{"):
                depth += 1
            elif x in (")", "]", "}"):
                depth -= 1
                if depth < 0:
                    break
            elif x == ";" and depth == 0:
                break
            j += 1
        if j >= len(toks) or toks[j][0] != ";" or compile_time(toks[i][1]):
            continue
        stmt = [x[0] for x in toks[i:j]]
        # A declaration: two names side by side, or a type's `*`, `&` or
        # `<` before the first call, store or member access.
        head = []
        for x in stmt:
            if x in ("(", "=", ".", "->", "[", "{") or x in ASSIGN:
                break
            head.append(x)
        name = lambda x: re.fullmatch(r"[A-Za-z_][A-Za-z_0-9]*", x) is not None
        if any(name(a) and name(b) and a != "delete" for a, b in zip(head, head[1:])):
            continue
        if any(x in ("*", "&", "&&", "<") for x in head[1:]) or "{" in stmt[:1]:
            continue
        if not any(x in ("(", "=", "delete") or x in ASSIGN or x in ("++", "--") for x in stmt):
            continue
        s, e = toks[i][1], toks[j][2]
        if "{" in stmt or "default" in stmt or "delete" in stmt[1:]:
            continue  # a body, a lambda, or a defaulted or deleted member
        if stmt[-1] in ("noexcept", "const", "override", "final", "0") and "=" not in stmt[:-1] or stmt[-1] == ")" \
                and "noexcept" in stmt:
            continue  # a member's declaration
        if t0 in ("assert", "__builtin_prefetch"):
            continue  # checks and hints: no behaviour of their own
        sites.append(Site(path, "delete", s, e, text[s:e], "", line_of(s), "delete statement"))
    for site in sites:
        site.apart = any(b <= site.start < e for b, e in bodies)
    return sites


# ---------------------------------------------------------------------------

def target_files(tree):
    files = []
    for d, pat in (("src", r".*\.(cpp|h)$"), ("include/trelm", r".*\.h$"), ("include/trelm/detail", r".*\.h$")):
        for f in sorted(os.listdir(os.path.join(tree, d))):
            if re.match(pat, f):
                files.append(os.path.join(d, f))
    return files


def choose(tree, count, seed):
    rng = random.Random(seed)
    per_file = {}
    for f in target_files(tree):
        with open(os.path.join(tree, f)) as fh:
            text = fh.read()
        code_lines = sum(1 for l in mask(text).split("\n") if l.strip())
        sites = find_sites(f, text, active_lines(tree, f))
        if sites:
            per_file[f] = (code_lines, sites, text)
    total = sum(v[0] for v in per_file.values())
    # Largest remainder, at least one site a file, never more than it has.
    quota = {f: max(1, int(count * v[0] / total)) for f, v in per_file.items()}
    rema = sorted(per_file, key=lambda f: -(count * per_file[f][0] / total - int(count * per_file[f][0] / total)))
    k = 0
    while sum(quota.values()) < count and k < 10 * len(rema):
        f = rema[k % len(rema)]
        if quota[f] < len(per_file[f][1]):
            quota[f] += 1
        k += 1
    while sum(quota.values()) > count:
        f = max(quota, key=lambda f: quota[f])
        quota[f] -= 1
    pools, taken = {}, {}
    for f in sorted(per_file):
        pools[f] = list(per_file[f][1])
        rng.shuffle(pools[f])
        taken[f] = []

    def take(f, want):
        while pools[f] and len(taken[f]) < want:
            s = pools[f].pop(0)
            if not any(s.start < o.end and o.start < s.end for o in taken[f]):
                taken[f].append(s)  # one site per expression or statement

    for f in sorted(per_file):
        take(f, quota[f])
    # Sites that overlapping ones left over go to the largest files.
    for f in sorted(per_file, key=lambda f: -per_file[f][0]):
        take(f, len(taken[f]) + count - sum(len(v) for v in taken.values()))
    chosen = []
    for f in sorted(per_file):
        chosen.extend(sorted(taken[f], key=lambda s: s.start))
    for n, s in enumerate(chosen):
        s.id = n
    return chosen


def put(path, data):
    """Writes `data` to `path` unless it holds that already (so that a rerun
    of the same sites rebuilds nothing)."""
    try:
        with open(path, "rb") as fh:
            if fh.read() == data:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as fh:
        fh.write(data)


def copy_tree(src, dst, skip=()):
    """Copies the tracked files of `src` but those in `skip` (written
    mutated afterwards) into `dst`."""
    files = subprocess.run(["git", "ls-files", "-z"], cwd=src, check=True, capture_output=True).stdout.split(b"\0")
    for f in files:
        f = f.decode()
        if not f or f in skip or not os.path.isfile(os.path.join(src, f)):
            continue
        with open(os.path.join(src, f), "rb") as fh:
            put(os.path.join(dst, f), fh.read())
    put(os.path.join(dst, "trelm_mutant_hook.h"), HOOK.encode())


def write_mutated(tree, src, files, sites, direct=False):
    """Writes each of `files` into `tree` from `src` with `sites` planted."""
    for f in files:
        with open(os.path.join(src, f)) as fh:
            text = fh.read()
        for s in sorted((s for s in sites if s.path == f), key=lambda s: -s.start):
            text = text[:s.start] + (s.direct() if direct else s.schema()) + text[s.end:]
        put(os.path.join(tree, f), text.encode())


TARGETS = ["trelm_tests", "trelm_ranges_tests"]


def configure(tree, build, jobs):
    hook = os.path.join(tree, "trelm_mutant_hook.h")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", tree, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
                        "-DCMAKE_CXX_FLAGS_DEBUG=-O0", "-DCMAKE_CXX_COMPILER=g++", "-DCMAKE_CXX_FLAGS=-include " + hook,
                        "-DTRELM_WERROR=OFF", "-DTRELM_BUILD_EXAMPLES=OFF", "-DTRELM_INSTALL=OFF"],
                       check=True, capture_output=True)


def build(build_dir, jobs):
    r = subprocess.run(["cmake", "--build", build_dir, "-j%d" % jobs, "--target"] + TARGETS + ["--", "-k", "0"],
                       capture_output=True, text=True, errors="replace")
    return r.returncode == 0, r.stdout + r.stderr


def run_tests(build_dir, mutant, timeout):
    env = dict(os.environ)
    if mutant is not None:
        env["TRELM_MUTANT"] = str(mutant)
    for exe in TARGETS:
        try:
            r = subprocess.run([os.path.join(build_dir, "test", exe), "--gtest_brief=1", "--gtest_fail_fast=1"],
                               env=env, capture_output=True, text=True, errors="replace", timeout=timeout)
        except subprocess.TimeoutExpired:
            return "killed", "%s: timed out" % exe
        if r.returncode != 0:
            failed = re.findall(r"\[  FAILED  \] (\S+)", r.stdout)
            return "killed", "%s: %s" % (exe, failed[0] if failed else "exit %d" % r.returncode)
    return "survived", ""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--source", default=ROOT, help="the tree to mutate (its git-tracked files are copied)")
    ap.add_argument("--work", default="/tmp/trelm-mutation", help="where the copies and builds go")
    ap.add_argument("--sites", type=int, default=90)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--jobs", type=int, default=3, help="compiler jobs, and test runs side by side")
    ap.add_argument("--only", default="", help="comma-separated site ids to run (others are still chosen)")
    ap.add_argument("--list", action="store_true", help="print the chosen sites and stop")
    ap.add_argument("--memcheck", default="", metavar="FILTER",
                    help="rerun the survivors' trelm_tests under valgrind memcheck with this gtest filter")
    args = ap.parse_args()

    t0 = time.time()
    src = os.path.abspath(args.source)
    sites = choose(src, args.sites, args.seed)
    if args.list:
        for s in sites:
            print("%3d %-32s %4d %-14s %s" % (s.id, s.path, s.line, s.kind, s.desc))
            print("      - %s\n      + %s" % (s.original.replace("\n", " "), s.direct().replace("\n", " ")))
        return 0
    files = sorted({s.path for s in sites})
    tree = os.path.join(args.work, "schema")
    bdir = os.path.join(args.work, "schema-build")
    os.makedirs(args.work, exist_ok=True)
    copy_tree(src, tree, files)
    in_schema = [s for s in sites if not s.apart]
    apart = [s for s in sites if s.apart]
    # The planted files first: a fresh tree cannot be configured without them.
    write_mutated(tree, src, files, in_schema)
    configure(tree, bdir, args.jobs)
    while True:
        write_mutated(tree, src, files, in_schema)
        ok, log = build(bdir, args.jobs)
        if ok:
            break
        # Take out every site on a line that an error names.
        bad = set()
        for m in re.finditer(r"(?:^|\n)(?:[^\s:]*/)?(schema/[^:\s]+):(\d+):\d+: error", log):
            rel = m.group(1)[len("schema/"):]
            line = int(m.group(2))
            with open(os.path.join(tree, rel)) as fh:
                text = fh.read()
            for s in in_schema:
                if s.path == rel:
                    ids = [int(x) for x in re.findall(r"trelm_mutant::on\((\d+)\)", text.split("\n")[line - 1])]
                    if s.id in ids:
                        bad.add(s.id)
        if not bad:
            sys.stderr.write(log[-4000:])
            sys.exit("the schema does not build, and no error names a site")
        apart += [s for s in in_schema if s.id in bad]
        in_schema = [s for s in in_schema if s.id not in bad]
        print("schema: %d sites taken out (%s), rebuilding" % (len(bad), sorted(bad)), flush=True)

    t_base = time.time()
    status, why = run_tests(bdir, None, None)
    if status != "survived":
        sys.exit("the suite fails with no mutant live: " + why)
    timeout = max(60.0, 10 * (time.time() - t_base))
    print("schema built: %d sites; suite passes with none live (%.0fs); %d sites built apart"
          % (len(in_schema), time.time() - t_base, len(apart)), flush=True)
    if args.only:
        keep = {int(x) for x in args.only.split(",")}
        sites = [s for s in sites if s.id in keep]
        in_schema = [s for s in in_schema if s.id in keep]
        apart = [s for s in apart if s.id in keep]

    results = {}
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for s, (status, why) in zip(in_schema, pool.map(lambda s: run_tests(bdir, s.id, timeout), in_schema)):
            results[s.id] = (status, why)
            print("%3d %-10s %s:%d %s  %s" % (s.id, status, s.path, s.line, s.desc, why), flush=True)

    # Sites that the schema could not hold: each built on its own.
    dtree = os.path.join(args.work, "direct")
    dbuild = os.path.join(args.work, "direct-build")
    if apart:
        copy_tree(src, dtree, [s.path for s in apart])
        write_mutated(dtree, src, [s.path for s in apart], [])
        configure(dtree, dbuild, args.jobs)
    for s in apart:
        write_mutated(dtree, src, [s.path], [s], direct=True)
        ok, log = build(dbuild, args.jobs)
        if not ok:
            results[s.id] = ("compiler", "")
        else:
            results[s.id] = run_tests(dbuild, None, timeout)
        write_mutated(dtree, src, [s.path], [])
        print("%3d %-10s %s:%d %s (built apart)  %s" % (s.id, results[s.id][0], s.path, s.line, s.desc,
                                                       results[s.id][1]), flush=True)

    # Survivors under valgrind's memcheck, for faults that only a leak or a
    # bad access shows (the valgrind and asan stages' kind of catch).
    if args.memcheck:
        surv = [s for s in in_schema if results[s.id][0] == "survived"]

        def memcheck(s):
            env = dict(os.environ, TRELM_MUTANT=str(s.id))
            r = subprocess.run(["valgrind", "--error-exitcode=99", "--leak-check=full",
                                "--errors-for-leak-kinds=definite,indirect", "--quiet",
                                os.path.join(bdir, "test", "trelm_tests"), "--gtest_brief=1",
                                "--gtest_filter=" + args.memcheck], env=env, capture_output=True)
            return r.returncode
        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for s, rc in zip(surv, pool.map(memcheck, surv)):
                if rc != 0:
                    results[s.id] = ("memcheck", "valgrind exit %d" % rc)
                print("%3d %-10s %s:%d %s (under memcheck)" % (s.id, results[s.id][0], s.path, s.line, s.desc),
                      flush=True)

    # The report.
    files = sorted({s.path for s in sites})
    print("\n%-34s %5s %7s %8s %8s %8s" % ("file", "sites", "killed", "memcheck", "compiler", "survived"))
    for f in files:
        fs = [s for s in sites if s.path == f]
        c = lambda k: sum(1 for s in fs if results[s.id][0] == k)
        print("%-34s %5d %7d %8d %8d %8d" % (f, len(fs), c("killed"), c("memcheck"), c("compiler"), c("survived")))
    count = lambda k: sum(1 for s in sites if results[s.id][0] == k)
    surv = [s for s in sites if results[s.id][0] == "survived"]
    print("\n%d sites: %d killed by the tests, %d more under memcheck, %d by the compiler, %d survived; %.0f s"
          % (len(sites), count("killed"), count("memcheck"), count("compiler"), len(surv), time.time() - t0))
    for s in surv:
        print("survivor %d %s:%d %s [%s]\n  - %s\n  + %s" % (s.id, s.path, s.line, s.desc, s.kind,
                                                           s.original.replace("\n", " "), s.direct().replace("\n", " ")))
    with open(os.path.join(args.work, "report.json"), "w") as fh:
        json.dump([{"id": s.id, "file": s.path, "line": s.line, "kind": s.kind, "desc": s.desc,
                    "original": s.original, "mutated": s.direct(), "result": results[s.id][0],
                    "detail": results[s.id][1]} for s in sites], fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
