#!/bin/sh
# SPDX-License-Identifier: MIT
# Line and branch coverage of src/ from the suite: a Debug build counted by
# gcov, the tests run in it, then the report. The tests start the converter
# as separate processes, one build per form of the block scan (morvel,
# morvel_sse2, morvel_portable_small, ...): each writes the counts of its own
# objects when it exits, and the report adds them all up.
#   tests/coverage.sh [BUILD-DIR [CTEST-ARGUMENTS...]]
# BUILD-DIR defaults to build-coverage; the CTest arguments, to the whole
# suite but the package test (a build of its own, with other flags).
# Writes BUILD-DIR/coverage/index.html (gcovr: each file line by line, with
# its branches) and prints, into BUILD-DIR/coverage/summary.txt too, the
# figures of each file and every branch never taken. What the suite cannot
# reach here, and why, is in the note at the end.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build-coverage}
[ $# -gt 0 ] && shift
[ $# -gt 0 ] || set -- -E install_and_package
jobs=${JOBS:-4}

CXXFLAGS=--coverage LDFLAGS=--coverage cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug
cmake --build "$build" -j"$jobs"
find "$build" -name '*.gcda' -delete # counts from an earlier run
ctest --test-dir "$build" -j"$jobs" --output-on-failure "$@"

mkdir -p "$build/coverage"
gcovr -r . --object-directory "$build" --exclude-directories ".*CompilerId.*" --filter src/ \
    --exclude-throw-branches --html-details "$build/coverage/index.html"

# The figures, from gcov's own JSON: gcovr 5 keeps the exception edge of a
# call as a branch never taken wherever a template's copy never ran in one
# build (the SSE2 walk in the AVX2 build, say), though another build ran it.
# A branch counts per copy of its function: each form of the walk is a copy.
(cd "$build" && find . -name '*.gcda' | sort | xargs -n 1 gcov -b --json-format --stdout) |
    python3 -c '
import json, os, subprocess, sys
root = os.path.realpath("src") + "/"
lines, branches = {}, {}
for doc in sys.stdin:
    for f in json.loads(doc)["files"]:
        if not f["file"].startswith(root):
            continue
        name = "src/" + f["file"][len(root):]
        for l in f["lines"]:
            at = (name, l["line_number"])
            lines[at] = lines.get(at, 0) + l["count"]
            kept = [b for b in l["branches"] if not b["throw"]]
            for i, b in enumerate(kept):
                key = at + (l.get("function_name", ""), i)
                branches[key] = branches.get(key, 0) + b["count"]
print("%-22s %16s %18s" % ("", "lines", "branches"))
for name in sorted({k[0] for k in lines}) + ["src/"]:
    ls = [c for k, c in lines.items() if k[0] == name or name == "src/"]
    bs = [c for k, c in branches.items() if k[0] == name or name == "src/"]
    hit, taken = sum(c > 0 for c in ls), sum(c > 0 for c in bs)
    print("%-22s %6d/%-4d %5.1f%% %6d/%-4d %s" % (name, hit, len(ls), 100.0 * hit / len(ls),
          taken, len(bs), "%5.1f%%" % (100.0 * taken / len(bs)) if bs else "    -"))
missed = sorted(k for k, c in branches.items() if c == 0)
names = subprocess.run(["c++filt"], input="\n".join(k[2] for k in missed), capture_output=True,
                       text=True).stdout.split("\n")
print("branches never taken (file:line, branch of the line, in):")
for k, fn in zip(missed, names):
    print("  %s:%d  #%d  %s" % (k[0], k[1], k[3], fn))
' | tee "$build/coverage/summary.txt"

# What the suite does not reach on an x86-64 machine with AVX2, and why:
# - walk.cpp: Cpu_has_avx2 false, Use_scan refusing AVX2, Best_scan choosing
#   SSE2: a CPU without AVX2 or BMI; no CI job runs on one.
# - walk.cpp: Use_scan's default, a form the build lacks: only the fuzz
#   target asks for one, in a build without the x86 forms.
# - walk.cpp: Classified past the input's end, in the walk by masks: it never
#   asks (the walk item by item does, when it looks at the next block).
# - textio.cpp, textio.h: Write_long, and Write_bytes or Write_char on a full
#   buffer: no caller writes more than the room there is (the listing's
#   header is a few KiB; the walks write straight into the buffers, after
#   making room). Format_number of a negative number: lines count from 1.
# - textio.cpp: New_buffer out of memory; Open_input, Same_file and
#   Truncate_output when fstat fails on a descriptor just opened;
#   Close_input with no input open: no real system, nor the fault shim, makes
#   these happen.
# - listing.cpp: localtime_r failing, which needs a clock past the year 2^31.
# - morvel.cpp: Usage and Process_args without an argv[0]: Linux gives every
#   program one.
