#!/usr/bin/env python3
"""Runs the picture-loading benchmark with repetitions and prints, per picture depth, the median
time of each decoder and its ratio to ours (above 1: we are faster)."""
import json
import subprocess
import sys

binary = sys.argv[1] if len(sys.argv) > 1 else "build-bench/bench/bildpuffer_bench"
reps = sys.argv[2] if len(sys.argv) > 2 else "9"
out = subprocess.run([binary, f"--benchmark_repetitions={reps}", "--benchmark_report_aggregates_only=true",
                      "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
medians = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    name, arg = b["run_name"].split("/")[:2]
    medians.setdefault(arg, {})[name] = b["real_time"]
print(f"{'bits':>4}  {'decoder':<14} {'median ms':>10}  {'ratio to ours':>13}")
for arg in sorted(medians, key=int):
    ours = medians[arg].get("BM_bildpuffer")
    for name, t in sorted(medians[arg].items()):
        ratio = t / ours if ours else float("nan")
        print(f"{arg:>4}  {name[3:]:<14} {t:>10.3f}  {ratio:>13.2f}")
