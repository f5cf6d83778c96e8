#pragma once

#include <QString>

#include <memory>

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
    // The text comes back unchanged when the pattern or the replacement is invalid.
    static QString replaceAll(
        const QString &text, const QString &pattern, const QString &replacement, int options = None);
    static bool isValid(const QString &pattern, int options = None);

    // One compiled pattern, for a caller that keeps it for the life of the process (a hot path
    // such as the web-address test) instead of relying on the bounded cache. Copies share the
    // compiled form; every function is thread-safe (each call uses its own matcher).
    class Pattern {
    public:
        explicit Pattern(const QString &pattern, int options = None);

        bool isValid() const { return m_compiled != nullptr; }
        bool matches(const QString &text) const;
        bool search(const QString &text, int *matchStart = nullptr, int *matchLength = nullptr) const;
        QString replaceAll(const QString &text, const QString &replacement) const;

        struct Compiled;

    private:
        friend class VLRegex;
        explicit Pattern(std::shared_ptr<const Compiled> compiled)
            : m_compiled(std::move(compiled))
        { }

        std::shared_ptr<const Compiled> m_compiled; // null when the pattern does not compile
    };

private:
    static Pattern cached(const QString &pattern, int options);
};
