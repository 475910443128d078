"""lumq.dask on a LocalCluster of worker processes on the loopback interface: byte-exact
against expanding each file, for files of every shape."""
import os

import pytest

distributed = pytest.importorskip("distributed")
lumq_dask = pytest.importorskip("lumq.dask")

import lumq  # noqa: E402
from conftest import SHAPES, generated_text  # noqa: E402


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                       host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                       worker_dashboard_address=None)
    with cluster, distributed.Client(cluster) as client:
        yield client


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """A .lmq for every shape, and a larger one for many partitions."""
    directory = tmp_path_factory.mktemp("corpus")
    texts = dict(SHAPES)
    texts["large"] = generated_text(50, 400000)
    paths = []
    for k, (name, text) in enumerate(sorted(texts.items())):
        path = directory / "{:02d}.lmq".format(k)
        path.write_bytes(lumq.compress(text))
        paths.append(str(path))
    return directory, paths


@pytest.mark.parametrize("blocksize", [None, 1, 997, 50000, "1 MiB"])
def test_read_text_is_every_file_expanded_in_order(client, corpus, blocksize):
    _, paths = corpus
    if blocksize == 1:
        # A partition for every byte: on the small files alone.
        paths = [path for path in paths if os.path.getsize(path) < 1200]
        assert len(paths) >= 4
    bag = lumq_dask.read_text(paths, blocksize=blocksize, encoding=None)
    expected = b"".join(lumq.decompress(open(path, "rb").read()) for path in paths)
    assert b"".join(bag.compute()) == expected
    per_line = [line for path in paths
                for line in lumq.decompress(open(path, "rb").read()).splitlines(keepends=True)]
    assert bag.compute() == per_line
    if blocksize == 997:
        assert bag.npartitions > len(paths) * 3


def test_read_text_globs_decodes_and_pairs_paths(client, corpus):
    directory, paths = corpus
    bag = lumq_dask.read_text(str(directory / "*.lmq"), blocksize=20000, include_path=True)
    lines = bag.compute()
    expected = [(line, path) for path in paths
                for line in lumq.decompress(open(path, "rb").read()).decode().splitlines(True)]
    assert lines == expected


def test_a_damaged_file_fails_the_computation(client, tmp_path):
    path = tmp_path / "damaged.lmq"
    path.write_bytes(lumq.compress(b"good line\n" * 5000) + b"b\x00d\n")
    with pytest.raises(lumq.LumqError):
        lumq_dask.read_text(str(path), blocksize=5000).compute()
    with pytest.raises(OSError):
        lumq_dask.read_text(str(tmp_path / "none-*.lmq"))


def test_to_lmq_and_compress_files_on_the_workers(client, corpus, tmp_path, clib):
    _, paths = corpus
    bag = lumq_dask.read_text(paths, blocksize=50000).map(lambda line: line.rstrip("\n"))
    written = lumq_dask.to_lmq(bag, str(tmp_path / "part-*.lmq"), last_endline=True)
    assert len(written) == bag.npartitions
    partitions = bag.to_delayed()
    for name, partition in zip(written, partitions):
        lines = partition.compute()
        text = "".join(line + "\n" for line in lines).encode()
        assert open(name, "rb").read() == clib.compress(text)

    originals = []
    for k in range(4):
        text = generated_text(60 + k, 30000)
        (tmp_path / "doc{}.txt".format(k)).write_bytes(text)
        originals.append(text)
    outputs = lumq_dask.compress_files(str(tmp_path / "doc*.txt"), normalise=True)
    assert outputs == [str(tmp_path / "doc{}.lmq".format(k)) for k in range(4)]
    for name, text in zip(outputs, originals):
        assert open(name, "rb").read() == clib.compress(text, normalise=True)
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".lumq-")]


def test_workers_are_separate_processes_on_loopback(client):
    workers = client.scheduler_info()["workers"]
    assert len(workers) >= 2
    assert all(address.startswith("tcp://127.0.0.1:") for address in workers)
    assert len(set(client.run(os.getpid).values())) == len(workers)


def test_a_ctrl_z_in_the_compressed_text_is_reported(client, tmp_path):
    path = tmp_path / "ctrl-z.lmq"
    path.write_bytes(lumq.compress(b"line\n" * 3000) + b"end\x1aafter\n")
    with pytest.raises(lumq.LumqError) as caught:
        lumq_dask.read_text(str(path), blocksize=4000).compute()
    assert caught.value.code == 2
