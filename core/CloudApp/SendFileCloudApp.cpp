/*
 * Sends links, texts and images to a device or to a list of targets, and fetches what waits for
 * this device. A send has two steps joined by storeThen(): the engine stores the item, then
 * notifyDevice() or notifyTargets() announces its path to the transfer service. Device sends are
 * stored through this app, shares through m_shareApp. Receiving runs the other way: list, fetch,
 * then ask the service to delete the entry, with failed deletions noted in a database table.
 * Service requests pass through startRequest(), which records them in m_cachedRequests so that
 * they can be cancelled.
 */
#include "core/CloudApp/SendFileCloudApp.h"

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/VLCloudNames.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/SystemUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLFilePath.h"
#include "core/Utils/VLFreeFileName.h"
#include "platform/VLDispatch.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTypeLink = QStringLiteral("link");
const QString kTypeText = QStringLiteral("text");
const QString kTypeImage = QStringLiteral("image");
const QByteArray kResultHeader = QByteArrayLiteral("X-Vorlane-Code");
constexpr int kLinkTitleLength = 20;

// Text that has anything but white space is returned unchanged, with its outer spaces.
QString blankToEmpty(const QString &text)
{
    return text.trimmed().isEmpty() ? QString(QLatin1String("")) : text;
}

// The screen name of a link shared with people: empty without a title, else its first 20
// characters as one safe name.
QString sharedLinkScreenName(const QString &title)
{
    if (title.trimmed().isEmpty())
        return QString(QLatin1String(""));
    VLFreeFileName::Rules rules;
    rules.fallback = QStringLiteral("untitled_link");
    rules.keepLeadingDots = false;
    rules.replaceReservedCharacters = true;
    rules.dropFormatCharacters = true;
    // The title is cut before it is cleaned, so nothing past the first 20 units can move up into
    // the name. Trimming comes after the cut, which may itself leave a space at the end.
    return VLFreeFileName::safeComponent(
        VLFilePath::stringRemovedWindowsIllegalCharacters(VLCloudNames::leftUnits(title, kLinkTitleLength))
            .trimmed(),
        rules);
}

// A missing name and a value of another type, such as a number, give the same answer, so callers
// need no type check of their own.
QString jsonText(const QJsonObject &object, const QString &name)
{
    const QJsonValue value = object.value(name);
    return value.isString() ? value.toString() : QString(QLatin1String(""));
}

} // namespace

const QString SendFileCloudApp::kAppName = QStringLiteral("dsnd");
const QString SendFileCloudApp::kShareAppName = QStringLiteral("usnd");

// Both engine apps use the same manager and root folder. The share app sits in a shared_ptr
// because the store steps of shares copy that pointer. getRemotePath() takes its time from
// m_clock.
SendFileCloudApp::SendFileCloudApp(CloudAppManager *manager, const QString &appRootPath)
    : CloudApp(manager, kAppName, appRootPath, NotifyModeNone)
    , m_shareApp(std::make_shared<CloudApp>(manager, kShareAppName, appRootPath, NotifyModeNone))
    , m_clock([] { return QDateTime::currentDateTime(); })
{ }

SendFileCloudApp::~SendFileCloudApp()
{
    // The pending requests hold callbacks that capture this, so they are cut off here, while
    // m_cachedRequests still exists.
    cancelAllRequest();
}

void SendFileCloudApp::startApp()
{
    CloudApp::startApp();
    // The share app is an engine app of its own and is not covered by the base call.
    m_shareApp->startApp();
}

QString SendFileCloudApp::ownFormattedDeviceID() const
{
    return appManager() ? CloudServicesUtils::formateDeviceID(appManager()->deviceID()) : QString();
}

// The time has a resolution of one second and gives 14 digits, so two paths made for the same
// device within one second are equal. devicePathUsed() exists for that case.
QString SendFileCloudApp::generatePathToDeviceIDAt(const QString &formattedDeviceId, const QDateTime &when)
{
    return QStringLiteral("/%1/%2").arg(
        formattedDeviceId, AppUtils::stringByDateWithFormat(when, QStringLiteral("yyyyMMddHHmmss")));
}

