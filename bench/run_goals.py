#!/usr/bin/env python3
"""Times lumq and its peers on the same files and prints every speed goal's ratio.

usage: run_goals.py --lumq LUMQ --lumq-bench LUMQ_BENCH --texts DIR --work DIR
                    [--chart SVG] [--rounds-scale F] [--skip-slow-peers] [--cold-idle S]

DIR holds english-4.3M.txt (the King James Bible), text-50M.txt and ascii-200M.txt, as
bench/texts.sh makes them; the dense inputs, the empty and 1 KB files and the hundred files of
0.5 MB are made in the work folder. Every figure is a whole-process wall time: the commands of
one comparison run in turn, A B A B (each round in an order of its own), for a number of
rounds, and each one's median counts, so a load that comes and goes on a shared machine falls
on all of them alike. The goals are ratios of such medians.

Warm and cold: this kind of virtual machine hands memory that was freed back to its host
within seconds, and the first touch of such a page costs far more than that of one freed a
moment ago. So every timed run of the goal tables is warm: right before it the bench touches
as much fresh memory as the run's input and output need, and frees it. The cold table runs the
same commands after an idle of --cold-idle seconds instead, as a user's first command of the
day would run. Peak memory and the pages a run touched (minor page faults) are read in one
more run of each lumq command under /usr/bin/time. Prints Markdown on standard output; with
--chart, draws compressed size against compression time as SVG.
"""
import argparse
import hashlib
import math
import mmap
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

TIME = "/usr/bin/time"
MIB = 1024 * 1024
PAGE = mmap.PAGESIZE


def touch_memory(count):
    """Maps `count` fresh bytes, writes one byte a page and unmaps them: the pages a run is about
    to take are then ones the host has just handed over, as after any command that used as
    much memory."""
    if count <= 0:
        return
    block = mmap.mmap(-1, count)
    for offset in range(0, count, PAGE):
        block[offset] = 1
    block.close()


def warming(count):
    return lambda: touch_memory(count)


def say(message):
    print(f"run_goals.py: {message}", file=sys.stderr, flush=True)


class Command:
    """One command line with its redirections; `name` is how the tables call it."""

    def __init__(self, name, argv, stdout=os.devnull, env=None, before=None):
        self.name = name
        self.argv = argv
        self.stdout = stdout
        self.env = dict(os.environ)
        self.env.pop("LUMQ_THREADS", None)
        self.env.update(env or {})
        self.before = before  # run before each timed run, not timed
        self.dirtied = None  # bytes of page cache the last measured run dirtied

    def run(self):
        if self.before is not None:
            self.before()
        with open(os.devnull, "rb") as stdin, open(self.stdout, "wb") as stdout:
            start = time.perf_counter()
            status = subprocess.call(self.argv, stdin=stdin, stdout=stdout,
                                     stderr=subprocess.DEVNULL, env=self.env)
            elapsed = time.perf_counter() - start
        if status != 0:
            sys.exit(f"run_goals.py: {' '.join(self.argv)} exited with status {status}")
        return elapsed

    def peak_kib(self):
        """The largest resident set of one run, as GNU time reports it."""
        return self.peak_and_pages()[0]

    def peak_and_pages(self):
        """The largest resident set of one run in KiB and the pages it touched first (its minor
        page faults), as GNU time reports them."""
        if self.before is not None:
            self.before()
        report = os.path.join(os.path.dirname(self.stdout) or ".", ".peak")
        if self.stdout == os.devnull:
            report = "/tmp/run_goals.peak"
        with open(os.devnull, "rb") as stdin, open(self.stdout, "wb") as stdout:
            run = subprocess.Popen([TIME, "-q", "-f", "%M %R", "-o", report, "--"] + self.argv,
                                   stdin=stdin, stdout=stdout, stderr=subprocess.DEVNULL,
                                   env=self.env)
            self.dirtied = dirtied_by(run.pid)
            if run.wait() != 0:
                sys.exit(f"run_goals.py: {' '.join(self.argv)} exited with status {run.returncode}")
        with open(report) as f:
            words = f.read().split()
        os.remove(report)
        return int(words[-2]), int(words[-1])


