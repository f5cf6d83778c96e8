/*
 * Answers crash report posts with a fixed 200 and stores nothing itself: reports() rebuilds the
 * list from the base server's request log at each call.
 */
#include "tests/fakes/VLFakeCrashCollection.h"

namespace {
const QByteArray kReportPath = "/bugcollect/bugreport.php";
}

VLFakeCrashCollection::VLFakeCrashCollection()
{
    route("POST", kReportPath, [](const VLFakeHttpRequest &) { return VLFakeHttpResponse::text(200, "OK"); });
}

QList<QMap<QString, QString>> VLFakeCrashCollection::reports() const
{
    QList<QMap<QString, QString>> result;
    for (const VLFakeHttpRequest &request : requests()) {
        if (request.method != "POST" || request.path != kReportPath)
            continue;
        QMap<QString, QString> fields;
        // A field sent twice keeps its last value, since insert replaces the earlier one.
        for (const auto &item : request.form().queryItems(QUrl::FullyDecoded))
            fields.insert(item.first, item.second);
        result.append(fields);
    }
    return result;
}
