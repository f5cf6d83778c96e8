#pragma once

#include "app/Settings/VLSwitchDelegate.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class VLSettingsCell;
class VLSettingsTable;
class VLSwitch;

// The settings screen of the browser's right side panel, the root of the panel's navigation
// stack. Four sections:
//   0 browser: links in a new tab, keep the screen lit, reopen the last pages (switches);
//   1 advanced: Wi-Fi bookmark sync, Wi-Fi upload to the cloud, tab sync (switches), then the
//     country code (opens its list);
//   2 privacy: the home page (opens its editor), traceless browsing and cookies (switches), clear
//     history, clear cookies, check for a new version, and for a "zh-Hans" preferred language the
//     usage-statistics switch;
//   3 the reset row, with the version under it.
//
// Each switch carries the tag (section << 8) | row and shows the stored boolean of its setting
// each time the table is built; turning it stores the new state, and the settings store tells
// its observers. Clearing history, clearing cookies and reset each ask first (alerts tagged
// 4096, 4098, 4099). The version check asks the configuration manager and then asks the browser
// to close the panel (dismissRequested). GUI thread.
class VLSettingsViewController : public QWidget, public VLSwitchDelegate {
    Q_OBJECT
public:
    enum Section { BrowserSection = 0, AdvanceSection = 1, PrivacySection = 2, ResetSection = 3 };
    enum AlertTag {
        ClearHistoryAlert = 4096,
        ClearCacheAlert = 4097,
        ClearCookiesAlert = 4098,
        ResetAlert = 4099
    };

    explicit VLSettingsViewController(QWidget *parent = nullptr);
    ~VLSettingsViewController() override;

    // The setting a switch tag stands for; null for any other tag.
    static QString preferenceKeyForTag(int tag);
    // Whether the usage-statistics switch is offered: the preferred language is "zh-Hans".
    static bool offersStatisticsSwitch();

    VLSettingsTable *tableView() const { return m_table; }
    int numberOfRowsInSection(int section) const;
    VLSettingsCell *cellForRow(int section, int row) const;
    // The switch with that tag on screen; null when there is none.
    VLSwitch *switchForTag(int tag) const;

    // Rebuilds every row from the settings store.
    void reloadData();
    // What a tap on a row does.
    void didSelectRowAtIndexPath(int section, int row);
    // The answer to one of this screen's alerts: button 0 cancels.
    void alertViewClickedButtonAtIndex(int tag, int buttonIndex);
    void switchControlValueDidChange(VLSwitch *switchControl) override;

    // Deletes the current user's whole history and tells the home page; a failure is shown.
    void clearHistory();
    // Deletes every cookie but the account service's own.
    void clearCookies();
    // Asks the browser, on a later turn of the event loop, to close the panel.
    void dismiss();

signals:
    void dismissRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The row titles of sections 0 to 2.
    const QStringList &titlesOfSection(int section) const;
    VLSettingsCell *makeCell(int section, int row);
    void askThen(AlertTag tag, const char *titleKey, const char *messageKey);

    QStringList m_browserSettingsTitles;
    QStringList m_advanceSettingsTitles;
    QStringList m_privicySettingsTitles;
    VLSettingsTable *m_table = nullptr;
    QMap<int, QPointer<VLSwitch>> m_switches;
};
