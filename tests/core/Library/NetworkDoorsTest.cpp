#include "core/Core/VLWebError.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Library/Network/VLAnswerCaps.h"
#include "core/Library/Network/VLBlockingFetch.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Security/VLURLProtocolClient.h"
#include "core/Security/VLURLProtocolDelegate.h"
#include "core/Security/VLURLResponse.h"
#include "core/Settings/VLNetworkManager.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakeEndlessOrigin.h"
#include "tests/fakes/VLFakeHttpServer.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QNetworkRequest>
#include <QObject>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

// Every way the program reads answers over HTTP, held to the same rules: the maker's services
// only over TLS (a service on this machine excepted where the request admits it), every answer
// within a cap that no server can push it past, and nothing of an address, a key or an answer in
// the log. (The push channel, a web socket, has
// its own test beside the push engine's.)
namespace {

// The texts that must never reach the log: a key in an address, a token in an answer.
const char kKeyInAddress[] = "SECRET-KEY-IN-ADDRESS";
const char kTokenInAnswer[] = "SECRET-TOKEN-IN-ANSWER";

// How far past its cap an answer may get before it is refused: the network stack reads a little
// ahead of the reader, and a server may get a little more in before the stack holds.
constexpr qint64 kReadAheadSlack = 512 * 1024;

// What a refused answer cost, as the cap reports it when it refuses.
struct Refusal {
    qint64 cap = -1;
    qint64 received = -1;
};

// The refusal among the messages logged after the first `from` ones.
std::optional<Refusal> refusalSince(const VLLogCapture &log, qsizetype from)
{
    static const QRegularExpression line(
        QStringLiteral("answer refused: larger than (\\d+) bytes; (\\d+) bytes received"));
    const QStringList lines = log.messages();
    for (qsizetype i = from; i < lines.size(); ++i) {
        const QRegularExpressionMatch match = line.match(lines.at(i));
        if (match.hasMatch())
            return Refusal { match.captured(1).toLongLong(), match.captured(2).toLongLong() };
    }
    return std::nullopt;
}

// How a door's request ended.
struct Ending {
    bool failed = true;
    std::optional<QByteArray> body; // the answer's body, from doors that hand it over
};

// The loads of a download a page starts, as the page drives them: each redirect is started
// afresh as a new load (as the client contract asks), and the download's answer is handed over
// at its head, before any of its body is fetched.
class MarkedDownload : public VLURLProtocolClient, public VLURLProtocolDelegate {
public:
    // How the download ended; empty while it runs.
    std::optional<Ending> ending;

    void start(const QNetworkRequest &request)
    {
        VLURLProtocol::addDelegateForRequest(this, request);
        auto *load = new VLURLProtocol(request, this, &m_loads);
        load->startLoading();
    }

    void urlProtocolWasRedirectedToRequest(
        VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &) override
    {
        protocol->deleteLater();
        start(request);
    }
    void urlProtocolDidReceiveResponse(VLURLProtocol *, const VLURLResponse &) override { end(Ending {}); }
    void urlProtocolDidLoadData(VLURLProtocol *, const QByteArray &) override { }
    void urlProtocolDidFinishLoading(VLURLProtocol *) override { end(Ending {}); }
    void urlProtocolDidFailWithError(VLURLProtocol *, const VLWebError &) override { end(Ending {}); }
    void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *, const VLAuthenticationChallengePtr &challenge) override
    {
        challenge->cancel();
    }
    void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *, const QNetworkRequest &, const VLURLResponse &response) override
    {
        end(response.statusCode == 200 ? Ending { false, std::nullopt } : Ending {});
    }

private:
    void end(const Ending &how)
    {
        if (!ending)
            ending = how;
    }
    QObject m_loads; // the loads, gone with this
};

class NetworkDoorsTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        m_origin.route(QByteArray(), "/", [this](const VLFakeHttpRequest &) {
            std::lock_guard<std::mutex> lock(m_answerMutex);
            return m_answer;
        });
        ASSERT_TRUE(m_origin.start());
        ASSERT_TRUE(m_endless.start());
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        VLCoreTestHome::TearDown(); // drops the broker before the origins stop
        m_endless.stop();
        m_origin.stop();
    }

    void answerWith(const VLFakeHttpResponse &answer)
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        m_answer = answer;
    }

