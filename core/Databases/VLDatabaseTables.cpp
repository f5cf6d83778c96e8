/*
 * Gives the table, column and file names that the database code shares their single definitions,
 * as plain constants without logic. The texts are the names stored in database files on disk, so
 * changing one makes queries miss the table or column in files that already exist, unless a
 * migration renames it there too. The header has to be included here: a const object at namespace
 * scope is otherwise private to its own file, and users of the extern declarations would not link.
 */
#include "core/Databases/VLDatabaseTables.h"

// File names only, without a folder. VLDatabaseUtils joins the first to a user's folder and takes
// names such as the second relative to the files folder, so a constant must not begin with a
// slash.
const QString VLUserDatabase = QStringLiteral("vlbrowser.db");
const QString VLCommonDatabase = QStringLiteral("common.db");
const QString VLStatisticsDatabase = QStringLiteral("statistics.db");
const QString VLCacheDatabase = QStringLiteral("cache.db");

// The key column is "_id" here and in the bookmarks and syninfo tables, but "id" in quickdial_v2,
// download and uiuestatistics. A condition written for one table cannot be copied to another
// without checking this.
const QString VLHistoryTable = QStringLiteral("history");
const QString VLHistoryColumnID = QStringLiteral("_id");
const QString VLHistoryColumnTitle = QStringLiteral("title");
const QString VLHistoryColumnUrl = QStringLiteral("url");
const QString VLHistoryColumnVisitCount = QStringLiteral("visits");
const QString VLHistoryColumnLastVisitTime = QStringLiteral("last_visit");
const QString VLHistoryColumnStatus = QStringLiteral("status");
const QString VLHistoryColumnIcon = QStringLiteral("icon");
const QString VLHistoryColumnFavicon = QStringLiteral("favicon");

const QString VLQDTable = QStringLiteral("quickdial_v2");
const QString VLQDColumnID = QStringLiteral("id");
const QString VLQDColumnTag = QStringLiteral("itemTag");
const QString VLQDColumnTitle = QStringLiteral("title");
const QString VLQDColumnURL = QStringLiteral("url");
const QString VLQDColumnIconURL = QStringLiteral("iconUrl");
const QString VLQDColumnIconPath = QStringLiteral("iconPath");
const QString VLQDColumnFavIconPath = QStringLiteral("favIconPath");

const QString VLBookmarkTable = QStringLiteral("bookmarks");
const QString VLBookmarkColumnID = QStringLiteral("_id");
const QString VLBookmarkColumnParentID = QStringLiteral("parent");
const QString VLBookmarkColumnGUID = QStringLiteral("guid");
const QString VLBookmarkColumnTitle = QStringLiteral("title");
const QString VLBookmarkColumnUrl = QStringLiteral("url");
const QString VLBookmarkColumnPosition = QStringLiteral("position");
const QString VLBookmarkColumnVisits = QStringLiteral("visits");
const QString VLBookmarkColumnSource = QStringLiteral("src");
const QString VLBookmarkColumnType = QStringLiteral("type");
const QString VLBookmarkColumnLastModified = QStringLiteral("last_modiy");
const QString VLBookmarkColumnFavicon = QStringLiteral("favicon");
const QString VLBookmarkColumnReserved = QStringLiteral("reserved");

const QString VLSynInfoTable = QStringLiteral("syninfo");
const QString VLSynInfoColumnID = QStringLiteral("_id");
const QString VLReceivedFilePathsTable = QStringLiteral("received_file_paths");
const QString VLReceivedFilePathsColumnPath = QStringLiteral("path");

// The download manager also spells some of these names out inside SQL text: "download", "id",
// "status", "dest_file" and "temp_file". A new value here has to be carried into those statements
// by hand, since the compiler cannot notice the difference.
const QString VLDownloadTable = QStringLiteral("download");
const QString VLDownloadColumnID = QStringLiteral("id");
const QString VLDownloadColumnRequest = QStringLiteral("request");
const QString VLDownloadColumnURL = QStringLiteral("url");
const QString VLDownloadColumnMIMEType = QStringLiteral("mime_type");
const QString VLDownloadColumnTextEncoding = QStringLiteral("text_encoding");
const QString VLDownloadColumnExpectedLength = QStringLiteral("expected_length");
const QString VLDownloadColumnTempFile = QStringLiteral("temp_file");
const QString VLDownloadColumnDestFile = QStringLiteral("dest_file");
const QString VLDownlodaColumnDate = QStringLiteral("date");
const QString VLDownloadColumnStatus = QStringLiteral("status");
const QString VLDownloadClolumnCreateTime = QStringLiteral("create_time");

const QString VLCloudTaskTable = QStringLiteral("cloudtask");
const QString VLCloudTaskColumnTaskPath = QStringLiteral("taskpath");
const QString VLCloudTaskColumnTaskDestinationPath = QStringLiteral("taskdestinationpath");
const QString VLCloudTaskColumnOperation = QStringLiteral("operation");
const QString VLCloudTaskColumnExpectedLength = QStringLiteral("expectedlength");
const QString VLCloudTaskColumnCurrentProgress = QStringLiteral("currentprogress");
const QString VLCloudTaskColumnStatus = QStringLiteral("status");
const QString VLCloudTaskColumnCreateTime = QStringLiteral("create_time");
const QString VLCloudTaskColumnUserID = QStringLiteral("user_id");

// The download manager's renames update this table with literal SQL naming "filestatus" and
// "filepath", so these two texts and that SQL must stay the same.
const QString VLFileStatusTable = QStringLiteral("filestatus");
const QString VLFileStatusColumnPath = QStringLiteral("filepath");
const QString VLFileStatusColumnSystemType = QStringLiteral("systemtype");

const QString VLUIUEStatisticsTable = QStringLiteral("uiuestatistics");
const QString VLUIUEStatisticsColumnID = QStringLiteral("id");
const QString VLUIUEStatisticsELevel = QStringLiteral("elevel");
const QString VLUIUEStatisticsFLevel = QStringLiteral("flevel");
const QString VLUIUEStatisticsGLevel = QStringLiteral("glevel");
const QString VLUIUEStatisticsHLevel = QStringLiteral("hlevel");
const QString VLUIUEStatisticsILevel = QStringLiteral("ilevel");
const QString VLUIUEStatisticsJLevel = QStringLiteral("jlevel");
const QString VLUIUEStatisticsUrl = QStringLiteral("url");
const QString VLUIUEStatisticsTapCount = QStringLiteral("tapcount");
const QString VLUIUEStatisticsValue = QStringLiteral("value");
