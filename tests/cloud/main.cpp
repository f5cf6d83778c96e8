// Acts as the signed-in user of a browser home through the cloud facade, so that a person can try
// the cloud folder, the stores of links, texts and images, the published tabs, and the items sent
// between the user's devices and shared with people from the command line, acting as one device:
//
//   vl_cloud --home H [--file-sync-host ADDRESS] [--push-host ADDRESS] [--device-host ADDRESS]
//            [--transfer-host ADDRESS] COMMAND...
//
// The commands run in order in one process, so a transfer started by one command can be paused
// and continued by later ones; at the end the program waits for the transfers still running, then
// quits as the browser does (running transfers are marked paused, partial files stay, and a later
// "continue" resumes them). Each result is one line, JSON where it has fields; nothing printed
// holds the user's key or the engine's token. A failure's "code" is never 0: the engine's code, or
// the one the service's answer came to (-10 the sending limit, -2 no answer, -1 a refusal), with
// the outcome's name. The exit code is 1 when a command failed, 2 on bad usage.
//
// It speaks as the browser does: the tablet's application id, and this device described with the
// size of the screen it would show on; without a display (neither DISPLAY nor WAYLAND_DISPLAY, and
// no QT_QPA_PLATFORM) that is the offscreen platform's screen.
//
// The user is the home's remembered one, signed in again as the browser does at start, so the
// account service must answer. The file-sync service is the home's setting "fileSyncHost" (the
// user default "ServiceSettings", read as the browser reads it); --file-sync-host stores it there
// first, and so do --push-host, --device-host and --transfer-host for "pushHost", "deviceHost" and
// "transferHost". Against the loopback fakes, with build folder B:
//
//   B/tests/fakes/account/vl_fake_account --home H --user alice:secret1 &
//   echo secret1 | B/tests/hosts/account/vl_account --home H signin alice
//   B/tests/cloud/vl_cloud --home H filesync-user H/filesync-user
//   B/tests/fakes/filesync/vl_fake_filesync --user "$(cat H/filesync-user)" &   # prints ADDRESS
//   B/tests/cloud/vl_cloud --home H --file-sync-host ADDRESS put ./a.bin a.bin ls
//
// and for device sends, the push, device and transfer fakes beside them (they print the three
// addresses), with a second home H2 signed in as the same user: a copy of H made before H's
// sign-in (it holds the account fake's settings), then vl_account --home H2 signin alice:
//
//   B/tests/fakes/cloud/vl_fake_cloud --user "$(cat H/filesync-user)" --ca H/account-service-ca.pem &
//   B/tests/cloud/vl_cloud --home H2 --file-sync-host ADDRESS --push-host ADDRESS
//       --device-host ADDRESS --transfer-host ADDRESS devices   # binds H2 (one line)
//   B/tests/cloud/vl_cloud --home H ... devices send DEVICE_ID link https://example.com/
//   B/tests/cloud/vl_cloud --home H2 receive
//
// "filesync-user FILE" writes the user's id and key as the file-sync fake's --user wants them into
// FILE (readable by its owner only) and prints neither. The account fake gives an account a new
// key each time it starts, so the file-sync fake is started again after it.
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/SendFileCloudAppMessageHandler.h"
#include "core/CloudApp/VLDevice.h"
#include "core/Databases/CloudTaskDBItem.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// How long one answer, or the sign-in, may take.
constexpr int kAnswerTimeoutMs = 60000;
// How long the device service may take to bind this device (its retries included), and how long
// the transfer service may take to forget the received items.
constexpr int kBindTimeoutMs = 20000;
constexpr int kForgetTimeoutMs = 10000;

void printLine(const char *what, const QJsonValue &value)
{
    QByteArray text;
    if (value.isObject())
        text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        text = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        text = value.toVariant().toString().toUtf8();
    std::printf("%s: %s\n", what, text.constData());
    std::fflush(stdout);
}

// The transfer service's codes, as the send-file app gives them (its header speaks the engine's).
constexpr int kRefused = -1;
constexpr int kNoAnswer = -2;
constexpr int kSendingLimit = -10;

