"""The "lmq" compression in fsspec, and through it dask.bag.read_text and to_textfiles."""
import fsspec
import pytest

import lumq
from conftest import generated_text


def test_registered_on_import():
    from fsspec.compression import compr
    from fsspec.utils import infer_compression

    assert "lmq" in compr
    assert infer_compression("corpus.lmq") == "lmq"


def test_fsspec_open_infers_and_reads(tmp_path):
    text = generated_text(40, 50000)
    (tmp_path / "a.lmq").write_bytes(lumq.compress(text))
    with fsspec.open(str(tmp_path / "a.lmq"), "rb", compression="infer") as file:
        assert file.read() == text
    with fsspec.open(str(tmp_path / "a.lmq"), "rt", compression="lmq", encoding="utf-8") as file:
        assert file.read() == text.decode()
    with fsspec.open(str(tmp_path / "b.lmq"), "wb", compression="infer") as file:
        file.write(text)
    assert lumq.decompress((tmp_path / "b.lmq").read_bytes()) == text


def test_dask_bag_through_fsspec(tmp_path):
    dask_bag = pytest.importorskip("dask.bag")
    texts = [generated_text(41 + k, 20000 * (k + 1)) for k in range(3)]
    for k, text in enumerate(texts):
        (tmp_path / "{}.lmq".format(k)).write_bytes(lumq.compress(text))
    bag = dask_bag.read_text(str(tmp_path / "*.lmq"), compression="lmq")
    assert "".join(bag.compute(scheduler="sync")) == "".join(t.decode() for t in texts)
    bag.map(str.rstrip).to_textfiles(str(tmp_path / "out-*.lmq"), compression="lmq",
                                     last_endline=True, compute=True, scheduler="sync")
    again = b"".join(lumq.decompress((tmp_path / "out-{}.lmq".format(k)).read_bytes())
                     for k in range(bag.npartitions))
    assert again == b"".join(texts)
