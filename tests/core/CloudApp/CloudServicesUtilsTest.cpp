/*
 * Checks how device ids, form bodies and JSON bodies are made, and what the transfer requests
 * built from them look like on arrival. The first two tests call the helpers directly with tables
 * of inputs. The fixture starts a loopback TLS server and points the service settings at it, so
 * the requests run through the real network path. Its send() starts one request and waits for the
 * reply, after which the test reads what the server recorded.
 */
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeHttpServer.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(CloudServicesUtils, DeviceIdsAreTheDigestOfSixteenBytesThenThePlatformCode)
{
    struct Case {
        const char *what;
        QString deviceId;
        const char *expected;
    };
    // Each expected id is 32 hex digits of digest followed by the same eight digits, 4e840000. The
    // second and third cases share one id because characters after the sixteenth do not enter the
    // digest.
    const Case cases[] = {
        { "short: padded with zero bytes", "ABC", "f03b75a6ac3af1dafed9ab3707a7fe6c4e840000" },
        { "exactly sixteen bytes", "0123456789ABCDEF", "e43df9b5a46b755ea8f1b4dd082655444e840000" },
        { "long: the rest ignored", "0123456789ABCDEF0123", "e43df9b5a46b755ea8f1b4dd082655444e840000" },
        { "empty", "", "4ae71336e44bf9bf79d2752e234818a54e840000" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CloudServicesUtils::formateDeviceID(c.deviceId), QString::fromLatin1(c.expected));
    }
}

TEST(CloudServicesUtils, FormFieldsArePairsInOrderWithReservedCharactersEncoded)
{
    struct Case {
        const char *what;
        QStringList values;
        QByteArray expected;
    };
    // The list is read as name, value, name, value, and a last element without a partner is
    // dropped: a, 1, b gives only a=1. A plus sign must become %2B, since form decoding turns a
    // bare plus into a blank.
    const Case cases[] = {
        { "nothing", {}, "" },
        { "a name alone", { "k" }, "" },
        { "three elements give one field", { "a", "1", "b" }, "a=1" },
        { "order kept", { "z", "1", "a", "2" }, "z=1&a=2" },
        { "plus, ampersand and equals arrive as typed", { "n", "a+b&c=d" }, "n=a%2Bb%26c%3Dd" },
        { "UTF-8, blanks and slashes", { "path", "/x y/\u00e9" }, "path=%2Fx%20y%2F%C3%A9" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CloudServicesUtils::formBodyWithPostValues(c.values), c.expected);
    }
}

// The requests as the transfer service receives them, over verified TLS.
class CloudTransferRequestTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        // The base class comes first, because the certificate file below is written under the home
        // path of the test.
        VLCoreTestHome::SetUp();
        QSslConfiguration tls;
        QByteArray certificate;
        ASSERT_TRUE(LoopbackTlsOrigin::makeServerConfiguration(tls, certificate));
        m_service.setSslConfiguration(tls);
        m_service.route(QByteArray(), "/", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200, "{}", "application/json");
        });
        ASSERT_TRUE(m_service.start());
        // The client accepts the loopback server only because its certificate is named here as an
        // extra authority. Both overrides must be in place before a request is built or started.
        const QString ca = homePath() + QStringLiteral("/transfer-ca.pem");
        ASSERT_TRUE(VLTestFiles::writeFile(ca, certificate));
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
        VLServiceSettings::setOverride(QStringLiteral("transferHost"), m_service.baseUrl());
    }
    void TearDown() override
    {
        VLCoreTestHome::TearDown();
        m_service.stop();
    }

    VLServiceReply send(VLServiceRequest *request)
    {
        // Stays empty until the finished callback runs. If the wait runs out, the expectation
        // fails and the caller gets a default reply instead of reading an empty optional.
        std::optional<VLServiceReply> result;
        request->setFinished([&](const VLServiceReply &reply) { result = reply; });
        request->start();
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        return result.value_or(VLServiceReply());
    }

    VLFakeHttpServer m_service;
};

TEST_F(CloudTransferRequestTest, FormAndJsonPostsReachTheirPaths)
{
    struct Case {
        const char *what;
        // A factory rather than a ready request, so that each request is built in its own turn,
        // after the record of the server has been cleared.
        std::function<VLServiceRequest *()> make;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };
    const QVariantMap json { { "to", "dev+1&x=y" }, { "n", 3 } };
    const Case cases[] = {
        { "form to the device",
            [] {
                // The odd "d" at the end has no value and must not reach the body, which is why
                // a=b%2Bc is expected.
                return CloudServicesUtils::getFormDataRequestWithPostValuesShare({ "a", "b+c", "d" }, false);
            },
            "/transfile/device", "application/x-www-form-urlencoded", "a=b%2Bc" },
        { "form to share",
            [] {
                return CloudServicesUtils::getFormDataRequestWithPostValuesShare({ "k", "v" }, true);
            },
            "/share", "application/x-www-form-urlencoded", "k=v" },
        { "json to share", [&] { return CloudServicesUtils::getJsonDataRequestWithPostValues(json); },
            "/share", "application/json", CloudServicesUtils::jsonBodyWithPostValues(json) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing for each case lets the count of one below prove that this request was sent
        // exactly once.
        m_service.clearRequests();
        const VLServiceReply reply = send(c.make());
        EXPECT_EQ(reply.outcome, VLServiceReply::Outcome::Answered);
        const QList<VLFakeHttpRequest> seen = m_service.requests();
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().method, "POST");
        EXPECT_EQ(seen.first().path, c.path);
        // Only the start is compared, so a parameter such as a charset may follow the type.
        EXPECT_TRUE(seen.first().header("content-type").startsWith(c.contentType));
        EXPECT_EQ(seen.first().header("connection").toLower(), "close");
        EXPECT_EQ(seen.first().body, c.body);
    }
    const QJsonObject sent
        = QJsonDocument::fromJson(CloudServicesUtils::jsonBodyWithPostValues(json)).object();
    // Compared as parsed values, so the order of the members does not matter. QVariant compares
    // numbers by value, so the 3 still matches if parsing gives it another integer type.
    EXPECT_EQ(sent.toVariantMap(), json);
    EXPECT_FALSE(CloudServicesUtils::jsonBodyWithPostValues(json).contains('\n'));
}

TEST_F(CloudTransferRequestTest, PlainHttpIsNeverSent)
{
    // The same host and port with only the scheme changed. This replaces the address set in SetUp,
    // and the request must end as Failed with nothing recorded by the server.
    QString plain = m_service.baseUrl();
    plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
    VLServiceSettings::setOverride(QStringLiteral("transferHost"), plain);
    const VLServiceReply reply
        = send(CloudServicesUtils::getFormDataRequestWithPostValuesShare({ "key", "secret" }, false));
    EXPECT_EQ(reply.outcome, VLServiceReply::Outcome::Failed);
    EXPECT_EQ(m_service.requestCount(), 0);
}

} // namespace
