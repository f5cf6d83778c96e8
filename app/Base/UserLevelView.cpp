/*
 * Splits a level into icons by repeated division, lays them out from the left and puts the number
 * after them, with an optional localized prefix. The constructor does the whole build, and the
 * view's size follows from the number of icons and the font.
 */
#include "app/Base/UserLevelView.h"

#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QLabel>
#include <QPixmap>

#include <algorithm>

UserLevelView::UserLevelView(int level, bool showPrefixText, QWidget *parent)
    : QWidget(parent)
    , m_level(level)
{
    // Level 39 gives 2 suns (32) and a rest of 7, hence 1 moon and 3 stars: 6 icons, and with the
    // prefix a width of 6 * 16 + 65 = 161. Level 0 has no icons, and its text then goes without
    // the leading spaces.
    const int suns = level / 16;
    const int rest = level % 16;
    const int moons = rest / 4;
    const int stars = rest % 4;
    for (int i = 0; i < suns; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Sun");
    for (int i = 0; i < moons; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Moon");
    for (int i = 0; i < stars; ++i)
        m_iconNames << QStringLiteral("Account_Icon_Star");
    const int n = int(m_iconNames.size());
    const int textWidth = showPrefixText ? 65 : 40;
    setGeometry(0, 0, 16 * n + textWidth, 16);
    for (int i = 0; i < n; ++i) {
        auto *icon = new QLabel(this);
        icon->setGeometry(16 * i, 0, 16, 16);
        icon->setPixmap(QPixmap::fromImage(VLImage::named(m_iconNames.at(i)).image()));
    }
    const QString prefix = showPrefixText ? VLLocalizedString(QStringLiteral("account_level")) : QString();
    const QString text = n > 0 ? QStringLiteral("  %1  %2").arg(prefix).arg(level)
                               : QStringLiteral("%1  %2").arg(prefix).arg(level);
    m_label = new QLabel(text, this);
    QFont font = m_label->font();
    font.setPixelSize(showPrefixText ? 12 : 16);
    m_label->setFont(font);
    // A 12-high line would cut the 16-pixel text: the line is as high as its font needs.
    const int lineHeight = std::max(12, m_label->fontMetrics().height());
    m_label->setGeometry(16 * n, 2, textWidth, lineHeight);
    // Children are clipped to their parent, so the view grows with a tall font; a line of 12 keeps
    // it at 16.
    resize(width(), std::max(16, 2 + lineHeight));
    m_label->setStyleSheet(QStringLiteral("color: rgb(147, 147, 147); background: transparent;"));
}
