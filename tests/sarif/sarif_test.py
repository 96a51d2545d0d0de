#!/usr/bin/env python3
"""`check --format sarif` and `--format github` against `--format json`: the
same findings at the same places, the SARIF log valid against the SARIF
2.1.0 schema when its file is given (scripts/test-editors gives the one npm's
@microsoft/jest-sarif ships), and the workflow commands escaped.

Usage: sarif_test.py TAGTEXT SOURCE_DIR [SARIF_SCHEMA]"""
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from tally import check, finish  # noqa: E402

TAGTEXT, SOURCE = sys.argv[1], sys.argv[2]
SCHEMA = sys.argv[3] if len(sys.argv) > 3 else None


def CharacterColumn(finding):
    """SARIF's column: the characters before the finding on its line, plus one."""
    with open(finding["file"], "rb") as f:
        data = f.read()
    before = data[finding["offset"] - (finding["column"] - 1):finding["offset"]]
    try:
        return len(before.decode("utf-8")) + 1
    except UnicodeDecodeError:
        return len(before) + 1


def run(*args):
    return subprocess.run([TAGTEXT, "check", *args], capture_output=True, text=True, check=False)


def main():
    with tempfile.TemporaryDirectory() as work:
        faulty = os.path.join(work, "a file, with: 100% faults.txt")
        with open(faulty, "wb") as f:
            f.write(b"caf\xc3\xa9 <Q>x > y\r\nnext\rline\r\n\r\n")
        clean = os.path.join(SOURCE, "examples", "catalogue.txt")
        files = [faulty, clean]
        findings = [json.loads(line) for line in run("--all", "--format", "json", *files).stdout.splitlines()]
        findings = [f for f in findings if f["type"] == "finding"]
        check("the faulty file has findings", len(findings) >= 4, True)

        for extra in ([], ["-j", "2"]):
            out = run("--all", "--format", "sarif", *extra, *files)
            check(f"sarif {extra}: exit", out.returncode, 0)
            log = json.loads(out.stdout)
            check(f"sarif {extra}: version", log["version"], "2.1.0")
            run_ = log["runs"][0]
            rules = run_["tool"]["driver"]["rules"]
            results = run_["results"]
            got = [(r["ruleId"], rules[r["ruleIndex"]]["id"], r["locations"][0]["physicalLocation"]["region"]["startLine"],
                    r["locations"][0]["physicalLocation"]["region"]["startColumn"], r["message"]["text"],
                    r["locations"][0]["physicalLocation"]["artifactLocation"]["uri"]) for r in results]
            want = [(f["code"], f["code"], f["line"], CharacterColumn(f),
                     f["message"] + (f" (use {f['option']})" if "option" in f else ""),
                     "file://" + faulty.replace(" ", "%20").replace(",", "%2C").replace(":", "%3A").replace("%", "%25", 0))
                    for f in findings]
            want = [(w[0], w[1], w[2], w[3], w[4], w[5].replace("100%", "100%25")) for w in want]
            check(f"sarif {extra}: the results are check's findings", got, want)
            check(f"sarif {extra}: one rule a code", sorted(r["id"] for r in rules), sorted({f["code"] for f in findings}))
            if SCHEMA:
                import jsonschema
                schema = json.load(open(SCHEMA))
                validator = jsonschema.validators.validator_for(schema)(schema)
                errors = [e.message for e in validator.iter_errors(log)]
                check(f"sarif {extra}: valid against the schema", errors, [])
                broken = json.loads(out.stdout)
                broken["runs"][0]["results"][0]["level"] = "fatal"
                check("a broken log is not valid", bool(list(validator.iter_errors(broken))), True)
        out = run("--format", "sarif", clean)
        check("no findings: a log with no results", json.loads(out.stdout)["runs"][0]["results"], [])

        out = run("--all", "--format", "github", *files)
        lines = [line for line in out.stdout.splitlines() if line.startswith("::")]
        check("github: one annotation a finding", len(lines), len(findings))
        name = faulty.replace("%", "%25").replace(":", "%3A").replace(",", "%2C")
        first = findings[0]
        check("github: the first annotation", lines[0],
              f"::warning file={name},line={first['line']},col={first['column']},title={first['code']} {first['name']}::"
              + first["message"].replace("%", "%25") + (f" (use {first['option']})" if "option" in first else ""))
        check("github: every line an annotation, the summary on standard error",
              (len(out.stdout.splitlines()), out.stderr.startswith("tagtext check: ")), (len(findings), True))


main()
finish()
