/*
 * Serves a fixed set of HTML pages for exercising article detection and next-page following. The
 * constructor registers a GET route per page, and nearly all of them are built by articlePage(),
 * so they share one layout and differ in text, next link and extra markup. The handlers capture
 * nothing and give the same answer each time.
 */
#include "tests/fakes/VLFakeArticleOrigin.h"

namespace {

VLFakeHttpResponse html(const QByteArray &body)
{
    return VLFakeHttpResponse::text(200, body, "text/html; charset=utf-8");
}

} // namespace

QByteArray VLFakeArticleOrigin::articlePage(
    const QByteArray &title, const QByteArray &text, const QByteArray &next, const QByteArray &extra)
{
    // The arguments go into the markup unescaped. The hostile page depends on this, and other
    // callers must pass text that is already valid HTML.
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title
        + "</title></head><body><nav><a href=\"/\">Site</a></nav><article><h1>" + title + "</h1>";
    for (int i = 0; i < 4; ++i)
        page += "<p>" + text + " The story goes on with more words so that it reads as an article.</p>";
    page += extra + "</article>";
    // The link stands outside the article element, and an empty next leaves it out, which is how
    // the last page of a chain ends.
    if (!next.isEmpty())
        page += "<a rel=\"next\" href=\"" + next + "\">Next</a>";
    return page + "</body></html>";
}

VLFakeArticleOrigin::VLFakeArticleOrigin()
{
    route("GET", "/a/1",
        [](const VLFakeHttpRequest &) { return html(articlePage("First page", "First", "/a/2")); });
    route("GET", "/a/2",
        [](const VLFakeHttpRequest &) { return html(articlePage("Second page", "Second", "/a/3")); });
    route("GET", "/a/3",
        [](const VLFakeHttpRequest &) { return html(articlePage("Third page", "Third", {})); });
    route("GET", "/plain", [](const VLFakeHttpRequest &) {
        return html("<!DOCTYPE html><html><head><title>Plain</title></head><body><a "
                    "href=\"/a/1\">one</a></body></html>");
    });
    route("GET", "/a/broken",
        [](const VLFakeHttpRequest &) { return html(articlePage("Broken", "Broken", "/a/fail")); });
    route("GET", "/a/fail", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(500, "<html><body>failure</body></html>", "text/html");
    });
    route("GET", "/a/iframe", [](const VLFakeHttpRequest &) {
        return html(articlePage("Framed", "Framed", {}, "<iframe id=\"inner\" src=\"/page.html\"></iframe>"));
    });
    // The tagged address carries its path percent-encoded: "%2Fecho" decodes to "/echo".
    route("GET", "/a/link", [](const VLFakeHttpRequest &) {
        return html(articlePage("Links", "Links", {},
            "<p><a id=\"plain\" href=\"/page.html\">plain link</a> <a id=\"tagged\" "
            "href=\"vl-newtab:%2Fecho\">tagged link</a></p>"));
    });
    // Each way of running script sets window.ran to its own number, so a test can tell which one
    // ran last: 1 the inline script, 2 the image's error handler, 3 the link, 4 the script after
    // the closing quote and tag, 5 the next-page address. window.broken is set if the paragraph
    // text breaks out of a quoted string.
    route("GET", "/a/hostile", [](const VLFakeHttpRequest &) {
        return html(articlePage("Hostile", "Hostile \"); window.broken = 1; (\" text",
            "javascript:window.ran = 5",
            "<script>window.ran = 1;</script><img id=\"handler\" src=\"/missing.png\" onerror=\"window.ran = "
            "2\">"
            "<a id=\"scripted\" href=\"javascript:window.ran = 3\">scripted</a>"
            "<p id=\"quotes\">\")</script><script>window.ran = 4;</script></p>"));
    });
}
