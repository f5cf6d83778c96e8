/*
 * Registers one GET handler that answers by the "action" value of the query: a small JSON body for
 * "check", a fixed HTML form for "get" and 400 for anything else. The setters change what the next
 * check gets without touching the route.
 */
#include "tests/fakes/VLFakeFeedbackService.h"

VLFakeFeedbackService::VLFakeFeedbackService()
{
    route("GET", path, [this](const VLFakeHttpRequest &request) {
        const QString action = request.query.queryItemValue(QStringLiteral("action"));
        if (action == QLatin1String("check")) {
            // Holds off setCheckBody() while the body is copied; the count is atomic and needs no
            // lock.
            std::lock_guard<std::mutex> lock(m_mutex);
            const QByteArray body = m_checkBody.isEmpty()
                ? QByteArray("{\"messages\": ") + QByteArray::number(m_messages.load()) + "}"
                : m_checkBody;
            return VLFakeHttpResponse::text(200, body, "application/json");
        }
        if (action == QLatin1String("get"))
            return VLFakeHttpResponse::text(200,
                "<html><head><title>Feedback</title></head><body><form>"
                "<input id='app_name' type='hidden'><input id='deviceid' type='hidden'>"
                "<input id='device_model' type='hidden'><input id='package_name' type='hidden'>"
                "<input id='version_code' type='hidden'><input id='version_name' type='hidden'>"
                "<input id='channelid' type='hidden'></form></body></html>",
                "text/html; charset=utf-8");
        return VLFakeHttpResponse::text(400, "unknown action");
    });
}

void VLFakeFeedbackService::setCheckBody(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_checkBody = body;
}
