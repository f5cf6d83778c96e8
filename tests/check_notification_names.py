#!/usr/bin/env python3
"""Fails when a notification or key name of the browser ("vl:<name>") is spelled as a text in more
than one file of app, core and platform.

Each name is defined once, as an exported constant beside the code that posts it, and everything
else uses the constant: a second spelling drifts (a typo observes nothing, and nobody notices).
The defining file is the one .cpp that spells it (its header may repeat it in a comment, which
does not count). The browser's page addresses ("vl://...") are not names.

  python3 check_notification_names.py <source folder>
"""
import os
import re
import sys

LITERAL = re.compile(r'"(vl:(?!//)[^"\\]*)"')


def code_of(line):
    """The line without its // comment (a // inside a string stays)."""
    quoted = False
    i = 0
    while i < len(line):
        c = line[i]
        if c == "\\" and quoted:
            i += 2
            continue
        if c == '"':
            quoted = not quoted
        elif not quoted and line.startswith("//", i):
            return line[:i]
        i += 1
    return line


def code_lines(path):
    """The lines of path without comments, numbered from 1."""
    with open(path, encoding="utf-8") as f:
        in_block_comment = False
        for number, line in enumerate(f, 1):
            if in_block_comment:
                if "*/" not in line:
                    continue
                line = line.split("*/", 1)[1]
                in_block_comment = False
            line = code_of(line)
            if "/*" in line and '"' not in line.split("/*", 1)[0]:
                in_block_comment = "*/" not in line.split("/*", 1)[1]
                line = line.split("/*", 1)[0]
            yield number, line


def program_code(root):
    """(file relative to root, line number, code) of every line of app, core and platform."""
    for folder in ("app", "core", "platform"):
        for directory, _, files in sorted(os.walk(os.path.join(root, folder))):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                for number, line in code_lines(path):
                    yield relative, number, line


def main():
    root = sys.argv[1]
    spelled = {}
    for relative, number, line in program_code(root):
        for literal in LITERAL.findall(line):
            spelled.setdefault(literal, []).append(f"{relative}:{number}")
    problems = []
    for literal, places in sorted(spelled.items()):
        files = {place.rsplit(":", 1)[0] for place in places}
        if len(files) > 1 or len(places) > 1:
            problems.append(f'  "{literal}": ' + ", ".join(places))
    if problems:
        print("names spelled more than once (use the exported constant instead):")
        print("\n".join(problems))
        return 1
    print(f"notification names: each of {len(spelled)} spelled once")
    return 0


if __name__ == "__main__":
    sys.exit(main())
