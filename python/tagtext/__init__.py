"""Tagged text in Python: the tagtext tool's import, export, check and writers.

Every function takes bytes (the file's content) or a path (``str`` or
``os.PathLike``), runs one job of its own and releases the GIL while the
module runs, so that threads convert files side by side. The host profile is
a dict of the tool's host-profile JSON (``--host FILE``), or ``"exact"``.
Faults raise :class:`TagtextError` with the tool's message and place.

Many files at once: :func:`convert_many` converts a list of tagged-text
files on the module's own threads, letting the GIL go once for the whole
call (Python threads each calling :func:`convert` wait on taking the GIL
back after every call), and returns one record a file, as the tool's batch
report and :mod:`tagtext.batch` write them. A file that cannot be
converted is recorded, never raised.
"""

from __future__ import annotations

import json
import os
import warnings
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Mapping, TypedDict, Union

from ._errors import TagtextError, TagtextWarning
from . import _tagtext

__all__ = [
    "Document",
    "ExportOptions",
    "Finding",
    "ImportOptions",
    "TagtextError",
    "TagtextWarning",
    "check",
    "convert",
    "convert_many",
    "export_text",
    "import_text",
    "__version__",
]

__version__: str = _tagtext.version

Data = Union[bytes, bytearray, memoryview, str, "os.PathLike[str]"]
Host = Union[Mapping[str, Any], str, None]
# Where a writer writes: a path, or a binary file object.
Target = Union[str, "os.PathLike[str]", Any]


class ExportOptions(TypedDict, total=False):
    """The options of an export, for type checkers (see __init__.pyi)."""

    plain: bool
    doubled_brackets: bool
    default_tag: Union[str, None]
    name: str


class ImportOptions(ExportOptions, total=False):
    """The options of an import: the export's, and how the bytes are read."""

    input_encoding: str
    line_ends: str
    eof_mark: str


@dataclass(frozen=True)
class Finding:
    """One place where the import or the export dropped, cut or changed what was written.

    ``line``, ``column`` and ``offset`` (from 0, in the bytes given) are set
    for a place in the file read; ``paragraph`` (from 1) and
    ``stream_offset`` for a place in a paragraph exported.
    """

    code: str
    name: str
    message: str
    severity: str
    file: str
    bytes: bytes
    line: int | None = None
    column: int | None = None
    offset: int | None = None
    paragraph: int | None = None
    stream_offset: int | None = None
    fix: str | None = None
    option: str | None = None

    @classmethod
    def _from_json(cls, text: str) -> "Finding":
        j = json.loads(text)
        return cls(
            code=j["code"],
            name=j["name"],
            message=j["message"],
            severity=j["severity"],
            file=j["file"],
            bytes=bytes(j.get("bytes", [])),
            line=j.get("line"),
            column=j.get("column"),
            offset=j.get("offset"),
            paragraph=j.get("paragraph"),
            stream_offset=j.get("streamOffset"),
            fix=j.get("fix"),
            option=j.get("option"),
        )


def _options(
    host: Host = None,
    *,
    plain: bool = False,
    doubled_brackets: bool = False,
    default_tag: str | None = None,
    input_encoding: str = "",
    line_ends: str = "crlf",
    eof_mark: str = "ends",
    name: str = "",
) -> Any:
    exact = isinstance(host, str) and host == "exact"
    if isinstance(host, str) and not exact:
        raise TagtextError('a host profile is a dict or "exact"', "host")
    profile = "" if host is None or exact else json.dumps(host)
    return _tagtext.options(
        profile, exact, plain, doubled_brackets, default_tag, input_encoding, line_ends, eof_mark, name
    )


def _input(data: Data) -> tuple[Any, bool, str]:
    """The data as the native module takes it: bytes, or a path and True."""
    if isinstance(data, (bytes, bytearray, memoryview)):
        return bytes(data), False, "<bytes>"
    if isinstance(data, (str, os.PathLike)):
        path = os.fspath(data)
        return path, True, path
    raise TypeError(f"expected bytes or a path, not {type(data).__name__}")


