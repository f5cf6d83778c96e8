// The file-sync fake on loopback with the user "u1" (key "key-1"), and the engine's HTTP layer
// pointed at it: the base of the tests that drive the engine's parts on their own thread (the
// engine is not started).
#pragma once

#include <gtest/gtest.h>

#include "HttpClient/CHttpClientManager.h"
#include "Utils/GlobalConfig.h"
#include "tests/fakes/VLFakeFileSyncService.h"

class LoopbackService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.start());
        fake.addUser("u1", "key-1");
        GlobalConfig::instance()->set("host", fake.baseUrl().toStdString());
        http->Init();
    }
    void TearDown() override
    {
        http->Clean();
        fake.stop();
    }

    CHttpClientManager *http = CHttpClientManager::GetInstance();
    VLFakeFileSyncService fake;
};
