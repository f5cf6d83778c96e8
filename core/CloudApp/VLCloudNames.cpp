/*
 * Builds file names for links, texts and images, and the JSON content of a link file. Link and
 * text names are cut short, cleaned by component() and only then given their ending, so neither
 * step can damage it.
 */
#include "core/CloudApp/VLCloudNames.h"

#include "core/Utils/VLFilePath.h"
#include "core/Utils/VLFreeFileName.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace VLCloudNames {

namespace {

constexpr int kLinkNameLength = 20;
constexpr int kTextNameLength = 10;

// One component the engine and other systems take: the characters other systems refuse become
// "_", separators and controls go, and it is never hidden, "." or "..".
QString component(const QString &raw, const QString &fallback)
{
    VLFreeFileName::Rules rules;
    rules.fallback = fallback;
    rules.keepLeadingDots = false;
    rules.replaceReservedCharacters = true;
    rules.dropFormatCharacters = true;
    // Trimmed after the illegal characters are gone, since their removal can leave spaces at the
    // ends.
    return VLFreeFileName::safeComponent(
        VLFilePath::stringRemovedWindowsIllegalCharacters(raw).trimmed(), rules);
}

} // namespace

QString leftUnits(const QString &text, int count)
{
    if (text.size() <= count)
        return text;
    // With count 10 and a surrogate pair at units 9 and 10, the cut moves to 9, so no half
    // character remains.
    int cut = count;
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut);
}

QString linkName(const QString &url, const QString &title)
{
    // A title of nothing but spaces counts as none.
    const QString base = title.trimmed().isEmpty() ? url : title;
    return component(leftUnits(base, kLinkNameLength), QStringLiteral("untitled")) + QStringLiteral(".vurl");
}

QByteArray linkContent(const QString &url)
{
    return QJsonDocument(QJsonObject { { QStringLiteral("url"), url } }).toJson(QJsonDocument::Compact);
}

QString textName(const QString &text)
{
    return component(leftUnits(text.trimmed(), kTextNameLength), QStringLiteral("untitled"))
        + QStringLiteral(".txt");
}

QString imageName(const QString &filePath)
{
    return component(QFileInfo(filePath).fileName(), QStringLiteral("untitled_image"));
}

} // namespace VLCloudNames
