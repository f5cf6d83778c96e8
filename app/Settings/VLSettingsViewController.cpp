/*
 * Builds the settings screen from three constant row tables and turns input on its rows into
 * stored values, pushed screens, alerts or clearing work. reloadData() makes one cell per title
 * and hands the cells to the table. Switches report through the delegate call, which finds the
 * setting from a number made of section and row, while row clicks go to didSelectRowAtIndexPath().
 * Row positions tie the tables, preferenceKeyForTag() and didSelectRowAtIndexPath() together, so a
 * row that moves has to move in all three.
 */
#include "app/Settings/VLSettingsViewController.h"

#include "core/UIUEStatistics/UIUEStatisticsUtils.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Settings/VLBrowsingDataCleaner.h"
#include "app/Settings/VLCountryCodeSettingController.h"
#include "app/Settings/VLHomePageSettingsViewController.h"
#include "app/Settings/VLSettingsCell.h"
#include "app/Settings/VLSettingsStyle.h"
#include "app/Settings/VLSettingsTable.h"
#include "app/Settings/VLSwitch.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Web/VLWebProfile.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLStringFormat.h"

#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// The row takes the low eight bits, so it must stay below 256 to keep tags distinct. Section 2,
// row 6 gives 0x0200 | 0x06 = 0x0206, the form in which preferenceKeyForTag() lists its cases.
int switchTag(int section, int row)
{
    return (section << 8) | row;
}

enum class RowKind { Switch, Arrow, Plain };

struct RowEntry {
    // A localization key, not the text shown; titlesOf() looks the text up.
    const char *titleKey;
    RowKind kind;
};

// The rows of sections 0 to 2 in order; the last privacy row only where statistics are offered.
const RowEntry kBrowserRows[] = {
    { "settings_open_tab_in_new", RowKind::Switch },
    { "settings_keep_screen_lit", RowKind::Switch },
    { "settings_not_close_the_page_shows_the_last", RowKind::Switch },
};
// The first three rows answer to tags 0x0100 to 0x0102, and the arrow row is matched as row 3 in
// didSelectRowAtIndexPath(). A row inserted above them shifts those numbers.
const RowEntry kAdvanceRows[] = {
    { "settings_wifi_sync_bookmark", RowKind::Switch },
    { "settings_wifi_auto_cloud", RowKind::Switch },
    { "settings_auto_sync_tab", RowKind::Switch },
    { "cloud_push_country_setting", RowKind::Arrow },
};
// The statistics row has to stay last: the constructor leaves it out by taking one title fewer,
// which works without renumbering the rows before it.
const RowEntry kPrivacyRows[] = {
    { "settings_homepage", RowKind::Arrow },
    { "settings_traceless_browsing", RowKind::Switch },
    { "settings_accept_cookies", RowKind::Switch },
    { "settings_clear_history", RowKind::Plain },
    { "settings_clear_cookies", RowKind::Plain },
    { "settings_advance_check_new_version", RowKind::Plain },
    { "statistics_whether_collect", RowKind::Switch },
};

// Does no range check: the row must lie inside the section's table, and a section other than 0 or
// 1 reads the privacy rows. makeCell() keeps to this because its rows are counted from title lists
// made from these same tables.
const RowEntry &rowEntry(int section, int row)
{
    switch (section) {
    case VLSettingsViewController::BrowserSection:
        return kBrowserRows[row];
    case VLSettingsViewController::AdvanceSection:
        return kAdvanceRows[row];
    default:
        return kPrivacyRows[row];
    }
}

// Takes the first `count` entries, so a smaller count drops rows from the end: 6 of the 7 privacy
// rows leaves out statistics.
QStringList titlesOf(const RowEntry *rows, int count)
{
    QStringList titles;
    for (int row = 0; row < count; ++row)
        titles << VLLocalizedString(rows[row].titleKey);
    return titles;
}

