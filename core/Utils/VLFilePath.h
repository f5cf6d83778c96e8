#pragma once

#include <QString>

// Paths and file names.
namespace VLFilePath {

// The path expressed relative to the base: ".." for every base component after the shared
// leading components, then the path's own remaining components ("/a/b/c/d" relative to "/a/b/x"
// gives "../c/d"). Components are compared as written: nothing is resolved or normalised.
QString stringWithPathRelativeTo(const QString &path, const QString &base);

// The text with each of  : * ? " < > | /  replaced by "_" (the backslash is left alone), for
// file names taken from the web.
QString stringRemovedWindowsIllegalCharacters(const QString &text);

} // namespace VLFilePath
