"""Lines and list(): a compressed file's lines by number, and its figures."""
from __future__ import annotations

import io
import os
import stat
from collections.abc import Sequence
from typing import NamedTuple, Optional, Union, overload

from . import _lumq


def _data_of(file):
    if isinstance(file, (str, bytes, os.PathLike)) and not isinstance(file, bytes):
        return os.fsdecode(file), os.fsdecode(file)
    if isinstance(file, (bytes, bytearray, memoryview)):
        return file, ""
    if hasattr(file, "read"):
        name = getattr(file, "name", "")
        name = name if isinstance(name, str) else ""
        # A regular file's descriptor is mapped by the library, from the file's start; any
        # other file object is read into memory, since random access needs the whole file.
        try:
            descriptor = file.fileno()
            if stat.S_ISREG(os.fstat(descriptor).st_mode):
                return descriptor, name
        except (AttributeError, OSError, io.UnsupportedOperation):
            pass
        return file.read(), name
    raise TypeError("file must be a name, a path-like object, bytes or a binary file object")


class Lines(Sequence):
    """A read-only sequence of the lines of a compressed file: ``len``, indexing (negative
    indices too), slices and iteration, without expanding the lines passed over.

    ``file`` is a name or path-like object (the library maps the file read-only and indexes
    its lines as far as calls reach), a bytes-like object holding the compressed file, or a
    binary file object (a regular file's descriptor is mapped the same way, from the file's
    start; another file object is read into memory). A line anywhere takes a few
    microseconds. Each line keeps its line feed, as ``readlines()`` gives it; the last line
    has none if the text ends without one.
    With ``encoding``, lines are str decoded with it (and ``errors``); else bytes.
    """

    def __init__(self, file, *, encoding: Optional[str] = None, errors: str = "strict") -> None:
        data, self.name = _data_of(file)
        self._index = _lumq.Reader(data)
        self._encoding = encoding
        self._errors = errors

    def __len__(self) -> int:
        return self._index.lines

    def _decoded(self, line: bytes):
        return line if self._encoding is None else line.decode(self._encoding, self._errors)

    @overload
    def __getitem__(self, position: int) -> Union[bytes, str]: ...

    @overload
    def __getitem__(self, position: slice) -> list: ...

    def __getitem__(self, position):
        if isinstance(position, slice):
            start, stop, step = position.indices(self._index.lines)
            if step == 1:
                if stop <= start:
                    return []
                # Expanded text holds no carriage return, so this splits at line feeds alone.
                text = self._index.expand(start, stop - start)
                return [self._decoded(line) for line in text.splitlines(keepends=True)]
            return self.lines_at(range(start, stop, step))
        try:
            position = position.__index__()
        except AttributeError:
            raise TypeError("line indices must be integers or slices") from None
        if position < 0:
            position += self._index.lines  # a negative index needs the count
            if position < 0:
                raise IndexError("line index out of range")
        # A line is never empty, so nothing back means past the end; the lines before a
        # damaged place come without the count having to pass it.
        line = self._index.expand(position, 1)
        if not line:
            raise IndexError("line index out of range")
        return self._decoded(line)

    def lines_at(self, positions) -> list:
        """The lines at several positions (each 0 <= p < len) in one call."""
        count = self._index.lines
        wanted = [p if p >= 0 else p + count for p in positions]
        for p in wanted:
            if not 0 <= p < count:
                raise IndexError("line index out of range")
        return [self._decoded(line) for line in self._index.lines_at(wanted)]

    def __iter__(self):
        count = self._index.lines
        for first in range(0, count, 4096):
            yield from self[first : min(first + 4096, count)]

    def __repr__(self) -> str:
        return "<lumq.Lines {!r}: {} lines>".format(self.name, len(self))


class FileInfo(NamedTuple):
    """The figures of one compressed file, as ``lumq --list`` gives them."""

    compressed_size: int  # bytes of the compressed file
    text_size: int  # bytes of the expanded text
    ratio: float  # the share saved, 1 - compressed_size / text_size (0.0 for an empty text);
    # the command prints it as a percentage, as gzip -l does
    lines: int  # lines of the text (a last one without a line feed counts)
    codes: int  # byte values the header defines as codes
    name: str


def list(file) -> FileInfo:  # noqa: A001 - named after the command's --list
    """The figures of a compressed file: sizes, ratio, lines, codes, name (a FileInfo),
    from the library's reader, without expanding the text."""
    data, name = _data_of(file)
    reader = _lumq.Reader(data)
    size, text_size = reader.compressed_size, reader.expanded_size
    ratio = 1.0 - size / text_size if text_size else 0.0
    return FileInfo(size, text_size, ratio, reader.lines, reader.codes_defined, name)
