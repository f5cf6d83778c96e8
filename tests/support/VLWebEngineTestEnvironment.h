#pragma once

#include "core/Web/VLWebDrawing.h"
#include "core/Web/VLWebProfile.h"
#include "platform/VLAppHome.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// For test executables that show web pages (they link the web engine): every test shares one
// engine and one profile, made once in a home that outlasts each test's own and released, after
// the pages, before the engine goes. Register it once per executable:
//   ::testing::AddGlobalTestEnvironment(new VLWebEngineTestEnvironment);
class VLWebEngineTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // As the browser's main() does, before the first web view: on a real display the tests
        // draw pages the way the browser does there.
        VLWebDrawing::choose();
        m_home = std::make_unique<QTemporaryDir>();
        const QString previous = VLAppHome::rootForTesting();
        VLAppHome::setRootForTesting(m_home->path());
        VLWebProfile::sharedProfile();
        VLAppHome::setRootForTesting(previous);
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLWebProfile::releaseSharedProfile();
        m_home.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_home;
};
