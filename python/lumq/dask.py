"""lumq.dask: read and write corpora of .lmq files with Dask.

A line feed is never a code, so a compressed file's lines are its text's lines, and the header
followed by any run of whole compressed lines is a valid compressed file on its own. So
``read_text`` splits each file into byte ranges of its compressed text, each task reading the
header and its own range, aligned on line feeds, and expanding just that: the file is never
read whole by anyone, and the partitions together give exactly the file's lines, in order.

Importing this module needs dask (``python3-dask``) and fsspec (``python3-fsspec``).
"""
from __future__ import annotations

from typing import Callable, Optional, Sequence, Union

import dask
import dask.bag
import fsspec
from dask.utils import parse_bytes
from fsspec.implementations.local import LocalFileSystem

from . import _lumq
from ._file import write_file_atomically
from ._memory import compress, failure, output_name
from ._stream import HEADER_LINES, header_end

_SCAN = 64 * 1024  # bytes read at a time when looking for a line feed


def _read_header(file) -> bytes:
    """The 256 header lines, read from the file's start (all of it if it ends first)."""
    file.seek(0)
    data = bytearray()
    while True:
        piece = file.read(4096)
        data += piece
        end = header_end(data)
        if end >= 0:
            return bytes(data[:end])
        if not piece:
            return bytes(data)


def _line_start_at_or_after(file, offset: int, floor: int) -> int:
    """The first line start at or after ``offset`` (never before ``floor``, the text's start);
    the file's size if there is none."""
    if offset <= floor:
        return floor
    file.seek(offset - 1)
    position = offset - 1
    while True:
        piece = file.read(_SCAN)
        if not piece:
            return position
        feed = piece.find(b"\n")
        if feed >= 0:
            return position + feed + 1
        position += len(piece)


def read_block(fs, path: str, start: int, end: int, encoding: Optional[str], errors: str,
               include_path: bool) -> list:
    """The lines whose first byte lies in [start, end) of the compressed file (the header's
    lines excluded), expanded through the header: one partition of read_text."""
    with fs.open(path, "rb") as file:
        header = _read_header(file)
        if header.count(b"\n") < HEADER_LINES:
            # Too short to hold a text: the library says what it makes of it.
            text = _lumq.expand(header) if start == 0 else b""
        else:
            first = _line_start_at_or_after(file, start, len(header))
            last = _line_start_at_or_after(file, end, len(header))
            if last > first:
                file.seek(first)
                body = file.read(last - first)
            else:
                body = b""
            if b"\x1a" in body:
                # Expansion ends the text at a Ctrl-Z, which lumq never writes: the partitions
                # after this one could not know, so the damage is reported instead.
                raise failure("CORRUPT")
            text = _lumq.expand(header + body)
    lines = text.splitlines(keepends=True)
    if encoding is not None:
        lines = [line.decode(encoding, errors) for line in lines]
    if include_path:
        return [(line, path) for line in lines]
    return lines


def read_text(
    urlpath: Union[str, Sequence[str]],
    blocksize: Union[int, str, None] = "8 MiB",
    *,
    encoding: Optional[str] = "utf-8",
    errors: str = "strict",
    include_path: bool = False,
    storage_options: Optional[dict] = None,
) -> dask.bag.Bag:
    """A Dask bag of the lines of one or more .lmq files.

    ``urlpath`` is a path, a glob or a list of them, on any fsspec file system. Each file is
    cut into partitions of about ``blocksize`` compressed bytes (an int, or a string such as
    "64 MiB"; None: one partition per file), aligned on line feeds; each task reads the
    header and its own range. The lines keep their line feeds, as dask.bag.read_text gives
    them, and are str decoded with ``encoding`` (None: bytes). ``include_path`` pairs each
    line with its file's path. The bag's lines are exactly those of the expanded files, in
    order. A damaged file fails the computation with LumqError; so does a Ctrl-Z in a
    file's compressed text (which lumq never writes, and at which expansion ends the text),
    since the partitions after it could not know that their lines are not part of the text.
    """
    fs, _, paths = fsspec.get_fs_token_paths(urlpath, mode="rb",
                                             storage_options=storage_options)
    if not paths:
        raise OSError("{!r} resolved to no files".format(urlpath))
    if blocksize is not None:
        blocksize = parse_bytes(blocksize) if isinstance(blocksize, str) else int(blocksize)
        if blocksize < 1:
            raise ValueError("blocksize must be at least 1 byte")
    blocks = []
    reader = dask.delayed(read_block, pure=True)
    for path in paths:
        size = fs.size(path)
        step = size if blocksize is None or size == 0 else blocksize
        offsets = range(0, size, step) if size else [0]
        for offset in offsets:
            end = size if blocksize is None else min(offset + step, size)
            blocks.append(reader(fs, path, offset, end, encoding, errors, include_path,
                                 dask_key_name="lumq-read-{}".format(
                                     dask.base.tokenize(fs, path, offset, end, encoding, errors,
                                                        include_path))))
    return dask.bag.from_delayed(blocks)


