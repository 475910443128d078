#!/usr/bin/python3
"""Times lumqgrep against ripgrep on the plain text and against `lumq -d | grep`, and prints
every speed goal's ratio (whole-process wall times, medians of rounds taken in turn).

Output goes to a regular file, never /dev/null: GNU grep stops at the first match when it sees
its output thrown away, which would time something else."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

PATTERN_KINDS = [
    # (name, options, patterns): fixed strings unless the options say otherwise
    ("rare word", ["-F"], ["Jehoshaphat"]),
    ("common word", ["-F"], ["the"]),
    ("two-word phrase", ["-F"], ["of the"]),
    ("found nowhere", ["-F"], ["qzxjvwk"]),
    ("ten patterns", ["-F"], ["Moses", "Aaron", "Pharaoh", "Egypt", "wilderness", "tabernacle",
                              "covenant", "Jerusalem", "prophet", "kernel"]),
    ("-i on a word", ["-F", "-i"], ["lord"]),
    ("regex with a literal", ["-E"], ["Jeho[a-z]+t"]),
    ("regex without a literal", ["-E"], ["[0-9]+:[0-9]+ [A-Z]"]),
]


def pattern_args(patterns):
    args = []
    for p in patterns:
        args += ["-e", p]
    return args


def timed(command, env, out_path):
    with open(out_path, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, stdout=out, stderr=subprocess.DEVNULL, env=env, check=False)
        return time.perf_counter() - start


def median_times(commands, rounds, work):
    """commands: name -> (argv, env). Runs each once per round, in an order that turns."""
    times = {name: [] for name in commands}
    names = list(commands)
    out_path = os.path.join(work, "out")
    for name in names:  # a warm-up run of each
        timed(commands[name][0], commands[name][1], out_path)
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            times[name].append(timed(commands[name][0], commands[name][1], out_path))
    return {name: statistics.median(t) for name, t in times.items()}


def svg_chart(rows, path):
    """rows: (label, ratio, goal). Horizontal bars of each ratio with its goal marked."""
    width, bar, gap, left = 900, 16, 6, 360
    height = 40 + len(rows) * (bar + gap)
    top = max([2.0] + [min(r[1], 6.0) for r in rows] + [r[2] for r in rows])
    scale = (width - left - 40) / top
    parts = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
             'font-family="sans-serif" font-size="11">',
             '<text x="10" y="16" font-size="13">lumqgrep: time as a share of the peer'
             ' (bar) against the goal (line); shorter is faster</text>']
    for i, (label, ratio, goal) in enumerate(rows):
        y = 30 + i * (bar + gap)
        colour = "#3a7" if ratio <= goal else "#c44"
        shown = min(ratio, 6.0)
        parts.append(f'<text x="10" y="{y + 12}">{label}</text>')
        parts.append(f'<rect x="{left}" y="{y}" width="{shown * scale:.1f}" height="{bar}" '
                     f'fill="{colour}"/>')
        gx = left + goal * scale
        parts.append(f'<line x1="{gx:.1f}" y1="{y - 2}" x2="{gx:.1f}" y2="{y + bar + 2}" '
                     'stroke="#000" stroke-width="2"/>')
        parts.append(f'<text x="{left + shown * scale + 6:.1f}" y="{y + 12}">{ratio:.2f}'
                     f' (goal {goal})</text>')
    parts.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(parts) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lumq", required=True)
    parser.add_argument("--lumqgrep", required=True)
    parser.add_argument("--texts", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--chart")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    rg = shutil.which("rg")
    base = dict(os.environ, LC_ALL="C")
    one = dict(base, LUMQ_THREADS="1")
    four = dict(base, LUMQ_THREADS="4")
    texts = [("Bible", "english-4.3M.txt"), ("50 MB mixed", "text-50M.txt")]
    rows = []  # (label, ratio, goal)
    print("| text | patterns | lumqgrep 1 thread | lumqgrep 4 threads | rg -F 1 thread |"
          " rg -F 4 threads | lumq -d \\| grep -F or -E | -c | -l |")
    print("|---|---|---|---|---|---|---|---|---|")
    for text_name, file_name in texts:
        source = os.path.join(args.texts, file_name)
        txt = os.path.join(args.work, file_name)
        shutil.copyfile(source, txt)
        subprocess.run([args.lumq, "-q", txt], check=True)
        lmq = txt[:-3] + "lmq"
        plain = txt + ".plain"
        with open(plain, "wb") as out:
            subprocess.run([args.lumq, "-d", lmq], stdout=out, check=True)
        for kind, options, patterns in PATTERN_KINDS:
            p = pattern_args(patterns)
            regex = "-E" in options
            grep_flag = "-E" if regex else "-F"
            pipeline = ["bash", "-c", f'"$0" -d "$1" | grep {" ".join(o for o in options if o != "-F" and o != "-E")} {grep_flag} "${{@:2}}"',
                        args.lumq, lmq] + p
            commands = {
                "lg1": ([args.lumqgrep] + options + p + [lmq], one),
                "lg4": ([args.lumqgrep] + options + p + [lmq], four),
                "pipe": (pipeline, base),
                "c": ([args.lumqgrep, "-c"] + options + p + [lmq], one),
                "l": ([args.lumqgrep, "-l"] + options + p + [lmq], one),
            }
            if rg and not regex:
                rg_options = [o for o in options if o != "-F"]
                commands["rg1"] = ([rg, "--no-config", "-a", "-F", "-j1"] + rg_options + p + [plain], base)
                commands["rg4"] = ([rg, "--no-config", "-a", "-F", "-j4"] + rg_options + p + [plain], base)
            t = median_times(commands, args.rounds, args.work)
            ms = lambda name: f"{t[name] * 1000:.1f} ms" if name in t else "-"
            print(f"| {text_name} | {kind} | {ms('lg1')} | {ms('lg4')} | {ms('rg1')} | {ms('rg4')} |"
                  f" {ms('pipe')} | {ms('c')} | {ms('l')} |")
            label = f"{text_name}, {kind}"
            if regex:
                goal = 1.0 if "without" in kind else 0.5
                rows.append((label + ": 1 thread / lumq -d | grep -E", t["lg1"] / t["pipe"], goal))
            else:
                if "rg1" in t:
                    rows.append((label + ": 1 thread / rg -F -j1", t["lg1"] / t["rg1"], 0.6))
                    rows.append((label + ": 4 threads / rg -F -j4", t["lg4"] / t["rg4"], 0.25))
                rows.append((label + ": 1 thread / lumq -d | grep -F", t["lg1"] / t["pipe"], 0.3))
            rows.append((label + ": -c / plain search", t["c"] / t["lg1"], 1.0))
            sys.stdout.flush()
    # Start-up: a 1 KB file.
    small = os.path.join(args.work, "small.txt")
    with open(os.path.join(args.texts, "english-4.3M.txt"), "rb") as f:
        head = f.read(1024)
    with open(small, "wb") as f:
        f.write(head)
    subprocess.run([args.lumq, "-q", "-n", small], check=True)
    t = median_times({"lg": ([args.lumqgrep, "-F", "LORD", small[:-3] + "lmq"], one),
                      "grep": (["grep", "-F", "LORD", small], base)}, args.rounds * 3, args.work)
    rows.append(("1 KB file: lumqgrep / grep (start-up)", t["lg"] / t["grep"], 1.5))
    print()
    print(f"Start-up on a 1 KB file: lumqgrep {t['lg'] * 1000:.2f} ms, grep {t['grep'] * 1000:.2f} ms.")
    print()
    print("| goal | ratio | limit | met |")
    print("|---|---|---|---|")
    for label, ratio, goal in rows:
        shown = label.replace("|", "\\|")
        print(f"| {shown} | {ratio:.2f} | {goal} | {'yes' if ratio <= goal else 'no'} |")
    if not rg:
        print("\nripgrep (Debian's ripgrep) is not installed: the ratios against rg are missing.")
    if args.chart:
        svg_chart(rows, args.chart)


if __name__ == "__main__":
    main()
