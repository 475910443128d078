#!/usr/bin/python3
"""Benchmarks the Python package against gzip, lzma and zstandard, and lumq.dask on 1, 2 and
4 workers. A benchmark, never a test: the figures are timings.

usage: /usr/bin/python3 bench/python_bench.py [--texts DIR] [--rounds N] [--skip-dask]

DIR holds english-4.3M.txt (the King James Bible) and text-50M.txt as bench/texts.sh makes
them (default bench/.cache/texts; run `bench/texts.sh bench/.cache/texts 50` first). The
package is imported from PYTHONPATH (a build tree's build/python, or an installed copy). Each
figure is the median of --rounds runs taken in turn, and the goals are ratios of medians, so a
load that comes and goes falls on every contender alike. Prints Markdown.
"""
import argparse
import gzip
import io
import itertools
import lzma
import os
import random
import statistics
import sys
import tempfile
import time
import zlib

import zstandard

import lumq

HERE = os.path.dirname(os.path.abspath(__file__))


def median_time(action, rounds):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def in_turn(actions, rounds):
    """Each action's median, the actions run A B C A B C ... so drift falls on all alike."""
    times = {name: [] for name in actions}
    for _ in range(rounds):
        for name, action in actions.items():
            start = time.perf_counter()
            action()
            times[name].append(time.perf_counter() - start)
    return {name: statistics.median(values) for name, values in times.items()}


def count_lines(opener):
    with opener() as file:
        return sum(1 for _ in file)


def line_iteration(name, text, work, rounds):
    paths = {
        "lumq": os.path.join(work, name + ".lmq"),
        "gzip": os.path.join(work, name + ".gz"),
        "lzma": os.path.join(work, name + ".xz"),
        "zstandard": os.path.join(work, name + ".zst"),
    }
    with open(paths["lumq"], "wb") as file:
        file.write(lumq.compress(text, text_mode=True))
    with open(paths["gzip"], "wb") as file:
        file.write(gzip.compress(text, compresslevel=9))
    with open(paths["lzma"], "wb") as file:
        file.write(lzma.compress(text))
    with open(paths["zstandard"], "wb") as file:
        file.write(zstandard.ZstdCompressor(level=3).compress(text))
    expanded_lines = len(lumq.decompress(open(paths["lumq"], "rb").read()).splitlines())
    text_args = dict(encoding="utf-8", errors="surrogateescape")

    def zstd_open():
        raw = open(paths["zstandard"], "rb")
        reader = zstandard.ZstdDecompressor().stream_reader(raw, closefd=True)
        return io.TextIOWrapper(io.BufferedReader(reader), **text_args)

    openers = {
        "lumq.open 'rt'": lambda: lumq.open(paths["lumq"], "rt", **text_args),
        "gzip.open 'rt'": lambda: gzip.open(paths["gzip"], "rt", **text_args),
        "lzma.open 'rt'": lambda: lzma.open(paths["lzma"], "rt", **text_args),
        "zstandard reader, TextIOWrapper": zstd_open,
    }
    counted = {label: count_lines(opener) for label, opener in openers.items()}
    times = in_turn({label: (lambda o=opener: count_lines(o)) for label, opener in openers.items()},
                    rounds)
    rows = []
    ours = times["lumq.open 'rt'"]
    for label, seconds in times.items():
        rows.append("| {} | {} | {:.3f} s | {:.0f} MB/s | {:.2f} |".format(
            name, label, seconds, len(text) / seconds / 1e6, seconds / ours))
    return rows, set(counted.values()) == {expanded_lines}, paths


def random_lines(path, rounds):
    rng = random.Random(7)
    lines = lumq.Lines(path)
    count = len(lines)  # the whole index, built once
    positions = [rng.randrange(count) for _ in range(10000)]

    def one_at_a_time():
        for p in positions:
            lines[p]

    def batch():
        lines.lines_at(positions)

    opened = median_time(lambda: len(lumq.Lines(path)), rounds)
    return median_time(one_at_a_time, rounds), median_time(batch, rounds), opened, count


def compression(name, text, rounds):
    compressors = {
        "lumq.compress (1 thread)": lambda: lumq.compress(text, text_mode=True, threads=1),
        "lumq.compress (default threads)": lambda: lumq.compress(text, text_mode=True),
        "zlib.compress level 9": lambda: zlib.compress(text, 9),
        "zstandard level 3": lambda: zstandard.ZstdCompressor(level=3).compress(text),
    }
    sizes = {label: len(make()) for label, make in compressors.items()}
    times = in_turn(compressors, rounds)
    ours = times["lumq.compress (1 thread)"]
    return ["| {} | {} | {:.3f} s | {:.1f}% | {:.2f} |".format(
        name, label, times[label], 100.0 * sizes[label] / len(text), times[label] / ours)
        for label in compressors]


