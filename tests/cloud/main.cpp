// Acts as the signed-in user of a browser home through the cloud facade, so that a person can try
// the cloud folder, the stores of links, texts and images, and the published tabs from the
// command line:
//
//   vl_cloud --home H [--file-sync-host ADDRESS] COMMAND...
//
// The commands run in order in one process, so a transfer started by one command can be paused
// and continued by later ones; at the end the program waits for the transfers still running, then
// quits as the browser does (running transfers are marked paused, partial files stay, and a later
// "continue" resumes them). Each result is one line, JSON where it has fields; nothing printed
// holds the user's key or the engine's token. The exit code is 1 when a command failed, 2 on bad
// usage.
//
// The user is the home's remembered one, signed in again as the browser does at start, so the
// account service must answer. The file-sync service is the home's setting "fileSyncHost" (the
// user default "ServiceSettings", read as the browser reads it); --file-sync-host stores it there
// first. Against the loopback fakes, with build folder B:
//
//   B/tests/fakes/account/vl_fake_account --home H --user alice:secret1 &
//   echo secret1 | B/tests/hosts/account/vl_account --home H signin alice
//   B/tests/cloud/vl_cloud --home H filesync-user H/filesync-user
//   B/tests/fakes/filesync/vl_fake_filesync --user "$(cat H/filesync-user)" &   # prints ADDRESS
//   B/tests/cloud/vl_cloud --home H --file-sync-host ADDRESS put ./a.bin a.bin ls
//
// "filesync-user FILE" writes the user's id and key as the file-sync fake's --user wants them into
// FILE (readable by its owner only) and prints neither. The account fake gives an account a new
// key each time it starts, so the file-sync fake is started again after it.
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Databases/CloudTaskDBItem.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

// How long one answer, or the sign-in, may take.
constexpr int kAnswerTimeoutMs = 60000;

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

// Turns the event loop until done() holds; false after the deadline.
bool waitFor(const std::function<bool()> &done, int timeoutMs = kAnswerTimeoutMs)
{
    return VLDispatch::waitUntil(done, QDeadlineTimer(timeoutMs), 20);
}

