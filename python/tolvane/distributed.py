"""Rendering a whole library of audio files across machines, on a Dask distributed cluster.

    from dask.distributed import Client
    from tolvane.distributed import render_many
    summary = render_many(paths, "processed", settings={"Reverb Mix": "20%"},
                          client=Client("tcp://10.0.0.1:8786"))

One task per file: a worker renders it with tolvane.render_file (the bits `tolvane render`
writes), in a worker process that loads the plug-in module once and keeps it. Each output is
written under a hidden temporary name beside it and renamed when complete, so a worker that is
killed leaves no partial file under an output's name; the scheduler runs its task again on
another worker. A file that fails is reported in the summary and the others finish.

From a shell, with a progress bar:

    python3 -m tolvane.distributed IN... -o DIR --scheduler tcp://HOST:8786 [--set "TITLE=TEXT"]...
    python3 -m tolvane.distributed IN... -o DIR --local 2

The output folder must be one every worker can write (a shared folder when the workers are on
other machines), and the inputs must be readable from every worker under the same paths.
"""

import argparse
import glob
import os
import sys
import time
import uuid
import warnings

__all__ = ["render_many"]

_RENDER_OPTIONS = ("bits", "block", "tail", "channels", "dither", "no_clobber", "match_loudness")


def _render_one(input, output, settings, preset, plugin, options):
    """Runs on a worker: one file through tolvane.render_file. Failures come back as data, so
    that one bad file never stops the others."""
    import tolvane

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = tolvane.render_file(input, output, settings=settings, preset=preset, plugin=plugin, **options)
        except Exception as error:  # the file's own failure: reported, the rest go on
            result = {"input": input, "output": output, "error": f"{type(error).__name__}: {error}"}
    result["warnings"] = [str(w.message) for w in caught]
    result["worker_pid"] = os.getpid()
    return result


def _remove_stray_temporaries(outputs):
    """Removes the hidden temporary files (".NAME.tolvane-PID-N.tmp") that workers killed
    part-way through a render left beside the outputs."""
    for output in outputs:
        folder, name = os.path.split(output)
        for stray in glob.glob(os.path.join(folder or ".", glob.escape(f".{name}.tolvane-") + "*.tmp")):
            try:
                os.remove(stray)
            except OSError:
                pass


