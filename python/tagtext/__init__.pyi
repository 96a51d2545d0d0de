import os
from dataclasses import dataclass
from typing import Any, Iterable, Iterator, Mapping, Union

from ._errors import TagtextError as TagtextError, TagtextWarning as TagtextWarning

__version__: str

Data = Union[bytes, bytearray, memoryview, str, os.PathLike[str]]
Host = Union[Mapping[str, Any], str, None]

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
    def to_json(self) -> str: ...
    def to_jsonl(self) -> str: ...
    def to_html(self, title: str | None = ...) -> str: ...
    def listing(self) -> str: ...

def import_text(
    data: Data,
    host: Host = ...,
    *,
    plain: bool = ...,
    doubled_brackets: bool = ...,
    default_tag: str | None = ...,
    input_encoding: str = ...,
    line_ends: str = ...,
    eof_mark: str = ...,
    name: str = ...,
) -> Document: ...
def check(
    data: Data,
    host: Host = ...,
    *,
    plain: bool = ...,
    doubled_brackets: bool = ...,
    default_tag: str | None = ...,
    input_encoding: str = ...,
    line_ends: str = ...,
    eof_mark: str = ...,
    name: str = ...,
) -> list[Finding]: ...
def export_text(
    paragraphs: Union[Iterable[Mapping[str, Any]], Mapping[str, Any], Document, str, bytes],
    host: Host = ...,
    *,
    plain: bool = ...,
    doubled_brackets: bool = ...,
    default_tag: str | None = ...,
    name: str = ...,
) -> bytes: ...
def convert(data: Any, to: str = ..., host: Host = ..., **options: Any) -> Union[str, bytes]: ...