// The folder is named after the sending device, not the receiver; the receiver learns the path
// from the service's list.
QString SendFileCloudApp::getRemotePath() const
{
    return generatePathToDeviceIDAt(ownFormattedDeviceID(), m_clock());
}

// Name and value pairs that identify the user to the service, ready to be spliced into a form. An
// empty list means that there is no manager or that the user id is not a number, and callers then
// answer ServiceRefused without asking the service. The id is sent as parsed, so "007" goes out as
// "7". keyBeforeApp changes the order of two pairs and nothing else; the delete request is the one
// that sets it.
QStringList SendFileCloudApp::identityFields(bool keyBeforeApp) const
{
    if (!appManager())
        return {};
    bool numeric = false;
    const qint64 user = appManager()->userID().toLongLong(&numeric);
    if (!numeric)
        return {};
    const QString key = appManager()->userKey();
    const QString app = VLCommons::VLAppID();
    QStringList fields { QStringLiteral("user"), QString::number(user) };
    if (keyBeforeApp)
        fields << QStringLiteral("authkey") << key << QStringLiteral("authapp") << app;
    else
        fields << QStringLiteral("authapp") << app << QStringLiteral("authkey") << key;
    fields << QStringLiteral("device") << ownFormattedDeviceID();
    return fields;
}

void SendFileCloudApp::answerLater(ReturnBlock block, int code) const
{
    if (!block)
        return;
    // Posted instead of called directly, so a caller never gets its answer before its own call has
    // returned, even when the request is turned down at once. If this app is gone by then, the
    // token has expired and the answer is dropped.
    VLDispatch::mainAsync([alive = aliveToken(), block = std::move(block), code] {
        if (alive.lock())
            block(code);
    });
}

void SendFileCloudApp::startRequest(
    VLServiceRequest *request, std::function<void(const VLServiceReply &)> done)
{
    // Loopback services (tests, a local stand-in) may speak plain http; anything else is https.
    request->policy().plainHttpToLoopback = true;
    // The request is recorded and given its callback before start(), so an answer finds both in
    // place however early it comes.
    m_cachedRequests.insert(request);
    request->setFinished(
        [this, alive = aliveToken(), request, done = std::move(done)](const VLServiceReply &reply) {
            // This test must come first: the lines after it use this, which is a dangling pointer
            // once the token has expired.
            if (!alive.lock())
                return;
            // Taken out before done runs, because done may start further requests or cancel all,
            // and this one is already finished. A cancelled request leaves the set too, but its
            // caller gets no answer.
            m_cachedRequests.remove(request);
            if (reply.outcome != VLServiceReply::Outcome::Cancelled)
                done(reply);
        });
    request->start();
}

void SendFileCloudApp::cancelAllRequest()
{
    // The set is emptied first, so the loop runs over a private copy that no callback can change.
    // Each request loses its callback before cancel(), so cancelling does not lead back into this
    // object.
    const QSet<VLServiceRequest *> requests = std::exchange(m_cachedRequests, {});
    for (VLServiceRequest *request : requests) {
        request->setFinished({});
        request->cancel();
    }
}

// Tests and records in one step, so call it once per send. For two sends within one second the
// first gets false and the second, with the same path, gets true and is refused before it could be
// stored over the first. Just the latest path is remembered, which is enough for paths that come
// from a running clock. The path counts as used even if storing it fails later.
bool SendFileCloudApp::devicePathUsed(const QString &path)
{
    if (path == m_lastDevicePath)
        return true;
    m_lastDevicePath = path;
    return false;
}

// Sending to a device

void SendFileCloudApp::sendURLToDeviceIDWithReturnBlock(
    const QString &url, const QString &deviceId, ReturnBlock block)
{
    // A link has no screen name here: the null string makes notifyDevice() leave the field out.
    sendDataWithNameAndScreenNameAndTypeToDeviceWithReturnBlock(
        url.toUtf8(), getRemotePath(), QString(), kTypeLink, deviceId, std::move(block));
}

