#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// An object whose methods pages may call through a script engine (VLScriptEngine), under the
// namespace it is registered for. It names, for each message a page may send, the public
// Q_INVOKABLE method that answers it; every other message is dropped. Main thread.
class VLScriptMessageReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The method's name for a message, or an empty name for a message the receiver does not take.
    virtual QByteArray selectorForMessage(const QString &message) const = 0;
};
