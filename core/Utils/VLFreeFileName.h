#pragma once

#include <QString>

#include <functional>

// Names for files the program writes into a folder from a name someone else chose (a web page, a
// sender): the name becomes one safe component, so the file lies directly in the folder, and a
// counter keeps it from replacing any file already there.
namespace VLFreeFileName {

// How a name is made safe. Whatever the rules, the result is one component: never empty, ".",
// "..", never holding "/", "\", NUL, a control character or a direction control (which make
// "invoice\u202Efdp.sh" show as "invoicehs.pdf").
struct Rules {
    QString fallback; // the name when nothing usable is left
    int maximumBytes = 255; // UTF-8 bytes; a longer name is cut, keeping an extension of up to 32 bytes
    bool keepLeadingDots = true; // off: no hidden files, the leading dots go
    bool replaceReservedCharacters = false; // on: : * ? " < > | become "_" as well
    bool dropFormatCharacters
        = false; // on: every invisible format character goes (Unicode's Cf), not only direction controls
    bool collapseBlanks = false; // on: a run of blanks (U+3000 and the like too) becomes its first one
};

// The last component of a path someone else wrote, "/" and "\\" both separating: the name without
// the folders it named; empty for "." and "..".
QString lastComponent(const QString &path);

// One safe file-name component of name.
QString safeComponent(const QString &name, const Rules &rules);

// The extension follows the last dot; a name whose dots all lead ("..x", ".bashrc") has none, so
// a counter goes after the whole name. A trailing dot gives an empty, not a null, extension.
void splitName(const QString &name, QString *base, QString *extension);
// base and, unless the extension is null, "." and the extension.
QString joinName(const QString &base, const QString &extension);

// The first of base[.extension], base(1)[.extension], base(2)[.extension], ... that isTaken
// refuses; with counterOnly the name without a counter is not tried.
QString firstFreeName(const QString &base, const QString &extension,
    const std::function<bool(const QString &name)> &isTaken, bool counterOnly = false);

// Whether folder holds anything of that name: a file, a folder or a link, even a broken one.
bool existsInFolder(const QString &folder, const QString &name);

// A path directly in folder for a new file named after name: its safe component, with the
// first free counter when the folder already holds that name or isTaken refuses it.
QString freePathInFolder(const QString &folder, const QString &name, const Rules &rules,
    const std::function<bool(const QString &name)> &isTaken = {});

} // namespace VLFreeFileName
