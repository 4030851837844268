// The fixture of the display tests that open real SDL windows: skipped without an X server,
// message boxes kept off the screen, and the headless console back for the tests after.
#pragma once

#include <gtest/gtest.h>

#include "platform/Ptc.h"
#include "platform/WindowSystem.h"

namespace DisplayTest {

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Platform::displayAvailable()) GTEST_SKIP() << "needs an X server (run under xvfb-run)";
        ptc::setBackend(ptc::Backend::Sdl);
        ptc::setOpenFailure(ptc::OpenFailure::None);
        Platform::setMessageBoxesEnabled(false);
    }
    void TearDown() override { ptc::setBackend(ptc::Backend::Headless); }
};

}  // namespace DisplayTest
