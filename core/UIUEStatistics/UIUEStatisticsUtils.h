#pragma once

#include <QVariantList>

// Usage statistics: events the interface records, the daily upload and the online ping.
//
// Until the statistics service is part of the build nothing is recorded or sent: each call is safe
// from any thread at any time and does nothing.
class UIUEStatisticsUtils {
public:
    // One usage event: six level texts, an address or a null QVariant, an integer value and a
    // keep-the-larger flag (nine items).
    static void uiueStatisticsWith(const QVariantList &event);
    static void asyncSendStatistics();
    static void syncStatistics();

    // Whether the consent page is due: the preferred language is "zh-Hans" and the user default
    // "ifShowUIUE" is not set yet. writeIfFirstUIUE() sets it.
    static bool ifShowUIUE();
    static void writeIfFirstUIUE();
};
