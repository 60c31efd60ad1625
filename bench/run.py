#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the benchmark suite and prints its tables: ratios measured in one run.

Every figure is a median over repetitions (run interleaved at random): the
time per element of one contender over that of the baseline for the same
operation, record size and N (std::deque for append, walk, destruction, fill
then destroy, index access, iterator jumps and std::sort;
std::unordered_map<std::string, T*> for lookup by name and for filing names),
with the time per element in ns beside it,
and for trelm the time over the limit (a copy into one buffer for append; a
read of every cache line of the elements for a scan by name). Below 1 is
faster. The readers benchmark reports rates; the memory benchmark, bytes
per element counted as the containers ask for them. The many-threads
benchmark (trelm_concurrent_bench) puts each contender over oneTBB's
container for the same operation, N and number of threads, and gives its
rate beside the ratio; each of its rows runs in a process of its own.

The heap is glibc's as a host gets it. Where its state matters (append,
destroy, fill-destroy, build, strings-append), each row of each contender
runs in a process of its own, once per repetition, the rows in a random
order each round; the other rows run in one process, their repetitions
interleaved at random.

  bench/run.py                      configure and build build/bench, run
                                    everything, print the tables; the report,
                                    the tables and the charts go to build/bench
  bench/run.py --docs               the same, then rewrite the generated part of
                                    docs/benchmarks.md and the charts docs/bench-*.svg
  bench/run.py --quick append:16    one group, a few seconds: OP[:SIZE[:N]], OP one
                                    of append, walk, destroy, fill-destroy,
                                    index, jump, sort, find (warm and cold),
                                    find-hit, find-miss, find-hit-cold,
                                    find-miss-cold or build (whose SIZE is the
                                    number of names), readers, memory, or many
                                    (the many-threads rows; --save-json keeps
                                    them for a later --json)
  bench/run.py --json FILE --docs   redraw from a saved report
  bench/run.py --json A B --docs    redraw from saved reports, the parts of B
                                    (lists, readers, memory, many) replacing A's
