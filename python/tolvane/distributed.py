"""Rendering a whole library of audio files across machines, on a Dask distributed cluster.

    from dask.distributed import Client
    from tolvane.distributed import render_many
    summary = render_many(paths, "processed", settings={"Reverb Mix": "20%"},
                          client=Client("tcp://10.0.0.1:8786"))

One task per file: a worker renders it with tolvane.render_file (the bits `tolvane render`
writes), in a worker process that loads the plug-in module once and keeps it. Each output is
written under a hidden temporary name beside it and renamed when complete, so a worker that is
killed leaves no partial file under an output's name; the scheduler runs its task again on
another worker, which renders the file only if the killed one had not finished it. The summary
names the files retried and counts the workers lost. A file that fails is reported in the
summary and the others finish. Outputs already there are looked at before any work:
skip_existing=True leaves them (an interrupted batch resumes), no_clobber=True refuses them.

A local cluster (``--local N``, or render_many without a client) listens on the loopback
interface only, and serves no dashboard unless asked for (``--dashboard``, on 127.0.0.1:8787).

From a shell, with a progress bar:

    python3 -m tolvane.distributed IN... -o DIR --scheduler tcp://HOST:8786 [--set "TITLE=TEXT"]...
    python3 -m tolvane.distributed IN... -o DIR --local 2 [--skip-existing] [--dashboard]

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

_RENDER_OPTIONS = ("bits", "block", "tail", "max_tail", "channels", "dither", "no_clobber", "match_loudness",
                   "meter")


def _marker(output, run):
    """The hidden file a task of batch `run` leaves beside its output when it starts: a task
    that finds it is a retry."""
    folder, name = os.path.split(output)
    return os.path.join(folder, f".{name}.tolvane-{run}.started")


def _render_one(input, output, settings, preset, plugin, options, run):
    """Runs on a worker: one file through tolvane.render_file. Failures come back as data, so
    that one bad file never stops the others. A retry (its worker died) renders the file only if
    the earlier attempt did not finish it: an output newer than the first attempt's start is that
    attempt's complete file (outputs are renamed into place only when whole)."""
    import tolvane

    started = _marker(output, run)
    retried = os.path.exists(started)
    if retried and os.path.exists(output) and os.path.getmtime(output) >= os.path.getmtime(started):
        return {"input": input, "output": output, "retried": True, "finished_before": True, "warnings": [],
                "worker_pid": os.getpid()}
    if not retried:
        open(started, "a").close()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = tolvane.render_file(input, output, settings=settings, preset=preset, plugin=plugin, **options)
        except Exception as error:  # the file's own failure: reported, the rest go on
            result = {"input": input, "output": output, "error": f"{type(error).__name__}: {error}"}
    result["warnings"] = [str(w.message) for w in caught]
    result["worker_pid"] = os.getpid()
    result["retried"] = retried
    return result


def _remove_stray_temporaries(outputs, run=None):
    """Removes the hidden temporary files (".NAME.tolvane-PID-N.tmp") that workers killed
    part-way through a render left beside the outputs, and batch `run`'s start markers."""
    for output in outputs:
        folder, name = os.path.split(output)
        strays = glob.glob(os.path.join(folder or ".", glob.escape(f".{name}.tolvane-") + "*.tmp"))
        if run is not None:
            strays.append(_marker(output, run))
        for stray in strays:
            try:
                os.remove(stray)
            except OSError:
                pass


