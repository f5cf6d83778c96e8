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


# Every name a C or C++ source, header or included part goes by.
CPP_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".c++", ".cp", ".h", ".hh", ".hpp", ".hxx", ".h++", ".ipp",
    ".tpp", ".txx", ".inl", ".inc", ".ixx", ".cppm")


def program_files(root):
    """(file relative to root, path) of every C++ file of app, core and platform."""
    for folder in ("app", "core", "platform"):
        for directory, _, files in sorted(os.walk(os.path.join(root, folder))):
            for name in sorted(files):
                if name.lower().endswith(CPP_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield os.path.relpath(path, root).replace(os.sep, "/"), path


def program_code(root):
    """(file relative to root, line number, code) of every line of app, core and platform."""
    for relative, path in program_files(root):
        for number, line in code_lines(path):
            yield relative, number, line


RAW_DELIMITER = re.compile(r"([^()\\\s]{0,16})\(")
RAW_PREFIX = re.compile(r"(?<![\w])(?:u8|[uUL])?R$")


class Source:
    """A file as the compiler reads it: lines joined where they end in a backslash, comments and
    the contents of string and character literals blanked (a comment becomes one space, so that
    "a/**/b" stays two words; its line breaks stay, so that a position still has its line)."""

    def __init__(self, relative, text):
        self.relative = relative
        self.lines = text.split("\n")
        joined, self._line_of = self._join(text)
        self.code = self._blank(joined)

    def line(self, position):
        """The line number (from 1) of position in code."""
        return self._line_of[self.code.count("\n", 0, position)]

    def text(self, position):
        return self.lines[self.line(position) - 1].strip()

    @staticmethod
    def _join(text):
        # Each line of the joined text starts on the line its first part came from.
        parts = text.split("\n")
        joined = []
        line_of = [1]
        pending = ""
        for number, part in enumerate(parts, 1):
            if part.endswith("\\") and number < len(parts):
                pending += part[:-1]
                continue
            joined.append(pending + part)
            pending = ""
            line_of.append(number + 1)
        return "\n".join(joined), line_of

    @staticmethod
    def _blank(text):
        out = []
        i = 0
        n = len(text)
        while i < n:
            c = text[i]
            if text.startswith("//", i):
                end = text.find("\n", i)
                i = n if end < 0 else end
                out.append(" ")
            elif text.startswith("/*", i):
                end = text.find("*/", i + 2)
                end = n if end < 0 else end + 2
                out.append(" " + "\n" * text.count("\n", i, end))
                i = end
            elif c == '"' and Source._raw_prefix(text, i):
                delimiter = RAW_DELIMITER.match(text, i + 1)
                close = ")" + (delimiter.group(1) if delimiter else "") + '"'
                end = text.find(close, i + 1)
                end = n if end < 0 else end + len(close)
                out.append('""' + "\n" * text.count("\n", i, end))
                i = end
            elif c == "'" and Source._digit_separator(text, i):
                out.append(c)
                i += 1
            elif c in "\"'":
                j = i + 1
                while j < n and text[j] != c and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                out.append(c + c)
                i = j + 1 if j < n and text[j] == c else j
            else:
                out.append(c)
                i += 1
        code = "".join(out)
        # An included file's name is not code ("#include <QThread>" starts nothing).
        return re.sub(r"(?m)^[ \t]*#[ \t]*include\b.*$", "", code)

    @staticmethod
    def _raw_prefix(text, i):
        """Whether the quote at i opens a raw string (R"x(...)x", u8R"(...)")."""
        return RAW_PREFIX.search(text, max(0, i - 4), i) is not None

    @staticmethod
    def _digit_separator(text, i):
        """Whether the quote at i separates digits (1'000'000) rather than opening a character."""
        j = i
        while j > 0 and (text[j - 1].isalnum() or text[j - 1] in "._'"):
            j -= 1
        return j < i and text[j].isdigit()


def program_sources(root):
    """A Source of every C++ file of app, core and platform."""
    for relative, path in program_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            yield Source(relative, f.read())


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
