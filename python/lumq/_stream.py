"""LumqCompressor and LumqDecompressor: the incremental objects of bz2, lzma and zlib."""
from __future__ import annotations

from typing import Optional

from . import _lumq
from ._memory import compress_with_report, validate_options

HEADER_LINES = 256
MAGIC = b"!!Compressed!!"


def header_end(data) -> int:
    """Where the 256 header lines of ``data`` end, or -1 if they are not all there yet."""
    at = 0
    for _ in range(HEADER_LINES):
        feed = data.find(b"\n", at)
        if feed < 0:
            return -1
        at = feed + 1
    return at


class LumqDecompressor:
    """Expands a compressed file that arrives in pieces, in bounded memory.

    A line feed is never a code, so the header followed by any run of whole compressed lines
    is a complete compressed file: each call expands the whole lines it has and keeps only
    the unfinished last one. The format has no end marker, so the last line (if it has no
    line feed) comes out of ``flush()``, after which ``eof`` is true. The output is the same
    bytes as ``decompress()`` of the whole file, whatever the sizes of the pieces.

    ``decompress(data, max_length=-1)`` returns at most ``max_length`` bytes when that is not
    negative, keeping the rest for the next call; ``needs_input`` is false while it holds
    output not yet returned. ``unused_data`` is what followed a Ctrl-Z in the compressed
    text, where expansion ends the text (as the library does). A damaged or foreign input
    raises LumqError as soon as it is seen.
    """

    def __init__(self) -> None:
        self._pending = bytearray()
        self._header: Optional[bytes] = None
        self._output = bytearray()
        self._ended = False  # a Ctrl-Z ended the text
        self.eof = False
        self.unused_data = b""

    @property
    def needs_input(self) -> bool:
        return not self.eof and not self._output

    def _take_output(self, max_length: int) -> bytes:
        if max_length < 0 or max_length >= len(self._output):
            result = bytes(self._output)
            self._output.clear()
        else:
            result = bytes(self._output[:max_length])
            del self._output[:max_length]
        return result

    def _expand_whole_lines(self, final: bool) -> None:
        if self._header is None:
            if not MAGIC.startswith(bytes(self._pending[: len(MAGIC)])):
                _lumq.expand(bytes(self._pending))  # raises the library's own failure
            end = header_end(self._pending)
            if end < 0:
                if final:
                    # A header cut short: whatever the library makes of it.
                    self._output += _lumq.expand(bytes(self._pending))
                    self._pending.clear()
                return
            self._header = bytes(self._pending[:end])
            _lumq.expand(self._header)  # a damaged header fails here, before any text
            del self._pending[:end]
        if self._ended:
            return
        stop = self._pending.find(b"\x1a")
        if stop >= 0:
            self.unused_data = bytes(self._pending[stop:])
            del self._pending[stop:]
            self._ended = True
            final = True
        cut = len(self._pending) if final else self._pending.rfind(b"\n") + 1
        if cut > 0:
            body = self._pending[:cut]
            self._output += _lumq.expand(self._header + body)
            del self._pending[:cut]

    def decompress(self, data, max_length: int = -1) -> bytes:
        """Feed the next piece; return the text that is complete so far."""
        if self.eof:
            raise EOFError("Already at end of stream")
        if self._ended:
            self.unused_data += bytes(data)
        else:
            self._pending += data
            self._expand_whole_lines(final=False)
        return self._take_output(max_length)

    def flush(self) -> bytes:
        """Mark the end of the input and return the rest of the text (a last line without
        a line feed, and anything max_length held back)."""
        if self.eof:
            return b""
        self._expand_whole_lines(final=True)
        self.eof = True
        return self._take_output(-1)


class LumqCompressor:
    """Collects a text and compresses it in ``flush()``.

    The format needs the whole text (its codes are chosen from the text's pair counts), so
    ``compress(data)`` only keeps the data and returns b""; ``flush()`` returns the whole
    compressed file. The options are those of ``lumq.compress``, including the lossless
    check (``text_mode``), which ``compress()`` applies to each piece as it comes.
    """

    def __init__(
        self,
        *,
        normalise: bool = False,
        resubstitute: bool = False,
        line_limit: int = 250,
        check: bool = False,
        threads: Optional[int] = None,
        progress=None,
        text_mode: bool = False,
    ) -> None:
        validate_options(line_limit, threads)
        self._options = dict(
            normalise=normalise,
            resubstitute=resubstitute,
            line_limit=line_limit,
            check=check,
            threads=threads,
            progress=progress,
            text_mode=text_mode,
        )
        self._lossless = not (normalise or text_mode)
        self._parts: list[bytes] = []
        self._flushed = False
        self.report = None

    def compress(self, data) -> bytes:
        """Keep the next piece of the text; returns b"" (the output comes from flush())."""
        if self._flushed:
            raise ValueError("Compressor has been flushed")
        if self._lossless:
            from ._memory import check_lossless

            check_lossless(data, False)
        self._parts.append(bytes(data))
        return b""

    def flush(self) -> bytes:
        """Compress everything given and return the bytes of the compressed file."""
        if self._flushed:
            raise ValueError("Repeated call to flush()")
        self._flushed = True
        text = b"".join(self._parts)
        self._parts = []
        compressed, self.report = compress_with_report(text, **self._options)
        return compressed
