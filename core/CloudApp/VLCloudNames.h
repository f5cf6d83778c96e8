#pragma once

#include <QByteArray>
#include <QString>

// The names and contents under which a link, a text or an image is stored in the user's cloud
// folder. The names are short, readable, and always one safe path component for the engine: no
// separators, control characters or characters other systems refuse, never "." or ".." or a hidden
// name.
namespace VLCloudNames {

// The title (the address when the title is blank), its first 20 characters, + ".vurl".
QString linkName(const QString &url, const QString &title);
// {"url":"<address>"} as compact JSON.
QByteArray linkContent(const QString &url);
// The text's first 10 characters after trimming, + ".txt"; "untitled.txt" for a blank text.
QString textName(const QString &text);
// The file's own name; "untitled_image" when nothing usable is left.
QString imageName(const QString &filePath);

// At most count UTF-16 units of text, never half a surrogate pair.
QString leftUnits(const QString &text, int count);

} // namespace VLCloudNames
