"""Lines and list(): lines by number, without expanding the rest."""
import io
import random

import pytest

import lumq
from conftest import SHAPES, generated_text


@pytest.fixture(scope="module")
def big():
    text = generated_text(20, 400000)
    return text, lumq.compress(text)


def test_every_shape_against_the_library(shaped, clib):
    _, text = shaped
    compressed = lumq.compress(text)
    lines = lumq.Lines(compressed)
    expected = text.splitlines(keepends=True)
    assert len(lines) == len(expected)
    assert list(lines) == expected
    for k in range(0, len(expected), max(1, len(expected) // 50)):
        assert lines[k] == expected[k] == clib.expand_lines(compressed, k, 1)


def test_indexing_slices_and_negative_indices(big, tmp_path):
    text, compressed = big
    expected = text.splitlines(keepends=True)
    (tmp_path / "big.lmq").write_bytes(compressed)
    rng = random.Random(3)
    for source in [compressed, tmp_path / "big.lmq", str(tmp_path / "big.lmq"),
                   io.BytesIO(compressed)]:
        lines = lumq.Lines(source)
        assert len(lines) == len(expected)
        for _ in range(200):
            k = rng.randrange(-len(expected), len(expected))
            assert lines[k] == expected[k]
        for _ in range(30):
            a, b = rng.randrange(-50, len(expected) + 50), rng.randrange(-50, len(expected) + 50)
            step = rng.choice([None, 1, 2, 7, -1, -3])
            assert lines[a:b:step] == expected[a:b:step]
        positions = [rng.randrange(len(expected)) for _ in range(100)]
        assert lines.lines_at(positions) == [expected[p] for p in positions]
        assert lines[-1] == expected[-1] and lines[:] == expected


def test_index_errors_and_types():
    lines = lumq.Lines(lumq.compress(b"a\nb\n"))
    for bad in [2, -3, 10**20]:
        with pytest.raises(IndexError):
            lines[bad]
    with pytest.raises(TypeError):
        lines["1"]
    with pytest.raises(IndexError):
        lines.lines_at([0, 5])
    assert lumq.Lines(lumq.compress(b""))[:] == []


def test_decoded_lines():
    lines = lumq.Lines(lumq.compress("caf\u00e9\nna\u00efve".encode()), encoding="utf-8")
    assert lines[0] == "caf\u00e9\n" and lines[-1] == "na\u00efve"
    assert lines[0:2] == ["caf\u00e9\n", "na\u00efve"]


def test_failures():
    with pytest.raises(lumq.LumqError) as caught:
        lumq.Lines(b"plain\n")
    assert caught.value.code == 1
    with pytest.raises(FileNotFoundError):
        lumq.Lines("/nonexistent/file.lmq")
    damaged = lumq.Lines(lumq.compress(b"good\n" * 100) + b"b\x00d\n")
    assert damaged[3] == b"good\n"  # lines before the damage still come
    with pytest.raises(lumq.LumqError) as caught:
        damaged[100]
    assert caught.value.code == 2


def test_list_figures(tmp_path, clib):
    for name, text in SHAPES.items():
        compressed = lumq.compress(text)
        path = tmp_path / "f.lmq"
        path.write_bytes(compressed)
        info = lumq.list(path)
        assert info.compressed_size == len(compressed)
        assert info.text_size == len(clib.expand(compressed)) == len(text)
        assert info.lines == len(text.splitlines())
        assert info.name == str(path)
        header = compressed.split(b"\n")[1:256]
        assert info.codes == sum(1 for v, line in enumerate(header, 1) if line not in (b"", bytes([v])))
        assert info.ratio == (1 - len(compressed) / len(text) if text else 0.0)


def test_a_regular_file_object_is_mapped_from_its_start(big, tmp_path):
    text, compressed = big
    (tmp_path / "big.lmq").write_bytes(compressed)
    with open(tmp_path / "big.lmq", "rb") as file:
        file.seek(1000)  # the reader takes the file from its start whatever the offset
        lines = lumq.Lines(file)
        assert lines[-1] == text.splitlines(keepends=True)[-1]
        assert lumq.list(file).text_size == len(text)
