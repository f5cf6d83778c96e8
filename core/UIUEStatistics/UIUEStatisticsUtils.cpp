#include "core/UIUEStatistics/UIUEStatisticsUtils.h"

void UIUEStatisticsUtils::uiueStatisticsWith(const QVariantList & /*event*/)
{ }

void UIUEStatisticsUtils::asyncSendStatistics()
{ }

void UIUEStatisticsUtils::syncStatistics()
{ }
