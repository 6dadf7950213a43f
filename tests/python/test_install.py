"""`cmake --install` into a fresh prefix: the package imports from that prefix's Python path and
finds the plug-in and the factory presets installed beside it."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD


def test_install_into_any_prefix_imports_and_renders(tmp_path):
    cmake = shutil.which("cmake")
    if cmake is None:
        pytest.skip("cmake is not on PATH")
    prefix = tmp_path / "prefix with space"
    subprocess.run([cmake, "--install", str(BUILD), "--prefix", str(prefix)], check=True, capture_output=True,
                   timeout=300)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "tolvane" / "__init__.py").exists()
    env = {k: v for k, v in os.environ.items() if k not in ("TOLVANE_PLUGIN", "PYTHONPATH")}
    env["PYTHONPATH"] = str(site)
    code = ("import numpy, tolvane; fx = tolvane.TolvaneFX(); "
            "print(fx.path); print(fx.process(numpy.zeros((2, 4800), numpy.float32), 48000, tail=0).shape); "
            "fx.load_preset('Space - Small Room'); print(fx['FX Chain 1'])")
    run = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=120)
    assert run.returncode == 0, run.stderr
    path, shape, slot = run.stdout.splitlines()
    assert path == str(prefix / "lib" / "vst3" / "TolvaneFX.vst3")
    assert shape == "(2, 4800)" and slot == "Reverb"
