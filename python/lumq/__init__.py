"""lumq: pair-coding compression of plain text, as the gzip, bz2 and lzma modules offer theirs.

- ``compress(data)`` / ``decompress(data)``: whole texts in memory; lossless unless asked.
- ``open(file, mode)`` / ``LumqFile``: a .lmq read or written like a gzip file, in binary or
  text mode, with seek and tell on the expanded text.
- ``LumqCompressor`` / ``LumqDecompressor``: incremental objects.
- ``Lines(file)``: the lines of a .lmq as a sequence, any line at once; ``list(file)``: its
  figures; ``grep(patterns, file)``: the lines holding fixed strings, searched compressed.
- ``lumq.dask``: reading and writing corpora of .lmq files with Dask.

Importing lumq registers the "lmq" compression with fsspec, where fsspec is installed.
Every call that compresses, expands, reads or searches releases the interpreter's lock while it works.
"""
from ._lumq import LumqError
from ._memory import CompressReport, compress, compress_with_report, decompress
from ._stream import LumqCompressor, LumqDecompressor
from ._file import LumqFile, open
from ._lines import FileInfo, Lines
from ._lines import list  # noqa: A004 - the command's --list
from ._search import grep
from . import _lumq

__version__ = _lumq.version()
LIBRARY_VERSION = _lumq.version()

__all__ = [
    "CompressReport",
    "FileInfo",
    "Lines",
    "LumqCompressor",
    "LumqDecompressor",
    "LumqError",
    "LumqFile",
    "compress",
    "compress_with_report",
    "decompress",
    "grep",
    "list",
    "open",
]


def _fsspec_open(infile, mode="rb", **kwargs):
    """fsspec's compression callback: the compressed file object wrapped as a LumqFile."""
    return LumqFile(infile, mode=mode, **kwargs)


def _register_with_fsspec() -> None:
    try:
        from fsspec.compression import compr, register_compression
    except ImportError:
        return
    if compr.get("lmq") is not _fsspec_open:
        register_compression("lmq", _fsspec_open, "lmq", force=True)


_register_with_fsspec()
