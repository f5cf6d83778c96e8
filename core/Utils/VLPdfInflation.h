#pragma once

#include <QByteArrayView>
#include <QtGlobal>

// How much a PDF grows to when it is shown: a file of a kilobyte can hold a stream that inflates
// to gigabytes, or an image that declares gigabytes of pixels, which a viewer would hold in memory
// to show one page. A viewer holds the pages it shows, so what counts is what one page draws: its
// streams decoded and its images together (VLPdfPages finds which streams each page draws), with
// every stream no page draws counted on each page as well. Where the pages cannot be read, the
// whole file counts as one page.
//
// - Every stream in the zlib format (the "FlateDecode" filter) is inflated in small pieces and only
//   counted, never kept; a stream whose output is a zlib stream again (the filter named twice) is
//   counted at each level, so nesting does not hide the growth. A stream is found after blanks as
//   well as after the end of the keyword's line. Run lengths ("RunLengthDecode") are decoded and
//   counted the same way, in the order the filters name them.
// - Every image counts at the size it declares, width x height x components (twice that at 16 bits
//   a sample; a fax or JBIG2 image, one bit a pixel, width x height / 8): an image object by its
//   dictionary, a JPEG 2000 image also by the SIZ marker of its code stream and a JPEG by its frame
//   header (a decoder goes by those, whatever the dictionary says), and an image inline in a content
//   stream (BI ... ID ... EI, compressed content streams included) by its dictionary, its zlib or
//   run-length data decoded and counted like a stream. Content is searched for inline images without
//   skipping anything, so what a viewer reads as content is searched at least; a dictionary that a
//   content stream begins or ends in the middle of (a page may split its content between streams)
//   is read too.
// - What the measure cannot read counts as over every limit: a filter other than zlib, run lengths,
//   JPEG, JPEG 2000, fax and JBIG2 (an ASCII wrapper, LZW, a filter named indirectly), a fax or JBIG2
//   filter on what is no image, an image size given indirectly, an inline image whose dictionary is
//   cut short or longer than any real one, image data that ends before its codec header has given
//   the size.
//
// Any thread.
namespace VLPdfInflation {

struct Limits {
    qint64 inflatedBytes = 0; // one page: its streams decoded, levels added up
    qint64 imageBytes = 0; // one page: its images together, as declared
    qint64 decodedBytes = 0; // the whole file: all its streams decoded, the work the measure does
};

struct Measure {
    // Counting stops once a limit is passed, so the work stays bounded: a figure above its limit
    // means "more than the limit".
    qint64 inflatedBytes = 0; // the page whose streams decode to most
    qint64 imageBytes = 0; // the page whose images declare most
    qint64 decodedBytes = 0; // all streams
    int pages = 0; // pages read; 0 when the whole file counted as one
    bool readable = true; // false: something the measure cannot read (see above)

    bool fits(const Limits &limits) const
    {
        return readable && inflatedBytes <= limits.inflatedBytes && imageBytes <= limits.imageBytes
            && decodedBytes <= limits.decodedBytes;
    }
};

Measure measure(QByteArrayView data, const Limits &limits);

} // namespace VLPdfInflation
