#pragma once

#include "core/Account/VLAccountManager.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"

#include <QString>

// Starts the account fake and points the account settings at it (its certificate written into
// home); the sites of the account pages get fixed test addresses. False when the fake cannot start.
inline bool startAccountServiceFor(VLFakeAccountService &service, const QString &home)
{
    if (!service.startTls())
        return false;
    const QString ca = home + QStringLiteral("/service-ca.pem");
    if (!service.writeCertificate(ca))
        return false;
    // Every host of the service (sign-in, profile, query, pictures) points at the fake.
    const QVariantMap settings = service.clientSettings(ca);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        VLServiceSettings::setOverride(it.key(), it.value());
    VLServiceSettings::setOverride("accountCacheKey", "0123456789abcdef");
    VLServiceSettings::setOverride("passwordSiteHostCom", "http://password.test");
    VLServiceSettings::setOverride("passportSiteHostCom", "http://passport.test");
    VLAccountManager::sharedInstance()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
        "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
    return true;
}
