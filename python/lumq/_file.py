"""LumqFile and open(): compressed files as gzip.open and lzma.open give them."""
from __future__ import annotations

import bisect
import io
import os
import tempfile
from typing import Optional

from . import _lumq
from ._memory import check_lossless, compress_with_report, validate_options
from ._stream import LumqDecompressor

# Lines expanded at a time from an indexed file, and bytes read at a time from a file object.
_CHUNK_LINES = 4096
_READ_SIZE = 256 * 1024


builtin_open = open


def write_file_atomically(name, data, like=None) -> None:
    """Writes the bytes to a temporary file beside ``name`` and renames it into place, so no
    failure leaves part of a file. The permission bits are the umask's (or those of ``like``
    less the execute bits, as the command gives its outputs)."""
    directory = os.path.dirname(os.path.abspath(name))
    descriptor, temporary = tempfile.mkstemp(prefix=".lumq-", dir=directory)
    try:
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
            os.fchmod(file.fileno(), _permissions(like))
        os.replace(temporary, name)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def _permissions(like=None) -> int:
    umask = os.umask(0)
    os.umask(umask)
    bits = 0o666 if like is None else os.stat(like).st_mode & 0o666
    return bits & ~umask


class _IndexedSource:
    """The text of a compressed file through the library's reader (on a name, the file mapped
    read-only), in chunks of lines, each expanded when reached.

    It remembers where in the text each chunk it has expanded starts, so a seek backwards
    goes straight to the chunk that holds the place."""

    def __init__(self, source) -> None:
        self.index = _lumq.Reader(source)
        self.starts = [0]  # text offset of chunk k, for every chunk reached so far
        self.chunk = 0

    def rewind_to(self, offset: int) -> int:
        """Moves to the last known chunk that starts at or before offset; returns its start."""
        self.chunk = bisect.bisect_right(self.starts, offset) - 1
        return self.starts[self.chunk]

    def next_chunk(self) -> bytes:
        text = self.index.expand(self.chunk * _CHUNK_LINES, _CHUNK_LINES)
        if not text:
            return b""  # past the last line (a line is never empty)
        self.chunk += 1
        if self.chunk == len(self.starts):
            self.starts.append(self.starts[-1] + len(text))
        return text


class _StreamSource:
    """The text of a compressed file object, expanded as it is read, in bounded memory."""

    def __init__(self, file) -> None:
        self.file = file
        try:
            self.origin = file.tell() if file.seekable() else None
        except (AttributeError, OSError):
            self.origin = None
        self.decompressor = LumqDecompressor()

    def rewind_to(self, offset: int) -> int:
        if self.origin is None:
            raise io.UnsupportedOperation("cannot seek backwards in this compressed stream")
        self.file.seek(self.origin)
        self.decompressor = LumqDecompressor()
        return 0

    def next_chunk(self) -> bytes:
        while not self.decompressor.eof:
            piece = self.file.read(_READ_SIZE)
            text = self.decompressor.decompress(piece) if piece else self.decompressor.flush()
            if text:
                return text
        return b""


class _TextReader(io.RawIOBase):
    """The expanded text as a raw stream, with seek and tell on the text."""

    def __init__(self, source) -> None:
        self.source = source
        self.position = 0  # of the text, where the chunk in hand begins plus taken
        self.chunk = b""
        self.taken = 0

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def readinto(self, buffer) -> int:
        while self.taken == len(self.chunk):
            self.chunk = self.source.next_chunk()
            self.taken = 0
            if not self.chunk:
                return 0
        count = min(len(buffer), len(self.chunk) - self.taken)
        memoryview(buffer).cast("B")[:count] = self.chunk[self.taken : self.taken + count]
        self.taken += count
        self.position += count
        return count

    def readall(self) -> bytes:
        parts = [self.chunk[self.taken :]]
        self.position += len(parts[0])
        while True:
            chunk = self.source.next_chunk()
            if not chunk:
                break
            parts.append(chunk)
            self.position += len(chunk)
        self.chunk, self.taken = b"", 0
        return b"".join(parts)

    def tell(self) -> int:
        return self.position

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        if whence == io.SEEK_CUR:
            offset += self.position
        elif whence == io.SEEK_END:
            self.readall()
            offset += self.position
        elif whence != io.SEEK_SET:
            raise ValueError("Invalid value for whence: {}".format(whence))
        offset = max(offset, 0)
        chunk_start = self.position - self.taken
        if chunk_start <= offset <= chunk_start + len(self.chunk):
            self.taken = offset - chunk_start
            self.position = offset
            return offset
        if offset < chunk_start:
            self.position = self.source.rewind_to(offset)
        else:
            self.position = chunk_start + len(self.chunk)
        self.chunk, self.taken = b"", 0
        # Forward to the offset, chunk by chunk (the text has no other signposts).
        while self.position < offset:
            chunk = self.source.next_chunk()
            if not chunk:
                break
            if self.position + len(chunk) > offset:
                self.chunk, self.taken = chunk, offset - self.position
                self.position = offset
                break
            self.position += len(chunk)
        return self.position


