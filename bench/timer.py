#!/usr/bin/env python3
"""Runs a command several times and prints its best wall time and its peak memory.

usage: timer.py [-k RUNS] [-i INPUT] [-o OUTPUT] -- command [args...]

Prints one line, "SECONDS PEAK_KIB": the shortest wall-clock time of the runs, in seconds,
and the largest resident set any run of the command reached, in KiB, as GNU time reports
it. The memory goes through /usr/bin/time because the kernel counts, in a child's peak, the
pages of the process it was forked from: a child of this interpreter would start at the
interpreter's size, a child of time at time's own, about 1 MiB. Standard input comes from
INPUT (default /dev/null), standard output goes to OUTPUT (default /dev/null). A run that
exits non-zero ends the timer with that status, after printing the command's own error output.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

TIME = "/usr/bin/time"


def run_once(command, input_path, output_path):
    with tempfile.NamedTemporaryFile("r", prefix="timer-", suffix=".rss") as report, \
            open(input_path, "rb") as stdin, open(output_path, "wb") as stdout:
        measured = [TIME, "-q", "-f", "%M", "-o", report.name, "--"] + command
        start = time.perf_counter()
        child = subprocess.run(measured, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
        elapsed = time.perf_counter() - start
        lines = report.read().split()
    max_rss = int(lines[-1]) if lines and lines[-1].isdigit() else 0
    return elapsed, max_rss, child.returncode, child.stderr


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-k", "--runs", type=int, default=3)
    parser.add_argument("-i", "--input", default=os.devnull)
    parser.add_argument("-o", "--output", default=os.devnull)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"timer.py: {TIME} is missing (Debian package time)")

    best, peak = None, 0
    for _ in range(max(1, args.runs)):
        elapsed, max_rss, status, error_output = run_once(command, args.input, args.output)
        if status != 0:
            sys.stderr.write(error_output.decode(errors="replace"))
            sys.stderr.write(f"timer.py: {' '.join(command)} exited with status {status}\n")
            return status if 0 < status < 256 else 1
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, max_rss)
    print(f"{best:.4f} {peak}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
