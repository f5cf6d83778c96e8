#include "core/Utils/VLPdfInflation.h"

#include "tests/support/VLPdfFixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

using VLPdfFixtures::flate;
using VLPdfFixtures::pdfOfObjects;
using VLPdfFixtures::pdfOfPage;
using VLPdfFixtures::pdfOfPages;
using VLPdfFixtures::runLength;
using VLPdfFixtures::streamText;

constexpr qint64 kMiB = 1024 * 1024;
// A page's streams decoded, a page's images, all streams decoded.
constexpr VLPdfInflation::Limits kLimits { 16 * kMiB, 64 * kMiB, 256 * kMiB };

QByteArray imageEntries(const QByteArray &size, const QByteArray &filter)
{
    return "/Type/XObject/Subtype/Image" + size + "/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter" + filter;
}

// An image object that declares width x height in RGB, with a byte of data.
VLPdfFixtures::Stream declaredImage(int width, int height)
{
    return { imageEntries("/Width " + QByteArray::number(width) + "/Height " + QByteArray::number(height),
                 "/FlateDecode"),
        flate("x") };
}

// A content stream that inflates to the bytes given.
VLPdfFixtures::Stream inflatingContent(qint64 bytes)
{
    return { "/Filter/FlateDecode", flate(QByteArray(bytes, ' ')) };
}

// An image of one bit a pixel behind the filter given, with a few bytes of data.
QByteArray bilevelEntries(const QByteArray &size, const QByteArray &filter)
{
    return "/Type/XObject/Subtype/Image" + size + "/BitsPerComponent 1/ColorSpace/DeviceGray/Filter" + filter;
}

const QByteArray kDraw = "q 600 0 0 800 0 0 cm /Im0 Do Q";

struct Case {
    const char *name;
    QByteArray pdf;
    bool fits;
    qint64 pageImages; // the images of the page that declares most; -1: not looked at
    bool readable = true;
    int pages = -1; // pages read, 0 when the file counted as one; -1: not looked at
};