void SendFileCloudApp::sendTextToDeviceIDWithReturnBlock(
    const QString &text, const QString &deviceId, ReturnBlock block)
{
    sendDataWithNameAndScreenNameAndTypeToDeviceWithReturnBlock(
        text.toUtf8(), getRemotePath(), VLCloudNames::textName(text), kTypeText, deviceId, std::move(block));
}

void SendFileCloudApp::sendImageAtFilePathToDeviceIDWithReturnBlock(
    const QString &filePath, const QString &deviceId, ReturnBlock block)
{
    sendFileAtPathNamedAndScreenNameWithTypeToDeviceWithReturnBlock(
        filePath, getRemotePath(), VLCloudNames::imageName(filePath), kTypeImage, deviceId, std::move(block));
}

void SendFileCloudApp::sendDataWithNameAndScreenNameAndTypeToDeviceWithReturnBlock(const QByteArray &data,
    const QString &path, const QString &screenName, const QString &type, const QString &deviceId,
    ReturnBlock block)
{
    if (devicePathUsed(path))
        return answerLater(std::move(block), VL_CS_ERROR_CODE_TASK_EXISTS);
    // The first function runs during this call; the second runs after the store has succeeded and
    // this app was found alive, which is what makes its captured this usable.
    storeThen(
        [this, path, data](CloudAppReturnBlock stored) {
            putDataNonBlockWithPathDataOnReturnBlock(
                path, data, std::move(stored), OnDuplicate::AnswerTaskExists);
        },
        [this, path, screenName, type, deviceId](
            ReturnBlock done) { notifyDevice(path, screenName, type, deviceId, std::move(done)); },
        std::move(block));
}

void SendFileCloudApp::sendFileAtPathNamedAndScreenNameWithTypeToDeviceWithReturnBlock(
    const QString &filePath, const QString &path, const QString &screenName, const QString &type,
    const QString &deviceId, ReturnBlock block)
{
    if (devicePathUsed(path))
        return answerLater(std::move(block), VL_CS_ERROR_CODE_TASK_EXISTS);
    storeThen(
        [this, path, filePath](CloudAppReturnBlock stored) {
            putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
                path, filePath, std::move(stored), {}, OnDuplicate::AnswerTaskExists);
        },
        [this, path, screenName, type, deviceId](
            ReturnBlock done) { notifyDevice(path, screenName, type, deviceId, std::move(done)); },
        std::move(block));
}

// Calls store at once and hands it a callback that joins the two steps. With code 0, notify takes
// over block and must answer it; with any other code block gets the engine's code and nothing is
// announced, so the service does not hear of an item that was not stored. If this app is gone when
// the store ends, neither is called.
void SendFileCloudApp::storeThen(const std::function<void(CloudAppReturnBlock stored)> &store,
    std::function<void(ReturnBlock done)> notify, ReturnBlock block)
{
    // The share app may outlive this one (the manager keeps it until sign-out).
    store([alive = aliveToken(), notify = std::move(notify), block = std::move(block)](
              int code, const QByteArray &) {
        if (!alive.lock())
            return;
        if (code == 0)
            notify(block);
        else if (block)
            block(code);
    });
}

void SendFileCloudApp::notifyDevice(const QString &path, const QString &screenName, const QString &type,
    const QString &deviceId, ReturnBlock block)
{
    const QStringList identity = identityFields(false);
    if (identity.isEmpty())
        return answerLater(std::move(block), ServiceRefused);
    QStringList values { QStringLiteral("action"), QStringLiteral("send") };
    values << identity << QStringLiteral("to_device") << deviceId << QStringLiteral("path") << path
           << QStringLiteral("type") << type;
    // Null and empty differ: a null name leaves the field out, while an empty one is still sent.
    if (!screenName.isNull())
        values << QStringLiteral("screen_name") << screenName;
    startRequest(CloudServicesUtils::getFormDataRequestWithPostValuesShare(values, false),
        [block = std::move(block)](const VLServiceReply &reply) {
            if (!block)
                return;
            // The two failures stay apart: no reply at all gives NoAnswer, and a reply with a
            // status other than 200, even 204, gives ServiceRefused.
            if (reply.outcome != VLServiceReply::Outcome::Answered)
                block(NoAnswer);
            else
                block(reply.status == 200 ? 0 : ServiceRefused);
        });
}

