#pragma once

#include <QStringList>
#include <QWidget>

class VLButton;
class VLSettingsTable;

// The pick-one list of the bookmark sync mode: manual, Wi-Fi only, automatic, whose row index is
// the mode stored as an integer under "advanced_settings.syncSettings". The stored mode's row
// carries the check mark (none for a value outside 0 to 2). Save is offered once another row was
// chosen; it stores the checked row and goes back, as back does without storing. GUI thread.
class VLSyncModeSettingsViewController : public QWidget {
    Q_OBJECT
public:
    explicit VLSyncModeSettingsViewController(QWidget *parent = nullptr);

    VLSettingsTable *tableView() const { return m_table; }
    VLButton *backButton() const { return m_backButton; }
    VLButton *saveButton() const { return m_saveButton; }
    // The row with the check mark; -1 for none.
    int checkedRow() const { return m_checkedRow; }

    void didSelectRow(int row);
    void clickBarButton(int tag);
    void saveSettings();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reloadData();

    QStringList m_syncModeValues;
    int m_checkedRow = -1;
    VLSettingsTable *m_table = nullptr;
    VLButton *m_backButton = nullptr;
    VLButton *m_saveButton = nullptr;
};
