/*
 * Builds a list of countries, marks the row of the stored dialling code and writes a newly picked
 * code to the preferences. The row number ties the parts together: list items are added in the
 * order of m_countryCode, so a row indexes both. m_prefCountryCode is the working copy of the
 * setting; it decides where the mark goes, and showCheckMark() must run after a change of it to
 * copy the result into the items, from which the row delegate paints.
 */
#include "app/Base/VLCountryCodeController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Settings/VLCountryTable.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 44;
const QColor kCheckColor(50, 110, 200);

// A plain row: the name on the left, the check mark at the right edge of the chosen row.
class CheckMarkDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem plain = option;
        // Without the focus bit the base class draws no focus frame round the current row.
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (!index.data(VLCountryCodeController::CheckMarkRole).toBool())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(kCheckColor, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QRect r = option.rect;
        // With a row 300 wide and 44 high at the origin, right() is 299 and the centre's y is 21,
        // so the stroke runs from (269, 21) down to (274, 26) and up to (283, 15), 16 pixels short
        // of the right edge.
        const QPointF origin(r.right() - 30, r.center().y());
        painter->drawPolyline(
            QPolygonF { origin + QPointF(0, 0), origin + QPointF(5, 5), origin + QPointF(14, -6) });
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return { QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight };
    }
};

} // namespace

// The protected constructor loads the data first, since the list is filled from m_countryCode; the
// mark comes last, as it is written into the items that buildPlainList() adds.
VLCountryCodeController::VLCountryCodeController(QWidget *parent)
    : VLCountryCodeController(CustomLook {}, parent)
{
    m_backButton = VLNavigationBarUtils::createBackButtonWithTargetClickAction(this, [this] { back(); });
    m_backButton->setObjectName(QStringLiteral("backButton"));
    VLNavigationController::setLeftBarWidget(this, m_backButton);
    buildPlainList();
    showCheckMark();
}

VLCountryCodeController::VLCountryCodeController(CustomLook, QWidget *parent)
    : VLBaseViewController(parent)
    , m_countryCode(countryCodes())
    , m_prefCountryCode(VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyCountryCode).toString())
{
    setObjectName(QStringLiteral("countryCodeList"));
    setWindowTitle(VLLocalizedString(QStringLiteral("cloud_push_country_setting")));
}

QVector<QPair<QString, QString>> VLCountryCodeController::countryCodes()
{
    return VLCountryTable::countries();
}

void VLCountryCodeController::buildPlainList()
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QLabel(VLLocalizedString(QStringLiteral("cloud_push_country_setting_header")), this);
    header->setObjectName(QStringLiteral("countryHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setContentsMargins(20, 12, 20, 6);
    QPalette headerPalette = header->palette();
    headerPalette.setColor(QPalette::WindowText, QColor(110, 110, 110));
    header->setPalette(headerPalette);
    layout->addWidget(header);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("countryList"));
    m_list->setFrameShape(QFrame::NoFrame);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted along with the list.
    m_list->setItemDelegate(new CheckMarkDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget { background: white; color: rgb(30, 30, 30); }"
                       "QListWidget::item { border-bottom: 1px solid rgb(225, 225, 225);"
                       " padding-left: 14px; }"
                       "QListWidget::item:selected { background: rgb(225, 235, 250);"
                       " color: rgb(30, 30, 30); }"
                       "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
                       "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 60);"
                       " border-radius: 3px; min-height: 30px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: transparent; }"));
    for (const auto &country : std::as_const(m_countryCode))
        m_list->addItem(country.first);
    // A click, or Return on the current row.
    for (auto signal : { &QListWidget::itemClicked, &QListWidget::itemActivated })
        connect(m_list, signal, this, [this](QListWidgetItem *item) { didSelectRow(m_list->row(item)); });
    layout->addWidget(m_list);
}

void VLCountryCodeController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    // The row from VLCountryTable fits the list because the items were added from the same table
    // in the same order; a negative row or a missing list leaves the scroll position alone.
    const int checked = VLCountryTable::rowOfCode(m_prefCountryCode);
    if (m_list && checked >= 0)
        m_list->scrollToItem(m_list->item(checked), QAbstractItemView::PositionAtCenter);
}

bool VLCountryCodeController::isRowChecked(int row) const
{
    // A blank stored code marks nothing, even if a row's own code were blank. The comparison is on
    // the exact string, so if two rows had the code "1", both would be checked.
    return row >= 0 && row < m_countryCode.size() && !m_prefCountryCode.trimmed().isEmpty()
        && m_countryCode.at(row).second == m_prefCountryCode;
}

void VLCountryCodeController::showCheckMark()
{
    if (!m_list)
        return;
    // Each row is written, true or false, so that the earlier mark goes as the new one comes.
    for (int row = 0; row < m_list->count(); ++row)
        m_list->item(row)->setData(VLCountryCodeController::CheckMarkRole, isRowChecked(row));
}

void VLCountryCodeController::didSelectRow(int row)
{
    if (row < 0 || row >= m_countryCode.size())
        return;
    const QString code = m_countryCode.at(row).second;
    if (code.trimmed().isEmpty())
        return;
    VLPreferences::sharedInstance()->setPreferenceForKey(code, VLPrefKeyCountryCode);
    // Updated before showCheckMark(), which compares the rows with this copy and not with the
    // preferences. If a click arrives through both connected signals, the second call stores the
    // same code and leaves the mark in place.
    m_prefCountryCode = code;
    showCheckMark();
}

void VLCountryCodeController::back()
{
    if (VLNavigationController *navigation = VLBaseScreenSupport::navigationControllerOf(this))
        navigation->popViewController();
}
