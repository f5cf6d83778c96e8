#pragma once

#include <QString>

// Helpers of the quick-access screens: address cleaning and names for new picture files.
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
};