// Calls call with a completion and waits for its code; nullopt when none came in time.
std::optional<int> awaitCode(const std::function<void(CloudAppDelegate::FileReturnBlock)> &call)
{
    std::optional<int> code;
    call([&code](int answer) { code = answer; });
    waitFor([&] { return code.has_value(); });
    return code;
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
            std::fprintf(stderr, "the setting \"fileSyncHost\" is empty: every request fails with %d\n",
                CloudAppDelegate::NotStarted);
        return true;
    }

    // Runs one command from arguments at index; the index of the next command, or -1 on bad usage.
    int run(const QStringList &arguments, int index)
    {
        const QString command = arguments.at(index);
        const auto argument = [&](int offset) { return arguments.value(index + offset); };
        const auto has = [&](int count) { return index + count < arguments.size(); };
        if (command == QLatin1String("ls")) {
            list();
            return index + 1;
        }
        if (command == QLatin1String("tabs")) {
            tabs();
            return index + 1;
        }
        if (command == QLatin1String("link") && has(1)) {
            // The title is optional: a following word that is a command is not one.
            const bool titled = has(2) && !isCommand(argument(2));
            link(argument(1), titled ? argument(2) : QString());
            return index + (titled ? 3 : 2);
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
        // The commands of one or two fixed arguments.
        using Member1 = void (CloudSession::*)(const QString &);
        using Member2 = void (CloudSession::*)(const QString &, const QString &);
        static const QHash<QString, Member1> one { { "rm", &CloudSession::remove },
            { "text", &CloudSession::text }, { "image", &CloudSession::image },
            { "pause", &CloudSession::pause }, { "continue", &CloudSession::resume },
            { "filesync-user", &CloudSession::writeFileSyncUser } };
        static const QHash<QString, Member2> two { { "put", &CloudSession::put },
            { "get", &CloudSession::get } };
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
            "pause", "continue", "wait", "filesync-user" };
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

    void list()
    {
        // The listing shows what the engine knows: ask it for the latest changes first.
        m_facade->updateCloudFolder();
        QJsonArray entries;
        m_facade->getCloudFileListWithReturnBlock([&entries](const QList<VLCloudFileItem> &items) {
            for (const VLCloudFileItem &item : items) {
                entries.append(QJsonObject { { "path", item.filePath }, { "size", qint64(item.fileSize) },
                    { "dir", item.isDir }, { "modified", item.lastModifyTime } });
            }
        });
        printLine("ls", entries);
    }

    void put(const QString &local, const QString &name)
    {
        const QString path = QFileInfo(local).absoluteFilePath();
        track(local, m_facade->sendFileAtPathNamed(path, name), path);
        printLine(
            "put", QJsonObject { { "key", m_transfers.last().key }, { "path", path }, { "name", name } });
    }

    void get(const QString &name, const QString &local)
    {
        // The file lands in the downloads folder under a free name after LOCAL's file name.
        QString destination;
        const QString key
            = m_facade->getFileToPathNamed(QFileInfo(local).absoluteFilePath(), name, &destination);
        track(local, key, destination);
        printLine("get", QJsonObject { { "key", key }, { "path", destination }, { "name", name } });
    }

    void remove(const QString &name)
    {
        printCode("rm", { { "name", name } }, awaitCode([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->deleteCloudFileNamedWithReturnBlock(name, std::move(block));
        }));
    }

    void link(const QString &url, const QString &title)
    {
        printCode("link", { { "url", url } }, awaitCode([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->sendURLToCloudWithTitleWithReturnBlock(url, title, std::move(block));
        }));
    }

    void text(const QString &content)
    {
        printCode("text", { { "length", int(content.size()) } },
            awaitCode([&](CloudAppDelegate::FileReturnBlock block) {
                m_facade->sendTextToCloudWithReturnBlock(content, std::move(block));
            }));
    }

    void image(const QString &file)
    {
        const QString path = QFileInfo(file).absoluteFilePath();
        printCode("image", { { "path", path } }, awaitCode([&](CloudAppDelegate::FileReturnBlock block) {
            m_facade->sendImageAtFilePathToCloudWithReturnBlock(path, std::move(block));
        }));
    }

    void tabs()
    {
        std::optional<int> code;
        QJsonArray tabs;
        m_facade->getAllCloudTabsWithReturnBlock([&](int answer, const QList<CloudAppTabItem> &items) {
            for (const CloudAppTabItem &tab : items) {
                tabs.append(
                    QJsonObject { { "path", tab.filePath }, { "title", tab.title }, { "url", tab.url } });
            }
            code = answer;
        });
        waitFor([&] { return code.has_value(); });
        printCode("tabs", { { "tabs", tabs } }, code);
    }

    void pause(const QString &keyOrPath)
    {
        const Transfer transfer = resolve(keyOrPath);
        if (!transfer.key.isNull() && m_facade->hasFileSyncCloudTask(transfer.key))
            m_facade->pauseFileSyncCloudTask(transfer.key);
        else
            m_facade->pauseFileSyncCloudTaskAtFilePath(transfer.path);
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
        const QString key = row->cloudTaskOperation == VLCloudTaskOperationUpload
            ? m_facade->sendFileAtPathNamed(row->taskPath, row->destinationPath)
            : m_facade->getFileToPathNamed(row->taskPath, row->destinationPath);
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
    QCoreApplication application(argc, argv);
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
        "  filesync-user FILE        write the user's id and key for vl_fake_filesync --user into FILE"));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("home"), QStringLiteral("The browser home (VL_HOME)."), QStringLiteral("dir") });
    parser.addOption({ QStringLiteral("file-sync-host"),
        QStringLiteral("Store this file-sync service address in the home's settings first."),
        QStringLiteral("address") });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.process(application);
    const QStringList arguments = parser.positionalArguments();
    if (!parser.isSet(QStringLiteral("home")) || arguments.isEmpty()
        || !CloudSession::isCommand(arguments.first()))
        parser.showHelp(2);
    qputenv("VL_HOME", QDir(parser.value(QStringLiteral("home"))).absolutePath().toUtf8());

    if (parser.isSet(QStringLiteral("file-sync-host"))) {
        VLServiceSettings::setOverride(
            QStringLiteral("fileSyncHost"), parser.value(QStringLiteral("file-sync-host")));
        VLUserDefaults::standardUserDefaults().synchronize();
    }
    // As the browser does at start: the files folder is private before anything lands in it.
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    VLAccountManager::sharedInstance()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
        AppUtils::currentVersion(), VLCommons::VLAppID(),
        CloudServicesUtils::formateDeviceID(AppUtils::deviceId()), QString(), VLPkgType);
    if (!signInRemembered()) {
        std::fprintf(stderr, "nobody is signed in (vl_account --home H signin NAME first)\n");
        VLSingleton::cleanupAtTermination();
        return 1;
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
    VLSingleton::cleanupAtTermination();
    return status;
}
