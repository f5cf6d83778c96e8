#!/usr/bin/env python3
"""Fails when a file of app, core or platform starts a thread or a pool (std::thread, QThread::create,
a QThread of its own, QThreadPool, QtConcurrent, std::async, pthread_create) outside the places
named below.

Work off the main thread has one shape, the named serial worker VLWorker: its order, its drain,
its test hold and what becomes of its work at the quit are declared where it is made, and the
quit's steps reach every worker. A thread started by hand has none of that, and the quit cannot
see it. (Tests and benchmarks are not checked, nor the file-sync engine, which has its own thread
behind its C interface.)

  python3 check_thread_starts.py <source folder>
"""
import re
import sys

sys.dont_write_bytecode = True  # the source folder stays as it is
from check_notification_names import program_code  # noqa: E402

# Files that may start a thread or a pool, with the reason. Each must still start one.
ALLOWED_FILES = {
    "platform/VLWorker.cpp": "the worker itself: the thread of a worker of its own, and the shared pool",
}

STARTS = [
    # A thread object (std::thread::id names no thread, std::this_thread starts none).
    re.compile(r"\bstd::j?thread\b(?!\s*::)"),
    re.compile(r"\bQThread\s*::\s*create\b"),
    re.compile(r"\bnew\s+(?:::)?QThread\b"),
    # A QThread held by value: the type, then a name (not "*", "&" or "::").
    re.compile(r"(?<![\w:])(?:::)?QThread\s+[A-Za-z_]\w*\s*(?:[;({=,)\[]|$)"),
    # A class of its own derived from it.
    re.compile(r":\s*(?:public|protected|private)?\s*(?:::)?QThread\b(?!\s*::)"),
    re.compile(r"\bQThreadPool\b"),
    re.compile(r"\bQtConcurrent\b"),
    re.compile(r"\bstd::async\b"),
    re.compile(r"\bpthread_create\b"),
]


def main():
    root = sys.argv[1]
    problems = []
    starters = set()
    for relative, number, line in program_code(root):
        if not any(pattern.search(line) for pattern in STARTS):
            continue
        starters.add(relative)
        if relative in ALLOWED_FILES:
            continue
        problems.append(f"  {relative}:{number}: {line.strip()}")
    for relative in sorted(set(ALLOWED_FILES) - starters):
        problems.append(f"  {relative}: allowed to start a thread but starts none (drop it from the list)")
    if problems:
        print("a thread or a pool started outside the worker")
        print("(make a VLWorker with the runner and the quit the work needs):")
        print("\n".join(problems))
        return 1
    print(f"threads: started only in {', '.join(sorted(ALLOWED_FILES))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
