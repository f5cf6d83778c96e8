#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <optional>

class VLDatabaseQueue;

// A user's first sync on this device unites the bookmarks already here with the service's
// document instead of letting the document replace them: the result is the service's tree plus
// every local entry it lacks. A folder is the same folder when its title path from the root is the
// same; a link is the same link when its address is in a folder of the same title path. Entries
// the service lacks keep their place in the local tree and all their columns but the row id and
// the position; they follow the service's entries of their folder, in their local order. A local
// folder the service does not have is added with everything below it.
//
// A folder moved here after the last sync that the service still has at its old place is, by this
// rule, a different folder: it is added at its new path with its links, and the service's folder
// at the old path stays with its own. Both are kept because nothing in the document says that two
// folders are one (it carries no identity but titles), and guessing a move could fold away a
// folder another device filled or placed on purpose; the user can delete the copy they do not
// want, and that deletion syncs as any other change.
//
// Class functions without state; each runs one block of the given queue, on the caller's thread.
class BookmarkFirstSyncMerge {
public:
    // In one transaction: reads the local rows, replaces the table with the document, then adds the
    // local entries the document lacks. Answers how many rows were added (0: the document alone
    // holds everything that was here), or nullopt with the table unchanged when the document does
    // not parse or the table cannot be read or written. generationAfter, when given, gets
    // SynUtils::modificationGeneration() as it was right after the rewrite.
    static std::optional<int> mergeDocumentIntoTable(const std::shared_ptr<VLDatabaseQueue> &queue,
        const QByteArray &document, quint64 *generationAfter = nullptr);

    // Whether the bookmarks table holds a row; true also when it cannot be read, so that the caller
    // goes on to the export, which reports the fault.
    static bool hasRows(const std::shared_ptr<VLDatabaseQueue> &queue);
};
