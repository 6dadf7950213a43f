"""tolvane.Plugin.process and render_file against `tolvane render`, and what callers get wrong."""

import os
import resource
import threading
import time
import warnings

import numpy as np
import pytest

from conftest import ZAM_COMP, read_wav, run_tolvane, signal, write_wav

RATE = 48000
OURS = {"Heat Mix": "40%", "Delay Mix": "25%", "Reverb Mix": "30%", "Output": "-3 dB"}
ZAM = {"Threshold": "-24", "Ratio": "6", "Makeup": "3"}


def make(tolvane, which):
    return tolvane.TolvaneFX() if which == "ours" else tolvane.load_plugin(ZAM_COMP)


@pytest.mark.parametrize("which", ["ours", "zam"])
@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_process_equals_tolvane_render(tolvane, tmp_path, which, channels, dtype):
    if which == "zam" and not ZAM_COMP.exists():
        pytest.skip("zam-plugins is not installed")
    settings = OURS if which == "ours" else ZAM
    x = signal(channels, RATE + 777).astype(dtype)
    write_wav(tmp_path / "in.wav", x.astype(np.float32), RATE)
    args = [f"--set={title}={text}" for title, text in settings.items()]
    if which == "zam":
        args.append(f"--plugin={ZAM_COMP}")
    cli = run_tolvane("render", tmp_path / "in.wav", tmp_path / "out.wav", "-q", *args, check=False)
    fx = make(tolvane, which)
    for title, text in settings.items():
        fx[title] = text
    if which == "zam" and channels == 1:
        # The compressor is stereo only: both refuse mono with the same words.
        assert cli.returncode == 1 and "does not take mono audio" in cli.stderr
        with pytest.raises(tolvane.TolvaneError, match="does not take mono audio"):
            fx.process(x[0], RATE)
        return
    assert cli.returncode == 0, cli.stderr
    expected = read_wav(tmp_path / "out.wav")
    y = fx.process(x if channels == 2 else x[0], RATE)
    assert y.dtype == np.float32
    assert y.ndim == 2
    assert y.shape == expected.shape and y.shape[1] > x.shape[1]
    assert np.array_equal(y, expected)
    # Again on the same instance: settled from scratch, the same bits.
    assert np.array_equal(fx.process(x, RATE) if channels == 2 else fx.process(x[:1], RATE), expected)


def test_render_file_writes_what_tolvane_render_writes(tolvane, tmp_path):
    write_wav(tmp_path / "in.wav", signal(2, RATE), RATE)
    run_tolvane("render", tmp_path / "in.wav", tmp_path / "cli.wav", "-q", "--bits", "24", "--tail", "1.5",
                "--channels", "1", "--match-loudness", *[f"--set={t}={v}" for t, v in OURS.items()])
    summary = tolvane.render_file(tmp_path / "in.wav", tmp_path / "py.wav", settings=OURS, bits=24, tail=1.5,
                                  channels=1, match_loudness=True)
    assert (tmp_path / "py.wav").read_bytes() == (tmp_path / "cli.wav").read_bytes()
    assert summary["input_frames"] == RATE and summary["tail_frames"] == int(1.5 * RATE)
    assert summary["match_gain_db"] is not None


