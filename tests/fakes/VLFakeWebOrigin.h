#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

class VLFakeFileSyncService;

// A small web site on 127.0.0.1 for the web view and the URL protocol:
//   /page.html             a page with a style sheet, a script and an image (title "Page")
//   /frames.html           a page holding an inner frame (/inner.html)
//   /blank.html            an empty page without title
//   /redirect?to=<path>    302 to <path>
//   /download/<name>       a PDF attachment named after the last path part ("report.pdf"),
//                          with charset, length and Content-Disposition
//   /auth/<anything>       basic authentication, realm "vorlane", user "user", password "secret";
//                          "granted" when the credentials are right, else 401
//   /echo                  plain text "echo"
// and, once serveTabsPage() was called, the cloud tabs page at "/" (see there).
class VLFakeWebOrigin : public VLFakeHttpServer {
public:
    VLFakeWebOrigin();

    static constexpr const char *realm = "vorlane";
    static constexpr const char *user = "user";
    static constexpr const char *password = "secret";
    // Size of every download body.
    static constexpr int downloadSize = 256 * 1024;

    QString url(const QString &path) const { return baseUrl() + path; }
    // This origin under another site's name ("http://localhost:<port>"): the same pages, for
    // links and frames that leave the site.
    QString otherSiteUrl(const QString &path) const;

    // Serves the cloud tabs page "/?userid=<id>&deviceid=<formatted device id>&lang=<cn|en>"
    // (title "Cloud tabs"): one link (class "tab") per tab record that the user's other devices
    // published in fileSync's "tbsc" app (a record is a JSON array of {"current", "title",
    // "url"}; the current entry, else the first, is linked; records below "<deviceid>/" are the
    // viewing device's own and left out). Below the list, by element id: "same" a link to "/echo",
    // "other" a link to otherSiteUrl("/page.html"), "blank" a target=_blank link to "/page.html",
    // "script" a "javascript:" link that sets the body's attribute "data-ran" to "1", and "frame"
    // a frame showing otherSiteUrl("/inner.html"). Other paths below "/" stay unknown (404). The
    // service must outlive this origin's serving.
    void serveTabsPage(const VLFakeFileSyncService *fileSync);
};