public:
    // The doors. Each sends one request for origin + path and waits until it ended.
    enum class Admits {
        TlsOnly, // the default policy, as the account's
        Loopback, // plain http to a service on this machine as well
        AnyWebAddress, // a picture a service names, which may live on any web server
    };
    Ending throughServiceRequest(const QString &origin, const QString &path)
    {
        return serviceRequest(origin, path, Admits::TlsOnly);
    }
    Ending throughServiceRequestAdmittingLoopback(const QString &origin, const QString &path)
    {
        return serviceRequest(origin, path, Admits::Loopback);
    }
    Ending throughServiceRequestForAPicture(const QString &origin, const QString &path)
    {
        return serviceRequest(origin, path, Admits::AnyWebAddress);
    }
    Ending serviceRequest(const QString &origin, const QString &path, Admits admits)
    {
        auto result = std::make_shared<std::optional<VLServiceReply>>();
        auto *request = new VLServiceRequest(origin, path, QByteArray(), 10000);
        request->policy().plainHttpToLoopback = admits == Admits::Loopback;
        request->policy().httpsOnly = admits != Admits::AnyWebAddress;
        request->setGet();
        request->setFinished([result](const VLServiceReply &reply) { *result = reply; });
        request->start();
        EXPECT_TRUE(VLWait::waitFor([&] { return result->has_value(); }));
        const std::optional<VLServiceReply> &reply = *result;
        if (!reply || reply->outcome != VLServiceReply::Outcome::Answered || reply->status != 200)
            return {};
        return { false, reply->body };
    }

    Ending throughBroker(const QString &origin, const QString &path)
    {
        std::optional<QVariantMap> result;
        const QString name = QStringLiteral("test:door");
        auto index = std::make_shared<int>(0);
        VLNotificationCenter::defaultCenter().addObserver(this, name, [&, index](const VLNotification &note) {
            if (note.userInfo.value(VLNetworkRequestIndex).toInt() == *index)
                result = note.userInfo;
        });
        *index = VLNetworkManager::sharedInstance()->createGetRequest(
            { { VLNetworkNotificationType, name }, { VLNetworkRequestURL, origin + path } });
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        VLNotificationCenter::defaultCenter().removeObserver(this);
        if (!result || !result->value(VLNetworkRequestSuccess).toBool())
            return {};
        return { false, result->value(VLNetworkRequestData).toByteArray() };
    }

    Ending throughMarkedDownload(const QString &origin, const QString &path)
    {
        return throughMarkedDownloadFrom(QUrl(), origin, path);
    }
    // The same for a file a page offers: the address of the page goes with the request.
    Ending throughMarkedDownloadFrom(const QUrl &page, const QString &origin, const QString &path)
    {
        MarkedDownload download;
        QNetworkRequest request { QUrl(origin + path) };
        if (!page.isEmpty())
            VLURLProtocol::setPageAddress(request, page);
        request.setRawHeader(
            VLURLProtocolHeaderFieldAction.toLatin1(), VLURLProtocolHeaderValueDownload.toLatin1());
        download.start(request);
        EXPECT_TRUE(VLWait::waitFor([&] { return download.ending.has_value(); }));
        return download.ending.value_or(Ending {});
    }

    Ending throughBlockingFetch(const QString &origin, const QString &path)
    {
        const std::optional<QByteArray> body = VLBlockingFetch::get(QUrl(origin + path), 10000);
        return body ? Ending { false, body } : Ending {};
    }

    // The crash reporter posts to its one path and hands no answer over: a report it keeps is a
    // post that failed.
    Ending throughCrashReporter(const QString &, const QString &)
    {
        const QDir folder(UncaughtExceptionHandler::exceptionFilePath());
        const auto kept
            = [&] { return folder.entryList({ QStringLiteral("*.exception") }, QDir::Files).size(); };
        const qsizetype before = kept();
        auto handler = std::make_shared<UncaughtExceptionHandler>();
        handler->sendExceptionBackground(
            { { QStringLiteral("STACK_TRACE"), QStringLiteral("trace") } }, false);
        EXPECT_TRUE(VLWait::waitFor([&] { return !handler->sendingRequest(); }));
        return { kept() > before, std::nullopt };
    }

protected:
    VLFakeHttpServer m_origin;
    VLFakeEndlessOrigin m_endless;
    VLLogCapture m_log;

private:
    std::mutex m_answerMutex;
    VLFakeHttpResponse m_answer; // guarded by m_answerMutex
};

VLFakeHttpResponse bodyOf(qint64 size)
{
    QByteArray body = QByteArray(kTokenInAnswer) + ' ';
    body += QByteArray(size - body.size(), 'x');
    return VLFakeHttpResponse::text(200, body);
}

