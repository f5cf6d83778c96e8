#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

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
class VLFakeWebOrigin : public VLFakeHttpServer {
public:
    VLFakeWebOrigin();

    static constexpr const char *realm = "vorlane";
    static constexpr const char *user = "user";
    static constexpr const char *password = "secret";
    // Size of every download body.
    static constexpr int downloadSize = 256 * 1024;

    QString url(const QString &path) const { return baseUrl() + path; }
};
