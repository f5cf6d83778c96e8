// Drives the account services of a home from the command line and prints each result dictionary
// as JSON. Passwords are read from the standard input, never from the arguments; nothing printed
// holds a password, its hash, the session key or the session token. It speaks as the browser
// does: the tablet's application id.
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLAppHome.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgramEnd.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace {

// A user as it may be shown: no password, key or token.
QJsonObject shownUser(const VLUser &user)
{
    // The fields are named one by one, so a field added to the user type stays out of the output
    // until it is listed here.
    QJsonObject object { { "userName", user.userName }, { "nickName", user.nickName },
        { "regionDomain", user.regionDomain }, { "avatarUrl", user.avatarUrl },
        { "avatarFilePath", user.avatarFilePath }, { "grade", user.grade }, { "onlineTime", user.onlineTime },
        { "point", user.point }, { "status", user.status }, { "updateTime", user.updateTime } };
    // The uid is optional; without one the key is left out rather than printed as null.
    if (user.uid)
        object.insert("uid", *user.uid);
    return object;
}

void print(const QString &what, const QVariantMap &dictionary)
{
    QJsonObject object;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        // The exact type is compared as well, because canConvert also accepts values that are
        // merely convertible. A user must take this branch, since shownUser is what limits the
        // fields printed.
        if (it.value().canConvert<VLUser>() && it.value().metaType() == QMetaType::fromType<VLUser>())
            object.insert(it.key(), shownUser(it.value().value<VLUser>()));
        else
            object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    std::printf(
        "%s: %s\n", qPrintable(what), QJsonDocument(object).toJson(QJsonDocument::Compact).constData());
    // Output to a pipe is buffered, so flush to let a reader see each result before the next wait
    // begins.
    std::fflush(stdout);
}

QString readPassword()
{
    // The stream may read ahead of the line it returns, so a command calls this once and keeps the
    // answer. The line end is stripped; at the end of the input the password is empty.
    QTextStream in(stdin);
    return in.readLine();
}

// Waits for a result block's dictionary.
QVariantMap await(const std::function<void(VLAccountManager::ResultBlock)> &call)
{
    // The optional tells "no answer yet" from an answer with an empty dictionary.
    std::optional<QVariantMap> result;
    // The block writes to a local of this function, so it must not be called after await has
    // returned. It may answer at once, inside the call; the loop is then skipped. There is no
    // deadline here: the wait ends only with an answer.
    call([&](const QVariantMap &r) { result = r; });
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return *result;
}

// Waits (at most timeoutMs) for a notification; whether it came.
bool awaitNotification(const QString &name, int timeoutMs)
{
    bool posted = false;
    int token = 0;
    // The address of the local token identifies this one registration. Listening starts here, so a
    // notification posted before this call goes unseen and the wait runs to its deadline.
    VLNotificationCenter::defaultCenter().addObserver(
        &token, name, [&](const VLNotification &) { posted = true; });
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    // The timer lives in the same event loop, so its expiry is itself an event that wakes the
    // wait.
    while (!posted && deadline.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The observer holds a reference to a local and must be gone before the function returns.
    VLNotificationCenter::defaultCenter().removeObserver(&token);
    return posted;
}

// Signs the remembered user in, as the browser does at start; false when nobody is signed in after.
bool signInRemembered(VLAccountManager *manager)
{
    manager->autoLogin();
    // The return value is not used: a timeout does not mean failure, because the sign-in may still
    // be running. The loop below waits for it to end, and only then is the user looked at.
    awaitNotification(VLAccountChangedNotification, 15000);
    while (manager->isLogining())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (manager->isDefaultUser()) {
        std::printf("nobody is signed in (sign in with option 2 first)\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Account services of a browser home.\n"
                       "Commands:\n"
                       "  signin NAME [OPTION]            (password on stdin; option 0, 1 or 2, default 2)\n"
                       "  signup NAME [COUNTRY VCODE]     (password on stdin; by e-mail without a code)\n"
                       "  vcode MOBILE COUNTRY\n"
                       "  country\n"
                       "  profile                         (the remembered user)\n"
                       "  avatar FILE.jpg                 (the remembered user)\n"
                       "  signout                         (the remembered user)"));
    parser.addHelpOption();
    parser.addOption(
        { QStringLiteral("home"), QStringLiteral("The browser home (VL_HOME)."), QStringLiteral("dir") });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    parser.process(app);
    const QStringList arguments = parser.positionalArguments();
    // showHelp prints the usage and exits the process with status 2, so the code below can rely on
    // a home and on at least one argument.
    if (!parser.isSet(QStringLiteral("home")) || arguments.isEmpty()) {
        parser.showHelp(2);
    }
    // Set before the first use of the paths and the account manager below. A relative folder is
    // resolved against the current directory.
    qputenv("VL_HOME", QDir(parser.value(QStringLiteral("home"))).absolutePath().toUtf8());

    // As the browser does at start: the tablet's application id, and the files folder private
    // before anything lands in it.
    VLProjectConfig::setupProjectType(1);
    VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
    VLAccountManager *manager = VLAccountManager::sharedInstance();
    manager->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(AppUtils::currentVersion(),
        VLCommons::VLAppID(), CloudServicesUtils::formateDeviceID(AppUtils::deviceId()), QString(),
        VLPkgType);

    const QString command = arguments.first();
    // value() gives an empty string past the end, so optional arguments need no check: a signup
    // with only a name passes an empty country and code, which is the e-mail way.
    const auto argument = [&](int i) { return arguments.value(i); };
    // Every way out of a command: the managers hand over their last writes, then the program's one
    // end waits for them.
    const auto end = [](int status) {
        VLSingleton::cleanupAtTermination();
        return VLProgramEnd::end(status);
    };
    // The count includes the command itself, so 2 means that a name was given. A signin or signup
    // without one falls through to the help at the end.
    if (command == QLatin1String("signin") && arguments.size() >= 2) {
        const QString password = readPassword();
        // Text that is no number becomes option 0, not the default of 2.
        const int option = arguments.size() > 2 ? argument(2).toInt() : 2;
        print("signin", await([&](VLAccountManager::ResultBlock block) {
            manager->loginAsAccountPasswordRegionDomainOptionResult(
                argument(1), password, QString(), option, block);
        }));
        // Asked whatever the answer was; the second line appears only when the manager has a
        // current user.
        if (const std::optional<VLUser> user = manager->currentUser())
            print("user", { { "user", QVariant::fromValue(*user) } });
    } else if (command == QLatin1String("signup") && arguments.size() >= 2) {
        const QString password = readPassword();
        print("signup", await([&](VLAccountManager::ResultBlock block) {
            manager->signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
                argument(1), password, argument(2), argument(3), block);
        }));
    } else if (command == QLatin1String("vcode") && arguments.size() >= 3) {
        print("vcode", await([&](VLAccountManager::ResultBlock block) {
            manager->getVerifyCodeWithMobileCountryCodeResult(argument(1), argument(2), block);
        }));
    } else if (command == QLatin1String("country")) {
        print("country",
            await([&](VLAccountManager::ResultBlock block) { manager->getCountryNameWithResult(block); }));
    } else if (command == QLatin1String("profile")) {
        if (!signInRemembered(manager))
            return end(1);
        // The sign-in's own change of user already asked nothing: ask now.
        manager->updateProfile();
        // The user is printed in either case; without an answer it shows what the manager already
        // held.
        const bool updated = awaitNotification(VLAccountProfileUpdatedNotification, 15000);
        std::printf("profile %s\n", updated ? "updated" : "not answered");
        print("user", { { "user", QVariant::fromValue(*manager->currentUser()) } });
    } else if (command == QLatin1String("avatar") && arguments.size() >= 2) {
        if (!signInRemembered(manager))
            return end(1);
        QFile file(argument(1));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(argument(1)));
            return end(1);
        }
        // The call runs once, inside await, so readAll delivers the whole file. The content is
        // passed on as it is; the .jpg in the usage text is not checked here.
        const QVariantMap result = await([&](VLAccountManager::ResultBlock block) {
            manager->replaceAvatarWithImageResult(file.readAll(), block);
        });
        print("avatar", result);
        // Only an accepted picture is followed by a download to wait for. A missing "result" key
        // counts as false.
        if (result.value("result").toBool()) {
            const bool saved = awaitNotification(VLAccountAvatarDownloadedNotification, 15000);
            std::printf("picture %s\n", saved ? "downloaded" : "not downloaded");
            print("user", { { "user", QVariant::fromValue(*manager->currentUser()) } });
        }
    } else if (command == QLatin1String("signout")) {
        // Signing out needs a signed-in user, so the remembered one is signed in first; when that
        // fails, nothing is withdrawn and the status is 1.
        if (!signInRemembered(manager))
            return end(1);
        manager->logoutAndClearUserData(false);
        std::printf("signed out; automatic sign-in withdrawn\n");
    } else {
        // Reached by an unknown command or one with too few arguments. showHelp exits with status
        // 2 by itself, so end() does not run on this path.
        parser.showHelp(2);
    }
    // Status 0 says that the command ran to its end, not that the service agreed: a refused signin
    // also ends here, and its outcome is in the printed dictionary.
    return end(0);
}
