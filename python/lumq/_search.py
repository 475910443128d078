"""grep(): the lines of a compressed file that hold fixed strings, from the library's search."""
from __future__ import annotations

import mmap
import os
from typing import Iterator, Optional, Sequence, Union

from . import _lumq

# The library's flags (LUMQ_SEARCH_*).
_IGNORE_CASE, _WHOLE_WORDS, _WHOLE_LINES, _INVERT = 1, 2, 4, 8

Pattern = Union[str, bytes]


def _contents(file):
    if isinstance(file, (str, os.PathLike)):
        with open(file, "rb") as handle:
            if os.fstat(handle.fileno()).st_size == 0:
                return b""
            return mmap.mmap(handle.fileno(), 0, access=mmap.ACCESS_READ)
    if isinstance(file, (bytes, bytearray, memoryview, mmap.mmap)):
        return file
    if hasattr(file, "read"):
        return file.read()
    raise TypeError("file must be a name, a path-like object, bytes or a binary file object")


def grep(
    patterns: Union[Pattern, Sequence[Pattern]],
    file,
    *,
    fixed: bool = True,
    ignore_case: bool = False,
    whole_words: bool = False,
    whole_lines: bool = False,
    invert: bool = False,
    max_count: Optional[int] = None,
    encoding: Optional[str] = None,
    errors: str = "strict",
) -> Iterator[tuple]:
    """The lines of a compressed file that hold any of the patterns, as (line number, line).

    The search runs on the compressed bytes, as ``lumqgrep -F`` does: only the lines it
    selects are expanded. ``patterns`` is one string or several (a line feed inside one
    separates two, as grep takes them; an empty pattern selects every line). Line numbers
    count from 1; a line comes without its line feed. ``ignore_case`` folds ASCII letters,
    ``whole_words`` and ``whole_lines`` are grep's -w and -x, ``invert`` its -v, ``max_count``
    its -m. With str patterns, or an ``encoding``, patterns are encoded and lines decoded with
    it (UTF-8 by default for str); with bytes patterns lines are bytes.

    Only fixed strings are searched (``fixed=False`` raises ValueError: the library's search
    takes no regular expression). ``file`` is a name or path-like object (memory-mapped), a
    bytes-like object holding a compressed file, or a binary file object (read whole). The
    interpreter's lock is released during the search.
    """
    if not fixed:
        raise ValueError("only fixed strings are searched (fixed=True); the library's search "
                         "takes no regular expression")
    if isinstance(patterns, (str, bytes)):
        patterns = [patterns]
    patterns = list(patterns)
    textual = any(isinstance(p, str) for p in patterns)
    if encoding is None and textual:
        encoding = "utf-8"
    encoded = [p.encode(encoding, errors) if isinstance(p, str) else bytes(p) for p in patterns]
    if max_count is not None and max_count < 0:
        raise ValueError("max_count must not be negative")
    flags = ((_IGNORE_CASE if ignore_case else 0) | (_WHOLE_WORDS if whole_words else 0)
             | (_WHOLE_LINES if whole_lines else 0) | (_INVERT if invert else 0))
    if max_count == 0:
        return iter(())
    found = _lumq.search(_contents(file), encoded, flags, max_count or 0)
    if encoding is not None:
        return ((number, line.decode(encoding, errors)) for number, line in found)
    return iter(found)
