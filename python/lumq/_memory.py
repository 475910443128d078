"""compress() and decompress(): whole texts in memory."""
from __future__ import annotations

import os
from typing import Callable, NamedTuple, Optional

from . import _lumq
from ._lumq import LumqError



class CompressReport(NamedTuple):
    """What one compression did (the figures of the library's lumq_report)."""

    original_size: int
    uncompressed_length: int
    compressed_length: int
    steps: int
    codes_made: int
    give_back_steps: int
    recombinations: int


def default_threads() -> int:
    """The processors this process may run on, at most 16: the command's default count."""
    try:
        available = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        available = os.cpu_count() or 1
    return max(1, min(16, available))


def check_lossless(data, text_mode: bool) -> None:
    """Refuses bytes that would not come back as they are, unless text mode was asked for."""
    if text_mode:
        return
    if _lumq.holds_byte(data, 0):
        # The library's own failure, with its code, as in text mode.
        raise failure("INPUT_HOLDS_NUL")
    if _lumq.holds_byte(data, 13):
        raise ValueError(
            "data holds a carriage return, which compression drops; pass text_mode=True to "
            "compress it as the lumq command reads a file"
        )
    if _lumq.holds_byte(data, 26):
        raise ValueError(
            "data holds a Ctrl-Z (0x1a), at which compression ends the text; pass "
            "text_mode=True to compress it as the lumq command reads a file"
        )


ERROR_CODES = {
    "OK": 0,
    "NOT_COMPRESSED": 1,
    "CORRUPT": 2,
    "OUT_OF_MEMORY": 3,
    "TEXT_BUFFER": 4,
    "INPUT_TOO_LARGE": 5,
    "INPUT_HOLDS_NUL": 6,
    "LENGTH_MISMATCH": 7,
    "LAYOUT_FILTER": 8,
    "NAME_TOO_SHORT": 9,
    "WOULD_OVERWRITE": 10,
    "OPEN_INPUT": 11,
    "INVALID_ARGUMENT": 17,
    "UNKNOWN": 18,
}


def failure(name: str) -> LumqError:
    """The LumqError of the library's failure of that name, with its code and message."""
    code = ERROR_CODES[name]
    error = LumqError(_lumq.error_message(code))
    error.code = code
    return error


def failure_of(code: int) -> LumqError:
    """The LumqError of a library failure's code."""
    error = LumqError(_lumq.error_message(code))
    error.code = code
    return error


def output_name(path: str) -> str:
    """The command's naming of a compressed file: the last three characters become "lmq"."""
    directory, base = os.path.split(path)
    if len(base) < 3:
        raise failure("NAME_TOO_SHORT")
    name = os.path.join(directory, base[:-3] + "lmq")
    if name == path:
        raise failure("WOULD_OVERWRITE")
    return name


def validate_options(line_limit: int, threads: Optional[int]) -> int:
    """Checks the options a Python caller gives; returns the thread count to use."""
    if isinstance(line_limit, bool) or not isinstance(line_limit, int):
        raise TypeError("line_limit must be an int")
    if not 40 <= line_limit <= 250:
        raise ValueError("line_limit must be from 40 to 250")
    if threads is None:
        return default_threads()
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads must be an int or None")
    if threads < 1:
        raise ValueError("threads must be at least 1")
    return min(threads, 64)


def compress(
    data,
    *,
    normalise: bool = False,
    resubstitute: bool = False,
    line_limit: int = 250,
    check: bool = False,
    threads: Optional[int] = None,
    progress: Optional[Callable[[str], object]] = None,
    text_mode: bool = False,
) -> bytes:
    """Compress a text (any bytes-like object) and return the bytes of a .lmq file.

    By default the result expands back to exactly ``data``: the text is compressed as it is,
    with no normalisation. Bytes that the command's text-mode reading would change are then
    refused: a carriage return or a Ctrl-Z raises ValueError, and a NUL (which no compressed
    file can carry) raises LumqError. ``text_mode=True`` reads the data as the lumq command
    reads a file instead: carriage returns are dropped and a Ctrl-Z ends the text.

    ``normalise=True`` applies the command's layout normalisation and reflow to
    ``line_limit`` columns (40 to 250; as ``lumq`` without ``-n``), so the text that comes
    back is the normalised one. ``resubstitute`` is the command's ``-r``, ``check`` its ``-c``.
    ``threads`` is how many threads a step may use (None: the processors this process may
    run on, at most 16); the bytes are the same for every count. ``progress``, if given, is
    called with each progress line (a str ending in a line feed) the command would print, on
    the calling thread; bytes of the text that are not UTF-8 come as ``\\xNN`` escapes. An
    exception it raises cancels the compression at once (the library stops and frees what
    it made) and is raised from this call.

    The interpreter's lock is released while the library works.
    """
    return compress_with_report(
        data,
        normalise=normalise,
        resubstitute=resubstitute,
        line_limit=line_limit,
        check=check,
        threads=threads,
        progress=progress,
        text_mode=text_mode,
    )[0]


def compress_with_report(
    data,
    *,
    normalise: bool = False,
    resubstitute: bool = False,
    line_limit: int = 250,
    check: bool = False,
    threads: Optional[int] = None,
    progress: Optional[Callable[[str], object]] = None,
    text_mode: bool = False,
    progress_bytes: bool = False,
) -> tuple[bytes, CompressReport]:
    """compress(), also returning the CompressReport of the compression. With
    ``progress_bytes``, ``progress`` receives each line as the bytes the command prints."""
    count = validate_options(line_limit, threads)
    check_lossless(data, text_mode or normalise)
    compressed, figures = _lumq.compress(
        data,
        line_limit=line_limit,
        check=bool(check),
        resubstitute=bool(resubstitute),
        filter=bool(normalise),
        threads=count,
        progress=progress,
        progress_bytes=progress_bytes,
    )
    return compressed, CompressReport(*figures)


def decompress(data) -> bytes:
    """Expand the bytes of a .lmq file (any bytes-like object) and return its text.

    Raises LumqError for data that is not a compressed file (``.code`` 1) or is damaged
    (``.code`` 2). The interpreter's lock is released while the library works.
    """
    return _lumq.expand(data)
