#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Gives each test a fresh, empty application home (VLAppHome::setRootForTesting) and removes it
// afterwards.
// Shared state that caches the home (the user defaults) is dropped on both ends.
// Derived fixtures add their own clean-ups with addCleanup() (run in reverse order).
class VLTestHome : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString homePath() const { return m_dir.path(); }
    void addCleanup(std::function<void()> cleanup) { m_cleanups.push_back(std::move(cleanup)); }

    // Global hooks run at every set-up and tear-down of every VLTestHome test (for example the
    // singleton registry's cleanup, registered by the core tests' support).
    static void addGlobalReset(std::function<void()> reset);

private:
    QTemporaryDir m_dir;
    QString m_previousHome;
    std::vector<std::function<void()>> m_cleanups;
};
