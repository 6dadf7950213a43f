"""Python's overhead on 1-second stereo buffers, and two threads with two instances against one.

  /usr/bin/python3 bench/python/overhead.py

Overhead: the thread CPU time of fx.process(x, 48000, tail=0, reset=False) on a 1-second float32
buffer (array checks, interleaving, the render loop, output array, GIL release) against the CPU
time the plug-in itself spends in process() for the same audio inside tolvane's render loop,
in process (render_file's figure, per second of a 31-second file of that buffer repeated). Threads: N buffers processed by one instance on one thread, then
split over two threads with an instance each.
"""

import statistics
import tempfile
import threading
import time

import numpy as np

from common import RATE, signal, write_wav

import tolvane

REPEATS = 31
# A chain that works: chorus, delay, reverb, compressor and filter all on.
PRESET = "Space - Ambient Wash"


def median_seconds(call, repeats=REPEATS, clock=time.perf_counter):
    times = []
    for _ in range(repeats):
        start = clock()
        call()
        times.append(clock() - start)
    return statistics.median(times)


def main():
    x = signal(2, RATE).astype(np.float32)
    fx = tolvane.TolvaneFX()
    fx.load_preset(PRESET)
    fx.process(x, RATE, tail=0)
    # CPU time of this thread, as the plug-in's figure is: a shared machine's other load counts
    # in neither.
    python_call = median_seconds(lambda: fx.process(x, RATE, tail=0, reset=False), clock=time.thread_time)

    # The same second of audio through the command line's render loop, in process: render_file
    # of a file holding it 31 times over, the plug-in's and the loop's CPU time per second.
    with tempfile.TemporaryDirectory() as folder:
        long = np.tile(x, REPEATS)
        write_wav(f"{folder}/in.wav", long, RATE)
        started = time.perf_counter()
        summary = tolvane.render_file(f"{folder}/in.wav", f"{folder}/out.wav", preset=PRESET, tail=0)
        wall = time.perf_counter() - started
    plugin_per_second = summary["plugin_seconds"] / REPEATS
    print(f"1-second stereo buffer through fx.process ({PRESET}): {python_call * 1e3:.2f} ms CPU (median of {REPEATS})")
    print(f"  the plug-in's own process() for the same second: {plugin_per_second * 1e3:.2f} ms "
          f"(render_file of {REPEATS} s, CPU time in process())")
    print(f"  overhead of the Python call over the plug-in: {100 * (python_call / plugin_per_second - 1):+.1f} %")
    print(f"  render_file of the file, per second of audio (reading, settling, writing included): "
          f"{wall / REPEATS * 1e3:.2f} ms")
    # A 25-second buffer: the copies and the memory they take grow with it.
    x25 = np.tile(x, 25)
    fx.process(x25, RATE, tail=0)
    long_call = median_seconds(lambda: fx.process(x25, RATE, tail=0, reset=False), 7, clock=time.thread_time)
    print(f"25-second stereo buffer through fx.process: {long_call * 1e3:.1f} ms CPU (median of 7), "
          f"{100 * (long_call / (25 * plugin_per_second) - 1):+.1f} % over the plug-in's own process()")

    buffers = 16
    chunks = [x] * buffers

    def run(instance, items):
        for item in items:
            instance.process(item, RATE, tail=0, reset=False)

    one = tolvane.TolvaneFX()
    two = [tolvane.TolvaneFX(), tolvane.TolvaneFX()]
    for instance in [one, *two]:
        instance.load_preset(PRESET)
        instance.process(x, RATE, tail=0)
    single = median_seconds(lambda: run(one, chunks), 7)

    def threaded():
        threads = [threading.Thread(target=run, args=(two[k], chunks[k::2])) for k in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()

    double = median_seconds(threaded, 7)
    print(f"{buffers} 1-second stereo buffers ({PRESET}): one thread {single:.3f} s, two threads with an instance each "
          f"{double:.3f} s: {single / double:.2f}x (median of 7)")


if __name__ == "__main__":
    main()