class Document:
    """An imported file. Its paragraphs iterate as the JSON model's paragraph dicts."""

    def __init__(self, native: Any) -> None:
        self._native = native

    def __len__(self) -> int:
        return len(self._native)

    def __getitem__(self, index: int) -> dict[str, Any]:
        if index < 0:
            index += len(self)
        if not 0 <= index < len(self):
            raise IndexError("paragraph index out of range")
        return self._native.paragraph(index)

    def __iter__(self) -> Iterator[dict[str, Any]]:
        for i in range(len(self)):
            yield self._native.paragraph(i)

    @property
    def paragraphs(self) -> list[dict[str, Any]]:
        """Every paragraph as a dict of the JSON model."""
        return list(self)

    @property
    def findings(self) -> list[Finding]:
        """The import's findings, in file order."""
        return [Finding._from_json(f) for f in self._native.findings()]

    @property
    def status(self) -> int:
        """The job's status word: 0 done, 4 a paragraph cut at the bound (the rest unread)."""
        return int(self._native.status)

    def _write(self, to: str, file: Target, title: str = "") -> None:
        if isinstance(file, (str, os.PathLike)):
            warning = self._native.write_path(to, title, os.fspath(file))
        elif hasattr(file, "write"):
            warning = self._native.write_file(to, title, file)
        else:
            raise TypeError(f"expected a path or a binary file, not {type(file).__name__}")
        if warning:
            warnings.warn(warning, TagtextWarning, stacklevel=3)

    # Each writer returns its text, or with ``file`` (a path, or a binary
    # file object such as ``sys.stdout.buffer``) writes its UTF-8 bytes
    # there as the tool writes them, with no text object made, and returns
    # None. A path is written whole or not at all, as the tool's ``-o``.

    def to_json(self, file: Target | None = None) -> str | None:
        """The JSON model document, as ``tagtext import --to json`` writes it."""
        if file is not None:
            return self._write("json", file)
        return self._native.to_json()

    def to_jsonl(self, file: Target | None = None) -> str | None:
        """JSON Lines: the header, then a paragraph a line (``--to jsonl``)."""
        if file is not None:
            return self._write("jsonl", file)
        return self._native.to_jsonl()

    def to_html(self, title: str | None = None, file: Target | None = None) -> str | None:
        """The HTML preview (``--to html``); the title is the file's name unless given."""
        if file is not None:
            return self._write("html", file, title or "")
        return self._native.to_html(title or "")

    def listing(self, file: Target | None = None) -> str | None:
        """The listing of the paragraph streams (``--to listing``)."""
        if file is not None:
            return self._write("listing", file)
        return self._native.listing()


def import_text(data: Data, host: Host = None, **options: Any) -> Document:
    """Imports tagged text: the file's bytes, or a path.

    Options as the tool's: ``plain``, ``doubled_brackets``, ``default_tag``,
    ``input_encoding``, ``line_ends`` ("crlf", "lf", ...), ``eof_mark``.
    """
    value, is_path, name = _input(data)
    options.setdefault("name", name)
    return Document(_tagtext.import_text(value, is_path, _options(host, **options)))


def check(data: Data, host: Host = None, **options: Any) -> list[Finding]:
    """The findings of importing ``data``: every place the import drops, cuts or changes."""
    return import_text(data, host, **options).findings


def _paragraph_json(paragraphs: Any) -> str:
    if isinstance(paragraphs, Document):
        return paragraphs.to_json()
    if isinstance(paragraphs, (bytes, bytearray)):
        return bytes(paragraphs).decode("utf-8")
    if isinstance(paragraphs, str):
        return paragraphs
    if isinstance(paragraphs, Mapping):
        return json.dumps(paragraphs)
    return json.dumps(list(paragraphs))


def export_text(
    paragraphs: Union[Iterable[Mapping[str, Any]], Mapping[str, Any], Document, str, bytes],
    host: Host = None,
    **options: Any,
) -> bytes:
    """Writes paragraphs of the JSON model as tagged text and returns its bytes.

    ``paragraphs``: the paragraph dicts, a whole model document (a dict, or
    its JSON text), or a :class:`Document`. A paragraph the export cannot
    write raises :class:`TagtextError` naming it; the export's findings are
    given as :class:`TagtextWarning` warnings.
    """
    options.setdefault("name", "<paragraphs>")
    if isinstance(paragraphs, Document):
        # Straight from the import's streams, with no JSON between.
        written, findings = _tagtext.export_document(paragraphs._native, _options(host, **options))
    else:
        written, findings = _tagtext.export_text(_paragraph_json(paragraphs), _options(host, **options))
    for f in findings:
        finding = Finding._from_json(f)
        warnings.warn(f"paragraph {finding.paragraph}: {finding.message}", TagtextWarning, stacklevel=2)
    return written


_IMPORT_FORMATS = {"listing", "json", "jsonl", "html"}


def _convert_to_path(
    data: Data, to: str, host: Host, output: Union[str, "os.PathLike[str]"], **options: Any
) -> tuple[list[Finding], int]:
    """Tagged text to a file, none of it kept: the findings and the paragraphs written."""
    value, is_path, name = _input(data)
    options.setdefault("name", name)
    findings, warning, paragraphs = _tagtext.convert_to_path(
        value, is_path, to, os.fspath(output), _options(host, **options)
    )
    if warning:
        warnings.warn(warning, TagtextWarning, stacklevel=3)
    return [Finding._from_json(f) for f in findings], paragraphs


