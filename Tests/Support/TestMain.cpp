#include "Programs/LiveBackend/LiveBackend.hpp"

#include <gtest/gtest.h>

// Tests that reach the production Runtime records run on the same backend as the programs.
int main(int argc, char** argv) {
    corvane::programs::installLiveBackend();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