// Sharing with people

void SendFileCloudApp::sendURLToTargetsWithMessageAndUrlTitleAndReturnBlock(const QString &url,
    const QStringList &targets, const QString &message, const QString &title, ReturnBlock block)
{
    // Unlike a link sent to a device, a shared link carries a screen name made from its title.
    sendDataWithNameAndScreenNameAndTypeToTargetsWithMessageWithReturnBlock(url.toUtf8(), getRemotePath(),
        sharedLinkScreenName(title), kTypeLink, targets, message, std::move(block));
}

void SendFileCloudApp::sendTextToTargetsWithMessageWithReturnBlock(
    const QString &text, const QStringList &targets, const QString &message, ReturnBlock block)
{
    sendDataWithNameAndScreenNameAndTypeToTargetsWithMessageWithReturnBlock(text.toUtf8(), getRemotePath(),
        VLCloudNames::textName(text), kTypeText, targets, message, std::move(block));
}

void SendFileCloudApp::sendImageAtFilePathToTargetsWithMessageWithReturnBlock(
    const QString &filePath, const QStringList &targets, const QString &message, ReturnBlock block)
{
    sendFileAtPathNamedAndScreenNameWithTypeToTargetsWithMessageWithReturnBlock(filePath, getRemotePath(),
        VLCloudNames::imageName(filePath), kTypeImage, targets, message, std::move(block));
}

void SendFileCloudApp::sendDataWithNameAndScreenNameAndTypeToTargetsWithMessageWithReturnBlock(
    const QByteArray &data, const QString &path, const QString &screenName, const QString &type,
    const QStringList &targets, const QString &message, ReturnBlock block)
{
    // Checked before storing, so nothing is uploaded that nobody could be told about.
    if (targets.isEmpty())
        return answerLater(std::move(block), ServiceRefused);
    // The lambda takes its own shared_ptr to the share app, while the announcement runs on this
    // object. Shares do not go through devicePathUsed(); a path still pending is left to the
    // engine app's duplicate rule.
    storeThen(
        [share = m_shareApp, path, data](CloudAppReturnBlock stored) {
            share->putDataNonBlockWithPathDataOnReturnBlock(
                path, data, std::move(stored), OnDuplicate::AnswerTaskExists);
        },
        [this, path, screenName, type, targets, message](
            ReturnBlock done) { notifyTargets(path, screenName, type, targets, message, std::move(done)); },
        std::move(block));
}

void SendFileCloudApp::sendFileAtPathNamedAndScreenNameWithTypeToTargetsWithMessageWithReturnBlock(
    const QString &filePath, const QString &path, const QString &screenName, const QString &type,
    const QStringList &targets, const QString &message, ReturnBlock block)
{
    if (targets.isEmpty())
        return answerLater(std::move(block), ServiceRefused);
    storeThen(
        [share = m_shareApp, path, filePath](CloudAppReturnBlock stored) {
            share->putFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
                path, filePath, std::move(stored), {}, OnDuplicate::AnswerTaskExists);
        },
        [this, path, screenName, type, targets, message](
            ReturnBlock done) { notifyTargets(path, screenName, type, targets, message, std::move(done)); },
        std::move(block));
}

