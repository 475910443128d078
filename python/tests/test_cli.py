"""python -m lumq against the lumq command: compress, -d and --lines."""
import os
import subprocess
import sys

import pytest

import lumq
from conftest import generated_text


def run(*arguments, stdin=None, cwd=None):
    return subprocess.run([sys.executable, "-m", "lumq", *arguments], capture_output=True,
                          input=stdin, env=dict(os.environ), cwd=cwd)


@pytest.mark.parametrize("options", [[], ["-n"], ["-r", "-l", "60"], ["-q", "-n", "-c"]])
def test_compress_as_the_command(tmp_path, lumq_command, options):
    text = generated_text(70, 20000).replace(b"\n", b"\r\n", 5)
    ours, theirs = tmp_path / "ours", tmp_path / "theirs"
    ours.mkdir(), theirs.mkdir()
    (ours / "t.txt").write_bytes(text)
    (theirs / "t.txt").write_bytes(text)
    mine = run(*options, "t.txt", cwd=ours)
    command = subprocess.run([lumq_command, *options, "t.txt"], capture_output=True, cwd=theirs)
    assert mine.returncode == command.returncode == 0
    assert mine.stdout == command.stdout
    assert (ours / "t.lmq").read_bytes() == (theirs / "t.lmq").read_bytes()


def test_decompress_and_lines(tmp_path):
    text = generated_text(71, 30000)
    path = tmp_path / "t.lmq"
    path.write_bytes(lumq.compress(text))
    assert run("-d", str(path)).stdout == text
    assert run("-d", "-", stdin=path.read_bytes()).stdout == text
    lines = text.splitlines(keepends=True)
    for spec, expected in [("3-7", lines[2:7]), ("5", lines[4:5]), ("10-", lines[9:]),
                           ("1-100000", lines)]:
        assert run("-d", "--lines=" + spec, str(path)).stdout == b"".join(expected)


def test_failures_exit_255(tmp_path):
    (tmp_path / "plain.lmq").write_bytes(b"not compressed\n")
    result = run("-d", str(tmp_path / "plain.lmq"))
    assert result.returncode == 255
    assert result.stdout == b"not a compressed file\n"
    result = run(str(tmp_path / "missing.txt"))
    assert result.returncode == 255
    assert result.stderr == b"lumq abandoned: could not open input file\n"
    (tmp_path / "ab").write_bytes(b"x\n")
    assert run(str(tmp_path / "ab")).stderr == b"lumq abandoned: input file name too short\n"


def test_no_file_prints_the_usage():
    result = run()
    assert result.returncode == 0 and result.stdout.startswith(b"usage: python -m lumq")
