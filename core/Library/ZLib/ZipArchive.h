#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Zip archives written from bytes in memory. Any thread.
class ZipArchive {
public:
    // Writes a new archive at path (replacing whatever file is there), private to the user (mode
    // 0600), with one entry per (name, bytes) in order, each deflated at zlib's default level and
    // dated now. False when the archive could not be written completely; the file is then removed.
    static bool writeArchive(const QString &path, const QList<QPair<QString, QByteArray>> &entries);
};
