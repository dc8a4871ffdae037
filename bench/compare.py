#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures morvel's speed, instruction count and memory against its goals.

    bench/compare.py [--morvel build/morvel[@COMMIT]] [--make-input build/bench/make_input]
                     [--floor build/bench/io_floor] [--limit build/bench/limit]
                     [--limit-form avx512|avx2|sse2|portable]
                     [--sizes 256] [--runs 7]
                     [--also NAME=PATH[@COMMIT] ...] [--pages DIR] [--sed]

Speed: for each input profile (typical, dense, and with --pages the HTML
pages under DIR, repeated to the size) and size, cat, the I/O floor, morvel
and morvel -l (and each --also build, and sed with --sed) run in turn, round
after round, file to file. The floor (bench/io_floor.cpp) reads the input as
morvel does and writes as many bytes as morvel wrote for it, converting
nothing: it is told those sizes after morvel's first, untimed run. The
limit (bench/limit.cpp) runs too, with and without -l: it does the least a
converter of this kind must do, and no more (the same reads; each block's
bytes classified by one compare a kind, tags and references dropped by
region arithmetic, the rest packed by one compress, and with -l a record an
item), in the form its CPU has, as morvel picks its own, or in the one
--limit-form names (beside a build forced to that form); the bytes it wrote
are printed as a multiple of the first build's. Each run's wall time is
divided by the floor's and by the limit's (theirs with -l for morvel -l) and
by cat's in the same round, and the median of those ratios is printed, with
the lowest and the highest of them; the limit's own time is divided by the
floor's. Inputs and outputs live in /dev/shm where it exists, so what is
timed is the page cache and not the disk's write-back. Every output is
removed before every run, so that no command pays for truncating a large
file left by the one before.

Each build is named by its commit: the one given after "@", or else the one
checked out in the source tree of its CMake build (marked when that tree
has uncommitted changes).

The machine's load is stated: its load averages before and after, and how
busy all its CPUs were while it ran (from /proc/stat), since other
work on the machine moves every ratio.

Instructions: valgrind's callgrind counts the instructions each build runs
on the first 4 MiB of each profile, per input byte (start-up included). A
named reference's count is the dense profile's less that of the same input
with each "&name;" made the tag "<name>", over the number of them: what a
name costs more than a tag in its place, with the same items in the same
blocks.

Memory: peak resident size with -l, the input on a file and through a pipe
as /dev/stdin, the largest over all inputs. It comes from GNU time (Debian
package "time"): a child started straight from Python would report Python's
own size, since Linux keeps the larger peak across exec.

One markdown table is printed, with the goals and whether each build met
them.
"""
import argparse
import datetime
import hashlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

Profiles = ["typical", "dense"]  # and "pages" with --pages
PREFIX_MIB = 4
# Goals: wall time as a multiple of the floor's, instructions per input
# byte (the machine's best form), peak MiB with -l. Real pages are held to
# the typical page's goals.
GOALS = {
    ("floor", "typical", ""): 1.4,
    ("floor", "dense", ""): 2.5,
    ("floor", "typical", "-l"): 1.4,
    ("floor", "dense", "-l"): 1.8,
    ("ir", "typical", ""): 1.6,
    ("ir", "dense", ""): 5.0,
    ("ir", "typical", "-l"): 3.0,
    ("ir", "dense", "-l"): 8.0,
    ("ir", "named reference", ""): 11,
    ("peak", "pipe", "-l"): 4,
    ("peak", "file", "-l"): 16,
}
for (kind, what, flag), goal in list(GOALS.items()):
    if what == "typical":
        GOALS[(kind, "pages", flag)] = goal
OUTPUTS = ("result.out", "html.out", "cat.out", "sed.out")

Builds = []  # (name, absolute path)
Commits = {}  # build name -> the commit it was built from, as printed
Results = {}  # (kind, profile or way, flag, size, build name) -> figure
Ranges = {}  # the same keys, for timings -> (lowest, highest) ratio of a round
Notes = []


def clear_outputs():
    for name in OUTPUTS:
        if os.path.exists(name):
            os.remove(name)


def timed(argv, stdout_path):
    """Runs argv once from a clean directory; returns its wall seconds."""
    clear_outputs()
    actions = [(os.POSIX_SPAWN_OPEN, 1, stdout_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status, _ = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed with status {os.waitstatus_to_exitcode(status)}")
    return wall


def digest(path):
    """A hash of the file, leaving out the listing's time of the run."""
    h = hashlib.sha256()
    if os.path.exists(path):
        with open(path, "rb") as f:
            head = f.read(1 << 16)
            h.update(re.sub(rb" generated on [^\n]*", b"", head, count=1))
            while chunk := f.read(1 << 20):
                h.update(chunk)
    return h.hexdigest()


