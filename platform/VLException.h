#pragma once

#include <QString>

#include <exception>
#include <string>

// An exception with a name and a reason, in the manner of the platform exceptions that the
// browser's code raises and catches (for example a table-access failure named by SQLite's last
// error message).
class VLException : public std::exception {
public:
    VLException(QString name, QString reason)
        : m_name(std::move(name))
        , m_reason(std::move(reason))
        , m_what((m_name + QStringLiteral(": ") + m_reason).toStdString())
    { }

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_name;
    QString m_reason;
    std::string m_what;
};

// The name used for misuse of an interface (an abstract class asked for an instance and the like).
inline const QString VLInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