// Both scripts count as Chinese here. The answer picks the text size of the rows, 16 pixels
// instead of 13, and has no part in whether the statistics switch is offered.
bool isChineseLanguage()
{
    const QString language = AppUtils::currentPreferredLanguage();
    return language == QLatin1String("zh-Hans") || language == QLatin1String("zh-Hant");
}

} // namespace

VLSettingsViewController::VLSettingsViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsViewController"));
    setWindowTitle(VLLocalizedString("settings_view_title"));
    VLSettingsStyle::applySideBarBackground(this);

    // The three title lists have to be filled before reloadData() runs below, since it takes its
    // row counts from them. They are not looked up again later, so a rebuild shows the same texts.
    m_browserSettingsTitles = titlesOf(kBrowserRows, int(std::size(kBrowserRows)));
    m_advanceSettingsTitles = titlesOf(kAdvanceRows, int(std::size(kAdvanceRows)));
    // The statistics switch is decided once, when the screen is made.
    m_privicySettingsTitles
        = titlesOf(kPrivacyRows, int(std::size(kPrivacyRows)) - (offersStatisticsSwitch() ? 0 : 1));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new VLSettingsTable(this);
    m_table->setObjectName(QStringLiteral("settingsTable"));
    layout->addWidget(m_table);
    reloadData();
}

VLSettingsViewController::~VLSettingsViewController() = default;

// Has a case for each switch row and none for the others: 0x0103, the country code row, and
// 0x0200, the home page row, give a null string. A new switch row needs a case here, or its state
// is neither read from nor stored under a key of its own.
QString VLSettingsViewController::preferenceKeyForTag(int tag)
{
    switch (tag) {
    case 0x0000:
        return VLPrefKeyOpenLinkInNewTab;
    case 0x0001:
        return VLPrefKeyKeepScreenLit;
    case 0x0002:
        return VLPrefKeyShowLastPage;
    case 0x0100:
        return VLPrefKeyAutoFavSyn;
    case 0x0101:
        return VLPrefKeyAutoFileToClould;
    case 0x0102:
        return VLPrefKeyAutoTabSyn;
    case 0x0201:
        return VLPrefKeyTracelessBrowsing;
    case 0x0202:
        return VLPrefKeyAcceptCookies;
    case 0x0206:
        return VLprefKeyStatistics;
    default:
        return QString();
    }
}

bool VLSettingsViewController::offersStatisticsSwitch()
{
    // The usage statistics are collected for this language only.
    return UIUEStatisticsUtils::ifLanguageIsChinese();
}

int VLSettingsViewController::numberOfRowsInSection(int section) const
{
    return m_table->numberOfRowsInSection(section);
}

VLSettingsCell *VLSettingsViewController::cellForRow(int section, int row) const
{
    return m_table->cellForRow(section, row);
}

// The map holds guarded pointers, so a switch that has been deleted reads as null, just like a tag
// that was never entered.
VLSwitch *VLSettingsViewController::switchForTag(int tag) const
{
    return m_switches.value(tag);
}

void VLSettingsViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and leaves the rows alone. A show made by the program goes on to rebuild them,
    // which picks up settings changed while the screen was hidden.
    if (event->spontaneous())
        return;
    VLSettingsStyle::applySideBarNavigationBar(this);
    reloadData();
}

