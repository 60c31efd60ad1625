#!/usr/bin/env python3
"""Runs the benchmark suite and prints one table of ratios, measured in one run.

Every figure is a ratio of medians over repetitions (run interleaved): the time of one
container over the time of std::deque for the same operation, record size
and N, or over the limit (a memcpy into one buffer for append, a streaming
read of the same bytes for a name lookup). Below 1 is faster. The machines
are shared and noisy, so absolute times are not reported.

Usage: bench/run.py [--bench PATH] [--repetitions N] [--filter REGEX]
                    [--markdown FILE] [--svg PREFIX] [--save-json FILE | --json FILE]
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "build", "bench", "bench", "trelm_bench")

CONTAINER_ORDER = [
    "trelm", "values<T>", "values<T>::next", "directory<T>", "bare chain", "std::deque", "std::vector+reserve", "std::vector", "std::pmr::deque",
    "plf::colony", "boost::deque", "boost::stable_vector",
    "vector<pair<string,void*>>", "std::unordered_map", "limit",
]


def run_suite(bench, repetitions, pattern):
    cmd = [bench, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
           "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.1",
           # Repetitions of all benchmarks run in a random order, so that a
           # slow spell of the machine spreads over every contender alike.
           "--benchmark_enable_random_interleaving=true"]
    if pattern:
        cmd.append(f"--benchmark_filter={pattern}")
    print("running:", " ".join(cmd), file=sys.stderr)
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE, text=True).stdout
    return json.loads(out)


def medians(report):
    """{(op, container, size, n): (median real time, counters)} from the aggregates."""
    result = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        op, container, size, n = b["run_name"].split("/")
        counters = {k: v for k, v in b.items() if k == "scan_bytes"}
        result[(op, container, int(size), int(n))] = (b["real_time"], counters)
    return result


def ratio_rows(data):
    """Rows of (label, {container: ratio to std::deque}, {container: ratio to limit})."""
    rows = []
    keys = sorted({(op, size, n) for (op, _, size, n) in data},
                  key=lambda k: (["append", "walk", "index", "find-hit", "find-miss"].index(k[0]), k[1], k[2]))
    for op, size, n in keys:
        times = {c: data[(op, c, size, n)] for (o, c, s, m) in data if (o, s, m) == (op, size, n)}
        label = f"{op} {size} B, N={n:,}"
        to_deque, to_limit = {}, {}
        if "std::deque" in times:
            base = times["std::deque"][0]
            to_deque = {c: t / base for c, (t, _) in times.items() if c != "limit"}
        if "limit" in times:
            limit_time, limit_counters = times["limit"]
            per_byte = limit_time / limit_counters["scan_bytes"] if "scan_bytes" in limit_counters else None
            for c, (t, counters) in times.items():
                if c == "limit":
                    continue
                if op.startswith("find") and per_byte is not None:
                    if "scan_bytes" in counters:
                        # The same bytes read by a streaming read, per lookup, and this
                        # container's time per lookup (256 lookups per iteration).
                        to_limit[c] = (t / 256) / (per_byte * counters["scan_bytes"])
                else:
                    to_limit[c] = t / limit_time
        if op.startswith("find") and "vector<pair<string,void*>>" in times:
            base = times["vector<pair<string,void*>>"][0]
            to_deque = {c: t / base for c, (t, _) in times.items() if c != "limit"}
        rows.append((op, label, to_deque, to_limit))
    return rows


def containers_in(rows):
    seen = {c for _, _, a, b in rows for c in list(a) + list(b)}
    return [c for c in CONTAINER_ORDER if c in seen] + sorted(seen - set(CONTAINER_ORDER))


def markdown(rows):
    lines = []
    for title, ops, base in [("Append, walk and index: time over `std::deque`", ("append", "walk", "index"), "std::deque"),
                             ("Lookup by name: time over the `vector<pair<string,void*>>` scan",
                              ("find-hit", "find-miss"), "vector scan")]:
        part = [r for r in rows if r[0] in ops]
        if not part:
            continue
        cols = [c for c in containers_in(part) if any(c in r[2] for r in part)]
        lines.append(f"**{title}** (below 1 is faster; last column: `trelm` over the limit)\n")
        lines.append("| | " + " | ".join(f"`{c}`" for c in cols) + " | `trelm` / limit |")
        lines.append("|---" * (len(cols) + 2) + "|")
        for _, label, ratios, limits in part:
            cells = [f"{ratios[c]:.2f}" if c in ratios else "" for c in cols]
            lim = f"{limits['trelm']:.2f}" if "trelm" in limits else ""
            lines.append(f"| {label} | " + " | ".join(cells) + f" | {lim} |")
        lines.append("")
    return "\n".join(lines)


def short(label):
    """'append 16 B, N=1,000,000' as 'append 16B 1M', for chart axes."""
    return (label.replace(" B, N=", "B ").replace(",000,000", "M").replace(",000", "k"))


def svg(rows, prefix):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("gnuplot not found (Debian: gnuplot-nox): no chart drawn", file=sys.stderr)
        return []
    written = []
    for name, ops, ylabel, low, high in [
            ("containers", ("append", "walk", "index"), "time / std::deque", 0.125, 64),
            ("lookup", ("find-hit", "find-miss"), "time / vector<pair<string,void*>> scan", 1 / 256, 4)]:
        part = [r for r in rows if r[0] in ops]
        if not part:
            continue
        cols = [c for c in containers_in(part) if any(c in r[2] for r in part)]
        datafile = f"{prefix}-{name}.dat"
        with open(datafile, "w") as f:
            f.write("label " + " ".join(f'"{c}"' for c in cols) + "\n")
            for _, label, ratios, _ in part:
                f.write(f'"{short(label)}" ' + " ".join(f"{ratios[c]:.4f}" if c in ratios else "NaN" for c in cols) + "\n")
        out = f"{prefix}-{name}.svg"
        colors = ["#d62728", "#ff7f0e", "#ffbb78", "#7f7f7f", "#1f77b4", "#aec7e8", "#17becf",
                  "#9467bd", "#2ca02c", "#98df8a", "#8c564b", "#e377c2"]
        linetypes = "\n".join(f'set linetype {i + 1} lc rgb "{c}"' for i, c in enumerate(colors))
        script = f"""
