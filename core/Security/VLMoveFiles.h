#pragma once

#include <QString>

// The one-time conversion of an older installation, which kept everything in the Documents
// folder of the application home: the application's own files move to the files folder, the
// downloads come out of "Documents/downloads" into the Documents folder itself, and the absolute
// paths stored in the databases follow. It runs when the files folder does not exist yet and the
// Documents folder really holds an older layout (hasOlderLayout()), and creates the files folder;
// a files folder that was merely deleted leaves the downloads in Documents alone. Start-up runs it on the
// main thread before anything else touches the files folder.
//
// A file that cannot be moved (its destination exists, for example) stays where it is; nothing
// is deleted that was not moved. "Documents" is always the application home's own folder.
class VLMoveFiles {
public:
    // The whole conversion; does nothing when the files folder exists or no older layout is there.
    static void moveFilesFromDocToLib();
    // Whether Documents holds what only an older release left there: one of its folders
    // ("downloads", "config", "user_default"), a user folder with "vlbrowser.db", or an SQLite
    // "common.db".
    static bool hasOlderLayout();
    // Rewrites the paths in every per-user "vlbrowser.db" and in "common.db" of the files folder.
    static void changePathInDB();
    // The quick-access icon paths of one per-user database (a path relative to the files folder).
    static void changeQDiconPathInDB(const QString &relativePath);
    // The download paths of "common.db" (a path relative to the files folder).
    static void changeDownloadPathInDB(const QString &relativePath);
};
