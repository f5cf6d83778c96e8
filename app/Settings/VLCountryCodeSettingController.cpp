#include "app/Settings/VLCountryCodeSettingController.h"

#include "app/Base/VLButton.h"
#include "app/Settings/VLSettingsCell.h"
#include "app/Settings/VLSettingsStyle.h"
#include "app/Settings/VLSettingsTable.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/SystemUtils.h"
#include "platform/VLLocalization.h"

#include <QShowEvent>
#include <QVBoxLayout>

VLCountryCodeSettingController::VLCountryCodeSettingController(QWidget *parent)
    : QWidget(parent)
    , m_countryCode(countryCodes())
{
    setObjectName(QStringLiteral("countryCodeSettings"));
    setWindowTitle(VLLocalizedString(QStringLiteral("cloud_push_country_setting")));
    VLSettingsStyle::applySideBarBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new VLSettingsTable(this);
    layout->addWidget(m_table);

    m_backButton = VLSettingsStyle::addBackButton(this, [this](int) { back(); });

    m_prefCountryCode = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyCountryCode).toString();
    reloadData();
}

QVector<QPair<QString, QString>> VLCountryCodeSettingController::countryCodes()
{
    // Fixed names, not translated; only China's follows the system language.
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

void VLCountryCodeSettingController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        VLSettingsStyle::applySideBarNavigationBar(this);
}

void VLCountryCodeSettingController::reloadData()
{
    m_table->clear();
    QList<VLSettingsCell *> rows;
    const bool stored = !m_prefCountryCode.trimmed().isEmpty();
    for (int row = 0; row < m_countryCode.size(); ++row) {
        auto *cell = new VLSettingsCell(m_countryCode.at(row).first);
        cell->setObjectName(QStringLiteral("countryCell_%1").arg(row));
        cell->setCheckmarkAccessory(stored && m_countryCode.at(row).second == m_prefCountryCode);
        connect(cell, &QAbstractButton::clicked, this, [this, row] { didSelectRow(row); });
        rows << cell;
    }
    m_table->addSection(VLSettingsStyle::sectionHeader(
                            VLLocalizedString(QStringLiteral("cloud_push_country_setting_header")), 40, 5),
        rows);
}

void VLCountryCodeSettingController::didSelectRow(int row)
{
    if (row < 0 || row >= m_countryCode.size())
        return;
    const QString code = m_countryCode.at(row).second;
    VLPreferences::sharedInstance()->setPreferenceForKey(code, VLPrefKeyCountryCode);
    m_prefCountryCode = code;
    for (int other = 0; other < m_countryCode.size(); ++other)
        m_table->cellForRow(0, other)->setCheckmarkAccessory(other == row);
}

void VLCountryCodeSettingController::back()
{
    VLSettingsStyle::popScreen(this);
}