"""

import argparse
import json
import math
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
DEFAULT_BUILD = os.path.join(SOURCE, "build", "bench")
DOCS = os.path.join(SOURCE, "docs")
BEGIN = "<!-- The rest of this file is written by bench/run.py --docs: edit the script, not the text. -->"

OPS = ["append", "walk", "destroy", "fill-destroy", "index", "jump", "sort", "strings-append", "strings-walk",
       "find-hit", "find-miss", "find-hit-cold", "find-miss-cold", "build"]
FIND_OPS = ("find-hit", "find-miss", "find-hit-cold", "find-miss-cold")
BY_NAME = FIND_OPS + ("build",)  # whose N is a number of names
# Rows whose figures depend on the state of the heap: each contender's row
# runs in a fresh process, so that none inherits another's heap.
FRESH = ("append", "destroy", "fill-destroy", "build", "strings-append")
BASELINE = {"append": "std::deque", "walk": "std::deque", "destroy": "std::deque", "fill-destroy": "std::deque",
            "index": "std::deque", "jump": "std::deque",
            "sort": "std::deque", "strings-append": "std::deque", "strings-walk": "std::deque",
            "build": "unordered_map<string,T*>",
            **{op: "unordered_map<string,T*>" for op in FIND_OPS}}
READERS = ("values<T>", "atomic count+std::vector", "shared_mutex+std::deque")  # trelm_readers_bench's contenders
FLAT_MAPS = ("boost::unordered_flat_map", "absl::flat_hash_map")  # keyed by views of the host's strings
STRING_FLAT_MAP = "boost::unordered_flat_map<string,T*>"  # keyed by copies of them, as the lists copy names

# Column order of the tables, by operation (contenders not listed go last).
ORDER = [
    "trelm", "values<T>::add", "values<T>::push_back", "values<T>(64)::add", "values<T>(64)::push_back",
    "values<T>::emplace_back", "values<T>", "values<T>::clear", "values<T>::reset", "values<T>(64)",
    "values<T> it[n]", "values<T>::next", "values<T>::for_each", "values<T> accumulate", "values_view<T>",
    "values_view<T>::for_each", "values_view<T> it[n]",
    "named<T>", "directory<T>", "directory_view<T>", "bare chain", "limit", "std::deque", "std::deque it[n]",
    "std::deque accumulate",
    "std::vector+reserve", "std::vector", "std::pmr::deque", "plf::colony", "boost::deque",
    "boost::stable_vector", "unordered_map<string,T*>", "unordered_map<string_view,T*>",
    "boost::unordered_flat_map", "absl::flat_hash_map", "boost::unordered_flat_map<string,T*>",
    "vector<pair<string,T*>>",
]

# One colour per contender, the same in every chart.
COLOURS = {
    "trelm": "#d62728", "values<T>::add": "#ff7f0e", "values<T>::push_back": "#ffbb78",
    "values<T>(64)::add": "#8c564b", "values<T>": "#ff7f0e", "values<T>::next": "#8c564b",
    "values<T>::for_each": "#e377c2", "values_view<T>": "#e377c2", "named<T>": "#ff7f0e",
    "directory<T>": "#e377c2", "directory_view<T>": "#8c564b", "std::vector+reserve": "#1f77b4",
    "std::vector": "#1f77b4", "std::pmr::deque": "#9467bd", "plf::colony": "#2ca02c",
    "boost::deque": "#7f7f7f", "boost::stable_vector": "#bcbd22",
    "unordered_map<string_view,T*>": "#393b79", "vector<pair<string,T*>>": "#17becf",
    "boost::unordered_flat_map": "#2ca02c", "absl::flat_hash_map": "#d4a017",
    "boost::unordered_flat_map<string,T*>": "#98df8a",
    "values<T> it[n]": "#ffbb78", "values_view<T> it[n]": "#c5b0d5", "std::deque it[n]": "#9edae5",
    "values<T>::clear": "#8c564b", "values<T>::reset": "#e377c2", "values<T> accumulate": "#c49c94",
    "values_view<T>::for_each": "#f7b6d2", "std::deque accumulate": "#9edae5",
}

# One chart per question: (name, operations, title, series, y range).
CHARTS = [
    ("append", ("append",), "Append: time per element over std::deque::push_back",
     ["trelm", "values<T>::add", "values<T>::push_back", "values<T>(64)::add", "std::vector",
      "std::vector+reserve", "std::pmr::deque", "plf::colony"], (0.125, 16)),
    ("walk", ("walk",), "Walk every element: time per element over std::deque",
     ["trelm", "values<T>", "values<T>::next", "values<T>::for_each", "values<T> accumulate", "values_view<T>",
      "values_view<T>::for_each", "std::vector", "plf::colony", "boost::deque"], (0.125, 16)),
    ("destroy", ("destroy",), "Destroying a filled container: time per element over destroying a std::deque",
     ["values<T>", "values<T>::clear", "values<T>::reset", "std::vector", "plf::colony", "boost::deque"],
     (0.0078125, 16)),
    ("fill-destroy", ("fill-destroy",), "Filling a fresh container, then destroying it: time per element over"
     " std::deque", ["values<T>", "std::vector", "plf::colony", "boost::deque"], (0.125, 16)),
    ("index", ("index",), "Index access at random positions: time per access over std::deque[i]",
     ["trelm", "values<T>", "values_view<T>", "std::vector", "boost::deque", "boost::stable_vector"],
     (0.125, 1024)),
    ("jump", ("jump",), "Iterator jumps to random positions: time per jump over std::deque's begin() + i",
     ["values<T>", "values<T> it[n]", "values_view<T>", "values_view<T> it[n]", "std::deque it[n]",
      "std::vector", "boost::deque"], (0.125, 16)),
    ("lookup", FIND_OPS,
     "Lookup by name: time per lookup over std::unordered_map<std::string, T*>",
     ["named<T>", "directory<T>", "directory_view<T>", "unordered_map<string_view,T*>",
      "boost::unordered_flat_map", "absl::flat_hash_map"], (0.125, 4)),
    ("build", ("build",), "Filing N names, not reserved: time per name over std::unordered_map<std::string, T*>",
     ["named<T>", "directory<T>", "unordered_map<string_view,T*>", "boost::unordered_flat_map",
      "absl::flat_hash_map", "boost::unordered_flat_map<string,T*>"], (0.0625, 4)),
]


# The many-threads rows (trelm_concurrent_bench): "<op>/<contender>/<bytes>/<N>/<threads>".
MANY_OPS = ("many-append", "many-index", "many-walk", "many-names")
MANY_BASELINE = {"many-append": "tbb::concurrent_vector::push_back", "many-index": "tbb::concurrent_vector",
                 "many-walk": "tbb::concurrent_vector", "many-names": "tbb::concurrent_hash_map::insert"}
MANY_ORDER = ["concurrent_values<T>::push_back", "concurrent_values_view<T>", "concurrent_values<T>",
              "concurrent_named<T>::try_emplace", "tbb::concurrent_vector::push_back", "tbb::concurrent_vector",
              "tbb::concurrent_hash_map::insert", "mutex+std::deque", "values<T>::push_back",
              "directory<T>::try_emplace"]
MANY_COLOURS = {"concurrent_values<T>::push_back": "#d62728", "tbb::concurrent_vector::push_back": "#1f77b4",
                "mutex+std::deque": "#7f7f7f", "values<T>::push_back": "#ff7f0e"}


# ---- building and running ---------------------------------------------------

EXECUTABLES = ("trelm_bench", "trelm_readers_bench", "trelm_memory_bench", "trelm_concurrent_bench")


def build(build_dir):
    """Configures (bench preset) and builds the four benchmark executables."""
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        if os.path.abspath(build_dir) != os.path.abspath(DEFAULT_BUILD):
            sys.exit(f"{build_dir} is not configured; configure it, or leave out --build-dir")
        subprocess.run(["cmake", "--preset", "bench"], cwd=SOURCE, check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", build_dir, "--target", *EXECUTABLES], check=True, stdout=sys.stderr)
    return tuple(os.path.join(build_dir, "bench", e) for e in EXECUTABLES)


def run(executable, repetitions, min_time, pattern, interleave, quiet=False):
    cmd = [executable, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
           "--benchmark_report_aggregates_only=true"]
    if min_time is not None:
        cmd.append(f"--benchmark_min_time={min_time}")
    if interleave:
        # Repetitions of all benchmarks run in a random order, so that a
        # slow spell of the machine spreads over every contender alike.
        cmd.append("--benchmark_enable_random_interleaving=true")
    if pattern:
        cmd.append(f"--benchmark_filter={pattern}")
    if not quiet:
        print("running:", " ".join(cmd), file=sys.stderr)
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL if quiet else None,
                         text=True).stdout
    return json.loads(out)


def listed(executable, pattern):
    """The names of trelm_bench's benchmarks that match the pattern (all without one)."""
    cmd = [executable, "--benchmark_list_tests=true"] + ([f"--benchmark_filter={pattern}"] if pattern else [])
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return [line for line in out.splitlines() if line]


def exactly(names):
    """A filter (POSIX extended, as Google Benchmark reads it) matching these names and no other.
    Only the characters special there are escaped: an escaped ] or } is an error."""
    return "^(" + "|".join(re.sub(r"([.[$()|*+?{^\\])", r"\\\1", n) for n in names) + ")$"


def is_fresh(name):
    return name.split("/")[0] in FRESH


def summarise(entries):
    """Aggregates in Google Benchmark's form (median, cv) of one benchmark's runs, one run a process."""
    ns = [1e9 / e["items_per_second"] for e in entries]
    median = statistics.median(ns)
    times = [e["real_time"] for e in entries]
    base = {k: entries[0][k] for k in ("name", "run_name", "time_unit") if k in entries[0]}
    # Counters besides the items (the appenders' rate of the reading rows).
    counters = {k: statistics.median(e[k] for e in entries) for k in ("appends_per_s",)
                if all(k in e for e in entries)}
    out = [{**base, **counters, "run_type": "aggregate", "aggregate_name": "median", "items_per_second": 1e9 / median,
            "real_time": statistics.median(times), "repetitions": len(entries)}]
    if len(entries) > 1 and statistics.mean(ns) > 0:
        out.append({**base, "run_type": "aggregate", "aggregate_name": "cv", "aggregate_unit": "percentage",
                    "real_time": statistics.stdev(ns) / statistics.mean(ns), "repetitions": len(entries)})
    return out


