// A classic toolkit session on a headless virtual PC for the tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "classic/event.h"
#include "classic/graf.h"
#include "classic/window.h"
#include "vpc/vpc.h"

namespace qel::classic::testing {

// Brings up graphics, events, mouse and windows on a headless machine that replays a timed input
// script. The machine is attached before the first toolkit call and detached after EndGraf, as
// those calls take no machine argument.
struct Rig {
    vpc::Machine m;
    explicit Rig(int mode = 13, const std::string &script = "") {
        std::string err;
        EXPECT_TRUE(m.headless()->Parse(script, &err)) << err;
        m.SetTickBudget(5000);
        AttachMachine(&m);
        InitGraf(mode);
        InitEvent(16);
        InitMouse();
        InitWindows();
    }
    ~Rig() {
        EndGraf();
        AttachMachine(nullptr);
    }
    int Pixel(int x, int y) const { return m.planar.Pixel(x, y); }
};

}  // namespace qel::classic::testing