def test_analyze_gives_the_figures_of_tolvane_analyze(tolvane, tmp_path):
    import json

    x = signal(2, 3 * RATE).astype(np.float32)
    write_wav(tmp_path / "a.wav", x, RATE)
    (cli,) = json.loads(run_tolvane("analyze", tmp_path / "a.wav", "--json").stdout)
    ours = tolvane.analyze(x, RATE)
    assert ours == tolvane.analyze(tmp_path / "a.wav")
    names = {"integrated_lufs": "integratedLufs", "loudness_range_lu": "loudnessRangeLu",
             "true_peak_dbtp": "truePeakDbtp", "sample_peak_dbfs": "samplePeakDbfs", "dc": "dc",
             "correlation": "correlation", "frames": "frames", "non_finite_samples": "nonFiniteSamples",
             "truncated": "truncated"}
    assert {key: ours[key] for key in names} == {key: cli[name] for key, name in names.items()}
    assert ours["truncated"] is False
    # A file cut off part-way (its header still promises all of it) is measured as far as it goes,
    # and flagged.
    cut = tmp_path / "cut.wav"
    cut.write_bytes((tmp_path / "a.wav").read_bytes()[: (tmp_path / "a.wav").stat().st_size // 2])
    flagged = tolvane.analyze(cut)
    assert flagged["truncated"] is True and 0 < flagged["frames"] < 3 * RATE


@pytest.mark.parametrize("chunk", [4096, 512 * 37])
def test_chunks_with_reset_false_equal_one_piece(tolvane, chunk):
    x = signal(2, 5 * RATE)
    fx = tolvane.TolvaneFX()
    for title, text in OURS.items():
        fx[title] = text
    whole = fx.process(x, RATE)
    pieces = []
    for start in range(0, x.shape[1], chunk):
        last = start + chunk >= x.shape[1]
        pieces.append(fx.process(x[:, start : start + chunk], RATE, tail="auto" if last else 0, reset=start == 0))
    assert np.array_equal(np.concatenate(pieces, axis=1), whole)


def test_gil_is_released_while_processing(tolvane):
    fx = tolvane.TolvaneFX()
    # Heat and the Reverb make the call long enough to measure on a fast machine.
    fx["Heat Mix"] = "50%"
    fx["Reverb Mix"] = "20%"
    x = signal(2, 60 * RATE).astype(np.float32)
    counted = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counted[0] += 1

    thread = threading.Thread(target=count)
    thread.start()
    try:
        time.sleep(0.05)
        before = counted[0]
        started = time.monotonic()
        fx.process(x, RATE, tail=0)
        seconds = time.monotonic() - started
        during = counted[0] - before
    finally:
        stop.set()
        thread.join()
    assert seconds > 0.1
    # With the GIL held the counting thread would wait out the whole call (a switch interval
    # of 5 ms at most gives it nothing then).
    assert during > 10000, (during, seconds)


def test_one_instance_from_two_threads_raises_and_stays_usable(tolvane):
    fx = tolvane.TolvaneFX()
    long = signal(2, 120 * RATE).astype(np.float32)
    short = signal(2, RATE // 4)
    reference = tolvane.TolvaneFX().process(short, RATE)
    outcome = {}
    started = threading.Event()

    def work():
        started.set()
        outcome["y"] = fx.process(long, RATE, tail=0)

    thread = threading.Thread(target=work)
    thread.start()
    raised = []
    try:
        started.wait()
        # Until the other thread holds the instance, reading a parameter succeeds.
        while thread.is_alive() and not raised:
            try:
                fx["Reverb Mix"]
            except tolvane.InUseError as error:
                raised.append(str(error))
                with pytest.raises(tolvane.InUseError, match="in use by another thread"):
                    fx.process(short, RATE)
    finally:
        thread.join()
    assert raised and "give each thread its own instance" in raised[0]
    assert outcome["y"].shape == long.shape
    assert np.array_equal(fx.process(short, RATE), reference)


def test_separate_instances_run_in_parallel_with_the_same_bits(tolvane):
    x = signal(2, 2 * RATE)
    serial = tolvane.TolvaneFX().process(x, RATE)
    results = [None, None]

    def work(k):
        results[k] = tolvane.TolvaneFX().process(x, RATE)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(np.array_equal(r, serial) for r in results)


BAD_CALLS = [
    (lambda fx, x: fx.process(x.astype(np.int16), RATE), TypeError, "float32 or float64"),
    (lambda fx, x: fx.process(x.tolist(), RATE), TypeError, "numpy array"),
    (lambda fx, x: fx.process(np.zeros((3, 100), np.float32), RATE), ValueError, "3 channels"),
    (lambda fx, x: fx.process(np.zeros((100, 2), np.float32), RATE), ValueError, "pass x.T"),
    (lambda fx, x: fx.process(np.zeros((1, 2, 100), np.float32), RATE), ValueError, "shape"),
    (lambda fx, x: fx.process(np.where(np.arange(x.shape[1]) == 5, np.nan, x), RATE), ValueError, "frame 5"),
    (lambda fx, x: fx.process(np.full_like(x, np.inf), RATE), ValueError, "not finite"),
    (lambda fx, x: fx.process(x * 1e39, RATE), ValueError, "not finite"),
    (lambda fx, x: fx.process(x, 0), ValueError, "sample_rate"),
    (lambda fx, x: fx.process(x, RATE, tail="long"), ValueError, "tail"),
    (lambda fx, x: fx.process(x, RATE, block=0), ValueError, "block"),
    (lambda fx, x: fx.__getitem__("Reverb Mx"), KeyError, "did you mean 'Reverb Mix'"),
    (lambda fx, x: fx.__setitem__("Nope=", "1"), KeyError, "unknown parameter"),
    (lambda fx, x: fx.__setitem__("Reverb Mix", "loud"), ValueError, "does not take 'loud'"),
    (lambda fx, x: fx.__setitem__("FX Chain 1", "Sparkle"), ValueError, "it takes one of"),
    (lambda fx, x: fx.__setitem__("Reverb Mix", [1]), TypeError, "text the plug-in reads"),
    (lambda fx, x: fx.load_preset("No Such Preset"), Exception, "preset file not found"),
]


@pytest.mark.parametrize("call,error,words", BAD_CALLS)
def test_bad_calls_raise_clearly_and_leave_the_instance_usable(tolvane, call, error, words):
    x = signal(2, RATE // 10)
    reference = tolvane.TolvaneFX().process(x, RATE)
    fx = tolvane.TolvaneFX()
    with pytest.raises(error, match=words):
        call(fx, x)
    assert np.array_equal(fx.process(x, RATE), reference)


def test_unreadable_presets_raise_and_keep_the_settings(tolvane, tmp_path):
    fx = tolvane.TolvaneFX()
    fx["Reverb Mix"] = "33%"
    for name, content in [("garbage.vstpreset", b"\xff\x00not a preset" * 10), ("empty.vstpreset", b"")]:
        (tmp_path / name).write_bytes(content)
        with pytest.raises(tolvane.TolvaneError, match="not a VST 3 preset"):
            fx.load_preset(tmp_path / name)
        assert fx["Reverb Mix"] == "33%"
    with pytest.raises(tolvane.TolvaneError, match="preset file not found"):
        fx.load_preset(tmp_path)
    with pytest.raises(ValueError, match="reset=False"):
        tolvane.TolvaneFX().process(signal(1, 100), RATE, reset=False)


def test_presets_round_trip_and_load_by_name(tolvane, tmp_path):
    fx = tolvane.TolvaneFX()
    for title, text in OURS.items():
        fx[title] = text
    x = signal(2, RATE // 2)
    y = fx.process(x, RATE)
    fx.save_preset(tmp_path / "mine.vstpreset")
    other = tolvane.TolvaneFX()
    other.load_preset(tmp_path / "mine.vstpreset")
    assert other["Reverb Mix"] == "30%" and other["Heat Mix"] == "40%"
    assert np.array_equal(other.process(x, RATE), y)

    factory = [p for p in fx.presets() if p["factory"]]
    assert factory, "the factory presets are built with the plug-in"
    name = factory[0]["name"]
    by_name = tolvane.TolvaneFX()
    by_name.load_preset(name.upper())
    write_wav(tmp_path / "in.wav", x, RATE)
    run_tolvane("render", tmp_path / "in.wav", tmp_path / "out.wav", "-q", "--preset", name)
    assert np.array_equal(by_name.process(x, RATE), read_wav(tmp_path / "out.wav"))


@pytest.mark.parametrize("title,text", [
    ("Delay Time", "5000 ms"),      # clamped
    ("Delay Time", "250 hz"),       # a unit the plug-in does not read
    ("Reverb Mix", "0.5"),          # 0-1 on a percent parameter
    ("FX Chain 1", "Reverb"),       # Reverb in two slots (13 has it by default)
])
def test_warnings_carry_the_command_lines_words(tolvane, tmp_path, title, text):
    fx = tolvane.TolvaneFX()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fx[title] = text
    texts = [str(w.message) for w in caught if issubclass(w.category, tolvane.TolvaneWarning)]
    assert texts
    write_wav(tmp_path / "in.wav", signal(1, 1000), RATE)
    cli = run_tolvane("render", tmp_path / "in.wav", tmp_path / "out.wav", "--dry-run", f"--set={title}={text}")
    for t in texts:
        assert f"tolvane: warning: {t}" in cli.stderr


def test_a_thousand_calls_do_not_grow_memory(tolvane):
    fx = tolvane.TolvaneFX()
    x = signal(2, 4096).astype(np.float32)

    def rss_kib():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024

    fx.process(x, RATE, tail=0)
    for _ in range(100):
        fx.process(x, RATE, tail=0, reset=False)
    before = rss_kib()
    for k in range(1000):
        fx.process(x, RATE, tail=0, reset=k % 100 == 0)
    assert rss_kib() - before < 4096, "more than 4 MiB more after 1000 calls"
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss > 0


@pytest.mark.filterwarnings("ignore:a setting cannot change the output")
def test_reset_true_starts_from_a_fresh_instance_for_every_preset(tolvane, tmp_path):
    """The same clip twice on one instance, after anything, gives the same bits as `tolvane render`:
    LFO phases, envelopes and smoothed values start as a new instance's."""
    x = signal(2, RATE // 2).astype(np.float32)
    write_wav(tmp_path / "in.wav", x, RATE)
    fx = tolvane.TolvaneFX()
    for preset in [p["name"] for p in fx.presets() if p["factory"]]:
        fx.load_preset(preset)
        fx["Chorus Mix"] = "40%"  # a setting on top of the preset travels to each new instance too
        first = fx.process(x, RATE, tail=0.5)
        fx.process(signal(2, RATE // 3, seed=9), RATE, tail=0)  # something else in between
        second = fx.process(x, RATE, tail=0.5)
        assert np.array_equal(first, second), preset
        run_tolvane("render", tmp_path / "in.wav", tmp_path / "out.wav", "--preset", preset, "--tail", "0.5",
                    "--set", "Chorus Mix=40%", "-q")
        assert np.array_equal(first, read_wav(tmp_path / "out.wav")), preset


def test_normalized_values_and_back_to_the_defaults(tolvane, tmp_path):
    x = signal(2, RATE // 2).astype(np.float32)
    write_wav(tmp_path / "in.wav", x, RATE)
    fx = tolvane.TolvaneFX()
    fx.set_normalized("Reverb Mix", 0.25)
    fx.set_normalized("reverb size", 1.0)  # titles as for fx[...]: any case, short titles too
    assert fx["Reverb Mix"] == "25%" and fx.get_normalized("Reverb Mix") == 0.25
    assert fx.get_normalized("Reverb Size") == 1.0
    run_tolvane("render", tmp_path / "in.wav", tmp_path / "out.wav", "--tail", "1", "-q",
                "--set-normalized", "51=0.25", "--set-normalized", "50=1")
    assert np.array_equal(fx.process(x, RATE, tail=1), read_wav(tmp_path / "out.wav"))
    for bad in (1.5, -0.1, float("nan")):
        with pytest.raises(ValueError, match="from 0 to 1"):
            fx.set_normalized("Reverb Mix", bad)
    with pytest.raises(KeyError):
        fx.set_normalized("Reverb Mux", 0.5)
    assert fx.get_normalized("Reverb Mix") == 0.25

    fx.load_preset("Space - Wide Echo")
    fx["FX Chain 1"] = "Phaser"
    fx.reset_parameters()
    assert all(p["value"] == p["default"] for p in fx.parameters)
    assert np.array_equal(fx.process(x, RATE, tail=1), tolvane.TolvaneFX().process(x, RATE, tail=1))


def test_settings_that_cannot_change_the_output_warn_once_a_call(tolvane):
    x = signal(2, RATE // 4)
    fx = tolvane.TolvaneFX()
    fx["Phaser Mix"] = "50%"  # the Phaser is off by default
    fx["Reverb Mix"] = "20%"  # heard
    with pytest.warns(tolvane.TolvaneWarning) as caught:
        fx.process(x, RATE, tail=0)
    texts = [str(w.message) for w in caught]
    assert len(texts) == 1 and "Phaser Mix (the Phaser is switched off: Phaser On is Off)" in texts[0]
    assert "Reverb" not in texts[0]
    fx.load_preset("Vocal - Slapback")  # Comp, EQ, Delay: no Reverb in its chain
    fx["Reverb Mix"] = "20%"
    with pytest.warns(tolvane.TolvaneWarning, match=r"Reverb Mix \(no FX Chain slot holds the Reverb\)"):
        fx.process(x, RATE, tail=0)
    fx["FX Chain 4"] = "Reverb"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        fx.process(x, RATE, tail=0)


def test_the_readmes_augmentation_example_runs_as_written(tolvane, tmp_path, monkeypatch):
    import pathlib
    import wave

    readme = (pathlib.Path(__file__).resolve().parents[2] / "README.md").read_text()
    code = readme.split("<!-- augmentation example: begin -->")[1].split("<!-- augmentation example: end -->")[0]
    code = code.split("```python")[1].split("```")[0]
    (tmp_path / "clips").mkdir()
    for k in range(3):
        x = signal(1 + k % 2, RATE // 2 + 1000 * k, seed=k)
        with wave.open(str(tmp_path / "clips" / f"clip{k}.wav"), "wb") as w:
            w.setnchannels(x.shape[0])
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes((x * 32767).astype("<i2").T.tobytes())
    monkeypatch.chdir(tmp_path)
    runs = []
    for _ in range(2):
        exec(compile(code, "README.md", "exec"), {"__name__": "__main__"})
        runs.append({p.name: p.read_bytes() for p in sorted((tmp_path / "augmented").iterdir())})
    assert len(runs[0]) == 3 and runs[0] == runs[1], "the seed makes the same dataset every run"
    for k in range(3):
        with wave.open(str(tmp_path / "augmented" / f"clip{k}.wav")) as w:
            assert w.getnframes() == RATE // 2 + 1000 * k and w.getnchannels() == 1 + k % 2


def test_max_tail_caps_the_automatic_tail(tolvane):
    fx = tolvane.TolvaneFX()
    fx["Reverb Size"] = "100%"
    fx["Reverb Mix"] = "50%"
    x = signal(2, RATE // 2)
    with pytest.warns(tolvane.TolvaneWarning, match="after the 1.5 s tail limit"):
        y = fx.process(x, RATE, max_tail=1.5)
    assert y.shape == (2, RATE // 2 + int(1.5 * RATE))
    for bad in (0, -1, 601, float("nan")):
        with pytest.raises(ValueError, match="max_tail"):
            fx.process(x, RATE, max_tail=bad)


def test_render_file_without_meters_writes_the_same_file(tolvane, tmp_path):
    write_wav(tmp_path / "in.wav", signal(2, RATE).astype(np.float32), RATE)
    metered = tolvane.render_file(tmp_path / "in.wav", tmp_path / "a.wav", settings=OURS)
    plain = tolvane.render_file(tmp_path / "in.wav", tmp_path / "b.wav", settings=OURS, meter=False)
    assert (tmp_path / "a.wav").read_bytes() == (tmp_path / "b.wav").read_bytes()
    assert "loudness not measured: --no-meter" in plain["summary"] and "LUFS" in metered["summary"]
    with pytest.raises(ValueError, match="meter=False"):
        tolvane.render_file(tmp_path / "in.wav", tmp_path / "c.wav", meter=False, match_loudness=True)
