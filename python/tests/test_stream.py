"""LumqDecompressor and LumqCompressor: any piece sizes give the whole-file results."""
import random

import pytest

import lumq
from conftest import SHAPES


def pieces(data, rng, largest):
    at = 0
    while at < len(data):
        size = rng.randint(1, largest)
        yield data[at:at + size]
        at += size


@pytest.mark.parametrize("largest", [1, 7, 300, 100000])
def test_any_piece_sizes_give_the_library_text(shaped, largest, clib):
    _, text = shaped
    compressed = lumq.compress(text)
    if largest == 1 and len(compressed) > 40000:
        compressed = lumq.compress(text[:20000])
        text = text[:20000]
    rng = random.Random(largest)
    decompressor = lumq.LumqDecompressor()
    out = [decompressor.decompress(piece) for piece in pieces(compressed, rng, largest)]
    assert not decompressor.eof
    out.append(decompressor.flush())
    assert decompressor.eof and decompressor.unused_data == b""
    assert b"".join(out) == clib.expand(compressed) == text
    with pytest.raises(EOFError):
        decompressor.decompress(b"more")


def test_max_length_and_needs_input():
    text = SHAPES["generated"]
    decompressor = lumq.LumqDecompressor()
    first = decompressor.decompress(lumq.compress(text), max_length=100)
    assert len(first) == 100 and not decompressor.needs_input
    rest = []
    while not decompressor.needs_input:
        rest.append(decompressor.decompress(b"", max_length=1000))
    assert first + b"".join(rest) + decompressor.flush() == text


def test_a_ctrl_z_ends_the_text_as_the_library_reads_it(clib):
    compressed = lumq.compress(b"kept\n") + b"also kept\x1aignored\nignored too\n"
    decompressor = lumq.LumqDecompressor()
    out = decompressor.decompress(compressed[:300]) + decompressor.decompress(compressed[300:])
    out += decompressor.flush()
    assert out == clib.expand(compressed) == b"kept\nalso kept"
    assert decompressor.unused_data == b""


def test_the_text_before_damage_comes_out_first(clib):
    text = SHAPES["generated"]
    damaged = lumq.compress(text) + b"bad \x00 line\n"
    decompressor = lumq.LumqDecompressor()
    before = decompressor.decompress(damaged)
    # (the expansion of the damaged line's bytes before its NUL, as lumq_expand gives it)
    assert before and lumq.decompress(lumq.compress(text) + b"bad ").startswith(before)
    with pytest.raises(lumq.LumqError) as caught:
        decompressor.flush()
    assert caught.value.code == clib.expand(damaged) == 2


@pytest.mark.parametrize("data, code, at", [
    (b"plain text, not compressed\n", 1, "decompress"),
    (b"!!Compressed!!\n\n\n", 1, "flush"),  # a header cut short: what the library says
    (lumq.compress(b"x\n") + b"bad\x00\n", 2, "decompress"),
])
def test_failures_are_the_library_ones(data, code, at, clib):
    expected = clib.expand(data)
    decompressor = lumq.LumqDecompressor()
    try:
        decompressor.decompress(data)
        decompressor.flush()
    except lumq.LumqError as failure:
        assert failure.code == expected
    else:
        assert isinstance(expected, bytes)


def test_a_foreign_file_is_refused():
    import gzip

    decompressor = lumq.LumqDecompressor()
    with pytest.raises(lumq.LumqError) as caught:
        decompressor.decompress(gzip.compress(b"text\n" * 100))
        decompressor.flush()
    assert caught.value.code == 1


def test_compressor_collects_then_compresses(clib):
    text = SHAPES["generated"]
    compressor = lumq.LumqCompressor(normalise=True, line_limit=70)
    assert all(compressor.compress(text[k:k + 999]) == b"" for k in range(0, len(text), 999))
    assert compressor.flush() == clib.compress(text, normalise=True, line_limit=70)
    assert compressor.report.codes_made > 0
    with pytest.raises(ValueError):
        compressor.compress(b"late")
    with pytest.raises(ValueError):
        compressor.flush()
    lossless = lumq.LumqCompressor()
    with pytest.raises(ValueError, match="carriage return"):
        lossless.compress(b"a\r\n")
