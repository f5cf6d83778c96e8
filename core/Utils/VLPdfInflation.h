#pragma once

#include <QByteArrayView>

// How much a PDF's compressed streams grow to when they are read: a file of a megabyte can hold a
// stream that inflates to gigabytes, which a viewer would hold in memory to show one page. Every
// stream in the zlib format (the "FlateDecode" filter) is inflated in small pieces and only
// counted, never kept; a stream whose output is a zlib stream again (the filter named twice) is
// counted at each level, so nesting does not hide the growth. A stream is found after blanks as
// well as after the keyword's line end. Image codecs (DCT, JPX) are let through, their output
// bounded by the image's size; any other filter the renderer would decode (an ASCII wrapper, LZW,
// run lengths, a filter named indirectly) is not measured, so a file that names one counts as
// over every limit. Any thread.
namespace VLPdfInflation {

// The bytes all of data's zlib streams inflate to, levels added up; above limit when a stream
// names a filter that is not measured. The counting stops once it passes limit, so the work and
// the answer stay bounded: any answer above limit means "more than limit".
qint64 inflatedSize(QByteArrayView data, qint64 limit);

} // namespace VLPdfInflation
