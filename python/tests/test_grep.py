"""grep(): the library's search against expanding and matching in Python."""
import io
import re

import pytest

import lumq
from conftest import generated_text

TEXT = generated_text(80, 200000) + b"The End\nthe end\nend\n"
COMPRESSED = lumq.compress(TEXT)


def model(patterns, text, *, ignore_case=False, whole_words=False, whole_lines=False,
          invert=False):
    """Expand, then match each line in Python, as grep -F would."""
    patterns = [piece for p in patterns for piece in p.split(b"\n")]
    flags = re.IGNORECASE if ignore_case else 0
    expressions = []
    for p in patterns:
        body = re.escape(p)
        if whole_lines:
            body = b"^" + body + b"$"
        elif whole_words:
            body = rb"(?<![A-Za-z0-9_])" + body + rb"(?![A-Za-z0-9_])"
        expressions.append(re.compile(body, flags))
    lines = text.split(b"\n")
    if text.endswith(b"\n"):
        lines.pop()
    selected = []
    for number, line in enumerate(lines, start=1):
        hit = any(e.search(line) for e in expressions)
        if hit != invert:
            selected.append((number, line))
    return selected


CASES = [
    ([b"the"], {}),
    ([b"lumq"], {"whole_words": True}),
    ([b"THE", b"caf\xc3\xa9"], {"ignore_case": True}),
    ([b"end"], {"whole_lines": True, "ignore_case": True}),
    ([b"a"], {"invert": True}),
    ([b"nowhere at all"], {}),
    ([b""], {}),
    ([b"of\nand"], {}),
    ([b"x", b"na\xc3\xafve", b"--", b"..."], {"whole_words": True}),
]


@pytest.mark.parametrize("patterns, flags", CASES)
def test_against_the_model(patterns, flags):
    assert list(lumq.grep(patterns, COMPRESSED, **flags)) == model(patterns, TEXT, **flags)


def test_every_shape(shaped):
    _, text = shaped
    compressed = lumq.compress(text)
    for pattern in [b"e", b"the ", b"line"]:
        assert list(lumq.grep(pattern, compressed)) == model([pattern], text)


def test_sources_strings_and_max_count(tmp_path):
    path = tmp_path / "t.lmq"
    path.write_bytes(COMPRESSED)
    expected = model([b"the"], TEXT)
    for source in [path, str(path), io.BytesIO(COMPRESSED), bytearray(COMPRESSED)]:
        assert list(lumq.grep(b"the", source)) == expected
    assert list(lumq.grep("the", path)) == [(n, line.decode()) for n, line in expected]
    assert list(lumq.grep(b"the", path, max_count=5)) == expected[:5]
    assert list(lumq.grep(b"the", path, max_count=0)) == []


def test_failures(tmp_path):
    with pytest.raises(ValueError):
        lumq.grep(b"x", COMPRESSED, fixed=False)
    with pytest.raises(lumq.LumqError) as caught:
        list(lumq.grep(b"x", b"plain text\n"))
    assert caught.value.code == 1
    with pytest.raises(FileNotFoundError):
        lumq.grep(b"x", tmp_path / "missing.lmq")
    with pytest.raises(lumq.LumqError) as caught:
        list(lumq.grep(b"x", lumq.compress(b"x\n") + b"\x00\n"))
    assert caught.value.code == 2
