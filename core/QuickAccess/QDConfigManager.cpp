#include "core/QuickAccess/QDConfigManager.h"

void QDConfigManager::checkConfiguration()
{
    ++m_checks;
}