// The code a result is printed with: the engine's own where it answered, otherwise the code the
// service's answer came to (the sending limit, no answer, or -1: a refusal, nobody signed in, an
// item that cannot be sent, a link refused), so that a failure never reads as success's 0.
int resultCode(const CloudResult &result)
{
    if (result.ok() || result.engineCode != 0)
        return result.engineCode;
    switch (result.outcome) {
    case CloudOutcome::SendingLimit:
        return kSendingLimit;
    case CloudOutcome::NoAnswer:
        return kNoAnswer;
    default:
        return kRefused;
    }
}

// Turns the event loop until done() holds; false after the deadline.
bool waitFor(const std::function<bool()> &done, int timeoutMs = kAnswerTimeoutMs)
{
    return VLDispatch::waitUntil(done, QDeadlineTimer(timeoutMs), 20);
}

// Calls call with a completion and waits for its answer; nullopt when none came in time.
std::optional<CloudResult> awaitResult(const std::function<void(CloudAppDelegate::FileReturnBlock)> &call)
{
    // Shared: an answer after the deadline finds it still there.
    const auto result = std::make_shared<std::optional<CloudResult>>();
    call([result](const CloudResult &answer) { *result = answer; });
    waitFor([&] { return result->has_value(); });
    return *result;
}

// A file-list transfer's start: its key (null when none started) and the local file it transfers.
std::pair<QString, QString> awaitTransfer(
    const std::function<void(CloudAppDelegate::TransferReturnBlock)> &call)
{
    const auto answer = std::make_shared<std::optional<std::pair<QString, QString>>>();
    call([answer](const QString &key, const QString &file) { *answer = std::make_pair(key, file); });
    waitFor([&] { return answer->has_value(); });
    return answer->value_or(std::make_pair(QString(), QString()));
}

// Signs the home's remembered user in, as the browser does at start; false when nobody is
// signed in after.
bool signInRemembered()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    bool announced = false;
    int token = 0;
    VLNotificationCenter::defaultCenter().addObserver(
        &token, VLAccountChangedNotification, [&](const VLNotification &) { announced = true; });
    account->autoLogin();
    waitFor([&] { return announced && !account->isLogining(); });
    VLNotificationCenter::defaultCenter().removeObserver(&token);
    return !account->isDefaultUser();
}

// One transfer of the file lists this run started or continued.
struct Transfer {
    QString key;
    QString path; // the local file: upload source or download destination
    bool reported = false;
};

class CloudSession {
public:
    CloudSession()
        : m_facade(CloudAppDelegate::sharedInstance())
    { }

    bool start()
    {
        m_facade->accountChange();
        if (m_facade->cloudUserID().isEmpty())
            return false;
        m_user = m_facade->cloudUserID();
        if (!m_facade->isCloudEngineStarted())
            std::fprintf(stderr, "the setting \"fileSyncHost\" is empty: every request fails with %s\n",
                cloudOutcomeName(CloudOutcome::NotStarted));
        return true;
    }

    // Runs one command from arguments at index; the index of the next command, or -1 on bad usage.
    int run(const QStringList &arguments, int index)
    {
        const QString command = arguments.at(index);
        const auto argument = [&](int offset) { return arguments.value(index + offset); };
        const auto has = [&](int count) { return index + count < arguments.size(); };
        if (command == QLatin1String("link") && has(1)) {
            // The title is optional: a following word that is a command is not one.
            const bool titled = has(2) && !isCommand(argument(2));
            link(argument(1), titled ? argument(2) : QString());
            return index + (titled ? 3 : 2);
        }
        if (command == QLatin1String("send") && has(3)) {
            send(argument(1), argument(2), argument(3));
            return index + 4;
        }
        if (command == QLatin1String("share") && has(3)) {
            // The message is optional, as a link's title.
            const bool message = has(4) && !isCommand(argument(4));
            share(argument(1), argument(2), argument(3), message ? argument(4) : QString());
            return index + (message ? 5 : 4);
        }
        if (command == QLatin1String("wait") && has(1)) {
            bool number = false;
            const int ms = argument(1).toInt(&number);
            if (!number || ms < 0)
                return -1;
            waitFor(
                [this] {
                    reportEnded();
                    return false;
                },
                ms);
            return index + 2;
        }
        // The commands of no, one or two fixed arguments.
        using Member0 = void (CloudSession::*)();
        using Member1 = void (CloudSession::*)(const QString &);
        using Member2 = void (CloudSession::*)(const QString &, const QString &);
        static const QHash<QString, Member1> one { { "rm", &CloudSession::remove },
            { "text", &CloudSession::text }, { "image", &CloudSession::image },
            { "pause", &CloudSession::pause }, { "continue", &CloudSession::resume },
            { "filesync-user", &CloudSession::writeFileSyncUser } };
        static const QHash<QString, Member2> two { { "put", &CloudSession::put },
            { "get", &CloudSession::get } };
        static const QHash<QString, Member0> none { { "ls", &CloudSession::list },
            { "tabs", &CloudSession::tabs }, { "devices", &CloudSession::devices },
            { "receive", &CloudSession::receive } };
        if (const auto it = none.constFind(command); it != none.cend()) {
            (this->**it)();
            return index + 1;
        }
        if (const auto it = one.constFind(command); it != one.cend() && has(1)) {
            (this->**it)(argument(1));
            return index + 2;
        }
        if (const auto it = two.constFind(command); it != two.cend() && has(2)) {
            (this->**it)(argument(1), argument(2));
            return index + 3;
        }
        return -1;
    }

