#!/usr/bin/env python3
"""Lists the ctest entries that ran more than once (ctest --repeat), with
what their first failing run printed, so that a green run cannot hide a
race.

  reruns.py <build>/Testing/Temporary/LastTest.log

ctest's LastTest.log keeps every run of every entry, reruns included, as a
block: "N/M Testing: <name>" ... "Output:" ... "<end of output>" ... then
the result line ("Test Passed.", "Test Failed.", ...).
"""
import re
import sys

START = re.compile(r"^\d+/\d+ Testing: (.+)$")
RUN = re.compile(r"^\[ RUN      \] (\S+)")
DONE = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)")
TAIL = 60


def runs(text):
    """(name, output lines, result line) for each run, in log order."""
    found, name, out, result, state, took = [], None, [], "", None, "?"
    for line in text.splitlines():
        m = START.match(line)
        if m:
            if name is not None:
                found.append((name, out, result))
            name, out, result, state = m.group(1), [], "", "head"
        elif name is None:
            continue
        elif state == "head" and line == "Output:":
            state = "rule"
        elif state == "rule":
            state = "output"
        elif state == "output":
            if line == "<end of output>":
                state = "after"
            else:
                out.append(line)
        elif state == "after" and line.startswith("Test time"):
            took = line.split("=", 1)[-1].strip()
        elif state == "after" and line and not line.startswith("---"):
            result, state = f"{line} ({took})", "done"
    if name is not None:
        found.append((name, out, result))
    return found


def failure_lines(out):
    """The gtest cases that failed or never finished; else the output's tail."""
    picked, case = [], []
    for line in out:
        if RUN.match(line):
            case = [line]
            continue
        if case:
            case.append(line)
            m = DONE.match(line)
            if m:
                if m.group(1) == "FAILED":
                    picked += case
                case = []
    picked += case  # a case that hung or crashed the program
    if picked:
        return picked
    skipped = max(0, len(out) - TAIL)
    return ([f"... ({skipped} lines before)"] if skipped else []) + out[skipped:]


def main(path):
    try:
        with open(path, errors="replace") as f:
            all_runs = runs(f.read())
    except OSError as e:
        print(f"reruns: cannot read {path}: {e}")
        return 1
    by_name = {}
    for name, out, result in all_runs:
        by_name.setdefault(name, []).append((out, result))
    rerun = {n: r for n, r in by_name.items() if len(r) > 1}
    if not rerun:
        print("reruns: no entry needed a second run")
        return 0
    print(f"reruns: {len(rerun)} entr{'y' if len(rerun) == 1 else 'ies'} needed a second run: "
          + ", ".join(sorted(rerun)))
    for name, attempts in sorted(rerun.items()):
        results = " -> ".join(r or "?" for _, r in attempts)
        print(f"\n==== {name}: {results}\n---- its first run's failure:")
        for line in failure_lines(attempts[0][0]):
            print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
