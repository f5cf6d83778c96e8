#pragma once

#include "core/Settings/VLPreferences.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <gtest/gtest.h>

// The browser with real web views on the pages of a loopback origin (a VLFakeWebOrigin or one
// derived from it) that runs for each test.
template <typename Origin> class BrowserOriginTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        BrowserControllerTest::TearDown();
        origin.stop();
    }

    // Starts the browser with the origin's page at path as its home page.
    VLBrowserController *startBrowserOn(const QString &path)
    {
        setPreference(VLPrefKeyHomePage, origin.url(path));
        return startBrowser();
    }

    Origin origin;
};