QList<Case> cases()
{
    const QByteArray gray20000
        = "BI /W 20000 /H 20000 /CS /G /BPC 8 /F /Fl ID\n" + flate(QByteArray(100, '\0')) + "\nEI";
    const QByteArray pastInflationLimit(int(kLimits.inflatedBytes) + 1, '\0');
    return {
        { "a page of vector drawing",
            pdfOfPage({ { "/Filter/FlateDecode", flate("0 0 1 rg 50 50 500 700 re f") } }), true, 0 },
        { "a JPEG 2000 picture within the bound",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 2000/Height 1500", "/JPXDecode"),
                    VLPdfFixtures::jpxCodestream(2000, 1500, 3) } }),
            true, 2000 * 1500 * 3 },
        { "a JPEG 2000 code stream larger than its dictionary says",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 100/Height 100", "/JPXDecode"),
                    VLPdfFixtures::jpxCodestream(20000, 20000, 3) } }),
            false, qint64(20000) * 20000 * 3 },
        { "the same in the JP2 file format",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 100/Height 100", "/JPXDecode"),
                    VLPdfFixtures::jp2File(20000, 20000, 3) } }),
            false, qint64(20000) * 20000 * 3 },
        { "a JPEG 2000 code stream behind zlib",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 100/Height 100", "[/FlateDecode/JPXDecode]"),
                    flate(VLPdfFixtures::jpxCodestream(20000, 20000, 4)) } }),
            false, qint64(20000) * 20000 * 4 },
        { "a JPEG whose frame is larger than its dictionary says",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 100/Height 100", "/DCTDecode"),
                    VLPdfFixtures::jpegStart(60000, 60000, 3) } }),
            false, qint64(60000) * 60000 * 3 },
        { "an image object whose data would never fill the size it declares",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 20000/Height 20000", "/FlateDecode"), flate("x") } }),
            false, qint64(20000) * 20000 * 3 },
        { "an image object whose width is in another object",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 7 0 R/Height 20", "/FlateDecode"), flate("x") } }),
            false, -1, false },
        { "an inline image in content stored as it is", pdfOfPage({ { "", "q " + gray20000 + " Q" } }), false,
            qint64(20000) * 20000 },
        { "an inline image in compressed content",
            pdfOfPage({ { "/Filter/FlateDecode", flate("q " + gray20000 + " Q") } }), false,
            qint64(20000) * 20000 },
        { "an inline image whose BI is split between two pieces of inflated content",
            pdfOfPage({ { "/Filter/FlateDecode", flate("q" + QByteArray(64 * 1024 - 2, ' ') + gray20000) } }),
            false, qint64(20000) * 20000 },
        { "an inline image whose key is spelled with escapes",
            pdfOfPage({ { "", QByteArray(gray20000).replace("/W ", "/#57 ") } }), false,
            qint64(20000) * 20000 },
        { "an inline image whose data inflates past the bound",
            pdfOfPage(
                { { "", "BI /W 8 /H 8 /CS /G /BPC 8 /F /Fl ID\n" + flate(pastInflationLimit) + "\nEI" } }),
            false, 64 },
        { "an inline dictionary split between two content streams",
            pdfOfPage({ { "", "q BI /W 20000" }, { "", "/H 20000 /CS /G ID\nxxxx\nEI Q" } }), false, -1,
            false },
        { "an inline image behind a filter the measure does not decode",
            pdfOfPage({ { "", "BI /W 8 /H 8 /CS /G /BPC 8 /F /AHx ID\n00>\nEI" } }), false, -1, false },
        { "small inline images, and text that reads like one",
            pdfOfPage({ { "/Filter/FlateDecode",
                flate("BT (BI) Tj (BI /x) Tj ET BI /W 8 /H 8 /CS /RGB /BPC 8 ID\n" + QByteArray(192, 'x')
                    + "\nEI BI /W 4 /H 4 /CS [/I /RGB 1 <000000ffffff>] /BPC 1 /F [/Fl] ID\n"
                    + flate(QByteArray(4, '\0')) + "\nEI") } }),
            true, 192 + 16 },
        { "pixels that hold what reads like BI, then long runs of zeros",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 1024/Height 1024", "/FlateDecode"),
                    flate(" BI" + QByteArray(1 << 20, '\0') + " BI /W 7 \x01\x80" + QByteArray(1 << 20, '\0')
                        + QByteArray(1 << 20, ' ') + "\xFF") } }),
            true, 1024 * 1024 * 3 },
        { "pixels that begin with a white margin longer than any inline dictionary",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 1024/Height 1024", "/FlateDecode"),
                    flate(QByteArray(3 * 1024 * 1024, '\xff')) } }),
            true, 1024 * 1024 * 3 },
        { "content of names and operators alone, after another stream",
            pdfOfPage({ { "", "q 600 0 0 800 0 0 cm" }, { "", "/Im0 Do /Im1 Do" }, { "", "Q" } }), true, 0 },
        { "content that begins with a name, in a second stream",
            pdfOfPage({ { "", "q" }, { "", "/CS0 cs 1 0 0 scn 0 0 10 10 re f Q" } }), true, 0 },
        { "a stream whose keyword's line holds more than blanks",
            pdfOfPage({ { "/Filter/FlateDecode", flate(pastInflationLimit) } })
                .replace(">>stream\n", ">>stream x\n"),
            false, -1 },
    };
}