def render_many(inputs, output_dir, settings=None, preset=None, client=None, plugin=None, progress=None, **options):
    """Renders every file of ``inputs`` into ``output_dir`` (made if missing) under its own name,
    one Dask task per file, as ``tolvane render IN... -o DIR`` does on one machine.

    settings: {title: text} or ["TITLE=TEXT", ...]; preset: a .vstpreset file or a preset's name;
    plugin: another VST 3 bundle (as the workers see it); options: those of tolvane.render_file
    (bits, block, tail, channels, dither, no_clobber, match_loudness). client: a
    dask.distributed.Client; None uses the current client, or starts a local cluster of one
    worker process a core for the call. progress: called as progress(done, total, result) as
    each file finishes.

    Returns {"rendered": [result, ...], "failed": [{"input", "output", "error"}, ...],
    "seconds": wall time, "workers": how many}; a file whose task failed on every attempt is in
    "failed" too.
    """
    from distributed import Client, LocalCluster, as_completed

    unknown = set(options) - set(_RENDER_OPTIONS)
    if unknown:
        raise TypeError(f"render_many takes no option {', '.join(sorted(unknown))}; it takes "
                        f"{', '.join(_RENDER_OPTIONS)}")
    inputs = [os.path.abspath(os.fspath(path)) for path in inputs]
    output_dir = os.path.abspath(os.fspath(output_dir))
    jobs, seen = [], {}
    for path in inputs:
        output = os.path.join(output_dir, os.path.basename(path))
        if output in seen:
            raise ValueError(f"{path} and {seen[output]} would both be written to {output}; rename one")
        if os.path.abspath(path) == output:
            raise ValueError(f"{output} would replace its input; choose another output_dir")
        seen[output] = path
        jobs.append((path, output))
    os.makedirs(output_dir, exist_ok=True)
    if isinstance(settings, dict):
        settings = dict(settings)
    elif settings is not None:
        settings = list(settings)

    own_cluster = None
    if client is None:
        try:
            from distributed import default_client

            client = default_client()
        except ValueError:
            own_cluster = LocalCluster(n_workers=os.cpu_count() or 1, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
            client = Client(own_cluster)
    try:
        started = time.monotonic()
        run = uuid.uuid4().hex[:8]
        futures = {}
        for index, (input, output) in enumerate(jobs):
            key = f"tolvane-render-{run}-{index}-{os.path.basename(input)}"
            future = client.submit(_render_one, input, output, settings, preset, plugin, options, key=key,
                                   pure=False)
            futures[future] = (input, output)
        rendered, failed = [], []
        for done, future in enumerate(as_completed(futures), start=1):
            input, output = futures[future]
            try:
                result = future.result()
            except Exception as error:  # the task itself failed: its workers died every time
                result = {"input": input, "output": output, "error": f"{type(error).__name__}: {error}",
                          "warnings": []}
            (failed if "error" in result else rendered).append(result)
            if progress is not None:
                progress(done, len(jobs), result)
        workers = len(client.scheduler_info().get("workers", {}))
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    _remove_stray_temporaries(output for _, output in jobs)
    order = {input: k for k, (input, _) in enumerate(jobs)}
    rendered.sort(key=lambda r: order[r["input"]])
    failed.sort(key=lambda r: order[r["input"]])
    return {"rendered": rendered, "failed": failed, "seconds": time.monotonic() - started, "workers": workers}


class _ProgressBar:
    """A bar on stderr, redrawn as files finish (nothing when stderr is not a terminal)."""

    def __init__(self, enabled):
        self.enabled = enabled and sys.stderr.isatty()
        self.started = time.monotonic()

    def __call__(self, done, total, result):
        if "error" in result:
            self.clear()
            print(f"tolvane: {result['error'] if result['input'] in result['error'] else result['input'] + ': ' + result['error']}",
                  file=sys.stderr)
        for text in result.get("warnings", []):
            self.clear()
            print(f"tolvane: warning: {text}", file=sys.stderr)
        if not self.enabled:
            return
        width = 30
        filled = int(width * done / total)
        elapsed = time.monotonic() - self.started
        left = elapsed * (total - done) / done if done else 0.0
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total} files  "
                         f"{int(left) // 60}:{int(left) % 60:02d} left ")
        sys.stderr.flush()

    def clear(self):
        if self.enabled:
            sys.stderr.write("\r" + " " * 60 + "\r")


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tolvane.distributed",
        description="Render audio files through Tolvane FX (or another VST 3 effect) on a Dask cluster: one task "
                    "a file, each written under its own name into DIR, as `tolvane render IN... -o DIR` does.")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="the audio files to render")
    parser.add_argument("-o", "--output-dir", required=True, metavar="DIR", help="where the outputs are written")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="tcp://HOST:PORT", help="the cluster's scheduler (dask-scheduler)")
    where.add_argument("--local", type=int, metavar="N", help="start a cluster of N worker processes here")
    parser.add_argument("--set", action="append", default=[], metavar="TITLE=TEXT", dest="settings",
                        help="set a parameter by title, as tolvane render --set (repeatable)")
    parser.add_argument("--preset", help="a .vstpreset file or a factory or user preset's name")
    parser.add_argument("--plugin", help="another VST 3 bundle, as the workers see it")
    parser.add_argument("--bits", type=int, choices=(16, 24, 32), default=0)
    parser.add_argument("--block", type=int, default=512)
    parser.add_argument("--tail", default="auto", help="auto (the default) or seconds, as tolvane render --tail")
    parser.add_argument("--channels", type=int, choices=(1, 2), default=0)
    parser.add_argument("--no-dither", action="store_true")
    parser.add_argument("--no-clobber", action="store_true")
    parser.add_argument("--match-loudness", action="store_true")
    parser.add_argument("-q", "--quiet", action="store_true", help="print nothing but warnings and errors")
    args = parser.parse_args(argv)
    if args.local is not None and args.local < 1:
        parser.error("--local takes 1 or more worker processes")
    tail = args.tail
    if tail != "auto":
        try:
            tail = float(tail)
        except ValueError:
            parser.error(f"--tail takes auto or seconds, not '{tail}'")

    from distributed import Client, LocalCluster

    cluster = None
    try:
        if args.local is not None:
            cluster = LocalCluster(n_workers=args.local, threads_per_worker=1, processes=True,
                                   dashboard_address=None, host="127.0.0.1")
            client = Client(cluster)
        else:
            client = Client(args.scheduler, timeout=30)
    except OSError as error:
        print(f"tolvane: cannot reach the scheduler {args.scheduler}: {error}", file=sys.stderr)
        return 1
    try:
        summary = render_many(args.inputs, args.output_dir, settings=args.settings or None, preset=args.preset,
                              client=client, plugin=args.plugin, progress=_ProgressBar(not args.quiet), bits=args.bits,
                              block=args.block, tail=tail, channels=args.channels, dither=not args.no_dither,
                              no_clobber=args.no_clobber, match_loudness=args.match_loudness)
    except (ValueError, TypeError) as error:
        print(f"tolvane: {error}", file=sys.stderr)
        return 2
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    _ProgressBar(not args.quiet).clear()
    rendered, failed = len(summary["rendered"]), len(summary["failed"])
    if not args.quiet:
        print(f"{rendered} of {rendered + failed} files rendered to {args.output_dir} in {summary['seconds']:.2f} s "
              f"on {summary['workers']} workers")
    if failed:
        print(f"tolvane: {failed} of {rendered + failed} files failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
