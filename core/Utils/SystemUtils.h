#pragma once

#include <QString>

// System facts: language, Chinese-locale tests, addresses, system version. Thread-safe except
// getIPAddress() (see IPAddress).
class SystemUtils {
public:
    static QString getSystemLanguage(); // the first preferred language
    static bool isHans(); // exactly "zh-Hans"
    static bool isChinese(); // "zh-Hans" or beginning with "zh-Hant"
    static QString getMACAddress();
    static QString getIPAddress();
    // The system version's leading decimal number ("12" gives 12.0, "5.1.1" gives 5.1).
    static double iOSVersion();
    static double versionNumber(const QString &versionText);
};
