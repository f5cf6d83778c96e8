/*
 * Checks VLServiceRequest against a fake account service that speaks TLS: which outcome a request
 * reports, how often it reports, and what it leaves in the log. The fixture starts the fake for
 * each test, but its certificate is accepted only after trustTheService() has named the authority
 * file in a setting. send() runs one request to its end by turning the event loop and hands back
 * the reply. The cases then compare that reply with what the fake saw arrive, since a refused
 * request must fail without reaching it.
 */
#include "core/Library/Network/VLServiceRequest.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Outcome = VLServiceReply::Outcome;

class ServiceRequestTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(m_service.startTls());
    }
    void TearDown() override
    {
        // The fake stops before the base class takes the test home down, the reverse of the order
        // in SetUp().
        m_service.stop();
        VLCoreTestHome::TearDown();
    }

    void trustTheService()
    {
        const QString ca = homePath() + QStringLiteral("/service-ca.pem");
        ASSERT_TRUE(m_service.writeCertificate(ca));
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
    }

    // Sends one request and waits for its one report.
    VLServiceReply send(const QString &base, const QString &path, const QByteArray &body,
        int timeoutMs = 5000, bool cancelAtOnce = false)
    {
        std::optional<VLServiceReply> result;
        int reports = 0;
        // Stays true until start() and the optional cancel() have both returned, so a callback run
        // from inside either one is noticed.
        bool inStart = true;
        bool reportedInsideStart = false;
        auto *request = new VLServiceRequest(base, path, body, timeoutMs);
        request->setHeader("Content-Type", "application/json");
        request->setFinished([&](const VLServiceReply &reply) {
            result = reply;
            ++reports;
            reportedInsideStart = reportedInsideStart || inStart;
        });
        request->start();
        if (cancelAtOnce)
            request->cancel();
        inStart = false;
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        // One more turn of the event loop lets a wrongly repeated report arrive before the count
        // is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(reports, 1);
        // With cancelAtOnce the flag covers cancel() as well as start(), so a report from inside
        // cancel() cannot be told apart and is allowed.
        EXPECT_FALSE(reportedInsideStart && !cancelAtOnce) << "reported inside start()";
        // If the wait ran out, the expectations above have already failed; a default reply lets
        // the caller go on without reading an empty optional.
        return result.value_or(VLServiceReply());
    }

    VLFakeAccountService m_service;
    VLLogCapture m_log;
};

// The logging test searches for the account name and the start of the password value, so a change
// here must be repeated there.
const QByteArray kSecretBody = R"({"password":"5e884898da28047151d0e56f8dc629","account":"SECRETNAME"})";

TEST_F(ServiceRequestTest, OnlyVerifiedHttpsIsSent)
{
    m_service.setLoginAnswer(QByteArray(R"({"result":1})"));
    struct Case {
        const char *name;
        bool trusted;
        QString base;
        Outcome outcome;
        // Zero shows that the request was stopped before the service could read it, which a failed
        // outcome alone would not prove.
        int requestsSeen;
    };
    const QString https = m_service.signInBase("com");
    QString http = https;
    http.replace("https://", "http://");
    const Case cases[] = {
        { "https without the authority", false, https, Outcome::Failed, 0 },
        { "trusted https", true, https, Outcome::Answered, 1 },
        { "plain http", true, http, Outcome::Failed, 0 },
        { "no base at all", true, QString(), Outcome::Failed, 0 },
        { "a file address", true, "file:///tmp", Outcome::Failed, 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_service.clearRequests();
        // The override lasts beyond one pass of the loop, so each row starts without the authority
        // and trust cannot carry over from the row before.
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), QVariant());
        if (c.trusted)
            trustTheService();
        const VLServiceReply reply = send(c.base, "/v2/login", kSecretBody);
        EXPECT_EQ(reply.outcome, c.outcome);
        EXPECT_EQ(m_service.requestCount("/com/v2/login"), c.requestsSeen);
        if (c.outcome == Outcome::Answered) {
            EXPECT_EQ(reply.status, 200);
            EXPECT_EQ(reply.body, R"({"result":1})");
        } else {
            EXPECT_FALSE(reply.errorMessage.isEmpty());
        }
    }
}