void VLSettingsViewController::reloadData()
{
    // The table and the switch map are emptied together, so that the map holds just the switches
    // of the new rows. Cells and switches fetched before this call have to be fetched again.
    m_table->clear();
    m_switches.clear();
    // Indexed by section number, so the order must follow the Section enum from 0 to 2.
    const struct {
        int height;
        int labelY;
        const char *key;
    } headers[] = { { 40, 5, "settings_browser_settings" }, { 30, -7, "settings_advance_settings" },
        { 30, -7, "settings_privicy_settings" } };
    for (int section = BrowserSection; section <= PrivacySection; ++section) {
        QList<VLSettingsCell *> rows;
        // Counts titles rather than table entries. With the statistics row left out there are 6
        // titles for 7 entries, and the seventh entry gets no cell.
        for (int row = 0; row < titlesOfSection(section).size(); ++row)
            rows << makeCell(section, row);
        m_table->addSection(VLSettingsStyle::sectionHeader(VLLocalizedString(headers[section].key),
                                headers[section].height, headers[section].labelY),
            rows);
    }

    // Made by hand instead of through makeCell(), because section 3 has no row table and
    // rowEntry() would answer with a privacy row.
    auto *reset = new VLSettingsCell(VLLocalizedString("settings_reset"));
    reset->setObjectName(QStringLiteral("settingsCell_3_0"));
    reset->setTextPixelSize(isChineseLanguage() ? 16 : 13);
    connect(reset, &QAbstractButton::clicked, this, [this] { didSelectRowAtIndexPath(ResetSection, 0); });
    auto *header = new QWidget;
    header->setFixedHeight(1);
    auto *footer = new QLabel;
    footer->setObjectName(QStringLiteral("versionFooter"));
    // Keeps QLabel from guessing the format and reading markup in the text.
    footer->setTextFormat(Qt::PlainText);
    footer->setFixedHeight(70); // and the panel's width
    footer->setAlignment(Qt::AlignCenter);
    footer->setWordWrap(true);
    QFont small = footer->font();
    small.setPixelSize(13);
    footer->setFont(small);
    QPalette palette = footer->palette();
    palette.setColor(QPalette::WindowText, QColor(121, 121, 121));
    footer->setPalette(palette);
    footer->setText(VLStringWithFormat(VLLocalizedString("settings_about_message"),
        { AppUtils::currentVersion(), AppUtils::currentBuild() }));
    m_table->addSection(header, { reset }, footer, true);
}

const QStringList &VLSettingsViewController::titlesOfSection(int section) const
{
    switch (section) {
    case BrowserSection:
        return m_browserSettingsTitles;
    case AdvanceSection:
        return m_advanceSettingsTitles;
    default:
        return m_privicySettingsTitles;
    }
}

// The same index is used in the title list and in the row table, so both must keep the same order.
// The cell is created without a parent; the table takes it over in addSection().
VLSettingsCell *VLSettingsViewController::makeCell(int section, int row)
{
    const RowEntry &entry = rowEntry(section, row);
    auto *cell = new VLSettingsCell(titlesOfSection(section).at(row));
    cell->setObjectName(QStringLiteral("settingsCell_%1_%2").arg(section).arg(row));
    cell->setTextPixelSize(isChineseLanguage() ? 16 : 13);
    switch (entry.kind) {
    case RowKind::Switch: {
        const int tag = switchTag(section, row);
        auto *control = new VLSwitch;
        // Four hexadecimal digits padded with zeros: section 1, row 2 has the tag 0x0102 and the
        // name "switch_0102".
        control->setObjectName(QStringLiteral("switch_%1").arg(tag, 4, 16, QLatin1Char('0')));
        control->setProperty("tag", tag);
        control->setAccessibleName(cell->text());
        // setOn() does not call the delegate, so showing the stored value does not write it back.
        // An invalid variant converts to false and shows the switch as off.
        control->setOn(VLPreferences::sharedInstance()->preferenceForkey(preferenceKeyForTag(tag)).toBool());
        control->setDelegate(this);
        cell->setAccessoryView(control);
        cell->setSelectable(false);
        m_switches.insert(tag, control);
        break;
    }
    case RowKind::Arrow:
        cell->setArrowAccessory();
        break;
    case RowKind::Plain:
        break;
    }
    // Connected for every kind of row. didSelectRowAtIndexPath() has no branch for the switch
    // rows, so a click reported from one of them changes nothing.
    connect(cell, &QAbstractButton::clicked, this,
        [this, section, row] { didSelectRowAtIndexPath(section, row); });
    return cell;
}

