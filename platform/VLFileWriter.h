#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

// Durable writes of the program's small files (user defaults, settings, the account cache) off the
// calling thread. Syncing a file to disk can take half a second while the disk is busy, and a
// sign-in writes dozens of them; the thread that changes a value must not wait for that.
//
// write() hands over a file's whole new content and returns at once. One writer thread puts the
// files on disk one at a time, each in one step (VLAppHome::writePrivateFile: a temporary file
// beside it, mode 0600, synced and renamed over it), so that a crash leaves the old file or the
// new one, never a torn one. Content given again for a file before its write only replaces what
// will be written: the last content of each file is written, and the files are written in the
// order of their last write() calls. Until a file's last content is on disk, pendingContent()
// answers it, so that a reader sees every change at once. The file's folder must exist when write()
// is called (the writer creates none, so a write for a folder removed meanwhile fails and is
// logged).
//
// flush() waits until everything handed over so far is written, up to a deadline. The writes
// still waiting at the end of the application object are flushed then, for at most 3 s. All
// functions are thread-safe.
class VLFileWriter {
public:
    static void write(const QString &path, const QByteArray &bytes);
    // The content handed over for path that is not on disk yet.
    static std::optional<QByteArray> pendingContent(const QString &path);
    // Whether everything was written before the deadline.
    static bool flush(QDeadlineTimer deadline);
    // While held the writer starts no write (as if the disk were slow); for tests.
    static void setHeldForTesting(bool held);
};
