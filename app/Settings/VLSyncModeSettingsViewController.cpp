/*
 * Lets the user choose one of the synchronization modes and stores its row number. The constructor
 * reads the stored mode before reloadData() builds the rows, since the check mark is set while
 * each cell is made. Taps then move the mark in place and enable the save button, and nothing
 * reaches the settings store until saveSettings() runs.
 */
#include "app/Settings/VLSyncModeSettingsViewController.h"

#include "app/Base/VLButton.h"
#include "app/Settings/VLSettingsCell.h"
#include "app/Settings/VLSettingsStyle.h"
#include "app/Settings/VLSettingsTable.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLUtilsForiPad.h"
#include "platform/VLLocalization.h"

#include <QShowEvent>
#include <QVBoxLayout>

VLSyncModeSettingsViewController::VLSyncModeSettingsViewController(QWidget *parent)
    : QWidget(parent)
    , m_syncModeValues(VLUtilsForiPad::synchronizationModeValues())
{
    setObjectName(QStringLiteral("syncModeSettings"));
    setWindowTitle(VLLocalizedString(QStringLiteral("settings_sync_mode")));
    VLSettingsStyle::applySideBarBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 9, 0, 0);
    m_table = new VLSettingsTable(this);
    layout->addWidget(m_table);

    // One handler serves both bar buttons; the tag tells them apart in clickBarButton().
    const auto clicked = [this](int tag) { clickBarButton(tag); };
    m_backButton = VLSettingsStyle::addBackButton(this, clicked);
    m_saveButton = VLSettingsStyle::addSaveButton(this, clicked);
    m_saveButton->setEnabled(false);

    // A value that is no number converts to 0, which alone would look like a stored first mode.
    // The flag tells the two apart, so such a value leaves no row checked, as does a stored 5 in a
    // list of three.
    bool isNumber = false;
    const int stored
        = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeySyncSettings).toInt(&isNumber);
    m_checkedRow = isNumber && stored >= 0 && stored < m_syncModeValues.size() ? stored : -1;
    reloadData();
}

void VLSyncModeSettingsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        VLSettingsStyle::applySideBarNavigationBar(this);
}

void VLSyncModeSettingsViewController::reloadData()
{
    m_table->clear();
    QList<VLSettingsCell *> rows;
    for (int row = 0; row < m_syncModeValues.size(); ++row) {
        auto *cell = new VLSettingsCell(m_syncModeValues.at(row));
        cell->setObjectName(QStringLiteral("syncModeCell_%1").arg(row));
        cell->setCheckmarkAccessory(row == m_checkedRow);
        connect(cell, &QAbstractButton::clicked, this, [this, row] { didSelectRow(row); });
        rows << cell;
    }
    m_table->addSection(nullptr, rows);
}

// A tap on the checked row changes nothing and does not enable saving. Going from row 0 to row 1
// and back leaves save enabled, and saving then stores 0 again.
void VLSyncModeSettingsViewController::didSelectRow(int row)
{
    if (row < 0 || row >= m_syncModeValues.size() || row == m_checkedRow)
        return;
    m_saveButton->setEnabled(true);
    // With no row checked the index is -1, for which the table returns null, so there is no mark
    // to remove.
    if (VLSettingsCell *old = m_table->cellForRow(0, m_checkedRow))
        old->setCheckmarkAccessory(false);
    m_table->cellForRow(0, row)->setCheckmarkAccessory(true);
    m_checkedRow = row;
}

void VLSyncModeSettingsViewController::clickBarButton(int tag)
{
    // Both tags are checked here as well as on the buttons, because this method is public and can
    // be called while save is disabled.
    if (tag == VLSettingsStyle::kBackButtonTag)
        VLSettingsStyle::popScreen(this);
    else if (tag == VLSettingsStyle::kSaveButtonTag && m_saveButton->isEnabled())
        saveSettings();
}

void VLSyncModeSettingsViewController::saveSettings()
{
    // Keeps -1, which means no choice, out of the settings store.
    if (m_checkedRow < 0)
        return;
    VLPreferences::sharedInstance()->setPreferenceForKey(qlonglong(m_checkedRow), VLPrefKeySyncSettings);
    VLSettingsStyle::popScreen(this);
}