// Fax and JBIG2 images count at one bit a pixel as their dictionaries declare; run lengths are
// decoded and counted like zlib, alone, before or after it, and in inline images.
QList<Case> filterCases()
{
    const QByteArray a4 = "/Width 2480/Height 3508";
    const qint64 a4Bits = 310 * 3508;
    const QByteArray pastInflationLimit(int(kLimits.inflatedBytes) + 1, '\0');
    return {
        { "a fax image of an A4 page at 300 dpi",
            pdfOfPage({ { "", kDraw } },
                { { bilevelEntries(a4, "/CCITTFaxDecode/DecodeParms<</K -1/Columns 2480>>"),
                    QByteArray("\x26\xa0\x5f\xff\x00\x10", 6) } }),
            true, a4Bits },
        { "a JBIG2 image of an A4 page at 300 dpi",
            pdfOfPage({ { "", kDraw } },
                { { bilevelEntries(a4, "/JBIG2Decode"), QByteArray("\x00\x00\x00\x00\x30\x00", 6) } }),
            true, a4Bits },
        { "a JBIG2 image that declares 100000 x 100000 pixels",
            pdfOfPage({ { "", kDraw } },
                { { bilevelEntries("/Width 100000/Height 100000", "/JBIG2Decode"), QByteArray("\x00", 1) } }),
            false, qint64(12500) * 100000 },
        { "a fax filter on content", pdfOfPage({ { "/Filter/CCITTFaxDecode", "0 0 m" } }), false, -1, false },
        { "an inline fax image",
            pdfOfPage({ { "",
                "q BI /W 2480 /H 100 /IM true /F /CCF /DP <</K -1/Columns 2480>> ID\n\x26\xa0\x5f\xff\nEI "
                "Q" } }),
            true, 310 * 100 },
        { "an image in run lengths",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 100/Height 100", "/RunLengthDecode"),
                    runLength(QByteArray(30000, '\x7f')) } }),
            true, 30000 },
        { "content in run lengths with an inline image in it",
            pdfOfPage({ { "/Filter/RunLengthDecode",
                runLength("q BI /W 20000 /H 20000 /CS /G /BPC 8 ID\nxxxx\nEI Q") } }),
            false, qint64(20000) * 20000 },
        { "run lengths that decode past the bound",
            pdfOfPage({ { "/Filter/RunLengthDecode", runLength(pastInflationLimit) } }), false, -1 },
        { "run lengths, then zlib, past the bound",
            pdfOfPage({ { "/Filter[/RunLengthDecode/FlateDecode]", runLength(flate(pastInflationLimit)) } }),
            false, -1 },
        { "zlib, then run lengths, past the bound",
            pdfOfPage({ { "/Filter[/FlateDecode/RunLengthDecode]", flate(runLength(pastInflationLimit)) } }),
            false, -1 },
        { "zlib, then run lengths, within the bound",
            pdfOfPage({ { "/Filter[/Fl/RL]", flate(runLength("0 0 1 rg 50 50 500 700 re f")) } }), true, 0 },
        { "an inline image in run lengths",
            pdfOfPage({ { "",
                "q BI /W 8 /H 8 /CS /G /BPC 8 /F /RL ID\n" + runLength(QByteArray(64, 'x')) + "\nEI Q" } }),
            true, 64 },
        { "an inline image whose run lengths decode past the bound",
            pdfOfPage({ { "/Filter/FlateDecode",
                flate("q BI /W 8 /H 8 /CS /G /BPC 8 /F [/Fl /RL] ID\n" + flate(runLength(pastInflationLimit))
                    + "\nEI Q") } }),
            false, 64 },
    };
}

// A PDF of two pages whose objects stand in an object stream (its count given as count when not
// empty), each page with an image of 60 MiB.
QByteArray pdfInObjectStream(const QByteArray &count)
{
    const QList<QPair<int, QByteArray>> objects {
        { 3, "<</Type/Pages/Kids[4 0 R 5 0 R]/Count 2>>" },
        { 4, "<</Type/Page/Parent 3 0 R/Resources 6 0 R/Contents 9 0 R>>" },
        { 5, "<</Type/Page/Parent 3 0 R/Resources<</XObject<</Im0 8 0 R>>>>/Contents 9 0 R>>" },
        { 6, "<</XObject<</Im0 7 0 R>>>>" },
    };
    QByteArray list;
    QByteArray texts;
    for (const auto &[number, text] : objects) {
        list += QByteArray::number(number) + " " + QByteArray::number(texts.size()) + " ";
        texts += text + "\n";
    }
    const QByteArray objectStream
        = streamText({ "/Type/ObjStm/N " + (count.isEmpty() ? QByteArray::number(objects.size()) : count)
                + "/First " + QByteArray::number(list.size()) + "/Filter/FlateDecode",
            flate(list + texts) });
    return "%PDF-1.5\n1 0 obj<</Type/Catalog/Pages 3 0 R>> endobj\n2 0 obj" + objectStream
        + " endobj\n7 0 obj" + streamText(declaredImage(4096, 5120)) + " endobj\n8 0 obj"
        + streamText(declaredImage(4096, 5120)) + " endobj\n9 0 obj" + streamText({ "", kDraw })
        + " endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
}

