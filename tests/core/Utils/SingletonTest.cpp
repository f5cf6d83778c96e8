#include "core/Utils/VLSingleton.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

QStringList &deallocLog()
{
    static QStringList log;
    return log;
}

// Distinct managers, each logging its clean-up.
template <int N> class Manager : public VLSingleton {
    VL_SINGLETON(Manager)
    Manager() = default;
    void singletonDealloc() override
    {
        deallocLog().append(QString::number(N));
        VLSingleton::singletonDealloc();
    }
};

class Refusing : public VLSingleton {
    VL_SINGLETON(Refusing)
    Refusing() = default;
    bool initialize() override { return false; }
    void singletonDealloc() override { deallocLog().append(QStringLiteral("refused")); }
};

// A manager whose constructor asks for another manager (the lock is recursive).
class Dependent : public VLSingleton {
    VL_SINGLETON(Dependent)
    Dependent() { dependency = Manager<0>::sharedInstance(); }

public:
    Manager<0> *dependency = nullptr;
};

template <int... N> void createAll(std::integer_sequence<int, N...>)
{
    (Manager<N>::sharedInstance(), ...);
}

class SingletonTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        deallocLog().clear();
    }
};

TEST_F(SingletonTest, OneInstancePerClass)
{
    EXPECT_EQ(Manager<0>::sharedInstance(), Manager<0>::sharedInstance());
    EXPECT_NE(
        static_cast<void *>(Manager<0>::sharedInstance()), static_cast<void *>(Manager<1>::sharedInstance()));
    EXPECT_EQ(Dependent::sharedInstance()->dependency, Manager<0>::sharedInstance());
}

TEST_F(SingletonTest, ClassCleanupDestroysOnlyItsOwnInstance)
{
    createAll(std::make_integer_sequence<int, 3>());
    Manager<1>::cleanup();
    EXPECT_EQ(deallocLog(), QStringList { "1" });
    EXPECT_EQ(VLSingleton::registryCount(), 2);
    Manager<1>::cleanup(); // no instance any more: nothing changes
    EXPECT_EQ(deallocLog(), QStringList { "1" });
    EXPECT_EQ(VLSingleton::registryCount(), 2);
}

TEST_F(SingletonTest, CleanupOfAllDestroysInCreationOrderAndAllowsAFreshStart)
{
    Manager<2>::sharedInstance();
    Manager<0>::sharedInstance();
    Manager<1>::sharedInstance();
    Manager<0>::cleanup(); // the gap closes, the order of the rest stays
    Manager<0>::sharedInstance();

    VLSingleton::cleanup();
    EXPECT_EQ(deallocLog(), (QStringList { "0", "2", "1", "0" }));
    EXPECT_EQ(VLSingleton::registryCount(), 0);

    EXPECT_NE(Manager<2>::sharedInstance(), nullptr);
    EXPECT_EQ(VLSingleton::registryCount(), 1);
}

TEST_F(SingletonTest, RefusedInitialisationRegistersNothing)
{
    EXPECT_EQ(Refusing::sharedInstance(), nullptr);
    EXPECT_EQ(deallocLog(), QStringList { "refused" });
    EXPECT_EQ(VLSingleton::registryCount(), 0);
    EXPECT_EQ(Refusing::sharedInstance(), nullptr); // tried again
    EXPECT_EQ(deallocLog().size(), 2);
}

// A manager whose clean-up asks for another one, as a push channel closed late would ask for the
// account manager.
class AsksAtCleanup : public VLSingleton {
    VL_SINGLETON(AsksAtCleanup)
    AsksAtCleanup() = default;
    void singletonDealloc() override
    {
        deallocLog().append(
            Manager<7>::sharedInstance() ? QStringLiteral("made again") : QStringLiteral("refused"));
    }
};

TEST_F(SingletonTest, NothingIsMadeAgainAfterTermination)
{
    addCleanup([] { VLSingleton::reopenAfterTermination(); });
    Manager<0>::sharedInstance();
    AsksAtCleanup::sharedInstance();

    VLSingleton::cleanupAtTermination();
    EXPECT_EQ(deallocLog(), (QStringList { "0", "refused" }));
    EXPECT_TRUE(VLSingleton::isTerminated());
    EXPECT_EQ(Manager<0>::sharedInstance(), nullptr);
    EXPECT_EQ(VLSingleton::registryCount(), 0);

    VLSingleton::reopenAfterTermination();
    EXPECT_NE(Manager<0>::sharedInstance(), nullptr);
}

} // namespace
