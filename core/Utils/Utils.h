/*
 * Declares stateless helpers: the preferred language, and SHA-256 digests of text or raw bytes.
 */
#pragma once

#include <QByteArray>
#include <QString>

class Utils {
public:
    static QString userPreferredLanguage();
    // SHA-256 as 64 lower-case hexadecimal digits.
    static QString SHA256EncodeFromString(const QString &text);
    static QString SHA256EncodeFromData(const QByteArray &data);
};
