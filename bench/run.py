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


# One colour per container, the same in every chart.
COLOURS = {
    "trelm": "#d62728", "values<T>": "#ff7f0e", "values<T>::next": "#8c564b",
    "directory<T>": "#e377c2", "std::vector+reserve": "#1f77b4", "std::vector": "#17becf",
    "std::pmr::deque": "#9467bd", "plf::colony": "#2ca02c", "boost::deque": "#7f7f7f",
    "boost::stable_vector": "#bcbd22", "std::unordered_map": "#393b79",
}

# One chart per question: (file name, operations, title, baseline, series, y range).
CHARTS = [
    ("append", ("append",), "Append: time per element over std::deque", "std::deque",
     ["trelm", "values<T>", "std::vector+reserve", "std::pmr::deque", "plf::colony", "boost::stable_vector"],
     (0.125, 16)),
    ("walk", ("walk",), "Walk every element: time over std::deque", "std::deque",
     ["trelm", "values<T>", "values<T>::next", "std::vector", "plf::colony", "boost::stable_vector"],
     (0.125, 16)),
    ("lookup", ("find-hit", "find-miss"), "Lookup by name: time over a vector<pair<string,void*>> scan",
     "vector scan", ["trelm", "directory<T>", "std::unordered_map"],
     (0.0625, 4)),
]


def group_label(op, label):
    """'append 16 B, N=1,000,000' as '16 B, N=1M' (find: 'hit, N=1k')."""
    rest = label.split(" ", 1)[1].replace(",000,000", "M").replace(",000", "k")
    if op.startswith("find"):
        return op.split("-")[1] + ", " + rest.split(", ")[1]
    return rest


def svg(rows, prefix):
    """One chart per question, PREFIX-append.svg, -walk.svg, -lookup.svg."""
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        print("gnuplot not found (Debian: gnuplot-nox): no chart drawn", file=sys.stderr)
        return []
    written = []
    for name, ops, title, base, series, (low, high) in CHARTS:
        part = [r for r in rows if r[0] in ops]
        series = [c for c in series if any(c in r[2] for r in part)]
        if not part or not series:
            continue
        width = 0.8 / len(series)
        datafile = f"{prefix}-{name}.dat"
        plots = []
        offscale = []
        with open(datafile, "w") as f:
            for k, c in enumerate(series):
                f.write(f"# {c}\n")
                for g, (op, _, ratios, _) in enumerate(part):
                    if c not in ratios:
                        continue
                    v = ratios[c]
                    x = g + (k - (len(series) - 1) / 2) * width
                    f.write(f"{x:.4f} {min(max(v, low), high):.6g}\n")
                    if v > high or v < low:
                        # Off-scale bars carry their value at the edge they cross.
                        offscale.append((x, high / 1.12 if v > high else low * 1.12,
                                         "right" if v > high else "left", f"{v:.2g}" if v < 1 else f"{v:.0f}"))
                f.write("\n\n")
        ticks = []
        t = low
        while t <= high * 1.0001:
            ticks.append(f'"{t:g}" {t:g}')
            t *= 2
        xtics = ", ".join(f'"{group_label(op, label)}" {g}' for g, (op, label, _, _) in enumerate(part))
        for k, c in enumerate(series):
            plots.append(f'"{datafile}" index {k} using 1:2 with boxes lc rgb "{COLOURS.get(c, "#000000")}" title "{c}"')
        labels = "\n".join(f'set label "{text}" at {x:.4f}, {y:.6g} {align} rotate by 90 font ",10" front'
                           for x, y, align, text in offscale)
        xlabel = ("lookup that hits or misses, names in the list" if name == "lookup"
                  else "record size, elements in the list")
        out = f"{prefix}-{name}.svg"
        script = f"""
set terminal svg size 900,480 dynamic noenhanced font "sans,12" background rgb "white"
set output "{out}"
set title "{title}" font ",14"
set style fill solid 0.9 border rgb "#404040"
set boxwidth {width * 0.95:.4f}
set logscale y 2
set yrange [{low / 1.02}:{high * 1.02}]
set ytics ({", ".join(ticks)})
set ylabel "time / {base} (log scale; below 1 is faster)"
set xlabel "{xlabel}"
set xrange [-0.6:{len(part) - 0.4}]
set xtics ({xtics}) scale 0
set key outside bottom center horizontal maxrows 2 samplen 2 spacing 1.1
set bmargin 7
{labels}
set grid ytics lc rgb "#dddddd"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5 lc rgb "black" front
plot {", ".join(plots)}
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
    parser.add_argument("--svg", help="draw charts to PREFIX-append.svg, PREFIX-walk.svg and PREFIX-lookup.svg")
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
    # The repetition count of the run itself (a saved report may differ).
    reps = next((b["repetitions"] for b in report["benchmarks"] if "repetitions" in b), args.repetitions)
    header = (f"Medians of {reps} repetitions in one run, {ctx.get('date', '')}, "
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
