#pragma once

#include <QByteArray>
#include <QString>

// The application's home folder, in place of a sandboxed application's container:
//   <home>/Documents        downloads and the user's files
//   <home>/Library          the files folder "vorlane" lives inside it
//   <home>/Library/Caches
//   <home>/Library/Preferences   the user defaults
//   <home>/tmp              temporary folder
// The root is the one set for testing when there is one, else $VL_HOME when set, else
// $XDG_DATA_HOME/vorlane-browser (XDG_DATA_HOME defaulting to ~/.local/share).
// All functions are thread-safe. The folders of this class are created (with their parents)
// when asked for and made private to the user (mode 0700, an existing folder tightened too); a
// folder the user replaced by a symbolic link is used as it is, its target's mode untouched.
// Creation errors are ignored and surface when a caller writes.
class VLAppHome {
public:
    static QString rootPath();
    // A root that every thread reads before VL_HOME; empty: none, the environment decides. Tests
    // switch homes through it, never through the environment, which the process changes only
    // before its first thread (VLProcessEnvironment). Any thread; a lock guards it.
    static void setRootForTesting(const QString &root);
    static QString rootForTesting();
    static QString documentsPath();
    static QString libraryPath();
    static QString cachesPath();
    static QString preferencesPath();
    static QString temporaryPath();

    // Creates the folder (with its parents) if needed and sets its mode to 0700; answers the path.
    // A symbolic link in the folder's place is neither followed for the mode nor replaced.
    // For the program's own folders inside the home.
    static QString ensurePrivateFolder(const QString &path);
    // Takes every right of the group and of others away from the file (0644 becomes 0600); the
    // owner's rights stay as they are. False when the mode could not be changed.
    static bool makeFilePrivate(const QString &path);
    // Replaces the file with bytes in one step, private to the user (mode 0600 from the first
    // byte): they go to a temporary file beside it, which is synced and renamed over it only once
    // every byte reached it, so a reader finds the old file or the new one, never part of one, and
    // a failed write (a full disk included: a write, the sync or the close that fails) leaves the
    // old file as it was and no temporary file behind. A symbolic link in the file's place stays:
    // the file it names is replaced. The folder must exist. False when the write failed, with the
    // system's reason in *error and whether the disk had no room left (or the file grew past the
    // size allowed) in *diskFull, when given.
    // The temporary file is named after the file and the writing process ("<name>.vltemp-<pid>-"
    // and six characters): a process that ended inside the write (killed, or out of time on a
    // stalled disk) leaves it, and removeLeftoverTemporaryFiles() knows it by its name.
    static bool writePrivateFile(
        const QString &path, const QByteArray &bytes, QString *error = nullptr, bool *diskFull = nullptr);
    // Removes the temporary files of writePrivateFile() that a process no longer running left in
    // the home's folders (not in the downloads, nor in the web engine's storage and caches, which
    // hold no such files); how many. Any thread; it reads the disk.
    static int removeLeftoverTemporaryFiles();

    // Brings Qt's per-application standard locations (QStandardPaths' AppDataLocation,
    // AppLocalDataLocation, CacheLocation and AppConfigLocation), where a library that is given no
    // folder of ours writes, below folder/<application name> instead of the desktop's data, cache
    // and config folders, without touching the environment: it sets the organization name, the
    // one part of those locations that is the program's own, to a path that climbs from the
    // desktop's folder to the root and goes down into folder. (The desktop's folder must exist for
    // the climb; a library creating its location creates a missing one, empty.) Main thread,
    // before the first thread starts: other threads read the name.
    static void keepApplicationLocationsIn(const QString &folder);
};
