"""Tolvane FX and other VST 3 effects on numpy arrays, rendered as ``tolvane render`` renders them.

    import numpy, tolvane
    fx = tolvane.TolvaneFX()
    fx["Reverb Mix"] = "25%"
    y = fx.process(x, 48000)            # x: (channels, frames) or (frames,), float32 or float64

The plug-in is looked for as the ``tolvane`` program looks for it: beside the build folder this
package was built in, in ``<prefix>/lib/vst3`` of the prefix it is installed in, then in
``~/.vst3``, ``/usr/local/lib/vst3`` and ``/usr/lib/vst3``. ``TOLVANE_PLUGIN`` names a bundle to
use instead.
"""

import os
import pathlib

from . import _tolvane
from ._tolvane import InUseError, Plugin, TolvaneError, TolvaneWarning, analyze

__all__ = [
    "InUseError",
    "Plugin",
    "TolvaneError",
    "TolvaneWarning",
    "TolvaneFX",
    "analyze",
    "load_plugin",
    "plugin_search_paths",
    "render_file",
]


def _program_folder():
    """The folder tolvane would run from, for this package: the build folder it was built in
    (build/python/tolvane), or <prefix>/bin of the prefix it is installed in
    (<prefix>/lib/python3/dist-packages/tolvane)."""
    here = pathlib.Path(__file__).resolve().parent
    build = here.parents[1]
    if (build / "TolvaneFX.vst3").exists() and (build / "CMakeCache.txt").exists():
        return build
    if len(here.parents) > 3:
        return here.parents[3] / "bin"
    return build


_tolvane.set_program_folder(str(_program_folder()))


def plugin_search_paths():
    """Where TolvaneFX.vst3 is looked for, in order (TOLVANE_PLUGIN, when set, comes first)."""
    paths = list(_tolvane.plugin_search_paths())
    if os.environ.get("TOLVANE_PLUGIN"):
        paths.insert(0, os.environ["TOLVANE_PLUGIN"])
    return paths


def TolvaneFX(plugin=None):
    """A new instance of Tolvane FX, found as tolvane finds it (or the bundle ``plugin``)."""
    path = plugin if plugin is not None else os.environ.get("TOLVANE_PLUGIN", "")
    return Plugin(os.fspath(path))


def load_plugin(path):
    """A new instance of the VST 3 effect in the bundle or module at ``path``."""
    path = os.fspath(path)
    if not path:
        raise ValueError("load_plugin needs the path of a .vst3 bundle; tolvane.TolvaneFX() finds Tolvane FX")
    return Plugin(path)


def render_file(input, output, **options):
    """Renders the audio file ``input`` to ``output`` as ``tolvane render INPUT OUTPUT`` does, with
    its options as keywords: settings ({title: text} or ["TITLE=TEXT", ...]), preset (a file or a
    preset's name), plugin (another VST 3 bundle), bits (16, 24, 32), block, tail ("auto" or
    seconds), max_tail (the auto tail's limit, seconds), channels (1, 2), dither, no_clobber,
    match_loudness, meter (False skips the loudness figures, for throughput). The output is written under a
    temporary name and renamed when complete. Returns what the render did (frames, tail,
    loudness, peak, the summary tolvane prints)."""
    if options.get("plugin") is None and os.environ.get("TOLVANE_PLUGIN"):
        options["plugin"] = os.environ["TOLVANE_PLUGIN"]
    return _tolvane.render_file(input, output, **options)
