/*
 * Supplies the fixed list of countries with their dialling codes and finds the row of a given
 * code. The position in the list is the row number, so inserting or moving an entry changes what
 * rowOfCode returns for those after it.
 */
#include "core/Settings/VLCountryTable.h"

#include "core/Utils/SystemUtils.h"

namespace VLCountryTable {

QVector<Country> countries()
{
    // Built anew on each call, so China's name follows what isHans() says at that moment.
    return {
        { QStringLiteral("United States"), QStringLiteral("1") },
        { QStringLiteral("India"), QStringLiteral("91") },
        { QStringLiteral("Germany"), QStringLiteral("49") },
        { QStringLiteral("Italy"), QStringLiteral("39") },
        { QStringLiteral("Thailand"), QStringLiteral("66") },
        { QStringLiteral("United Kingdom"), QStringLiteral("44") },
        { QStringLiteral("Russia"), QStringLiteral("7") },
        { QStringLiteral("Malaysia"), QStringLiteral("60") },
        { QStringLiteral("Saudi Arabia"), QStringLiteral("966") },
        { QStringLiteral("Taiwan"), QStringLiteral("886") },
        { QStringLiteral("Hong Kong"), QStringLiteral("852") },
        { QStringLiteral("France"), QStringLiteral("33") },
        { QStringLiteral("Spain"), QStringLiteral("34") },
        { QStringLiteral("Japan"), QStringLiteral("81") },
        { QStringLiteral("Belarus"), QStringLiteral("375") },
        { QStringLiteral("Ukraine"), QStringLiteral("380") },
        { QStringLiteral("Poland"), QStringLiteral("48") },
        { QStringLiteral("Singapore"), QStringLiteral("65") },
        { QStringLiteral("Vietnam"), QStringLiteral("84") },
        { SystemUtils::isHans() ? QStringLiteral("中国大陆") : QStringLiteral("China"),
            QStringLiteral("86") },
    };
}

int rowOfCode(const QString &code)
{
    if (code.trimmed().isEmpty())
        return -1;
    const QVector<Country> table = countries();
    for (int row = 0; row < table.size(); ++row) {
        // The comparison is exact: "49" gives row 2 and "86" row 19, while "+49" or " 49" gives
        // -1, because trimming serves only the blank test above.
        if (table.at(row).second == code)
            return row;
    }
    return -1;
}

} // namespace VLCountryTable
