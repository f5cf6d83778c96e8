#pragma once

#include <QMetaType>
#include <QString>

// A script error brought back from a page: the error's name, message, source address and line.
// An evaluation that threw without details, or gave no result, carries none of them.
struct VLJSError {
    static const QString domain; // "VLJavaScriptException"
    static constexpr int code = 101;

    QString name;
    QString message;
    QString source;
    int line = 0;

    bool operator==(const VLJSError &other) const
    {
        return name == other.name && message == other.message && source == other.source && line == other.line;
    }
};
Q_DECLARE_METATYPE(VLJSError)
