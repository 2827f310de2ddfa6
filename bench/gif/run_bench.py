#!/usr/bin/env python3
"""Whole-process benchmark of gif-frames against giflib-frames and, where they
are built, wuffs-frames and wuffs-frames-kept (scripts/bench-gif).

Each run is a new process, so every run decodes into fresh memory and pays
its start-up, as a user's run does. In each round every tool runs once on the
file, one after the other, so that the tools of one round meet the same load;
RUNS rounds per file. Every tool must print the same report for every file.

The first table gives processor time (user and system) in medians, and the
ratios other / ours as the median of the rounds' ratios (above 1: ours is
faster); the second wall time, its ratios, and peak resident memory. The
load average is printed at the start and the end: on a shared machine, read
the figures with it.

  run_bench.py MEASURE-RUN OURS GIFLIB FOLDER [RUNS] [--wuffs PATH] [--wuffs-kept PATH]"""
import argparse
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


def load():
    return "{:.2f} {:.2f} {:.2f}".format(*os.getloadavg())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("launcher")
    parser.add_argument("ours")
    parser.add_argument("giflib")
    parser.add_argument("folder")
    parser.add_argument("runs", nargs="?", type=int, default=11)
    parser.add_argument("--wuffs")
    parser.add_argument("--wuffs-kept")
    args = parser.parse_args()

    tools = {"ours": args.ours, "giflib": args.giflib}
    if args.wuffs:
        tools["wuffs"] = args.wuffs
    if args.wuffs_kept:
        tools["wuffs kept"] = args.wuffs_kept
    others = [name for name in tools if name != "ours"]
    files = sorted(name for name in os.listdir(args.folder) if name.endswith(".gif"))

    print(f"Load average at the start: {load()}")
    samples = {}
    for name in files:
        path = os.path.join(args.folder, name)
        reports = {tool: subprocess.run([command, path], capture_output=True, check=True).stdout
                   for tool, command in tools.items()}
        for tool in others:
            if reports[tool] != reports["ours"]:
                sys.exit(f"the reports of {name} differ, ours and {tool}:\n{reports['ours'].decode()}\n"
                         f"{reports[tool].decode()}")
        rounds = []
        for _ in range(args.runs):
            rounds.append({tool: measure(args.launcher, command, path) for tool, command in tools.items()})
        samples[name] = rounds
    print(f"Load average at the end: {load()}")

    def median(name, tool, field):
        return statistics.median(run[tool][field] for run in samples[name])

    def ratio(name, tool, field):
        """The median of the rounds' ratios tool / ours."""
        return statistics.median(run[tool][field] / run["ours"][field] for run in samples[name]
                                 if run["ours"][field] > 0)

    ones = [name for name in files if name.startswith("one-")]
    if ones:
        start = ", ".join(f"{tool} {statistics.median(median(n, tool, 1) for n in ones) * 1000:.2f} ms "
                          f"({statistics.median(median(n, tool, 2) for n in ones) / 1024:.1f} MB)"
                          for tool in tools)
        print(f"\n{args.runs} rounds per file. Start-up, processor time on the 1 x 1 files: {start}")

    print("\nProcessor time (user and system), medians in ms; ratios other / ours, medians of the rounds' ratios:\n")
    print("| file | bytes | " + " | ".join(tools) + " | " + " | ".join(f"{t} / ours" for t in others) + " |")
    print("|---|---:|" + "---:|" * (len(tools) + len(others)))
    for name in files:
        cells = [f"{median(name, tool, 1) * 1000:.1f}" for tool in tools]
        cells += [f"{ratio(name, tool, 1):.2f}" for tool in others]
        print(f"| {name} | {os.path.getsize(os.path.join(args.folder, name))} | " + " | ".join(cells) + " |")

    print("\nWall time, medians in ms, ratios as above; peak resident memory, medians in MB:\n")
    print("| file | " + " | ".join(f"{t} ms" for t in tools) + " | " + " | ".join(f"{t} / ours" for t in others)
          + " | " + " | ".join(f"{t} MB" for t in tools) + " | memory ours / giflib |")
    print("|---|" + "---:|" * (2 * len(tools) + len(others) + 1))
    for name in files:
        cells = [f"{median(name, tool, 0) * 1000:.1f}" for tool in tools]
        cells += [f"{ratio(name, tool, 0):.2f}" for tool in others]
        cells += [f"{median(name, tool, 2) / 1024:.1f}" for tool in tools]
        cells.append(f"{median(name, 'ours', 2) / median(name, 'giflib', 2):.2f}")
        print(f"| {name} | " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
