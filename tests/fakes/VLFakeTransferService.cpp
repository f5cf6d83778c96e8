/*
 * Plays a service that passes items between a user's devices and accepts shares to other users.
 * Requests are split by path into device forms and JSON shares, checked against the keys added
 * with addUser(), and given a normal response that scripted() may then alter. Queues and notices
 * follow the altered response, so a scripted failure can keep them from happening. The push
 * service, if one is set, is told of sent items and accepted shares. One mutex guards the state;
 * it is not recursive, so methods release it before calling another that locks it.
 */
#include "tests/fakes/VLFakeTransferService.h"

#include "tests/fakes/VLFakePushService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>

namespace {

const QByteArray kTransferDevicePath = QByteArrayLiteral("/transfile/device");
const QByteArray kTransferSharePath = QByteArrayLiteral("/share");

// Takes an array or an object; any other value is sent as an empty object.
VLFakeHttpResponse transferJson(int status, const QJsonValue &value)
{
    const QByteArray body = value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                            : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    return VLFakeHttpResponse::text(status, body, "application/json");
}

// The form's pairs in the order sent, fully decoded.
QList<QPair<QString, QString>> transferFormPairs(const VLFakeHttpRequest &request)
{
    QList<QPair<QString, QString>> pairs;
    const QList<QByteArray> parts = request.body.split('&');
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        // A part without "=" becomes a name with an empty value: "a=1&&b" gives a with "1" and b
        // with "", the empty part being skipped. A "+" is not turned into a space.
        const qsizetype equals = part.indexOf('=');
        const QByteArray name = equals < 0 ? part : part.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        pairs.append({ QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value)) });
    }
    return pairs;
}

// Returns the first match. A missing field gives a null string, which compares equal to an empty
// one, so transferHasField() is needed to tell the two apart.
QString transferField(const QList<QPair<QString, QString>> &pairs, const QString &name)
{
    for (const auto &pair : pairs) {
        if (pair.first == name)
            return pair.second;
    }
    return QString();
}

bool transferHasField(const QList<QPair<QString, QString>> &pairs, const QString &name)
{
    for (const auto &pair : pairs) {
        if (pair.first == name)
            return true;
    }
    return false;
}

QJsonObject transferItemObject(const VLFakeTransferService::Item &item)
{
    QJsonObject object { { QStringLiteral("path"), item.path }, { QStringLiteral("type"), item.type },
        { QStringLiteral("from_device"), item.fromDevice } };
    // The key is left out when the sender gave no screen name, but an empty name that was sent is
    // passed on.
    if (item.screenName)
        object.insert(QStringLiteral("screen_name"), *item.screenName);
    return object;
}

} // namespace

VLFakeTransferService::VLFakeTransferService() = default;

VLFakeTransferService::~VLFakeTransferService()
{
    // Stops the server while the mutex and maps that handle() uses still exist; members are
    // destroyed before the base class destructor runs.
    stop();
}

bool VLFakeTransferService::startService(const std::optional<QSslConfiguration> &tls)
{
    if (tls)
        setSslConfiguration(*tls);
    return start();
}

void VLFakeTransferService::setPushService(VLFakePushService *push)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_push = push;
}

void VLFakeTransferService::addUser(const QString &userId, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_keys.insert(userId, key);
}

void VLFakeTransferService::addWaiting(
    const QString &userId, const QString &device, const Item &item, bool notify)
{
    {
        // The block ends the lock before notify() takes the same mutex; holding it across that
        // call would deadlock.
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_waiting[{ userId, device }].append(item);
    }
    // The parameter hides the method of the same name, hence "this->".
    if (notify)
        this->notify(userId, QStringLiteral("dsnd"), transferItemObject(item));
}

QList<VLFakeTransferService::Item> VLFakeTransferService::waiting(
    const QString &userId, const QString &device) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_waiting.value({ userId, device });
}

QList<VLFakeTransferService::Share> VLFakeTransferService::shares() const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_shares;
}