def local_cluster(workers, dashboard=False):
    """A cluster of `workers` processes on this machine, one thread each, listening on the
    loopback interface only: the scheduler, the workers and their HTTP endpoints. The scheduler's
    dashboard is served (on 127.0.0.1:8787) only when asked for."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address="127.0.0.1:8787" if dashboard else None,
                        scheduler_kwargs=None if dashboard else {"dashboard_address": "127.0.0.1:0"},
                        worker_dashboard_address="127.0.0.1:0")


def render_many(inputs, output_dir, settings=None, preset=None, client=None, plugin=None, progress=None,
                skip_existing=False, **options):
    """Renders every file of ``inputs`` into ``output_dir`` (made if missing) under its own name,
    one Dask task per file, as ``tolvane render IN... -o DIR`` does on one machine.

    settings: {title: text} or ["TITLE=TEXT", ...]; preset: a .vstpreset file or a preset's name;
    plugin: another VST 3 bundle (as the workers see it); options: those of tolvane.render_file
    (bits, block, tail, max_tail, channels, dither, no_clobber, match_loudness, meter). skip_existing: outputs
    already there are left and reported as skipped (hidden temporaries of renders cut off
    part-way are removed and those files redone); no_clobber refuses existing outputs before any
    work. client: a dask.distributed.Client; None uses the current client, or starts a local
    cluster (loopback only) of one worker process a core for the call. progress: called as
    progress(done, total, result) as each file finishes.

    Returns {"rendered": [result, ...], "failed": [{"input", "output", "error"}, ...],
    "skipped": [{"input", "output"}, ...], "retried": [input, ...] (tasks run again after their
    worker died), "workers_lost": how many workers left the cluster during the batch,
    "seconds": wall time, "workers": how many}; a file whose task failed on every attempt is in
    "failed" too, and a retried file that its first worker had finished is in "rendered" once,
    rendered once.
    """
    from distributed import Client, as_completed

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
    rendered, failed, skipped = [], [], []
    if skip_existing:
        _remove_stray_temporaries(output for _, output in jobs)
    if skip_existing or options.get("no_clobber"):
        waiting = []
        for input, output in jobs:
            if not os.path.lexists(output):
                waiting.append((input, output))
            elif skip_existing:
                skipped.append({"input": input, "output": output})
            else:
                failed.append({"input": input, "output": output, "warnings": [],
                               "error": f"{output} exists and no_clobber keeps it; not rendered"})
        jobs = waiting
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
            own_cluster = local_cluster(os.cpu_count() or 1)
            client = Client(own_cluster)
    run = uuid.uuid4().hex[:8]
    try:
        started = time.monotonic()
        workers_at_start = set(client.scheduler_info().get("workers", {}))
        futures = {}
        for index, (input, output) in enumerate(jobs):
            key = f"tolvane-render-{run}-{index}-{os.path.basename(input)}"
            future = client.submit(_render_one, input, output, settings, preset, plugin, options, run, key=key,
                                   pure=False)
            futures[future] = (input, output)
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
        workers_now = set(client.scheduler_info().get("workers", {}))
    finally:
        if own_cluster is not None:
            client.close()
            own_cluster.close()
    _remove_stray_temporaries((output for _, output in jobs), run)
    order = {input: k for k, (input, _) in enumerate(jobs)}
    order.update({r["input"]: -1 for r in skipped + failed if r["input"] not in order})
    rendered.sort(key=lambda r: order[r["input"]])
    failed.sort(key=lambda r: order[r["input"]])
    return {"rendered": rendered, "failed": failed, "skipped": skipped,
            "retried": [r["input"] for r in rendered + failed if r.get("retried")],
            "workers_lost": len(workers_at_start - workers_now), "seconds": time.monotonic() - started,
            "workers": len(workers_now)}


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
    parser.add_argument("--max-tail", type=float, default=60.0, metavar="SECONDS",
                        help="the automatic tail's limit (default 60), as tolvane render --max-tail")
    parser.add_argument("--channels", type=int, choices=(1, 2), default=0)
    parser.add_argument("--no-dither", action="store_true")
    parser.add_argument("--no-clobber", action="store_true", help="refuse outputs that exist, before any work")
    parser.add_argument("--skip-existing", action="store_true",
                        help="leave outputs that exist and render the rest (resumes an interrupted batch)")
    parser.add_argument("--dashboard", action="store_true",
                        help="with --local: serve Dask's dashboard on 127.0.0.1:8787 (none by default)")
    parser.add_argument("--match-loudness", action="store_true")
    parser.add_argument("--no-meter", action="store_true", help="no loudness figures, for throughput")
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

    from distributed import Client

    cluster = None
    try:
        if args.local is not None:
            cluster = local_cluster(args.local, dashboard=args.dashboard)
            client = Client(cluster)
        else:
            client = Client(args.scheduler, timeout=30)
    except OSError as error:
        print(f"tolvane: cannot reach the scheduler {args.scheduler}: {error}", file=sys.stderr)
        return 1
    try:
        summary = render_many(args.inputs, args.output_dir, settings=args.settings or None, preset=args.preset,
                              client=client, plugin=args.plugin, progress=_ProgressBar(not args.quiet), bits=args.bits,
                              block=args.block, tail=tail, max_tail=args.max_tail, channels=args.channels,
                              dither=not args.no_dither,
                              no_clobber=args.no_clobber, match_loudness=args.match_loudness,
                              skip_existing=args.skip_existing, meter=not args.no_meter)
    except (ValueError, TypeError) as error:
        print(f"tolvane: {error}", file=sys.stderr)
        return 2
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    _ProgressBar(not args.quiet).clear()
    rendered, failed, skipped = len(summary["rendered"]), len(summary["failed"]), len(summary["skipped"])
    total = rendered + failed + skipped
    if not args.quiet:
        for entry in summary["skipped"]:
            print(f"{entry['input']}: skipped, {entry['output']} is already there")
        extra = f"; {skipped} already there, skipped" if skipped else ""
        print(f"{rendered} of {total} files rendered to {args.output_dir} in {summary['seconds']:.2f} s "
              f"on {summary['workers']} workers{extra}")
    if summary["workers_lost"] or summary["retried"]:
        lost = summary["workers_lost"]
        names = ", ".join(os.path.basename(path) for path in summary["retried"])
        print(f"tolvane: warning: {lost} worker{'s' if lost != 1 else ''} died during the batch; "
              f"{len(summary['retried'])} file{'s' if len(summary['retried']) != 1 else ''} retried"
              f"{': ' + names if names else ''} (each written once)", file=sys.stderr)
    if failed:
        print(f"tolvane: {failed} of {total} files failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
