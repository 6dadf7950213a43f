"""A 2-worker local Dask cluster against one worker on 16 one-minute stereo files.

  /usr/bin/python3 bench/python/cluster.py

Both clusters run on this machine's loopback (worker processes with one thread each), started
before the clock starts; the files are rendered with the default settings. The per-file
scheduling overhead is the round trip of a task that does nothing, submitted and awaited one
at a time; the wall time a file takes beyond the plug-in's own process() (reading, settling,
writing and scheduling) is printed beside it.
"""

import tempfile
import time

import numpy as np
from distributed import Client, LocalCluster

from common import RATE, signal, write_wav

import tolvane  # noqa: F401  the package the workers import
from tolvane.distributed import render_many

FILES = 16


def timed(inputs, output, workers):
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                      dashboard_address=None, silence_logs=50) as cluster, Client(cluster) as client:
        # Each worker loads the plug-in module before the clock starts.
        render_many(inputs[:workers], f"{output}/warm", client=client, tail=0)
        start = time.perf_counter()
        summary = render_many(inputs, output, client=client, tail=0)
        seconds = time.perf_counter() - start
        # What Dask itself costs a task: as many tasks that do nothing, one after another.
        start = time.perf_counter()
        for k in range(FILES):
            client.submit(_nothing, k, pure=False).result()
        scheduling = (time.perf_counter() - start) / FILES
    assert not summary["failed"], summary["failed"]
    return seconds, sum(r["plugin_seconds"] for r in summary["rendered"]), scheduling


def _nothing(k):
    return k


def main():
    with tempfile.TemporaryDirectory(dir="/dev/shm") as folder:
        inputs = []
        for k in range(FILES):
            path = f"{folder}/clip{k:02d}.wav"
            write_wav(path, signal(2, 60 * RATE, seed=k).astype(np.float32), RATE)
            inputs.append(path)
        one, plugin_one, scheduling = timed(inputs, f"{folder}/one", 1)
        two, _, _ = timed(inputs, f"{folder}/two", 2)
    print(f"{FILES} one-minute stereo files: 1 worker {one:.2f} s, 2 workers {two:.2f} s: {one / two:.2f}x")
    print(f"  per file: {one / FILES * 1e3:.0f} ms with 1 worker, of which the plug-in's process() "
          f"{plugin_one / FILES * 1e3:.0f} ms; the rest (reading, writing, settling, scheduling) "
          f"{(one - plugin_one) / FILES * 1e3:.0f} ms")
    print(f"  Dask's round trip for one task that does nothing: {scheduling * 1e3:.1f} ms")


if __name__ == "__main__":
    main()