def output_size(path):
    return os.path.getsize(path) if os.path.exists(path) else 0


def speed(profile, size, src, runs, sed, floor, limit):
    """Times every command on src; records each one's median ratios to the
    floor, to the limit and to cat."""
    commands = [("cat", "", [shutil.which("cat"), src], "cat.out")]
    if sed:
        commands.append(("sed", "", [shutil.which("env"), "LC_ALL=C", "sed", "s/<[^>]*>//g", src],
                         "sed.out"))
    for name, path in Builds:
        commands.append((name, "", [path, src], os.devnull))
        commands.append((name, "-l", [path, "-l", src], os.devnull))
    # One round untimed warms the page cache and each binary, shows whether
    # the builds agree on the output, and tells the floor how much to write:
    # what the first build wrote.
    outputs = {"": {}, "-l": {}}
    written = {}
    for name, flag, argv, out in commands:
        timed(argv, out)
        if name not in ("cat", "sed"):
            outputs[flag][name] = (digest("result.out"), digest("html.out"))
            if name == Builds[0][0]:
                written[flag] = [str(output_size("result.out"))] + \
                    ([str(output_size("html.out"))] if flag else [])
    for flag, seen in outputs.items():
        if len(set(seen.values())) > 1:
            Notes.append(f"outputs of {flag or 'plain'} runs differ between builds "
                         f"on {profile} {size} MiB")
    floors = [("floor", flag, [floor, src] + written[flag], os.devnull) for flag in ("", "-l")]
    for _, flag, argv, out in floors:
        timed(argv, out)
        wrote = [str(output_size("result.out"))] + ([str(output_size("html.out"))] if flag else [])
        if wrote != written[flag]:
            sys.exit(f"the floor wrote {wrote} bytes where morvel{' ' + flag if flag else ''} "
                     f"wrote {written[flag]}")
    limits = [("limit", flag, limit + ([flag] if flag else []) + [src], os.devnull)
              for flag in ("", "-l")]
    for _, flag, argv, out in limits:
        timed(argv, out)
        Results[("volume", profile, flag, size, "")] = [
            output_size(name) / int(morvel) for name, morvel in zip(("result.out", "html.out"),
                                                                     written[flag])]
    commands[1:1] = floors + limits
    walls = [[] for _ in commands]
    for _ in range(runs):
        for i, (_, _, argv, out) in enumerate(commands):
            walls[i].append(timed(argv, out))
    floor_walls = {flag: walls[1 + i] for i, flag in enumerate(("", "-l"))}
    limit_walls = {flag: walls[3 + i] for i, flag in enumerate(("", "-l"))}
    def record(key, times, base):
        ratios = [a / b for a, b in zip(times, base)]
        Results[key] = statistics.median(ratios)
        Ranges[key] = (min(ratios), max(ratios))

    for (name, flag, _, _), times in zip(commands, walls):
        record(("speed", profile, flag, size, name), times, walls[0])
        if name == "limit":
            record(("floor", profile, flag, size, "limit"), times, floor_walls[flag])
        elif name not in ("cat", "sed", "floor"):
            record(("floor", profile, flag, size, name), times, floor_walls[flag])
            record(("limit", profile, flag, size, name), times, limit_walls[flag])
    for name, i in (("cat", 0), ("floor", 1), ("floor -l", 2)):
        Results[("rate", profile, name, size, "")] = \
            os.path.getsize(src) / statistics.median(walls[i]) / 1e6


