// The selection read-back on the simulated Logic Pro, on virtual time: a header that shows its
// selection late, never, or only once a row appears, and what counts as reading selected.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Plugins/TrackSelectionReadback.hpp"
#include "Tracks/TracksFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using corvane::VerifiedPluginChecks::awaitTrackSelectionReadback;

namespace {

// The read-back is polled against a simulated header whose selection appears after a chosen number
// of reads. Readback prepares the project, records each pause and passes it on to the virtual
// clock, so the tests can check the answer, the number of pauses and the elapsed time together.
// Single closures of its runtime are replaced where a test needs another value, a cancellation or
// a late row.
constexpr int kKeys = 1; // the demo project's second header

struct Readback {
    trackstest::SimTracks sim;
    std::vector<double> pauses;
    AXLogicProElements::Runtime runtime;

    // A lag of n hides the selection from the first n reads, and -1 hides it for good. The sleep
    // closure points back at this object, which must stay in place while the runtime is used.
    explicit Readback(int lag) {
        sim.app().mutate([lag](simlogic::Model& m) {
            for (auto& t : m.tracks) t.selected = t.name == "Keys";
            m.ui.headerSelectionReadLag = lag;
        });
        runtime = *sim.logic;
        auto sleep = runtime.sleep;
        runtime.sleep = [this, sleep](double seconds) {
            pauses.push_back(seconds);
            // Still forwarded, because the simulated time advances only through the original
            // sleep.
            sleep(seconds);
        };
    }
    std::uint64_t elapsedMillis() const { return sim.time->micros / 1000; }
};

} // namespace

// Pauses fall between reads and none follows the last: a lag of 5 is met by the sixth read after 5
// pauses, or 500 ms, while a lag of 6 fails after the same 5.
TEST(TrackSelectionReadback, PollsSixTimesAtMostWithTenthSecondPauses) {
    struct Case {
        int lag;
        bool selected;
        std::size_t pauses;
    };
    for (const Case& c : {Case{0, true, 0}, Case{2, true, 2}, Case{5, true, 5}, Case{6, false, 5},
                          Case{-1, false, 5}}) {
        SCOPED_TRACE(c.lag);
        Readback r(c.lag);
        EXPECT_EQ(awaitTrackSelectionReadback(kKeys, r.runtime), c.selected);
        EXPECT_EQ(r.pauses, std::vector<double>(c.pauses, 0.1));
        EXPECT_EQ(r.elapsedMillis(), 100 * c.pauses);
    }
}

TEST(TrackSelectionReadback, IndexOutsideTheRowsFailsUntilARowAppears) {
    Readback r(0);
    // The row count is the first index past the end.
    const int next = static_cast<int>(AXLogicProElements::layoutItemsOfContainer(r.runtime).size());
    EXPECT_FALSE(awaitTrackSelectionReadback(next, r.runtime));
    EXPECT_FALSE(awaitTrackSelectionReadback(-1, r.runtime));
    // Both bad indexes, the negative one included, go through all six reads, giving 5 pauses each.
    EXPECT_EQ(r.pauses.size(), 10u);

    // The rows are listed afresh on every attempt: a selected track added after the third read is found.
    Readback late(0);
    // Reads fall at 0, 100, 200 and 300 ms. The row appears at 250 ms, so the fourth read finds it
    // after 3 pauses.
    late.sim.time->at(late.sim.time->micros + 250000, [&late] {
        late.sim.app().mutate([](simlogic::Model& m) {
            for (auto& t : m.tracks) t.selected = false;
            simlogic::Track added;
            added.name = "Late";
            added.selected = true;
            m.tracks.push_back(added);
            m.assignIds();
        });
    });
    EXPECT_TRUE(awaitTrackSelectionReadback(next, late.runtime));
    EXPECT_EQ(late.pauses.size(), 3u);
}

TEST(TrackSelectionReadback, OnlyANumberOfExactlyOneIsSelected) {
    struct Case {
        const char* name;
        std::optional<AXValue> value; // nothing: the attribute does not read
        bool selected;
    };
    const std::vector<Case> cases{
        {"Boolean true", AXValue(true), true},   {"integer 1", AXValue(1), true},
        {"real 1.0", AXValue(1.0), true},        {"0", AXValue(0), false},
        {"0.5", AXValue(0.5), false},            {"2", AXValue(2), false},
        {"text 1", AXValue("1"), false},         {"absent", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Readback r(0);
        const auto row = AXLogicProElements::layoutItemsOfContainer(r.runtime).at(kKeys);
        auto read = r.runtime.ax.attributeValue;
        // Only this row's selection is replaced; other reads pass through, so the row is still
        // found normally.
        r.runtime.ax.attributeValue = [row, read, value = c.value](const AXElement& e, std::string_view attribute) {
            if (e == row && attribute == "AXSelected") return value;
            return read(e, attribute);
        };
        EXPECT_EQ(awaitTrackSelectionReadback(kKeys, r.runtime), c.selected);
    }
}

// The lag counts reads, not time: with a lag of 4 the fifth read succeeds although only the first
// pause, 100 ms, was ever taken.
TEST(TrackSelectionReadback, CancellationDropsThePausesButNotTheReads) {
    struct Case {
        int lag;
        bool selected;
    };
    for (const Case& c : {Case{-1, false}, Case{4, true}}) {
        SCOPED_TRACE(c.lag);
        Readback r(c.lag);
        bool cancelled = false;
        auto sleep = r.runtime.sleep;
        r.runtime.sleep = [&cancelled, sleep](double seconds) {
            sleep(seconds);
            cancelled = true; // the task is cancelled during its first pause
        };
        corvane::testsupport::GateHoldingRequest request;
        SessionPopulationObservation::TaskCancellationScope scope([&cancelled] { return cancelled; });
        EXPECT_EQ(awaitTrackSelectionReadback(kKeys, r.runtime), c.selected)
            << "the answer still comes from the reads";
        EXPECT_EQ(r.pauses.size(), 1u);
        EXPECT_EQ(r.elapsedMillis(), 100u);
    }
}
