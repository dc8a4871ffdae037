#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times morvel against cat and a sed tag strip, file to file, side by side.

    bench/compare.py --morvel build/morvel --make-input build/bench/make_input
                     [--sizes 64,256] [--runs 7] [--also NAME=PATH ...]

For each input profile (typical, dense) and size, the commands run in turn,
round after round, each writing its output to a file; a round's times are
compared with cat's in the same round and the median of those ratios is
printed, with the median MB/s and the largest peak memory (max RSS).

Inputs and outputs live in /dev/shm where it exists, so that what is timed
is the page cache and not the disk's write-back. Peak memory comes from GNU
time (Debian package "time"), which starts each command from a small process.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(argv, cwd, stdout_path):
    """Runs argv once; returns (wall seconds, cpu seconds, peak RSS in KiB)."""
    peak_file = os.path.join(cwd, "peak")
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%U %S %M", "-o", peak_file] + argv,
                                 cwd=cwd, stdout=out, stderr=subprocess.DEVNULL)
        wall = time.perf_counter() - start
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    with open(peak_file) as f:
        user, system, peak = f.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--morvel", required=True)
    ap.add_argument("--make-input", required=True)
    ap.add_argument("--sizes", default="256", help="input sizes in MiB, comma-separated")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--also", action="append", default=[],
                    help="another morvel build to time, as NAME=PATH")
    args = ap.parse_args()

    morvels = [("morvel", os.path.abspath(args.morvel))]
    for item in args.also:
        name, _, path = item.partition("=")
        morvels.append((name, os.path.abspath(path)))
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("needs GNU time: apt-get install time")
    shm = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="morvel-bench.", dir=shm)
    try:
        print("| input | MiB | command | wall s | MB/s | × cat, wall | × cat, cpu | peak MiB |")
        print("|---|---:|---|---:|---:|---:|---:|---:|")
        for profile in ("typical", "dense"):
            for size in (int(s) for s in args.sizes.split(",")):
                src = os.path.join(work, f"{profile}.html")
                with open(src, "wb") as f:
                    subprocess.run([args.make_input, profile, str(size)], stdout=f, check=True)
                nbytes = os.path.getsize(src)
                sink = os.path.join(work, "stdout")
                commands = [("cat", ["cat", src]),
                            ("sed (LC_ALL=C)", ["env", "LC_ALL=C", "sed", "s/<[^>]*>//g", src])]
                for name, path in morvels:
                    commands.append((name, [path, src]))
                    commands.append((name + " -l", [path, "-l", src]))
                for _, argv in commands:  # warm the page cache and each binary
                    run(argv, work, sink)
                walls = {name: [] for name, _ in commands}
                cpus = {name: [] for name, _ in commands}
                peaks = {name: 0 for name, _ in commands}
                for _ in range(args.runs):
                    for name, argv in commands:
                        wall, cpu, peak = run(argv, work, sink)
                        walls[name].append(wall)
                        cpus[name].append(cpu)
                        peaks[name] = max(peaks[name], peak)
                for name, _ in commands:
                    wall_ratio = statistics.median(
                        a / b for a, b in zip(walls[name], walls["cat"]))
                    cpu_ratio = statistics.median(
                        a / max(b, 0.001) for a, b in zip(cpus[name], cpus["cat"]))
                    median = statistics.median(walls[name])
                    print(f"| {profile} | {size} | {name} | {median:.3f} | "
                          f"{nbytes / median / 1e6:.0f} | {wall_ratio:.2f} | {cpu_ratio:.2f} | "
                          f"{peaks[name] / 1024:.1f} |", flush=True)
                os.remove(src)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
