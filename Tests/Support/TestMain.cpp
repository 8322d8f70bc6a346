#include "Programs/LiveBackend/LiveBackend.hpp"

#include <gtest/gtest.h>

#include <cstdio>

// Tests that reach the production Runtime records run on the same backend as the programs.
int main(int argc, char** argv) {
    if (auto installed = corvane::programs::installLiveBackend(); !installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 2;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
