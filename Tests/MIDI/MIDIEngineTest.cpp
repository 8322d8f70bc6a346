// The engine's byte encodings out of its source, its start and stop, and the SysEx framing refusals.

#include "MIDI/MIDITestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The world is declared before the engine because the engine's initializer calls
// `world.engineRuntime()`. Members are destroyed in reverse, so the engine also goes away while
// the bus and locks it runs on still exist. GoogleTest builds a new fixture for each test, so no
// source or traffic carries over.
struct EngineTest : ::testing::Test {
    miditest::BusWorld world;
    MIDIEngine engine{world.engineRuntime()};
};

TEST_F(EngineTest, TypedSendsEncodeChannelVoiceMessages) {
    ASSERT_TRUE(engine.start());
    struct Case {
        std::function<std::expected<void, MIDIEngineError>()> send;
        Bytes bytes;
    };
    // Out-of-range input is brought into range in two ways. Notes and velocities keep their low
    // seven bits, so 200 becomes 72 and 255 becomes 0x7F. Pitch bend is clamped: 20000 becomes
    // 16383, sent as 7F 7F, where masking would have given 20 1C. The low seven bits go first, so
    // 8192 (64 * 128) is 00 40.
    const std::vector<Case> cases = {
        {[&] { return engine.sendNoteOn(0, 60, 100); }, {0x90, 0x3C, 0x64}},
        {[&] { return engine.sendNoteOn(16, 200, 255); }, {0x90, 72, 0x7F}}, // masked: channel 16 is channel 0
        {[&] { return engine.sendNoteOff(3, 60); }, {0x83, 0x3C, 0x00}},
        {[&] { return engine.sendControlChange(15, 7, 100); }, {0xBF, 0x07, 0x64}},
        {[&] { return engine.sendProgramChange(9, 5); }, {0xC9, 0x05}},
        {[&] { return engine.sendPitchBend(0, 8192); }, {0xE0, 0x00, 0x40}},
        {[&] { return engine.sendPitchBend(2, 20000); }, {0xE2, 0x7F, 0x7F}},
        {[&] { return engine.sendAftertouch(1, 50); }, {0xD1, 0x32}},
        {[&] { return engine.sendSysEx(Bytes{0xF0, 0xF7}); }, {0xF0, 0xF7}},
    };
    for (const auto& c : cases) ASSERT_TRUE(c.send());
    auto sent = world.sent();
    // The sizes must match before the loop indexes both lists by the same `i`.
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(sent[i], cases[i].bytes) << "case " << i;
}

TEST_F(EngineTest, SysExFramingIsRefusedAndNothingIsSent) {
    ASSERT_TRUE(engine.start());
    // In order: a data byte with its top bit set, a start with no end, a wrong first byte, and a
    // missing 0xF7.
    for (Bytes bad : {Bytes{0xF0, 0x80, 0xF7}, Bytes{0xF0}, Bytes{0x90, 0x3C, 0xF7}, Bytes{0xF0, 0x01, 0x02}}) {
        auto sent = engine.sendSysEx(bad);
        ASSERT_FALSE(sent);
        EXPECT_EQ(sent.error().description(), "Invalid SysEx");
    }
    EXPECT_TRUE(world.sent().empty());
}

TEST_F(EngineTest, SendsOnAStoppedEngineFailAsNotRunning) {
    auto sent = engine.sendNoteOn(0, 60, 100);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().description(), "MIDI engine is not running");
    ASSERT_TRUE(engine.start());
    engine.stop();
    EXPECT_FALSE(engine.sendControlChange(0, 1, 2));
    EXPECT_TRUE(world.sent().empty());
}

TEST_F(EngineTest, StartPublishesTheSourceWithItsStableUniqueIDAndStopDisposesIt) {
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.start()); // a second start creates nothing
    ASSERT_EQ(world.bus->numberOfSources(), 1u);
    // The handle is kept so that ownership can still be asked about it after `stop()` has removed
    // the source from the bus.
    auto source = world.bus->source(0);
    EXPECT_EQ(world.bus->stringProperty(source, "name").value(), "Corvane-MIDI-Internal");
    EXPECT_EQ(world.bus->integerProperty(source, "uniqueID").value(),
              VirtualMIDIEndpointRuntime::stableUniqueID("Corvane-MIDI-Internal", VirtualMIDIEndpointKind::source));
    EXPECT_TRUE(world.ownership->contains(source));
    engine.stop();
    EXPECT_EQ(world.bus->numberOfSources(), 0u);
    EXPECT_FALSE(world.ownership->contains(source));
    EXPECT_FALSE(engine.isRunning());
}

TEST_F(EngineTest, AForeignEndpointOfTheNameRefusesTheStartAndIsRecorded) {
    // This client is made directly on the bus, so its source never enters `world.ownership`. It
    // has to exist before `start()`, which is where the conflict is found.
    auto other = world.bus->clientCreate("other", nullptr);
    ASSERT_TRUE(world.bus->sourceCreate(*other, "Corvane-MIDI-Internal"));
    auto started = engine.start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, MIDIEngineError::Kind::foreignEndpointConflict);
    EXPECT_EQ(engine.startupFailure(),
              "MIDI endpoint 'Corvane-MIDI-Internal' ownership conflict: 1 matching endpoint(s) are held by another "
              "process or left by a stale endpoint");
    EXPECT_EQ(engine.client(), 0u);
    EXPECT_EQ(world.bus->numberOfSources(), 1u); // only the foreign one
}

TEST(SysExFraming, ValidAndHexText) {
    EXPECT_TRUE(isValidSysEx(Bytes{0xF0, 0x7F, 0xF7}));
    // The inner 0xF7 has its top bit set, so it can't pass as data even though both ends are
    // right.
    EXPECT_FALSE(isValidSysEx(Bytes{0xF0, 0xF7, 0xF7}));
    EXPECT_EQ(hexBytesText(Bytes{0x90, 0x3C, 0x0A}), "90 3C 0A");
}

} // namespace
