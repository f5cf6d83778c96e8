#pragma once

#include <QString>

// Where the local files came from, in the "filestatus" table of "common.db".
enum VLFileSystemType { VLFileSystemTypeCloud = 0, VLFileSystemTypeDownload = 1 };

// Class functions over the file-transfer and file-origin tables of "common.db". Any thread.
class FileDBManager {
public:
    // Records (or replaces: the path is the key) where the file at path came from. Failures are
    // logged, not reported.
    static void addFileAtPathWithSystemType(const QString &path, int systemType);
};
