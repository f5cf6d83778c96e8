#pragma once

#include <QString>

// The application's home folder, in place of a sandboxed application's container:
//   <home>/Documents        downloads and the user's files
//   <home>/Library          the files folder "vorlane" lives inside it
//   <home>/Library/Caches
//   <home>/Library/Preferences   the user defaults
//   <home>/tmp              private temporary folder (mode 0700)
// The root is $VL_HOME when set, else $XDG_DATA_HOME/vorlane-browser (XDG_DATA_HOME defaulting
// to ~/.local/share). The environment is read on every call, so a test can switch homes.
// All functions are thread-safe. The folders of this class are created (with their parents)
// when asked for; creation errors are ignored and surface when a caller writes.
class VLAppHome {
public:
    static QString rootPath();
    static QString documentsPath();
    static QString libraryPath();
    static QString cachesPath();
    static QString preferencesPath();
    static QString temporaryPath();
};
