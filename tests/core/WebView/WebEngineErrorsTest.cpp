/*
 * Checks how numeric load failures of the web engine become the program's own errors, by calling
 * the static mapping functions directly with no page loaded. Each table row pairs an engine code
 * with its source; one table pins the platform error code, the other the localized reason. Both
 * tests also go through webError, which has to carry the mapped code, the domain, the address and
 * the wording together.
 */
#include "core/Core/VLWebEngineErrors.h"
#include "platform/VLLocalization.h"

#include <gtest/gtest.h>

namespace {

using Source = VLWebEngineErrors::Source;

TEST(WebEngineErrorsTest, EngineErrorsMapToThePlatformCodes)
{
    struct Case {
        int engineCode;
        Source source;
        int expected;
    };
    // Several engine codes may share one platform code: -7 and -118 both give TimedOut. -310 gives
    // Unknown here yet has its own reason in the next test, so the wording cannot be derived from
    // the platform code alone.
    const Case cases[] = {
        { -3, Source::Internal, VLWebError::Cancelled },
        { -7, Source::Connection, VLWebError::TimedOut },
        { -118, Source::Connection, VLWebError::TimedOut },
        { -105, Source::Dns, VLWebError::CannotFindHost },
        { -106, Source::Connection, VLWebError::NotConnectedToInternet },
        { -102, Source::Connection, -1004 },
        { -101, Source::Connection, -1005 },
        { -202, Source::Certificate, VLWebError::ServerCertificateUntrusted },
        { -201, Source::Certificate, VLWebError::ServerCertificateUntrusted },
        { -310, Source::Http, VLWebError::Unknown },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engineCode);
        EXPECT_EQ(VLWebEngineErrors::urlErrorCode(c.engineCode, c.source), c.expected);
    }
    const VLWebError error
        = VLWebEngineErrors::webError(-105, Source::Dns, "gone", QUrl("http://nowhere.invalid/"));
    EXPECT_EQ(error.domain, "NSURLErrorDomain");
    EXPECT_EQ(error.code, VLWebError::CannotFindHost);
    EXPECT_EQ(error.failingUrl, QUrl("http://nowhere.invalid/"));
}

TEST(WebEngineErrorsTest, TheReasonIsInWordsNeverTheEnginesName)
{
    struct Case {
        int engineCode;
        Source source;
        const char *key;
    };
    const Case cases[] = {
        { -105, Source::Dns, "load_error_reason_host" },
        { -106, Source::Connection, "load_error_reason_offline" },
        { -118, Source::Connection, "load_error_reason_timeout" },
        { -102, Source::Connection, "load_error_reason_refused" },
        { -101, Source::Connection, "load_error_reason_lost" },
        { -202, Source::Certificate, "load_error_reason_certificate" },
        { -310, Source::Http, "load_error_reason_redirects" },
        { -324, Source::Http, "load_error_reason_response" },
        { -312, Source::Connection, "load_error_reason_blocked" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.engineCode);
        // Every row passes the same engine-style text, so a description copied from it would fail
        // the comparison below.
        const VLWebError error = VLWebEngineErrors::webError(
            c.engineCode, c.source, "net::ERR_SOMETHING", QUrl("http://127.0.0.1/"));
        EXPECT_EQ(error.localizedDescription, VLLocalizedString(c.key));
        // Equality alone would also hold if the lookup gave an empty string on both sides.
        EXPECT_FALSE(error.localizedDescription.isEmpty());
    }
    // A number the browser has no words for is still no engine name.
    const QString other = VLWebEngineErrors::reasonText(-399, Source::Http);
    EXPECT_TRUE(other.contains("-399"));
    EXPECT_FALSE(other.contains("ERR_"));
}

} // namespace
