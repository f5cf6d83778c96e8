/*
 * Four request functions discard their arguments and pass the callback to answerFailed, which
 * queues one fixed failure dictionary for it; the two exporter calls have empty bodies.
 */
#include "app/Account/VLAccountServicesPlaceholder.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace VLAccountServicesPlaceholder {

static void answerFailed(ResultBlock result)
{
    // Calling an empty std::function throws std::bad_function_call, so a caller without a callback
    // gets no answer.
    if (!result)
        return;
    // The queued call runs after the caller has returned, and the lambda keeps its own copy of the
    // callback until then.
    QMetaObject::invokeMethod(
        qApp,
        [result] {
            result({ { QStringLiteral("result"), false }, { QStringLiteral("errorSource"), 2 } });
        },
        Qt::QueuedConnection);
}

void signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
    const QString &, const QString &, const QString &, const QString &, ResultBlock result)
{
    answerFailed(std::move(result));
}

void getVerifyCodeWithMobileCountryCodeResult(const QString &, const QString &, ResultBlock result)
{
    answerFailed(std::move(result));
}

void getCountryNameWithResult(ResultBlock result)
{
    answerFailed(std::move(result));
}

void replaceAvatarWithImageResult(const QByteArray &, ResultBlock result)
{
    answerFailed(std::move(result));
}

void guestDataExporterSetup()
{ }

void guestDataExporterDestroy()
{ }

} // namespace VLAccountServicesPlaceholder
