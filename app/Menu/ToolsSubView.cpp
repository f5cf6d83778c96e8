/*
 * Shows a short list of choices for a function and reports the row picked. create() asks
 * dataWith() for the title and row texts and builds a panel just when there are some; a row's
 * click goes to selectRow(), which turns function and row into a fixed word for the delegate. The
 * order of the texts and that mapping must therefore stay in step.
 */
#include "app/Menu/ToolsSubView.h"

#include "app/Menu/ToolsSubViewDelegate.h"
#include "platform/VLLocalization.h"

#include <QLabel>
#include <QPushButton>

namespace {

constexpr int kRowHeight = 40;
constexpr int kHeaderHeight = 44;

} // namespace

QVariantMap ToolsSubView::dataWith(int function)
{
    switch (function) {
    case 1:
        return { { QStringLiteral("title"),
                     VLLocalizedString(QStringLiteral("right_side_bar_title_label_syn")) },
            { QStringLiteral("data"),
                QStringList { QStringLiteral("Show Page"), QStringLiteral("Sync Tabs") } } };
    case 3:
        return { { QStringLiteral("title"),
                     VLLocalizedString(QStringLiteral("right_side_bar_title_screenshot")) },
            { QStringLiteral("data"),
                QStringList { VLLocalizedString(QStringLiteral("right_side_bar_snap_region")),
                    VLLocalizedString(QStringLiteral("right_side_bar_snap_page")) } } };
    default:
        // The empty map is what makes create() return null.
        return {};
    }
}

ToolsSubView *ToolsSubView::create(int function, QWidget *parent)
{
    const QVariantMap data = dataWith(function);
    return data.isEmpty() ? nullptr : new ToolsSubView(function, data, parent);
}

ToolsSubView::ToolsSubView(int function, const QVariantMap &data, QWidget *parent)
    : QWidget(parent)
    , m_funIndex(function)
    , m_dataDic(data)
{
    setObjectName(QStringLiteral("toolsSubView"));
    const QStringList texts = data.value(QStringLiteral("data")).toStringList();
    const int n = int(texts.size());
    // Two rows end at 5 + 44 + 80 = 129 in a height of 145, leaving 16 below, like the margins at
    // the sides. The x of 480 holds until setInterfaceOrientation() takes it from the parent's
    // width; y stays 83.
    setGeometry(480, 83, panelWidth, n * kRowHeight + 65);
    // The tools menu's own panel, which this list replaces in place: without a styled background
    // a plain widget draws none, and the page shows through.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "ToolsSubView { background: rgb(245,245,245); border: 1px solid #aaa; border-radius: 8px; }"
        "QPushButton { background: white; border: 1px solid rgb(217,217,217); }"
        "QPushButton:pressed { background: #dde8f8; }"));
    auto *title = new QLabel(data.value(QStringLiteral("title")).toString(), this);
    title->setObjectName(QStringLiteral("title"));
    title->setGeometry(16, 5, 256, kHeaderHeight);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    for (int i = 0; i < n; ++i) {
        auto *row = new QPushButton(texts.at(i), this);
        row->setObjectName(QStringLiteral("row%1").arg(i));
        row->setGeometry(16, 5 + kHeaderHeight + i * kRowHeight, 256, kRowHeight);
        connect(row, &QPushButton::clicked, this, [this, i] { selectRow(i); });
        m_rows.append(row);
    }
}

void ToolsSubView::setInterfaceOrientation(int orientation)
{
    // The member starts at 0, so the first other value moves the panel, while a repeat of the
    // current one does not.
    if (orientation == m_interfaceOrientation)
        return;
    m_interfaceOrientation = orientation;
    if (parentWidget())
        move(parentWidget()->width() - panelWidth, y());
}

void ToolsSubView::selectRow(int row)
{
    // Both lists have two rows, so other indexes are dropped, as is a click while no delegate is
    // set.
    if (!m_delegate || row < 0 || row > 1)
        return;
    // Function 3 with row 1 gives "snapPage", whatever the language of the row's text.
    QString choice;
    if (m_funIndex == 1)
        choice = row == 0 ? QStringLiteral("upload") : QStringLiteral("download");
    else if (m_funIndex == 3)
        choice = row == 0 ? QStringLiteral("snapRegion") : QStringLiteral("snapPage");
    else
        return;
    m_delegate->toolsSubViewDidSelectFunctionWith(this, m_funIndex, choice);
}
