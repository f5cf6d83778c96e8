#pragma once

#include <QString>

// ICU regular expressions (the dialect of the platform's predicates and regular-expression
// class). A pattern that does not compile matches nothing. Compiled patterns are cached per
// (pattern, options); all functions are thread-safe.
class VLRegex {
public:
    enum Option { None = 0, CaseInsensitive = 1 };

    // True when the whole text matches the pattern.
    static bool matches(const QString &text, const QString &pattern, int options = None);
    // True when the pattern matches anywhere in the text; fills the UTF-16 range of the first match.
    static bool search(const QString &text, const QString &pattern, int options = None,
                       int *matchStart = nullptr, int *matchLength = nullptr);
    // Replaces every match with the replacement ($1 group references as ICU writes them).
    static QString replaceAll(const QString &text, const QString &pattern, const QString &replacement,
                              int options = None);
    static bool isValid(const QString &pattern, int options = None);
};