def run_lists(executable, repetitions, min_time, pattern, fresh=is_fresh):
    """trelm_bench's report. The rows where the heap's state matters (FRESH)
    run one process per benchmark and repetition, all of them in a random
    order each round; the others in one process, interleaved as before.
    `fresh` says which rows those are (by name)."""
    names = listed(executable, pattern)
    alone = [n for n in names if fresh(n)]
    shared = [n for n in names if not fresh(n)]
    report = {"benchmarks": []}
    if shared:
        if not alone:
            shared_pattern = pattern
        elif pattern is None:
            shared_pattern = "^(" + "|".join(op for op in OPS if op not in FRESH) + ")/"
        else:
            shared_pattern = exactly(shared)
        report = run(executable, repetitions, min_time, shared_pattern, interleave=True)
    if alone:
        print(f"running: {len(alone)} benchmarks, each in a process of its own, {repetitions} rounds",
              file=sys.stderr)
        runs = {}
        rng = random.Random()
        for r in range(repetitions):
            order = alone[:]
            rng.shuffle(order)
            for k, name in enumerate(order):
                print(f"\r  round {r + 1} of {repetitions}: {k + 1} of {len(order)}", end="", file=sys.stderr)
                one = run(executable, 1, min_time, exactly([name]), interleave=False, quiet=True)
                report.setdefault("context", one.get("context", {}))
                for b in one.get("benchmarks", []):
                    if b.get("run_type") == "iteration":
                        runs.setdefault(b["run_name"], []).append(b)
        print(file=sys.stderr)
        for name in alone:
            entries = runs.get(name, [])
            report["benchmarks"] += entries + (summarise(entries) if entries else [])
    return report


def machine():
    """What the run was measured on, and how loaded the machine was."""
    model = platform.processor() or "?"
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), model)
    except OSError:
        pass
    return {"cpu": model, "cpus": os.cpu_count(), "load": list(os.getloadavg())}


def group_pattern(group):
    """'append:16' as the filter of its benchmarks ('readers' as None)."""
    parts = group.split(":")
    op = parts[0]
    if op in ("readers", "memory", "many"):
        return None
    if op not in OPS + ["find"]:
        sys.exit(f"--quick: unknown operation {op!r} (one of {', '.join(OPS + ['find', 'readers', 'memory', 'many'])})")
    ops = "find-(hit|miss)(-cold)?" if op == "find" else op
    if op == "find" or op in BY_NAME:
        size, n = "56", (parts[1] if len(parts) > 1 else "[0-9]+")
    else:
        size = parts[1] if len(parts) > 1 else "[0-9]+"
        n = parts[2] if len(parts) > 2 else "[0-9]+"
    return f"^{ops}/[^/]+/{size}/{n}(/iterations:[0-9]+)?(/manual_time)?$"


# ---- reading the reports ----------------------------------------------------

def aggregates(report):
    """{run name: {aggregate name: benchmark entry}}."""
    out = {}
    for b in report.get("benchmarks", []):
        if "aggregate_name" in b:
            out.setdefault(b["run_name"], {})[b["aggregate_name"]] = b
    # One repetition has no aggregates: its one run stands for the median.
    for b in report.get("benchmarks", []):
        if b.get("run_type") == "iteration" and b["run_name"] not in out:
            out[b["run_name"]] = {"median": b}
    return out


def cv_of(aggs):
    """The coefficient of variation of the repetitions' times, or None."""
    if "cv" in aggs:
        return aggs["cv"]["real_time"]
    if "stddev" in aggs and "mean" in aggs and aggs["mean"]["real_time"] > 0:
        return aggs["stddev"]["real_time"] / aggs["mean"]["real_time"]
    return None


def element_times(report):
    """{(op, contender, size, n): (median ns per element, cv)}."""
    result = {}
    for name, aggs in aggregates(report).items():
        # The destroy rows run a set count of iterations, timed around the
        # destruction alone: their names say so after N.
        parts = [p for p in name.split("/") if p != "manual_time" and not p.startswith("iterations:")]
        if len(parts) != 4 or "median" not in aggs:
            continue
        op, who, size, n = parts
        med = aggs["median"]
        ns = 1e9 / med["items_per_second"]
        result[(op, who, int(size), int(n))] = (ns, cv_of(aggs))
    return result


def rows_of(times):
    """Rows (op, size, n, {contender: (ns, cv, ratio)}, limit ratio) in table order."""
    rows = []
    keys = sorted({(op, size, n) for (op, _, size, n) in times}, key=lambda k: (OPS.index(k[0]), k[1], k[2]))
    for op, size, n in keys:
        cells = {who: v for (o, who, s, m), v in times.items() if (o, s, m) == (op, size, n)}
        base = cells.get(BASELINE[op])
        row = {who: (ns, cv, ns / base[0] if base else None) for who, (ns, cv) in cells.items() if who != "limit"}
        limit = cells["trelm"][0] / cells["limit"][0] if "limit" in cells and "trelm" in cells else None
        rows.append((op, size, n, row, limit))
    return rows


def readers_rows(report):
    """[(contender, readers, appends/s, reads/s, cv of the append time)]."""
    out = []
    for name, aggs in aggregates(report).items():
        parts = name.split("/")
        if len(parts) < 3 or parts[0] != "readers" or "median" not in aggs:
            continue
        med = aggs["median"]
        out.append((parts[1], int(parts[2]), med["appends_per_s"], med["reads_per_s"], cv_of(aggs)))
    return sorted(out, key=lambda r: (READERS.index(r[0]) if r[0] in READERS else len(READERS), r[0], r[1]))


def memory_rows(report):
    """[(kind, size, n, {contender: (held, peak)})], kind 'memory' or 'memory-names', in table order."""
    cells = {}
    for b in report.get("benchmarks", []):
        if b.get("run_type") != "iteration" or "held_per_element" not in b:
            continue
        parts = b["run_name"].split("/")
        if len(parts) < 4:
            continue
        kind, who, size, n = parts[:4]
        cells.setdefault((kind, int(size), int(n)), {})[who] = (b["held_per_element"], b["peak_per_element"])
    return [(k, size, n, cells[(k, size, n)]) for (k, size, n) in sorted(cells, key=lambda c: (c[0], c[1], c[2]))]


# ---- tables -------------------------------------------------------------------

def label(op, size, n):
    if op.startswith("find"):
        return f"{op[5:].replace('-cold', ', cold')}, {n:,} names"
    if op == "build":
        return f"{n:,} names"
    return f"{size} B, N={n:,}"


def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.3g} ms"
    if ns >= 1e3:
        return f"{ns / 1e3:.3g} µs"
    return f"{ns:.3g} ns"


def millions(rate):
    m = rate / 1e6
    return f"{m:,.0f}" if m >= 100 else f"{m:.3g}"


