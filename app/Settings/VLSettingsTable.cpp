/*
 * Stacks grouped rows in one vertical layout inside a scroll area and keeps the cells by section
 * for lookup. addSection() inserts before a closing stretch, and clear() removes everything but
 * that stretch, so it must stay the layout's last item. Both methods change the layout and
 * m_sections together, so cellForRow() does not hand out a discarded cell.
 */
#include "app/Settings/VLSettingsTable.h"

#include "app/Settings/VLSettingsCell.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

constexpr int kRowInset = 9;
constexpr int kSectionGap = 10;

// Later, not now: the table may be rebuilt from inside a row's own click.
void discard(QWidget *widget)
{
    if (!widget)
        return;
    widget->hide();
    widget->deleteLater();
}

} // namespace

VLSettingsTable::VLSettingsTable(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's background shows through; a slim light handle is the scroll bar.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 70); border-radius: 3px; min-height: "
        "30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("settingsTableContent"));
    m_content->setAutoFillBackground(false);
    m_layout = new QVBoxLayout(m_content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Takes up the spare height, so that a short list stays at the top.
    m_layout->addStretch(1);
    setWidget(m_content);
}

void VLSettingsTable::addSection(
    QWidget *header, const QList<VLSettingsCell *> &rows, QWidget *footer, bool reset)
{
    // Before the closing stretch.
    int at = m_layout->count() - 1;
    if (header)
        m_layout->insertWidget(at++, header);
    for (int row = 0; row < rows.size(); ++row) {
        VLSettingsCell *cell = rows.at(row);
        // The section's final row count is needed here, since it decides which row gets the bottom
        // picture and no split line.
        cell->setSettingBackgroundAtRow(row, int(rows.size()), reset);
        auto *line = new QHBoxLayout;
        line->setContentsMargins(kRowInset, 0, kRowInset, 0);
        line->addWidget(cell);
        // Adding the line to the content's layout also makes the content widget the cell's parent.
        m_layout->insertLayout(at++, line);
    }
    // Grouped sections keep a little room below them, so a header sits with the rows it heads.
    if (footer)
        m_layout->insertWidget(at++, footer);
    else
        m_layout->insertSpacing(at++, kSectionGap);
    m_sections.append(rows);
}

void VLSettingsTable::clear()
{
    // Stops at one item, the stretch, which stays last because items are taken from the front.
    while (m_layout->count() > 1) {
        QLayoutItem *item = m_layout->takeAt(0);
        if (QLayout *line = item->layout()) {
            // Deleting a layout does not delete its widgets, so the cells are taken out and
            // discarded first; otherwise they would stay on as children of the content widget.
            while (QLayoutItem *inner = line->takeAt(0)) {
                discard(inner->widget());
                delete inner;
            }
        }
        // Null for row lines and gaps, which discard() ignores; headers and footers go here.
        discard(item->widget());
        delete item;
    }
    m_sections.clear();
}

int VLSettingsTable::numberOfRowsInSection(int section) const
{
    // An unknown section counts as having no rows, so this one check also covers a bad section in
    // cellForRow().
    return section >= 0 && section < m_sections.size() ? int(m_sections.at(section).size()) : 0;
}

VLSettingsCell *VLSettingsTable::cellForRow(int section, int row) const
{
    if (row < 0 || row >= numberOfRowsInSection(section))
        return nullptr;
    return m_sections.at(section).at(row);
}
