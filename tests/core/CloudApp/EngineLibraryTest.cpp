// The file-sync engine's library, loaded on the cloud host's first call.
#include "core/CloudApp/VLCloudEngine.h"

#include <QString>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

TEST(EngineLibraryTest, TheRealTableIsTheLinkedEnginesOwnFunctions)
{
    // This test links the engine as well: loading it again must not make a second engine (with a
    // second engine thread and state) but hand out the same functions.
    const VLCloudEngine &real = VLCloudEngine::real();
    EXPECT_EQ(real.start, &vl_cs_start);
    EXPECT_EQ(real.appLs, &vl_cs_app_ls);
    EXPECT_EQ(real.cancelTask, &vl_cs_app_cancel_task);
    EXPECT_EQ(&VLCloudEngine::current(), &real);
}

TEST(EngineLibraryTest, ALibraryThatIsMissingOrNotTheEngineIsRefusedAndLeavesTheTableAsItWas)
{
    struct Case {
        const char *path;
        const char *reason; // part of the error
    };
    // zlib is loaded in every test program here: a real library without the engine's functions.
    const Case cases[] = {
        { "/nonexistent/folder/libvlcs.so", "No such file" },
        { "libz.so.1", "lacks vl_cs_set_log_file" },
    };
    (void)zlibVersion();
    for (const Case &c : cases) {
        VLCloudEngine table = VLCloudEngine::unavailable();
        const auto before = table.start;
        QString error;
        EXPECT_FALSE(VLCloudEngine::loadLibrary(c.path, table, &error)) << c.path;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << c.path << ": " << error.toStdString();
        EXPECT_EQ(table.start, before) << c.path;
    }
}

TEST(EngineLibraryTest, WithoutTheLibraryEveryCallAnswersNotStarted)
{
    const VLCloudEngine table = VLCloudEngine::unavailable();
    EXPECT_EQ(table.start("http://127.0.0.1:1"), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(table.stop(), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(table.setLogFile(VL_CS_LOG_ERROR, "/tmp/x"), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(table.appLs("u", "a", true, nullptr, nullptr), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(table.cancelTask("u", "a", "/x", 0), VL_CS_ERROR_CODE_NOT_STARTED);
    EXPECT_EQ(table.releaseBuffer("u", "a", nullptr), VL_CS_ERROR_CODE_NOT_STARTED);
}

} // namespace