def peak_kib(argv, stdin=None):
    """Peak resident KiB of argv alone, measured by GNU time."""
    clear_outputs()
    subprocess.run(["/usr/bin/time", "-f", "%M", "-o", "peak"] + argv, stdin=stdin,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open("peak") as f:
        return int(f.read().split()[-1])


def memory(src):
    for name, path in Builds:
        on_file = peak_kib([path, "-l", src])
        cat = subprocess.Popen(["cat", src], stdout=subprocess.PIPE)
        through_pipe = peak_kib([path, "-l", "/dev/stdin"], stdin=cat.stdout)
        cat.stdout.close()
        if cat.wait() != 0:
            sys.exit("cat failed feeding the pipe")
        for way, kib in (("file", on_file), ("pipe", through_pipe)):
            key = ("peak", way, "-l", None, name)
            Results[key] = max(Results.get(key, 0), kib / 1024)


def counted(argv):
    """Callgrind's instruction total for one run."""
    clear_outputs()
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=callgrind.out"] + argv,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open("callgrind.out") as f:
        total = re.search(r"^(?:summary|totals): (\d+)", f.read(), re.M)
    os.remove("callgrind.out")
    return int(total.group(1))


# A named reference, "&name;", and the tag of the same length that takes
# its place when its cost is counted: "<name>".
NAMED = re.compile(rb"&([A-Za-z][A-Za-z0-9]*);")


def instructions(profile, src):
    """Callgrind's instruction total per input byte, with and without -l; on
    dense markup, also the instructions a named reference costs over a tag
    of its length in its place (the same items, the same blocks)."""
    nbytes = os.path.getsize(src)
    plain = {}  # each build's count without -l
    for name, path in Builds:
        for flag in ("", "-l"):
            total = counted([path] + ([flag] if flag else []) + [src])
            Results[("ir", profile, flag, None, name)] = total / nbytes
            if not flag:
                plain[name] = total
    if profile != "dense":
        return
    with open(src, "rb") as f:
        text, names = NAMED.subn(rb"<\1>", f.read())
    tagged = "tagged.html"
    with open(tagged, "wb") as f:
        f.write(text)
    for name, path in Builds:
        Results[("ir", "named reference", "", None, name)] = \
            (plain[name] - counted([path, tagged])) / names
    os.remove(tagged)


def make_input(tool, profile, size, path, pages):
    if profile != "pages":
        with open(path, "wb") as f:
            subprocess.run([tool, profile, str(size)], stdout=f, check=True)
        return
    # The pages one after another, in name order, again until the size.
    want = size << 20
    names = sorted(os.path.join(d, f) for d, _, fs in os.walk(pages) for f in fs
                   if f.endswith((".html", ".htm")))
    with open(path, "wb") as out:
        while want > 0:
            before = want
            for name in names:
                with open(name, "rb") as f:
                    data = f.read(want)
                out.write(data)
                want -= len(data)
                if want == 0:
                    break
            if want == before:
                sys.exit(f"no HTML pages under {pages}")


def compiler_of(path):
    """The compiler named in the binary's .comment section, if any."""
    with open(path, "rb") as f:
        found = re.findall(rb"(GCC: \([^)]*\) [\d.]+|clang version [\d.]+)", f.read())
    return found[-1].decode().replace("GCC: ", "GCC ") if found else "an unknown compiler"


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    cores = len(os.sched_getaffinity(0))
    return f"{model}, {cores} CPUs, Linux {os.uname().release}"


def cpu_times():
    """(busy, total) jiffies of all CPUs since boot."""
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    idle = fields[3] + (fields[4] if len(fields) > 4 else 0)  # idle and iowait
    return sum(fields) - idle, sum(fields)


def commit_of(path):
    """The commit of the source tree a CMake build at path came from."""
    cache = os.path.join(os.path.dirname(path), "CMakeCache.txt")
    if not os.path.exists(cache):
        return "commit unknown"
    with open(cache) as f:
        found = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", f.read(), re.M)
    source = found.group(1) if found else ""

    def git(*args):
        r = subprocess.run(["git", "-C", source] + list(args), capture_output=True, text=True)
        return r.stdout.strip() if r.returncode == 0 else None

    top = git("rev-parse", "--show-toplevel")
    if not source or top is None or os.path.realpath(top) != os.path.realpath(source):
        return "commit unknown"  # not a checkout of its own (an exported tree, say)
    dirty = git("status", "--porcelain", "--untracked-files=no")
    return git("rev-parse", "--short", "HEAD") + (" with uncommitted changes" if dirty else "")


def row(label, key, fmt):
    """One table row: the figure for each build, the goal and whether each met it."""
    kind, what, flag, size = key
    cells, met = [], []
    goal = GOALS.get((kind, what, flag))
    for name, _ in Builds:
        value = Results.get((kind, what, flag, size, name))
        spread = Ranges.get((kind, what, flag, size, name))
        cells.append("—" if value is None else fmt.format(value) + (
            "" if spread is None else f" ({fmt.format(spread[0])}–{fmt.format(spread[1])})"))
        if goal is not None:
            verdict = "not measured" if value is None else "met" if value <= goal else "not met"
            met.append(("" if len(Builds) == 1 else name + ": ") + verdict)
    print(f"| {label} | " + " | ".join(cells) +
          f" | {'—' if goal is None else '≤ ' + str(goal)} | {', '.join(met) or '—'} |")


def print_table(started, load, work_dir, sizes, runs, sed, limit_form):
    compilers = {name: compiler_of(path) for name, path in Builds}
    if len(set(compilers.values())) == 1:
        built = "with " + compilers["morvel"]
    else:
        built = "; ".join(f"{name} with {c}" for name, c in compilers.items())
    rates = "; ".join(
        f"{p} {s} MiB: cat {Results[('rate', p, 'cat', s, '')]:.0f}, floor "
        f"{Results[('rate', p, 'floor', s, '')]:.0f}, floor -l "
        f"{Results[('rate', p, 'floor -l', s, '')]:.0f} MB/s" for p in Profiles for s in sizes)
    print(f"Measured {started:%Y-%m-%d %H:%M} UTC on {machine()}; built {built}.")
    print("Builds: " + ", ".join(f"{name} = {Commits[name]}" for name, _ in Builds) + ".")
    print(f"Load: load averages (1, 5, 15 min) {load[0]} before, {load[1]} after; all CPUs {load[2]:.0f} % busy "
          f"while it ran, its own one CPU included.")
    print(f"File to file in {work_dir}, sizes {','.join(map(str, sizes))} MiB, {runs} "
          f"alternating round{'s' if runs > 1 else ''}; each × figure is the median of the "
          f"rounds' ratios, their lowest and highest in brackets; {rates}.")
    volumes = "; ".join(
        f"{p}{' -l' if flag else ''} {s} MiB "
        + " and ".join(f"{v:.3f}" for v in Results[("volume", p, flag, s, "")])
        for flag in ("", "-l") for p in Profiles for s in sizes)
    print(f"The limit ran {limit_form}; it wrote, as a multiple of what {Builds[0][0]} "
          f"wrote (result.out, and html.out with -l): {volumes}.")
    print()
    print("| figure | " + " | ".join(name for name, _ in Builds) + " | goal | met |")
    print("|---|" + "---:|" * len(Builds) + "---:|---|")
    for flag, shown in (("", ""), ("-l", " -l")):
        for profile in Profiles:
            for size in sizes:
                row(f"{profile}{shown}, {size} MiB, × floor", ("floor", profile, flag, size),
                    "{:.2f}")
                row(f"{profile}{shown}, {size} MiB, × limit", ("limit", profile, flag, size),
                    "{:.2f}")
                row(f"{profile}{shown}, {size} MiB, × cat", ("speed", profile, flag, size),
                    "{:.2f}")
    for flag, shown in (("", ""), ("-l", " -l")):  # the same whatever the build: shown once
        for profile in Profiles:
            for size in sizes:
                key = ("floor", profile, flag, size, "limit")
                low, high = Ranges[key]
                print(f"| {profile}{shown}, the limit, {size} MiB, × floor | "
                      f"{Results[key]:.2f} ({low:.2f}–{high:.2f}) |" +
                      " |" * (len(Builds) - 1) + " — | — |")
    if sed:  # the same whatever the build: shown once
        for profile in Profiles:
            for size in sizes:
                value = Results[("speed", profile, "", size, "sed")]
                print(f"| {profile}, sed, {size} MiB, × cat | {value:.2f} |" +
                      " |" * (len(Builds) - 1) + " — | — |")
    for flag, shown in (("", ""), ("-l", " -l")):
        for profile in Profiles:
            row(f"instructions per byte, {profile}{shown} ({PREFIX_MIB} MiB)",
                ("ir", profile, flag, None), "{:.2f}")
    row(f"instructions a named reference, dense ({PREFIX_MIB} MiB), over a tag in its place",
        ("ir", "named reference", "", None), "{:.1f}")
    row("peak MiB -l, through a pipe", ("peak", "pipe", "-l", None), "{:.1f}")
    row("peak MiB -l, on a file", ("peak", "file", "-l", None), "{:.1f}")
    for note in Notes:
        print(f"\nNote: {note}.")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--morvel", default=os.path.join(here, "..", "build", "morvel"),
                    help="the build to measure, as PATH[@COMMIT]")
    ap.add_argument("--make-input",
                    default=os.path.join(here, "..", "build", "bench", "make_input"))
    ap.add_argument("--floor", default=os.path.join(here, "..", "build", "bench", "io_floor"))
    ap.add_argument("--limit", default=os.path.join(here, "..", "build", "bench", "limit"))
    ap.add_argument("--limit-form", help="the limit's form, as its -f takes it, for a forced build")
    ap.add_argument("--sizes", default="256", help="input sizes in MiB, comma-separated")
    ap.add_argument("--runs", type=int, default=7, help="timed rounds per input")
    ap.add_argument("--also", action="append", default=[],
                    help="another morvel build to measure, as NAME=PATH[@COMMIT]")
    ap.add_argument("--pages", help="a folder of real HTML pages: a third profile, made of them")
    ap.add_argument("--sed", action="store_true",
                    help="time an LC_ALL=C sed tag strip as well (slow)")
    args = ap.parse_args()

    for name, item in [("morvel", args.morvel)] + [a.partition("=")[::2] for a in args.also]:
        path, _, commit = item.partition("@")
        Builds.append((name, os.path.abspath(path)))
        Commits[name] = commit or commit_of(os.path.abspath(path))
    if args.pages:
        Profiles.append("pages")
    make_tool = os.path.abspath(args.make_input)
    floor = os.path.abspath(args.floor)
    limit = [os.path.abspath(args.limit)] + (["-f", args.limit_form] if args.limit_form else [])
    for path in [make_tool, floor, limit[0]] + [path for _, path in Builds]:
        if not os.access(path, os.X_OK):
            sys.exit(f"{path} is not an executable: build it first")
    sizes = [int(s) for s in args.sizes.split(",")]
    if not os.access("/usr/bin/time", os.X_OK):
        sys.exit("needs GNU time: apt-get install time")
    has_valgrind = shutil.which("valgrind") is not None
    if not has_valgrind:
        Notes.append("valgrind not found (apt-get install valgrind): instructions not counted")
    started = datetime.datetime.now(datetime.timezone.utc)
    load_before = "/".join(f"{x:.1f}" for x in os.getloadavg())
    busy_before = cpu_times()
    work_dir = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    work = tempfile.mkdtemp(prefix="morvel-bench.", dir=work_dir)
    os.chdir(work)
    try:
        # The limit's form, as it names it: "limit: the avx512 form".
        limit_form = subprocess.run(limit + ["-v", os.devnull], capture_output=True, text=True,
                                    check=True).stderr.split(": ", 1)[-1].strip()
        clear_outputs()
        for profile in Profiles:
            src = f"{profile}.html"
            for size in sizes:
                make_input(make_tool, profile, size, src, args.pages)
                speed(profile, size, src, args.runs, args.sed, floor, limit)
                memory(src)
            if has_valgrind:
                make_input(make_tool, profile, PREFIX_MIB, src, args.pages)
                instructions(profile, src)
            os.remove(src)
    finally:
        os.chdir("/")
        shutil.rmtree(work)
    busy_after = cpu_times()
    busy = 100 * (busy_after[0] - busy_before[0]) / max(1, busy_after[1] - busy_before[1])
    load = (load_before, "/".join(f"{x:.1f}" for x in os.getloadavg()), busy)
    print_table(started, load, work_dir, sizes, args.runs, args.sed, limit_form)

if __name__ == "__main__":
    main()