def _write_partition(lines, path: str, fs, encoding: str, last_endline: bool,
                     options: dict) -> str:
    endline = "\n" if encoding is not None else b"\n"
    pieces = []
    for index, line in enumerate(lines):
        if index:
            pieces.append(endline)
        pieces.append(line)
    if last_endline and pieces:
        pieces.append(endline)
    text = "".join(pieces).encode(encoding) if encoding is not None else b"".join(pieces)
    compressed = compress(text, **options)
    if isinstance(fs, LocalFileSystem):
        write_file_atomically(path, compressed)
    else:
        with fs.open(path, "wb") as file:
            file.write(compressed)
    return path


def to_lmq(
    bag: dask.bag.Bag,
    path: Union[str, Sequence[str]],
    *,
    name_function: Optional[Callable[[int], str]] = None,
    encoding: Optional[str] = "utf-8",
    last_endline: bool = False,
    compute: bool = True,
    storage_options: Optional[dict] = None,
    **options,
):
    """Write each partition of a bag to a .lmq file, compressed on the workers.

    As dask.bag.to_textfiles: one file per partition, ``path`` a pattern with one "*" (or a
    directory, or a list of names), each element one line (joined by line feeds, one after
    the last if ``last_endline``), str elements encoded with ``encoding`` (None: elements
    are bytes). ``options`` are those of lumq.compress (lossless by default). Returns the
    file names, or the delayed tasks that write them when ``compute`` is false.
    """
    from fsspec.core import get_fs_token_paths

    fs, _, paths = get_fs_token_paths(path, mode="wb", num=bag.npartitions,
                                      name_function=name_function,
                                      storage_options=storage_options)
    options.setdefault("threads", 1)
    writer = dask.delayed(_write_partition, pure=False)
    tasks = [writer(part, name, fs, encoding, last_endline, options)
             for part, name in zip(bag.to_delayed(), paths)]
    if compute:
        return list(dask.compute(*tasks))
    return tasks


def compress_file(path: str, options: dict) -> str:
    """Compresses one file beside itself, as the command names it; returns the new name."""
    target = output_name(path)
    with open(path, "rb") as file:
        text = file.read()
    write_file_atomically(target, compress(text, **options), like=path)
    return target


def compress_files(paths: Union[str, Sequence[str]], *, compute: bool = True, **options):
    """Compress each file (local paths or globs) on the workers, one task per file, into a
    .lmq beside it named as the command names it (``notes.txt`` gives ``notes.lmq``).

    ``options`` are those of lumq.compress (lossless by default, one thread per task unless
    ``threads`` is given). Returns the output names, or the delayed tasks when ``compute`` is
    false. Each output appears whole or not at all.
    """
    fs, _, names = fsspec.get_fs_token_paths(paths, mode="rb")
    options.setdefault("threads", 1)
    worker = dask.delayed(compress_file, pure=False)
    tasks = [worker(name, options) for name in names]
    if compute:
        return list(dask.compute(*tasks))
    return tasks
