#include <gtest/gtest.h>

#include "harness.h"

namespace plaven::test {
TEST(Front, Smoke) {
    Harness h;
    EXPECT_EQ(h.Expr("(+ 1 a 2)"), "x");
    std::printf("%s\n", h.out.c_str());
    for (auto &[n, b] : h.bodies) std::printf("%s: %s\n", n.c_str(), b.c_str());
}
}
