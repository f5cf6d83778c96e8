#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

// The facts of an HTTP response that a download needs, read from its headers before the body.
struct VLURLResponse {
    QUrl url;
    int statusCode = 0;
    QString MIMEType; // lower case, without parameters; empty when not given
    QString textEncodingName; // the charset parameter; empty when not given
    qint64 expectedContentLength = -1; // -1 when unknown
    QString suggestedFilename; // a bare file name (never a path)
    QList<QPair<QByteArray, QByteArray>> headers;
};