// Parses the requests recorded by the base class afresh, so rejected and scripted ones are
// included. An empty action selects every device form.
QList<QList<QPair<QString, QString>>> VLFakeTransferService::forms(const QString &action) const
{
    QList<QList<QPair<QString, QString>>> result;
    for (const VLFakeHttpRequest &request : requests()) {
        if (request.path != kTransferDevicePath)
            continue;
        const auto pairs = transferFormPairs(request);
        if (action.isEmpty() || transferField(pairs, QStringLiteral("action")) == action)
            result.append(pairs);
    }
    return result;
}

void VLFakeTransferService::script(const QString &endpoint, const Script &script)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // The key is the form's action, or "share" for the share path. A new script replaces the old
    // one, its remaining count included.
    m_scripts.insert(endpoint, script);
}

// Clears queues, shares, scripts, faults and recorded requests; the users and the push service
// stay set.
void VLFakeTransferService::reset()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        m_waiting.clear();
        m_shares.clear();
        m_scripts.clear();
    }
    clearFaults();
    clearRequests();
}

// Does nothing without a push service. The message travels as JSON text inside a string value, not
// as a nested object, and app_id is present only when it is not empty.
void VLFakeTransferService::notify(const QString &userId, const QString &appId, const QJsonObject &message)
{
    VLFakePushService *push = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        push = m_push;
    }
    if (!push)
        return;
    QVariantMap data { { QStringLiteral("user_id"), userId },
        { QStringLiteral("message"),
            QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) } };
    if (!appId.isEmpty())
        data.insert(QStringLiteral("app_id"), appId);
    // Queued, so sendToAll() runs later in the push service's own thread and the caller does not
    // wait for it. The lambda copies data because the local is gone by then.
    QMetaObject::invokeMethod(
        push, [push, data] { push->sendToAll(QStringLiteral("SyncMessage"), data); }, Qt::QueuedConnection);
}

// Applies the endpoint's script to a finished response. A positive count goes down with each use,
// 0 means used up and a negative one never runs out: with times at 2, two requests are altered and
// the third gets its normal response.
VLFakeHttpResponse VLFakeTransferService::scripted(const QString &endpoint, VLFakeHttpResponse response)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    auto it = m_scripts.find(endpoint);
    if (it == m_scripts.end() || it->times == 0)
        return response;
    if (it->times > 0)
        --it->times;
    if (it->status)
        response.status = *it->status;
    if (it->body)
        response.body = *it->body;
    // Removes the present code header before adding the scripted one, so there are never two. An
    // empty code therefore means a response without the header.
    if (it->resultCode) {
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const auto &header : std::as_const(response.headers)) {
            if (header.first.compare("X-Vorlane-Code", Qt::CaseInsensitive) != 0)
                headers.append(header);
        }
        if (!it->resultCode->isEmpty())
            headers.append(qMakePair(QByteArray("X-Vorlane-Code"), *it->resultCode));
        response.headers = headers;
    }
    // Unlike the optional status, body and code, these two are overwritten whenever a script
    // applies.
    response.delayMs = it->delayMs;
    response.closeWithoutAnswer = it->noAnswer;
    return response;
}

VLFakeHttpResponse VLFakeTransferService::handle(const VLFakeHttpRequest &request)
{
    if (request.method == "POST" && request.path == kTransferDevicePath)
        return handleDevice(request);
    if (request.method == "POST" && request.path == kTransferSharePath)
        return handleShare(request);
    return VLFakeHttpResponse::text(404, "not found");
}

