#!/usr/bin/env python3
"""Fails when a file of app, core or platform starts a thread or a pool (std::thread, QThread::create,
a QThread of its own, QThreadPool, QtConcurrent, std::async, pthread_create) outside the places
named below.

Work off the main thread has one shape, the named serial worker VLWorker: its order, its drain,
its test hold and what becomes of its work at the quit are declared where it is made, and the
quit's steps reach every worker. A thread started by hand has none of that, and the quit cannot
see it. (Tests and benchmarks are not checked, nor the file-sync engine, which has its own thread
behind its C interface.)

Each file is read whole, as the compiler reads it (comments and the text of literals left out,
lines joined), so that a start spread over lines, after a comment or behind "using namespace std"
is still seen. A QThread that is only pointed at (QThread *, QThread &), asked (QThread::...) or
declared (class QThread;) starts nothing; any other use of the type makes or holds one.

  python3 check_thread_starts.py <source folder>
"""
import re
import sys

sys.dont_write_bytecode = True  # the source folder stays as it is
from check_notification_names import program_sources  # noqa: E402

# Files that may start a thread or a pool, with the reason. Each must still start one.
ALLOWED_FILES = {
    "platform/VLWorker.cpp": "the worker itself: the thread of a worker of its own, and the shared pool",
}

SCOPE = r"\s*::\s*"
STARTS = [
    re.compile(r"\bQThread" + SCOPE + r"create\b"),
    re.compile(r"\bQThreadPool\b"),
    re.compile(r"\bQtConcurrent\b"),
    re.compile(r"\b(?:pthread_create|thrd_create)\b"),
]
# A QThread that starts nothing: a pointer or reference to one, a static member, a declaration.
QTHREAD = re.compile(r"\bQThread\b")
QTHREAD_HARMLESS_AFTER = re.compile(r"\s*(?:const\b\s*)?(?:[*&]|::)")
QTHREAD_DECLARED = re.compile(r"\b(?:class|struct)\s+(QThread)\s*;")
# Names of namespace std: std itself and its aliases ("namespace s = std;").
STD_ALIAS = re.compile(r"\bnamespace\s+([A-Za-z_]\w*)\s*=\s*(?:::\s*)?std\s*;")
USING_STD = re.compile(r"\busing\s+namespace\s+(?:::\s*)?std\s*;")
STD_STARTS = r"(?:j?thread\b(?!\s*::)|async\b)"


def std_starts(code):
    """The patterns that find std::thread, std::jthread and std::async as this file can spell them."""
    names = ["std"] + STD_ALIAS.findall(code)
    patterns = [re.compile(r"\b(?:" + "|".join(names) + ")" + SCOPE + STD_STARTS)]
    if USING_STD.search(code):
        # Unqualified, except as a member (x.thread(), p->thread(), Q::thread).
        patterns.append(re.compile(r"(?<![\w:.>])" + STD_STARTS))
    return patterns


def starts_in(source):
    """Positions in source's code where a thread or a pool starts."""
    code = source.code
    found = []
    for pattern in STARTS + std_starts(code):
        found += [match.start() for match in pattern.finditer(code)]
    declared = {match.start(1) for match in QTHREAD_DECLARED.finditer(code)}
    for match in QTHREAD.finditer(code):
        if QTHREAD_HARMLESS_AFTER.match(code, match.end()) or match.start() in declared:
            continue
        found.append(match.start())
    return sorted(set(found))


def main():
    root = sys.argv[1]
    problems = []
    starters = set()
    for source in program_sources(root):
        positions = starts_in(source)
        if not positions:
            continue
        starters.add(source.relative)
        if source.relative in ALLOWED_FILES:
            continue
        lines = sorted({source.line(position) for position in positions})
        problems += [f"  {source.relative}:{line}: {source.lines[line - 1].strip()}" for line in lines]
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
