#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QAbstractButton;
class QImage;
class QObject;

// Helpers of the quick-access screens: address cleaning, names for new picture files, and a
// bar-button factory.
class QDUtils {
public:
    // Null when the text is null or blank; otherwise the text without any " ", trimmed, and
    // percent-escaped as UTF-8. Characters that may stand in an address (letters, digits and
    // - . _ ~ ! # $ & ' ( ) * + , / : ; = ? @ [ ]) stay as they are, and so does an existing
    // escape ("%" and two hexadecimal digits), so cleaning an address twice changes nothing.
    static QString checkStringIsURLFormat(const QString &text);

    // A new "%d.png" file in the configuration-icon folder (pictures, thumbnails) or the favicon
    // folder: the first whole number of seconds since 1970 at or after now whose file does not yet
    // exist. The file is created empty (mode 0600) to reserve the name, so two calls within one
    // second get two names. Null when no file can be created.
    static QString getIconPathAccordToTimestamp();
    static QString getFavIconPathAccordToTimestamp();

    // Reserves a timestamped name in the folder as above.
    static QString reserveTimestampedFile(const QString &folder);

    // Stores the image as a PNG under a new timestamped name in the folder and answers its path;
    // null, leaving no file behind, when no name can be reserved. The file writer (VLFileWriter)
    // puts the picture on disk off the calling thread, atomically and private to the user (0600):
    // VLFileWriter::contentOf() answers it at once. A write the disk refuses removes the reserved,
    // empty file again (so the picture is made anew when next asked for) and is told to the person.
    static QString storeImageAccordToTimestamp(const QImage &image, const QString &folder);

    // Whether path names an entry directly inside folder (not "." or ".."): the only files the
    // tile code deletes are its own, in its own folders.
    static bool isDirectlyIn(const QString &path, const QString &folder);

    // After a tile's picture changed from previous to current (both as getPrivateIconPath gives
    // them): removes the previous file when it is one the browser made for that tile alone, a
    // "%d.png" name directly inside the configuration-icon folder. A configuration icon (named by
    // the service and shared with the recommended sites), any other name and any path outside that
    // folder stay. Whether a file was removed.
    static bool removeReplacedThumbnail(const QString &previous, const QString &current);

    // A bar button without parent: its backgrounds are the images named by dictionary's
    // "barBtnNor" (normal) and "barBtnHL" (pressed) when the dictionary is not empty, otherwise
    // "Favbar_Btn_Back_normal.png" and "Favbar_Btn_Back_Pressed.png" (isBack) or
    // "Favbar_Btn_normal.png" and "Favbar_Btn_Pressed.png", stretched over the button. It measures
    // the normal image's width minus 5 by its height plus 3 (0 x 3 without an image), shows the
    // title in white at size 14, and runs action on a click while target (its context) lives.
    // GUI thread.
    static QAbstractButton *createBarButton(QObject *target, const QString &title,
        std::function<void()> action, bool isBack, const QVariantMap &dictionary);
};
