#pragma once

#include <QString>

// Names of the browser side's database files, tables and columns, shared by the schema creators
// and every class that reads or writes these tables.

// Database files (the per-user file lives in each user's folder, the others in the files folder).
extern const QString VLUserDatabase;
extern const QString VLCommonDatabase;
extern const QString VLStatisticsDatabase;
extern const QString VLCacheDatabase;

// Per-user file: visited pages.
extern const QString VLHistoryTable;
extern const QString VLHistoryColumnID;
extern const QString VLHistoryColumnTitle;
extern const QString VLHistoryColumnUrl;
extern const QString VLHistoryColumnVisitCount;
extern const QString VLHistoryColumnLastVisitTime;
extern const QString VLHistoryColumnStatus;
extern const QString VLHistoryColumnIcon;
extern const QString VLHistoryColumnFavicon;

// Per-user file: quick-access tiles.
extern const QString VLQDTable;
extern const QString VLQDColumnID;
extern const QString VLQDColumnTag;
extern const QString VLQDColumnTitle;
extern const QString VLQDColumnURL;
extern const QString VLQDColumnIconURL;
extern const QString VLQDColumnIconPath;
extern const QString VLQDColumnFavIconPath;

// Per-user file: bookmarks and folders.
extern const QString VLBookmarkTable;
extern const QString VLBookmarkColumnID;
extern const QString VLBookmarkColumnParentID;
extern const QString VLBookmarkColumnGUID;
extern const QString VLBookmarkColumnTitle;
extern const QString VLBookmarkColumnUrl;
extern const QString VLBookmarkColumnPosition;
extern const QString VLBookmarkColumnVisits;
extern const QString VLBookmarkColumnSource;
extern const QString VLBookmarkColumnType;
extern const QString VLBookmarkColumnLastModified;
extern const QString VLBookmarkColumnFavicon;
extern const QString VLBookmarkColumnReserved;

// Per-user file: sync bookkeeping and files received from other devices.
extern const QString VLSynInfoTable;
extern const QString VLSynInfoColumnID;
extern const QString VLReceivedFilePathsTable;
extern const QString VLReceivedFilePathsColumnPath;

// Common file: download tasks.
extern const QString VLDownloadTable;
extern const QString VLDownloadColumnID;
extern const QString VLDownloadColumnRequest;
extern const QString VLDownloadColumnURL;
extern const QString VLDownloadColumnMIMEType;
extern const QString VLDownloadColumnTextEncoding;
extern const QString VLDownloadColumnExpectedLength;
extern const QString VLDownloadColumnTempFile;
extern const QString VLDownloadColumnDestFile;
extern const QString VLDownlodaColumnDate;
extern const QString VLDownloadColumnStatus;
extern const QString VLDownloadClolumnCreateTime;

// Common file: file-sync transfers.
extern const QString VLCloudTaskTable;
extern const QString VLCloudTaskColumnTaskPath;
extern const QString VLCloudTaskColumnTaskDestinationPath;
extern const QString VLCloudTaskColumnOperation;
extern const QString VLCloudTaskColumnExpectedLength;
extern const QString VLCloudTaskColumnCurrentProgress;
extern const QString VLCloudTaskColumnStatus;
extern const QString VLCloudTaskColumnCreateTime;
extern const QString VLCloudTaskColumnUserID;
// "operation": which way the file travels.
enum VLCloudTaskOperation { VLCloudTaskOperationUpload = 0, VLCloudTaskOperationDownload = 1 };
// "status" (not the download table's codes, where 3 is paused).
enum VLCloudTaskStatus {
    VLCloudTaskStatusRunning = 1,
    VLCloudTaskStatusFinished = 2,
    VLCloudTaskStatusFailed = 3,
    VLCloudTaskStatusPaused = 4,
};

// Common file: where each local file came from (systemtype 1: the download manager, 0: a cloud transfer).
extern const QString VLFileStatusTable;
extern const QString VLFileStatusColumnPath;
extern const QString VLFileStatusColumnSystemType;

// Statistics file: usage events. A row is one event: its six level texts and, for events that
// have one, an address; "tapcount" counts the taps since the last upload, "value" holds a measured
// value (-1 while the row only counts taps).
extern const QString VLUIUEStatisticsTable;
extern const QString VLUIUEStatisticsColumnID;
extern const QString VLUIUEStatisticsELevel;
extern const QString VLUIUEStatisticsFLevel;
extern const QString VLUIUEStatisticsGLevel;
extern const QString VLUIUEStatisticsHLevel;
extern const QString VLUIUEStatisticsILevel;
extern const QString VLUIUEStatisticsJLevel;
extern const QString VLUIUEStatisticsUrl;
extern const QString VLUIUEStatisticsTapCount;
extern const QString VLUIUEStatisticsValue;