    // Waits for every transfer that is neither paused nor ended, reporting each end.
    void finish()
    {
        const bool settled = waitFor(
            [this] {
                reportEnded();
                for (const Transfer &transfer : std::as_const(m_transfers)) {
                    if (!transfer.reported && m_facade->fileSyncCloudTaskIsRunning(transfer.key))
                        return false;
                }
                return true;
            },
            24 * 3600 * 1000);
        if (!settled)
            m_failed = true;
        // What is still pending now is paused: said once, so a person knows what to continue.
        for (Transfer &transfer : m_transfers) {
            if (!transfer.reported)
                printLine("paused", QJsonObject { { "key", transfer.key }, { "path", transfer.path } });
        }
        m_facade->applicationWillTerminate();
    }

    bool failed() const { return m_failed; }

    // Prints the end of each transfer whose task is gone, once: its row says how it ended.
    void reportEnded()
    {
        for (Transfer &transfer : m_transfers) {
            if (transfer.reported || (!transfer.key.isNull() && m_facade->hasFileSyncCloudTask(transfer.key)))
                continue;
            transfer.reported = true;
            const std::optional<CloudTaskDBItem> row
                = FileDBManager::getCloudTaskDBItemAtPathForUser(transfer.path, m_user);
            const bool done = row && row->cloudTaskStatus == VLCloudTaskStatusFinished;
            m_failed = m_failed || !done;
            printRow(done ? "done" : "failed", transfer.path);
        }
    }

    static bool isCommand(const QString &word)
    {
        static const QStringList commands { "ls", "put", "get", "rm", "link", "text", "image", "tabs",
            "pause", "continue", "wait", "filesync-user", "devices", "send", "share", "receive" };
        return commands.contains(word);
    }

private:
    void printCode(const char *what, QJsonObject object, std::optional<int> code)
    {
        if (!code) {
            object.insert("error", "no answer");
            m_failed = true;
        } else {
            object.insert("code", *code);
            m_failed = m_failed || *code != 0;
        }
        printLine(what, object);
    }

    // A facade's answer: "code" is 0 on success, else the engine's or the service's code (see
    // resultCode()), and a failure names its outcome.
    void printResult(const char *what, QJsonObject object, std::optional<CloudResult> result)
    {
        if (!result) {
            object.insert("error", "no answer");
            m_failed = true;
        } else {
            object.insert("code", resultCode(*result));
            if (!result->ok())
                object.insert("outcome", cloudOutcomeName(result->outcome));
            m_failed = m_failed || !result->ok();
        }
        printLine(what, object);
    }

