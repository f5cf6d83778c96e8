#pragma once

#include <QString>

#include <ostream>

// Texts in failure messages as text, not as UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