// A page counts what it draws, and what no page draws; the pages are found however a file holds
// them, and a file whose pages cannot be read counts as one page.
QList<Case> pageCases()
{
    const qint64 image60 = qint64(4096) * 5120 * 3; // 60 MiB
    const qint64 image30 = qint64(4096) * 2560 * 3;
    const qint64 image40 = qint64(4096) * 3413 * 3;
    const auto jpx60 = [] {
        return VLPdfFixtures::Stream { imageEntries("/Width 4096/Height 5120", "/JPXDecode"),
            VLPdfFixtures::jpxCodestream(4096, 5120, 3) };
    };
    const QList<VLPdfFixtures::Stream> eightImages(8, jpx60());
    QList<VLPdfFixtures::Page> eightPages;
    for (int i = 0; i < 8; ++i)
        eightPages.append({ { { "", kDraw } }, { jpx60() } });
    const QList<VLPdfFixtures::Page> threeContents(3, { { inflatingContent(10 * kMiB) }, {} });
    const QList<VLPdfFixtures::Page> twentyContents(20, { { inflatingContent(15 * kMiB) }, {} });
    const QByteArray page = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]";
    const QByteArray draw2 = streamText({ "", "/Im0 Do /Im1 Do" });
    const QByteArray image40Text = streamText(declaredImage(4096, 3413));
    const QByteArray image30Text = streamText(declaredImage(4096, 2560));
    const QByteArray twoPages = pdfOfPages({ { { { "", kDraw } }, { declaredImage(4096, 3413) } },
        { { { "", kDraw } }, { declaredImage(4096, 3413) } } });
    // The file with a classic cross-reference table that places object 1 at offset.
    const auto withTable = [](const QByteArray &pdf, qsizetype offset) {
        return pdf + "xref\n0 2\n0000000000 65535 f \n" + QByteArray::number(offset).rightJustified(10, '0')
            + " 00000 n \ntrailer<</Root 1 0 R>>\n";
    };
    // Object 6 stands in object 5's compressed data, as its bytes are: a viewer finds it there.
    const QByteArray hidden
        = "6 0 obj" + streamText(inflatingContent(kLimits.inflatedBytes + 1)) + " endobj\n";
    return {
        { "eight JPEG 2000 images of 60 MiB on one page", pdfOfPage({ { "", kDraw } }, eightImages), false,
            8 * image60, true, 1 },
        { "the same images on eight pages", pdfOfPages(eightPages), true, image60, true, 8 },
        { "three pages of 10 MiB of content each", pdfOfPages(threeContents), true, 0, true, 3 },
        { "the same content on one page",
            pdfOfPage(QList<VLPdfFixtures::Stream>(3, inflatingContent(10 * kMiB))), false, 0, true, 1 },
        { "twenty pages of 15 MiB each, more than the whole file's bound", pdfOfPages(twentyContents), false,
            -1 },
        { "a stream no page draws counts on every page",
            pdfOfObjects({ "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                page + "/Contents 5 0 R>>", page + "/Contents 6 0 R>>",
                streamText(inflatingContent(10 * kMiB)), streamText(inflatingContent(10 * kMiB)),
                streamText(inflatingContent(10 * kMiB)) }),
            false, 0, true, 2 },
        { "resources the page tree hands down count on each page",
            pdfOfObjects({ "<</Type/Catalog/Pages 2 0 R>>",
                "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2/Resources<</XObject<</Im1 5 0 R>>>>>>",
                page + "/Resources<</XObject<</Im0 6 0 R>>>>/Contents 8 0 R>>",
                page + "/Resources<</XObject<</Im0 7 0 R>>>>/Contents 8 0 R>>", image40Text, image30Text,
                image30Text, draw2 }),
            false, image40 + image30, true, 2 },
        { "pages and their resources in an object stream", pdfInObjectStream(QByteArray()), true, image60,
            true, 2 },
        { "an object stream whose list's length is in another object", pdfInObjectStream("10 0 R"), false,
            2 * image60, true, 0 },
        { "a form that takes another page's dictionary for its resources",
            pdfOfObjects({ "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
                page + "/Resources<</XObject<</F0 6 0 R/F1 7 0 R>>>>/Contents 8 0 R>>",
                page + "/XObject<</Im0 9 0 R>>/Resources<</XObject<</Im0 9 0 R>>>>/Contents 11 0 R>>",
                page + "/XObject<</Im0 10 0 R>>/Resources<</XObject<</Im0 10 0 R>>>>/Contents 11 0 R>>",
                streamText({ "/Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources 4 0 R", "/Im0 Do" }),
                streamText({ "/Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources 5 0 R", "/Im0 Do" }),
                streamText({ "", "/F0 Do /F1 Do" }), image40Text, image40Text, streamText({ "", kDraw }) }),
            false, 2 * image40, true, 3 },
        { "a header in a string in the middle of a page's dictionary",
            pdfOfObjects({ "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>",
                page + "/Resources<</XObject<</Im0 6 0 R/Note(4 0 obj)/Im1 7 0 R>>>>/Contents 8 0 R>>",
                page + "/Contents 8 0 R>>", page + "/Contents 8 0 R>>", image40Text, image40Text, draw2 }),
            false, 2 * image40, true, 3 },
        { "a comment between a header's numbers",
            pdfOfPages({ { { { "", kDraw } }, { declaredImage(4096, 3413) } },
                           { { { "", kDraw } }, { declaredImage(4096, 3413) } } })
                .replace("3 0 obj", "3 %\n0 obj"),
            false, 2 * image40, true, 0 },
        { "a cross-reference table that places an object inside a word",
            withTable(twoPages, twoPages.indexOf("1 0 obj") + 5), false, 2 * image40, true, 0 },
        { "a cross-reference table that places an object on the blank before its header",
            withTable(twoPages, twoPages.indexOf("1 0 obj") - 1), true, image40, true, 2 },
        { "a page that draws an object no header defines",
            pdfOfPages({ { { { "", kDraw } }, { declaredImage(4096, 3413) } },
                           { { { "", kDraw } }, { declaredImage(4096, 3413) } } })
                .replace("/Resources<<", "/Resources<</Font 99 0 R"),
            false, 2 * image40, true, 0 },
        { "an annotation's appearance counts on its page, the page it names does not",
            pdfOfObjects({ "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                page
                    + "/Resources<</XObject<</Im0 5 0 R>>>>/Contents 7 0 R/Annots[<</Subtype/Stamp"
                      "/Rect[0 0 9 9]/P 4 0 R/AP<</N 8 0 R>>>> 9 0 R]>>",
                page + "/Resources<</XObject<</Im0 6 0 R>>>>/Contents 7 0 R>>", image30Text, image30Text,
                streamText({ "", kDraw }),
                streamText({ "/Type/XObject/Subtype/Form/BBox[0 0 1 1]/Resources<</XObject<</Im0 10 0 R>>>>",
                    "/Im0 Do" }),
                "<</Subtype/Link/Rect[0 0 9 9]/Dest[4 0 R/Fit]/P 3 0 R>>", image30Text }),
            true, 2 * image30, true, 2 },
        { "an object inside another's compressed data",
            pdfOfPage({ { "/Filter/FlateDecode", flate(hidden, 0) } })
                .replace("/Contents[4 0 R", "/Contents[4 0 R 6 0 R"),
            false, -1 },
    };
}

