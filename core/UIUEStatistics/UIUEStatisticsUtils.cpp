#include "core/UIUEStatistics/UIUEStatisticsUtils.h"

#include "core/Utils/AppUtils.h"
#include "platform/VLUserDefaults.h"

namespace {
const QString kIfShowUIUE = QStringLiteral("ifShowUIUE");
}

void UIUEStatisticsUtils::uiueStatisticsWith(const QVariantList & /*event*/)
{ }

void UIUEStatisticsUtils::asyncSendStatistics()
{ }

void UIUEStatisticsUtils::syncStatistics()
{ }

bool UIUEStatisticsUtils::ifShowUIUE()
{
    return AppUtils::currentPreferredLanguage() == QLatin1String("zh-Hans")
        && !VLUserDefaults::standardUserDefaults().objectForKey(kIfShowUIUE).isValid();
}

void UIUEStatisticsUtils::writeIfFirstUIUE()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(true, kIfShowUIUE);
    defaults.synchronize();
}
