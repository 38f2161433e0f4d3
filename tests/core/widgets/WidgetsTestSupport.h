#pragma once

#include "platform/foundation/Clock.h"

#include <gtest/gtest.h>

#include <memory>

// Installs a simulated clock for the test and puts the real one back afterwards.
class SimulatedClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = std::make_shared<SimulatedClock>();
        Clock::setShared(clock);
    }
    void TearDown() override { Clock::setShared(nullptr); }

    std::shared_ptr<SimulatedClock> clock;
};