def fmt_ratio(r):
    if r is None:
        return "?"
    return f"{r:.2f}" if r < 100 else f"{r:,.0f}"


def contenders(rows):
    seen = {who for *_, row, _ in rows for who in row}
    return [c for c in ORDER if c in seen] + sorted(seen - set(ORDER))


TITLES = {
    "append": "Append: time per element over `std::deque::push_back`",
    "walk": "Walk every element: time per element over `std::deque` (range-for)",
    "destroy": "Destroying a filled container (or emptying it with `clear()`, `reset()`): time per element over"
               " destroying a `std::deque`",
    "fill-destroy": "Filling a fresh container, then destroying it: time per element over `std::deque`",
    "index": "Index access at 256 random positions: time per access over `std::deque[i]`",
    "jump": "Iterator jumps to 256 random positions: time per jump over `std::deque`'s `begin() + i`",
    "sort": "`std::sort` by key: time per record over the same sort of a `std::deque`",
    "strings": "`std::string` elements of 16 to 63 characters (append, then walk): time per element over"
               " `std::deque<std::string>`",
    "find": "Lookup by name (hits, then misses; warm, then cold): time per lookup over"
            " `std::unordered_map<std::string, T*>`",
    "build": "Filing N names in a fresh container, not reserved: time per name over"
             " `std::unordered_map<std::string, T*>::emplace`",
}


PER = {"append": "element", "walk": "element", "destroy": "element", "fill-destroy": "element", "index": "access", "jump": "jump", "sort": "record",
       "strings": "element",
       "find": "lookup", "build": "name"}

SECTIONS = [("append", ("append",)), ("walk", ("walk",)), ("destroy", ("destroy",)),
            ("fill-destroy", ("fill-destroy",)), ("index", ("index",)), ("jump", ("jump",)),
            ("sort", ("sort",)), ("strings", ("strings-append", "strings-walk")), ("find", FIND_OPS),
            ("build", ("build",))]


def over_flat_maps(row):
    """directory<T>'s time over the faster of the flat maps in the same row, or None."""
    flats = [row[c][0] for c in FLAT_MAPS if c in row]
    if "directory<T>" not in row or not flats:
        return None
    return row["directory<T>"][0] / min(flats)


def over_string_flat_map(row):
    """directory<T>'s time over the flat map keyed by std::string in the same row, or None."""
    if "directory<T>" not in row or STRING_FLAT_MAP not in row:
        return None
    return row["directory<T>"][0] / row[STRING_FLAT_MAP][0]


def fmt_bytes(held, peak):
    text = f"{held:.3g}" if held < 1000 else f"{held:,.0f}"
    # The peak where a container held noticeably more while it grew.
    return text + (f" ({peak:.3g})" if peak > held * 1.01 else "")


def memory_tables(memory):
    lines = []
    for kind, what, title in [
            ("memory", "element",
             "**Memory per element**: bytes asked for per record once the N records are in, and in parentheses"
             " the peak while they were appended where it was higher (a growing vector holds both its old and"
             " its new storage). Counted as the containers ask: the global `operator new`, and the allocater"
             " passed to the trelm lists (blocks, table of blocks), request by request; malloc's own headers"
             " are not counted."),
            ("memory-names", "name",
             "**Memory per name**: bytes asked for per name once the N names are filed, peak in parentheses"
             " as above; for the trelm lists blocks, table and index of names. The `string_view` maps hold"
             " views of the host's strings, whose bytes are not counted; the trelm lists hold a copy of each"
             " name in their 48-byte field, and the maps keyed by `string` and the vector their own"
             " `std::string` (its heap counted for a name too long to live inside it).")]:
        part = [r for r in memory if r[0] == kind]
        if not part:
            continue
        cols = contenders([(None, None, None, cells, None) for _, _, _, cells in part])
        lines.append(title + "\n")
        head = ["", *[f"`{c}`" for c in cols]]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---" * len(head) + "|")
        for _, size, n, cells in part:
            row = f"{n:,} names" if kind == "memory-names" else f"{size} B, N={n:,}"
            lines.append(f"| {row} | " + " | ".join(fmt_bytes(*cells[c]) if c in cells else "" for c in cols) + " |")
        lines.append("")
    return lines


def tables(rows, readers, memory=()):
    lines = []
    for section, ops in SECTIONS:
        part = [r for r in rows if r[0] in ops]
        if not part:
            continue
        cols = contenders(part)
        has_limit = any(r[4] is not None for r in part)
        has_flat = any(over_flat_maps(r[3]) is not None for r in part)
        has_string_flat = any(over_string_flat_map(r[3]) is not None for r in part)
        lines.append(f"**{TITLES[section]}**: the ratio, then the median time per {PER[section]}. Below 1 is faster;"
                     " spread: the largest coefficient of variation among the row's repetitions.\n")
        head = (["", *[f"`{c}`" for c in cols]] + (["`trelm` / limit"] if has_limit else [])
                + (["`directory<T>` / faster flat map"] if has_flat else [])
                + ([f"`directory<T>` / `{STRING_FLAT_MAP}`"] if has_string_flat else []) + ["spread"])
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---" * len(head) + "|")
        for op, size, n, row, limit in part:
            cells = [f"{fmt_ratio(row[c][2])} ({fmt_ns(row[c][0])})" if c in row else "" for c in cols]
            if has_limit:
                cells.append(fmt_ratio(limit) if limit is not None else "")
            if has_flat:
                cells.append(fmt_ratio(over_flat_maps(row)) if over_flat_maps(row) is not None else "")
            if has_string_flat:
                r = over_string_flat_map(row)
                cells.append(fmt_ratio(r) if r is not None else "")
            cvs = [cv for _, cv, _ in row.values() if cv is not None]
            cells.append(f"{100 * max(cvs):.0f}%" if cvs else "")
            lines.append(f"| {label(op, size, n)} | " + " | ".join(cells) + " |")
        lines.append("")
    if readers:
        lines.append("**Readers during appends**: one thread appends 100,000 records of 16 B; R threads read"
                     " every record published so far, again and again. Millions per second (medians);"
                     " spread as above, of the append time.\n")
        lines.append("| contender | readers | appends / s | records read / s | spread |")
        lines.append("|---|---|---|---|---|")
        for who, r, appends, reads, cv in readers:
            spread = f"{100 * cv:.0f}%" if cv is not None else ""
            read = f"{millions(reads)} M" if r > 0 else ""
            lines.append(f"| `{who}` | {r} | {millions(appends)} M | {read} | {spread} |")
        lines.append("")
    lines += memory_tables(memory)
    return "\n".join(lines)


