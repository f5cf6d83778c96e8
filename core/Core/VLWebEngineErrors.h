#pragma once

#include "core/Core/VLWebError.h"

// The web engine reports failed loads with its network stack's own error numbers; the browser
// keys on the platform's (VLWebError). This maps one to the other.
namespace VLWebEngineErrors {

// The domain of the mapped errors.
extern const QString URLErrorDomain; // "NSURLErrorDomain"

// Where the engine says an error comes from (the engine's loading-info domains, same order).
enum class Source { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };

// The platform's code for an engine error number; VLWebError::Unknown for the numbers the
// browser does not tell apart. Every certificate error is an untrusted server certificate.
int urlErrorCode(int engineErrorCode, Source source);

// Why the load failed, in the user's words (localised); never the engine's own error name.
QString reasonText(int engineErrorCode, Source source);

// The error with the platform's code and the reason in words as its description. The engine's
// description goes to the log only.
VLWebError webError(int engineErrorCode, Source source, const QString &description, const QUrl &failingUrl);

} // namespace VLWebEngineErrors
