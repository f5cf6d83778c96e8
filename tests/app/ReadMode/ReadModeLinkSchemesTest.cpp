// Links in the reading view: only web pages go on to a tab.
#include "app/ReadMode/VLReadModeController.h"
#include "app/ReadMode/VLReadModeControllerDelegate.h"
#include "core/Core/VLWebRequest.h"
#include "core/Web/VLWebView.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

namespace {

class ReadLinkSchemesDelegate : public VLReadModeControllerDelegate {
public:
    void VLReadModeControllerDidFinishWith(VLReadModeController *, const QVariantMap &info) override
    {
        reported.append(info.value(QStringLiteral("url")).toString());
    }
    QStringList reported;
};

TEST(ReadModeLinkSchemesTest, OnlyHttpAndHttpsLinksArePassedOn)
{
    VLReadModeController reader;
    ReadLinkSchemesDelegate delegate;
    reader.setDelegate(&delegate);
    reader.setUrl(QStringLiteral("http://127.0.0.1/a/1"));
    auto click = [&](const QString &url) {
        VLWebRequest request;
        request.url = QUrl(url);
        request.mainDocumentUrl = request.url;
        return reader.webViewShouldStartLoadWithRequestNavigationType(
            reader.mainWebView(), request, VLWebViewNavigationType::LinkClicked);
    };
    // A web link after each one: its report comes after any the link before it made.
    const QString marker = QStringLiteral("http://127.0.0.1/marker");
    struct Case {
        const char *url;
        const char *passedOn; // empty: nothing
    };
    const Case cases[] = {
        { "https://127.0.0.1/b?x=1", "https://127.0.0.1/b?x=1" },
        { "http://127.0.0.1/c", "http://127.0.0.1/c" },
        { "file:///etc/hostname", "" },
        { "FILE:///etc/passwd", "" },
        { "javascript:alert(1)", "" },
        // A link of the new-tab scheme that names a file resolves to that file.
        { "vl-newtab:file%3A%2F%2F%2Fetc%2Fhostname", "" },
        { "vl-newtab:javascript%3Aalert(1)", "" },
        { "vl-newtab:%2Fnext", "http://127.0.0.1/next" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        delegate.reported.clear();
        EXPECT_FALSE(click(QString::fromUtf8(c.url)));
        EXPECT_FALSE(click(marker));
        ASSERT_TRUE(VLWait::waitFor([&] { return delegate.reported.contains(marker); }));
        QStringList expected;
        if (*c.passedOn)
            expected.append(QString::fromUtf8(c.passedOn));
        expected.append(marker);
        EXPECT_EQ(delegate.reported, expected);
    }
}

} // namespace
