/*
 * Runs the built binary through the shell, discarding its standard output, and expects exit status
 * zero.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Skeleton, BinaryRuns) {
    std::string cmd = std::string(CORVANE_BINARY_DIR) + "/Corvane >/dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
