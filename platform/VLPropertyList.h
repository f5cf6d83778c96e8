#pragma once

#include "platform/VLFileWriter.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists in the XML form that Foundation writes (and reads). Values map as:
//   dict -> QVariantMap, array -> QVariantList, string -> QString, integer -> qlonglong
//   (qulonglong above the signed range), real -> double, true/false -> bool,
//   date -> QDateTime (UTC, whole seconds), data -> QByteArray.
// Writing also takes QVariantHash and QStringList, the other integer types and float. The output
// is byte for byte Foundation's: the standard header and DOCTYPE, tab indentation, dictionary keys
// in sorted order, only & < > escaped (and CR, as a character reference, so that it survives a
// read), reals as printf("%.17g") with "nan", "+infinity", "-infinity" and "0.0", dates as
// "yyyy-MM-ddTHH:mm:ssZ" in UTC, data in base64 lines. Text with control characters other than
// tab, LF and CR cannot be carried by XML and makes the write fail.
// Reading gives a null QVariant on any failure (missing file, bad XML, unknown element).
// Binary property lists are not supported.
// Files written are private to the user (mode 0600): they hold the user's settings and reports.
// Thread-safe (no shared state).
class VLPropertyList {
public:
    // Content handed to writeInBackground() and not yet on disk is read as the file.
    static QVariant read(const QString &path);
    static QVariant fromXml(const QByteArray &xml);

    // Reads a dictionary that the program keeps and rewrites (user defaults, settings). A file that
    // exists but does not read as a dictionary is moved aside (moveAside()) before anything can
    // overwrite it, and the answer is an empty map, as for a missing file. A file that reads loses
    // the rights of group and others, so that one an older release left readable to all becomes
    // private.
    static QVariantMap readKeptDictionary(const QString &path);
    // Renames the file to "<path>.unreadable-<yyyyMMdd-hhmmss>" (local time; "-2", "-3", ... added
    // when that name is taken) and logs the new path as a warning. Answers the new path, or a null
    // QString when the file could not be moved (logged as well).
    static QString moveAside(const QString &path);

    // Writes atomically (a temporary file renamed over the target, mode 0600), creating the parent
    // folder.
    // Returns false when the value holds a type a property list cannot carry or the write fails.
    static bool write(const QVariant &value, const QString &path);
    // The same, but the file is written by the file writer (VLFileWriter): the caller never waits
    // for the disk, and read() answers the new content at once. False (nothing handed over) when
    // the value cannot be carried or the folder could not be made; the write's outcome comes to
    // answer on the main thread (VLFileWriter::write()), and a failure is logged by the writer. A
    // file is written by one of the two forms only, or a write of the other may land first.
    static bool writeInBackground(
        const QVariant &value, const QString &path, VLFileWriter::Answer answer = {});
    // Whether the file exists on disk or waits for its first write.
    static bool exists(const QString &path);
    static QByteArray toXml(const QVariant &value, bool *ok = nullptr);

    // The value as reading it back after a write would give it (the types above, dates cut to
    // whole seconds in UTC); an invalid QVariant when the value cannot be written.
    static QVariant normalized(const QVariant &value);

    // The text Foundation gives for a string or number (a number's description): strings as they
    // are, booleans "1" or "0", integers in decimal, reals in their shortest exact form ("3.5",
    // "0.1", "1e+20"); a null QString for any other value.
    static QString scalarText(const QVariant &value);
};
