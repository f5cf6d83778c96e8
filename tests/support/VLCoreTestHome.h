#pragma once

#include "core/Utils/VLSingleton.h"
#include "tests/support/VLTestHome.h"

#include <QCoreApplication>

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
        // What the case posted to the main queue arrives while the case's world still stands,
        // never in the next case (a notification counted there, a block on its singletons).
        QCoreApplication::sendPostedEvents();
        VLSingleton::cleanup();
        VLTestHome::TearDown();
    }
};
