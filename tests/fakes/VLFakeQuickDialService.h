#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

// The update and quick-dial configuration service: "/vovuvuradu/update.jsp" answers the update
// document (resource items and version items) built from the fake's state, and the files it names
// are served below the same origin: resources ("/res/..."), tile icons ("/icons/...", solid PNGs),
// version texts ("/msg/...") and the default tiles' sites ("/site/...", small titled pages).
// "{base}" in any address or file body stands for the fake's base address. The sites' icon,
// "/favicon.ico", is a solid icon (ICO) or, by setFavIconAnswer, a body that is no picture, a 404
// with an HTML body or a 500 carrying the icon; injectDelay("/favicon.ico", ms) holds it back.
//
// The update document can rise with each call (every resource version grows by the number of the
// call), fail (404 or 500 with an HTML body, an empty 200, malformed XML) or be delayed or dropped
// (the base's injectDelay/injectDrop). Requests are counted per path by the base's requestCount().
//
// Thread use: the setters from the test's thread, the handler on the server's thread; the state
// is guarded by a mutex.
class VLFakeQuickDialService : public VLFakeHttpServer {
public:
    struct ResourceItem {
        QString name;
        int version = 1;
        QString url; // "{base}/res/quickdial.xml"
    };
    struct VersionItem {
        QString name; // "browser", "message", ...
        int version = 1;
        QString autoupdate; // "true", "false", another text
        bool hasAutoupdate = true; // false: the attribute is left out
        QString url;
    };
    struct Tile {
        QString title;
        QString url;
        QString iconurl;
    };
    enum class UpdateAnswer { Document, NotFoundHtml, ServerErrorHtml, Empty, Malformed };
    // ServerErrorIcon: a 500 whose body is the icon all the same.
    enum class FavIconAnswer { Icon, NotAnImage, NotFoundHtml, ServerErrorIcon };

    // The default state: resources "quickdial" (.xml) and "topsites" (.json), eight default tiles
    // with icons, and version items "browser" and "message" of version 1 with autoupdate "true".
    VLFakeQuickDialService();

    static QString updatePath() { return QStringLiteral("/vovuvuradu/update.jsp"); }
    static QString favIconPath() { return QStringLiteral("/favicon.ico"); }

    void setResources(const QList<ResourceItem> &items);
    void setVersions(const QList<VersionItem> &items);
    // Rewrites "/res/quickdial.xml" with these tiles.
    void setTiles(const QList<Tile> &tiles);
    // Serves the bytes at the path ("{base}" in the bytes is replaced); a null array removes it.
    void setFile(const QString &path, const QByteArray &bytes, const QByteArray &contentType = "text/plain");
    void setUpdateAnswer(UpdateAnswer answer);
    void setRisingVersions(bool rising);
    // What "/favicon.ico" answers; the icon is 16 x 16 in the colour (0xRRGGBB).
    void setFavIconAnswer(FavIconAnswer answer, quint32 rgb = 0x2a7fd4);
    // Serves every file of the folder at "/res/<name>" (a person's own "quickdial.xml" and icons);
    // returns how many were read.
    int loadFolder(const QString &folder);

    // The update document of the next call, as it would be sent.
    QByteArray updateDocument(int call) const;
    static QByteArray solidPng(int width, int height, quint32 rgb);
    // A Windows icon file of one size x size, 32-bit picture in the colour.
    static QByteArray solidIco(int size, quint32 rgb);

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    QByteArray expand(const QByteArray &bytes) const;

    mutable std::mutex m_stateMutex;
    QList<ResourceItem> m_resources;
    QList<VersionItem> m_versions;
    QMap<QString, QPair<QByteArray, QByteArray>> m_files; // path -> (body, content type)
    UpdateAnswer m_answer = UpdateAnswer::Document;
    FavIconAnswer m_favIconAnswer = FavIconAnswer::Icon;
    quint32 m_favIconColour = 0x2a7fd4;
    bool m_rising = false;
    int m_calls = 0;
};
