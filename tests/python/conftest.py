"""The built module and program: TOLVANE_BUILD_DIR (default: build/ of this checkout) holds
python/tolvane, tolvane and TolvaneFX.vst3."""

import os
import pathlib
import struct
import subprocess
import sys

import numpy as np
import pytest

BUILD = pathlib.Path(os.environ.get("TOLVANE_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
sys.path.insert(0, str(BUILD / "python"))
TOLVANE = BUILD / "tolvane"
ZAM_COMP = pathlib.Path("/usr/lib/vst3/ZamCompX2.vst3")


def write_wav(path, x, rate):
    """x (channels, frames) or (frames,) as a 32-bit float WAV file."""
    x = np.asarray(x, dtype=np.float32)
    x = x[np.newaxis, :] if x.ndim == 1 else x
    channels = x.shape[0]
    data = np.ascontiguousarray(x.T).tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, int(rate), int(rate) * 4 * channels, 4 * channels, 32)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    pathlib.Path(path).write_bytes(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_wav(path):
    """A 32-bit float WAV file as (channels, frames) float32."""
    raw = pathlib.Path(path).read_bytes()
    assert raw[:4] == b"RIFF" and raw[8:12] == b"WAVE"
    position, channels, data = 12, None, None
    while position + 8 <= len(raw):
        tag, size = raw[position : position + 4], struct.unpack("<I", raw[position + 4 : position + 8])[0]
        chunk = raw[position + 8 : position + 8 + size]
        if tag == b"fmt ":
            channels = struct.unpack("<H", chunk[2:4])[0]
            assert struct.unpack("<H", chunk[14:16])[0] == 32
        elif tag == b"data":
            data = chunk
        position += 8 + size + (size & 1)
    return np.frombuffer(data, dtype="<f4").reshape(-1, channels).T.copy()


def run_tolvane(*args, check=True):
    return subprocess.run([str(TOLVANE), *map(str, args)], capture_output=True, text=True, check=check, timeout=600)


def signal(channels, frames, rate=48000, seed=1):
    """Noise bursts over a sine: material that sets compressors, delays and reverbs working."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / rate
    x = 0.3 * np.sin(2 * np.pi * 220 * t) * (np.sin(2 * np.pi * 1.5 * t) > 0)
    x = x + 0.05 * rng.standard_normal(frames)
    return np.stack([x * (1.0 - 0.3 * c) for c in range(channels)]).astype(np.float64)


@pytest.fixture(scope="session")
def tolvane():
    import tolvane as module

    return module
