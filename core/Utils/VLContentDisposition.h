#pragma once

#include <QByteArray>
#include <QString>

// The file name a server gives in a Content-Disposition header, read as RFC 6266 and RFC 8187
// write it and as browsers read what servers really send:
// - a quoted string has its backslash escapes read ("f\oo.html" is foo.html) and may hold ";";
// - filename*=charset'language'percent-encoded, in UTF-8 or ISO-8859-1, wins over filename
//   wherever it stands; one that cannot be read (quoted, no charset, another charset, a broken
//   escape, bytes that are not its charset) is ignored for filename;
// - a filename's bytes are UTF-8 where they are UTF-8, else ISO-8859-1 (older servers send
//   "caf\xE9.txt"); a percent sign in it is plain text;
// - the first of each parameter counts; a header without a disposition type, or whose type is
//   not followed by ";" or its end, gives no name;
// - the name never holds a folder: only the last component of a path ("/" or "\") is kept, and
//   "." or ".." give none.
// Any thread.
namespace VLContentDisposition {

// The name, empty when the header gives none.
QString fileName(const QByteArray &header);

} // namespace VLContentDisposition
