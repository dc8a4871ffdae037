#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times builds of morvel against the first by whole-process CPU time, in pairs.

    bench/pairs.py [--runs 31] [--cpu 3] [--args=-l] INPUT BUILD BUILD...

Round after round, each build converts INPUT once, in a random order, pinned
to one CPU, its outputs to /dev/null (a folder of its own where result.out
and html.out are links to it), so that what is timed is the conversion and
the input's reads. Each build's user plus system time (the kernel's account,
to the microsecond, where GNU time prints hundredths) is divided by the
first build's in the same round; the median of those ratios is printed, with
the quartiles. Time the same build against itself first, to see how far the
pairs spread on the machine.
"""
import argparse
import os
import random
import statistics
import sys
import tempfile


def cpu_seconds(argv, cpu):
    pid = os.fork()
    if pid == 0:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, 1)
        os.dup2(null, 2)
        os.sched_setaffinity(0, {cpu})
        os.execv(argv[0], argv)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed")
    return usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--runs", type=int, default=31)
    ap.add_argument("--cpu", type=int, default=3, help="the CPU every run is pinned to")
    ap.add_argument("--args", default="", help="morvel's options, as --args=-l")
    ap.add_argument("input")
    ap.add_argument("builds", nargs="+")
    a = ap.parse_args()
    src = os.path.abspath(a.input)
    builds = [os.path.abspath(b) for b in a.builds]
    with tempfile.TemporaryDirectory() as work:
        for name in ("result.out", "html.out"):
            os.symlink(os.devnull, os.path.join(work, name))
        os.chdir(work)
        times = [[] for _ in builds]
        for _ in range(a.runs):
            order = list(range(len(builds)))
            random.shuffle(order)
            for i in order:
                times[i].append(cpu_seconds([builds[i]] + a.args.split() + [src], a.cpu))
    for build, t in zip(builds, times):
        line = f"{build}: CPU {statistics.median(t):.4f} s"
        if t is not times[0]:
            r = sorted(x / y for x, y in zip(t, times[0]))
            line += (f", over the first {statistics.median(r):.3f} "
                     f"(quartiles {r[len(r) // 4]:.3f}, {r[3 * len(r) // 4]:.3f})")
        print(line)


if __name__ == "__main__":
    main()
