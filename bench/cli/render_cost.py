"""What a render costs around its effects, and what analyze costs, against the plain tools.

  /usr/bin/python3 bench/cli/render_cost.py            # needs sox and ffmpeg (Debian's packages)

On one 5-minute stereo 48 kHz float file (noise bursts over a sine, the Python tests' material):
- `tolvane render IN OUT --preset "Space - Big Hall" --tail 0`: its summary's CPU time in the
  plug-in and in all; the render's own cost is the difference (reading, metering input and
  output, writing), with and without --no-meter;
- `sox IN OUT`, the same file copied: the CPU time of the process;
- `tolvane analyze IN` against ffmpeg's `ebur128=peak=true` meter over the same file: the CPU
  time of each process.
Each figure is the lowest of five runs (CPU time, so a shared machine's other load counts little).
"""

import os
import pathlib
import re
import resource
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))
from common import BUILD, RATE, signal, write_wav  # noqa: E402

RUNS = 5
SECONDS = 300
PRESET = "Space - Big Hall"
TOLVANE = str(BUILD / "tolvane")


def child_cpu(command):
    """The CPU time (user and system) of one run of `command`, and its output."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(command, check=True, capture_output=True, text=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, done.stdout + done.stderr


def render_figures(source, target, extra):
    """The lowest plug-in and whole-render CPU times of `tolvane render` over RUNS runs."""
    plugin, total = [], []
    for _ in range(RUNS):
        _, text = child_cpu([TOLVANE, "render", source, target, "--preset", PRESET, "--tail", "0"] + extra)
        found = re.search(r"CPU ([0-9.]+) s in the plug-in, ([0-9.]+) s in all", text)
        if not found:
            sys.exit("no CPU figures in tolvane's summary:\n" + text)
        plugin.append(float(found.group(1)))
        total.append(float(found.group(2)))
    return min(plugin), min(total)


def lowest_cpu(command):
    return min(child_cpu(command)[0] for _ in range(RUNS))


def main():
    for tool in ("sox", "ffmpeg"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing: apt-get install sox ffmpeg")
    with tempfile.TemporaryDirectory() as folder:
        source, target = os.path.join(folder, "in.wav"), os.path.join(folder, "out.wav")
        write_wav(source, signal(2, SECONDS * RATE), RATE)
        copy = lowest_cpu(["sox", source, os.path.join(folder, "copy.wav")])
        plugin, total = render_figures(source, target, [])
        plugin_bare, total_bare = render_figures(source, target, ["--no-meter"])
        analyze = lowest_cpu([TOLVANE, "analyze", source])
        ffmpeg = lowest_cpu(["ffmpeg", "-nostats", "-hide_banner", "-i", source, "-af", "ebur128=peak=true",
                             "-f", "null", "-"])
    own, own_bare = total - plugin, total_bare - plugin_bare
    print(f"{SECONDS} s of stereo at {RATE} Hz through \"{PRESET}\", --tail 0 (lowest CPU time of {RUNS} runs):")
    print(f"  sox IN OUT:                        {copy:.3f} s")
    print(f"  tolvane render, metered:           {total:.3f} s in all, {plugin:.3f} s in the plug-in: "
          f"own cost {own:.3f} s = {own / copy:.2f} x sox")
    print(f"  tolvane render --no-meter:         {total_bare:.3f} s in all, {plugin_bare:.3f} s in the plug-in: "
          f"own cost {own_bare:.3f} s = {own_bare / copy:.2f} x sox")
    print(f"  tolvane analyze IN:                {analyze:.3f} s")
    print(f"  ffmpeg -af ebur128=peak=true:      {ffmpeg:.3f} s: analyze = {analyze / ffmpeg:.2f} x ffmpeg")


if __name__ == "__main__":
    main()
