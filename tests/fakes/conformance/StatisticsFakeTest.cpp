// The statistics fake refuses what the service would refuse: bodies that are no multipart form of
// the named boundary, parts that are no zip archive, and pings signed over another text.
#include "tests/fakes/VLFakeStatisticsService.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

namespace {

using Service = VLFakeStatisticsService;

// Sends the request and waits for its answer; the HTTP status (0 without one).
int send(QNetworkAccessManager &network, const QByteArray &method, const QUrl &url,
    const QByteArray &contentType = {}, const QByteArray &body = {})
{
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The finished signal comes out of the event loop, so connecting after the request is sent but
    // before the loop runs cannot miss it.
    QNetworkReply *reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    // A request that got no HTTP answer has an invalid attribute, which toInt turns into 0. It is
    // read before the reply is deleted.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

TEST(StatisticsFake, MultipartBodiesAreSplitOnlyWhenWellFormed)
{
    // The part already ends with the next delimiter, so what a case appends decides its meaning:
    // "--" closes the form, while a line break and another part continue it.
    const QByteArray part = "Content-Disposition:form-data;name=\"file\"; filename=\"a.zip\"\r\n"
                            "Content-Type: application/zip\r\n\r\nPK\r\n--B";
    struct Case {
        const char *name;
        QByteArray body;
        int parts; // -1: refused
    };
    const std::vector<Case> cases {
        { "one part", "--B\r\n" + part + "--\r\n", 1 },
        { "two parts", "--B\r\n" + part + "\r\n" + part + "--\r\n", 2 },
        { "no closing boundary", "--B\r\n" + part + "\r\n", -1 },
        { "another boundary", "--C\r\n" + part + "--\r\n", -1 },
        { "no head end", "--B\r\nContent-Disposition: form-data\r\n--B--\r\n", -1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto parts = Service::multipartParts(c.body, "B", &error);
        // An empty error text means accepted; any other text folds to -1, so one comparison covers
        // both the refusal and the number of parts.
        EXPECT_EQ(error.isEmpty() ? int(parts.size()) : -1, c.parts) << qPrintable(error);
        if (c.parts > 0) {
            EXPECT_EQ(parts.first().second, "PK");
        }
    }
}

TEST(StatisticsFake, AnUploadThatIsNoZipIsRecordedAndRefused)
{
    Service fake;
    ASSERT_TRUE(fake.start());
    QNetworkAccessManager network;
    // The form itself is well formed, so the 400 comes from the content of the part and the upload
    // is still recorded with its file name.
    const QByteArray body = "--B\r\nContent-Disposition:form-data;name=\"file\"; filename=\"x.zip\"\r\n"
                            "Content-Type: application/zip\r\n\r\nnot a zip\r\n--B--\r\n";
    EXPECT_EQ(send(network, "POST", QUrl(fake.baseUrl() + "/ios/ueip/ipad"),
                  "multipart/form-data; boundary=B", body),
        400);
    // ASSERT rather than EXPECT: first() below must not run on an empty list.
    ASSERT_EQ(fake.uploads().size(), 1);
    EXPECT_EQ(fake.uploads().first().fileName, "x.zip");
    EXPECT_FALSE(fake.uploads().first().fileNameMatches);
    EXPECT_FALSE(fake.uploads().first().problem.isEmpty());
}

TEST(StatisticsFake, APingIsCheckedAgainstWhatArrived)
{
    Service fake;
    fake.setVerificationText("secret");
    ASSERT_TRUE(fake.start());
    QNetworkAccessManager network;
    // The signed text is the address, path and query as sent, with the space still written %20,
    // followed by the verification text. The vrf key is appended afterwards and is not part of it.
    const QByteArray query = "/ios/ipad_browser/online?d=a%20b&cv=1.0&l=zh-Hans&lc=CN&pn=0&sv=12";
    const QByteArray digest
        = QCryptographicHash::hash(fake.baseUrl().toUtf8() + query + "secret", QCryptographicHash::Md5)
              .toHex()
              .toUpper();
    struct Case {
        const char *name;
        QByteArray target;
        bool matches;
        bool inOrder;
    };
    // The last case fails on both counts: cv stands before d, and the digest was made over the
    // longer query above.
    const std::vector<Case> cases {
        { "signed", query + "&vrf=" + digest, true, true },
        { "the digest in lower case", query + "&vrf=" + digest.toLower(), false, true },
        { "keys out of order", "/ios/ipad_browser/online?cv=1.0&d=a%20b&vrf=" + digest, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is 200 in all three cases; the verdict is found only on the recorded ping.
        // StrictMode takes the target as already encoded, so %20 goes out unchanged while
        // value("d") reads back "a b".
        EXPECT_EQ(
            send(network, "GET", QUrl::fromEncoded(fake.baseUrl().toUtf8() + c.target, QUrl::StrictMode)),
            200);
        const Service::Ping ping = fake.pings().last();
        EXPECT_EQ(ping.digestMatches, c.matches);
        EXPECT_EQ(ping.keysInOrder, c.inOrder);
        EXPECT_EQ(ping.value("d"), "a b");
    }
}

} // namespace
