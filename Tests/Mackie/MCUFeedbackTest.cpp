/*
 * Drives the receiving half of the surface link without any MIDI hardware. Raw bytes enter either
 * a bounded queue, which hands events out one at a time and counts what it loses, or a parser,
 * which turns them into fader, pan, LED and display readings. The parser writes through a surface
 * object into a shared state cache, and the tests read the result back from either of the two.
 * Strip messages land at bank times 8 plus strip, so the bank known at that moment decides which
 * track changes.
 */
#include "Corvane/Channels/Mackie/MCUFeedback.hpp"
#include "Corvane/State/MCUCacheSurface.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using namespace corvane;

namespace {

// Wraps raw MIDI bytes as one event, so that each test can spell out its message literally.
MIDIFeedbackEvent ev(std::vector<std::uint8_t> bytes) {
    return MIDIFeedbackEvent{std::move(bytes)};
}

// The capacity is 256. One event more discards the oldest and ends the flow, yet what is buffered
// can still be drained.
TEST(MCUFeedbackIngress, OverflowKeepsTheNewestEndsTheFlowAndCountsLaterEvents) {
    MCUFeedbackIngress ingress(256);
    for (int i = 0; i < 256; ++i)
        ingress.yield(ev({0xB0, 0x30, static_cast<std::uint8_t>(i & 0x7F)}));
    EXPECT_EQ(ingress.counters().state, MCUFeedbackIngress::State::active);
    ingress.yield(ev({0x90, 0x01, 0x7F})); // the 257th
    auto counters = ingress.counters();
    EXPECT_EQ(counters.state, MCUFeedbackIngress::State::overflowed);
    EXPECT_EQ(counters.droppedEventCount, 1u);
    ingress.yield(ev({0x90, 0x02, 0x7F})); // after the end: dropped and counted
    EXPECT_EQ(ingress.counters().droppedEventCount, 2u);
    // The 256 buffered (the oldest discarded, the 257th kept) are still handed out, then the flow ends.
    std::vector<MIDIFeedbackEvent> handed;
    // Each event taken with next() is followed by done() before the next one is asked for. The
    // loop ends because an overflowed queue returns no value once it is empty.
    while (auto e = ingress.next()) {
        handed.push_back(*e);
        ingress.done();
    }
    ASSERT_EQ(handed.size(), 256u);
    // Event i carries i & 0x7F in its last byte. Event 0 was discarded, so the front is event 1.
    EXPECT_EQ(handed.front().bytes[2], 1);
    EXPECT_EQ(handed.back().bytes, (std::vector<std::uint8_t>{0x90, 0x01, 0x7F}));
}

// Events dropped for the work budget add to the total and to a counter of their own, but the queue
// stays active. After stop() both counters are frozen and next() yields nothing.
TEST(MCUFeedbackIngress, BudgetDropsCountWithoutEndingAndStopIsFinal) {
    MCUFeedbackIngress ingress(4);
    ingress.recordCallbackWorkBudgetDrop(6);
    ingress.recordCallbackWorkBudgetDrop(0);
    auto counters = ingress.counters();
    EXPECT_EQ(counters.state, MCUFeedbackIngress::State::active);
    EXPECT_EQ(counters.droppedEventCount, 6u);
    EXPECT_EQ(counters.callbackWorkBudgetDroppedEventCount, 6u);
    // An event still passes through after the recorded drops, which shows that they did not end
    // the flow.
    ingress.yield(ev({0x90, 0x01, 0x7F}));
    ASSERT_TRUE(ingress.next());
    ingress.done();
    ingress.stop();
    // Both kinds of drop are recorded after the stop, and the total must stay at 6 instead of
    // rising to 12.
    ingress.recordIngressDrop(3);
    ingress.recordCallbackWorkBudgetDrop(3);
    counters = ingress.counters();
    EXPECT_EQ(counters.state, MCUFeedbackIngress::State::stopped);
    EXPECT_EQ(counters.droppedEventCount, 6u);
    EXPECT_FALSE(ingress.next());
}

// Gives each test its own cache, with a surface and a parser on top of it. The members are built
// in declaration order, so the cache must come before the surface and the surface before the
// parser.
class MCUFeedbackParserTest : public ::testing::Test {
  protected:
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([] { return std::chrono::steady_clock::now(); });
    std::shared_ptr<MCUCacheSurface> surface = std::make_shared<MCUCacheSurface>(cache);
    MCUFeedbackParser parser{surface};
};

// Controller 0x32 is the ring of strip 2. The low four bits hold the position, with 6 as the
// centre: 0x17 is position 7 and reads 1/5, while 0x01 is position 1 and reads -5/6, so steps are
// fifths to the right and sixths to the left. Position 0 means no lit ring, even when the 0x40 bit
// is set.
TEST_F(MCUFeedbackParserTest, RingPositionsBecomePansAndAnUnlitRingSaysNothing) {
    struct Case {
        std::uint8_t value;
        std::optional<double> pan;
    } cases[] = {{0x16, 0.0}, {0x0B, 1.0},          {0x01, -5.0 / 6.0},
                 {0x17, 0.2}, {0x00, std::nullopt}, {0x40, std::nullopt}};
    for (const auto& c : cases) {
        // A new cache for each case keeps an earlier pan from passing as the reading of an unlit
        // ring.
        auto fresh = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); });
        auto s = std::make_shared<MCUCacheSurface>(fresh);
        MCUFeedbackParser p(s);
        p.handle(ev({0xB0, 0x32, c.value}));
        auto reading = s->panReading(2);
        if (c.pan) {
            ASSERT_TRUE(reading.value) << int(c.value);
            EXPECT_NEAR(*reading.value, *c.pan, 1e-9) << int(c.value);
        } else {
            EXPECT_FALSE(reading.updatedAt) << int(c.value);
        }
        // Even a ring that yields no pan counts as a sign of life from the other side.
        EXPECT_TRUE(s->connection().isConnected);
    }
    parser.handle(ev({0xB0, 0x10, 0x05})); // a V-Pot turn, not a ring
    EXPECT_FALSE(surface->panReading(0).updatedAt);
}

