#include "core/Core/VLWebEngineErrors.h"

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

} // namespace
