#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// The countries whose dialling codes the program knows, for the sign-up screen's picker and the
// list in which the user picks the own country: the name shown and the code's digits (no "+").
// The names are fixed texts, not translated; only China's follows the system language ("中国大陆"
// in "zh-Hans", else "China"). Both screens show the rows in this order. Any thread.
namespace VLCountryTable {

using Country = QPair<QString, QString>; // name, code

QVector<Country> countries();
// The row whose code is code; -1 for a blank code or one the table does not hold.
int rowOfCode(const QString &code);

} // namespace VLCountryTable