    void list()
    {
        // Without the engine nothing of the folder is known: that is no empty folder.
        if (!m_facade->isCloudEngineStarted()) {
            m_failed = true;
            printLine("ls",
                QJsonObject { { "error", "the cloud folder is not known" },
                    { "outcome", cloudOutcomeName(CloudOutcome::NotStarted) } });
            return;
        }
        // The listing shows what the engine knows: ask it for the latest changes first.
        m_facade->updateCloudFolder();
        const auto entries = std::make_shared<std::optional<QJsonArray>>();
        m_facade->getCloudFileListWithReturnBlock([entries](const QList<VLCloudFileItem> &items) {
            QJsonArray listed;
            for (const VLCloudFileItem &item : items) {
                listed.append(QJsonObject { { "path", item.filePath }, { "size", qint64(item.fileSize) },
                    { "dir", item.isDir }, { "modified", item.lastModifyTime } });
            }
            *entries = listed;
        });
        if (!waitFor([&] { return entries->has_value(); })) {
            m_failed = true;
            printLine("ls", QJsonObject { { "error", "no answer" } });
            return;
        }
        printLine("ls", **entries);
    }

    void put(const QString &local, const QString &name)
    {
        const QString path = QFileInfo(local).absoluteFilePath();
        track(local, awaitTransfer([&](CloudAppDelegate::TransferReturnBlock block) {
            m_facade->sendFileAtPathNamed(path, name, std::move(block));
        }).first,
            path);
        printLine(
            "put", QJsonObject { { "key", m_transfers.last().key }, { "path", path }, { "name", name } });
    }

    void get(const QString &name, const QString &local)
    {
        // The file lands in the downloads folder under a free name after LOCAL's file name.
        const auto [key, destination] = awaitTransfer([&](CloudAppDelegate::TransferReturnBlock block) {
            m_facade->getFileToPathNamed(QFileInfo(local).absoluteFilePath(), name, std::move(block));
        });
        track(local, key, destination);
        printLine("get", QJsonObject { { "key", key }, { "path", destination }, { "name", name } });
    }

