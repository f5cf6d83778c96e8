#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Reading small XML documents of the maker's services by XPath.
namespace VLXmlPath {

using Attributes = QMap<QString, QString>;

// The attributes of every element the path (relative to the document, "update/resource/item")
// finds, in document order; null when the bytes do not parse. No network access and no entity
// expansion while parsing. Any thread.
std::optional<QList<Attributes>> elementAttributes(const QByteArray &xml, const QString &path);

} // namespace VLXmlPath
