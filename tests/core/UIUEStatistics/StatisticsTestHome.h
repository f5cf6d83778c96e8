#pragma once

#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLCoreTestHome.h"

#include <QDateTime>
#include <QStringList>

// A fresh home with the settings loaded, the user's consent given in "zh-Hans", a clock the test
// moves and a Wi-Fi answer the test sets.
class StatisticsTestHome : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        VLPreferences::sharedInstance()->loadPreferences();
        setConsent(true, QStringLiteral("zh-Hans"));
        clock = QDateTime(QDate(2026, 12, 14), QTime(15, 30, 0));
        UIUEStatisticsUtils::Environment environment;
        environment.now = [this] { return clock; };
        environment.wifiReachable = [this] { return wifi; };
        environment.pingTimeoutMs = 3000;
        UIUEStatisticsUtils::setEnvironmentForTesting(environment);
    }
    void TearDown() override
    {
        UIUEStatisticsUtils::resetEnvironmentForTesting();
        VLCoreTestHome::TearDown();
    }

    // The setting (absent when statistics is null) and the preferred language.
    static void setConsent(const QVariant &statistics, const QString &language)
    {
        if (statistics.isNull())
            VLPreferences::sharedInstance()->removePreferenceForKey(VLprefKeyStatistics);
        else
            VLPreferences::sharedInstance()->setPreferenceForKey(statistics, VLprefKeyStatistics);
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { language }, QStringLiteral("AppleLanguages"));
    }

    static void tap(const QStringList &levels, const QVariant &url = QVariant())
    {
        UIUEStatisticsUtils::uiueStatisticsWith({ levels.value(0), levels.value(1), levels.value(2),
            levels.value(3), levels.value(4), levels.value(5), url, -1, false });
    }

    QDateTime clock;
    bool wifi = true;
};
