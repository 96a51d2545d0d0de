# The package's types. The keyword options the functions share are one
# TypedDict each, taken with Unpack (**options: Unpack[...]), so that they
# are written once. Debian's python3 (3.11) has no Unpack for keyword
# arguments at run time, but a stub is never run: typing_extensions, which
# mypy and pyright carry in their own copies of typeshed, gives both names
# to every checker on every Python. Pyright reads them as they are; mypy
# before 1.7 (Debian's is 1.0) wants --enable-incomplete-feature=Unpack.
import os
from dataclasses import dataclass
from typing import Any, BinaryIO, Iterable, Iterator, Mapping, Protocol, Union, overload

from typing_extensions import TypedDict, Unpack

from ._errors import TagtextError as TagtextError, TagtextWarning as TagtextWarning

__version__: str

Data = Union[bytes, bytearray, memoryview, str, os.PathLike[str]]
Host = Union[Mapping[str, Any], str, None]

class _Writable(Protocol):
    def write(self, data: memoryview, /) -> object: ...

# Where a writer writes: a path, or a binary file object.
Target = Union[str, os.PathLike[str], _Writable, BinaryIO]

class ExportOptions(TypedDict, total=False):
    """The options of an export: how the host writes tagged text, and the
    name findings and errors give the paragraphs."""

    plain: bool
    doubled_brackets: bool
    default_tag: str | None
    name: str

class ImportOptions(ExportOptions, total=False):
    """The options of an import: the export's, and how the bytes are read."""

    input_encoding: str
    line_ends: str
    eof_mark: str

@dataclass(frozen=True)
class Finding:
    code: str
    name: str
    message: str
    severity: str
    file: str
    bytes: bytes
    line: int | None = ...
    column: int | None = ...
    offset: int | None = ...
    paragraph: int | None = ...
    stream_offset: int | None = ...
    fix: str | None = ...
    option: str | None = ...

class Document:
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> dict[str, Any]: ...
    def __iter__(self) -> Iterator[dict[str, Any]]: ...
    @property
    def paragraphs(self) -> list[dict[str, Any]]: ...
    @property
    def findings(self) -> list[Finding]: ...
    @property
    def status(self) -> int: ...
    @overload
    def to_json(self, file: None = ...) -> str: ...
    @overload
    def to_json(self, file: Target) -> None: ...
    @overload
    def to_jsonl(self, file: None = ...) -> str: ...
    @overload
    def to_jsonl(self, file: Target) -> None: ...
    @overload
    def to_html(self, title: str | None = ..., file: None = ...) -> str: ...
    @overload
    def to_html(self, title: str | None = ..., *, file: Target) -> None: ...
    @overload
    def listing(self, file: None = ...) -> str: ...
    @overload
    def listing(self, file: Target) -> None: ...

Paragraphs = Union[Iterable[Mapping[str, Any]], Mapping[str, Any], Document, str, bytes]

def import_text(data: Data, host: Host = ..., **options: Unpack[ImportOptions]) -> Document: ...
def check(data: Data, host: Host = ..., **options: Unpack[ImportOptions]) -> list[Finding]: ...
def export_text(
    paragraphs: Paragraphs, host: Host = ..., **options: Unpack[ExportOptions]
) -> bytes: ...
@overload
def convert(
    data: Any, to: str = ..., host: Host = ..., output: None = ..., **options: Unpack[ImportOptions]
) -> Union[str, bytes]: ...
@overload
def convert(
    data: Any, to: str = ..., host: Host = ..., *, output: Target, **options: Unpack[ImportOptions]
) -> list[Finding]: ...
def convert_many(
    paths: Iterable[Union[str, os.PathLike[str]]],
    out_dir: Union[str, os.PathLike[str]],
    threads: int = ...,
    host: Host = ...,
    root: Union[str, os.PathLike[str], None] = ...,
    **options: Unpack[ImportOptions],
) -> list[dict[str, Any]]: ...