set terminal svg size {max(1000, 60 * len(part))},600 dynamic font "sans,11"
set output "{out}"
{linetypes}
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.9 border -1
set boxwidth 0.9
set logscale y 2
set yrange [{low}:{high}]
set ylabel "{ylabel}, log scale, cut at {high}; below 1 is faster"
set xtics rotate by -90 left scale 0 font ",10"
set bmargin 10
set key outside right top
set grid ytics
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5
plot for [i=2:{len(cols) + 1}] "{datafile}" using i:xtic(1) title columnheader(i)
"""
        subprocess.run([gnuplot], input=script, text=True, check=True)
        os.remove(datafile)
        written.append(out)
    return written


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="the benchmark executable")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--filter", default="", help="only benchmarks matching this regex")
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--svg", help="draw charts to PREFIX-containers.svg and PREFIX-lookup.svg")
    parser.add_argument("--json", help="read a saved report instead of running the suite")
    parser.add_argument("--save-json", help="keep the suite's report in this file (for --json)")
    args = parser.parse_args()

    report = json.load(open(args.json)) if args.json else run_suite(args.bench, args.repetitions, args.filter)
    if args.save_json:
        with open(args.save_json, "w") as f:
            json.dump(report, f)
    rows = ratio_rows(medians(report))
    table = markdown(rows)
    ctx = report.get("context", {})
    header = (f"Medians of {args.repetitions} repetitions in one run, {ctx.get('date', '')}, "
              f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz.\n")
    print(header)
    print(table)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(header + "\n" + table + "\n")
    if args.svg:
        for path in svg(rows, args.svg):
            print("chart:", path, file=sys.stderr)


if __name__ == "__main__":
    main()
