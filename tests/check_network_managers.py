#!/usr/bin/env python3
"""Fails when a file of app, core or platform makes a QNetworkAccessManager of its own (new,
make_unique, make_shared, a member or local of that type, a class derived from it) outside the
places named below.

Every request the program makes for itself goes through the one request class in
core/Library/Network (VLServiceRequest, and the broker and the blocking fetch built on it), so that
the address rule, the TLS check, the size cap, the time-out and redirects have one implementation.
A manager made elsewhere would bypass all of them. (Tests may make their own: they act as a client
of the fakes, not as the program.)

  python3 check_network_managers.py <source folder>
"""
import re
import sys

sys.dont_write_bytecode = True  # the source folder stays as it is
from check_notification_names import program_code  # noqa: E402

# Folders where a manager may be made, with the reason.
ALLOWED_FOLDERS = {
    "core/Library/Network/": "the one request engine: a manager per thread for its requests",
}
# Files where a manager may be made, with the reason. Each must still make one.
ALLOWED_FILES = {
    "core/Security/VLURLProtocol.cpp": (
        "the web profile's own traffic outside the web engine (marked loads, downloads, saved "
        "pictures): it carries the profile's cookies and hands authentication to the page, "
        "and a download is streamed to disk without an answer cap"
    ),
}

MADE = [
    re.compile(r"\bnew\s+(?:::)?QNetworkAccessManager\b"),
    re.compile(r"\bmake_(?:unique|shared)\s*<\s*(?:::)?QNetworkAccessManager\s*>"),
    re.compile(r"\boptional\s*<\s*(?:::)?QNetworkAccessManager\s*>"),
    # A member or a local by value: the type, then a name (not "*", "&" or "::").
    re.compile(r"(?<![\w:])(?:::)?QNetworkAccessManager\s+[A-Za-z_]\w*\s*(?:[;({=,)\[]|$)"),
    # A class of its own derived from it, made under another name.
    re.compile(r":\s*(?:public|protected|private)?\s*(?:::)?QNetworkAccessManager\b(?!\s*::)"),
]


def main():
    root = sys.argv[1]
    problems = []
    makers = set()
    for relative, number, line in program_code(root):
        if not any(pattern.search(line) for pattern in MADE):
            continue
        makers.add(relative)
        if relative in ALLOWED_FILES or any(relative.startswith(f) for f in ALLOWED_FOLDERS):
            continue
        problems.append(f"  {relative}:{number}: {line.strip()}")
    for relative in sorted(set(ALLOWED_FILES) - makers):
        problems.append(f"  {relative}: allowed to make a manager but makes none (drop it from the list)")
    if problems:
        print("QNetworkAccessManager made outside core/Library/Network and the web profile's own code")
        print("(send the request through VLServiceRequest, VLNetworkManager or VLBlockingFetch):")
        print("\n".join(problems))
        return 1
    print(f"network managers: made only in {', '.join(sorted(ALLOWED_FOLDERS) + sorted(ALLOWED_FILES))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
