#pragma once

#include <QString>
#include <QVariant>

// The answer to a page's call of a native method: the status (1 success, -1 the call failed: the
// method threw, or its arguments did not fit), the method's result, and whether the page should
// keep its callback for further answers.
class VLJSResult {
public:
    VLJSResult() = default;
    VLJSResult(int status, const QVariant &userInfo)
        : m_status(status)
        , m_userInfo(userInfo)
    { }
    static VLJSResult resultWithStatus(int status, const QVariant &userInfo = {})
    {
        return { status, userInfo };
    }

    int status() const { return m_status; }
    QVariant userInfo() const { return m_userInfo; }
    bool keepCallback() const { return m_keepCallback; }
    void setKeepCallback(bool keep) { m_keepCallback = keep; }

    // {"status": n, "userInfo": <value or null>, "keepCallback": true|false}
    QString JSONString() const;
    // "VLScriptObject.nativeCallback('<id>', <JSONString>)", the id written as a text literal.
    QString callbackString(const QString &callbackId) const;

private:
    int m_status = 0;
    QVariant m_userInfo;
    bool m_keepCallback = false;
};
