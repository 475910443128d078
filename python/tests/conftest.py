"""Shared texts and the C library, for comparing the package with what the library gives."""
import ctypes
import os
import random
import pathlib

import pytest

REPOSITORY = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = REPOSITORY / "tests" / "fixtures"


def generated_text(seed: int, size: int, *, final_feed: bool = True) -> bytes:
    """Words, spaces and line feeds in the shapes real text has (bytes from 128 up too)."""
    rng = random.Random(seed)
    words = [b"the", b"of", b"and", b"lumq", b"caf\xc3\xa9", b"na\xc3\xafve", b"x", b"--", b"..."]
    words += [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(1, 12)))
              for _ in range(60)]
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
        out += rng.choice([b" ", b" ", b" ", b"  ", b"\t", b"\n", b"\n\n", b", "])
    text = bytes(out[:size]).replace(b"\r", b"")
    if final_feed and not text.endswith(b"\n"):
        text += b"\n"
    return text


def real_texts():
    return {path.name: path.read_bytes() for path in sorted(FIXTURES.glob("*.txt"))}


# Texts of every shape a file can have, by name.
SHAPES = {
    "empty": b"",
    "one line feed": b"\n",
    "one line": b"a single line of text\n",
    "no final line feed": b"first line\nsecond line without its feed",
    "blank lines": b"\n\n\nwords\n\n\n",
    "long line": b"word " * 20000 + b"\n",
    "generated": generated_text(1, 60000),
    "generated, no final feed": generated_text(2, 30000, final_feed=False),
    **real_texts(),
}


@pytest.fixture(params=sorted(SHAPES), scope="session")
def shaped(request):
    return request.param, SHAPES[request.param]


class CLibrary:
    """The C interface called directly, through ctypes on the build tree's shared library."""

    class Options(ctypes.Structure):
        _fields_ = [("line_limit", ctypes.c_int32), ("check", ctypes.c_int),
                    ("resubstitute", ctypes.c_int), ("filter", ctypes.c_int),
                    ("threads", ctypes.c_int32), ("reserved", ctypes.c_int32 * 8)]

    def __init__(self, path: str) -> None:
        self.lib = ctypes.CDLL(path)

    def _result(self, code, output, size):
        if code:
            return code
        data = ctypes.string_at(output, size.value)
        self.lib.lumq_free(output)
        return data

    def compress(self, data: bytes, *, line_limit=250, check=False, resubstitute=False,
                 normalise=False, threads=1):
        options = self.Options()
        self.lib.lumq_options_init(ctypes.byref(options))
        options.line_limit, options.check = line_limit, int(check)
        options.resubstitute, options.filter, options.threads = int(resubstitute), int(normalise), threads
        output, size = ctypes.c_void_p(), ctypes.c_size_t()
        code = self.lib.lumq_compress(data, len(data), ctypes.byref(options), ctypes.byref(output),
                                      ctypes.byref(size), None, None, None)
        return self._result(code, output, size)

    def expand(self, data: bytes):
        output, size = ctypes.c_void_p(), ctypes.c_size_t()
        code = self.lib.lumq_expand(data, len(data), ctypes.byref(output), ctypes.byref(size))
        return self._result(code, output, size)

    def expand_lines(self, data: bytes, first: int, count: int):
        output, size = ctypes.c_void_p(), ctypes.c_size_t()
        code = self.lib.lumq_expand_lines(data, len(data), ctypes.c_size_t(first),
                                          ctypes.c_size_t(count), ctypes.byref(output),
                                          ctypes.byref(size))
        return self._result(code, output, size)


@pytest.fixture(scope="session")
def clib():
    """The C library of the build tree (CTest names it); skipped where there is none."""
    path = os.environ.get("LUMQ_LIBRARY")
    if not path or not os.path.exists(path):
        pytest.skip("LUMQ_LIBRARY does not name the C library")
    return CLibrary(path)


@pytest.fixture(scope="session")
def lumq_command():
    path = os.environ.get("LUMQ_BINARY")
    if not path or not os.path.exists(path):
        pytest.skip("LUMQ_BINARY does not name the lumq command")
    return path
