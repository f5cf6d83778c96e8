#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>

// What the process does before the application object exists.
class VLStartup {
public:
    // Ignores SIGPIPE, so that a peer closing a socket fails the write instead of ending the
    // program without a report; called first thing, before any socket or database work.
    static void prepareProcess();

    // Null when a display is there to show the window; otherwise one line that says what is
    // missing. Read from the environment given (QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY) the way
    // the toolkit will choose its platform: offscreen and the other platforms that need no display
    // pass.
    static QString displayProblem(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // VLProcessEnvironment::prepareBeforeThreads with the web profile's set-up folder
    // (VLWebProfile::setUpFolder(), in the home as the environment gives it now): the web engine
    // sets its profile up there, not in the desktop's data folder. And the toolkit keeps no disk
    // cache of compiled shader programs of its own (Qt::AA_DisableShaderDiskCache): it reads and
    // writes that cache on the main thread at the first composition of each kind, a third of a
    // second with the disk busy, and the graphics driver's own cache (see
    // warmShaderCacheInBackground()) already spares the compilation. Before the application
    // object, when no thread runs yet.
    static void prepareBeforeThreads();

    // The graphics driver's disk cache of compiled shaders (Mesa's: MESA_SHADER_CACHE_DIR, or
    // "mesa_shader_cache" in the desktop's cache folder), read on a worker at start, newest
    // files first and up to a budget: the main thread reads an entry the first time it composes
    // each kind of drawing, and a file's first reading may wait for the disk (its pages, the
    // journal that records its access time) for a tenth of a second and more while other programs
    // write. Read ahead, the main thread finds them in memory. Nothing when there is no such
    // folder, and on platforms that draw without the driver (offscreen and the like). Needs the
    // application object.
    static void warmShaderCacheInBackground();
    // The folder warmShaderCacheInBackground() reads, as the environment names it; null when
    // there is none.
    static QString shaderCacheFolder();
    // Reads the regular files below folder, newest first, until budgetBytes are read (a file
    // that would go past the budget is left), or until stop() answers true; the paths read, in
    // that order. Any thread.
    static QStringList readShaderCache(
        const QString &folder, qint64 budgetBytes, const std::function<bool()> &stop = {});

    // Reads ahead, on a worker of its own, what the main thread would otherwise first read from
    // the disk while a person waits (see VLReadAhead): the pointer theme's files, the other
    // weights of the fonts in use, then the files the process maps (its program, libraries and
    // plugins, the web engine's data), smallest first, each group up to its budget from the disk.
    // What is in memory already is not read again, so a warm start reads next to nothing. Once
    // per process, after the first page (the start's own reads go first); one line in the log
    // says what it read. Nothing on platforms without a display (offscreen and the like), where
    // no person waits. Needs the application object.
    static void readAheadInBackground();
    struct ReadAheadGroup {
        QStringList files;
        qint64 budgetBytes = 0;
    };
    // What readAheadInBackground() reads, in that order, for a listing of the process's mappings
    // in the form of /proc/self/maps. The fonts' budget keeps a family of many large collections
    // (those of Chinese, Japanese and Korean) from taking the disk for long.
    static QList<ReadAheadGroup> readAheadGroups(
        const QByteArray &maps, const QProcessEnvironment &environment, const QString &home);

    // Starts the connection to the session bus on a worker of the pool. On a desktop platform the
    // toolkit's accessibility bridge makes that connection the first time a widget changes, and
    // waits for it on the main thread (where no bus runs, through the bus's attempt to launch one);
    // begun while the web engine starts, the wait is over before the window is built. Nothing on
    // platforms without the bridge (offscreen and the like). Needs the application object.
    static void connectSessionBusInBackground();
};
