"""LumqCompressor and LumqDecompressor: the incremental objects of bz2, lzma and zlib."""
from __future__ import annotations

from typing import Optional

from . import _lumq
from ._memory import compress_with_report, failure_of, validate_options

HEADER_LINES = 256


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
    """Expands a compressed file that arrives in pieces, in bounded memory, through the
    library's streaming expander: the output is the same bytes as ``decompress()`` of the
    whole file, whatever the sizes of the pieces, down to one byte.

    The format has no end marker, so the text of a last line without a line feed, and the
    check that the header was complete, come from ``flush()``, after which ``eof`` is true.
    ``decompress(data, max_length=-1)`` returns at most ``max_length`` bytes when that is not
    negative, keeping the rest for the next call; ``needs_input`` is false while it holds
    output not yet returned. ``unused_data`` is always b"": every byte given is part of the
    file (after a Ctrl-Z in the compressed text, which ends the text as the library reads it,
    the rest is taken and ignored). A damaged or foreign input raises LumqError; the text the
    input held before the damage is returned first, and the next call raises.
    """

    def __init__(self) -> None:
        self._expander = _lumq.StreamExpander()
        self._output = bytearray()
        self._failure = 0  # the library's failure, raised once the text before it is out
        self.eof = False
        self.unused_data = b""

    @property
    def needs_input(self) -> bool:
        return not self.eof and not self._output and not self._failure

    def _take_output(self, max_length: int) -> bytes:
        if max_length < 0 or max_length >= len(self._output):
            result = bytes(self._output)
            self._output.clear()
        else:
            result = bytes(self._output[:max_length])
            del self._output[:max_length]
        return result

    def _step(self, outcome) -> None:
        text, code = outcome
        self._output += text
        if code and not self._failure:
            self._failure = code

    def _raise_if_failed(self) -> None:
        if self._failure and not self._output:
            raise failure_of(self._failure)

    def decompress(self, data, max_length: int = -1) -> bytes:
        """Feed the next piece; return the text that is complete so far."""
        if self.eof:
            raise EOFError("Already at end of stream")
        self._raise_if_failed()
        if not self._failure:
            self._step(self._expander.feed(data))
        self._raise_if_failed()
        return self._take_output(max_length)

    def flush(self) -> bytes:
        """Mark the end of the input and return the rest of the text (a last line without
        a line feed, and anything max_length held back)."""
        if self.eof:
            return b""
        if not self._failure:
            self._step(self._expander.finish())
        if self._failure:
            self._output.clear()
            self._raise_if_failed()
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
