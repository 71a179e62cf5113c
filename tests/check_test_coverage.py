#!/usr/bin/env python3
"""Checks that every test of every test program runs exactly once: each
test is matched by one ctest entry, not by none (it would never run) and
not by two (it would run twice). Faults are reported by suite.

  check_test_coverage.py CTEST BUILD_DIR [--emulator CMD] NAME=PROGRAM...

The tests are listed by the programs themselves (--gtest_list_tests, under
the emulator for Windows programs): that is the exact set of names a gtest
filter sees, with parameterised and typed instances and whatever a platform
leaves out. The entries and their filters come from
`ctest --show-only=json-v1`: the last --gtest_filter= after the program in
an entry's command (or GTEST_FILTER in its environment), none = every test.
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def list_tests(program, emulator):
    cmd = (emulator or []) + [program, "--gtest_list_tests"]
    run = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                         stdin=subprocess.DEVNULL, timeout=300)
    if run.returncode != 0:
        raise SystemExit(f"{' '.join(cmd)} ended with {run.returncode}")
    tests, suite = [], None
    for raw in run.stdout.decode(errors="replace").splitlines():
        line = raw.rstrip("\r")
        if not line.strip():
            continue
        name = line.split("#", 1)[0].strip()
        if not line.startswith(" "):
            suite = name if name.endswith(".") else None
        elif suite:
            tests.append(suite + name)
    if not tests:
        raise SystemExit(f"{program} lists no tests")
    return tests


def disabled(test):
    # gtest never runs these without --gtest_also_run_disabled_tests.
    return any(Filter("DISABLED_*:*/DISABLED_*").matches(part) for part in test.split(".", 1))


def pattern(glob):
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c)
                              for c in glob))


class Filter:
    """A gtest filter: positive patterns, then '-' and negative ones."""

    def __init__(self, text):
        self.text = text
        positive, _, negative = text.partition("-")
        self.pos = [pattern(p) for p in (positive or "*").split(":") if p]
        self.neg = [pattern(p) for p in negative.split(":") if p]

    def matches(self, test):
        return (any(p.fullmatch(test) for p in self.pos)
                and not any(p.fullmatch(test) for p in self.neg))


def entries(ctest, build_dir, programs):
    """(entry name, program name, Filter) for each enabled ctest entry that runs a program."""
    # Asked from a folder of its own: ctest writes Testing/Temporary/LastTest.log
    # where it runs, and the build's own log belongs to the run we are part of.
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "CTestTestfile.cmake"), "w") as f:
            f.write(f'subdirs("{os.path.abspath(build_dir)}")\n')
        out = subprocess.run([ctest, "--show-only=json-v1"], cwd=tmp, check=True,
                             stdout=subprocess.PIPE).stdout
    found = []
    for test in json.loads(out)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        if props.get("DISABLED"):
            continue
        command = test.get("command") or []
        for name, path in programs.items():
            if path not in command:
                continue
            args = command[command.index(path) + 1:]
            text = "*"
            for env in props.get("ENVIRONMENT", []):
                if env.startswith("GTEST_FILTER="):
                    text = env.split("=", 1)[1]
            for arg in args:
                if arg.startswith("--gtest_filter="):
                    text = arg.split("=", 1)[1]
            found.append((test["name"], name, Filter(text)))
    return found


def check(programs, listed, found):
    """Lines that name each suite with tests run by no entry or by two."""
    faults = []
    for name in programs:
        suites = {}
        for test in listed[name]:
            if disabled(test):
                continue
            by = [e for e, prog, f in found if prog == name and f.matches(test)]
            if len(by) != 1:
                what = " and ".join(by) or "no entry"
                suites.setdefault(test.split(".", 1)[0], {}).setdefault(what, []).append(test)
        for suite, runs in sorted(suites.items()):
            for what, tests in sorted(runs.items()):
                faults.append(f"{name}: suite {suite}: {len(tests)} test(s) run by {what}")
    return faults


def main(argv):
    args = argv[1:]
    ctest, build_dir, args = args[0], args[1], args[2:]
    emulator = None
    if args[:1] == ["--emulator"]:
        emulator, args = [args[1]], args[2:]
    programs = dict(a.split("=", 1) for a in args)
    listed = {name: list_tests(path, emulator) for name, path in programs.items()}
    found = entries(ctest, build_dir, programs)
    faults = check(programs, listed, found)
    for name in programs:
        count = sum(1 for t in listed[name] if not disabled(t))
        names = sorted({e for e, prog, _ in found if prog == name})
        shown = ", ".join(names) if len(names) <= 12 else f"{len(names)} of them"
        print(f"{name}: {count} tests, entries: {shown}")
    for line in faults:
        print(line)
    if faults:
        print("each test must be run by exactly one ctest entry: see the entries' "
              "--gtest_filter in cmake/Tests.cmake")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