def count_words(lines, round_):
    return [sum(len(line.split()) for line in lines)]


def dask_word_count(lmq_path, gz_path, rounds):
    import dask.bag
    import distributed

    import lumq.dask

    rows = []
    rounds_made = itertools.count()
    figures = {}
    for workers in [1, 2, 4]:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                      worker_dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            # Sixteen partitions, so that 1, 2 and 4 workers each get whole waves of them.
            blocksize = -(-os.path.getsize(lmq_path) // 16)
            bag = lumq.dask.read_text(lmq_path, blocksize=blocksize, errors="surrogateescape")
            gz_bag = dask.bag.read_text(gz_path, blocksize=None, compression="gzip",
                                        errors="surrogateescape")

            # Each run's graph is new (the round in its keys): a result the scheduler still
            # holds from the run before would otherwise come back at once.
            def count(source=bag):
                return source.map_partitions(count_words, next(rounds_made)).sum().compute()

            def gz_count():
                return count(gz_bag)

            assert count() == gz_count()
            times = in_turn({"lmq": count, "gz": gz_count}, rounds)
            figures[workers] = times
            rows.append("| {} | {} | {:.3f} s | {:.3f} s |".format(
                workers, bag.npartitions, times["lmq"], times["gz"]))
    return rows, figures


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--texts", default=os.path.join(HERE, ".cache", "texts"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--skip-dask", action="store_true")
    arguments = parser.parse_args()
    texts = {"Bible": "english-4.3M.txt", "50 MB": "text-50M.txt"}
    contents = {}
    for label, name in texts.items():
        path = os.path.join(arguments.texts, name)
        if not os.path.exists(path):
            sys.exit("python_bench: {} is missing: run bench/texts.sh {} 50".format(
                path, arguments.texts))
        with open(path, "rb") as file:
            contents[label] = file.read()
    print("# The Python package\n")
    print("lumq {}, Python {}, {} processors; medians of {} rounds.\n".format(
        lumq.__version__, sys.version.split()[0], os.cpu_count(), arguments.rounds))
    with tempfile.TemporaryDirectory() as work:
        print("## Iterating the lines in text mode (UTF-8)\n")
        print("| text | reader | time | text MB/s | time / lumq's |\n|---|---|---|---|---|")
        paths = {}
        for label, text in contents.items():
            rows, same, paths[label] = line_iteration(label.replace(" ", ""), text, work,
                                                      arguments.rounds)
            print("\n".join(rows))
            assert same, "the line counts differ"
        print("\n## 10,000 random lines through lumq.Lines\n")
        print("| text | lines | one at a time | lines_at (one call) | open + count |\n"
              "|---|---|---|---|---|")
        for label in contents:
            single, batch, opened, count = random_lines(paths[label]["lumq"], arguments.rounds)
            print("| {} | {} | {:.1f} ms | {:.1f} ms | {:.2f} ms |".format(
                label, count, single * 1e3, batch * 1e3, opened * 1e3))
        print("\n## Compression in memory\n")
        print("| text | compressor | time | size | time / lumq's (1 thread) |\n"
              "|---|---|---|---|---|")
        for label, text in contents.items():
            print("\n".join(compression(label, text, max(1, arguments.rounds // 2))))
        if not arguments.skip_dask:
            print("\n## Dask: a word count of the 50 MB text on a LocalCluster\n")
            print("One thread per worker process, on 127.0.0.1. The .lmq is read by "
                  "lumq.dask.read_text in 16 partitions of its compressed text (whole waves for 1, 2 and 4 workers); the .gz by "
                  "dask.bag.read_text as one partition (gzip cannot be split).\n")
            print("| workers | .lmq partitions | .lmq | .gz |\n|---|---|---|---|")
            rows, figures = dask_word_count(paths["50 MB"]["lumq"], paths["50 MB"]["gzip"],
                                            max(1, arguments.rounds // 2))
            print("\n".join(rows))
            print("\nSpeed-up of the .lmq on 4 workers over 1: {:.2f} (goal: at least 3).".format(
                figures[1]["lmq"] / figures[4]["lmq"]))


if __name__ == "__main__":
    main()