TEST_F(NetworkDoorsTest, EveryDoorHoldsToTheTlsRuleAndItsCap)
{
    using Send = Ending (NetworkDoorsTest::*)(const QString &, const QString &);
    enum class Rule {
        TlsOnly, // plain http is never sent, not even to this machine
        TlsExceptLoopback, // plain http only to a loopback host
        None, // what a page names: plain http too
    };
    const struct Door {
        const char *name;
        Send send;
        // The service setting that names the fake as one of the maker's services; null for a
        // door that fetches what a page names.
        const char *serviceSetting;
        Rule rule;
        qint64 cap;
    } doors[] = {
        { "service request, as the account and sync send it", &NetworkDoorsTest::throughServiceRequest,
            "accountHostCom", Rule::TlsOnly, VLAnswerCaps::serviceAnswer },
        { "service request, admitting a service on this machine",
            &NetworkDoorsTest::throughServiceRequestAdmittingLoopback, "accountHostCom",
            Rule::TlsExceptLoopback, VLAnswerCaps::serviceAnswer },
        { "service request for a picture a service names",
            &NetworkDoorsTest::throughServiceRequestForAPicture, "profileQueryHostCom",
            Rule::TlsExceptLoopback, VLAnswerCaps::serviceAnswer },
        { "broker, a service's document", &NetworkDoorsTest::throughBroker, "updateConfigHost",
            Rule::TlsExceptLoopback, VLAnswerCaps::serviceDocument },
        { "broker, a site's icon", &NetworkDoorsTest::throughBroker, nullptr, Rule::None,
            VLAnswerCaps::webResource },
        { "blocking fetch, the online ping", &NetworkDoorsTest::throughBlockingFetch, "statisticsPingHost",
            Rule::TlsExceptLoopback, VLAnswerCaps::text },
        { "crash reporter", &NetworkDoorsTest::throughCrashReporter, "crashReportHost",
            Rule::TlsExceptLoopback, VLAnswerCaps::serviceAnswer },
    };
    enum class Origin {
        Loopback, // the fake, by its loopback address
        OtherHost, // the fake by 0.0.0.0: not a loopback address, so the TLS rule holds for it, yet
                   // a connection to it reaches the fake, so a request the rule should have
                   // stopped is seen there (and nothing ever leaves the machine)
        Endless, // the origin whose answers never end, by its loopback address
    };
    enum class Refused { No, WithTheBody, AtTheHead };
    const struct Case {
        const char *name;
        Origin origin;
        std::function<VLFakeHttpResponse(qint64 cap)> answer; // of the fake; none from the endless origin
        qint64 announcedLength; // by the endless origin; -1: none
        Refused refused;
    } cases[] = {
        { "plain http on loopback", Origin::Loopback, [](qint64) { return bodyOf(100); }, -1, Refused::No },
        { "plain http to another host", Origin::OtherHost, [](qint64) { return bodyOf(100); }, -1,
            Refused::No },
        { "a body of exactly the cap", Origin::Loopback, [](qint64 cap) { return bodyOf(cap); }, -1,
            Refused::No },
        { "a body a byte over the cap", Origin::Loopback, [](qint64 cap) { return bodyOf(cap + 1); }, -1,
            Refused::AtTheHead },
        { "a body that never ends", Origin::Endless, nullptr, -1, Refused::WithTheBody },
        { "a body that never ends, a length far over the cap announced", Origin::Endless, nullptr,
            qint64(1) << 40, Refused::AtTheHead },
    };
    const QString path = QStringLiteral("/door?key=") + QLatin1String(kKeyInAddress);
    for (const Door &door : doors) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(door.name) + ": " + c.name);
            const QString origin = c.origin == Origin::Endless ? m_endless.baseUrl()
                : c.origin == Origin::Loopback                 ? m_origin.baseUrl()
                                               : QStringLiteral("http://0.0.0.0:%1").arg(m_origin.port());
            for (const Door &any : doors) {
                if (any.serviceSetting)
                    VLServiceSettings::setOverride(QLatin1String(any.serviceSetting), QVariant());
            }
            if (door.serviceSetting)
                VLServiceSettings::setOverride(QLatin1String(door.serviceSetting), origin);
            const VLFakeHttpResponse answer = c.answer ? c.answer(door.cap) : VLFakeHttpResponse();
            answerWith(answer);
            m_endless.setAnnouncedLength(c.announcedLength);
            m_origin.clearRequests();
            m_endless.clearRequests();
            // Every origin here speaks plain http.
            const bool stoppedByRule = door.rule == Rule::TlsOnly
                || (door.rule == Rule::TlsExceptLoopback && c.origin == Origin::OtherHost);

            const qsizetype logged = m_log.messages().size();

            const Ending ending = (this->*door.send)(origin, path);

            EXPECT_EQ(m_origin.requestCount() + m_endless.requestCount(), stoppedByRule ? 0 : 1);
            EXPECT_EQ(ending.failed, stoppedByRule || c.refused != Refused::No);
            if (!ending.failed && ending.body) {
                EXPECT_EQ(*ending.body, answer.body);
            }
            if (stoppedByRule || c.refused == Refused::No)
                continue;
            const std::optional<Refusal> refusal = refusalSince(m_log, logged);
            ASSERT_TRUE(refusal.has_value()) << "the cap reports what it refused";
            EXPECT_EQ(refusal->cap, door.cap);
            EXPECT_LE(refusal->received, (c.refused == Refused::AtTheHead ? 0 : door.cap) + kReadAheadSlack);
        }
    }
    const QStringList lines = m_log.messages();
    ASSERT_FALSE(lines.isEmpty()) << "refusals are logged";
    for (const QString &line : lines) {
        for (const char *secret : { kKeyInAddress, kTokenInAnswer })
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

// What a door does with an answer that sends it elsewhere, or that breaks off: a door that
// follows redirects holds every hop to the rule of the first address, and no door hands over part
// of a body as if it were the whole.
TEST_F(NetworkDoorsTest, RedirectsAndBrokenAnswersEndAlikeAtEveryDoor)
{
    using Send = Ending (NetworkDoorsTest::*)(const QString &, const QString &);
    const struct Door {
        const char *name;
        Send send;
        bool follows; // follows redirects
        bool atTheHead = false; // hands the answer over at its head: a body that breaks is not its
    } doors[] = {
        { "service request, admitting a service on this machine",
            &NetworkDoorsTest::throughServiceRequestAdmittingLoopback, false },
        { "service request for a picture a service names",
            &NetworkDoorsTest::throughServiceRequestForAPicture, false },
        { "broker, a site's icon", &NetworkDoorsTest::throughBroker, true },
        { "blocking fetch", &NetworkDoorsTest::throughBlockingFetch, true },
        { "a download a page starts", &NetworkDoorsTest::throughMarkedDownload, true, true },
    };
    const QByteArray target = "/target";
    const QByteArray targetBody = "the resource";
    // A host of the maker's services (the fake, by a name that is not loopback) over plain http.
    const QString service = QStringLiteral("http://0.0.0.0:%1").arg(m_origin.port());
    const auto redirectTo = [](const QByteArray &location) {
        VLFakeHttpResponse answer = VLFakeHttpResponse::text(302, "moved");
        answer.headers.emplaceBack("Location", location);
        return answer;
    };
    // Longer than the network stack reads ahead of a door: the connection then closes while part
    // of the body may still wait unread, and on a busy machine the stack now and then ends such a
    // reply without an error, as if the body were whole. It is sent a number of times for that.
    VLFakeHttpResponse brokenOff = bodyOf(600 * 1024);
    brokenOff.dropAfterBodyBytes = 300 * 1024;
    const int brokenOffTries = 16;
    // "/chain/<n>" sends on to "/chain/<n - 1>", and "/chain/1" to the target: n hops in all.
    m_origin.route(QByteArray(), "/chain/", [&](const VLFakeHttpRequest &request) {
        const int left = request.path.mid(int(sizeof("/chain/") - 1)).toInt();
        return redirectTo(left <= 1 ? target : "/chain/" + QByteArray::number(left - 1));
    });
    const struct Case {
        const char *name;
        VLFakeHttpResponse answer; // of every path but the target
        bool targetMayBeReached; // by a door that follows redirects
        bool bodyBreaks = false;
        int tries = 1;
    } cases[] = {
        { "a redirect to another path of the same origin", redirectTo(target), true },
        { "a redirect to a host of the maker's services over plain http",
            redirectTo(service.toUtf8() + target), false },
        { "a redirect to a file", redirectTo("file:///etc/hostname"), false },
        { "a chain of redirects that never ends", redirectTo("/hop/1"), false },
        { "a whole head, then the body breaks off", brokenOff, false, true, brokenOffTries },
        { "a chain of 2 redirects", redirectTo("/chain/2"), true },
        { "a chain of as many redirects as the rule allows",
            redirectTo("/chain/" + QByteArray::number(VLServiceRequest::maxRedirects - 1)), true },
        { "a chain of one redirect more than the rule allows",
            redirectTo("/chain/" + QByteArray::number(VLServiceRequest::maxRedirects)), false },
    };
    m_origin.route(QByteArray(), target,
        [&](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, targetBody); });
    VLServiceSettings::setOverride(QStringLiteral("accountHostCom"), service);
    for (const Door &door : doors) {
        for (const Case &c : cases) {
            if (door.atTheHead && c.bodyBreaks)
                continue;
            for (int attempt = 1; attempt <= c.tries; ++attempt) {
                SCOPED_TRACE(std::string(door.name) + ": " + c.name + ", try " + std::to_string(attempt));
                answerWith(c.answer);
                m_origin.clearRequests();

                const Ending ending = (this->*door.send)(m_origin.baseUrl(), QStringLiteral("/door"));

                const bool reached = door.follows && c.targetMayBeReached;
                EXPECT_EQ(m_origin.requestCount(target), reached ? 1 : 0);
                EXPECT_EQ(ending.failed, !reached);
                if (reached && ending.body) {
                    EXPECT_EQ(*ending.body, targetBody);
                }
                QSet<QByteArray> addresses;
                for (const VLFakeHttpRequest &request : m_origin.requests())
                    addresses.insert(request.path);
                EXPECT_LE(addresses.size(), VLServiceRequest::maxRedirects + 1);
            }
        }
    }
}

