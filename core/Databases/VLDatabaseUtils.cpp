/*
 * Turns a user, a user id or a file name into a full database path and asks VLDatabaseManager for
 * the queue of that path. The user functions put the per-user file name behind a user's folder,
 * while the name functions stay inside the files folder. The background functions make the same
 * calls on one shared worker and drop the returned queue: what counts is that the manager has it
 * cached afterwards, so that a later request is answered at once.
 */
#include "core/Databases/VLDatabaseUtils.h"

#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLAppHome.h"
#include "platform/VLDispatch.h"
#include "platform/VLWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseUtils, "vl.core.databaseutils")

std::shared_ptr<VLDatabaseQueue> queueInFolder(const QString &folder)
{
    return VLDatabaseManager::sharedInstance()->databaseQueueWithPath(
        folder + QLatin1Char('/') + VLUserDatabase);
}

} // namespace

std::shared_ptr<VLDatabaseQueue> VLDatabaseUtils::currentUserDatabaseQueue()
{
    return queueInFolder(AppUtils::currentUserPath());
}

std::shared_ptr<VLDatabaseQueue> VLDatabaseUtils::guestUserDatabaseQueue()
{
    return queueInFolder(AppUtils::defaultUserPath());
}

std::shared_ptr<VLDatabaseQueue> VLDatabaseUtils::userDatabaseQueueWithUserID(qint64 userId)
{
    return queueInFolder(AppUtils::userPathWithUserID(userId));
}

namespace {

// The worker is made at the first call and is deliberately not destroyed, so no destructor of it
// runs during static destruction at the end of the process. The three background functions share
// it.
VLWorker &openings()
{
    // Opening keys and perhaps makes or migrates the file on a busy disk: on a thread that may
    // wait. One not started at the quit is dropped (the next use opens it).
    static auto *const opening = new VLWorker(
        { QStringLiteral("user database opening"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    return *opening;
}

} // namespace

void VLDatabaseUtils::openUserDatabaseInBackground(qint64 userId, std::function<void()> then)
{
    // then runs also when the opening threw or was dropped: whoever waits is answered, and the
    // queue is opened where it is next asked for.
    openings().postAndReply<void>([userId] { userDatabaseQueueWithUserID(userId); },
        [then = std::move(then)](const VLWorker::Result<void> &) { then(); }, QCoreApplication::instance());
}

void VLDatabaseUtils::openUserDatabaseInBackground(std::optional<qint64> user)
{
    openings().post([user] {
        if (user)
            userDatabaseQueueWithUserID(*user);
        else
            guestUserDatabaseQueue();
    });
}

void VLDatabaseUtils::openDatabasesInBackground(const QStringList &names, std::function<void()> then)
{
    // The lambda is mutable because it moves then out of its own capture; in a const lambda the
    // move would quietly become a copy.
    openings().post([names, then = std::move(then)]() mutable {
        for (const QString &name : names)
            databaseQueueWithName(name);
        VLDispatch::mainAsync(std::move(then));
    });
}

std::shared_ptr<VLDatabaseQueue> VLDatabaseUtils::databaseQueueWithName(const QString &name)
{
    const QString folder = QDir::cleanPath(AppUtils::VLFilesPath());
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + name);
    // With the folder "/d/files", the name "../x.db" cleans to "/d/x.db" and is refused. The slash
    // at the end of the prefix matters: without it "../files2/x.db", cleaned to "/d/files2/x.db",
    // would pass.
    if (name.isEmpty() || QDir::isAbsolutePath(name) || !path.startsWith(folder + QLatin1Char('/'))) {
        qCWarning(lcDatabaseUtils) << "refused a database name outside the files folder:" << name;
        return VLDatabaseQueue::databaseQueueWithDatabase(nullptr);
    }
    VLAppHome::ensurePrivateFolder(QFileInfo(path).path());
    return VLDatabaseManager::sharedInstance()->databaseQueueWithPath(path);
}

std::shared_ptr<VLDatabaseQueue> VLDatabaseUtils::existingDatabaseQueueWithName(const QString &name)
{
    const QString folder = QDir::cleanPath(AppUtils::VLFilesPath());
    if (name.isEmpty() || QDir::isAbsolutePath(name)
        || !QFileInfo::exists(QDir::cleanPath(folder + QLatin1Char('/') + name)))
        return nullptr;
    // The check above only asks whether the file exists. A name that leads out of the folder to an
    // existing file is still refused by this call, which then gives a queue that runs no block
    // instead of null.
    return databaseQueueWithName(name);
}

QString VLDatabaseUtils::insertSQLWithTableWithColumnNames(
    const QString &table, const QStringList &columnNames)
{
    QStringList placeholders;
    for (int i = 0; i < columnNames.size(); ++i)
        placeholders.append(QStringLiteral("?"));
    // The names are put in unquoted, so they must be plain identifiers. The list of question marks
    // has one per column, and the values have to be bound in the order of columnNames.
    return QStringLiteral("INSERT  INTO %1 (%2) VALUES (%3)")
        .arg(table, columnNames.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
}
