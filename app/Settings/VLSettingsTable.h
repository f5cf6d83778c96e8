#pragma once

#include <QList>
#include <QScrollArea>

class QVBoxLayout;
class VLSettingsCell;

// The grouped list of the settings panel's screens: sections of rows, each section with an
// optional header above and footer below, scrolling vertically on the panel's background. Rows
// are inset 9 points on either side and styled by their place in their section.
// GUI thread.
class VLSettingsTable : public QScrollArea {
    Q_OBJECT
public:
    explicit VLSettingsTable(QWidget *parent = nullptr);

    // Appends a section; the table owns the widgets. `reset` styles a lone row as a button.
    void addSection(
        QWidget *header, const QList<VLSettingsCell *> &rows, QWidget *footer = nullptr, bool reset = false);
    // Removes every section.
    void clear();

    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    // Null outside the table.
    VLSettingsCell *cellForRow(int section, int row) const;

private:
    QWidget *m_content = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QList<QList<VLSettingsCell *>> m_sections;
};