    void remove(const QString &name)
    {
        printResult("rm", { { "name", name } }, awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->deleteCloudFileNamedWithReturnBlock(name, std::move(block));
        }));
    }

    void link(const QString &url, const QString &title)
    {
        printResult("link", { { "url", url } }, awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->sendURLToCloudWithTitleWithReturnBlock(url, title, std::move(block));
        }));
    }

    void text(const QString &content)
    {
        printResult("text", { { "length", int(content.size()) } },
            awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
                m_facade->sendTextToCloudWithReturnBlock(content, std::move(block));
            }));
    }

    void image(const QString &file)
    {
        const QString path = QFileInfo(file).absoluteFilePath();
        printResult("image", { { "path", path } }, awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->sendImageAtFilePathToCloudWithReturnBlock(path, std::move(block));
        }));
    }

    void tabs()
    {
        std::optional<CloudResult> result;
        QJsonArray tabs;
        m_facade->getAllCloudTabsWithReturnBlock(
            [&](const CloudResult &answer, const QList<CloudAppTabItem> &items) {
                for (const CloudAppTabItem &tab : items) {
                    tabs.append(
                        QJsonObject { { "path", tab.filePath }, { "title", tab.title }, { "url", tab.url } });
                }
                result = answer;
            });
        waitFor([&] { return result.has_value(); });
        printResult("tabs", { { "tabs", tabs } }, result);
    }

    // Waits for this device's binding, so that the user's other devices list it after this run,
    // then prints the user's other devices, online first, one line each.
    void devices()
    {
        const bool hosted = !VLServiceSettings::stringValue(QStringLiteral("deviceHost")).isEmpty();
        const bool bound = hosted && waitFor([this] { return m_facade->isBinded(); }, kBindTimeoutMs);
        // The list may be answered twice when requests overlap: the first answer is printed.
        const auto answer = std::make_shared<std::optional<std::optional<QList<VLDevice>>>>();
        m_facade->getRegisteredDeviceWithReturnBlock([answer](const std::optional<QList<VLDevice>> &devices) {
            if (!answer->has_value())
                *answer = devices;
        });
        waitFor([&] { return answer->has_value(); });
        const std::optional<QList<VLDevice>> devices = answer->value_or(std::nullopt);
        for (const VLDevice &device : devices.value_or(QList<VLDevice>())) {
            printLine("device",
                QJsonObject { { "id", device.deviceID }, { "name", device.deviceName },
                    { "type", device.deviceType }, { "online", device.isOnline } });
        }
        QJsonObject object { { "bound", bound } };
        if (devices)
            object.insert("count", int(devices->size()));
        else
            object.insert("error", "no list");
        m_failed = m_failed || !devices || !bound;
        printLine("devices", object);
    }

    // Sends to one of the user's devices (the id "devices" prints): the code.
    void send(const QString &deviceId, const QString &type, const QString &value)
    {
        const QString item = type == QLatin1String("image") ? QFileInfo(value).absoluteFilePath() : value;
        printResult("send", { { "device", deviceId }, { "type", type } },
            awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
                m_facade->sendToDeviceWithReturnBlock(type, item, deviceId, std::move(block));
            }));
    }

    // Shares with people, their account names separated by commas: the code.
    void share(const QString &targets, const QString &type, const QString &value, const QString &message)
    {
        const QStringList people = targets.split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString item = type == QLatin1String("image") ? QFileInfo(value).absoluteFilePath() : value;
        printResult("share", { { "targets", QJsonArray::fromStringList(people) }, { "type", type } },
            awaitResult([&](CloudAppDelegate::FileReturnBlock block) {
                m_facade->shareWithTargetsWithReturnBlock(type, item, people, message, std::move(block));
            }));
    }

    // Receives every item waiting for this device as the browser does: a link's address is
    // printed, a text or an image lands in the downloads folder and its path is printed. Then waits
    // until the service forgot what was received, so that a later run does not receive it again.
    void receive()
    {
        SendFileCloudAppMessageHandler *handler = m_facade->sendFileCloudAppMessageHandler();
        const std::optional<WaitingList> list = waitingList();
        if (!list || !list->first.ok() || !handler) {
            printResult("receive", {}, list ? std::optional<CloudResult>(list->first) : std::nullopt);
            return;
        }
        QStringList received;
        int firstFailure = 0;
        for (const FileSource &source : list->second) {
            // An item received before whose service was not told is told again, not fetched again.
            if (!handler->needToHandleMessageWithTypeFromDevice(source.path, source.type, source.fromDevice))
                continue;
            const int code = receiveItem(*handler, source);
            if (code == 0)
                received.append(source.path);
            else if (firstFailure == 0)
                firstFailure = code;
        }
        const bool forgotten = waitFor(
            [&] {
                const std::optional<WaitingList> now = waitingList();
                return now && now->first.ok()
                    && std::none_of(received.cbegin(), received.cend(),
                        [&](const QString &path) { return now->second.contains(path); });
            },
            kForgetTimeoutMs);
        const QJsonObject items { { "items", int(list->second.size()) } };
        // An item that did not arrive, or a service that did not forget what arrived (a later run
        // would receive it again), fails the command.
        if (firstFailure != 0) {
            printCode("receive", items, firstFailure);
        } else if (!forgotten) {
            QJsonObject object = items;
            object.insert("error", "the service did not forget the received items");
            printResult("receive", object, CloudResult::of(CloudOutcome::NoAnswer));
        } else {
            printResult("receive", items, CloudResult::of(CloudOutcome::Ok));
        }
    }

    using WaitingList = std::pair<CloudResult, QMap<QString, FileSource>>;
    std::optional<WaitingList> waitingList()
    {
        const auto answer = std::make_shared<std::optional<WaitingList>>();
        m_facade->checkFileListWithReturnBlock(
            [answer](const CloudResult &result, const QMap<QString, FileSource> &sources) {
                *answer = WaitingList(result, sources);
            });
        waitFor([&] { return answer->has_value(); });
        return *answer;
    }

    // 0 when the item was received, else its failure's code.
    int receiveItem(SendFileCloudAppMessageHandler &handler, const FileSource &source)
    {
        QJsonObject object { { "path", source.path }, { "type", source.type },
            { "from", source.fromDevice } };
        const auto result = std::make_shared<std::optional<std::pair<int, QString>>>();
        const auto done = [result](int code, const QString &text) { *result = std::make_pair(code, text); };
        // The handler names the file from the sender's screen name, as for the browser.
        const QString &name = source.screenName;
        if (source.type == QLatin1String("link"))
            handler.getURLFromNameFromDeviceIDWithReturnBlock(source.path, source.fromDevice, done);
        else if (source.type == QLatin1String("text"))
            handler.getTextFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                source.path, name, source.fromDevice, done);
        else if (source.type == QLatin1String("image"))
            handler.getImageFromNameToDownloadsNamedFromDeviceIDWithReturnBlock(
                source.path, name, source.fromDevice, done);
        else
            *result = std::make_pair(-1, QString());
        waitFor([&] { return result->has_value(); });
        if (*result && (*result)->first == 0)
            object.insert(source.type == QLatin1String("link") ? "url" : "file", (*result)->second);
        printCode(
            "received", object, result->has_value() ? std::optional<int>((*result)->first) : std::nullopt);
        return result->has_value() ? (*result)->first : kNoAnswer;
    }

    void pause(const QString &keyOrPath)
    {
        const Transfer transfer = resolve(keyOrPath);
        if (!transfer.key.isNull() && m_facade->hasFileSyncCloudTask(transfer.key)) {
            m_facade->pauseFileSyncCloudTask(transfer.key);
        } else if (!FileDBManager::getCloudTaskDBItemAtPathForUser(transfer.path, m_user)) {
            printCode("pause", { { "path", transfer.path }, { "error", "no such transfer" } }, kRefused);
            return;
        } else {
            m_facade->pauseFileSyncCloudTaskAtFilePath(transfer.path);
        }
        printRow("pause", transfer.path);
    }

    void resume(const QString &keyOrPath)
    {
        const Transfer transfer = resolve(keyOrPath);
        if (!transfer.key.isNull() && m_facade->hasFileSyncCloudTask(transfer.key)) {
            m_facade->continueFileSyncCloudTask(transfer.key);
            track(keyOrPath, transfer.key, transfer.path);
            printRow("continue", transfer.path);
            return;
        }
        // Nothing of this run holds the transfer (it was paused by an earlier run): start it again
        // from its row, as the file lists do; the engine resumes from the partial file.
        const std::optional<CloudTaskDBItem> row
            = FileDBManager::getCloudTaskDBItemAtPathForUser(transfer.path, m_user);
        if (!row) {
            printCode("continue", { { "path", transfer.path }, { "error", "no such transfer" } }, -1);
            return;
        }
        const QString key = awaitTransfer([&](CloudAppDelegate::TransferReturnBlock block) {
            if (row->cloudTaskOperation == VLCloudTaskOperationUpload)
                m_facade->sendFileAtPathNamed(row->taskPath, row->destinationPath, std::move(block));
            else
                m_facade->getFileToPathNamed(row->taskPath, row->destinationPath, std::move(block));
        }).first;
        track(keyOrPath, key, row->taskPath);
        printRow("continue", row->taskPath);
    }

    void writeFileSyncUser(const QString &file)
    {
        VLAccountManager *account = VLAccountManager::sharedInstance();
        QFile out(file);
        const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            && out.write((m_user + QLatin1Char(':') + account->currentUserKey()).toUtf8()) > 0;
        out.close();
        m_failed = m_failed || !written;
        printLine("filesync-user",
            QJsonObject {
                { "user", m_user }, { "file", QFileInfo(file).absoluteFilePath() }, { "written", written } });
    }

    // The transfer a command names: a key of this run, the LOCAL a put or get of this run was
    // given, or a local file's path.
    Transfer resolve(const QString &keyOrPath) const
    {
        for (const Transfer &transfer : m_transfers) {
            if (transfer.key == keyOrPath)
                return transfer;
        }
        const auto given = m_givenPaths.constFind(QFileInfo(keyOrPath).absoluteFilePath());
        const QString path = given != m_givenPaths.cend() ? *given : QFileInfo(keyOrPath).absoluteFilePath();
        return { m_facade->fileSyncCloudTaskIdentifierForFilePath(path), path };
    }

    void track(const QString &given, const QString &key, const QString &path)
    {
        m_givenPaths.insert(QFileInfo(given).absoluteFilePath(), path);
        for (Transfer &transfer : m_transfers) {
            if (transfer.key == key) {
                transfer.reported = false;
                return;
            }
        }
        m_transfers.append({ key, path });
        if (key.isNull())
            m_failed = true; // nobody to run it: reported at once below
    }

    void printRow(const char *what, const QString &path)
    {
        QJsonObject object { { "path", path } };
        if (const std::optional<CloudTaskDBItem> row
            = FileDBManager::getCloudTaskDBItemAtPathForUser(path, m_user)) {
            object.insert("name", row->destinationPath);
            object.insert("status", row->cloudTaskStatus);
            object.insert("progress", row->currentProgress);
            object.insert("length", row->expectedLength);
        }
        printLine(what, object);
    }

    CloudAppDelegate *m_facade;
    QString m_user;
    QList<Transfer> m_transfers;
    // The LOCAL a command was given (absolute) -> the local file of its transfer.
    QHash<QString, QString> m_givenPaths;
    bool m_failed = false;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The cloud services of a browser home, as its remembered signed-in user.\n"
        "Commands (run in order, in one process):\n"
        "  ls                        the cloud folder's entries\n"
        "  put LOCAL NAME            upload LOCAL as NAME (ends are reported as they come)\n"
        "  get NAME LOCAL            download NAME into the downloads folder, named after LOCAL\n"
        "  rm NAME                   delete NAME from the cloud folder\n"
        "  link URL [TITLE]          store a link in the cloud folder\n"
        "  text TEXT                 store a text in the cloud folder\n"
        "  image FILE                store an image in the cloud folder\n"
        "  tabs                      the tabs the user's devices published\n"
        "  pause KEY|LOCAL           pause a transfer\n"
        "  continue KEY|LOCAL        continue a transfer (also one paused by an earlier run)\n"
        "  wait MS                   let transfers run for MS milliseconds\n"
        "  filesync-user FILE        write the user's id and key for vl_fake_filesync --user into FILE\n"
        "  devices                   bind this device; the user's other devices, one line each\n"
        "  send DEVICE TYPE VALUE    send to one of the user's devices: TYPE link (VALUE an\n"
        "                            address), text (the text) or image (a file)\n"
        "  share NAMES TYPE VALUE [MESSAGE]  share with people (account names, comma-separated)\n"
        "  receive                   receive the items waiting for this device"));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("home"), QStringLiteral("The browser home (VL_HOME)."), QStringLiteral("dir") });
    // Each option stores a service address in the home's settings first.
    const QList<std::pair<QString, QString>> hosts { { "file-sync-host", "fileSyncHost" },
        { "push-host", "pushHost" }, { "device-host", "deviceHost" }, { "transfer-host", "transferHost" } };
    for (const auto &[option, setting] : hosts) {
        parser.addOption(
            { option, QStringLiteral("Store this address as the home's setting \"%1\" first.").arg(setting),
                QStringLiteral("address") });
    }
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.process(application);
    const QStringList arguments = parser.positionalArguments();
    if (!parser.isSet(QStringLiteral("home")) || arguments.isEmpty()
        || !CloudSession::isCommand(arguments.first()))
        parser.showHelp(2);
    qputenv("VL_HOME", QDir(parser.value(QStringLiteral("home"))).absolutePath().toUtf8());

    for (const auto &[option, setting] : hosts) {
        if (parser.isSet(option)) {
            VLServiceSettings::setOverride(setting, parser.value(option));
            VLUserDefaults::standardUserDefaults().synchronize();
        }
    }
    // As the browser does at start: the tablet's application id, and the files folder private
    // before anything lands in it.
    VLProjectConfig::setupProjectType(1);
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    VLAccountManager::sharedInstance()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
        AppUtils::currentVersion(), VLCommons::VLAppID(),
        CloudServicesUtils::formateDeviceID(AppUtils::deviceId()), QString(), VLPkgType);
    // Every way out: the managers hand over their last writes, then the program's one end waits
    // for them, and for the cloud engine's work.
    const auto end = [](int status) {
        VLSingleton::cleanupAtTermination();
        return VLProgramEnd::end(status);
    };
    if (!signInRemembered()) {
        std::fprintf(stderr, "nobody is signed in (vl_account --home H signin NAME first)\n");
        return end(1);
    }

    int status = 0;
    {
        CloudSession session;
        if (!session.start()) {
            std::fprintf(stderr, "the cloud services did not start for the signed-in user\n");
            status = 1;
        }
        for (int index = 0; status == 0 && index < arguments.size();) {
            index = session.run(arguments, index);
            session.reportEnded();
            if (index < 0) {
                std::fprintf(stderr, "bad command line (see --help)\n");
                status = 2;
            }
        }
        if (status != 2 && status != 1)
            session.finish();
        if (status == 0 && session.failed())
            status = 1;
    }
    return end(status);
}