// Checks the user first, then acts on the action. Every outcome goes through scripted(), so
// rejected requests also use up a script's count.
VLFakeHttpResponse VLFakeTransferService::handleDevice(const VLFakeHttpRequest &request)
{
    const auto pairs = transferFormPairs(request);
    const QString action = transferField(pairs, QStringLiteral("action"));
    const QString user = transferField(pairs, QStringLiteral("user"));
    const QString device = transferField(pairs, QStringLiteral("device"));
    VLFakeHttpResponse response = transferJson(200, QJsonObject { { QStringLiteral("result"), 0 } });
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // contains() is needed because value() gives a null string for an unknown user, which
        // would equal a missing authkey.
        known = m_keys.contains(user) && m_keys.value(user) == transferField(pairs, QStringLiteral("authkey"))
            && !transferField(pairs, QStringLiteral("authapp")).isEmpty() && !device.isEmpty();
    }
    if (!known)
        return scripted(action, transferJson(403, QJsonObject { { QStringLiteral("result"), 403 } }));
    if (action == QLatin1String("send")) {
        const QString to = transferField(pairs, QStringLiteral("to_device"));
        Item item { transferField(pairs, QStringLiteral("path")),
            transferField(pairs, QStringLiteral("type")), device, std::nullopt };
        if (transferHasField(pairs, QStringLiteral("screen_name")))
            item.screenName = transferField(pairs, QStringLiteral("screen_name"));
        if (to.isEmpty() || item.path.isEmpty() || item.type.isEmpty())
            return scripted(action, transferJson(400, QJsonObject { { QStringLiteral("result"), 400 } }));
        // The script comes first: the item is queued, and its notice sent, only if the final
        // response is a 200 that is really answered.
        response = scripted(action, response);
        if (response.status == 200 && !response.closeWithoutAnswer)
            addWaiting(user, to, item, true);
        return response;
    }
    if (action == QLatin1String("get")) {
        QJsonArray list;
        // Reading does not empty the queue; an item is returned again by each "get" until a
        // "delete" removes it.
        for (const Item &item : waiting(user, device))
            list.append(transferItemObject(item));
        return scripted(action, transferJson(200, list));
    }
    if (action == QLatin1String("delete")) {
        response = scripted(action, response);
        if (response.status != 200 || response.closeWithoutAnswer)
            return response;
        const QString path = transferField(pairs, QStringLiteral("path"));
        const QString from = transferField(pairs, QStringLiteral("from_device"));
        std::lock_guard<std::mutex> lock(m_stateMutex);
        QList<Item> &items = m_waiting[{ user, device }];
        // Removes every item with this path and sender, duplicates included. If none matches, the
        // answer is still the normal one.
        items.removeIf([&](const Item &item) { return item.path == path && item.fromDevice == from; });
        return response;
    }
    return scripted(action, transferJson(400, QJsonObject { { QStringLiteral("result"), 400 } }));
}

VLFakeHttpResponse VLFakeTransferService::handleShare(const VLFakeHttpRequest &request)
{
    const QJsonObject share = QJsonDocument::fromJson(request.body).object();
    const QJsonValue uid = share.value(QStringLiteral("user_id"));
    // The id must be a JSON number: 42 becomes "42", while the string "42" gives an empty user and
    // a 403. Going through qint64 keeps the digits, as formatting the double 12345678 directly
    // would give "1.23457e+07".
    const QString user = uid.isDouble() ? QString::number(qint64(uid.toDouble())) : QString();
    bool known = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        known = !user.isEmpty() && m_keys.value(user) == share.value(QStringLiteral("authkey")).toString()
            && m_keys.contains(user);
        if (known)
            m_shares.append(Share { share });
    }
    VLFakeHttpResponse response = transferJson(known ? 200 : 403, QJsonObject {});
    if (known)
        response.headers.append(qMakePair(QByteArray("X-Vorlane-Code"), QByteArray("200")));
    response = scripted(QStringLiteral("share"), response);
    // The code header, not the HTTP status, decides whether the targets are told. A script stops
    // the notices with another code, an empty code or no answer.
    if (!known || response.closeWithoutAnswer
        || !response.headers.contains(qMakePair(QByteArray("X-Vorlane-Code"), QByteArray("200"))))
        return response;
    // The link puts "/s" before the share's path, so "/abc" becomes the base address followed by
    // "/s/abc".
    const QJsonObject notice { { QStringLiteral("action"), QStringLiteral("other_transfile") },
        { QStringLiteral("avatar_url"), share.value(QStringLiteral("avatar_url")) },
        { QStringLiteral("nickname"), share.value(QStringLiteral("nickname")) },
        { QStringLiteral("type"), share.value(QStringLiteral("type")) },
        { QStringLiteral("message"), share.value(QStringLiteral("message")) },
        { QStringLiteral("link"),
            baseUrl() + QStringLiteral("/s") + share.value(QStringLiteral("path")).toString() } };
    // Sends one notice per target, with the target as user_id; the empty app id keeps app_id out
    // of the data.
    for (const QJsonValue &target : share.value(QStringLiteral("targets")).toArray())
        notify(target.toString(), QString(), notice);
    return response;
}
