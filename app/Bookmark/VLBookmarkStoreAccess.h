#pragma once

#include <QString>

#include <functional>

struct Bookmark;
class QObject;
class QWidget;
class VLDatabase;
class VLWorker;

// How the bookmark screens reach the current user's bookmarks: one block on the user's database,
// where a throwing store, a refused write and an unreachable database all come out as false (the
// cause is logged), and the one alert that tells the person nothing was changed. GUI thread.
namespace VLBookmarkStoreAccess {

// Runs the block on the current user's database; false when it could not run, threw or answered
// false.
bool run(const std::function<bool(VLDatabase *)> &block);
// The same inside one transaction, rolled back unless the block answers true.
bool runInTransaction(const std::function<bool(VLDatabase *)> &block);
// The same off the main thread, on writes(), with the database of the user signed in at the call
// (the guest's when nobody is): a commit may wait for another program's lock, or for the disk.
// done gets the answer on the main thread, in the order of the calls, while context lives.
void runInTransactionInBackground(
    std::function<bool(VLDatabase *)> block, std::function<void(bool)> done, QObject *context);
// The writer of those blocks, on a thread of its own; the quit waits for every block given to it.
VLWorker &writes();
// The "error" alert with "bookmark_store_error" over the owner's window.
void showStoreError(QWidget *owner);
// Deleting a folder takes everything in it: a folder that holds entries is deleted only once the
// person has said so in a question over the owner's window ("cancel" keeps it). A link or an empty
// folder goes at once. proceed runs on the answer, never after the owner has gone.
void confirmDelete(QWidget *owner, const Bookmark &entry, const std::function<void()> &proceed);

} // namespace VLBookmarkStoreAccess
