#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

// One download task as the lists show it, built from a row of the "download" table.
struct VLDownloadFileMsg {
    quint32 downloadFileId = 0; // the task id (row id)
    QString downloadFilePath; // full destination path
    QString downloadFileName; // the last "/" component of the destination path
    QString downloadFileTypePng; // file-type icon name, without ".png"
    QString downloadDate; // local time text of the last start, finish or failure
    int downloadStatus = 0; // VLDownloadStatus code
    float downloadProgress = 0; // 0 to 1; 1 when finished, 0 while the expected length is unknown
    qint64 downloadExpectedFilesize = 0; // -1 or 0 while unknown
    double createTime = 0; // seconds since 1970
};

Q_DECLARE_METATYPE(VLDownloadFileMsg)
