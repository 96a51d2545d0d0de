"""The package's exception and warning, apart so that the native module can raise them."""


class TagtextError(Exception):
    """A fault the tool would report: ``message`` says what, ``place`` where.

    ``place`` is a file, a paragraph's place in the input (``paragraphs[3]``),
    an option's name, or ``""`` when the fault has no place.
    """

    def __init__(self, message: str, place: str = "") -> None:
        super().__init__(f"{place}: {message}" if place else message)
        self.message = message
        self.place = place


class TagtextWarning(UserWarning):
    """A finding of an export: written, but not as the paragraphs said."""