class LumqFile(io.BufferedIOBase):
    """A compressed file, read or written like gzip.GzipFile and lzma.LZMAFile.

    ``file`` is a file name, a path-like object, or a file object opened in binary mode.
    ``mode`` is "r"/"rb" (read) or "w"/"wb" (write). Reading gives the expanded text; a
    named file is memory-mapped and read through a line index, lazily, a chunk of lines at
    a time; a file object is expanded as it is read, in bounded memory. ``seek`` and
    ``tell`` count bytes of the expanded text; seeking backwards in a file object rewinds it.

    Writing keeps what is written and compresses it when the file is closed: the format
    needs the whole text before it can choose its codes. A named file is written to a
    temporary file in its directory and renamed into place only once complete, so a failure
    leaves no partial file. The keyword options are those of ``lumq.compress`` (lossless by
    default: a carriage return or Ctrl-Z raises ValueError in ``write`` unless
    ``text_mode=True``).
    """

    def __init__(self, file, mode: str = "r", **options) -> None:
        super().__init__()
        if mode in ("r", "rb"):
            if options:
                raise TypeError("options are for writing: " + ", ".join(sorted(options)))
            self._writing = False
        elif mode in ("w", "wb"):
            self._writing = True
            validate_options(options.get("line_limit", 250), options.get("threads"))
            unknown = set(options) - {
                "normalise", "resubstitute", "line_limit", "check", "threads", "progress",
                "text_mode"}
            if unknown:
                raise TypeError("unknown option: " + ", ".join(sorted(unknown)))
            self._options = options
            self._lossless = not (options.get("normalise") or options.get("text_mode"))
            self._parts: list[bytes] = []
        else:
            raise ValueError("Invalid mode: {!r}".format(mode))
        self._file = None
        self._own_file = False
        self._temporary: Optional[str] = None
        self.name = ""
        if isinstance(file, (str, bytes, os.PathLike)):
            self.name = os.fsdecode(file)
            if self._writing:
                directory = os.path.dirname(os.path.abspath(self.name))
                descriptor, self._temporary = tempfile.mkstemp(prefix=".lumq-", dir=directory)
                self._file = os.fdopen(descriptor, "wb")
                self._own_file = True
                reader = None
            else:
                reader = _TextReader(_IndexedSource(os.fsdecode(file)))
        elif hasattr(file, "read") or hasattr(file, "write"):
            self._file = file
            self.name = getattr(file, "name", "")
            if not isinstance(self.name, str):
                self.name = ""
            reader = None if self._writing else _TextReader(_StreamSource(file))
        else:
            raise TypeError("file must be a str, bytes, os.PathLike or file object")
        self._reader = io.BufferedReader(reader, buffer_size=_READ_SIZE) if reader else None
        self.mode = "wb" if self._writing else "rb"

    # -- state -----------------------------------------------------------------------------
    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("I/O operation on closed file")

    def _check_reading(self) -> None:
        self._check_open()
        if self._writing:
            raise io.UnsupportedOperation("File not open for reading")

    def readable(self) -> bool:
        self._check_open()
        return not self._writing

    def writable(self) -> bool:
        self._check_open()
        return self._writing

    def seekable(self) -> bool:
        self._check_open()
        return not self._writing

    def fileno(self) -> int:
        raise io.UnsupportedOperation("a compressed file has no descriptor of its text")

    # -- reading ---------------------------------------------------------------------------
    def read(self, size: Optional[int] = -1) -> bytes:
        self._check_reading()
        return self._reader.read(size)

    def read1(self, size: int = -1) -> bytes:
        self._check_reading()
        return self._reader.read1(size)

    def readinto(self, buffer) -> int:
        self._check_reading()
        return self._reader.readinto(buffer)

    def peek(self, size: int = 0) -> bytes:
        self._check_reading()
        return self._reader.peek(size)

    def readline(self, size: Optional[int] = -1) -> bytes:
        self._check_reading()
        return self._reader.readline(size)

    def readlines(self, hint: int = -1) -> list:
        self._check_reading()
        return self._reader.readlines(hint)

    def __iter__(self):
        self._check_reading()
        return self._reader.__iter__()

    def __next__(self) -> bytes:
        self._check_reading()
        return self._reader.__next__()

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        self._check_reading()
        return self._reader.seek(offset, whence)

    def tell(self) -> int:
        self._check_open()
        if self._writing:
            return sum(len(part) for part in self._parts)
        return self._reader.tell()

    # -- writing ---------------------------------------------------------------------------
    def write(self, data) -> int:
        self._check_open()
        if not self._writing:
            raise io.UnsupportedOperation("File not open for writing")
        if self._lossless:
            check_lossless(data, False)
        piece = bytes(data)
        self._parts.append(piece)
        return len(piece)

    def close(self) -> None:
        if self.closed:
            return
        try:
            if self._writing:
                self._finish_writing()
        finally:
            try:
                if self._reader is not None:
                    self._reader.close()
                if self._own_file and self._file is not None:
                    self._file.close()
            finally:
                if self._temporary is not None:
                    try:
                        os.unlink(self._temporary)
                    except FileNotFoundError:
                        pass
                self._file = self._reader = None
                self._parts = []
                super().close()

    def _finish_writing(self) -> None:
        text = b"".join(self._parts)
        self._parts = []
        compressed, self.report = compress_with_report(text, **self._options)
        self._file.write(compressed)
        if self._temporary is not None:
            self._file.flush()
            os.fchmod(self._file.fileno(), _permissions())
            self._file.close()
            os.replace(self._temporary, self.name)
            self._temporary = None
        else:
            flush = getattr(self._file, "flush", None)
            if flush is not None:
                flush()


