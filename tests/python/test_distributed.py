"""tolvane.distributed on a local cluster of two worker processes on loopback."""

import os
import signal as signals
import subprocess
import sys

import numpy as np
import pytest

from conftest import BUILD, read_wav, run_tolvane, signal, write_wav

distributed = pytest.importorskip("distributed")

RATE = 48000
SETTINGS = {"Delay Mix": "30%", "Reverb Mix": "20%"}


@pytest.fixture(scope="module")
def library(tmp_path_factory):
    """8 files (mono and stereo, 4 to 11 s) and what `tolvane render` makes of each."""
    folder = tmp_path_factory.mktemp("library")
    (folder / "expected").mkdir()
    inputs = []
    for k in range(8):
        path = folder / f"clip{k}.wav"
        write_wav(path, signal(1 + k % 2, (4 + k) * RATE, seed=k), RATE)
        inputs.append(path)
    run_tolvane("render", *inputs, "-o", folder / "expected", "-q", "-j", "2",
                *[f"--set={t}={v}" for t, v in SETTINGS.items()])
    return folder, inputs


@pytest.fixture
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                                       dashboard_address=None, silence_logs=50)
    client = distributed.Client(cluster, timeout=60)
    try:
        yield client
    finally:
        client.close(timeout=30)
        cluster.close(timeout=30)


def assert_rendered_like_tolvane(folder, inputs, out):
    for path in inputs:
        assert np.array_equal(read_wav(out / path.name), read_wav(folder / "expected" / path.name)), path.name
    assert sorted(os.listdir(out)) == sorted(p.name for p in inputs), "no temporary or partial file left"


def test_render_many_equals_tolvane_render_and_reports_a_bad_file(tolvane, library, client, tmp_path):
    from tolvane.distributed import render_many

    folder, inputs = library
    (tmp_path / "broken.wav").write_bytes(b"RIFF not audio")
    out = tmp_path / "out"
    seen = []
    summary = render_many([*inputs, tmp_path / "broken.wav"], out, settings=SETTINGS, client=client,
                          progress=lambda done, total, result: seen.append((done, total)))
    assert [r["input"] for r in summary["rendered"]] == [str(p) for p in inputs]
    assert len(summary["failed"]) == 1 and "broken.wav" in summary["failed"][0]["error"]
    assert seen[-1] == (9, 9) and summary["workers"] == 2
    # Both workers took files.
    assert len({r["worker_pid"] for r in summary["rendered"]}) == 2
    os.remove(out / "broken.wav") if (out / "broken.wav").exists() else None
    assert_rendered_like_tolvane(folder, inputs, out)


def test_a_worker_killed_mid_run_leaves_every_file_complete(tolvane, library, client, tmp_path):
    from tolvane.distributed import render_many

    folder, inputs = library
    pids = client.run(os.getpid)  # worker address -> process id
    killed = []

    def kill_a_busy_worker(done, total, result):
        if killed:
            return
        for address, keys in client.processing().items():
            if keys and address in pids:
                os.kill(pids[address], signals.SIGKILL)
                killed.append(keys)
                return

    summary = render_many(inputs, tmp_path / "out", settings=SETTINGS, client=client, progress=kill_a_busy_worker)
    assert killed, "a worker was killed while it rendered a file"
    assert not summary["failed"] and len(summary["rendered"]) == len(inputs)
    # The summary says a worker died and which files ran again; each file is there once, whole.
    assert summary["workers_lost"] >= 1 and summary["retried"]
    assert sorted(r["input"] for r in summary["rendered"]) == sorted(map(str, inputs))
    assert_rendered_like_tolvane(folder, inputs, tmp_path / "out")


