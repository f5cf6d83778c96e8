/*
 * Matches a whole text against a pattern, compiling each distinct pattern once and keeping it in a
 * table that a mutex guards.
 */
#include "core/Utils/VLAddressPattern.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>

namespace VLAddressPattern {

bool matches(const QString &text, const QString &pattern)
{
    static QMutex lock;
    static QHash<QString, QRegularExpression> compiled;
    QRegularExpression expression;
    {
        QMutexLocker locker(&lock);
        auto it = compiled.find(pattern);
        if (it == compiled.end()) {
            // "(*ANY)" makes every Unicode line end one for "." and "$", as in ICU.
            it = compiled.insert(pattern,
                QRegularExpression(QStringLiteral("(*ANY)") + QRegularExpression::anchoredPattern(pattern),
                    QRegularExpression::UseUnicodePropertiesOption));
        }
        // Copied out under the lock, since a later insert may move the table's entries; the match
        // then runs without holding up other threads.
        expression = *it;
    }
    return expression.isValid() && expression.match(text).hasMatch();
}

} // namespace VLAddressPattern