def noise(rows):
    """A sentence on how noisy the run was."""
    cvs = sorted(cv for *_, row, _ in rows for _, cv, _ in row.values() if cv is not None)
    if not cvs:
        return ""
    above = sum(1 for cv in cvs if cv > 0.10)
    return (f"Spread of the repetitions (coefficient of variation of each contender's times): median "
            f"{100 * statistics.median(cvs):.1f}%, 90th percentile {100 * cvs[int(0.9 * (len(cvs) - 1))]:.0f}%, "
            f"largest {100 * cvs[-1]:.0f}%; {above} of {len(cvs)} above 10%.")


def header(lists, readers, repetitions, min_time, where, note):
    ctx = (lists or readers or {}).get("context", {})
    load = where.get("load_before"), where.get("load_after")
    text = [f"Measured {ctx.get('date', '?')[:16].replace('T', ' ')} UTC on {where.get('cpu', '?')}, "
            f"{ctx.get('num_cpus', '?')} CPUs; "
            f"load average (1 min) {load[0][0]:.1f} before the run and {load[1][0]:.1f} after it."
            if load[0] and load[1] else f"Measured {ctx.get('date', '?')}."]
    text.append(f"Suite compiled with {ctx.get('build', '?')}; the library at its own flags (-O2).")
    text.append(f"Medians of {repetitions} repetitions, each at least {min_time} s, interleaved at random.")
    if note:
        text.append(note)
    return " ".join(text)


# ---- many threads ---------------------------------------------------------------

def many_times(report):
    """{(op, contender, bytes, n, threads): (median ns per item, cv, appends/s or None)}."""
    out = {}
    for name, aggs in aggregates(report).items():
        parts = [p for p in name.split("/") if p != "manual_time" and not p.startswith("iterations:")]
        if len(parts) != 5 or parts[0] not in MANY_OPS or "median" not in aggs:
            continue
        op, who, size, n, threads = parts
        med = aggs["median"]
        out[(op, who, int(size), int(n), int(threads))] = (1e9 / med["items_per_second"], cv_of(aggs),
                                                           med.get("appends_per_s"))
    return out


def many_header(many):
    """When and how the many-threads rows were measured."""
    ctx = many.get("report", {}).get("context", {})
    where = many.get("machine", {})
    load = where.get("load_before"), where.get("load_after")
    text = [f"Measured {ctx.get('date', '?')[:16].replace('T', ' ')} UTC on {where.get('cpu', '?')}, "
            f"{ctx.get('num_cpus', '?')} CPUs; load average (1 min) {load[0][0]:.1f} before these rows and"
            f" {load[1][0]:.1f} after them." if load[0] and load[1] else f"Measured {ctx.get('date', '?')}."]
    text.append(f"Compiled with {ctx.get('build', '?')}.")
    text.append(f"Medians of {many.get('repetitions', '?')} repetitions, each at least {many.get('min_time', '?')} s"
                " (and at least one iteration), every row of every contender in a process of its own, the rows"
                " in a random order each round.")
    if many.get("note"):
        text.append(many["note"])
    return " ".join(text)


def many_cells(cells, cols, base):
    """'ratio over the baseline (rate)' for each contender of a row, and the row's spread."""
    out = []
    for c in cols:
        if c not in cells:
            out.append("")
            continue
        ns = cells[c][0]
        ratio = fmt_ratio(ns / base) if base else "?"
        out.append(f"{ratio} ({millions(1e9 / ns)} M/s)")
    cvs = [v[1] for v in cells.values() if v[1] is not None]
    return out, (f"{100 * max(cvs):.0f}%" if cvs else "")


def many_tables(times):
    lines = []

    def contenders_of(op):
        seen = {who for (o, who, *_), _ in times.items() if o == op}
        return [c for c in MANY_ORDER if c in seen] + sorted(seen - set(MANY_ORDER))

    appends = sorted({(n, t) for (o, _, _, n, t) in times if o == "many-append"}, key=lambda k: (-k[0], k[1]))
    if appends:
        cols = contenders_of("many-append")
        ours, locked, single = "concurrent_values<T>::push_back", "mutex+std::deque", "values<T>::push_back"
        lines.append("**Appends from many threads**: N records of 16 B per iteration, split evenly over the"
                     f" threads, into a fresh container: time per append over `{MANY_BASELINE['many-append']}`,"
                     " then millions of appends per second. Below 1 is faster; spread: the largest coefficient"
                     " of variation among the row's repetitions. The last columns put `concurrent_values<T>` over"
                     " the locked deque at the same count of threads, and over `values<T>::push_back` (one"
                     " thread).\n")
        head = ["", *[f"`{c}`" for c in cols], f"`concurrent_values<T>` / `{locked}`",
                "`concurrent_values<T>` / `values<T>`", "spread"]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---" * len(head) + "|")
        for n, t in appends:
            cells = {who: v for (o, who, _, m, u), v in times.items() if (o, m, u) == ("many-append", n, t)}
            base = cells.get(MANY_BASELINE["many-append"])
            row, spread = many_cells(cells, cols, base[0] if base else None)
            over_locked = fmt_ratio(cells[ours][0] / cells[locked][0]) if ours in cells and locked in cells else ""
            over_single = fmt_ratio(cells[ours][0] / cells[single][0]) if ours in cells and single in cells else ""
            label_ = f"N={n:,}, {t} thread{'s' if t != 1 else ''}"
            lines.append(f"| {label_} | " + " | ".join(row + [over_locked, over_single, spread]) + " |")
        lines.append("")

    reading = sorted({(o, n, t) for (o, _, _, n, t) in times if o in ("many-index", "many-walk")},
                     key=lambda k: (MANY_OPS.index(k[0]), k[1], k[2]))
    if reading:
        cols = sorted({who for (o, who, *_), _ in times.items() if o in ("many-index", "many-walk")},
                      key=lambda c: MANY_ORDER.index(c) if c in MANY_ORDER else len(MANY_ORDER))
        lines.append("**A reader while other threads append**: the appenders append N records of 16 B between"
                     " them; one more thread reads, pass after pass, until they are done: `[i]` at 256 random"
                     " positions below the count it read, or a walk (range-for) over every record it can read."
                     f" Time per record read over `{MANY_BASELINE['many-index']}`'s (read below a count of"
                     " records the appenders publish themselves: see *Many appenders* in the method), then"
                     " millions of records read per second; and the appenders' rate meanwhile, in the order of"
                     " the columns.\n")
        head = ["", *[f"`{c}`" for c in cols], "appends / s meanwhile", "spread"]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---" * len(head) + "|")
        for op, n, t in reading:
            cells = {who: v for (o, who, _, m, u), v in times.items() if (o, m, u) == (op, n, t)}
            base = cells.get(MANY_BASELINE[op])
            row, spread = many_cells(cells, cols, base[0] if base else None)
            meanwhile = " / ".join(f"{millions(cells[c][2])} M" for c in cols if c in cells and cells[c][2])
            what = "`[i]`" if op == "many-index" else "walk"
            lines.append(f"| {what}, {t} appenders, N={n:,} | " + " | ".join(row + [meanwhile, spread]) + " |")
        lines.append("")

    names = sorted({(n, t) for (o, _, _, n, t) in times if o == "many-names"})
    if names:
        cols = contenders_of("many-names")
        ours, single = "concurrent_named<T>::try_emplace", "directory<T>::try_emplace"
        n_names = names[0][0]
        lines.append(f"**Find-or-add by name from many threads**: {n_names:,} names, each asked for twice, in a"
                     f" random order ({2 * n_names:,} find-or-adds, half of which add), split evenly over the"
                     " threads, into a fresh container: time per find-or-add over"
                     f" `{MANY_BASELINE['many-names']}` with an accessor, then millions per second. The last"
                     " column puts `concurrent_named<T>` at this count of threads over `directory<T>` on one"
                     " thread.\n")
        head = ["", *[f"`{c}`" for c in cols], "`concurrent_named<T>` / `directory<T>`, one thread", "spread"]
        lines.append("| " + " | ".join(head) + " |")
        lines.append("|---" * len(head) + "|")
        for n, t in names:
            cells = {who: v for (o, who, _, m, u), v in times.items() if (o, m, u) == ("many-names", n, t)}
            base = cells.get(MANY_BASELINE["many-names"])
            row, spread = many_cells(cells, cols, base[0] if base else None)
            one = times.get(("many-names", single, kind_bytes(times, single), n, 1))
            over = fmt_ratio(cells[ours][0] / one[0]) if ours in cells and one else ""
            lines.append(f"| {n:,} names, {t} thread{'s' if t != 1 else ''} | " + " | ".join(row + [over, spread])
                         + " |")
        lines.append("")
    return lines


