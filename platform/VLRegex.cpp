#include "platform/VLRegex.h"

#include "platform/VLIcuText.h"

#include <unicode/regex.h>

#include <map>
#include <mutex>
#include <utility>

// A RegexPattern is immutable once compiled and documented as shareable between threads;
// matchers are not, so every call makes its own.
struct VLRegex::Pattern::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

using VLIcuText::fromUnicode;
using VLIcuText::toUnicode;

namespace {

// Patterns come from code and resources, but nothing stops a caller from building them out of
// page content; the cache is emptied when it grows past this so it cannot grow without end.
constexpr std::size_t kMaxCachedPatterns = 256;

std::shared_ptr<const VLRegex::Pattern::Compiled> compile(const QString &pattern, int options)
{
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    uint32_t flags = (options & VLRegex::CaseInsensitive) ? UREGEX_CASE_INSENSITIVE : 0;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(toUnicode(pattern), flags, parseError, status));
    if (U_FAILURE(status) || !compiled)
        return nullptr;
    auto result = std::make_shared<VLRegex::Pattern::Compiled>();
    result->pattern = std::move(compiled);
    return result;
}

// A matcher over one text; it keeps a reference to its input, so the input lives beside it.
// False when the pattern did not compile.
struct Match {
    icu::UnicodeString input;
    std::unique_ptr<icu::RegexMatcher> matcher;

    Match(const VLRegex::Pattern::Compiled *compiled, const QString &text)
        : input(toUnicode(text))
    {
        if (!compiled)
            return;
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(compiled->pattern->matcher(input, status));
        if (U_FAILURE(status))
            matcher.reset();
    }
    explicit operator bool() const { return matcher != nullptr; }
};

} // namespace

VLRegex::Pattern::Pattern(const QString &pattern, int options)
    : m_compiled(compile(pattern, options))
{ }

bool VLRegex::Pattern::matches(const QString &text) const
{
    Match match(m_compiled.get(), text);
    if (!match)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    const bool matched = match.matcher->matches(status);
    return U_SUCCESS(status) && matched;
}

bool VLRegex::Pattern::search(const QString &text, int *matchStart, int *matchLength) const
{
    Match match(m_compiled.get(), text);
    if (!match)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    if (!match.matcher->find(0, status) || U_FAILURE(status))
        return false;
    const int32_t start = match.matcher->start(status);
    const int32_t end = match.matcher->end(status);
    if (U_FAILURE(status))
        return false;
    if (matchStart)
        *matchStart = start;
    if (matchLength)
        *matchLength = end - start;
    return true;
}

QString VLRegex::Pattern::replaceAll(const QString &text, const QString &replacement) const
{
    Match match(m_compiled.get(), text);
    if (!match)
        return text;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString result = match.matcher->replaceAll(toUnicode(replacement), status);
    if (U_FAILURE(status))
        return text;
    return fromUnicode(result);
}

VLRegex::Pattern VLRegex::cached(const QString &pattern, int options)
{
    static std::mutex mutex;
    static std::map<std::pair<QString, int>, std::shared_ptr<const Pattern::Compiled>> cache;

    const auto key = std::make_pair(pattern, options);
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = cache.find(key);
        if (it != cache.end())
            return Pattern(it->second);
    }
    // Compiled outside the lock: a long pattern must not hold up other threads' look-ups. Two
    // threads that race here both compile and the first one stored is kept.
    auto compiled = compile(pattern, options);
    std::lock_guard<std::mutex> lock(mutex);
    if (cache.size() >= kMaxCachedPatterns)
        cache.clear();
    auto inserted = cache.emplace(key, std::move(compiled));
    return Pattern(inserted.first->second);
}

bool VLRegex::matches(const QString &text, const QString &pattern, int options)
{
    return cached(pattern, options).matches(text);
}

bool VLRegex::search(
    const QString &text, const QString &pattern, int options, int *matchStart, int *matchLength)
{
    return cached(pattern, options).search(text, matchStart, matchLength);
}

QString VLRegex::replaceAll(
    const QString &text, const QString &pattern, const QString &replacement, int options)
{
    return cached(pattern, options).replaceAll(text, replacement);
}

bool VLRegex::isValid(const QString &pattern, int options)
{
    return cached(pattern, options).isValid();
}
