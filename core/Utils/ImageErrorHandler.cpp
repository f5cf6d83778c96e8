/*
 * Turns the error text of a finished save into a success flag, logging a non-empty text.
 */
#include "core/Utils/ImageErrorHandler.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcImageSave, "vl.core.imagesave")

void ImageErrorHandler::imageDidFinishSavingWithError(const QString &error)
{
    m_isSuccess = error.isEmpty();
    if (!m_isSuccess)
        qCWarning(lcImageSave, "%s", qUtf8Printable(error));
}
