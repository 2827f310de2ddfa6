#!/usr/bin/env python3
"""Whole-process benchmark of gif-frames against giflib-frames (scripts/bench-gif).

Each run is a new process, so every run decodes into fresh memory and pays
its start-up, as a user's run does. The two tools run alternately on each
file, RUNS times each; the table shows medians of wall time, of processor
time (user and system) and of peak resident memory, the ratios giflib / ours
(above 1: ours is faster or smaller), the wall time ratio with each tool's
median time on the 1 x 1 files subtracted, and the ratio of each tool's
fastest run (on a busy machine the least disturbed one). Both tools must
print the same report for every file.

  run_bench.py MEASURE-RUN OURS GIFLIB FOLDER [RUNS]"""
import os
import statistics
import subprocess
import sys


def measure(launcher, tool, path):
    """Wall and processor seconds and peak resident kilobytes of one run, taken by measure-run."""
    result = subprocess.run([launcher, tool, path], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{tool} {path} failed with {result.returncode}")
    wall, cpu, peak = result.stdout.split()
    return float(wall), float(cpu), int(peak)


def main():
    launcher, ours, giflib, folder = sys.argv[1:5]
    runs = int(sys.argv[5]) if len(sys.argv) > 5 else 11
    files = sorted(name for name in os.listdir(folder) if name.endswith(".gif"))
    results = {}
    for name in files:
        path = os.path.join(folder, name)
        reports = [subprocess.run([tool, path], capture_output=True, check=True).stdout for tool in (ours, giflib)]
        if reports[0] != reports[1]:
            sys.exit(f"the reports of {name} differ:\n{reports[0].decode()}\n{reports[1].decode()}")
        samples = {ours: [], giflib: []}
        for _ in range(runs):
            for tool in (ours, giflib):
                samples[tool].append(measure(launcher, tool, path))
        results[name] = {tool: tuple(statistics.median(run[i] for run in s) for i in range(3))
                         + (min(run[0] for run in s),) for tool, s in samples.items()}

    one = {tool: statistics.median(results[n][tool][0] for n in files if n.startswith("one-"))
           for tool in (ours, giflib)}
    one_cpu = {tool: statistics.median(results[n][tool][1] for n in files if n.startswith("one-"))
               for tool in (ours, giflib)}
    print(f"{runs} alternate runs of each tool per file; medians. Start-up (1 x 1 files): "
          f"ours {one[ours] * 1000:.2f} ms, giflib {one[giflib] * 1000:.2f} ms, "
          f"giflib / ours {one[giflib] / one[ours]:.2f}; processor time ours {one_cpu[ours] * 1000:.2f} ms, "
          f"giflib {one_cpu[giflib] * 1000:.2f} ms, giflib / ours {one_cpu[giflib] / one_cpu[ours]:.2f}")
    print()
    print("| file | bytes | ours ms | giflib ms | giflib / ours | less start-up | processor time giflib / ours "
          "| fastest runs giflib / ours | ours MB | giflib MB | memory ours / giflib |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in files:
        (ours_wall, ours_cpu, ours_rss, ours_best) = results[name][ours]
        (giflib_wall, giflib_cpu, giflib_rss, giflib_best) = results[name][giflib]
        decode_ours, decode_giflib = ours_wall - one[ours], giflib_wall - one[giflib]
        net = "–" if name.startswith("one-") else f"{decode_giflib / decode_ours:.2f}"
        cpu = f"{giflib_cpu / ours_cpu:.2f}" if ours_cpu > 0 else "–"
        print(f"| {name} | {os.path.getsize(os.path.join(folder, name))} | {ours_wall * 1000:.1f} "
              f"| {giflib_wall * 1000:.1f} | {giflib_wall / ours_wall:.2f} | {net} | {cpu} "
              f"| {giflib_best / ours_best:.2f} | {ours_rss / 1024:.1f} "
              f"| {giflib_rss / 1024:.1f} | {ours_rss / giflib_rss:.2f} |")

if __name__ == "__main__":
    main()
