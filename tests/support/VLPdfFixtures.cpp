/*
 * Builds PDF, JPEG 2000 and JPEG bytes in memory by joining byte strings. Streams become object
 * texts, which are gathered with the page objects in one list; an object's place in that list is
 * its number, so references are worked out from the list's size before the objects are appended.
 * The image builders write headers with sizes and component counts but no pixel data.
 */
#include "tests/support/VLPdfFixtures.h"

#include <QtEndian>

namespace {

QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The length counts its own 4 bytes and the 4 of the type: 4 bytes of content give 12. A box can
// be the content of another.
QByteArray box(const char *type, const QByteArray &content)
{
    return bigEndian32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}

} // namespace

QByteArray VLPdfFixtures::flate(const QByteArray &bytes, int level)
{
    // qCompress puts the uncompressed size in 4 bytes before the zlib stream, which a PDF filter
    // does not expect.
    return qCompress(bytes, level).mid(4);
}

QByteArray VLPdfFixtures::runLength(const QByteArray &bytes)
{
    QByteArray encoded;
    qsizetype i = 0;
    while (i < bytes.size()) {
        qsizetype run = 1;
        while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i])
            ++run;
        if (run > 1) {
            // Runs of 2 to 128 give length bytes 255 down to 129, so 128 stays free for the end of
            // data.
            encoded += char(257 - run);
            encoded += bytes[i];
            i += run;
            continue;
        }
        // Bytes up to the next run of two, at most 128.
        qsizetype literal = 1;
        // Stops before a byte that equals its successor, leaving it to the next run: "abcc" gives
        // 1 a b, 255 c, 128.
        while (i + literal < bytes.size() && literal < 128
            && (i + literal + 1 >= bytes.size() || bytes[i + literal + 1] != bytes[i + literal]))
            ++literal;
        encoded += char(literal - 1);
        encoded += bytes.mid(i, literal);
        i += literal;
    }
    return encoded + char(128);
}

QByteArray VLPdfFixtures::streamText(const Stream &stream)
{
    // The length leaves out the line break before endstream.
    return "<<" + stream.entries + "/Length " + QByteArray::number(stream.data.size()) + ">>stream\n"
        + stream.data + "\nendstream";
}

QByteArray VLPdfFixtures::pdfOfObjects(const QList<QByteArray> &objects)
{
    QByteArray pdf = "%PDF-1.5\n";
    for (int i = 0; i < objects.size(); ++i)
        pdf += QByteArray::number(i + 1) + " 0 obj" + objects[i] + " endobj\n";
    // No cross-reference table is written, so a reader has to find the objects by scanning.
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

QByteArray VLPdfFixtures::pdfOfPages(const QList<Page> &pages)
{
    // 1: the catalog, 2: the page tree, then each page followed by its streams.
    QList<QByteArray> objects { "<</Type/Catalog/Pages 2 0 R>>", QByteArray() };
    QByteArray kids;
    for (const Page &page : pages) {
        // The number this page gets when appended below. With one content stream and one image,
        // the first page is 3, its streams 4 and 5, and the next page 6; the appends must keep
        // that order.
        const int number = int(objects.size()) + 1;
        kids += QByteArray::number(number) + " 0 R ";
        QByteArray contentRefs;
        for (int i = 0; i < page.contents.size(); ++i)
            contentRefs += QByteArray::number(number + 1 + i) + " 0 R ";
        QByteArray imageRefs;
        for (int i = 0; i < page.images.size(); ++i)
            imageRefs += "/Im" + QByteArray::number(i) + " "
                + QByteArray::number(number + 1 + int(page.contents.size()) + i) + " 0 R";
        objects += "<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</XObject<<" + imageRefs
            + ">>>>/Contents[" + contentRefs + "]>>";
        for (const Stream &stream : page.contents)
            objects += streamText(stream);
        for (const Stream &stream : page.images)
            objects += streamText(stream);
    }
    // The page tree's place was held empty, since the page numbers are known only now.
    objects[1] = "<</Type/Pages/Kids[" + kids + "]/Count " + QByteArray::number(pages.size()) + ">>";
    return pdfOfObjects(objects);
}

QByteArray VLPdfFixtures::pdfOfPage(const QList<Stream> &contents, const QList<Stream> &images)
{
    return pdfOfPages({ { contents, images } });
}

QByteArray VLPdfFixtures::jpxCodestream(quint32 width, quint32 height, quint16 components)
{
    // The segment length counts itself but not the marker: 38 fixed bytes and 3 per component, 47
    // for three. The tile is as large as the image, so there is one.
    QByteArray siz = bigEndian16(quint16(38 + 3 * components)) + bigEndian16(0) + bigEndian32(width)
        + bigEndian32(height) + bigEndian32(0) + bigEndian32(0) + bigEndian32(width) + bigEndian32(height)
        + bigEndian32(0) + bigEndian32(0) + bigEndian16(components);
    for (quint16 i = 0; i < components; ++i)
        siz += QByteArray("\x07\x01\x01", 3);
    return QByteArray("\xFF\x4F\xFF\x51", 4) + siz + QByteArray("\xFF\xD9", 2);
}

QByteArray VLPdfFixtures::jp2File(quint32 width, quint32 height, quint16 components)
{
    // Height comes before width here, the reverse of the code stream.
    const QByteArray header = box("ihdr",
        bigEndian32(height) + bigEndian32(width) + bigEndian16(components)
            + QByteArray("\x07\x07\x00\x00", 4));
    return box("jP  ", QByteArray("\x0D\x0A\x87\x0A", 4)) + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12))
        + box("jp2h", header) + box("jp2c", jpxCodestream(width, height, components));
}

QByteArray VLPdfFixtures::jpegStart(quint16 width, quint16 height, quint8 components)
{
    QByteArray frame = QByteArray(1, '\x08') + bigEndian16(height) + bigEndian16(width) + char(components);
    for (quint8 i = 0; i < components; ++i)
        frame += QByteArray(1, char(i + 1)) + QByteArray("\x11\x00", 2);
    // Both lengths include their own 2 bytes: 16 covers the 14 that follow, and three components
    // make the frame's 17.
    return QByteArray("\xFF\xD8", 2) + QByteArray("\xFF\xE0", 2) + bigEndian16(16)
        + QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) + QByteArray("\xFF\xC0", 2)
        + bigEndian16(quint16(8 + 3 * components)) + frame;
}
