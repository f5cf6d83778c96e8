#!/usr/bin/env python3
"""Runs a source check on trees made to fool it, so that a check cannot be walked around unseen.

Each probe is a folder below <probes>/fails or <probes>/passes holding a small source tree (files
at their paths from the source root). The tree checked is <probes>/base (when there is one) with
the probe laid over it. A probe under fails must make the check fail and name each of the probe's
files; one under passes must leave it passing.

  python3 run_probes.py <probes> <check command, with {root} for the tree's folder>...
"""
import os
import shutil
import subprocess
import sys
import tempfile


def files_of(folder):
    for directory, _, names in os.walk(folder):
        for name in names:
            yield os.path.relpath(os.path.join(directory, name), folder).replace(os.sep, "/")


def run(probes, command, probe, expect_failure):
    with tempfile.TemporaryDirectory() as root:
        base = os.path.join(probes, "base")
        if os.path.isdir(base):
            shutil.copytree(base, root, dirs_exist_ok=True)
        shutil.copytree(probe, root, dirs_exist_ok=True)
        result = subprocess.run([part.replace("{root}", root) for part in command], capture_output=True,
            text=True)
    output = result.stdout + result.stderr
    name = os.path.relpath(probe, probes)
    if not expect_failure:
        return [] if result.returncode == 0 else [f"{name}: the check failed on a tree it must pass:\n{output}"]
    if result.returncode == 0:
        return [f"{name}: the check passed a tree it must fail"]
    unnamed = [path for path in files_of(probe) if path not in output]
    if unnamed:
        return [f"{name}: the check failed without naming {', '.join(unnamed)}:\n{output}"]
    return []


def main():
    probes = sys.argv[1]
    command = sys.argv[2:]
    problems = []
    count = 0
    for kind, expect_failure in (("fails", True), ("passes", False)):
        folder = os.path.join(probes, kind)
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            count += 1
            problems += run(probes, command, os.path.join(folder, name), expect_failure)
    if problems:
        print("\n".join(problems))
        return 1
    print(f"probes: {count} of {os.path.basename(os.path.normpath(probes))} judged as they must be")
    return 0


if __name__ == "__main__":
    sys.exit(main())
