// Compiled into every test program that links the core library: the library's start runs once,
// before the first test, as it does at the start of the browser.
#include "core/VLCoreClasses.h"

#include <gtest/gtest.h>

namespace {

class VLCoreStart : public ::testing::Environment {
public:
    void SetUp() override { VLCoreClasses::registerClasses(); }
};

[[maybe_unused]] ::testing::Environment *const g_coreStart
    = ::testing::AddGlobalTestEnvironment(new VLCoreStart);

} // namespace
