/*
 * Runs callers' work against one SQLite connection, one block at a time, on the calling thread.
 * Both block runners pass through enter(), which refuses a nested call and takes the mutex, then
 * an OwnerMark records the running thread until the block ends. The scalar and row set queries are
 * short blocks given to inDatabase(), so a refusal there reaches their callers as the default
 * value or null.
 */
#include "core/Library/Database/VLDatabaseQueue.h"

#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcDatabaseQueue, "vl.core.databasequeue")

// Marks the queue as run by this thread for as long as a block runs.
class OwnerMark {
public:
    explicit OwnerMark(std::atomic<std::thread::id> &owner)
        : m_owner(owner)
    {
        m_owner.store(std::this_thread::get_id());
    }
    // A default-constructed id matches no running thread, so the check in enter() fails for
    // everyone between blocks. As a destructor it also runs when a block throws.
    ~OwnerMark() { m_owner.store(std::thread::id()); }

private:
    std::atomic<std::thread::id> &m_owner;
};

} // namespace

VLDatabaseQueue::VLDatabaseQueue(std::shared_ptr<VLDatabase> database)
    : m_database(std::move(database))
{
    // The object's address in hexadecimal: a queue at 0x7f10 is labelled "vl.database.7f10".
    m_label = QStringLiteral("vl.database.%1").arg(quintptr(this), 0, 16);
}

VLDatabaseQueue::~VLDatabaseQueue() = default;

std::shared_ptr<VLDatabaseQueue> VLDatabaseQueue::databaseQueueWithDatabase(
    std::shared_ptr<VLDatabase> database)
{
    return std::make_shared<VLDatabaseQueue>(std::move(database));
}

QString VLDatabaseQueue::path() const
{
    return m_database ? m_database->databasePath() : QString();
}

bool VLDatabaseQueue::isOpen() const
{
    return m_database && m_database->isOpen();
}

// On true the caller's lock holds the mutex; on false it holds nothing.
bool VLDatabaseQueue::enter(std::unique_lock<std::mutex> &lock, const char *operation)
{
    // Must come before locking, since std::mutex is not recursive. Reading the owner without the
    // mutex is enough: only this thread can have stored its own id.
    if (m_owner.load() == std::this_thread::get_id()) {
        qCCritical(lcDatabaseQueue) << operation << "asked of" << m_label << path()
                                    << "from inside one of its own blocks: refused (it would wait on itself)";
        return false;
    }
    lock = std::unique_lock<std::mutex>(m_mutex);
    // Checked under the mutex because close() may have run while this thread waited.
    if (!m_database || !m_database->isOpen()) {
        qCWarning(lcDatabaseQueue) << operation << "on" << m_label << "which has no open database";
        lock.unlock();
        return false;
    }
    return true;
}

bool VLDatabaseQueue::inDatabase(const Block &block)
{
    std::unique_lock<std::mutex> lock;
    if (!enter(lock, "inDatabase"))
        return false;
    // Declared after the lock, so destroyed before it: the owner is cleared while the mutex is
    // still held. In the other order the clearing could wipe the id just stored by the next
    // thread.
    OwnerMark mark(m_owner);
    block(m_database.get());
    if (m_database->hasOpenResultSets())
        qCWarning(lcDatabaseQueue) << "a block on" << path() << "left result sets open";
    return true;
}

