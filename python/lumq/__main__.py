"""python -m lumq: compress files, expand them (-d), or print lines (--lines), as the command."""
from __future__ import annotations

import argparse
import os
import sys

from . import LumqError, LumqFile, Lines, compress_with_report
from ._file import write_file_atomically
from ._memory import failure, output_name


def parse_lines(text: str) -> tuple[int, int | None]:
    """A-B, A- or A (counted from 1, inclusive) as a first index and an end or None."""
    first, dash, last = text.partition("-")
    try:
        start = int(first)
        end = int(last) if last else (None if dash else start)
    except ValueError:
        raise argparse.ArgumentTypeError("lines must be A-B, A- or A") from None
    if start < 1 or (end is not None and end < start):
        raise argparse.ArgumentTypeError("lines must be A-B, A- or A, from 1 up")
    return start - 1, end


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m lumq", description=__doc__)
    parser.add_argument("-d", action="store_true", help="expand each file to standard output")
    parser.add_argument("--lines", type=parse_lines, metavar="A-B",
                        help="with -d: print lines A to B only (from 1, inclusive)")
    parser.add_argument("-n", action="store_true", help="no normalisation")
    parser.add_argument("-r", action="store_true", help="resubstitution")
    parser.add_argument("-c", action="store_true", help="check every step")
    parser.add_argument("-l", type=int, default=250, metavar="N", help="reflow line length")
    parser.add_argument("-q", action="store_true", help="quiet")
    parser.add_argument("files", nargs="*")
    arguments = parser.parse_args(argv)
    if not arguments.files:
        # As the command: no file, the usage.
        parser.print_help()
        return 0
    out = sys.stdout.buffer
    try:
        for name in arguments.files:
            if arguments.d:
                if arguments.lines is not None:
                    first, end = arguments.lines
                    lines = Lines(sys.stdin.buffer if name == "-" else name)
                    stop = len(lines) if end is None else min(end, len(lines))
                    if first < stop:
                        out.writelines(lines[first:stop])
                elif name == "-":
                    with LumqFile(sys.stdin.buffer) as file:
                        while chunk := file.read1(1 << 20):
                            out.write(chunk)
                else:
                    with LumqFile(name) as file:
                        while chunk := file.read1(1 << 20):
                            out.write(chunk)
            else:
                target = output_name(name)
                out.write(b"processing %s to %s...\n" % (os.fsencode(name), os.fsencode(target)))
                with open(name, "rb") as file:
                    text = file.read()
                line_limit = min(max(arguments.l, 40), 250)
                compressed, _ = compress_with_report(
                    text, normalise=not arguments.n, resubstitute=arguments.r,
                    check=arguments.c, line_limit=line_limit, text_mode=True,
                    progress=None if arguments.q else out.write, progress_bytes=True)
                write_file_atomically(target, compressed, like=name)
        out.flush()
    except LumqError as failed:
        out.flush()
        if failed.code == 1:
            # As the command: this one goes to standard output.
            out.write(b"not a compressed file\n")
            out.flush()
        else:
            print("lumq abandoned: " + str(failed), file=sys.stderr)
        return 255
    except OSError:
        out.flush()
        print("lumq abandoned: " + str(failure("OPEN_INPUT")), file=sys.stderr)
        return 255
    return 0


if __name__ == "__main__":
    sys.exit(main())
