#include "core/Utils/VLPdfInflation.h"

#include "tests/support/VLPdfFixtures.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

using VLPdfFixtures::flate;
using VLPdfFixtures::pdfOfPage;

constexpr VLPdfInflation::Limits kLimits { 16 * 1024 * 1024, 64 * 1024 * 1024 };

QByteArray imageEntries(const QByteArray &size, const QByteArray &filter)
{
    return "/Type/XObject/Subtype/Image" + size + "/BitsPerComponent 8/ColorSpace/DeviceRGB/Filter" + filter;
}

const QByteArray kDraw = "q 600 0 0 800 0 0 cm /Im0 Do Q";

struct Case {
    const char *name;
    QByteArray pdf;
    bool fits;
    qint64 largestImage; // -1: not looked at
    bool readable = true;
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
            true, 192 },
        { "pixels that hold what reads like BI, then long runs of zeros",
            pdfOfPage({ { "", kDraw } },
                { { imageEntries("/Width 1024/Height 1024", "/FlateDecode"),
                    flate(" BI" + QByteArray(1 << 20, '\0') + " BI /W 7 \x01\x80" + QByteArray(1 << 20, '\0')
                        + QByteArray(1 << 20, ' ') + "\xFF") } }),
            true, 1024 * 1024 * 3 },
        { "content that begins with a name, in a second stream",
            pdfOfPage({ { "", "q" }, { "", "/CS0 cs 1 0 0 scn 0 0 10 10 re f Q" } }), true, 0 },
        { "a stream whose keyword's line holds more than blanks",
            pdfOfPage({ { "/Filter/FlateDecode", flate(pastInflationLimit) } })
                .replace(">>stream\n", ">>stream x\n"),
            false, -1 },
    };
}

TEST(PdfInflation, ImagesCountAtTheSizeTheyDeclareWhereTheirDecoderReadsIt)
{
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        const VLPdfInflation::Measure measure = VLPdfInflation::measure(c.pdf, kLimits);
        EXPECT_EQ(measure.fits(kLimits), c.fits);
        EXPECT_EQ(measure.readable, c.readable);
        if (c.largestImage >= 0) {
            EXPECT_EQ(measure.largestImageBytes, c.largestImage);
        }
    }
}

// Cut anywhere, a PDF is measured without fault.
TEST(PdfInflation, EveryCutOfTheFixturesIsMeasured)
{
    for (const Case &c : cases()) {
        if (c.pdf.size() > 2048)
            continue;
        SCOPED_TRACE(c.name);
        for (qsizetype length = 0; length <= c.pdf.size(); ++length)
            VLPdfInflation::measure(QByteArrayView(c.pdf).first(length), kLimits);
    }
}

} // namespace