// An answer over TLS never sends a door that follows redirects on to plain http, while a hop from
// TLS to TLS is followed; nor does a page over TLS send the download it offers there.
TEST_F(NetworkDoorsTest, AnHttpsAnswerNeverSendsADoorOnToPlainHttp)
{
    QSslConfiguration tls;
    QByteArray certificate;
    ASSERT_TRUE(LoopbackTlsOrigin::makeServerConfiguration(tls, certificate));
    const QString authorities = QDir(homePath()).filePath(QStringLiteral("authorities.pem"));
    ASSERT_TRUE(VLTestFiles::writeFile(authorities, certificate));
    VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), authorities);
    VLFakeHttpServer secure;
    secure.setSslConfiguration(tls);
    ASSERT_TRUE(secure.start());
    const QByteArray secureTarget = secure.baseUrl().toUtf8() + "/target";
    const QByteArray plainTarget = m_origin.baseUrl().toUtf8() + "/target";
    // "/to-tls" and "/to-plain" send on to the target over TLS and over plain http.
    secure.route(QByteArray(), "/", [=](const VLFakeHttpRequest &request) {
        if (request.path == "/target")
            return VLFakeHttpResponse::text(200, "the resource");
        VLFakeHttpResponse answer = VLFakeHttpResponse::text(302, "moved");
        answer.headers.emplaceBack("Location", request.path == "/to-tls" ? secureTarget : plainTarget);
        return answer;
    });
    m_origin.route(QByteArray(), "/target",
        [](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, "the resource"); });
    using Send = Ending (NetworkDoorsTest::*)(const QString &, const QString &);
    const struct {
        const char *name;
        Send send;
    } doors[] = {
        { "broker, a site's icon", &NetworkDoorsTest::throughBroker },
        { "blocking fetch", &NetworkDoorsTest::throughBlockingFetch },
    };
    const struct {
        const char *name;
        const char *path;
        bool reached;
    } cases[] = {
        { "to another path over TLS", "/to-tls", true },
        { "to plain http", "/to-plain", false },
    };
    for (const auto &door : doors) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(door.name) + ": " + c.name);
            secure.clearRequests();
            m_origin.clearRequests();

            const Ending ending = (this->*door.send)(secure.baseUrl(), QString::fromLatin1(c.path));

            EXPECT_EQ(ending.failed, !c.reached);
            EXPECT_EQ(secure.requestCount("/target") + m_origin.requestCount("/target"), c.reached ? 1 : 0);
        }
    }
    // A download a page starts reaches the browser at the address the engine's own hops ended on,
    // which the browser fetches again: from an https page it is held to the rule of a hop.
    const struct {
        const char *name;
        QString page;
        bool reached;
    } offers[] = {
        { "an https page, a link the engine followed through a redirect to plain http",
            secure.baseUrl() + "/page.html", false },
        { "a plain http page, a link to plain http", m_origin.baseUrl() + "/page.html", true },
    };
    for (const auto &c : offers) {
        SCOPED_TRACE(std::string("a download a page starts: ") + c.name);
        m_origin.clearRequests();

        const Ending ending
            = throughMarkedDownloadFrom(QUrl(c.page), m_origin.baseUrl(), QStringLiteral("/target"));

        EXPECT_EQ(ending.failed, !c.reached);
        EXPECT_EQ(m_origin.requestCount("/target"), c.reached ? 1 : 0);
    }
    secure.stop();
}

} // namespace
