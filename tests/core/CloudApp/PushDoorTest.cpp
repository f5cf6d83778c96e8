#include "core/CloudApp/VLPushEngine.h"
#include "core/Library/Network/VLAnswerCaps.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

// The push channel is the one door that is a web socket; it keeps the rules of the HTTP doors
// (tests/core/Library/NetworkDoorsTest.cpp): the service only over TLS (loopback excepted), a cap
// on what one message may make it hold, and the user's key never in the log.
namespace {

const char kPushKey[] = "SECRET-PUSH-KEY";

struct DoorRecorder : VLPushEngineDelegate {
    void connectDidSuccess() override { events << QStringLiteral("success"); }
    void connectDidFail() override { events << QStringLiteral("fail"); }
    void connectDidClose() override { events << QStringLiteral("close"); }
    void connectDidReceiveMessage(const QVariantMap &data, const QString &) override { received << data; }
    QStringList events;
    QList<QVariantMap> received;
};

QString syncMessage(qint64 blobSize)
{
    return QString::fromLatin1(
        R"({"protocol":"SyncMessage","version":2,"data":{"blob":")" + QByteArray(blobSize, 'x') + R"("}})");
}

class PushDoorTest : public VLCoreTestHome {
protected:
    VLFakePushService m_service;
    VLLogCapture m_log;
};

TEST_F(PushDoorTest, ChannelHoldsToTheTlsRuleAndItsCap)
{
    ASSERT_TRUE(m_service.start());
    const QString loopback = m_service.url();
    // 0.0.0.0 is not a loopback address, so the rule holds for it; yet a connection to it reaches
    // this machine's fake, which would see one the rule should have stopped.
    const QString otherHost
        = QString(loopback).replace(QStringLiteral("127.0.0.1"), QStringLiteral("0.0.0.0"));
    VLClient client;
    client.userID = QStringLiteral("42");
    client.clientID = QString(40, QLatin1Char('b'));
    client.authToken = QLatin1String(kPushKey);
    const struct Row {
        const char *name;
        bool loopback;
        qint64 blobSize; // of the one message sent once bound
        bool delivered;
    } rows[] = {
        { "ws to another host", false, 0, false },
        { "ws on loopback, a message within the cap", true, VLAnswerCaps::serviceAnswer - 1024, true },
        { "ws on loopback, a message over the cap", true, VLAnswerCaps::serviceAnswer + 1024, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        DoorRecorder recorder;
        VLPushEngine engine;
        engine.setDelegate(&recorder);
        VLServiceSettings::setOverride(QStringLiteral("pushHost"), row.loopback ? loopback : otherHost);
        const int accepted = m_service.acceptedConnections();
        engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
            { client }, client.clientID, QString());
        if (!row.loopback) {
            EXPECT_TRUE(m_log.contains(QStringLiteral("not secure (wss)"))) << "the refusal is logged";
            EXPECT_FALSE(engine.isOpen());
            // A connection that went out anyway would be accepted before a later one.
            VLServiceSettings::setOverride(QStringLiteral("pushHost"), loopback);
            VLPushEngine probe;
            probe.setDelegate(&recorder);
            probe.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
                { client }, client.clientID, QString());
            ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains(QStringLiteral("success")); }));
            EXPECT_EQ(m_service.acceptedConnections(), accepted + 1);
            probe.setDelegate(nullptr);
            engine.setDelegate(nullptr);
            continue;
        }
        ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains(QStringLiteral("success")); }));
        m_service.sendRawToAll(syncMessage(row.blobSize));
        if (row.delivered) {
            ASSERT_TRUE(VLWait::waitFor([&] { return !recorder.received.isEmpty(); }));
            EXPECT_EQ(
                recorder.received.first().value(QStringLiteral("blob")).toString().size(), row.blobSize);
        } else {
            EXPECT_TRUE(VLWait::waitFor([&] {
                return recorder.events.contains(QStringLiteral("close"))
                    || recorder.events.contains(QStringLiteral("fail"));
            })) << "a message over the cap ends the channel";
            EXPECT_TRUE(recorder.received.isEmpty());
        }
        engine.setDelegate(nullptr);
    }
    for (const QString &line : m_log.messages())
        EXPECT_FALSE(line.contains(QLatin1String(kPushKey))) << line.toStdString();
}

} // namespace
