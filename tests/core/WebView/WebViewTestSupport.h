#pragma once

#include "tests/support/VLWaitFor.h"

#include <functional>

// What the web view tests share: a deadline long enough for a page on a loaded machine.
namespace {

constexpr int kDeadlineMs = 20000;

[[maybe_unused]] bool waitFor(const std::function<bool()> &done, int ms = kDeadlineMs)
{
    return VLWait::waitFor(done, ms);
}

} // namespace