void expectMeasures(const QList<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VLPdfInflation::Measure measure = VLPdfInflation::measure(c.pdf, kLimits);
        EXPECT_EQ(measure.fits(kLimits), c.fits);
        EXPECT_EQ(measure.readable, c.readable);
        if (c.pageImages >= 0) {
            EXPECT_EQ(measure.imageBytes, c.pageImages);
        }
        if (c.pages >= 0) {
            EXPECT_EQ(measure.pages, c.pages);
        }
    }
}

TEST(PdfInflation, ImagesCountAtTheSizeTheyDeclareWhereTheirDecoderReadsIt)
{
    expectMeasures(cases());
}

TEST(PdfInflation, FaxAndJbig2CountAtABitAPixelAndRunLengthsAreDecoded)
{
    expectMeasures(filterCases());
}

TEST(PdfInflation, APageCountsWhatItDrawsAndWhatNoPageDraws)
{
    expectMeasures(pageCases());
}

// Cut anywhere, a PDF is measured without fault (the small ones that decode to little: each cut
// of a bomb would decode it again).
TEST(PdfInflation, EveryCutOfTheFixturesIsMeasured)
{
    for (const QList<Case> &table : { cases(), filterCases(), pageCases() }) {
        for (const Case &c : table) {
            if (c.pdf.size() > 2048 || VLPdfInflation::measure(c.pdf, kLimits).decodedBytes > kMiB)
                continue;
            SCOPED_TRACE(c.name);
            for (qsizetype length = 0; length <= c.pdf.size(); ++length)
                VLPdfInflation::measure(QByteArrayView(c.pdf).first(length), kLimits);
        }
    }
}

} // namespace
