#pragma once

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Support/AccountServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/fakes/VLFakeDeviceService.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/fakes/VLFakeTransferService.h"
#include "tests/support/VLWaitFor.h"

#include <QString>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <optional>

// Which fakes of the cloud stack a test runs beside the account and file-sync fakes (which every
// cloud test needs).
struct CloudFakes {
    bool push = false;
    bool transfer = false;
    // The transfer fake announces waiting items over the push fake.
    bool transferNoticesOnPush = false;
    // The device fake, announcing changes of the registry over the push fake.
    bool devices = false;

    CloudFakes &withPush()
    {
        push = true;
        return *this;
    }
    CloudFakes &withTransfer()
    {
        transfer = true;
        return *this;
    }
    CloudFakes &withTransferNoticesOnPush()
    {
        push = transfer = transferNoticesOnPush = true;
        return *this;
    }
    CloudFakes &withDevices()
    {
        push = devices = true;
        return *this;
    }
};

// The cloud stack against its fakes, for a fixture on Base (a test home, a browser): the account
// fake with one account, the file-sync fake (and the push, transfer and device fakes asked for)
// knowing that account's user and key, and the service settings pointing at them. The derived
// fixture calls startCloudServices() in its SetUp; the fakes stop after Base's TearDown, so that
// the browser and the facade (whose engine still talks to them) go first.
template <typename Base> class CloudServicesTest : public Base {
protected:
    CloudServicesTest(QString email, QString password, CloudFakes fakes = {})
        : m_email(std::move(email))
        , m_password(std::move(password))
        , m_fakes(fakes)
    { }

    void TearDown() override
    {
        Base::TearDown();
        devices.stop();
        transfer.stop();
        push.stop();
        fileSync.stop();
        accounts.stop();
    }

    // Starts the fakes, points the settings at them and adds the account; which step failed.
    ::testing::AssertionResult startCloudServices()
    {
        if (!startAccountServiceFor(accounts, this->homePath()))
            return ::testing::AssertionFailure() << "the account fake did not start";
        if (!fileSync.start())
            return ::testing::AssertionFailure() << "the file-sync fake did not start";
        if (m_fakes.push && !push.start())
            return ::testing::AssertionFailure() << "the push fake did not start";
        if (m_fakes.transfer && !transfer.startService(accounts.sslConfiguration()))
            return ::testing::AssertionFailure() << "the transfer fake did not start";
        if (m_fakes.devices) {
            devices.setSslConfiguration(*accounts.sslConfiguration());
            if (!devices.start())
                return ::testing::AssertionFailure() << "the device fake did not start";
        }
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), fileSync.baseUrl());
        if (m_fakes.push)
            VLServiceSettings::setOverride(QStringLiteral("pushHost"), push.url());
        if (m_fakes.transfer)
            VLServiceSettings::setOverride(QStringLiteral("transferHost"), transfer.baseUrl());
        if (m_fakes.devices)
            VLServiceSettings::setOverride(QStringLiteral("deviceHost"), devices.baseUrl());

        const qint64 id = accounts.addAccount(m_email, m_password);
        uid = QString::number(id);
        const QString key = accounts.account(m_email)->key;
        fileSync.addUser(uid, key);
        if (m_fakes.transfer) {
            transfer.addUser(uid, key);
            if (m_fakes.transferNoticesOnPush)
                transfer.setPushService(&push);
        }
        if (m_fakes.devices) {
            devices.setUser(id, key);
            devices.setPushService(&push);
        }
        return ::testing::AssertionSuccess();
    }

    // Signs the account in at the account fake; fails when the service did not answer within ms
    // or the user is still the guest. Whatever follows the account is the caller's to wait for.
    ::testing::AssertionResult signInAtAccounts(int ms)
    {
        std::optional<QVariantMap> answer;
        VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(m_email,
            m_password, QStringLiteral("com"), 0, [&](const QVariantMap &result) { answer = result; });
        if (!VLWait::waitFor([&] { return answer.has_value(); }, ms))
            return ::testing::AssertionFailure() << "the account fake did not answer the sign-in";
        if (VLAccountManager::sharedInstance()->isDefaultUser())
            return ::testing::AssertionFailure() << "still the guest after the sign-in";
        return ::testing::AssertionSuccess();
    }

    // Signs in, then does what the application does when the user changed without an application
    // delegate: the cloud facade follows the account (its engine then works for that user).
    ::testing::AssertionResult signInWithCloud(int ms)
    {
        const ::testing::AssertionResult signedIn = signInAtAccounts(ms);
        if (signedIn)
            CloudAppDelegate::sharedInstance()->accountChange();
        return signedIn;
    }

    static CloudAppDelegate *cloud() { return CloudAppDelegate::sharedInstance(); }

    VLFakeAccountService accounts;
    VLFakeFileSyncService fileSync;
    VLFakePushService push;
    VLFakeTransferService transfer;
    VLFakeDeviceService devices;
    // The account's user id.
    QString uid;

private:
    QString m_email;
    QString m_password;
    CloudFakes m_fakes;
};
