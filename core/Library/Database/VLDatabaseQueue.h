#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class VLDatabase;
class VLDatabaseRowSet;

// One connection behind a mutex: the serial queue of one database file. Blocks run one at a time,
// synchronously, on the thread that asks (any thread). A block must not ask its own queue again:
// that is detected, logged and refused (the inner call returns false without running its block),
// never a deadlock. A block must never wait for the main thread, which itself waits on queues.
//
// A queue made around no connection (a file that could not be opened) runs no block: every
// operation logs the failure and returns false, 0 or null.
class VLDatabaseQueue {
public:
    using Block = std::function<void(VLDatabase *db)>;
    using TransactionBlock = std::function<void(VLDatabase *db, bool *rollback)>;

    explicit VLDatabaseQueue(std::shared_ptr<VLDatabase> database);
    ~VLDatabaseQueue();
    VLDatabaseQueue(const VLDatabaseQueue &) = delete;
    VLDatabaseQueue &operator=(const VLDatabaseQueue &) = delete;

    static std::shared_ptr<VLDatabaseQueue> databaseQueueWithDatabase(std::shared_ptr<VLDatabase> database);

    QString label() const { return m_label; }
    QString path() const; // the connection's file; empty without a connection
    bool isOpen() const; // has a connection that is open

    // Runs the block with the connection; false when it could not run (no connection, re-entry).
    // Result sets the block leaves open are reported in the log.
    bool inDatabase(const Block &block);
    // Runs the block inside an exclusive transaction. Commits unless the block set *rollback; rolls
    // back when the block sets it, when the block throws (the exception then goes on to the
    // caller) and when the commit fails. True only when the transaction was committed. Either way
    // the connection is left outside any transaction, ready for the next block. When it was not
    // committed, failure (if given) hears why: the error of the statement that failed last (the
    // commit's, or one of the block's that led it to roll back), before the rollback cleared it.
    struct Failure {
        QString message;
        bool diskFull = false;
    };
    bool inTransaction(const TransactionBlock &block, Failure *failure = nullptr);
    // Closes the connection (waiting for a running block); later blocks do not run.
    void close();

    // Scalar queries: the first column of the first row, converted; 0, false, 0.0 or null when the
    // statement fails or gives no row. Arguments bind to the "?" placeholders in order.
    int intForQuery(const QString &sql, const QVariantList &arguments = {});
    qint64 longForQuery(const QString &sql, const QVariantList &arguments = {});
    bool boolForQuery(const QString &sql, const QVariantList &arguments = {});
    double doubleForQuery(const QString &sql, const QVariantList &arguments = {});
    QString stringForQuery(const QString &sql, const QVariantList &arguments = {});
    QByteArray dataForQuery(const QString &sql, const QVariantList &arguments = {});
    QDateTime dateForQuery(const QString &sql, const QVariantList &arguments = {}); // seconds since 1970
    // Every row; null when the statement fails, an empty set (with its column names) without rows.
    std::shared_ptr<VLDatabaseRowSet> rowSetForQuery(const QString &sql, const QVariantList &arguments = {});

private:
    bool enter(std::unique_lock<std::mutex> &lock, const char *operation);
    template <typename T, typename Read>
    T scalarForQuery(const QString &sql, const QVariantList &arguments, T none, Read read);

    std::mutex m_mutex; // held while a block runs and while the connection closes
    std::atomic<std::thread::id> m_owner; // the thread running a block, for re-entry detection
    std::shared_ptr<VLDatabase> m_database; // set once at construction (null: no connection)
    QString m_label;
};