def convert(
    data: Any, to: str = "jsonl", host: Host = None, output: Any = None, **options: Any
) -> Union[str, bytes, list[Finding]]:
    """Converts as ``tagtext import --to`` and ``tagtext export`` do.

    ``to`` is "listing", "json", "jsonl" or "html" for tagged text in (a
    ``str``), or "tagged" for the JSON model in (paragraphs, a document, or
    their JSON as text or bytes; a path to a JSON file is read), tagged
    text's bytes out.

    With ``output`` (a path, or a binary file object), the result is written
    there and the import's findings are returned (an export's are warnings,
    as ever, and the list is empty). Tagged text converted to a path is
    written as the import reads it, no paragraph kept: memory stays flat
    whatever the file's size, as with ``tagtext import -o``.
    """
    if to == "tagged":
        if isinstance(data, os.PathLike):
            with open(data, "rb") as f:
                data = f.read()
        written = export_text(data, host, **options)
        if output is None:
            return written
        if isinstance(output, (str, os.PathLike)):
            with open(output, "wb") as f:
                f.write(written)
        else:
            output.write(written)
        return []
    if to not in _IMPORT_FORMATS:
        raise TagtextError(f'unknown format "{to}" (listing, json, jsonl, html or tagged)', "to")
    if isinstance(output, (str, os.PathLike)):
        return _convert_to_path(data, to, host, output, **options)[0]
    document = import_text(data, host, **options)
    writer = {"listing": document.listing, "json": document.to_json,
              "jsonl": document.to_jsonl, "html": document.to_html}[to]
    if output is None:
        return writer()
    writer(file=output)
    return document.findings


def convert_many(
    paths: Iterable[Union[str, "os.PathLike[str]"]],
    out_dir: Union[str, "os.PathLike[str]"],
    threads: int = 1,
    host: Host = None,
    root: Union[str, "os.PathLike[str]", None] = None,
    **options: Any,
) -> list[dict[str, Any]]:
    """Converts tagged-text files to tagged text under ``out_dir``, as
    ``tagtext convert IN OUT`` does each, on ``threads`` threads of the
    module with the GIL let go for the whole call.

    A file's output keeps its path below ``root`` (by default its name
    alone) under ``out_dir``; it is written whole or not at all, and never
    over its input. One record a file, in the order given, with the fields
    of the tool's batch report: ``file``, ``output``, ``status`` ("ok";
    "failed": the input cannot be converted, do not retry; "error": a fault
    of the run, such as an output that cannot be written: retry),
    ``retry``, ``paragraphs``, ``findings``, ``outputSha256`` (when "ok"),
    ``bytes``, ``inputSha256``, ``seconds``, ``peakBytes`` (the process's
    peak so far: the threads share it), ``version``, ``optionsSha256``.
    ``options`` are :func:`import_text`'s.
    """
    from .batch import options_hash

    if threads < 1:
        raise ValueError("threads must be 1 or more")
    out = os.fspath(out_dir)
    base = None if root is None else os.fspath(root)
    files = []
    for entry in paths:
        file = os.fspath(entry)
        relative = os.path.relpath(file, base) if base is not None else os.path.basename(file)
        if relative.startswith(".." + os.sep) or relative == ".." or os.path.isabs(relative):
            relative = os.path.basename(file)  # outside the root: never written outside out_dir
        files.append((file, os.path.join(out, relative)))
    native_options = _options(host, **options)
    fingerprint = options_hash("tagged", host, options)
    records = []
    for (file, output), r in zip(files, _tagtext.convert_many(files, threads, native_options)):
        record: dict[str, Any] = {"file": file, "output": output, "status": r.status,
                                  "retry": r.status == "error"}
        if r.status == "ok":
            found = [Finding._from_json(f) for f in r.findings]
            record.update(
                paragraphs=r.paragraphs,
                findings=[f"{f.file}:{f.line}:{f.column}: {f.severity}: {f.message} [{f.code}]"
                          if f.line is not None else
                          f"{f.file}: paragraph {f.paragraph}: {f.severity}: {f.message} [{f.code}]"
                          for f in found],
                outputSha256=r.output_sha256,
            )
        else:
            record["findings"] = [f"tagtext: {r.error}"]
        record.update(bytes=r.bytes, inputSha256=r.input_sha256 or None,
                      seconds=round(r.seconds, 6), peakBytes=r.peak_bytes,
                      version=__version__, optionsSha256=fingerprint)
        records.append(record)
    return records