def kind_bytes(times, who):
    """The element bytes a contender's rows carry in their names."""
    return next((size for (_, w, size, _, _) in times if w == who), 0)


def many_section(many):
    """The many-threads part of the document: its heading, conditions and tables."""
    times = many_times(many.get("report", {}))
    if not times:
        return ""
    return "\n".join(["### Many appenders", "", many_header(many), "", *many_tables(times)])


# ---- charts -------------------------------------------------------------------

def short_number(v):
    """27501 as 27.5k: a label as narrow as a bar."""
    if v >= 1e6:
        return f"{v / 1e6:.3g}M"
    if v >= 1e4:
        return f"{v / 1e3:.3g}k"
    return f"{v:.0f}"


def chart_label(op, size, n):
    short = f"{n:,}".replace(",000,000", "M").replace(",000", "k")
    if op.startswith("find"):
        # Two lines, so that a dozen groups' labels stay apart.
        return f"{op[5:].replace('-cold', ' cold')}\\n{short}"
    if op == "build":
        return f"{short} names"
    return f"{size} B, N={short}"


def gnuplot(script):
    subprocess.run([shutil.which("gnuplot")], input=script, text=True, check=True)


def common_style(out, title, ylabel, xlabel):
    return f"""
set terminal svg size 960,500 dynamic noenhanced font "sans,12" background rgb "white"
set output "{out}"
set title "{title}" font ",14"
set style fill solid 0.9 border rgb "#404040"
set ylabel "{ylabel}"
set xlabel "{xlabel}"
set key outside bottom center horizontal maxrows 2 samplen 2 spacing 1.1
set bmargin 7
set grid ytics lc rgb "#dddddd"
"""


def ratio_chart(rows, prefix, name, ops, title, series, yrange):
    part = [r for r in rows if r[0] in ops]
    series = [c for c in series if any(c in r[3] for r in part)]
    if not part or not series:
        return None
    low, high = yrange
    width = 0.84 / len(series)
    datafile = f"{prefix}-{name}.dat"
    labels = []
    with open(datafile, "w") as f:
        for k, c in enumerate(series):
            f.write(f"# {c}\n")
            for g, (op, size, n, row, _) in enumerate(part):
                if c not in row or row[c][2] is None:
                    continue
                v = row[c][2]
                x = g + (k - (len(series) - 1) / 2) * width
                f.write(f"{x:.4f} {min(max(v, low), high):.6g}\n")
                if v > high:
                    labels.append((g, x, short_number(v)))
            f.write("\n\n")
    # The value of a bar that leaves the scale, written across, inside the
    # plot under the top edge; a group's labels step down so none overlap.
    label_lines = []
    for g in sorted({g for g, _, _ in labels}):
        for i, (_, x, text) in enumerate([l for l in labels if l[0] == g]):
            y = high / (1.45 ** (i + 1))
            label_lines.append(f'set label "{text}" at {x:.4f}, {y:.6g} center font ",9" boxed front')
    ticks = []
    t = low
    while t <= high * 1.0001:
        ticks.append(f'"{t:g}" {t:g}')
        t *= 2
    xtics = ", ".join(f'"{chart_label(op, size, n)}" {g}' for g, (op, size, n, _, _) in enumerate(part))
    plots = [f'"{datafile}" index {k} using 1:2 with boxes lc rgb "{COLOURS.get(c, "#000000")}" title "{c}"'
             for k, c in enumerate(series)]
    base = BASELINE[ops[0]]
    # Labels of two lines push the axis label down, clear of the second.
    xlabel_offset = "set xlabel offset 0,-1" if "\\n" in xtics else ""
    out = f"{prefix}-{name}.svg"
    xlabel = ("hits or misses, names in the list" if ops[0].startswith("find")
              else "names filed" if ops[0] == "build" else "record size, elements in the list")
    script = common_style(out, title, f"time / {base} (log scale; below 1 is faster)", xlabel) + f"""
set boxwidth {width * 0.95:.4f}
set logscale y 2
set yrange [{low / 1.02}:{high * 1.02}]
set ytics ({", ".join(ticks)})
set xrange [-0.6:{len(part) - 0.4}]
set xtics ({xtics}) scale 0
{xlabel_offset}
set style textbox opaque fillcolor rgb "white" noborder margins 1, 1
{chr(10).join(label_lines)}
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5 lc rgb "black" front
plot {", ".join(plots)}
"""
    gnuplot(script)
    os.remove(datafile)
    return out


