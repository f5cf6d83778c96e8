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

// The bytes compressed as a zlib stream (the "FlateDecode" filter); at level 0 they stand in it
// as they are.
QByteArray flate(const QByteArray &bytes, int level = -1);
// The bytes in run lengths (the "RunLengthDecode" filter), runs of a byte as repeats, with the
// end-of-data byte.
QByteArray runLength(const QByteArray &bytes);

// The text of a stream object after its header: its dictionary (its length added) and its bytes.
QByteArray streamText(const Stream &stream);

// A PDF of the objects given, numbered from 1 in order (each the text after its "n 0 obj"), the
// first being the catalog.
QByteArray pdfOfObjects(const QList<QByteArray> &objects);

// A page of 600 x 800 points drawn by the content streams, in order, with the image objects as
// the page's resources /Im0, /Im1, ... .
struct Page {
    QList<Stream> contents;
    QList<Stream> images;
};
QByteArray pdfOfPages(const QList<Page> &pages);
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