TEST_F(MCUFeedbackParserTest, FadersArePlacedByTheBankAndTheMasterHasItsOwnSlot) {
    parser.setBankOffsetProvider([] { return 2; });
    // Strip 3 in bank 2 is index 2 * 8 + 3 = 19. The two data bytes join to 16383, the top of the
    // 14-bit range, which reads as 1.0.
    parser.handle(ev({0xE3, 0x7F, 0x7F}));
    auto strip19 = surface->faderReading(19);
    ASSERT_TRUE(strip19.value);
    EXPECT_DOUBLE_EQ(*strip19.value, 1.0);
    parser.handle(ev({0xE8, 0x00, 0x40})); // 8192
    auto master = surface->masterReading();
    ASSERT_TRUE(master.value);
    EXPECT_NEAR(*master.value, 8192.0 / 16383.0, 1e-12);
    // Track 9 (index 8) is untouched by the master fader.
    EXPECT_FALSE(surface->faderReading(8).updatedAt);
    // With an empty provider the parser falls back to bank 0, so strip 0 is index 0.
    parser.setBankOffsetProvider({});
    parser.handle(ev({0xE0, 0x00, 0x00}));
    ASSERT_TRUE(surface->faderReading(0).value);
}

// While a hold is on, strip messages are queued without an index. placeHeldStripMessages() then
// gives them all the bank it is passed, in the order they came, and ends the hold.
TEST_F(MCUFeedbackParserTest, StripMessagesDuringAPressWaitForTheBankItLeftTheSurfaceOn) {
    auto bank = std::make_shared<std::atomic<int>>(1);
    parser.setBankOffsetProvider([bank] { return bank->load(); });
    auto strips = [&] {
        return cache->isolated([](StateCache::Isolated& s) { return s.channelStrips.size(); });
    };
    struct Case {
        int placedOn;
        // The messages below use strip 3 for the fader, 2 for the ring and 1 for solo. In bank 2
        // that gives 19, 18 and 17, in bank 1 it gives 11, 10 and 9.
        std::int64_t faderAt, ringAt, soloAt;
    };
    // The press moved the window (bank 2), or did not (bank 1): the fader, the ring and the solo LED
    // that arrived meanwhile land there, not on the other bank.
    for (const Case c : {Case{2, 19, 18, 17}, Case{1, 11, 10, 9}}) {
        auto fresh = StateCache::makeDefault([] { return std::chrono::steady_clock::now(); });
        auto s = std::make_shared<MCUCacheSurface>(fresh);
        MCUFeedbackParser p(s);
        // The provider answers 1 in both cases, so the bank 2 case passes only if the argument of
        // placeHeldStripMessages() wins over it.
        p.setBankOffsetProvider([bank] { return bank->load(); });
        p.holdStripMessages();
        p.handle(ev({0xE3, 0x7F, 0x7F}));
        p.handle(ev({0xB0, 0x32, 0x16}));
        p.handle(ev({0x90, 0x09, 0x7F}));
        p.handle(ev({0xE8, 0x7F, 0x7F})); // the master is no strip: placed at once
        // Display text belongs to no strip either, so it is not held and the upper row's sequence
        // rises at once.
        p.handle(ev({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0, 'B', 0xF7}));
        EXPECT_TRUE(s->masterReading().value);
        EXPECT_EQ(s->upperRow().sequence, 1u);
        EXPECT_FALSE(s->faderReading(c.faderAt).updatedAt);
        p.placeHeldStripMessages(c.placedOn);
        EXPECT_TRUE(s->faderReading(c.faderAt).updatedAt) << c.placedOn;
        EXPECT_TRUE(s->panReading(c.ringAt).updatedAt) << c.placedOn;
        // Solo is kept in the track list, which grows as messages arrive. The size check turns a
        // track that was never created into a missing value instead of an out-of-range access.
        auto soloed = fresh->isolated([&](StateCache::Isolated& i) -> std::optional<bool> {
            const auto at = static_cast<std::size_t>(c.soloAt);
            return at < i.tracks.size() ? i.tracks[at].isSoloed : std::nullopt;
        });
        EXPECT_EQ(soloed, std::optional<bool>(true)) << c.placedOn;
        const std::int64_t other = c.placedOn == 2 ? 11 : 19;
        EXPECT_FALSE(s->faderReading(other).updatedAt) << c.placedOn;
        // After the hold, messages go by the provider again.
        p.handle(ev({0xE0, 0x00, 0x00}));
        EXPECT_TRUE(s->faderReading(8).updatedAt);
    }
    // Held messages keep their order: the later fader value is the one that stays.
    parser.holdStripMessages();
    parser.handle(ev({0xE2, 0x7F, 0x7F}));
    parser.handle(ev({0xE2, 0x00, 0x00}));
    parser.placeHeldStripMessages(1);
    auto last = surface->faderReading(10);
    ASSERT_TRUE(last.value);
    EXPECT_DOUBLE_EQ(*last.value, 0.0);
    // Strip 2 of bank 1 is index 10, so the list has grown to exactly 11 entries and no bank 0
    // strip beyond that was touched.
    EXPECT_EQ(strips(), 11u);
}

