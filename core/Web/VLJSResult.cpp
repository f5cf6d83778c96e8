/*
 * Writes the answer to a page's call as a script: JSONString() builds the JSON text, and
 * callbackString() wraps it in the call that hands it to the page.
 */
#include "core/Web/VLJSResult.h"

#include "core/Web/VLJSBridge.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcJSResult, "vl.web.jsresult", QtWarningMsg)

QString VLJSResult::JSONString() const
{
    QJsonObject object;
    object.insert(QStringLiteral("status"), m_status);
    object.insert(QStringLiteral("userInfo"), QJsonValue::fromVariant(m_userInfo));
    object.insert(QStringLiteral("keepCallback"), m_keepCallback);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString VLJSResult::callbackString(const QString &callbackId) const
{
    // The JSON goes in unquoted, so the page receives an object and not a text.
    const QString script = QStringLiteral("VLScriptObject.nativeCallback(%1, %2)")
                               .arg(VLJSBridge::stringLiteral(callbackId), JSONString());
    qCDebug(lcJSResult, "[VLJSResult -callbackString]:%s", qUtf8Printable(script));
    return script;
}
