"""lumq.open and LumqFile, beside gzip.open: modes, text mode, seeks, writing, errors."""
import gzip
import io
import os
import random

import pytest

import lumq
from conftest import SHAPES, generated_text

TEXT = generated_text(10, 300000)  # many chunks of lines


@pytest.fixture
def lmq_path(tmp_path):
    path = tmp_path / "text.lmq"
    path.write_bytes(lumq.compress(TEXT))
    return path


def sources(path):
    """The ways a compressed file can be named: str, path-like, bytes name, file object."""
    return {
        "str": lambda: str(path),
        "path-like": lambda: path,
        "bytes name": lambda: os.fsencode(str(path)),
        "file object": lambda: open(path, "rb"),
        "memory file": lambda: io.BytesIO(path.read_bytes()),
    }


@pytest.mark.parametrize("kind", ["str", "path-like", "bytes name", "file object", "memory file"])
@pytest.mark.parametrize("mode", ["r", "rb"])
def test_read_every_way(lmq_path, kind, mode):
    with lumq.open(sources(lmq_path)[kind](), mode) as file:
        assert file.readable() and file.seekable() and not file.writable()
        assert file.read() == TEXT
        assert file.read() == b""
    assert file.closed


def test_reading_calls_as_gzip(lmq_path, tmp_path):
    gz = tmp_path / "text.gz"
    gz.write_bytes(gzip.compress(TEXT))
    for kind in ["str", "file object"]:
        with lumq.open(sources(lmq_path)[kind]()) as ours, gzip.open(gz) as theirs:
            assert ours.readline() == theirs.readline()
            assert ours.readline(5) == theirs.readline(5)
            assert ours.read(1000) == theirs.read(1000)
            assert ours.read1(100) and ours.tell() > 1005
            ours.seek(0), theirs.seek(0)
            assert ours.readlines(2000) == theirs.readlines(2000)
            assert ours.peek(1)[:1] == theirs.peek(1)[:1]
            buffer, other = bytearray(777), bytearray(777)
            assert ours.readinto(buffer) == theirs.readinto(other) and buffer == other
            assert list(ours) == list(theirs)


@pytest.mark.parametrize("kind", ["str", "memory file"])
def test_random_seeks_against_the_text(lmq_path, kind):
    rng = random.Random(5)
    plain = io.BytesIO(TEXT)
    with lumq.open(sources(lmq_path)[kind]()) as file:
        for _ in range(60):
            whence = rng.choice([io.SEEK_SET, io.SEEK_CUR, io.SEEK_END])
            offset = {io.SEEK_SET: rng.randrange(len(TEXT) + 10),
                      io.SEEK_CUR: rng.randrange(-5000, 5000),
                      io.SEEK_END: rng.randrange(-len(TEXT), 1)}[whence]
            expected = max(0, plain.seek(offset, whence)) if whence != io.SEEK_CUR else None
            if whence == io.SEEK_CUR:
                target = max(0, plain.tell() + offset)
                plain.seek(target)
                expected = target
            assert file.seek(offset, whence) == expected
            assert file.tell() == expected
            size = rng.choice([0, 1, 100, 5000, 70000])
            assert file.read(size) == plain.read(size)
            assert file.tell() == plain.tell()


def test_an_unseekable_stream_reads_but_cannot_go_back(lmq_path):
    class Pipe(io.RawIOBase):
        def __init__(self, data):
            self.data = io.BytesIO(data)

        def readable(self):
            return True

        def readinto(self, buffer):
            return self.data.readinto(memoryview(buffer)[:1000])  # small pieces, as a pipe

    with lumq.open(io.BufferedReader(Pipe(lmq_path.read_bytes()))) as file:
        assert file.read(100) == TEXT[:100]
        assert file.seek(5000) == 5000
        assert file.read(10) == TEXT[5000:5010]
        assert file.read() == TEXT[5010:]
        with pytest.raises(io.UnsupportedOperation):
            file.seek(0)


@pytest.mark.parametrize("encoding", ["utf-8", "latin-1", "cp437"])
@pytest.mark.parametrize("newline", [None, "", "\n", "\r\n"])
def test_text_mode_as_gzip(tmp_path, encoding, newline):
    text = "first line\nsecond, caf\u00e9\n\nlast line without its feed"
    ours_path, gz_path = tmp_path / "t.lmq", tmp_path / "t.gz"
    lossless = newline != "\r\n"
    options = {} if lossless else {"text_mode": True}
    with lumq.open(ours_path, "wt", encoding=encoding, newline=newline, **options) as ours, \
            gzip.open(gz_path, "wt", encoding=encoding, newline=newline) as theirs:
        assert ours.write(text) == theirs.write(text)
    written = gzip.decompress(gz_path.read_bytes())
    # Lossless unless text mode was asked for: then the carriage returns are dropped.
    assert lumq.decompress(ours_path.read_bytes()) == (written if lossless else
                                                       written.replace(b"\r", b""))
    for read_newline in [None, "", "\n", "\r\n"]:
        with lumq.open(ours_path, "rt", encoding=encoding, newline=read_newline) as ours:
            expected = io.TextIOWrapper(io.BytesIO(lumq.decompress(ours_path.read_bytes())),
                                        encoding=encoding, newline=read_newline)
            assert ours.readlines() == expected.readlines()