// Solo notes start at 0x08 and select notes at 0x18, so 0x0B is solo on strip 3 and, in bank 1,
// track 11.
TEST_F(MCUFeedbackParserTest, SoloAndSelectLEDsMarkTracksOthersChangeNothing) {
    parser.setBankOffsetProvider([] { return 1; });
    parser.handle(ev({0x90, 0x0B, 0x7F}));
    auto soloed = [&](std::size_t i) {
        return cache->isolated([&](StateCache::Isolated& s) { return s.tracks.at(i).isSoloed; });
    };
    EXPECT_EQ(soloed(11), std::optional<bool>(true));
    // The velocity here is not zero. The note-off status alone must clear the LED.
    parser.handle(ev({0x80, 0x0B, 0x40})); // a note off clears it
    EXPECT_EQ(soloed(11), std::optional<bool>(false));
    parser.handle(ev({0x90, 0x19, 0x7F})); // select strip 1 of bank 1
    auto selected = cache->isolated([](StateCache::Isolated& s) {
        std::vector<bool> out;
        for (const auto& t : s.tracks)
            out.push_back(t.isSelected);
        return out;
    });
    ASSERT_GT(selected.size(), 9u);
    EXPECT_TRUE(selected[9]);
    EXPECT_EQ(std::count(selected.begin(), selected.end(), true), 1);
    // An unchanged section version proves that nothing was written to the tracks, which comparing
    // single fields could miss.
    const auto before = cache->sectionVersion(CacheSectionID::tracks);
    parser.handle(ev({0x90, 0x12, 0x7F})); // mute LED
    parser.handle(ev({0x90, 0x5E, 0x7F})); // play LED
    EXPECT_EQ(cache->sectionVersion(CacheSectionID::tracks), before);
}

TEST_F(MCUFeedbackParserTest, DisplayTextLandsInItsRow) {
    // The display is addressed as one run of characters with 56 to a row, so offset 60 is column 4
    // of the lower row.
    parser.handle(ev({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 60, 'A', 'u', 'd', 'i', 'o', 0xF7}));
    auto rows = cache->isolated([](StateCache::Isolated& s) { return s.mcuDisplay; });
    EXPECT_EQ(rows.lowerRow.substr(4, 5), "Audio");
    // The sequence counts writes to the upper row only, so lower-row text leaves it at 0.
    EXPECT_EQ(surface->upperRow().sequence, 0u);
    parser.handle(ev({0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0, 'B', 'a', 's', 's', 0xF7}));
    EXPECT_EQ(surface->upperRow().sequence, 1u);
    EXPECT_EQ(surface->upperRow().row.substr(0, 4), "Bass");
    parser.handle(ev({0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7})); // not a display message
    EXPECT_EQ(surface->upperRow().sequence, 1u);
}

} // namespace
