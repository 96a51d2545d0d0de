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
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
        findings = tagtext.convert(file, request["to"], request["host"], output=output,
                                   **request["options"])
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
            bytes=os.path.getsize(output),
            findings=[f"{f.file}:{f.line}:{f.column}: {f.severity}: {f.message} [{f.code}]"
                      for f in findings],
            outputSha256=_sha256(output),
        )
    try:
        record["sha256"] = _sha256(file)
    except OSError:
        record["sha256"] = None
    record["seconds"] = round(time.monotonic() - started, 6)
    return record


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
