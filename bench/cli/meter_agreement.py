"""tolvane analyze's loudness figures against ffmpeg's ebur128 meter, on music and speech.

  /usr/bin/python3 bench/cli/meter_agreement.py [FILE ...]

With no files it makes its own: speech spoken by espeak-ng in three voices at three levels, and
music played by fluidsynth from a General MIDI soundfont (piano, strings, bass and drums in a
quiet, a loud and a middle section). Needs ffmpeg, espeak-ng, fluidsynth and a soundfont in
/usr/share/sounds/sf2 (Debian's ffmpeg espeak-ng fluidsynth timgm6mb-soundfont).
Prints integrated loudness, loudness range and true peak from both, and their differences.
"""

import glob
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

BUILD = pathlib.Path(os.environ.get("TOLVANE_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
RATE = 48000


def midi_file(path):
    """A 96-second General MIDI piece: chords on piano and strings, a bass line, a drum groove."""
    ticks = 480  # per quarter note, at 120 BPM
    events = []  # (tick, bytes)

    def note(start, length, channel, key, velocity):
        events.append((start, bytes([0x90 | channel, key, velocity])))
        events.append((start + length, bytes([0x80 | channel, key, 0])))

    for channel, program in ((0, 0), (1, 48), (2, 33)):
        events.append((0, bytes([0xC0 | channel, program])))
    chords = [(48, 52, 55), (45, 48, 52), (41, 45, 48), (43, 47, 50)]  # C, Am, F, G
    bar = 4 * ticks
    for b in range(48):
        velocity = 35 if b < 16 else 110 if b < 32 else 70
        start = b * bar
        root, third, fifth = chords[b % 4]
        for key in (root + 12, third + 12, fifth + 12):
            note(start, bar, 1, key, velocity // 2)
            for beat in range(4):
                note(start + beat * ticks, ticks // 2, 0, key + 12, velocity)
        for beat in range(4):
            note(start + beat * ticks, ticks - 40, 2, root - 12, velocity)
            note(start + beat * ticks, ticks // 4, 9, 36 if beat % 2 == 0 else 38, velocity)
            for half in range(2):
                note(start + beat * ticks + half * ticks // 2, ticks // 8, 9, 42, velocity * 3 // 4)
    events.sort(key=lambda e: (e[0], e[1][0] & 0xF0 == 0x90))
    track, now = bytearray(), 0
    for tick, data in events:
        delta, now = tick - now, tick
        var = [delta & 0x7F]
        while delta > 0x7F:
            delta >>= 7
            var.insert(0, 0x80 | (delta & 0x7F))
        track += bytes(var) + data
    track += b"\x00\xff\x2f\x00"
    pathlib.Path(path).write_bytes(b"MThd" + struct.pack(">IHHH", 6, 0, 1, ticks) +
                                   b"MTrk" + struct.pack(">I", len(track)) + track)


def make_material(folder):
    fonts = sorted(glob.glob("/usr/share/sounds/sf2/*.sf2"))
    for tool in ("ffmpeg", "espeak-ng", "fluidsynth"):
        if not shutil.which(tool) or not fonts:
            sys.exit("needs ffmpeg, espeak-ng, fluidsynth and a soundfont: "
                     "apt-get install ffmpeg espeak-ng fluidsynth timgm6mb-soundfont")
    midi, music = os.path.join(folder, "piece.mid"), os.path.join(folder, "music.wav")
    midi_file(midi)
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", music, fonts[0], midi], check=True,
                   capture_output=True)
    parts = []
    text = ("The quick brown fox jumps over the lazy dog. Loudness is measured over the whole programme, "
            "and its range tells how much it moves between quiet and loud passages.")
    for i, voice in enumerate(("en", "en-us+f3", "de")):
        part = os.path.join(folder, f"speech{i}.wav")
        subprocess.run(["espeak-ng", "-v", voice, "-w", part, text], check=True, capture_output=True)
        parts += ["-i", part]
    speech = os.path.join(folder, "speech.wav")
    # The three voices at full, a quarter and 0.6 of their level, two seconds of pause between.
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + parts + ["-filter_complex",
                   "[0]volume=1.0,apad=pad_dur=2[a];[1]volume=0.25,apad=pad_dur=2[b];[2]volume=0.6[c];"
                   "[a][b][c]concat=n=3:v=0:a=1,aresample=48000,pan=stereo|c0=c0|c1=c0",
                   "-c:a", "pcm_f32le", speech], check=True)
    return [music, speech]


def ffmpeg_figures(path):
    done = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-i", path, "-af", "ebur128=peak=true", "-f", "null",
                           "-"], check=True, capture_output=True, text=True)
    summary = done.stderr[done.stderr.rfind("Summary:"):]
    value = lambda name: float(re.search(name + r":\s+(-?[0-9.]+|-inf)", summary).group(1))  # noqa: E731
    return value("I"), value("LRA"), value("Peak")


def main():
    with tempfile.TemporaryDirectory() as folder:
        files = sys.argv[1:] or make_material(folder)
        print("| file | integrated (tolvane / ffmpeg) | range | true peak |")
        print("|---|---|---|---|")
        for path in files:
            ours = json.loads(subprocess.run([str(BUILD / "tolvane"), "analyze", "--json", path], check=True,
                                             capture_output=True, text=True).stdout)[0]
            integrated, lra, peak = ffmpeg_figures(path)
            print(f"| {os.path.basename(path)} "
                  f"| {ours['integratedLufs']:.2f} / {integrated:.1f} LUFS ({ours['integratedLufs'] - integrated:+.2f}) "
                  f"| {ours['loudnessRangeLu']:.2f} / {lra:.1f} LU ({ours['loudnessRangeLu'] - lra:+.2f}) "
                  f"| {ours['truePeakDbtp']:.2f} / {peak:.1f} dBTP ({ours['truePeakDbtp'] - peak:+.2f}) |")


if __name__ == "__main__":
    main()