def open(
    file,
    mode: str = "rb",
    *,
    encoding: Optional[str] = None,
    errors: Optional[str] = None,
    newline: Optional[str] = None,
    **options,
):
    """Open a compressed file in binary or text mode, as gzip.open and lzma.open do.

    ``file`` is a name, a path-like object or a binary file object. ``mode`` is "r", "rb",
    "w" or "wb" for binary and "rt" or "wt" for text; in text mode the LumqFile is wrapped in
    io.TextIOWrapper with ``encoding``, ``errors`` and ``newline`` (which binary mode refuses).
    The other keyword options are those of ``lumq.compress``, for writing. Writing compresses
    when the file is closed (the format needs the whole text).
    """
    if "t" in mode:
        if "b" in mode:
            raise ValueError("Invalid mode: {!r}".format(mode))
    else:
        if encoding is not None:
            raise ValueError("Argument 'encoding' not supported in binary mode")
        if errors is not None:
            raise ValueError("Argument 'errors' not supported in binary mode")
        if newline is not None:
            raise ValueError("Argument 'newline' not supported in binary mode")
    binary_mode = mode.replace("t", "")
    if binary_mode not in ("r", "rb", "w", "wb"):
        raise ValueError("Invalid mode: {!r}".format(mode))
    binary = LumqFile(file, binary_mode, **options)
    if "t" in mode:
        encoding = io.text_encoding(encoding)
        return io.TextIOWrapper(binary, encoding, errors, newline)
    return binary
