#!/usr/bin/env python3
"""Fails when the main() of a program built on the browser's code (one that includes a header of
app, core or platform) does not end through VLProgramEnd::end().

That one end quits the workers nobody quit, waits for the file writer once, and ends a process
with a worker's item still under way before its static objects go under that item. A main that
returns on its own ran its exit clean-up while the cloud engine's work still ran (the shape of a
crash at exit), and one that waited for the writer twice noted files as lost that it then wrote.

  python3 check_program_ends.py <source folder>
"""
import os
import re
import sys

sys.dont_write_bytecode = True  # the source folder stays as it is
from check_notification_names import CPP_SUFFIXES, Source  # noqa: E402

FOLDERS = ("app", "bench", "core", "platform", "tests")
PROGRAM_HEADER = re.compile(r'^\s*#\s*include\s*["<](?:app|core|platform)/', re.M)
MAIN = re.compile(r"\bint\s+main\s*\(")
THE_END = re.compile(r"\bVLProgramEnd\s*::\s*end\s*\(")


def body_of_main(code):
    """(start, end) of main()'s body in code, or None when the file defines no main()."""
    match = MAIN.search(code)
    if not match:
        return None
    depth = 0
    i = code.find(")", match.end())
    start = code.find("{", i)
    if start < 0:
        return None
    for j in range(start, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return start, j + 1
    return start, len(code)


def main():
    root = sys.argv[1]
    problems = []
    programs = 0
    for folder in FOLDERS:
        for directory, _, files in sorted(os.walk(os.path.join(root, folder))):
            for name in sorted(files):
                if not name.lower().endswith(CPP_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if not PROGRAM_HEADER.search(text):
                    continue
                source = Source(relative, text)
                body = body_of_main(source.code)
                if body is None:
                    continue
                programs += 1
                start, end = body
                code = source.code[start:end]
                if not THE_END.search(code):
                    problems.append(f"  {relative}:{source.line(start)}: main() does not end through VLProgramEnd::end()")
    if problems:
        print("a program's main() that ends past the one end (return VLProgramEnd::end(status)):")
        print("\n".join(problems))
        return 1
    print(f"program ends: the {programs} programs on the browser's code end through VLProgramEnd::end()")
    return 0


if __name__ == "__main__":
    sys.exit(main())
