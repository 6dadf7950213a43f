"""What the Python benchmarks share: the built module (TOLVANE_BUILD_DIR, default build/) and
test material."""

import os
import pathlib
import sys

BUILD = pathlib.Path(os.environ.get("TOLVANE_BUILD_DIR", pathlib.Path(__file__).resolve().parents[2] / "build"))
sys.path.insert(0, str(BUILD / "python"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tests" / "python"))

from conftest import signal, write_wav  # noqa: E402  the tests' material and WAV writer

RATE = 48000
