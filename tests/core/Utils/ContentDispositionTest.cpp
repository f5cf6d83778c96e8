// Names as servers send them in Content-Disposition (the public tc2231 cases and the RFC 6266
// example), read into the name a download is stored under.
#include "core/Download/VLDownloadManager.h"
#include "core/Utils/VLContentDisposition.h"
#include "tests/support/VLTestPrinters.h"

#include <gtest/gtest.h>

namespace {

// Each header goes through two steps: fileName parses it, then cleanFileName makes the result fit
// for storage. Where a header names no file, the second step supplies "download". Where both
// filename and filename* are usable, filename* wins in either order; where filename* is malformed,
// the plain one is used.
TEST(ContentDisposition, HeadersGiveTheNameTheServerMeant)
{
    const struct {
        const char *what;
        // Kept as raw bytes because the encoding is part of what is tested. The lone byte E9 is
        // not valid UTF-8 and is read as ISO-8859-1, while C3 A9 is read as UTF-8, and both give
        // the same letter. A \x escape in a literal swallows every hexadecimal digit after it, so
        // a name that goes on with a letter from a to f needs its literal split there.
        QByteArray header;
        // Folder parts are already gone at this stage, and they are cut after decoding:
        // "..%5c..%5cfoo.html" first becomes a path with backslashes, of which "foo.html" remains.
        QString name; // empty: the header names no file (the address names it)
        // Differs from the parsed name where that one could not be stored as it is: quotes turn
        // into underscores, and the leading dot of ".bashrc" is dropped so that the file is not
        // hidden.
        QString stored; // as the downloads keep it
    } cases[] = {
        { "quoted", "attachment; filename=\"foo.html\"", "foo.html", "foo.html" },
        { "token", "attachment; filename=foo.html", "foo.html", "foo.html" },
        { "inline", "inline; filename=\"foo.html\"", "foo.html", "foo.html" },
        { "parameter name in capitals", "attachment; FILENAME=\"foo.html\"", "foo.html", "foo.html" },
        { "semicolon inside quotes", "attachment; filename=\"report;Q3.pdf\"", "report;Q3.pdf",
            "report;Q3.pdf" },
        { "escaped character", "attachment; filename=\"f\\oo.html\"", "foo.html", "foo.html" },
        { "escaped quotes", "attachment; filename=\"\\\"quoting\\\" tested.html\"", "\"quoting\" tested.html",
            "_quoting_ tested.html" },
        { "escapes in another parameter first", "attachment; foo=\"\\\"\\\\\";filename=\"foo.html\"",
            "foo.html", "foo.html" },
        { "ISO-8859-1 bytes", "attachment; filename=\"caf\xE9.txt\"", "caf\u00E9.txt", "caf\u00E9.txt" },
        { "UTF-8 bytes", "attachment; filename=\"caf\xC3\xA9.txt\"", "caf\u00E9.txt", "caf\u00E9.txt" },
        { "percent signs are text", "attachment; filename=\"foo-%41.html\"", "foo-%41.html", "foo-%41.html" },
        { "filename* in ISO-8859-1", "attachment; filename*=iso-8859-1''caf%E9.txt", "caf\u00E9.txt",
            "caf\u00E9.txt" },
        { "filename* in UTF-8", "attachment; filename*=UTF-8''foo-%c3%a4-%e2%82%ac.html",
            "foo-\u00E4-\u20AC.html", "foo-\u00E4-\u20AC.html" },
        { "filename* with a language", "attachment; filename*=UTF-8'en'%e2%82%ac%20rates", "\u20AC rates",
            "\u20AC rates" },
        { "filename* with a blank after =", "attachment; filename*= UTF-8''foo-%c3%a4.html",
            "foo-\u00E4.html", "foo-\u00E4.html" },
        { "filename* after filename",
            "attachment; filename=\"foo-ae.html\"; filename*=UTF-8''foo-%c3%a4.html", "foo-\u00E4.html",
            "foo-\u00E4.html" },
        { "filename* before filename",
            "attachment; filename*=UTF-8''foo-%c3%a4.html; filename=\"foo-ae.html\"", "foo-\u00E4.html",
            "foo-\u00E4.html" },
        { "quoted filename* ignored", "attachment; filename*=\"UTF-8''foo-%c3%a4.html\"", "", "download" },
        { "quoted filename* ignored for filename",
            "attachment; filename*=\"UTF-8''foo-%c3%a4.html\"; filename=\"foo-ae.html\"", "foo-ae.html",
            "foo-ae.html" },
        { "filename* without a charset", "attachment; filename*=''foo-%c3%a4-%e2%82%ac.html", "",
            "download" },
        { "filename* with a broken escape", "attachment; filename*=UTF-8''f%oo.html; filename=\"foo.html\"",
            "foo.html", "foo.html" },
        { "filename* that is not UTF-8", "attachment; filename*=UTF-8''caf%E9.txt; filename=\"cafe.txt\"",
            "cafe.txt", "cafe.txt" },
        { "absolute path", "attachment; filename=\"/foo.html\"", "foo.html", "foo.html" },
        { "Windows path", "attachment; filename=\"\\\\foo.html\"", "foo.html", "foo.html" },
        { "path in filename*", "attachment; filename*=UTF-8''..%5c..%5cfoo.html", "foo.html", "foo.html" },
        { "two filenames: the first", "attachment; filename=\"foo.html\"; filename=\"bar.html\"", "foo.html",
            "foo.html" },
        { "another parameter's name", "attachment; xfilename=foo.html", "", "download" },
        { "no disposition type", "filename=foo.html", "", "download" },
        { "quoted disposition type", "\"attachment\"; filename=foo.html", "", "download" },
        { "quote never closed", "attachment; filename=\"bar", "", "download" },
        { "a hidden file", "attachment; filename=\".bashrc\"", ".bashrc", "bashrc" },
    };
    for (const auto &c : cases) {
        // All the cases share the same two checks, so the trace is what tells which header failed.
        SCOPED_TRACE(c.what);
        const QString name = VLContentDisposition::fileName(c.header);
        EXPECT_EQ(name, c.name);
        // Takes the name just parsed rather than the expected one, so this covers the whole way
        // from header to stored name.
        EXPECT_EQ(VLDownloadManager::cleanFileName(name), c.stored);
    }
}

} // namespace
