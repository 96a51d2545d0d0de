"""Calls as a user writes them, read by mypy against the package's stub
(scripts/test-python): the good ones must pass, and each bad one must be
refused, or its ignore comment is unused and mypy fails
(--warn-unused-ignores). Never run."""

import io

import tagtext

document: tagtext.Document = tagtext.import_text(b"x", plain=True, line_ends="lf", name="a")
findings: list[tagtext.Finding] = tagtext.check("a.txt", "exact", input_encoding="auto")
written: bytes = tagtext.export_text(document, default_tag="Body Text")
text: str = document.to_jsonl()
nothing: None = document.to_jsonl(io.BytesIO())
html: str = document.to_html("title")
page: None = document.to_html(file="out.html")
converted: list[tagtext.Finding] = tagtext.convert("a.txt", "html", output="a.html")
records: list[dict[str, object]] = tagtext.convert_many(["a.txt"], "out", threads=8, plain=True)

tagtext.import_text(b"x", plain="yes")  # type: ignore[arg-type]
tagtext.import_text(b"x", no_such_option=True)  # type: ignore[call-arg]
tagtext.export_text(document, line_ends="lf")  # type: ignore[call-arg]
tagtext.check(12)  # type: ignore[arg-type]
tagtext.convert_many(["a.txt"], "out", threads="8")  # type: ignore[arg-type]
wrong: str = document.to_json("out.json")  # type: ignore[assignment]
