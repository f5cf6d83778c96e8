#pragma once

#include "core/Utils/VLSingleton.h"
#include "tests/support/VLTestHome.h"

// A fresh application home, and no manager left over from another test.
class VLCoreTestHome : public VLTestHome {
protected:
    void SetUp() override
    {
        VLSingleton::cleanup();
        VLTestHome::SetUp();
    }
    void TearDown() override
    {
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
};