def dirtied_by(pid):
    """Waits for process `pid` to end, without reaping it, and returns the bytes of page cache
    it and the children it reaped dirtied (write_bytes of /proc/PID/io): its output, written or
    mapped; or None where that cannot be read."""
    os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT)
    try:
        with open(f"/proc/{pid}/io") as f:
            for line in f:
                if line.startswith("write_bytes:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def medians(commands, rounds, idle=0.0):
    """Runs the commands in turn for `rounds` rounds; returns each one's median seconds.

    Each round takes the commands in an order of its own (the same in every run of the bench),
    so that no command always follows the same one: here the lumq run right after the
    four-thread peers came out 7 to 14 ms slower than the same run elsewhere in the round, and
    with a fixed order that was always lumq -n on one thread, which three goals divide by."""
    times = {c.name: [] for c in commands}
    order = list(commands)
    shuffler = random.Random(len(commands))
    for _ in range(rounds):
        for c in order:
            if idle:
                time.sleep(idle)
            times[c.name].append(c.run())
        shuffler.shuffle(order)
    return {name: statistics.median(values) for name, values in times.items()}


def make_inputs(texts, work):
    """Copies the texts beside the outputs and makes the generated inputs."""
    os.makedirs(work, exist_ok=True)
    inputs = {}
    for key, name in (("kjv", "english-4.3M.txt"), ("mixed", "text-50M.txt"),
                      ("ascii", "ascii-200M.txt")):
        path = os.path.join(work, name)
        shutil.copyfile(os.path.join(texts, name), path)
        inputs[key] = path
    generated = {
        "ab": ("ab-20M.txt", b"ab" * 10_000_000),
        "one": ("one-byte-20M.txt", b"a" * 20_000_000),
        "empty": ("empty.txt", b""),
    }
    with open(inputs["kjv"], "rb") as f:
        generated["small"] = ("small-1K.txt", f.read(1024))
    for key, (name, content) in generated.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(content)
        inputs[key] = path
    pieces = os.path.join(work, "pieces")
    os.makedirs(pieces, exist_ok=True)
    with open(inputs["mixed"], "rb") as f:
        mixed = f.read()
    inputs["pieces"] = []
    for i in range(100):
        path = os.path.join(pieces, f"piece-{i:03d}.txt")
        with open(path, "wb") as f:
            f.write(mixed[i * 500_000:(i + 1) * 500_000])
        inputs["pieces"].append(path)
    return inputs


def lumq_output(path):
    return path[:-3] + "lmq"


def size(path):
    return os.path.getsize(path)


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def fmt_ratio(value):
    return f"{value:.3f}" if value < 10 else f"{value:.1f}"


class Report:
    def __init__(self):
        self.goals = []  # (goal, text, measured, target, met)

    def goal(self, what, text, measured, target, at_most=True):
        met = measured <= target if at_most else measured >= target
        bound = ("<= " if at_most else ">= ") + f"{target:g}"
        self.goals.append((what, text, fmt_ratio(measured), bound, "yes" if met else "NO"))

    def context(self, what, text, measured):
        """A ratio shown beside the goals, with no target of its own."""
        self.goals.append((what + " (context)", text, fmt_ratio(measured), "-", "-"))


def compression_peers(path, work, have_pigz):
    stem = os.path.join(work, os.path.basename(path))
    warm = warming(2 * size(path))
    peers = [Command("lz4", ["lz4", "-q", "-c", path], stem + ".lz4", before=warm),
             Command("gzip -9", ["gzip", "-9", "-c", path], stem + ".gz", before=warm),
             Command("zstd -3", ["zstd", "-3", "-T1", "-q", "-c", path], stem + ".zst",
                     before=warm),
             Command("zstd -3 -T4", ["zstd", "-3", "-T4", "-q", "-c", path], stem + ".T4.zst",
                     before=warm)]
    if have_pigz:
        peers.append(Command("pigz -9 (4 threads)", ["pigz", "-9", "-p", "4", "-c", path],
                             stem + ".pigz.gz"))
    slow = [Command("zstd -19", ["zstd", "-19", "-T1", "-q", "-c", path], stem + ".19.zst"),
            Command("xz -6", ["xz", "-6", "-T1", "-c", path], stem + ".xz")]
    return peers, slow


def lumq_commands(lumq, path, thread_counts):
    commands = []
    warm = warming(2 * size(path))
    for threads in thread_counts:
        commands.append(Command(f"lumq -n -q, {threads} thread{'s' if threads > 1 else ''}",
                                [lumq, "-n", "-q", path], env={"LUMQ_THREADS": str(threads)},
                                before=warm))
    commands.append(Command("lumq -q, 1 thread", [lumq, "-q", path], env={"LUMQ_THREADS": "1"},
                            before=warm))
    commands.append(Command("lumq -r -q, 1 thread", [lumq, "-r", "-q", path],
                            env={"LUMQ_THREADS": "1"}, before=warm))
    return commands


def lumq_size(command, path):
    """Runs a lumq command once and keeps its output under a name of its own."""
    command.run()
    kept = path + "." + command.name.replace(" ", "_").replace(",", "") + ".lmq"
    os.replace(lumq_output(path), kept)
    return kept


def bench_text(key, label, path, args, report, tables, chart_points, have_pigz):
    lumq = args.lumq
    scale = args.rounds_scale
    big = size(path) > 10_000_000
    rounds = max(1, round((5 if big else 15) * scale))
    peers, slow = compression_peers(path, args.work, have_pigz)
    lumqs = lumq_commands(lumq, path, (1, 2, 4))
    say(f"{label}: compression, {rounds} rounds of {len(peers) + len(lumqs)} commands")
    times = medians(peers + lumqs, rounds)
    if not args.skip_slow_peers:
        say(f"{label}: zstd -19 and xz -6, {1 if big else 3} round(s)")
        times.update(medians(slow, 1 if big else 3))
    else:
        slow = []
    sizes = {c.name: size(c.stdout) for c in peers + slow}
    outputs = {c.name: lumq_size(c, path) for c in lumqs}
    sizes.update({name: size(out) for name, out in outputs.items()})
    same = len({digest(outputs[c.name]) for c in lumqs[:3]}) == 1

    t_n1 = times["lumq -n -q, 1 thread"]
    t_n4 = times["lumq -n -q, 4 threads"]
    t_lz4 = times["lz4"]
    report.goal("lumq -n -q / lz4", label, t_n1 / t_lz4, 1.0)
    report.goal("lumq -q / lz4", label, times["lumq -q, 1 thread"] / t_lz4, 1.1)
    report.goal("lumq -r -q / lumq -n -q", label, times["lumq -r -q, 1 thread"] / t_n1, 1.3)
    report.goal("lumq -n -q with 4 threads / lz4", label, t_n4 / t_lz4, 0.5)
    report.context("lumq -n -q / gzip -9", label, t_n1 / times["gzip -9"])
    report.context("lumq -n -q / zstd -3", label, t_n1 / times["zstd -3"])
    report.context("lumq -n -q with 4 threads / zstd -3 -T4", label, t_n4 / times["zstd -3 -T4"])

    # Expansion of the lumq -n output against lz4 -d, zstd -d of zstd -3's and gzip -d, all
    # to /dev/null, each right after as much fresh memory as the text was touched.
    lmq = outputs["lumq -n -q, 1 thread"]
    stem = os.path.join(args.work, os.path.basename(path))
    warm = warming(size(path))
    expand = [Command("lumq -d", [lumq, "-d", lmq], before=warm),
              Command("lz4 -d", ["lz4", "-d", "-q", "-c", stem + ".lz4"], before=warm),
              Command("zstd -d", ["zstd", "-d", "-q", "-c", stem + ".zst"], before=warm),
              Command("gzip -d", ["gzip", "-d", "-c", stem + ".gz"], before=warm)]
    d_rounds = max(1, round((9 if big else 21) * scale))
    say(f"{label}: expansion, {d_rounds} rounds")
    d_times = medians(expand, d_rounds)
    check = subprocess.run([lumq, "-d", lmq], stdout=subprocess.PIPE, check=True).stdout
    with open(path, "rb") as f:
        if check != f.read():
            sys.exit(f"run_goals.py: lumq -d of the lumq -n output of {label} differs from it")
    report.goal("lumq -d / lz4 -d", label, d_times["lumq -d"] / d_times["lz4 -d"], 0.25)
    report.context("lumq -d / zstd -d", label, d_times["lumq -d"] / d_times["zstd -d"])

    cold = bench_cold(args, label, peers, lumqs, expand)

    # Peak memory of one file, against 1.5 x input + 16 MiB, at every thread count, and the
    # pages each run touched first.
    budget = 1.5 * size(path) / 1024 + 16 * 1024
    measured = {c.name: c.peak_and_pages() for c in lumqs + expand[:1]}
    peaks = {name: peak for name, (peak, _) in measured.items() if name != "lumq -d"}
    pages = {name: touched for name, (_, touched) in measured.items()}
    dirtied = {c.name: c.dirtied for c in lumqs + expand[:1]}
    os.remove(lumq_output(path))
    worst = max(peaks.values())
    report.goal("lumq peak memory / (1.5 x input + 16 MiB)", label, worst / budget, 1.0)

    rows = []
    for c in peers + slow + lumqs:
        rows.append((c.name, times[c.name], sizes[c.name], sizes[c.name] / size(path),
                     peaks.get(c.name), pages.get(c.name), dirtied.get(c.name)))
    tables.append((label, size(path), rows, d_times, same, budget, cold,
                   (pages["lumq -d"], dirtied["lumq -d"])))
    chart_points[label] = [(name, t, s) for name, t, s, _, _, _, _ in rows
                           if not name.startswith("lumq -r")]
    for c in peers + slow:
        os.remove(c.stdout)
    for out in outputs.values():
        os.remove(out)


def bench_cold(args, label, peers, lumqs, expand):
    """The one-thread commands and the four-thread ones again, each after an idle of
    args.cold_idle seconds and without touching memory first: what a first command after a
    pause costs on this machine. Returns each command's median seconds."""
    if args.cold_idle <= 0:
        return {}
    wanted = {"lz4", "zstd -3", "zstd -3 -T4", "lumq -n -q, 1 thread", "lumq -q, 1 thread",
              "lumq -n -q, 4 threads"}
    commands = []
    for c in [c for c in peers + lumqs if c.name in wanted] + expand[:3]:
        cold = Command(c.name, c.argv, c.stdout)
        cold.env = c.env
        commands.append(cold)
    rounds = max(1, round(3 * args.rounds_scale))
    say(f"{label}: cold runs, {rounds} rounds of {len(commands)} commands, "
        f"{args.cold_idle:g} s idle before each")
    return medians(commands, rounds, idle=args.cold_idle)


def bench_large(args, inputs, report, large_rows):
    """Four threads on 200 MB of printable text against zstd -3 on four threads."""
    path = inputs["ascii"]
    stem = os.path.join(args.work, os.path.basename(path))
    warm = warming(2 * size(path))
    commands = [Command("zstd -3 -T4", ["zstd", "-3", "-T4", "-q", "-c", path], stem + ".zst",
                        before=warm),
                Command("lz4", ["lz4", "-q", "-c", path], stem + ".lz4", before=warm),
                Command("lumq -n -q, 4 threads", [args.lumq, "-n", "-q", path],
                        env={"LUMQ_THREADS": "4"}, before=warm)]
    rounds = max(1, round(3 * args.rounds_scale))
    say(f"printable text, 200 MB: {rounds} rounds")
    times = medians(commands, rounds)
    label = "printable text, 200 MB"
    report.goal("lumq -n -q with 4 threads / zstd -3 -T4", label,
                times["lumq -n -q, 4 threads"] / times["zstd -3 -T4"], 0.8)
    report.context("lumq -n -q with 4 threads / lz4", label,
                   times["lumq -n -q, 4 threads"] / times["lz4"])
    peak, pages = commands[2].peak_and_pages()
    budget = 1.5 * size(path) / 1024 + 16 * 1024
    report.goal("lumq peak memory / (1.5 x input + 16 MiB)", label, peak / budget, 1.0)
    large_rows.append((label, size(path), [(c.name, times[c.name], size(c.stdout)
                                            if c.stdout != os.devnull else size(lumq_output(path)))
                                           for c in commands], pages))
    for c in commands[:2]:
        os.remove(c.stdout)
    os.remove(lumq_output(path))


def bench_dense(args, inputs, report, dense_rows):
    for key, label in (("ab", '"ab" x 10M (20 MB)'), ("one", "20 MB of one byte")):
        path = inputs[key]
        commands = [Command("gzip -9", ["gzip", "-9", "-c", path], path + ".gz"),
                    Command("lumq -n -q, 1 thread", [args.lumq, "-n", "-q", path],
                            env={"LUMQ_THREADS": "1"})]
        rounds = max(1, round(5 * args.rounds_scale))
        say(f"{label}: {rounds} rounds")
        times = medians(commands, rounds)
        ratio = times["lumq -n -q, 1 thread"] / times["gzip -9"]
        report.goal("lumq -n -q / gzip -9", label, ratio, 1.0)
        dense_rows.append((label, times["gzip -9"], times["lumq -n -q, 1 thread"],
                           size(path + ".gz"), size(lumq_output(path))))
        os.remove(path + ".gz")
        os.remove(lumq_output(path))


def bench_small(args, inputs, report, small_rows):
    for key, label in (("empty", "empty file"), ("small", "1 KB file")):
        path = inputs[key]
        commands = [Command("gzip -9", ["gzip", "-9", "-k", "-f", path]),
                    Command("lumq -q", [args.lumq, "-q", path])]
        rounds = max(5, round(61 * args.rounds_scale))
        say(f"{label}: {rounds} rounds")
        times = medians(commands, rounds)
        report.goal("lumq -q / gzip -9", label, times["lumq -q"] / times["gzip -9"], 1.2)
        small_rows.append((label, times["gzip -9"], times["lumq -q"]))
        for out in (path + ".gz", lumq_output(path)):
            if os.path.exists(out):
                os.remove(out)


def bench_many(args, inputs, report, many_rows):
    pieces = inputs["pieces"]
    one = Command("lumq -q, 100 files, 1 thread", [args.lumq, "-q"] + pieces,
                  env={"LUMQ_THREADS": "1"})
    four = Command("lumq -q, 100 files, 4 threads", [args.lumq, "-q"] + pieces,
                   env={"LUMQ_THREADS": "4"})
    rounds = max(1, round(5 * args.rounds_scale))
    say(f"100 files of 0.5 MB: {rounds} rounds")
    times = medians([one, four], rounds)
    ratio = times[one.name] / times[four.name]
    report.goal("100 files of 0.5 MB, one thread / four threads", "100 x 0.5 MB", ratio, 3.0,
                at_most=False)
    many_rows.append((times[one.name], times[four.name]))
    for path in pieces:
        os.remove(lumq_output(path))


def bench_warm(args, inputs, warm_rows):
    """The single-thread goals on the Bible again, the bench and its commands held to one
    processor.

    On a virtual machine a processor that has been idle for a few tenths of a second can run a
    process that starts on it markedly slower for its first tens of milliseconds, and the
    scheduler often starts a new process on such a one: a run of 50 ms pays for it, one of
    500 ms hardly. Held to one processor, which the runs keep busy one after the other, every
    command starts warm. The goal table keeps the plain runs; these show what is left of the
    ratios without that cost. The commands inherit the hold, so starting them costs what it
    costs elsewhere."""
    try:
        everywhere = os.sched_getaffinity(0)
    except (AttributeError, OSError):
        return None
    cpu = max(everywhere)
    path = inputs["kjv"]
    lumq = args.lumq
    one = {"LUMQ_THREADS": "1"}
    zst = path + ".warm.zst"
    lz4 = path + ".warm.lz4"
    compress = [Command("lz4", ["lz4", "-q", "-c", path], lz4),
                Command("gzip -9", ["gzip", "-9", "-c", path], path + ".warm.gz"),
                Command("lumq -n -q", [lumq, "-n", "-q", path], env=one),
                Command("lumq -q", [lumq, "-q", path], env=one),
                Command("lumq -r -q", [lumq, "-r", "-q", path], env=one)]
    expand = [Command("lumq -d", [lumq, "-d", lumq_output(path)]),
              Command("lz4 -d", ["lz4", "-d", "-q", "-c", lz4]),
              Command("zstd -d", ["zstd", "-d", "-q", "-c", zst])]
    rounds = max(1, round(15 * args.rounds_scale))
    d_rounds = max(1, round(21 * args.rounds_scale))
    os.sched_setaffinity(0, {cpu})
    try:
        say(f"King James Bible on processor {cpu} alone: compression, {rounds} rounds")
        times = medians(compress, rounds)
        subprocess.check_call(["zstd", "-3", "-T1", "-q", "-f", path, "-o", zst])
        subprocess.check_call([lumq, "-n", "-q", path], stdout=subprocess.DEVNULL,
                              env=dict(os.environ, LUMQ_THREADS="1"))
        say(f"King James Bible on processor {cpu} alone: expansion, {d_rounds} rounds")
        times.update(medians(expand, d_rounds))
    finally:
        os.sched_setaffinity(0, everywhere)
    for out in (path + ".warm.gz", zst, lz4, lumq_output(path)):
        os.remove(out)
    t_n = times["lumq -n -q"]
    warm_rows.extend([
        ("lumq -n -q / lz4", t_n / times["lz4"], "<= 1"),
        ("lumq -q / lz4", times["lumq -q"] / times["lz4"], "<= 1.1"),
        ("lumq -r -q / lumq -n -q", times["lumq -r -q"] / t_n, "<= 1.3"),
        ("lumq -d / lz4 -d", times["lumq -d"] / times["lz4 -d"], "<= 0.25"),
        ("lumq -n -q / gzip -9 (context)", t_n / times["gzip -9"], "-"),
        ("lumq -d / zstd -d (context)", times["lumq -d"] / times["zstd -d"], "-"),
    ])
    return cpu, times


def in_memory(args, inputs):
    say("lumq_bench: preparation, compression and expansion in memory")
    return subprocess.run([args.lumq_bench, "-k", "5", inputs["kjv"], inputs["mixed"]],
                          stdout=subprocess.PIPE, check=True, text=True).stdout


def draw_chart(path, chart_points, sizes_of):
    """Compressed size (share of the input) against compression time, one panel per text."""
    width, height, margin = 520, 380, 56
    panels = list(chart_points.items())
    total_width = width * len(panels)
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{total_width}" height="{height}" '
             f'viewBox="0 0 {total_width} {height}" font-family="sans-serif" font-size="11">',
             f'<rect width="{total_width}" height="{height}" fill="white"/>']
    for index, (label, points) in enumerate(panels):
        x0 = index * width
        times = [t for _, t, _ in points]
        shares = [s / sizes_of[label] for _, _, s in points]
        # Some room left of the fastest point, and right of the slowest for its label.
        lo = math.log10(min(times)) - 0.15
        hi = math.log10(max(times)) + 0.5
        top = math.ceil(max(shares) * 10 + 0.5) / 10
        plot_w, plot_h = width - 2 * margin, height - 2 * margin

        def px(t):
            return x0 + margin + (math.log10(t) - lo) / (hi - lo) * plot_w

        def py(share):
            return margin + (1 - share / top) * plot_h

        parts.append(f'<text x="{x0 + width / 2}" y="20" text-anchor="middle" '
                     f'font-size="13">{label}</text>')
        parts.append(f'<rect x="{x0 + margin}" y="{margin}" width="{plot_w}" height="{plot_h}" '
                     f'fill="none" stroke="#888"/>')
        for decade in range(int(math.floor(lo)) - 1, int(math.ceil(hi)) + 1):
            for mantissa in (1, 2, 5):
                tick = mantissa * 10.0 ** decade
                if not lo - 1e-9 <= math.log10(tick) <= hi + 1e-9:
                    continue
                x = px(tick)
                parts.append(f'<line x1="{x:.1f}" y1="{margin}" x2="{x:.1f}" '
                             f'y2="{margin + plot_h}" stroke="#ddd"/>')
                parts.append(f'<text x="{x:.1f}" y="{margin + plot_h + 14}" '
                             f'text-anchor="middle">{tick:g} s</text>')
        step = 0.1
        share = 0.0
        while share <= top + 1e-9:
            y = py(share)
            parts.append(f'<line x1="{x0 + margin}" y1="{y:.1f}" x2="{x0 + margin + plot_w}" '
                         f'y2="{y:.1f}" stroke="#eee"/>')
            parts.append(f'<text x="{x0 + margin - 6}" y="{y + 4:.1f}" text-anchor="end">'
                         f'{share * 100:.0f}%</text>')
            share += step
        parts.append(f'<text x="{x0 + width / 2}" y="{height - 12}" text-anchor="middle">'
                     f'compression time (whole process, log scale)</text>')
        parts.append(f'<text x="{x0 + 14}" y="{margin + plot_h / 2}" text-anchor="middle" '
                     f'transform="rotate(-90 {x0 + 14} {margin + plot_h / 2})">'
                     f'compressed size / input</text>')
        # Labels go to the right of their points, moved down past any label already placed
        # where they would overlap it.
        placed = []
        for (name, t, s), share in sorted(zip(points, shares), key=lambda p: (p[1], p[0][1])):
            colour = "#c0392b" if name.startswith("lumq") else "#2c3e50"
            x, y = px(t), py(share)
            parts.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="4" fill="{colour}"/>')
            label_y = y - 5
            label_w = 6.2 * len(name)
            moved = True
            while moved:
                moved = False
                for other_x, other_y, other_w in placed:
                    if abs(label_y - other_y) < 12 and x + 6 < other_x + other_w and \
                            other_x < x + 6 + label_w:
                        label_y = other_y + 12
                        moved = True
            placed.append((x + 6, label_y, label_w))
            if abs(label_y - (y - 5)) > 1:
                parts.append(f'<line x1="{x:.1f}" y1="{y:.1f}" x2="{x + 6:.1f}" '
                             f'y2="{label_y - 3:.1f}" stroke="{colour}" stroke-width="0.5"/>')
            parts.append(f'<text x="{x + 6:.1f}" y="{label_y:.1f}" fill="{colour}">{name}</text>')
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lumq", required=True)
    parser.add_argument("--lumq-bench", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--chart")
    parser.add_argument("--rounds-scale", type=float, default=1.0)
    parser.add_argument("--skip-slow-peers", action="store_true")
    parser.add_argument("--cold-idle", type=float, default=4.0)
    args = parser.parse_args()
    if not os.access(TIME, os.X_OK):
        sys.exit(f"run_goals.py: {TIME} is missing (Debian package time)")
    have_pigz = shutil.which("pigz") is not None

    inputs = make_inputs(args.texts, args.work)
    report = Report()
    tables, chart_points, dense_rows, small_rows, many_rows = [], {}, [], [], []
    labels = {"kjv": "King James Bible, 4.3 MB", "mixed": "mixed text, 50 MB"}
    for key in ("kjv", "mixed"):
        bench_text(key, labels[key], inputs[key], args, report, tables, chart_points, have_pigz)
    large_rows = []
    bench_large(args, inputs, report, large_rows)
    bench_dense(args, inputs, report, dense_rows)
    bench_small(args, inputs, report, small_rows)
    bench_many(args, inputs, report, many_rows)
    warm_rows = []
    warm = bench_warm(args, inputs, warm_rows)
    memory_table = in_memory(args, inputs)
    if args.chart:
        draw_chart(args.chart, chart_points, {label: s for label, s, *_ in tables})

    out = []
    out.append("Every goal's ratio, from medians of whole-process wall times taken in turn "
               "(A B A B, each round in an order of its own) in one run; lumq's thread count is "
               "LUMQ_THREADS as shown.")
    out.append("")
    out.append("| goal | input | measured | target | met |")
    out.append("|---|---|--:|--:|---|")
    for what, text, measured, bound, met in report.goals:
        out.append(f"| {what} | {text} | {measured} | {bound} | {met} |")
    out.append("")
    out.append("Every run of the goal table is warm: right before it, the bench touches as much "
               "fresh memory as the run's input and output take, as any command before it would "
               "have. The cold table below runs the same commands after an idle instead.")
    if warm is not None:
        cpu, warm_times = warm
        out.append("")
        out.append(f"The single-thread goals on the King James Bible again, with the bench and "
                   f"every command held to processor {cpu}, which the runs keep busy one after "
                   f"another: each starts on a warm processor instead of one the machine had "
                   f"left idle (the goal table above is the one that counts; lumq -d runs one "
                   f"thread there, the one processor it may use). Medians: " + ", ".join(
                       f"{name} {t * 1000:.1f} ms" for name, t in warm_times.items()) + ".")
        out.append("")
        out.append("| ratio, held to one processor | measured | target |")
        out.append("|---|--:|--:|")
        for what, measured, bound in warm_rows:
            out.append(f"| {what} | {fmt_ratio(measured)} | {bound} |")
    for label, input_size, rows, d_times, same, budget, cold, (d_pages, d_dirtied) in tables:
        out.append("")
        out.append(f"{label} ({input_size} bytes, {input_size // PAGE} pages): compression, "
                   f"median seconds warm and cold ({args.cold_idle:g} s idle before each run), "
                   f"size, peak resident set, minor page faults (a transparent huge page is one "
                   f"fault for 2 MiB), page cache dirtied (the output, written or mapped: "
                   f"fresh memory besides the peak where the text was compressed in a heap "
                   f"block and then written, the same pages as the peak's where it was "
                   f"compressed in its output's mapped pages). lumq's output is "
                   f"the same at 1, 2 and 4 threads: {'yes' if same else 'NO'}.")
        out.append("")
        out.append("| command | warm s | cold s | bytes | size / input | peak MiB | minor faults "
                   "| page cache MiB |")
        out.append("|---|--:|--:|--:|--:|--:|--:|--:|")
        for name, t, s, share, peak, touched, dirtied in rows:
            peak_text = f"{peak / 1024:.1f}" if peak is not None else "-"
            cold_text = f"{cold[name]:.4f}" if name in cold else "-"
            touched_text = str(touched) if touched is not None else "-"
            dirtied_text = f"{dirtied / MIB:.1f}" if dirtied is not None else "-"
            out.append(f"| {name} | {t:.4f} | {cold_text} | {s} | {share:.3f} | {peak_text} | "
                       f"{touched_text} | {dirtied_text} |")
        out.append("")
        out.append("Expansion to /dev/null (lumq -d of the lumq -n output, lz4 -d, zstd -d of "
                   "zstd -3's, gzip -d of gzip -9's), median seconds warm: " +
                   ", ".join(f"{name} {t:.4f}" for name, t in d_times.items()) +
                   "; cold: " + ", ".join(f"{name} {cold[name]:.4f}"
                                         for name in d_times if name in cold) +
                   f". lumq -d made {d_pages} minor page faults and dirtied "
                   f"{'-' if d_dirtied is None else f'{d_dirtied / MIB:.1f}'} MiB of page cache. "
                   f"Memory budget {budget / 1024:.1f} MiB.")
    for label, input_size, rows, touched in large_rows:
        out.append("")
        out.append(f"{label} ({input_size} bytes), warm, median seconds (bytes out): " +
                   ", ".join(f"{name} {t:.3f} ({s})" for name, t, s in rows) +
                   f". lumq made {touched} minor page faults.")
    out.append("")
    out.append("Dense inputs, median seconds (and bytes out):")
    out.append("")
    out.append("| input | gzip -9 | lumq -n -q | gzip -9 bytes | lumq -n bytes |")
    out.append("|---|--:|--:|--:|--:|")
    for label, t_gzip, t_lumq, s_gzip, s_lumq in dense_rows:
        out.append(f"| {label} | {t_gzip:.4f} | {t_lumq:.4f} | {s_gzip} | {s_lumq} |")
    out.append("")
    out.append("Start-up (lumq with its default thread count), median times: " + "; ".join(
        f"{label}: gzip -9 {t_gzip * 1000:.2f} ms, lumq -q {t_lumq * 1000:.2f} ms"
        for label, t_gzip, t_lumq in small_rows) + ".")
    out.append("")
    out.append("100 files of 0.5 MB on one command line: " + "; ".join(
        f"one thread {t1:.3f} s, four threads {t4:.3f} s" for t1, t4 in many_rows) + ".")
    out.append("")
    out.append("In memory (lumq_bench: preparation alone, then compression and expansion "
               "through the library, one thread):")
    out.append("")
    out.append(memory_table.rstrip())
    print("\n".join(out))


if __name__ == "__main__":
    main()
