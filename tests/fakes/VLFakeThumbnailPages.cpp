/*
 * Adds three GET routes to the server it is given and keeps no state of its own. Two of them share
 * one page builder, which takes its colour, and for one route its title, from the request's query;
 * the third sends a fixed page that stalls partway.
 */
#include "tests/fakes/VLFakeThumbnailPages.h"

#include "tests/fakes/VLFakeHttpServer.h"

namespace {

QByteArray colouredPage(const VLFakeHttpRequest &request, bool titled)
{
    QByteArray colour = request.query.queryItemValue(QStringLiteral("color")).toLatin1();
    if (colour.isEmpty())
        colour = "00c000";
    QByteArray head;
    // The title is decoded and then escaped, so "a<b" shows as text and cannot break the markup.
    if (titled)
        head = "<title>"
            + request.query.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded)
                  .toHtmlEscaped()
                  .toUtf8()
            + "</title>";
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head
        + "</head><body style=\"margin:0; background:#" + colour + "; height:3000px\"></body></html>";
}

} // namespace

void addThumbnailPages(VLFakeHttpServer &server)
{
    server.route("GET", "/thumb/page", [](const VLFakeHttpRequest &request) {
        return VLFakeHttpResponse::text(200, colouredPage(request, true), "text/html; charset=utf-8");
    });
    server.route("GET", "/thumb/notitle", [](const VLFakeHttpRequest &request) {
        return VLFakeHttpResponse::text(200, colouredPage(request, false), "text/html; charset=utf-8");
    });
    server.route("GET", "/thumb/endless", [](const VLFakeHttpRequest &) {
        const QByteArray start = "<!DOCTYPE html><html><head><title>Endless</title></head><body>";
        VLFakeHttpResponse response
            = VLFakeHttpResponse::text(200, start + QByteArray(4096, ' '), "text/html; charset=utf-8");
        // Stalls right after the opening markup; the 4096 spaces keep the body longer than that
        // point, so it stays unfinished.
        response.stallAfterBodyBytes = start.size();
        return response;
    });
}