void VLSettingsViewController::switchControlValueDidChange(VLSwitch *switchControl)
{
    if (!switchControl)
        return;
    // A switch that reports here must carry the "tag" property: a missing one converts to 0, which
    // is the tag of the first browser row.
    const QString key = preferenceKeyForTag(switchControl->property("tag").toInt());
    if (key.isNull())
        return;
    VLPreferences::sharedInstance()->setPreferenceForKey(switchControl->isOn(), key);
}

// The row numbers are positions in the tables above. Pairs without a branch are ignored, and the
// reset section is matched whatever the row is.
void VLSettingsViewController::didSelectRowAtIndexPath(int section, int row)
{
    // Null when the screen has no navigation controller; the two rows that open another screen
    // then do nothing, while the others still work.
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    if (section == ResetSection) {
        askThen(ResetAlert, "settings_reset", "settings_reset_alert_message");
    } else if (section == PrivacySection && row == 0) {
        if (nav)
            nav->pushViewController(new VLHomePageSettingsViewController);
    } else if (section == PrivacySection && row == 3) {
        askThen(ClearHistoryAlert, "settings_clear_history", "settings_clear_history_alert_message");
    } else if (section == PrivacySection && row == 4) {
        askThen(ClearCookiesAlert, "settings_clear_cookies", "settings_clear_cookies_alert_message");
    } else if (section == PrivacySection && row == 5) {
        // The user asked: the outcome is shown whatever it is.
        QDConfigManager::sharedInstance()->checkNewVersion(true);
        dismiss();
    } else if (section == AdvanceSection && row == 3) {
        if (nav)
            nav->pushViewController(new VLCountryCodeSettingController);
    }
}

// Shows a cancel/OK alert and passes the answer on with its tag, so that
// alertViewClickedButtonAtIndex() can tell which question was answered.
void VLSettingsViewController::askThen(AlertTag tag, const char *titleKey, const char *messageKey)
{
    auto *alert = new VLAlertView(this, VLLocalizedString(titleKey), VLLocalizedString(messageKey),
        VLLocalizedString("cancel"), { VLLocalizedString("ok") });
    alert->setTag(tag);
    // The screen may be destroyed while the alert is open; the guarded pointer then turns null and
    // the answer is dropped.
    const QPointer<VLSettingsViewController> self(this);
    alert->show([self, tag](int index) {
        if (self)
            self->alertViewClickedButtonAtIndex(tag, index);
    });
}

void VLSettingsViewController::alertViewClickedButtonAtIndex(int tag, int buttonIndex)
{
    if (buttonIndex == 0)
        return;
    switch (tag) {
    case ClearHistoryAlert:
        clearHistory();
        break;
    case ClearCookiesAlert:
        clearCookies();
        break;
    case ResetAlert:
        VLPreferences::sharedInstance()->resetPreferences();
        // The switches got their state when they were built, so they need rebuilding to show the
        // values after the reset.
        reloadData();
        break;
    default:
        // Clearing the cache has nothing to clear: the engine manages its own.
        break;
    }
}

// Success is silent. After a failure the alert offers a single button, and its handler is empty
// because nothing depends on the answer.
void VLSettingsViewController::clearHistory()
{
    if (VLBrowsingDataCleaner::clearHistory())
        return;
    auto *alert = new VLAlertView(this, VLLocalizedString("error"),
        VLLocalizedString("settings_clear_history_failed"), VLLocalizedString("ok"));
    alert->show([](int) {});
}

void VLSettingsViewController::clearCookies()
{
    VLBrowsingDataCleaner::clearCookies(VLWebProfile::sharedProfile());
}

// The request is queued because it starts inside a cell's clicked signal: closing the panel at
// once could delete that cell while it is still emitting.
void VLSettingsViewController::dismiss()
{
    const QPointer<VLSettingsViewController> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                emit self->dismissRequested();
        },
        Qt::QueuedConnection);
}