void SendFileCloudApp::notifyTargets(const QString &path, const QString &screenName, const QString &type,
    const QStringList &targets, const QString &message, ReturnBlock block)
{
    bool numeric = false;
    // Without a manager numeric stays false, so the return below also guards the later
    // appManager()->userKey().
    const qint64 user = appManager() ? appManager()->userID().toLongLong(&numeric) : 0;
    if (!numeric)
        return answerLater(std::move(block), ServiceRefused);
    const std::optional<VLUser> profile = VLAccountManager::sharedInstance()->currentUser();
    // Unlike the device form, this body has a fixed set of fields: a missing profile or a null
    // screen name leads to an empty text, not to a missing field. The user id goes out as a JSON
    // number and the targets as an array.
    const QVariantMap values {
        { QStringLiteral("user_id"), user },
        { QStringLiteral("language"), SystemUtils::isHans() ? QStringLiteral("zh") : QStringLiteral("en") },
        { QStringLiteral("avatar_url"), blankToEmpty(profile ? profile->avatarUrl : QString()) },
        { QStringLiteral("nickname"), blankToEmpty(profile ? profile->nickName : QString()) },
        { QStringLiteral("device"), ownFormattedDeviceID() },
        { QStringLiteral("authkey"), appManager()->userKey() },
        { QStringLiteral("authapp"), VLCommons::VLAppID() },
        { QStringLiteral("targets"), targets },
        { QStringLiteral("path"), path },
        { QStringLiteral("type"), type },
        { QStringLiteral("screen_name"), screenName.isNull() ? QString(QLatin1String("")) : screenName },
        { QStringLiteral("message"), blankToEmpty(message) },
    };
    VLServiceRequest *request = CloudServicesUtils::getJsonDataRequestWithPostValues(values);
    // Replaces the time-out that transferRequest() gave the request, so it must be set before
    // startRequest() sends it.
    request->policy().timeoutMs = shareTimeoutMs;
    startRequest(request, [block = std::move(block)](const VLServiceReply &reply) {
        if (!block)
            return;
        if (reply.outcome != VLServiceReply::Outcome::Answered)
            return block(NoAnswer);
        // The service's verdict is its header; the status says nothing about the share.
        bool isNumber = false;
        // A missing or non-numeric header leaves isNumber false and ends as ServiceRefused. A
        // reply with HTTP status 200 and the header value 420 is therefore SendingLimit, not
        // success.
        const int verdict = reply.header(kResultHeader).trimmed().toInt(&isNumber);
        if (isNumber && verdict == 420)
            block(SendingLimit);
        else if (isNumber && verdict == 200)
            block(0);
        else
            block(ServiceRefused);
    });
}

// Receiving

void SendFileCloudApp::checkFileListWithReturnBlock(FileSourcesReturnBlock block)
{
    const QStringList identity = identityFields(false);
    if (identity.isEmpty()) {
        if (block) {
            // answerLater() takes a block with a code alone, so this wrapper adds the empty list.
            // It is built after the test for an empty block because the wrapper itself is never
            // empty.
            answerLater([block](int code) { block(code, {}); }, ServiceRefused);
        }
        return;
    }
    QStringList values { QStringLiteral("action"), QStringLiteral("get") };
    values << identity;
    startRequest(CloudServicesUtils::getFormDataRequestWithPostValuesShare(values, false),
        [block = std::move(block)](const VLServiceReply &reply) {
            if (!block)
                return;
            if (reply.outcome != VLServiceReply::Outcome::Answered)
                return block(NoAnswer, {});
            if (reply.status != 200)
                return block(ServiceRefused, {});
            // Keyed by path: of two entries with the same path the later one wins, and the result
            // is sorted by path, not in the service's order.
            QMap<QString, FileSource> sources;
            const QJsonArray list = QJsonDocument::fromJson(reply.body).array();
            for (const QJsonValue &element : list) {
                // An element that is not an object becomes an empty one, so its path is empty and
                // it is skipped below. A body that is not a JSON array has no elements and gives
                // an empty list with code 0.
                const QJsonObject object = element.toObject();
                FileSource source;
                source.path = jsonText(object, QStringLiteral("path"));
                source.type = jsonText(object, QStringLiteral("type"));
                source.fromDevice = jsonText(object, QStringLiteral("from_device"));
                const QJsonValue screenName = object.value(QStringLiteral("screen_name"));
                // screenName stays null when the field is missing, which jsonText() could not
                // express.
                if (screenName.isString())
                    source.screenName = screenName.toString();
                // An entry without a path names nothing that could be fetched.
                if (!source.path.isEmpty())
                    sources.insert(source.path, source);
            }
            block(0, sources);
        });
}

