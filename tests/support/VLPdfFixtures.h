#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Small PDFs made in a test, for the preview's measure of what a PDF grows to when shown.
namespace VLPdfFixtures {

// A stream object: its dictionary's entries (its length is added) and its bytes.
struct Stream {
    QByteArray entries;
    QByteArray data;
};

// The bytes compressed as a zlib stream (the "FlateDecode" filter).
QByteArray flate(const QByteArray &bytes);

// A PDF of one page of 600 x 800 points drawn by the content streams, in order, with the image
// objects as the page's resources /Im0, /Im1, ... .
QByteArray pdfOfPage(const QList<Stream> &contents, const QList<Stream> &images = {});

// The beginning of a JPEG 2000 code stream as its decoder reads it: the start marker, then a SIZ
// marker for an image of width x height with the components given (8 bits each), then its end.
QByteArray jpxCodestream(quint32 width, quint32 height, quint16 components);
// The same code stream in the JP2 file format: signature, file type and header boxes, then the
// code stream's box.
QByteArray jp2File(quint32 width, quint32 height, quint16 components);
// The beginning of a JPEG as its decoder reads it: start of image, an application segment, then a
// baseline frame header for width x height with the components given.
QByteArray jpegStart(quint16 width, quint16 height, quint8 components);

} // namespace VLPdfFixtures
