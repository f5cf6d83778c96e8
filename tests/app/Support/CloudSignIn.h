#pragma once

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "tests/support/VLWaitFor.h"

#include <QString>
#include <QVariantMap>

#include <optional>

// Signs the account in at the account fake and does what the application does when the user
// changed: the cloud facade follows the account (its engine then works for that user). False when
// the service did not answer within ms or the user is still the guest.
inline bool signInWithCloud(const QString &email, const QString &password, int ms = 15000)
{
    std::optional<QVariantMap> answer;
    VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(
        email, password, QStringLiteral("com"), 0, [&](const QVariantMap &result) { answer = result; });
    if (!VLWait::waitFor([&] { return answer.has_value(); }, ms)
        || VLAccountManager::sharedInstance()->isDefaultUser())
        return false;
    CloudAppDelegate::sharedInstance()->accountChange();
    return true;
}
