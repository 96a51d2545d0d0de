"""Many files converted under a time cap each, as a task of a distributed
engine runs them (Dask's map_partitions, Spark's mapPartitions, one pod of
a Kubernetes indexed job): a partition of paths in, one report record a
file out, the same records as the tool's batch report.

Each file is converted in a child process that is kept for file after
file; a file that passes its time cap has its child killed (a thread that
runs the module cannot be stopped), is recorded as "timeout", and a new
child takes the next file. Nothing raises for a file: every file has its
record, and a record's "retry" says whether running it again may help.

Record statuses:
  ok       converted; "output" written whole
  failed   the input cannot be converted (missing, a folder, unreadable):
           do not retry
  timeout  stopped at the time cap: do not retry with the same cap
  crashed  the child crashed on the file (SIGSEGV, SIGABRT, ...): do not retry
  error    a fault of the run (the output could not be written, the child
           could not start, ended by itself or was killed from outside):
           retry
"""

from __future__ import annotations

import hashlib
import json
import os
import selectors
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Iterable, Mapping, Union

from . import __version__

# The signals of a crash: the job would meet them again on the same file.
_CRASHES = {signal.SIGSEGV, signal.SIGBUS, signal.SIGABRT, signal.SIGILL, signal.SIGFPE}

_EXTENSIONS = {"jsonl": ".jsonl", "json": ".json", "html": ".html", "listing": ".listing"}


def options_hash(to: str, host: Any, options: Mapping[str, Any]) -> str:
    """A fingerprint of what, besides the input, decides the output: the
    format, the host profile, the options and the package's version."""
    text = json.dumps({"to": to, "host": host, "options": dict(options), "version": __version__},
                      sort_keys=True, separators=(",", ":"))
    return hashlib.sha256(text.encode()).hexdigest()


def output_for(file: str, out: str, root: Union[str, None], to: str) -> str:
    """Where a file's output goes: below `out`, keeping the layout below
    `root` (or by the file's name alone), with the format's extension."""
    relative = os.path.relpath(file, root) if root is not None else os.path.basename(file)
    if relative.startswith(".." + os.sep) or relative == ".." or os.path.isabs(relative):
        relative = os.path.basename(file)  # outside the root: never written outside out
    return str(Path(out) / Path(relative).with_suffix(_EXTENSIONS[to]))


class _Child:
    """The worker process and the pipe to it."""

    def __init__(self) -> None:
        package = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in (package, env.get("PYTHONPATH")) if p)
        self.process = subprocess.Popen(
            [sys.executable, "-m", "tagtext._worker"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env, text=True, bufsize=1,
        )
        self.selector = selectors.DefaultSelector()
        assert self.process.stdout is not None
        self.selector.register(self.process.stdout, selectors.EVENT_READ)

    def ask(self, request: dict[str, Any], timeout: float) -> Union[dict[str, Any], str]:
        """The record, or "timeout", or "crashed" when the child is gone."""
        assert self.process.stdin is not None and self.process.stdout is not None
        try:
            self.process.stdin.write(json.dumps(request) + "\n")
            self.process.stdin.flush()
        except BrokenPipeError:
            return "crashed"
        if not self.selector.select(timeout):
            return "timeout"
        line = self.process.stdout.readline()
        if not line:
            return "crashed"
        return json.loads(line)

    def stop(self) -> int:
        self.process.kill()
        self.selector.close()
        return self.process.wait()

    def close(self) -> None:
        assert self.process.stdin is not None
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.stop()
        self.selector.close()


def convert_files(
    files: Iterable[Union[str, "os.PathLike[str]"]],
    out: str,
    to: str = "jsonl",
    host: Any = None,
    timeout: float = 60.0,
    root: Union[str, None] = None,
    **options: Any,
) -> list[dict[str, Any]]:
    """Converts each file to `to` under `out` and returns a record a file,
    in the order given. `timeout` caps each file's seconds; `options` are
    import_text's."""
    if to not in _EXTENSIONS:
        raise ValueError(f'unknown format "{to}" (listing, json, jsonl or html)')
    fingerprint = options_hash(to, host, options)
    records = []
    child: Union[_Child, None] = None
    try:
        for entry in files:
            file = os.fspath(entry)
            output = output_for(file, out, root, to)
            request = {"file": file, "output": output, "to": to, "host": host, "options": options}
            started = time.monotonic()
            try:
                if child is None:
                    child = _Child()
                answer = child.ask(request, timeout)
            except OSError as e:
                answer = {"file": file, "output": output, "status": "error", "retry": True,
                          "findings": [f"tagtext: cannot start a worker: {e.strerror}"]}
            if isinstance(answer, str):
                assert child is not None
                code = child.stop()
                child = None
                retry = False
                if answer == "timeout":
                    message = f"tagtext: {file}: stopped at the time cap of {timeout:g} s"
                elif -code in _CRASHES:
                    message = f"tagtext: {file}: the worker crashed ({signal.Signals(-code).name})"
                elif code < 0:
                    # Killed from outside (the out-of-memory killer, an operator).
                    answer, retry = "error", True
                    message = f"tagtext: {file}: the worker was killed ({signal.Signals(-code).name})"
                else:
                    # It ended by itself: it could not run at all, a fault of the run.
                    answer, retry = "error", True
                    message = f"tagtext: {file}: the worker ended (exit {code})"
                answer = {"file": file, "output": output, "status": answer, "retry": retry,
                          "findings": [message], "seconds": round(time.monotonic() - started, 6)}
                # Nothing of a stopped file's output is left: the tool's
                # writer names a new file only once it is whole.
            answer.update(version=__version__, optionsSha256=fingerprint)
            records.append(answer)
    finally:
        if child is not None:
            child.close()
    return records


def write_report(records: Iterable[Mapping[str, Any]], path: str) -> None:
    """The records as JSON Lines, one a line, in the tool's report's form."""
    with open(path, "w", encoding="utf-8") as f:
        for record in records:
            f.write(json.dumps(record, separators=(",", ":")) + "\n")
