"""The child process of tagtext.batch: converts the files it is sent, one
JSON request a line on standard input, one JSON record a line back.

A thread that runs the module cannot be stopped; a process can. So the
parent sends each file here and, should the answer not come within the
file's time cap, kills this process and starts another for the next file.
"""

from __future__ import annotations

import hashlib
import json
import os
import sys
import time
from typing import Any

import tagtext


def _sha256(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def convert_one(request: dict[str, Any]) -> dict[str, Any]:
    """One file converted as the request says; its record (without the
    fields the parent adds: the options' hash, the version)."""
    file, output = request["file"], request["output"]
    record: dict[str, Any] = {"file": file, "output": output}
    started = time.monotonic()
    # A test hook: a file of this name waits for ever, as an input that
    # makes a job hang would, so that the time cap can be seen at work.
    hang = os.environ.get("TAGTEXT_TEST_HANG_ON")
    if hang and os.path.basename(file) == hang:
        while True:
            time.sleep(3600)
    # Another: NAME:SIGNAL makes the child take the signal on a file of that
    # name, as a crash or the out-of-memory killer would.
    name, _, number = os.environ.get("TAGTEXT_TEST_SIGNAL_ON", "").partition(":")
    if name and os.path.basename(file) == name:
        import resource

        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # no core file left behind
        os.kill(os.getpid(), int(number))
    _reset_peak()
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        findings, paragraphs = tagtext._convert_to_path(file, request["to"], request["host"],
                                                        output, **request["options"])
    except tagtext.TagtextError as e:
        # A fault of the output (its folder, a full disk) is one of the run:
        # another run may well succeed. Any other is the input's.
        run_fault = e.place == output or e.place.startswith(output + ":")
        record.update(status="error" if run_fault else "failed", retry=run_fault,
                      findings=[f"tagtext: {e}"])
    except OSError as e:
        record.update(status="error", retry=True, findings=[f"tagtext: {output}: {e.strerror}"])
    else:
        record.update(
            status="ok",
            retry=False,
            paragraphs=paragraphs,
            findings=[f"{f.file}:{f.line}:{f.column}: {f.severity}: {f.message} [{f.code}]"
                      for f in findings],
            outputSha256=_sha256(output),
        )
    try:
        record["bytes"] = os.path.getsize(file)
        record["inputSha256"] = _sha256(file)
    except OSError:
        record["bytes"], record["inputSha256"] = 0, None
    record["seconds"] = round(time.monotonic() - started, 6)
    record["peakBytes"] = _peak()
    return record


def _reset_peak() -> None:
    """The resident high-water mark set back to now, so that each file's
    peak is its own (Linux; elsewhere the process's peak so far)."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def _peak() -> int:
    """The process's resident high-water mark in bytes (VmHWM)."""
    try:
        with open("/proc/self/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main() -> None:
    # The answers go out on a descriptor of their own; anything else
    # written to standard output lands on standard error instead.
    answers = os.fdopen(os.dup(1), "w", encoding="utf-8")
    os.dup2(2, 1)
    for line in sys.stdin:
        answers.write(json.dumps(convert_one(json.loads(line))) + "\n")
        answers.flush()


if __name__ == "__main__":
    main()
