#pragma once

#include <QString>
#include <QUrl>

// What lies under a long-pressed point of a page, as the page's menu needs it: the link around
// it, the image there, their texts, and whether it is a form field or a text selection.
struct VLWebContextMenuData {
    QUrl linkUrl; // empty when no link
    QString linkText;
    QUrl imageUrl; // empty when no image
    QString selectedText;
    bool isEditable = false; // a text field or text area

    bool isLink() const { return linkUrl.isValid() && !linkUrl.isEmpty(); }
    bool isImage() const { return imageUrl.isValid() && !imageUrl.isEmpty(); }
};