def test_text_mode_errors_argument(tmp_path):
    path = tmp_path / "t.lmq"
    path.write_bytes(lumq.compress(b"caf\xe9\n"))
    with lumq.open(path, "rt", encoding="utf-8", errors="replace") as file:
        assert file.read() == "caf\ufffd\n"
    with lumq.open(path, "rt", encoding="utf-8") as file, pytest.raises(UnicodeDecodeError):
        file.read()


@pytest.mark.parametrize("name", sorted(SHAPES))
def test_write_then_read_every_shape(tmp_path, name, clib):
    text = SHAPES[name]
    path = tmp_path / "out.lmq"
    with lumq.open(path, "wb") as file:
        assert file.writable() and not file.readable()
        for start in range(0, len(text), 7000):
            file.write(text[start:start + 7000])
    assert path.read_bytes() == clib.compress(text)
    with lumq.open(path) as file:
        assert file.read() == text


def test_writing_compresses_on_close_and_leaves_no_partial_file(tmp_path, clib):
    path = tmp_path / "out.lmq"
    path.write_bytes(b"an earlier file")
    file = lumq.open(path, "wb", normalise=True, line_limit=60)
    file.write(b"some  text  to   normalise\n")
    assert path.read_bytes() == b"an earlier file"  # nothing until close
    file.close()
    normalised = clib.compress(b"some  text  to   normalise\n", normalise=True, line_limit=60)
    assert path.read_bytes() == normalised
    assert [p.name for p in tmp_path.iterdir()] == ["out.lmq"]
    # A failure at close leaves the earlier file and no temporary one.
    file = lumq.open(path, "wb", text_mode=True)
    file.write(b"a NUL \x00 here\n")
    with pytest.raises(lumq.LumqError):
        file.close()
    normalised = clib.compress(b"some  text  to   normalise\n", normalise=True, line_limit=60)
    assert path.read_bytes() == normalised
    assert [p.name for p in tmp_path.iterdir()] == ["out.lmq"]


def test_write_to_a_file_object():
    sink = io.BytesIO()
    with lumq.open(sink, "wb") as file:
        file.write(b"into a file object\n")
        assert sink.getvalue() == b""
    assert lumq.decompress(sink.getvalue()) == b"into a file object\n"


def test_lossless_writing_refuses_a_carriage_return_at_once(tmp_path):
    with lumq.open(tmp_path / "x.lmq", "wb") as file:
        with pytest.raises(ValueError, match="carriage return"):
            file.write(b"dos\r\n")
        file.write(b"unix\n")
    assert lumq.decompress((tmp_path / "x.lmq").read_bytes()) == b"unix\n"


@pytest.mark.parametrize("mode, kwargs, error", [
    ("rw", {}, ValueError),
    ("a", {}, ValueError),
    ("rbt", {}, ValueError),
    ("x", {}, ValueError),
    ("rb", {"encoding": "utf-8"}, ValueError),
    ("wb", {"newline": "\n"}, ValueError),
    ("rb", {"errors": "strict"}, ValueError),
    ("rb", {"normalise": True}, TypeError),
    ("wb", {"line_limit": 20}, ValueError),
    ("wb", {"level": 3}, TypeError),
])
def test_bad_modes_and_options(tmp_path, mode, kwargs, error):
    with pytest.raises(error):
        lumq.open(tmp_path / "x.lmq", mode, **kwargs)


def test_a_missing_file_and_a_damaged_one(tmp_path):
    with pytest.raises(FileNotFoundError):
        lumq.open(tmp_path / "missing.lmq")
    with pytest.raises(FileNotFoundError):
        lumq.open(tmp_path / "no such directory" / "x.lmq", "wb")
    (tmp_path / "plain.lmq").write_bytes(b"not compressed\n")
    with pytest.raises(lumq.LumqError) as caught:
        lumq.open(tmp_path / "plain.lmq").read()
    assert caught.value.code == 1
    (tmp_path / "empty.lmq").write_bytes(b"")
    with pytest.raises(lumq.LumqError):
        lumq.open(tmp_path / "empty.lmq").read()
    damaged = lumq.compress(b"line\n" * 10000) + b"bad \x00 line\n"
    (tmp_path / "damaged.lmq").write_bytes(damaged)
    for source in [tmp_path / "damaged.lmq", io.BytesIO(damaged)]:
        with lumq.open(source) as file, pytest.raises(lumq.LumqError) as caught:
            file.read()
        assert caught.value.code == 2


def test_closed_file_and_wrong_direction(lmq_path, tmp_path):
    file = lumq.open(lmq_path)
    with pytest.raises(io.UnsupportedOperation):
        file.write(b"x")
    file.close()
    file.close()
    with pytest.raises(ValueError):
        file.read()
    with lumq.open(tmp_path / "w.lmq", "wb") as writer, pytest.raises(io.UnsupportedOperation):
        writer.read()


def test_text_mode_over_a_file_object_and_its_tell(lmq_path):
    expected = io.TextIOWrapper(io.BytesIO(TEXT), encoding="utf-8")
    with open(lmq_path, "rb") as raw, lumq.open(raw, "rt", encoding="utf-8") as file:
        assert file.readline() == expected.readline()
        place, other = file.tell(), expected.tell()
        assert file.read(50) == expected.read(50)
        file.seek(place), expected.seek(other)
        assert file.read() == expected.read()