def test_a_retried_task_does_not_render_a_finished_file_again(tolvane, library, tmp_path):
    """A worker that finished a file and died before reporting it: the retry finds the file
    complete and leaves it."""
    from tolvane.distributed import _remove_stray_temporaries, _render_one

    folder, inputs = library
    out = str(tmp_path / inputs[0].name)
    first = _render_one(str(inputs[0]), out, SETTINGS, None, None, {}, "run1")
    assert "error" not in first and not first["retried"]
    written = os.stat(out).st_mtime_ns
    again = _render_one(str(inputs[0]), out, SETTINGS, None, None, {}, "run1")
    assert again["retried"] and again["finished_before"]
    assert os.stat(out).st_mtime_ns == written
    # A file whose first attempt died part-way is rendered by the retry.
    os.remove(out)
    again = _render_one(str(inputs[0]), out, SETTINGS, None, None, {}, "run1")
    assert again["retried"] and "finished_before" not in again and os.path.exists(out)
    _remove_stray_temporaries([out], "run1")
    assert os.listdir(tmp_path) == [inputs[0].name]


def test_skip_existing_resumes_and_no_clobber_refuses_before_rendering(tolvane, library, client, tmp_path):
    from tolvane.distributed import render_many

    folder, inputs = library
    out = tmp_path / "out"
    render_many(inputs[:2], out, settings=SETTINGS, client=client)
    before = {name: os.stat(out / name).st_mtime_ns for name in os.listdir(out)}
    # An interrupted run's hidden temporary beside a file it never finished.
    (out / f".{inputs[2].name}.tolvane-4242-1.tmp").write_bytes(b"half")
    summary = render_many(inputs[:3], out, settings=SETTINGS, client=client, skip_existing=True)
    assert [s["input"] for s in summary["skipped"]] == [str(p) for p in inputs[:2]]
    assert [r["input"] for r in summary["rendered"]] == [str(inputs[2])]
    assert all(os.stat(out / name).st_mtime_ns == before[name] for name in before)
    assert_rendered_like_tolvane(folder, inputs[:3], out)
    refused = render_many(inputs[:3], out, settings=SETTINGS, client=client, no_clobber=True)
    assert not refused["rendered"] and len(refused["failed"]) == 3
    assert all("no_clobber keeps it; not rendered" in f["error"] for f in refused["failed"])
    assert all(os.stat(out / name).st_mtime_ns == before[name] for name in before)


def test_a_local_cluster_listens_on_loopback_only(tolvane):
    import psutil
    from distributed import Client
    from tolvane.distributed import local_cluster

    cluster = local_cluster(2)
    client = Client(cluster, timeout=60)
    try:
        pids = [os.getpid(), *client.run(os.getpid).values()]
        listening = [c.laddr for pid in pids for c in psutil.Process(pid).connections(kind="inet")
                     if c.status == psutil.CONN_LISTEN]
        assert len(listening) >= 3
        assert all(address.ip in ("127.0.0.1", "::1") for address in listening), listening
        assert all(address.port != 8787 for address in listening), "no dashboard unless asked for"
    finally:
        client.close(timeout=30)
        cluster.close(timeout=30)


def test_command_line_with_a_local_cluster(library, tmp_path):
    folder, inputs = library
    env = dict(os.environ, PYTHONPATH=str(BUILD / "python"))
    run = subprocess.run([sys.executable, "-m", "tolvane.distributed", *map(str, inputs[:3]), "-o", str(tmp_path / "out"),
                          "--local", "2", *[f"--set={t}={v}" for t, v in SETTINGS.items()]],
                         capture_output=True, text=True, env=env, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "3 of 3 files rendered" in run.stdout
    assert_rendered_like_tolvane(folder, inputs[:3], tmp_path / "out")
    resumed = subprocess.run([sys.executable, "-m", "tolvane.distributed", *map(str, inputs[:4]), "-o",
                              str(tmp_path / "out"), "--local", "1", "--skip-existing",
                              *[f"--set={t}={v}" for t, v in SETTINGS.items()]],
                             capture_output=True, text=True, env=env, timeout=300)
    assert resumed.returncode == 0, resumed.stderr
    assert "1 of 4 files rendered" in resumed.stdout and "3 already there, skipped" in resumed.stdout
    assert_rendered_like_tolvane(folder, inputs[:4], tmp_path / "out")
    bad = subprocess.run([sys.executable, "-m", "tolvane.distributed", str(inputs[0]), "-o", str(tmp_path / "x")],
                         capture_output=True, text=True, env=env, timeout=60)
    assert bad.returncode == 2 and "--scheduler" in bad.stderr
