/*
 * Deflates byte buffers into a zip file through minizip. An empty file private to the user is made
 * first, then minizip opens it again, writes the entries one by one under a shared timestamp and
 * closes it. Once minizip has been asked to open the file, a failure also deletes it.
 */
#include "core/Library/ZLib/ZipArchive.h"

#include "platform/VLAppHome.h"

#include <QDateTime>
#include <QFile>

#include <zip.h>

namespace {

zip_fileinfo entryInfo(const QDateTime &when)
{
    // Zeroing leaves dosDate at 0, which makes minizip take the time from tmz_date.
    zip_fileinfo info {};
    const QDate date = when.date();
    const QTime time = when.time();
    info.tmz_date.tm_year = static_cast<uInt>(date.year());
    // QDate counts months from 1 and tm_mon from 0, so March goes in as 2.
    info.tmz_date.tm_mon = static_cast<uInt>(date.month() - 1);
    info.tmz_date.tm_mday = static_cast<uInt>(date.day());
    info.tmz_date.tm_hour = static_cast<uInt>(time.hour());
    info.tmz_date.tm_min = static_cast<uInt>(time.minute());
    info.tmz_date.tm_sec = static_cast<uInt>(time.second());
    return info;
}

bool writeEntry(zipFile zip, const QString &name, const QByteArray &bytes, const zip_fileinfo &info)
{
    if (zipOpenNewFileInZip64(zip, name.toUtf8().constData(), &info, nullptr, 0, nullptr, 0, nullptr,
            Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0)
        != ZIP_OK)
        return false;
    const bool written = bytes.isEmpty()
        || zipWriteInFileInZip(zip, bytes.constData(), static_cast<unsigned>(bytes.size())) == ZIP_OK;
    // The entry is closed even after a failed write, so the close stands left of &&. An empty
    // entry skips the write and is stored with length zero.
    return zipCloseFileInZip(zip) == ZIP_OK && written;
}

} // namespace

bool ZipArchive::writeArchive(const QString &path, const QList<QPair<QString, QByteArray>> &entries)
{
    // The file is made (or emptied) private first: the archive library keeps the mode of the file
    // it truncates, so the entries are never readable to others.
    {
        QFile file(path);
        if (!file.open(
                QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || !VLAppHome::makeFilePrivate(path))
            return false;
    }
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        QFile::remove(path);
        return false;
    }
    const zip_fileinfo info = entryInfo(QDateTime::currentDateTime());
    bool written = true;
    for (const auto &entry : entries) {
        if (!writeEntry(zip, entry.first, entry.second, info)) {
            written = false;
            break;
        }
    }
    written = zipClose(zip, nullptr) == ZIP_OK && written;
    if (!written)
        QFile::remove(path);
    return written;
}
