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

QByteArray box(const char *type, const QByteArray &content)
{
    return bigEndian32(quint32(8 + content.size())) + QByteArray(type, 4) + content;
}

QByteArray streamObject(int number, const VLPdfFixtures::Stream &stream)
{
    return QByteArray::number(number) + " 0 obj<<" + stream.entries + "/Length "
        + QByteArray::number(stream.data.size()) + ">>stream\n" + stream.data + "\nendstream endobj\n";
}

} // namespace

QByteArray VLPdfFixtures::flate(const QByteArray &bytes)
{
    return qCompress(bytes).mid(4);
}

QByteArray VLPdfFixtures::pdfOfPage(const QList<Stream> &contents, const QList<Stream> &images)
{
    const int firstContent = 4;
    const int firstImage = firstContent + int(contents.size());
    QByteArray contentRefs;
    for (int i = 0; i < contents.size(); ++i)
        contentRefs += QByteArray::number(firstContent + i) + " 0 R ";
    QByteArray imageRefs;
    for (int i = 0; i < images.size(); ++i)
        imageRefs += "/Im" + QByteArray::number(i) + " " + QByteArray::number(firstImage + i) + " 0 R";
    QByteArray pdf = "%PDF-1.5\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                     "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                     "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 600 800]/Resources<</XObject<<"
        + imageRefs + ">>>>/Contents[" + contentRefs + "]>>endobj\n";
    for (int i = 0; i < contents.size(); ++i)
        pdf += streamObject(firstContent + i, contents[i]);
    for (int i = 0; i < images.size(); ++i)
        pdf += streamObject(firstImage + i, images[i]);
    return pdf + "trailer<</Root 1 0 R>>\n%%EOF\n";
}

QByteArray VLPdfFixtures::jpxCodestream(quint32 width, quint32 height, quint16 components)
{
    QByteArray siz = bigEndian16(quint16(38 + 3 * components)) + bigEndian16(0) + bigEndian32(width)
        + bigEndian32(height) + bigEndian32(0) + bigEndian32(0) + bigEndian32(width) + bigEndian32(height)
        + bigEndian32(0) + bigEndian32(0) + bigEndian16(components);
    for (quint16 i = 0; i < components; ++i)
        siz += QByteArray("\x07\x01\x01", 3);
    return QByteArray("\xFF\x4F\xFF\x51", 4) + siz + QByteArray("\xFF\xD9", 2);
}

QByteArray VLPdfFixtures::jp2File(quint32 width, quint32 height, quint16 components)
{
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
    return QByteArray("\xFF\xD8", 2) + QByteArray("\xFF\xE0", 2) + bigEndian16(16)
        + QByteArray("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14) + QByteArray("\xFF\xC0", 2)
        + bigEndian16(quint16(8 + 3 * components)) + frame;
}
