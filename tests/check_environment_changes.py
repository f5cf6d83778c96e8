#!/usr/bin/env python3
"""Fails when a file of app, core or platform changes the process's environment (qputenv,
qunsetenv, setenv, unsetenv, putenv, clearenv) outside the places named below.

Other threads read the environment at any time (the session bus's connection, the web engine's
threads, the thread pools), and the C library's getenv is not safe against a change on another
thread: a variable added or removed there moves the table under the reader, which then reads
freed memory. So the environment changes only before the first thread starts, in the one
function main() calls before it makes the application object. (Tests and benchmarks are not
checked: they set their own programs up. A change made inside a library is not in our sources:
EnvironmentStaysWhileThreadsRun watches a real run for those.)

  python3 check_environment_changes.py <source folder>
"""
import re
import sys

sys.dont_write_bytecode = True  # the source folder stays as it is
from check_notification_names import program_code  # noqa: E402

# Files that may change the environment, with the reason. Each must still change it.
ALLOWED_FILES = {
    "platform/VLProcessEnvironment.cpp": "VLProcessEnvironment::prepareBeforeThreads(), which main() calls before any thread",
}

CHANGE = re.compile(r"(?<![\w.>])(?:::)?(?:qputenv|qunsetenv|setenv|unsetenv|putenv|clearenv)\s*\(")


def main():
    root = sys.argv[1]
    problems = []
    changers = set()
    for relative, number, line in program_code(root):
        if not CHANGE.search(line):
            continue
        changers.add(relative)
        if relative in ALLOWED_FILES:
            continue
        problems.append(f"  {relative}:{number}: {line.strip()}")
    for relative in sorted(set(ALLOWED_FILES) - changers):
        problems.append(f"  {relative}: allowed to change the environment but changes none (drop it from the list)")
    if problems:
        print("the environment changed outside the start-up before the first thread")
        print("(set it in VLProcessEnvironment::prepareBeforeThreads, or find a way that needs no change):")
        print("\n".join(problems))
        return 1
    print(f"environment: changed only in {', '.join(sorted(ALLOWED_FILES))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
