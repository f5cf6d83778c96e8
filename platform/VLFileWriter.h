#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class QObject;

// Durable writes of the program's small files (user defaults, settings, the account cache, the
// configuration, the quick-access files, the open tabs, the avatar) off the calling thread. Syncing
// a file to disk can take seconds while the disk is busy, and a sign-in writes dozens of them; the
// thread that changes a value must not wait for that.
//
// write() hands over a file's whole new content and returns at once. The writer's worker (a
// VLWorker with a thread of its own) puts the files on disk one at a time, each in one step
// (VLAppHome::writePrivateFile: a temporary file beside it, mode 0600, synced and renamed over it),
// so that a crash or a full disk leaves the old file or the new one, never a torn or an empty one.
// Content given again for a file before its write only replaces what will be written: the last
// content of each file is written, and the files are written in the order of their last write()
// calls. Until a file's last content is on disk (or its write failed), pendingContent() answers
// it, and contentOf() and exists() answer what a reader must see, so that every change is seen at
// once. The file's folder must exist when write() is called (the writer creates none, so a write
// for a folder removed meanwhile fails).
//
// A write's answer comes on the main thread once the content is on disk or its write failed (a
// write whose content a later write() of the same file replaced is answered with the outcome of
// that later content), and only while its context lives, when one is given: the owner turns a
// failure into what the person is told. A failure is logged whether or not anyone is answered.
//
// Each file goes to disk through a temporary file of its own naming (VLAppHome::writePrivateFile);
// a process that ended inside a write (killed, or given up on a stalled disk) leaves it, and the
// writer removes such leftovers in its first turn (removeLeftovers()).
//
// The end of the process waits until every write handed over is on disk or has failed, however
// slow the disk, and logs how long that took. Only a disk that completes no write for the stall
// bound (tens of seconds) is given up on, once: the files not written are logged and noted in the
// home, a later end of the same process waits no more, and the next start hears of them from
// takeUnwrittenAtLastExit(). A noted file that still reaches the disk before the process ends
// leaves the note: it holds only what is not on disk. The writer's worker finishes
// at the quit and is quit by its owner: the browser's quit calls flushAtExit() in its step for the
// files, after the managers handed over their last writes, and the crash path calls it before it
// ends the process. Two hooks, registered at the first write, remain for the processes that end
// without the browser's quit (a terminal tool, a start that failed) and for writes handed over
// after that step: the end of the application object (while Qt is still whole) and exit() (a
// tool that calls exit() with its application object alive, or that has none). The crash path
// ends by a signal or abort(), which run neither. Every function is thread-safe.
class VLFileWriter {
public:
    struct Outcome {
        bool written = false;
        QString error; // the system's reason, when not written
        bool diskFull = false; // not written for want of room (or past the file size allowed)
    };
    using Answer = std::function<void(const Outcome &outcome)>;

    // How long the end of the process waits for a disk that completes no write at all.
    static constexpr std::chrono::milliseconds kExitStallBound { 60000 };

    // context, when given, lives on the main thread; the answer is dropped once it is destroyed.
    static void write(
        const QString &path, const QByteArray &bytes, Answer answer = {}, QObject *context = nullptr);
    // The content handed over for path that is not on disk yet.
    static std::optional<QByteArray> pendingContent(const QString &path);
    // What a reader of path must see: the content waiting for the disk, else the file's bytes;
    // nothing when neither exists.
    static std::optional<QByteArray> contentOf(const QString &path);
    // Whether the file exists on disk or waits for its first write.
    static bool exists(const QString &path);

    // Whether everything handed over so far was written (or failed) before the deadline.
    static bool flush(QDeadlineTimer deadline);
    // The end of the process: waits until everything handed over so far is written or failed,
    // for as long as the disk completes a write within stallBound of the last. Logs the wait; past
    // the bound, logs the files not written and notes them for the next start. False then (and
    // when called on the writer's own thread, which cannot wait for itself). Once it gave up, a
    // later call waits no more until the disk has taken every file: it notes what is not written
    // yet and answers false at once.
    static bool flushAtExit(std::chrono::milliseconds stallBound = kExitStallBound);
    // The files an earlier run of this home had accepted but could not put on disk before it
    // ended (logged here); the note goes once read.
    static QStringList takeUnwrittenAtLastExit();
    // Removes, on the writer's thread, the temporary files the writes of ended processes left in
    // the home (VLAppHome::removeLeftoverTemporaryFiles), once per process; the first write()
    // asks for it too. The browser's start asks for it whether or not it writes.
    static void removeLeftovers();

    // While held the writer's worker starts no write (as if the disk were slow); for tests.
    static void setHeldForTesting(bool held);
};
