"""The tally the tool's script tests keep: each check counted, each failure
kept with what came and what was wanted, and at the end every failure, one
line of totals and the exit status (1 when anything failed).

    sys.path.insert(0, "<the source tree>/tests/support")
    from tally import check, finish
    check("what is checked", got, want)
    finish()"""
import sys

_failures = []
_passed = 0


def check(name, got, want):
    global _passed
    if got == want:
        _passed += 1
    else:
        _failures.append(f"{name}:\n  got  {got!r}\n  want {want!r}")


def finish():
    for failure in _failures:
        print("FAIL", failure)
    print(f"{_passed} passed, {len(_failures)} failed")
    sys.exit(1 if _failures else 0)
