#!/usr/bin/env python3
"""Runs a benchmark program (y3d_bench_load, y3d_bench_obj) and prints, for
each benchmark, the fastest and the median of its repetitions (run in random
order), in MB/s of the text it reads, and each one's ratios to the baseline
of the same run: the bare simdjson On-Demand walk for the loader, Assimp's
reading for the OBJ reader.

    figures.py BUILD/bench/y3d_bench_load [--repetitions N] [--baseline NAME]
"""
import argparse
import json
import statistics
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--baseline", default=None)
    args = parser.parse_args()
    out = subprocess.run([args.bench, f"--benchmark_repetitions={args.repetitions}", "--benchmark_format=json",
                          "--benchmark_enable_random_interleaving=true"],
                         check=True, capture_output=True, text=True).stdout
    runs = {}
    size = None
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"]
        runs.setdefault(name, []).append(b["real_time"] if b["time_unit"] == "ms" else b["real_time"] / 1e6)
        if "bytes" in b:
            size = b["bytes"]
    if size is None:
        sys.exit("figures.py: no text size in the output")
    print(f"text: {size:,.0f} bytes")
    print(f"{'benchmark':46} {'min ms':>8} {'median ms':>10} {'min MB/s':>9} {'median MB/s':>12}")
    figures = {}
    for name, times in runs.items():
        low, mid = min(times), statistics.median(times)
        figures[name] = (low, mid)
        print(f"{name:46} {low:8.2f} {mid:10.2f} {size / low / 1e3:9.0f} {size / mid / 1e3:12.0f}")
    baseline = args.baseline or ("BM_SimdjsonNumbersOnly" if "BM_SimdjsonNumbersOnly" in figures else "BM_ObjAssimp")
    def base_of(name):
        """The baseline itself, or the baseline's run with the same arguments."""
        if baseline in figures:
            return figures[baseline]
        return figures.get(baseline + name[name.find("/"):]) if "/" in name else None

    print(f"ratios to {baseline} (min / median):")
    for name, (low, mid) in figures.items():
        bare = base_of(name)
        if bare and not name.startswith(baseline):
            print(f"  {name:44} {low / bare[0]:5.2f}x / {mid / bare[1]:5.2f}x")

if __name__ == "__main__":
    main()
