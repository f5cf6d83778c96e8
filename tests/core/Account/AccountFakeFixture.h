/*
 * Gives account tests a running fake service, an initialised manager and helpers that turn
 * callback requests into blocking calls. The set-up goes in order: home, service, certificate,
 * settings, manager, and last the observers. The helpers turn the event loop while they wait,
 * which lets answers and notifications arrive.
 */
#pragma once

#include "core/Account/VLAccountManager.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

// A fresh home whose account settings point at a fake account service over loopback TLS, and a
// record of the account notifications in the order they were posted.
class AccountFakeFixture : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(service.startTls());
        // The certificate goes into the test's home, and its path is handed to clientSettings(),
        // whose entries then become the overrides.
        const QString ca = homePath() + QStringLiteral("/service-ca.pem");
        ASSERT_TRUE(service.writeCertificate(ca));
        const QVariantMap settings = service.clientSettings(ca);
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            VLServiceSettings::setOverride(it.key(), it.value());
        VLServiceSettings::setOverride("accountCacheKey", "0123456789abcdef");
        manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
            "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
        for (const QString &name : { VLAccountChangedNotification, VLAccountProfileUpdatedNotification,
                 VLAccountAvatarDownloadedNotification, VLAccountLoginingChangedNotification }) {
            // The lambda copies the name, because the list it comes from is gone by the time a
            // notification is posted.
            VLNotificationCenter::defaultCenter().addObserver(
                this, name, [this, name](const VLNotification &) { posted.append(name); });
        }
        // The observer refers to this fixture, so it has to be removed before the fixture goes
        // away.
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }
    void TearDown() override
    {
        service.stop();
        VLCoreTestHome::TearDown();
    }

    static VLAccountManager *manager() { return VLAccountManager::sharedInstance(); }

    // Runs a request and waits for its result dictionary.
    QVariantMap run(const std::function<void(VLAccountManager::ResultBlock)> &call)
    {
        // The optional tells "no answer yet" from an empty result dictionary. After a timeout the
        // check fails and the caller gets an empty map.
        std::optional<QVariantMap> result;
        call([&](const QVariantMap &r) { result = r; });
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        return result.value_or(QVariantMap());
    }
    QVariantMap signIn(const QString &account, const QString &password, int option = 2)
    {
        return run([&](VLAccountManager::ResultBlock block) {
            manager()->loginAsAccountPasswordRegionDomainOptionResult(
                account, password, QString(), option, std::move(block));
        });
    }
    // Also true at once if the name was posted earlier, so clear posted first when only a new
    // notification counts.
    bool waitForPosted(const QString &name, int timeoutMs = 10000)
    {
        return VLWait::waitFor([&] { return posted.contains(name); }, timeoutMs);
    }

    VLFakeAccountService service;
    QStringList posted;
};
