/*
 * Parses a byte buffer with libxml2, evaluates an XPath expression on it and copies the attributes
 * of the matched elements into Qt maps. The smart pointers release the result, then the context,
 * then the document, because the nodes found belong to the document.
 */
#include "core/Utils/VLXmlPath.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

namespace VLXmlPath {

std::optional<QList<Attributes>> elementAttributes(const QByteArray &xml, const QString &path)
{
    if (xml.isEmpty())
        return std::nullopt;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr,
            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING),
        &xmlFreeDoc);
    if (!doc)
        return std::nullopt;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc.get()), &xmlXPathFreeContext);
    if (!context)
        return std::nullopt;
    // "update/resource/item" becomes "/update/resource/item", anchored at the document; a path
    // that already began with a slash would turn into "//", which matches at any depth.
    const QByteArray expression = QByteArrayLiteral("/") + path.toUtf8();
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> found(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar *>(expression.constData()), context.get()),
        &xmlXPathFreeObject);
    QList<Attributes> elements;
    // A malformed expression gives an empty list, unlike the null result for XML that does not
    // parse.
    if (!found || !found->nodesetval)
        return elements;
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        const xmlNode *node = found->nodesetval->nodeTab[i];
        // A path can also select text or attribute nodes, which have no properties list to walk.
        if (node->type != XML_ELEMENT_NODE)
            continue;
        Attributes attributes;
        for (const xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
            xmlChar *value = xmlNodeGetContent(reinterpret_cast<const xmlNode *>(attribute));
            attributes.insert(QString::fromUtf8(reinterpret_cast<const char *>(attribute->name)),
                QString::fromUtf8(reinterpret_cast<const char *>(value)));
            // xmlNodeGetContent() returns an allocated string that the caller must free; QString
            // has copied it by now.
            xmlFree(value);
        }
        elements.append(attributes);
    }
    return elements;
}

} // namespace VLXmlPath
