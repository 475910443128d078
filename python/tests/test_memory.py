"""compress() and decompress() against the C library, and the lossless rule."""
import array
import mmap

import pytest

import lumq
from conftest import SHAPES, generated_text

OPTION_SETS = [
    {},
    {"normalise": True},
    {"normalise": True, "line_limit": 60},
    {"resubstitute": True},
    {"check": True},
    {"threads": 3},
    {"normalise": True, "resubstitute": True, "line_limit": 40, "threads": 2},
]


@pytest.mark.parametrize("options", OPTION_SETS, ids=lambda o: ",".join(sorted(o)) or "defaults")
def test_compress_gives_the_library_bytes(options, shaped, clib):
    _, text = shaped
    expected = clib.compress(text, **{"threads": 1, **options})
    assert lumq.compress(text, **options) == expected
    assert lumq.decompress(expected) == clib.expand(expected)


def test_round_trip_is_lossless_by_default(shaped):
    _, text = shaped
    assert lumq.decompress(lumq.compress(text)) == text


@pytest.mark.parametrize("make", [bytes, bytearray, memoryview, lambda b: array.array("B", b)])
def test_any_bytes_like_object(make):
    text = generated_text(3, 5000)
    compressed = lumq.compress(make(text))
    assert lumq.decompress(make(compressed)) == text


def test_a_mapped_file(tmp_path):
    path = tmp_path / "t.lmq"
    text = generated_text(4, 20000)
    path.write_bytes(lumq.compress(text))
    with open(path, "rb") as file, mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ) as data:
        assert lumq.decompress(data) == text


@pytest.mark.parametrize("text, byte", [(b"one\r\ntwo\n", "carriage return"),
                                        (b"before\x1aafter\n", "Ctrl-Z")])
def test_bytes_text_mode_changes_are_refused_unless_asked(text, byte, clib):
    with pytest.raises(ValueError, match=byte + ".*text_mode=True"):
        lumq.compress(text)
    # text_mode reads as the command does: the carriage return goes, the Ctrl-Z ends the text.
    compressed = lumq.compress(text, text_mode=True)
    assert compressed == clib.compress(text)
    assert lumq.decompress(compressed) == clib.expand(compressed)
    assert lumq.decompress(compressed) != text


@pytest.mark.parametrize("text_mode", [False, True])
def test_a_nul_is_the_library_failure(text_mode):
    with pytest.raises(lumq.LumqError) as caught:
        lumq.compress(b"a\x00b\n", text_mode=text_mode)
    assert caught.value.code == 6
    assert str(caught.value) == "input file holds a NUL byte"


@pytest.mark.parametrize("data, code, message", [
    (b"", 1, "not a compressed file"),
    (b"plain text\n", 1, "not a compressed file"),
    (lumq.compress(b"some text\n") + b"a\x00b\n", 2, "corrupt compressed file"),
])
def test_decompress_failures(data, code, message, clib):
    with pytest.raises(lumq.LumqError) as caught:
        lumq.decompress(data)
    assert (caught.value.code, str(caught.value)) == (code, message)
    assert clib.expand(data) == code
    assert isinstance(caught.value, OSError)


@pytest.mark.parametrize("options, error", [
    ({"line_limit": 39}, ValueError),
    ({"line_limit": 251}, ValueError),
    ({"line_limit": "60"}, TypeError),
    ({"threads": 0}, ValueError),
    ({"threads": 1.5}, TypeError),
    ({"progress": 3}, TypeError),
    ({"level": 9}, TypeError),
])
def test_bad_options(options, error):
    with pytest.raises(error):
        lumq.compress(b"text\n", **options)


def test_bad_data_type():
    with pytest.raises(TypeError):
        lumq.compress("a str is not bytes")
    with pytest.raises(TypeError):
        lumq.decompress(None)


def test_progress_gets_the_command_lines_and_its_failure_is_raised(lumq_command, tmp_path):
    import subprocess

    text = SHAPES["generated"]
    lines = []
    compressed, report = lumq.compress_with_report(text, progress=lines.append, threads=1)
    assert lines and all(line.endswith("\n") for line in lines)
    # The command prints the same lines for the same text (-n: no normalisation).
    (tmp_path / "t.txt").write_bytes(text)
    printed = subprocess.run([lumq_command, "-n", str(tmp_path / "t.txt")], capture_output=True,
                             check=True).stdout.decode("utf-8", "backslashreplace")
    assert "".join(lines) in printed
    assert (tmp_path / "t.lmq").read_bytes() == compressed
    assert report.uncompressed_length == len(text) and report.codes_made > 0

    # An exception in the callback cancels the compression there: no further line comes.
    seen = []

    def fails(line):
        seen.append(line)
        if len(seen) == 3:
            raise RuntimeError("stop")

    with pytest.raises(RuntimeError, match="stop"):
        lumq.compress(text, progress=fails)
    assert len(seen) == 3 < len(lines)


def test_compress_report_figures():
    text = SHAPES["generated"]
    compressed, report = lumq.compress_with_report(text)
    assert report.original_size == len(text)
    header = len(b"".join(compressed.split(b"\n")[:256])) + 256
    assert report.compressed_length == len(compressed) - header


@pytest.mark.parametrize("tail", [b"", b"more\x1aafter the end\n", b"a\r\nb\n", b"last"])
def test_decompress_is_the_library_expansion(tail, clib):
    data = lumq.compress(SHAPES["generated"]) + tail
    assert lumq.decompress(data) == clib.expand(data)