def readers_chart(readers, prefix):
    if not readers:
        return None
    who = list(dict.fromkeys(r[0] for r in readers))  # in the table's order
    groups = [("appends", 0), ("appends", 1), ("appends", 4), ("reads", 1), ("reads", 4)]
    by = {(r[0], r[1]): r for r in readers}
    width = 0.8 / len(who)
    datafile = f"{prefix}-readers.dat"
    values = []
    with open(datafile, "w") as f:
        for k, w in enumerate(who):
            f.write(f"# {w}\n")
            for g, (what, n) in enumerate(groups):
                r = by.get((w, n))
                if r is None:
                    continue
                v = (r[2] if what == "appends" else r[3]) / 1e6
                if v <= 0:
                    continue  # no bar on a log scale; the table shows the 0
                x = g + (k - (len(who) - 1) / 2) * width
                f.write(f"{x:.4f} {v:.6g}\n")
                values.append((x, v))
            f.write("\n\n")
    low = 10 ** math.floor(math.log10(min(v for _, v in values)))
    high = 10 ** math.ceil(math.log10(max(v for _, v in values)) + 0.3)
    labels = "\n".join(f'set label "{millions(v * 1e6)}" at {x:.4f}, {v * 1.25:.6g} center font ",9" front'
                        for x, v in values)
    names = {"values<T>": "values<T>, readers through snapshot() views",
             "atomic count+std::vector": "reserved std::vector, atomic count",
             "shared_mutex+std::deque": "std::deque behind a std::shared_mutex"}
    colours = {"values<T>": "#ff7f0e", "atomic count+std::vector": "#2ca02c", "shared_mutex+std::deque": "#1f77b4"}
    plots = [f'"{datafile}" index {k} using 1:2 with boxes lc rgb "{colours.get(w, "#7f7f7f")}" title "{names.get(w, w)}"'
             for k, w in enumerate(who)]
    xtics = ", ".join(f'"{what}, {n} reader{"s" if n != 1 else ""}" {g}' for g, (what, n) in enumerate(groups))
    out = f"{prefix}-readers.svg"
    script = common_style(out, "One appender, readers on other threads: appends and reads per second",
                          "millions per second (log scale; above is faster)",
                          "what is counted, readers during the appends") + f"""
set boxwidth {width * 0.95:.4f}
set logscale y 10
set yrange [{low}:{high}]
set xrange [-0.6:{len(groups) - 0.4}]
set xtics ({xtics}) scale 0
{labels}
plot {", ".join(plots)}
"""
    gnuplot(script)
    os.remove(datafile)
    return out


def many_chart(many, prefix):
    """Appends per second from 1 to 8 threads, each contender a colour, each N and count of threads a group."""
    times = many_times((many or {}).get("report", {}))
    groups = sorted({(n, t) for (o, _, _, n, t) in times if o == "many-append"}, key=lambda k: (-k[0], k[1]))
    if not groups:
        return None
    who = [c for c in MANY_ORDER if any(o == "many-append" and w == c for (o, w, *_) in times)]
    width = 0.8 / len(who)
    datafile = f"{prefix}-many.dat"
    values = []
    with open(datafile, "w") as f:
        for k, w in enumerate(who):
            f.write(f"# {w}\n")
            for g, (n, t) in enumerate(groups):
                v = next((1e3 / ns for (o, c, _, m, u), (ns, _, _) in times.items()
                          if (o, c, m, u) == ("many-append", w, n, t)), None)
                if v is None:
                    continue
                x = g + (k - (len(who) - 1) / 2) * width
                f.write(f"{x:.4f} {v:.6g}\n")
                values.append((x, v))
            f.write("\n\n")
    low = 10 ** math.floor(math.log10(min(v for _, v in values)))
    high = 10 ** math.ceil(math.log10(max(v for _, v in values)) + 0.3)
    labels = "\n".join(f'set label "{millions(v * 1e6)}" at {x:.4f}, {v * 1.25:.6g} center font ",8" front'
                       for x, v in values)
    plots = [f'"{datafile}" index {k} using 1:2 with boxes lc rgb "{MANY_COLOURS.get(w, "#7f7f7f")}" title "{w}"'
             for k, w in enumerate(who)]
    short = {4194304: "4M", 4096: "4k"}
    xtics = ", ".join(f'"N={short.get(n, n)}, {t} thr." {g}' for g, (n, t) in enumerate(groups))
    out = f"{prefix}-many.svg"
    script = common_style(out, "Appends of 16 B records from many threads: millions per second",
                          "millions of appends per second (log scale; above is faster)",
                          "appends per iteration (N), threads") + f"""
set boxwidth {width * 0.95:.4f}
set logscale y 10
set yrange [{low}:{high}]
set xrange [-0.6:{len(groups) - 0.4}]
set xtics ({xtics}) scale 0
{labels}
plot {", ".join(plots)}
"""
    gnuplot(script)
    os.remove(datafile)
    return out


def charts(rows, readers, prefix, many=None):
    if shutil.which("gnuplot") is None:
        print("gnuplot not found (Debian: gnuplot-nox): no chart drawn", file=sys.stderr)
        return []
    written = [ratio_chart(rows, prefix, *c) for c in CHARTS] + [readers_chart(readers, prefix),
                                                                  many_chart(many, prefix)]
    return [w for w in written if w]


# ---- the document -------------------------------------------------------------

