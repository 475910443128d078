"""Threads calling at once get what each call gives alone (the lock is released inside)."""
import concurrent.futures
import threading

import lumq
from conftest import generated_text


def test_threads_at_once():
    texts = [generated_text(seed, 40000 + 3000 * seed) for seed in range(8)]
    alone = [lumq.compress(text, threads=1) for text in texts]
    start = threading.Barrier(8)

    def work(k):
        start.wait()
        results = []
        for _ in range(3):
            compressed = lumq.compress(texts[k], threads=1 + k % 3)
            lines = lumq.Lines(compressed)
            with lumq.open(lumq_bytes(compressed)) as file:
                streamed = file.read()
            found = [number for number, _ in lumq.grep(b"the", compressed)]
            results.append((compressed, lumq.decompress(compressed), lines[len(lines) // 2],
                            streamed, found))
        return results

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        outcomes = list(pool.map(work, range(8)))
    for k, results in enumerate(outcomes):
        middle = texts[k].splitlines(keepends=True)
        holding = [n for n, line in enumerate(texts[k].split(b"\n"), 1) if b"the" in line]
        for compressed, expanded, line, streamed, found in results:
            assert compressed == alone[k]
            assert found == holding
            assert expanded == streamed == texts[k]
            assert line == middle[len(middle) // 2]


def lumq_bytes(data):
    import io

    return io.BytesIO(data)


def test_one_lines_object_shared_by_threads():
    text = generated_text(30, 200000)
    lines = lumq.Lines(lumq.compress(text))
    expected = text.splitlines(keepends=True)

    def read(offset):
        return [lines[k] for k in range(offset, len(expected), 13)]

    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        for offset, got in zip(range(6), pool.map(read, range(6))):
            assert got == expected[offset::13]
