// What a throwaway run captures is what its own function wrote, however the test program was run:
// with little of gtest's output (--gtest_brief), the program's stdout holds bytes it has not written
// out yet when a child is made.

#include <cstdio>
#include <gtest/gtest.h>

#include "testing/ThrowawayChild.hpp"

namespace {

TEST(ThrowawayRun, TheChildsOutputIsOnlyWhatItsFunctionWrote) {
  const std::string why = orvo::testing::throwawayUserUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  // No newline: held back whether stdout is a terminal or a pipe.
  std::fputs("[ throwaway run: bytes of the test program not written out yet ]", stdout);
  const orvo::testing::ChildOutcome outcome = orvo::testing::runAsThrowawayUser([](const orvo::testing::ThrowawayUser&) {
    std::fputs("the function's own line\n", stdout);
    std::fputs("the function's own warning\n", stderr);
    return 0;
  });
  std::fputs("\n", stdout);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "the function's own line\n");
  EXPECT_EQ(outcome.err, "the function's own warning\n");
}

}  // namespace
