// A handler bus on the slave side of a simulated handler's pseudo-terminal.
#pragma once

#include "common/CModBus.h"
#include "handlersim/HandlerSim.h"
#include "common/platform/WaitScale.h"

#include <gtest/gtest.h>

struct HandlerBusFixture : ::testing::Test {
    static constexpr int kAnswerMs = 30000 * kWaitScale;

    void SetUp() override
    {
        ASSERT_TRUE(sim.Start());
        sim.SetEnables({0xFF, 0xFF, 0x0F, 0x00});
        sim.PlaceChips(0x0A, -1, 0xFF);
        ASSERT_EQ(bus.OpenDevice(1, sim.SlavePath()), 0);
        // The handler answers: a time-out only a fault reaches, however
        // busy the machine. A test of silence sets a short one.
        settings.timeout = kAnswerMs;
        settings.retries = 1;
        settings.retryWait = 1;
        ASSERT_EQ(bus.ApplySettings(settings), 0);
    }
    void TearDown() override
    {
        bus.Close();
        sim.Stop();
    }
    handlersim::HandlerSim sim;
    CModBus bus;
    UartSettings settings;
};
