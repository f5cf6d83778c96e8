#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>

class VLDatabase;
class VLDatabaseQueue;

// The bookmark sync document: the whole bookmarks table of one user as one XML text (root
// "v2fav"), packed with zlib and identified by the MD5 digest of the unpacked bytes; and the
// per-user flag that says the bookmarks changed since the last sync. Class functions without
// state. The writer and reader run inside a block of the user's database queue, on any thread.
class SynUtils {
public:
    // A downloaded document that unpacks to more than this is refused.
    static constexpr std::size_t kMaximumDocumentLength = 64 * 1024 * 1024;

    // The document of the table, UTF-8. Children are written in listing order (no position first,
    // then position, then row id), so a download followed by an upload gives the same order back.
    // A NULL title or address is written as "", a NULL visit count as 0, characters XML 1.0 does
    // not allow are dropped, and a type other than 1 is written as a link. Rows that cannot be
    // reached from the root are not written. Throws a VLException "select error" when a row cannot
    // be read.
    static QByteArray fromDBtoXML(VLDatabase *db);
    // Inserts one row per "e" (link) and "f" (folder) element, ids 1, 2, 3... in document order,
    // each under its innermost enclosing folder, without positions. The table is expected to be
    // empty. Documents with a document type declaration are refused; no entity is fetched. Throws
    // a VLException "xml parse error" on any fault; rows already inserted stay until the caller
    // rolls back.
    static void parseXMLDataToDB(const QByteArray &data, VLDatabase *db);

    // Lower-case hexadecimal MD5 of the bytes.
    static QString md5(const QByteArray &data);
    // One zlib stream (32 KiB window); empty data gives empty data.
    static QByteArray compress(const QByteArray &data);
    // The inflated stream; nullopt when it is damaged, cut off or longer than
    // kMaximumDocumentLength.
    static std::optional<QByteArray> decompress(const QByteArray &data);

    // The reserved attributes of each kind with their defaults.
    static QVariantMap folderReservedDefaults();
    static QVariantMap bookmarkReservedDefaults();

    // The modified flag in the user defaults ("bookmark_modified_<user id>"); a null or empty user
    // has none. Safe from any thread; every change is written to disk at once.
    static void setBMModifiedForUser(const QString &userId);
    static bool isBMModifiedForUser(const QString &userId);
    static void clearBMModifiedForUser(const QString &userId);
    // How many bookmark changes the hooks have counted in this process (any user).
    static quint64 modificationGeneration();
    // Clears the user's flag only when no change was counted since generation; false when one was
    // (the flag then stays, for the next sync to send).
    static bool clearBMModifiedForUserUnlessChangedSince(const QString &userId, quint64 generation);
    // Makes every insert, update or delete of a "bookmarks" row on this connection set the user's
    // modified flag, on whatever thread writes. For a user's own connection, once it is open; the
    // guest's gets none. Installing again on the same connection replaces the user.
    static void installModifiedHookForUser(VLDatabase *db, const QString &userId);

    // What the sync client sends: the packed document, the lower-case MD5 of the unpacked bytes and
    // both lengths.
    struct Upload {
        QByteArray packed;
        QString md5;
        qint64 length = 0;
        qint64 packedLength = 0;
        quint64 generation = 0; // modificationGeneration() when the table was read
    };
    // Writes the table inside one block of the queue; nullopt when the block did not run or the
    // writer failed.
    static std::optional<Upload> prepareUpload(const std::shared_ptr<VLDatabaseQueue> &queue);
    // Unpacks, checks the digest (case ignored), then empties the table and reads the document in
    // one transaction. False, with the table unchanged, on a damaged or cut-off stream, a digest
    // that differs or a document that does not parse. generationAfter, when given, gets
    // modificationGeneration() as it was right after the rewrite.
    static bool applyDownload(const std::shared_ptr<VLDatabaseQueue> &queue, const QByteArray &packed,
        const QString &digest, quint64 *generationAfter = nullptr);
    // The same for a document already unpacked and checked.
    static bool replaceTableWithDocument(const std::shared_ptr<VLDatabaseQueue> &queue,
        const QByteArray &document, quint64 *generationAfter = nullptr);
};
