/*
 * Shows the country list as one section of settings rows. Each entry of countries() becomes a cell
 * whose click passes its index to didSelectRow(), and showCheckMark() then marks the chosen row.
 * Table rows and countries() keep the same order, so one number serves for both.
 */
#include "app/Settings/VLCountryCodeSettingController.h"

#include "app/Base/VLButton.h"
#include "app/Settings/VLSettingsCell.h"
#include "app/Settings/VLSettingsStyle.h"
#include "app/Settings/VLSettingsTable.h"
#include "platform/VLLocalization.h"

#include <QVBoxLayout>

VLCountryCodeSettingController::VLCountryCodeSettingController(QWidget *parent)
    : VLCountryCodeController(CustomLook {}, parent)
{
    setObjectName(QStringLiteral("countryCodeSettings"));
    VLSettingsStyle::applySideBarBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new VLSettingsTable(this);
    layout->addWidget(m_table);
    setBackButton(VLSettingsStyle::addBackButton(this, [this](int) { back(); }));

    QList<VLSettingsCell *> rows;
    for (int row = 0; row < countries().size(); ++row) {
        auto *cell = new VLSettingsCell(countries().at(row).first);
        cell->setObjectName(QStringLiteral("countryCell_%1").arg(row));
        connect(cell, &QAbstractButton::clicked, this, [this, row] { didSelectRow(row); });
        rows << cell;
    }
    m_table->addSection(VLSettingsStyle::sectionHeader(
                            VLLocalizedString(QStringLiteral("cloud_push_country_setting_header")), 40, 5),
        rows);
    // Comes after addSection(), because it walks the table's rows and section 0 has none before
    // that.
    showCheckMark();
}

void VLCountryCodeSettingController::viewWillAppear(bool)
{
    VLSettingsStyle::applySideBarNavigationBar(this);
}

void VLCountryCodeSettingController::showCheckMark()
{
    // Goes over the unchosen rows too: passing false removes the mark left by an earlier choice.
    for (int row = 0; row < m_table->numberOfRowsInSection(0); ++row)
        m_table->cellForRow(0, row)->setCheckmarkAccessory(isRowChecked(row));
}