// Asks the service to drop an entry from the list and keeps the table of failed deletions in step
// with the outcome. A path is recorded when the request cannot be made, is not answered or is
// refused, and is removed when the service agrees, so hasReceviedFailedPath() can tell that an
// entry still listed was already dealt with.
void SendFileCloudApp::sendDeleteDeviceFileMessageFromFormulatedDeviceWithPathWithTypeWithReturnBlock(
    const QString &fromDevice, const QString &path, const QString &type, ReturnBlock block)
{
    const QStringList identity = identityFields(true);
    if (identity.isEmpty()) {
        addFailReceivedFilePath(path);
        return answerLater(std::move(block), ServiceRefused);
    }
    QStringList values { QStringLiteral("action"), QStringLiteral("delete") };
    values << identity << QStringLiteral("from_device") << fromDevice << QStringLiteral("path") << path
           << QStringLiteral("type") << type;
    startRequest(CloudServicesUtils::getFormDataRequestWithPostValuesShare(values, false),
        [path, block = std::move(block)](const VLServiceReply &reply) {
            int code = NoAnswer;
            if (reply.outcome == VLServiceReply::Outcome::Answered)
                code = reply.status == 200 ? 0 : ServiceRefused;
            // The table is updated before block runs, so a block that asks hasReceviedFailedPath()
            // sees the new state.
            if (code == 0)
                removeFailReceivedFilePath(path);
            else
                addFailReceivedFilePath(path);
            if (block)
                block(code);
        });
}

void SendFileCloudApp::getFileOnDeviceWithNameAndTypeFromFormulatedDeviceWithReturnBlock(
    const QString &path, const QString &type, const QString &fromDevice, DataReturnBlock block)
{
    getDataNonBlockWithPathOnReturnBlock(
        path,
        [this, path, type, fromDevice, block = std::move(block)](int code, const QByteArray &data) {
            if (block)
                block(code, data);
            // Deletion is asked for after a successful fetch and after the caller has had the
            // data; a failed fetch leaves the entry at the service for another try. The empty
            // block means that a failed deletion shows up in the table alone.
            if (code == 0) {
                sendDeleteDeviceFileMessageFromFormulatedDeviceWithPathWithTypeWithReturnBlock(
                    fromDevice, path, type, {});
            }
        },
        OnDuplicate::AnswerTaskExists);
}

void SendFileCloudApp::getFileOnDeviceWithNameAndTypeToLocalFilePathFromFormulatedDeviceWithReturnBlock(
    const QString &path, const QString &type, const QString &localFilePath, const QString &fromDevice,
    ReturnBlock block)
{
    getFileNonBlockWithPathAtFilePathOnReturnBlockOnProgressBlock(
        path, localFilePath,
        [this, path, type, fromDevice, block = std::move(block)](int code, const QByteArray &) {
            if (block)
                block(code);
            // The same order as for a fetch into memory: the caller hears first, then the entry is
            // deleted, and only if the file arrived.
            if (code == 0) {
                sendDeleteDeviceFileMessageFromFormulatedDeviceWithPathWithTypeWithReturnBlock(
                    fromDevice, path, type, {});
            }
        },
        {}, OnDuplicate::AnswerTaskExists);
}

// The table of failed delete notices

void SendFileCloudApp::addFailReceivedFilePath(const QString &path)
{
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&path](VLDatabase *db) {
        // Table and column names cannot be bound in SQL, so these constants are put in by arg().
        // The path comes from the service and is bound to the placeholder, so quotes in it stay
        // data.
        db->executeUpdate(QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (?)")
                              .arg(VLReceivedFilePathsTable, VLReceivedFilePathsColumnPath),
            { path });
    });
}

void SendFileCloudApp::removeFailReceivedFilePath(const QString &path)
{
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&path](VLDatabase *db) {
        // Deleting a path that was never recorded matches no row and changes nothing, which is the
        // usual case after a first successful deletion.
        db->executeUpdate(QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                              .arg(VLReceivedFilePathsTable, VLReceivedFilePathsColumnPath),
            { path });
    });
}

bool SendFileCloudApp::hasReceviedFailedPath(const QString &path)
{
    // COUNT(*) yields a row even when nothing matches, so an unknown path gives 0 and the answer
    // false.
    return VLDatabaseUtils::currentUserDatabaseQueue()->intForQuery(
               QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                   .arg(VLReceivedFilePathsTable, VLReceivedFilePathsColumnPath),
               { path })
        > 0;
}
