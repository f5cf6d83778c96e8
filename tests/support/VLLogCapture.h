#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Records every message the program logs while it exists, from any thread, with the program's
// own categories ("vl.*") turned on at every level; the handler that was installed before still
// gets each message. One at a time.
class VLLogCapture {
public:
    VLLogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&record);
        QLoggingCategory::setFilterRules(QStringLiteral("vl.*=true"));
    }
    ~VLLogCapture()
    {
        QLoggingCategory::setFilterRules(QString());
        std::lock_guard<std::mutex> lock(mutex());
        qInstallMessageHandler(previous());
    }
    VLLogCapture(const VLLogCapture &) = delete;
    VLLogCapture &operator=(const VLLogCapture &) = delete;

    QStringList messages() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return lines();
    }
    bool contains(const QString &text) const
    {
        for (const QString &line : messages()) {
            if (line.contains(text))
                return true;
        }
        return false;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QtMessageHandler next = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex());
            lines().append(message);
            next = previous();
        }
        if (next)
            next(type, context, message);
    }
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList &lines()
    {
        static QStringList l;
        return l;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};