TEST_F(ServiceRequestTest, EveryEndingIsReportedOnceWithItsOutcome)
{
    trustTheService();
    const QString base = m_service.signInBase("cn");
    {
        SCOPED_TRACE("an error status is still an answer");
        m_service.injectStatus("/cn/v2/login", 500, 1);
        const VLServiceReply reply = send(base, "/v2/login", kSecretBody);
        EXPECT_EQ(reply.outcome, Outcome::Answered);
        EXPECT_EQ(reply.status, 500);
    }
    {
        SCOPED_TRACE("a dropped connection");
        m_service.injectDrop("/cn/v2/login");
        EXPECT_EQ(send(base, "/v2/login", kSecretBody).outcome, Outcome::Failed);
        m_service.clearFaults();
    }
    {
        SCOPED_TRACE("no answer in time");
        m_service.injectDelay("/cn/v2/login", 3000);
        // The answer is held back for 3000 ms and the request allows 300 ms, so the time limit
        // ends it first. Running out of time counts as Failed, not Cancelled.
        const VLServiceReply reply = send(base, "/v2/login", kSecretBody, 300);
        EXPECT_EQ(reply.outcome, Outcome::Failed);
        EXPECT_FALSE(reply.errorMessage.isEmpty());
        m_service.clearFaults();
    }
    {
        SCOPED_TRACE("cancelled by the program");
        m_service.injectDelay("/cn/v2/login", 3000);
        // With a limit of 5000 ms and an answer held for 3000 ms, the immediate cancel comes
        // before either could end the request.
        EXPECT_EQ(send(base, "/v2/login", kSecretBody, 5000, true).outcome, Outcome::Cancelled);
        m_service.clearFaults();
    }
}

TEST_F(ServiceRequestTest, OutcomeDictionaries)
{
    VLServiceReply cancelled;
    cancelled.outcome = Outcome::Cancelled;
    VLServiceReply failed;
    failed.outcome = Outcome::Failed;
    failed.errorCode = 99;
    failed.errorMessage = "Connection refused";
    VLServiceReply answered;
    answered.outcome = Outcome::Answered;
    answered.status = 200;
    // Whole maps are compared, so an extra key fails too: the failed reply carries errorCode 99,
    // yet its dictionary must not contain an errorCode. An answered reply gives an empty map
    // whatever its status.
    const struct {
        VLServiceReply reply;
        QVariantMap expected;
    } cases[] = {
        { cancelled, { { "result", false }, { "errorCode", 0 }, { "errorSource", 0 } } },
        { failed, { { "result", false }, { "errorSource", 2 }, { "errorMessage", "Connection refused" } } },
        { answered, {} },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLServiceRequest::outcomeDictionary(c.reply), c.expected);
}

TEST_F(ServiceRequestTest, NothingOfTheRequestOrAnswerIsLogged)
{
    m_service.setLoginAnswer(QByteArray(R"({"result":1,"key":"SECRETKEY","vorauth":"SECRETAUTH"})"));
    QString http = m_service.signInBase("com");
    http.replace("https://", "http://");
    send(http, "/v2/login", kSecretBody); // refused
    send(m_service.signInBase("com"), "/v2/login", kSecretBody); // untrusted
    trustTheService();
    m_service.injectStatus("/com/v2/login", 500, 1);
    send(m_service.signInBase("com"), "/v2/login", kSecretBody);
    send(m_service.signInBase("com"), "/v2/login", kSecretBody);
    const QStringList lines = m_log.messages();
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(lines.isEmpty()) << "the failures are logged";
    for (const QString &line : lines) {
        for (const char *secret : { "5e884898", "SECRETNAME", "SECRETKEY", "SECRETAUTH" })
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

} // namespace
