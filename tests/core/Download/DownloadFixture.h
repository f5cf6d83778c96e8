/*
 * Gives download tests a home with a Documents folder and lets them look behind the download
 * manager's back. Rows are written and read straight through the common database queue, so a test
 * can plant the state of an earlier run or check what the manager stored without asking the
 * manager. File results are judged by comparing SHA-256 hex strings of generated bytes and of the
 * file on disk. A derived fixture that overrides the set-up has to call this one before it uses
 * any of these helpers.
 */
#pragma once

#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Utils/AppUtils.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

// A fresh home with the Documents folder, and direct access to the download rows.
class DownloadFixture : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        // The base set-up runs first because the Documents path made below belongs to the home it
        // prepares.
        VLCoreTestHome::SetUp();
        VLURLProtocol::registerClass();
        addCleanup([] { VLURLProtocol::unregisterClass(); });
        QDir().mkpath(documents());
    }

    static QString documents() { return AppUtils::documentPath(); }
    static QString inDocuments(const QString &name) { return documents() + QLatin1Char('/') + name; }
    static VLDownloadManager *manager() { return VLDownloadManager::sharedInstance(); }

    static std::shared_ptr<VLDatabaseQueue> common()
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
    }

    // A row as a run of the program would have left it.
    static quint32 insertRow(
        const QString &name, int status, qint64 expected = 0, const QByteArray &request = {})
    {
        // Filled in by reference inside the block, so the return below relies on the block having
        // run by then.
        qint64 id = 0;
        common()->inDatabase([&](VLDatabase *db) {
            id = db->insertIntoTableWithContentValues(VLDownloadTable,
                { { VLDownloadColumnDestFile, inDocuments(name) },
                    { VLDownloadColumnTempFile, inDocuments(name) + ".download" },
                    { VLDownloadColumnStatus, status }, { VLDownloadColumnExpectedLength, expected },
                    { VLDownloadColumnRequest, request }, { VLDownloadClolumnCreateTime, 1.0 } });
        });
        return quint32(id);
    }

    static int statusOf(quint32 id)
    {
        return common()->intForQuery(QStringLiteral("SELECT status FROM download WHERE id=?"), { id });
    }
    static QString destOf(quint32 id)
    {
        return common()->stringForQuery(QStringLiteral("SELECT dest_file FROM download WHERE id=?"), { id });
    }
    static qint64 expectedOf(quint32 id)
    {
        // Read as 64 bits, matching the type insertRow takes, so a length above 2 GiB is not cut.
        return common()->longForQuery(
            QStringLiteral("SELECT expected_length FROM download WHERE id=?"), { id });
    }
    static int rowCount() { return common()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM download")); }

    static QByteArray sha256(const QByteArray &bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    static QByteArray sha256OfFile(const QString &path)
    {
        QFile file(path);
        // An unopenable file gives a word that can't equal a 64-digit hex digest, so the
        // comparison fails.
        if (!file.open(QIODevice::ReadOnly))
            return "missing";
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return hash.result().toHex();
    }
    // Bytes that differ at every position, so a shifted or doubled part changes the hash.
    static QByteArray content(int size, int seed = 1)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The same seed repeats the same bytes, and a shorter size is a prefix of a longer one:
        // content(5, 1) equals the first five bytes of content(10, 1). Seed 0 would keep x at zero
        // and make every byte zero.
        quint32 x = 2463534242u * quint32(seed);
        for (int i = 0; i < size; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bytes[i] = char(x);
        }
        return bytes;
    }
};