def write_docs(docs, text):
    path = os.path.join(docs, "benchmarks.md")
    with open(path) as f:
        doc = f.read()
    if BEGIN not in doc:
        sys.exit(f"{path} has no line {BEGIN!r}: the generated part goes after it")
    with open(path, "w") as f:
        f.write(doc.split(BEGIN)[0] + BEGIN + "\n\n" + text)
    print("document:", path, file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=DEFAULT_BUILD, help="the bench preset's build folder (built first)")
    parser.add_argument("--bench", help="the trelm_bench executable (then nothing is built)")
    parser.add_argument("--readers", help="the trelm_readers_bench executable (then nothing is built)")
    parser.add_argument("--memory", help="the trelm_memory_bench executable (then nothing is built)")
    parser.add_argument("--concurrent", help="the trelm_concurrent_bench executable (then nothing is built)")
    parser.add_argument("--no-readers", action="store_true", help="leave out the readers benchmark")
    parser.add_argument("--no-memory", action="store_true", help="leave out the memory table")
    parser.add_argument("--no-many", action="store_true", help="leave out the many-threads rows")
    parser.add_argument("--repetitions", type=int, help="repetitions of each benchmark (5; --quick: 3)")
    parser.add_argument("--min-time", type=float, help="seconds each repetition runs at least (0.1; --quick: 0.05)")
    parser.add_argument("--quick", metavar="GROUP", help="run one group only: OP[:SIZE[:N]], e.g. append:16")
    parser.add_argument("--filter", help="run only the benchmarks of trelm_bench matching this regex")
    parser.add_argument("--docs", nargs="?", const=DOCS, metavar="DIR",
                        help="rewrite DIR/benchmarks.md's generated part and DIR/bench-*.svg (DIR: docs/)")
    parser.add_argument("--note", default="", help="a sentence on the run's conditions, printed with it and kept"
                        " in the report (a redraw with --json prints the kept one unless given another)")
    parser.add_argument("--markdown", help="write the tables to this file (default: in the build folder)")
    parser.add_argument("--svg", metavar="PREFIX", help="draw the charts to PREFIX-append.svg and so on")
    parser.add_argument("--json", nargs="+", metavar="FILE",
                        help="read saved reports instead of running the suite; the parts of a later one"
                        " (lists, readers, memory, many) replace an earlier one's")
    parser.add_argument("--save-json", help="keep the report in this file (default: in the build folder)")
    args = parser.parse_args()

    quick = args.quick is not None
    repetitions = args.repetitions or (3 if quick else 5)
    min_time = args.min_time if args.min_time is not None else (0.05 if quick else 0.1)
    pattern = group_pattern(args.quick) if quick else args.filter
    want_lists = not (quick and args.quick in ("readers", "memory", "many"))
    want_readers = not args.no_readers and (args.quick == "readers" if quick else not args.filter)
    want_memory = not args.no_memory and (args.quick == "memory" if quick else not args.filter)
    want_many = not args.no_many and (args.quick == "many" if quick else not args.filter)

    if args.json:
        saved = {}
        for path in args.json:
            with open(path) as f:
                one = json.load(f)
            if any(part in one for part in ("lists", "readers", "memory")):
                # The conditions of the run that measured these parts.
                for key in ("repetitions", "min_time", "note", "machine"):
                    saved.pop(key, None)
                    if key in one:
                        saved[key] = one[key]
            for part in ("lists", "readers", "memory", "many"):
                if part in one:
                    saved[part] = one[part]
    else:
        bench, readers_bench, memory_bench, concurrent_bench = args.bench, args.readers, args.memory, args.concurrent
        if ((want_lists and bench is None) or (want_readers and readers_bench is None)
                or (want_memory and memory_bench is None) or (want_many and concurrent_bench is None)):
            built = build(args.build_dir)
            bench, readers_bench = bench or built[0], readers_bench or built[1]
            memory_bench, concurrent_bench = memory_bench or built[2], concurrent_bench or built[3]
        where = machine()
        where["load_before"] = where.pop("load")
        saved = {"repetitions": repetitions, "min_time": min_time, "note": args.note}
        if want_many:
            # Every row of every contender in a process of its own: the
            # rows that append depend on the heap's state, and a process's
            # threads (and their heaps) should start alike for each.
            many_where = machine()
            many_where["load_before"] = many_where.pop("load")
            report = run_lists(concurrent_bench, repetitions, min_time, None, fresh=lambda name: True)
            many_where["load_after"] = machine()["load"]
            saved["many"] = {"report": report, "machine": many_where, "repetitions": repetitions,
                             "min_time": min_time, "note": args.note}
        if want_lists:
            saved["lists"] = run_lists(bench, repetitions, min_time, pattern)
        if want_readers:
            # Each iteration appends 100,000 records: the library's default
            # minimum time keeps the count of iterations small.
            # Each contender in a process of its own, as for the rows of
            # trelm_bench whose figures depend on the heap's state.
            saved["readers"] = {"benchmarks": []}
            for who in READERS:
                one = run(readers_bench, repetitions, None, "^readers/" + exactly([who])[1:-1] + "/",
                          interleave=False)
                saved["readers"].setdefault("context", one.get("context", {}))
                saved["readers"]["benchmarks"] += one.get("benchmarks", [])
        if want_memory:
            # Counts, not times: one run of each says it all.
            saved["memory"] = run(memory_bench, 1, None, None, interleave=False)
        where["load_after"] = machine()["load"]
        saved["machine"] = where
        if not quick or args.save_json:
            path = args.save_json or os.path.join(args.build_dir, "bench-results.json")
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                json.dump(saved, f)

    rows = rows_of(element_times(saved["lists"])) if "lists" in saved else []
    readers = readers_rows(saved["readers"]) if "readers" in saved else []
    memory = memory_rows(saved["memory"]) if "memory" in saved else []
    many = saved.get("many")
    text = ""
    if any(part in saved for part in ("lists", "readers", "memory")):
        text = (header(saved.get("lists"), saved.get("readers") or saved.get("memory"), saved["repetitions"],
                       saved["min_time"], saved.get("machine", {}), args.note or saved.get("note", ""))
                + "\n\n" + (noise(rows) + "\n\n" if rows else "") + tables(rows, readers, memory))
    if many:
        text += ("\n" if text else "") + many_section(many)
    print(text)
    if quick and not (args.markdown or args.svg or args.docs):
        return
    markdown = args.markdown or (None if args.json else os.path.join(args.build_dir, "bench-results.md"))
    if markdown:
        with open(markdown, "w") as f:
            f.write(text)
    prefix = args.svg or (None if args.json else os.path.join(args.build_dir, "bench"))
    if prefix:
        for path in charts(rows, readers, prefix, many):
            print("chart:", path, file=sys.stderr)
    if args.docs:
        for path in charts(rows, readers, os.path.join(args.docs, "bench"), many):
            print("chart:", path, file=sys.stderr)
        write_docs(args.docs, text)


if __name__ == "__main__":
    main()
