#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// Files the main thread would otherwise first read from the disk while a person waits, brought
// into memory ahead of that moment on another thread. A library's code and data come in page by
// page the first time each page is used: a page that is not in memory then (after the system
// start, or after other programs' work pushed it out) waits for the disk, behind whatever else
// the disk is doing, a tenth of a second and more while other programs write. The same goes for
// the pointer theme's files, read at each pointer shape's first use, and for a font's other
// weights. Any thread; nothing here keeps state.
class VLReadAhead {
public:
    // The regular files a listing in the form of /proc/<pid>/maps shows mapped for reading only
    // and private (the program, its libraries and plugins, data files the libraries map, fonts),
    // each once, in the listing's order. Writable and shared mappings (a database's shared
    // memory), deleted files and the kernel's own entries are left out.
    static QStringList mappedFiles(const QByteArray &maps);

    // The font files in the folders of the font files among files (the other weights and styles
    // of the families the program already uses), each once, not those in files themselves.
    static QStringList fontFamilyFiles(const QStringList &files);

    // The files of the pointer theme as the X cursor library looks them up: the theme named by
    // XCURSOR_THEME, or "default", then the themes each one's index.theme inherits, each in the
    // folders of XCURSOR_PATH (or that library's default list, "~" standing for home): each
    // theme's index.theme and the files of its "cursors" folder.
    static QStringList cursorThemeFiles(const QProcessEnvironment &environment, const QString &home);

    struct Result {
        // The files looked at, in order (those already whole in memory too).
        QStringList files;
        // What had to come from the disk.
        qint64 bytesRead = 0;
    };
    // Brings the parts of each file that are not in memory in, file after file, a megabyte at a
    // time (so that the disk is never handed more than that of ours at once, and a read the
    // main thread makes meanwhile waits behind no more), until budgetBytes came from the disk or
    // stop() answers true. Files that cannot be opened, and anything but regular files, are
    // passed over.
    static Result read(const QStringList &files, qint64 budgetBytes, const std::function<bool()> &stop = {});
};
