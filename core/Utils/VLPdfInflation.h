#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// How much a PDF grows to when it is shown: a file of a kilobyte can hold a stream that inflates
// to gigabytes, or an image that declares gigabytes of pixels, which a viewer would hold in memory
// to show one page.
//
// - Every stream in the zlib format (the "FlateDecode" filter) is inflated in small pieces and only
//   counted, never kept; a stream whose output is a zlib stream again (the filter named twice) is
//   counted at each level, so nesting does not hide the growth. A stream is found after blanks as
//   well as after the end of the keyword's line.
// - Every image counts at the size it declares, width x height x components (twice that at 16 bits
//   a sample): an image object by its dictionary, a JPEG 2000 image also by the SIZ marker of its
//   code stream and a JPEG by its frame header (a decoder goes by those, whatever the dictionary
//   says), and an image inline in a content stream (BI ... ID ... EI, compressed content streams
//   included) by its dictionary, its zlib data inflated and counted like a stream. Content is
//   searched for inline images without skipping anything, so what a viewer reads as content is
//   searched at least; a dictionary that a content stream begins or ends in the middle of (a page
//   may split its content between streams) is read too.
// - What the measure cannot read counts as over every limit: a filter other than zlib, JPEG and
//   JPEG 2000 (an ASCII wrapper, LZW, run lengths, a filter named indirectly), an image size given
//   indirectly, an inline image whose dictionary is cut short or longer than any real one, image
//   data that ends before its codec header has given the size.
//
// Any thread.
namespace VLPdfInflation {

struct Limits {
    qint64 inflatedBytes = 0; // all zlib streams together, levels added up
    qint64 imageBytes = 0; // any one image, as declared
};

struct Measure {
    // Counting stops once a limit is passed, so the work stays bounded: a figure above its limit
    // means "more than the limit".
    qint64 inflatedBytes = 0;
    qint64 largestImageBytes = 0;
    bool readable = true; // false: something the measure cannot read (see above)

    bool fits(const Limits &limits) const
    {
        return readable && inflatedBytes <= limits.inflatedBytes && largestImageBytes <= limits.imageBytes;
    }
};

Measure measure(QByteArrayView data, const Limits &limits);

} // namespace VLPdfInflation
