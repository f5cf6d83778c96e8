/*
 * Builds the web site out of handlers registered with route(): the constructor registers the fixed
 * pages and the small computed answers, and serveTabsPage() adds one more handler for "/". Each
 * handler makes its answer from the request alone, except the tabs handler, which reads the
 * file-sync fake again on every request, so a tab record published later shows up on the next
 * load. Pages refer to each other by absolute path and so stay on the host they were loaded from;
 * otherSiteUrl() is what crosses to another one.
 */
#include "tests/fakes/VLFakeWebOrigin.h"

#include "tests/fakes/VLFakeFileSyncService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

VLFakeHttpResponse html(const QByteArray &body)
{
    return VLFakeHttpResponse::text(200, body, "text/html; charset=utf-8");
}

// Appends without looking for an earlier entry, so a second call with the same name leaves both in
// the list.
void addHeader(VLFakeHttpResponse &response, const QByteArray &name, const QByteArray &value)
{
    response.headers.append(qMakePair(name, value));
}

} // namespace

VLFakeWebOrigin::VLFakeWebOrigin()
{
    route("GET", "/page.html", [](const VLFakeHttpRequest &) {
        return html("<!DOCTYPE html><html><head><title>Page</title>"
                    "<link rel=\"stylesheet\" href=\"/style.css\"><script src=\"/script.js\"></script>"
                    "</head><body><p>Hello</p><img src=\"/image.svg\"></body></html>");
    });
    route("GET", "/frames.html", [](const VLFakeHttpRequest &) {
        return html("<!DOCTYPE html><html><head><title>Frames</title></head>"
                    "<body><iframe id=\"inner\" src=\"/inner.html\"></iframe></body></html>");
    });
    route("GET", "/inner.html", [](const VLFakeHttpRequest &) {
        return html("<!DOCTYPE html><html><body><a id=\"link\" href=\"/echo\">inner</a></body></html>");
    });
    route(
        "GET", "/blank.html", [](const VLFakeHttpRequest &) { return html("<!DOCTYPE html><html></html>"); });
    route("GET", "/style.css", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200, "p { color: blue; }", "text/css");
    });
    route("GET", "/script.js", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200, "window.loadedScript = 1;", "application/javascript");
    });
    route("GET", "/image.svg", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>", "image/svg+xml");
    });
    route("", "/redirect", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r;
        r.status = 302;
        // Without a "to" in the query the value is empty, and the 302 goes out with an empty
        // Location.
        addHeader(r, "Location", request.query.queryItemValue("to").toUtf8());
        return r;
    });
    route("", "/download/", [](const VLFakeHttpRequest &request) {
        VLFakeHttpResponse r;
        // Takes what follows the last slash: "/download/a/report.pdf" gives "report.pdf", and
        // "/download/" gives an empty name.
        const QByteArray name = request.path.mid(request.path.lastIndexOf('/') + 1);
        addHeader(r, "Content-Type", "application/pdf; charset=utf-8");
        addHeader(r, "Content-Disposition", "attachment; filename=\"" + name + "\"");
        r.body = QByteArray(downloadSize, 'x');
        return r;
    });
    route("", "/auth/", [](const VLFakeHttpRequest &request) {
        // The member calls bind before the +, so only "user:password" is encoded and the scheme
        // name stays plain.
        const QByteArray expected = "Basic " + QByteArray(user).append(':').append(password).toBase64();
        if (request.header("authorization") == expected)
            return VLFakeHttpResponse::text(200, "granted");
        VLFakeHttpResponse r = VLFakeHttpResponse::text(401, "denied");
        // The challenge is what makes a browser ask for credentials; a 401 without it would just
        // show the body.
        addHeader(r, "WWW-Authenticate", QByteArray("Basic realm=\"") + realm + "\"");
        return r;
    });
    route("", "/echo", [](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, "echo"); });
}

QString VLFakeWebOrigin::otherSiteUrl(const QString &path) const
{
    return QStringLiteral("http://localhost:%1").arg(port()) + path;
}

void VLFakeWebOrigin::serveTabsPage(const VLFakeFileSyncService *fileSync)
{
    route("GET", "/", [this, fileSync](const VLFakeHttpRequest &request) {
        // The route "/" also receives longer paths that have no handler of their own, so
        // everything but the exact root is turned away here.
        if (request.path != "/")
            return VLFakeHttpResponse::text(404, "not found");
        const QString user = request.query.queryItemValue(QStringLiteral("userid"));
        // The closing slash keeps the match to one device: "dev1/" hides "dev1/a" but not
        // "dev10/a".
        const QString ownFolder = request.query.queryItemValue(QStringLiteral("deviceid")) + QLatin1Char('/');
        QString links;
        const QMap<QString, VLFakeFileSyncEntry> tree = fileSync->tree(user, QStringLiteral("tbsc"));
        for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
            if (it->isDir || it.key().startsWith(ownFolder))
                continue;
            // A record without content, or whose content is not a JSON array, ends up as an empty
            // array and is skipped below.
            const QJsonArray pages = QJsonDocument::fromJson(
                fileSync->fileContent(user, QStringLiteral("tbsc"), it.key()).value_or(QByteArray()))
                                         .array();
            if (pages.isEmpty())
                continue;
            // Starts from the first entry so that a record without a current one still gives a
            // link; if several are marked current, the last of them wins.
            QJsonObject shown = pages.at(0).toObject();
            for (const QJsonValue &page : pages) {
                if (page.toObject().value(QStringLiteral("current")).toBool())
                    shown = page.toObject();
            }
            // Escaping covers quotes too, so a URL cannot end the href attribute early. Both
            // values go through one arg() call because a second call would take a "%20" inside the
            // first value for a placeholder.
            links += QStringLiteral("<li><a class=\"tab\" href=\"%1\">%2</a></li>")
                         .arg(shown.value(QStringLiteral("url")).toString().toHtmlEscaped(),
                             shown.value(QStringLiteral("title")).toString().toHtmlEscaped());
        }
        const QString other = otherSiteUrl(QString());
        return html(
            QStringLiteral("<!DOCTYPE html><html><head><title>Cloud tabs</title></head><body>"
                           "<h1>Tabs of your other devices</h1><ul id=\"tabs\">%1</ul>"
                           "<p><a id=\"same\" href=\"/echo\">same site</a></p>"
                           "<p><a id=\"other\" href=\"%2/page.html\">other site</a></p>"
                           "<p><a id=\"blank\" target=\"_blank\" href=\"/page.html\">new window</a></p>"
                           "<p><a id=\"script\" "
                           "href=\"javascript:document.body.setAttribute('data-ran','1')\">script</a></p>"
                           "<iframe id=\"frame\" src=\"%2/inner.html\"></iframe></body></html>")
                .arg(links, other)
                .toUtf8());
    });
}
