/*
 * Gives the error domain, the text that accompanies code 101, its value.
 */
#include "core/Web/VLJSError.h"

const QString VLJSError::domain = QStringLiteral("VLJavaScriptException");