bool VLDatabaseQueue::inTransaction(const TransactionBlock &block, Failure *failure)
{
    std::unique_lock<std::mutex> lock;
    if (!enter(lock, "inTransaction")) {
        if (failure)
            *failure = { QStringLiteral("the database could not be used"), false };
        return false;
    }
    OwnerMark mark(m_owner);
    VLDatabase *db = m_database.get();
    const auto keepFailure = [db, failure] {
        if (failure)
            *failure = { db->lastErrorMessage(), db->lastErrorIsDiskFull() };
    };
    if (!db->beginTransaction()) {
        qCWarning(lcDatabaseQueue) << "could not begin a transaction on" << path() << db->lastErrorMessage();
        keepFailure();
        return false;
    }
    bool shouldRollback = false;
    try {
        block(db, &shouldRollback);
    } catch (...) {
        // Result sets of the block would keep the transaction's statements alive.
        db->closeOpenResultSets();
        // The block's rollback flag and the failure argument play no part here; the exception
        // carries the reason.
        db->rollback();
        throw;
    }
    // An unfinished SELECT would otherwise hold its read lock past the commit.
    db->closeOpenResultSets();
    if (shouldRollback) {
        keepFailure();
        db->rollback();
        return false;
    }
    if (!db->commit()) {
        qCWarning(lcDatabaseQueue) << "could not commit on" << path() << db->lastErrorMessage();
        keepFailure();
        // SQLite ends the transaction itself on some errors, such as a full disk, but leaves it
        // open when the commit finds the file busy. One left open would make the next begin fail,
        // as transactions do not nest.
        if (db->inTransaction())
            db->rollback();
        return false;
    }
    return true;
}

void VLDatabaseQueue::close()
{
    std::unique_lock<std::mutex> lock;
    // Does not use enter(), so closing an already closed queue logs no warning.
    if (m_owner.load() == std::this_thread::get_id()) {
        qCCritical(lcDatabaseQueue) << "close asked of" << m_label
                                    << "from inside one of its own blocks: refused";
        return;
    }
    lock = std::unique_lock<std::mutex>(m_mutex);
    if (m_database)
        m_database->close();
}

// Returns none alike for a refused block, a failed statement and an empty result, so a 0 does not
// prove that a row was read.
template <typename T, typename Read>
T VLDatabaseQueue::scalarForQuery(const QString &sql, const QVariantList &arguments, T none, Read read)
{
    T result = none;
    inDatabase([&](VLDatabase *db) {
        auto rs = db->executeQuery(sql, arguments);
        if (rs && rs->next())
            result = read(*rs);
    });
    return result;
}

int VLDatabaseQueue::intForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<int>(sql, arguments, 0, [](VLResultSet &rs) { return rs.intForColumnIndex(0); });
}

qint64 VLDatabaseQueue::longForQuery(const QString &sql, const QVariantList &arguments)
{
    // The explicit qint64 matters: deduced from the literal 0, T would be int and row ids above
    // 2147483647 would be cut.
    return scalarForQuery<qint64>(
        sql, arguments, 0, [](VLResultSet &rs) { return rs.longLongIntForColumnIndex(0); });
}

bool VLDatabaseQueue::boolForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<bool>(
        sql, arguments, false, [](VLResultSet &rs) { return rs.boolForColumnIndex(0); });
}

double VLDatabaseQueue::doubleForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<double>(
        sql, arguments, 0.0, [](VLResultSet &rs) { return rs.doubleForColumnIndex(0); });
}

QString VLDatabaseQueue::stringForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<QString>(
        sql, arguments, QString(), [](VLResultSet &rs) { return rs.stringForColumnIndex(0); });
}

QByteArray VLDatabaseQueue::dataForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<QByteArray>(
        sql, arguments, QByteArray(), [](VLResultSet &rs) { return rs.dataForColumnIndex(0); });
}

QDateTime VLDatabaseQueue::dateForQuery(const QString &sql, const QVariantList &arguments)
{
    return scalarForQuery<QDateTime>(
        sql, arguments, QDateTime(), [](VLResultSet &rs) { return rs.dateForColumnIndex(0); });
}

std::shared_ptr<VLDatabaseRowSet> VLDatabaseQueue::rowSetForQuery(
    const QString &sql, const QVariantList &arguments)
{
    std::shared_ptr<VLDatabaseRowSet> rowSet;
    inDatabase([&](VLDatabase *db) {
        auto rs = db->executeQuery(sql, arguments);
        // Built inside the block, because rs ends with it; after a failed statement rs.get() is
        // null.
        rowSet = VLDatabaseRowSet::rowSetFromResultSet(rs.get());
    });
    return rowSet;
}
