// How the engine recovers from failures outside its control: a database statement that fails at
// any point of a run. Whatever the failed run did, the next run converges on the service's state.
#include <algorithm>

#include "DB/CKeyedDB.h"
#include "TransferFixture.h"

namespace {

class EngineRecovery : public EngineTransfer {
protected:
    void TearDown() override
    {
        CKeyedDB::failStatement(0);
        EngineTransfer::TearDown();
    }

    // One run of a host's work: an upload, a download of it and a listing, each ending once.
    void work(const std::string &name, const QByteArray &content)
    {
        returns.clear();
        if (putData(name.c_str(), content, 1) == 0) {
            EXPECT_EQ(returns.waitCount(name, 1).size(), 1u);
        }
        returns.clear();
        if (getFile(name.c_str(), dest(name.c_str())) == 0) {
            EXPECT_EQ(returns.waitCount(name, 1).size(), 1u);
        }
        update("disk");
    }
};

// The N-th statement of a run fails, for N rising through every statement a run makes: the run
// ends each call once, and the next run (without failures) reaches the service's state.
TEST_F(EngineRecovery, NthDatabaseFailureThenTheNextRunConverges)
{
    const QByteArray content = pattern(kSeg + 9, 41);
    CKeyedDB::failStatement(0);
    ASSERT_TRUE(restart());
    work("probe.bin", content);
    const long statements = CKeyedDB::statementsRun();
    ASSERT_GT(statements, 5);

    for (long n = 1; n <= std::min(statements, 80L); ++n) {
        SCOPED_TRACE(n);
        const std::string name = "n" + std::to_string(n) + ".bin";
        ASSERT_EQ(vl_cs_stop(), 0);
        ASSERT_EQ(vl_cs_start(fake.baseUrl().toUtf8().constData()), 0);
        CKeyedDB::failStatement(n);
        if (login() == 0 && openApp("disk", VL_CS_NOTIFY_PATCH) == 0)
            work(name, content);

        CKeyedDB::failStatement(0);
        ASSERT_TRUE(restart());
        work(name, content);
        EXPECT_TRUE(fake.fileContent(kUser, "disk", QString::fromStdString(name)) == content);
        EXPECT_TRUE(readFile(dest(name.c_str())) == content);
        // The listing holds what the service holds.
        const std::vector<std::string> listed = ls("disk");
        EXPECT_EQ(listed.size(), size_t(fake.tree(kUser, "disk").size()));
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), name) != listed.end());
    }
}

} // namespace
