#include "Corvane/Tools/VerifiedOpGate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace corvane {
namespace {

TEST(VerifiedOpGate, AdmitsOneHolderAndRefusesTheRestWithoutWaiting) {
    VerifiedOpGate gate;
    EXPECT_TRUE(gate.tryAcquire());
    EXPECT_TRUE(gate.inProgress());
    EXPECT_FALSE(gate.tryAcquire());
    gate.release();
    EXPECT_FALSE(gate.inProgress());
    EXPECT_TRUE(gate.tryAcquire());
    gate.release();

    // Racing requests: exactly one wins while the gate is held.
    std::atomic<int> admitted{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&] {
            if (gate.tryAcquire()) ++admitted;
        });
    for (auto& racer : racers) racer.join();
    EXPECT_EQ(admitted.load(), 1);
    EXPECT_EQ(&VerifiedOpGate::shared(), &VerifiedOpGate::shared());
    EXPECT_FALSE(VerifiedOpGate::shared().inProgress());
}

} // namespace
} // namespace corvane
