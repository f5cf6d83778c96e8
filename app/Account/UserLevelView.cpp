/*
 * Builds a level badge once, in the constructor: it turns the level into a row of icon names,
 * makes one 16-pixel label for each, and puts the number after them. Nothing is updated later, so
 * another level needs a new widget.
 */
#include "app/Account/UserLevelView.h"

#include "platform/VLLocalization.h"

#include <QLabel>

// Suns for every 16 levels, moons for every 4 of the rest, stars for what is left, then the
// level as text.
UserLevelView::UserLevelView(int level, bool showPrefixText, QWidget *parent)
    : QWidget(parent)
    , m_level(level)
{
    // Level 39 gives 2 suns, a rest of 7, then 1 moon and 3 stars: 6 icons, and a width of 16 * 6
    // + 40 = 136 without the prefix. Level 0 has no icons, only the text.
    const int rest = level % 16;
    for (int i = 0; i < level / 16; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Sun");
    for (int i = 0; i < rest / 4; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Moon");
    for (int i = 0; i < rest % 4; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Star");
    const int n = int(m_iconNames.size());
    const int textWidth = showPrefixText ? 65 : 40;
    setGeometry(0, 0, 16 * n + textWidth, 16);
    for (int i = 0; i < n; ++i) {
        const QString &name = m_iconNames.at(i);
        auto *icon = new QLabel(name.endsWith(QLatin1String("Sun")) ? QStringLiteral("\u2600")
                : name.endsWith(QLatin1String("Moon"))              ? QStringLiteral("\u263e")
                                                                    : QStringLiteral("\u2605"),
            this);
        icon->setGeometry(16 * i, 0, 16, 16);
        icon->setStyleSheet(QStringLiteral("color: rgb(240, 170, 30);"));
    }
    const QString prefix = showPrefixText ? VLLocalizedString(QStringLiteral("account_level")) : QString();
    // Trimming removes the spaces left over when there is no prefix.
    m_label = new QLabel(QStringLiteral(" %1 %2").arg(prefix).arg(level).trimmed(), this);
    m_label->setGeometry(16 * n + 4, 0, textWidth, 16);
    m_label->setStyleSheet(QStringLiteral("color: rgb(147, 147, 147); font-size: 12px;"));
}
