// The records the substitutes keep for tests: off by default (nothing kept, a read throws), bounded
// while on, and the small always-kept lists capped.

#include "Platform/AX/AX.hpp"
#include "Platform/MIDI/MIDIBus.hpp"
#include "Platform/TestRecord.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane::platform;

// The third constructor argument sets whether recording starts on. While it is off an append is
// dropped silently, but a read throws std::logic_error, so a test that forgot to turn recording on
// cannot mistake the missing entries for an empty result.
TEST(TestRecord, OffKeepsNothingAndReadingThrowsOnKeepsTheNewestWithinTheLimit) {
    TestRecord<int> record("numbers", 3, false);
    record.append(1);
    EXPECT_EQ(record.size(), 0u);
    EXPECT_THROW((void)record.entries(), std::logic_error);
    EXPECT_THROW((void)record.snapshot(), std::logic_error);

    record.setEnabled(true);
    // Five appends against a limit of 3 push out the oldest, 1 and 2, and leave 3, 4, 5 in order.
    for (int i = 1; i <= 5; ++i) record.append(i);
    EXPECT_EQ(record.snapshot(), (std::vector<int>{3, 4, 5}));

    // Turning it off drops what it held; on again starts empty.
    record.setEnabled(false);
    record.setEnabled(true);
    EXPECT_TRUE(record.snapshot().empty());
}

TEST(TestRecord, AccessibilityCallLogIsOffByDefaultWhileTotalsStayExact) {
    AXElementTree tree;
    tree.setProcessRunning(7, true);
    auto app = tree.createApplication(7);
    for (int i = 0; i < 1000; ++i) (void)tree.copyAttributeValue(app, "AXRole");
    EXPECT_EQ(tree.callCount(AXCall::copyAttributeValue), 1000u);
    // One more than the 1000 reads: the setup above adds a single counted call.
    EXPECT_EQ(tree.totalCalls(), 1001u);
    // The per-element count and the log read the detailed record: a test must turn it on first.
    EXPECT_THROW((void)tree.calls(), std::logic_error);
    EXPECT_THROW((void)tree.callCount(AXCall::copyAttributeValue, app, "AXRole"), std::logic_error);

    tree.setCallRecording(true);
    EXPECT_TRUE(tree.calls().empty()) << "calls made while recording was off were kept";
    (void)tree.copyAttributeValue(app, "AXRole");
    // The detailed record holds just the read made after recording went on, while the plain
    // counter on the next line has counted since the start, 1000 + 1.
    EXPECT_EQ(tree.callCount(AXCall::copyAttributeValue, app, "AXRole"), 1u);
    EXPECT_EQ(tree.callCount(AXCall::copyAttributeValue), 1001u);
}

TEST(TestRecord, AccessibilityCallLogIsBoundedWhileOn) {
    AXElementTree tree;
    tree.setProcessRunning(7, true);
    tree.setCallRecording(true);
    auto app = tree.createApplication(7);
    // Ten reads more than the log holds: the log stops at 100'000 entries, the counter still
    // reaches 100'010.
    for (int i = 0; i < 100'010; ++i) (void)tree.copyAttributeValue(app, "AXRole");
    auto calls = tree.calls();
    ASSERT_EQ(calls.size(), 100'000u);
    EXPECT_EQ(calls.back().call, AXCall::copyAttributeValue);
    EXPECT_EQ(tree.callCount(AXCall::copyAttributeValue), 100'010u);
}

TEST(TestRecord, TrustPromptsKeepTheLastFewHundred) {
    AXElementTree tree;
    // Only the last call passes true. With 256 entries kept, the list covers i = 744 to 999, so
    // its back is true and its front false; keeping the oldest entries instead would make the back
    // false.
    for (int i = 0; i < 1000; ++i) tree.isProcessTrusted(i == 999);
    auto prompts = tree.trustPrompts();
    ASSERT_EQ(prompts.size(), 256u);
    EXPECT_TRUE(prompts.back());
    EXPECT_FALSE(prompts.front());
}

TEST(TestRecord, MIDITrafficIsKeptOnlyWhileRecording) {
    MIDIBus bus;
    auto client = bus.clientCreate("App", {});
    auto dst = bus.destinationCreate(*client, "Dest", MIDIProtocol::midi1, {});
    auto out = bus.outputPortCreate(*client, "Out");
    ASSERT_TRUE(client && dst && out);
    MIDIPacket noteOn{0, {0x90, 0x3C, 0x64}};
    // A send succeeds with recording off; what is missing is the record of it, so traffic()
    // throws.
    ASSERT_EQ(bus.send(*out, *dst, std::span<const MIDIPacket>(&noteOn, 1)), MIDIStatus::noError);
    EXPECT_THROW((void)bus.traffic(), std::logic_error);

    bus.setTrafficRecording(true);
    EXPECT_TRUE(bus.traffic().empty());
    // Five sends over the cap of 20'000, so the size below shows the limit and not the number
    // sent.
    for (int i = 0; i < 20'005; ++i) bus.send(*out, *dst, std::span<const MIDIPacket>(&noteOn, 1));
    auto traffic = bus.traffic();
    ASSERT_EQ(traffic.size(), 20'000u);
    EXPECT_EQ(traffic.back().bytes, noteOn.data);
}
