// "track.select" and "track.get_selected" through the router on a simulated Logic Pro, and the
// record-arm flip test: verified, unmapped, late, partly restored, with the chords it posted.

#include "TracksFixture.hpp"

#include "Corvane/Accessibility/AXMouseHelper.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"

#include <algorithm>

namespace corvane::trackstest {
namespace {

// Gives the flags in visible header order, so position 1 is the header that index "1" names. The
// snapshot stays in a local because the track pointers it hands out are read throughout the loop.
std::vector<bool> selections(SimTracks& s) {
    std::vector<bool> out;
    auto snapshot = s.model();
    for (const auto* t : snapshot.visibleTracks()) out.push_back(t->selected);
    return out;
}

// Tracks 0 and 2 start selected and track 1 is requested, so state A needs two effects: track 1
// becomes selected and both old selections go away. The signed form "+1" is read as 1, which the
// integer in "requested" confirms.
TEST(TrackSelect, ExclusiveSelectionIsStateA) {
    SimTracks s;
    s.selectOnly({0, 2});
    auto r = s.route("track.select", {{"index", "+1"}});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "A");
    EXPECT_EQ(r["observed"], 1);
    EXPECT_EQ(r["requested"], 1);
    auto selected = selections(s);
    EXPECT_TRUE(selected.at(1));
    // With track 1 known to be selected, a count of one proves that neither 0 nor 2 is still
    // selected.
    EXPECT_EQ(std::count(selected.begin(), selected.end(), true), 1);
}

// With the selection stuck at 0 and 2, both requests fail differently. Index 2 is observed at 2,
// but track 0 shares the selection; index 1 is not selected at all, so the answer reports 0, the
// lower of the two that are.
TEST(TrackSelect, SelectionLogicProDidNotTakeIsStateBWithTheEvidence) {
    struct Case {
        std::string index;
        json observed, alsoSelected;
    };
    const std::vector<Case> cases{
        {"2", 2, json::array({0})}, // the requested track is selected, track 0 too
        {"1", 0, nullptr},          // the requested track never became selected
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        SimTracks s;
        // This edits the model directly, not through the rail, so the starting selection does not
        // depend on the action that is about to be ignored.
        s.selectOnly({0, 2});
        // The rail accepts the write but Logic Pro keeps its selection.
        s.app().ignoreAction("rail", "set:AXSelectedChildren");
        auto r = s.route("track.select", {{"index", c.index}});
        // State B still counts as a success result; the doubt is carried in the body's "reason"
        // and "observed", not in the result's status.
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "B");
        EXPECT_EQ(r["reason"], "readback_mismatch") << r.dump();
        EXPECT_EQ(r["observed"], c.observed);
        // A null expectation means the row has no claim about extra selections. Where there is
        // one, the empty "selection_unreadable" shows that the mismatch came from headers that
        // were read, not from a failed read.
        if (!c.alsoSelected.is_null()) {
            EXPECT_EQ(r["also_selected"], c.alsoSelected);
            EXPECT_EQ(r["selection_unreadable"], json::array());
        }
    }
}

TEST(TrackSelect, AnUnreadableOrVanishedSelectionIsNeverReportedSelected) {
    struct Case {
        std::string name;
        // The scene changes the model before the simulated host is built, while the fault needs a
        // running host and is applied after the starting selection. Either may be left empty, and
        // is then skipped, since calling an empty std::function throws.
        std::function<void(simlogic::Model&)> scene;
        std::function<void(SimTracks&)> fault;
        std::string state;
        json expected;
    };
    const std::vector<Case> cases{
        // The rail takes the write, but no header's AXSelected can be read back.
        {"no header's selection readable", {},
         [](SimTracks& s) {
             // With reads of AXSelected failing, the answer may say which track it asked for, but
             // "observed" stays null and the reason is exhausted retries, not a mismatch.
             s.host->tree()->forceStatus(
                 {platform::AXCall::copyAttributeValue, {}, "AXSelected", platform::AXError::cannotComplete, {}});
         },
         "B", {{"reason", "retry_exhausted"}, {"observed", nullptr}, {"requested", 2}, {"selected", 2}}},
        // Another hand deletes the track as its selection lands: the index falls off the header list.
        {"the track deleted as it is selected",
         [](simlogic::Model& m) {
             m.mixer.selectionFollow.enabled = true;
             m.mixer.selectionFollow.userDeletion = simlogic::UserTrackDeletion{m.trackByName("Drums")->id, 1};
         },
         {}, "C",
         {{"error", "element_not_found"}, {"hint", "Track at index 2 disappeared during selection verification"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Bass, Keys and Drums: the last shown header is the one requested.
        auto model = simlogic::demoScene();
        // Drums has to be last. If another track followed it, that track would slide into index 2
        // after the deletion and the lookup would find a header again, though the wrong one.
        std::erase_if(model.tracks, [](const simlogic::Track& t) { return t.name == "Strings" || t.stack.has_value(); });
        if (c.scene) c.scene(model);
        SimTracks s(std::move(model));
        // Stops the case early if the demo scene no longer leaves three headers, since index 2
        // would then mean something else.
        ASSERT_EQ(s.model().visibleTracks().size(), 3u);
        s.selectOnly({0});
        if (c.fault) c.fault(s);
        auto r = s.route("track.select", {{"index", "2"}});
        // State B is a success result and state C a failure, so the result's status must agree
        // with the state written in the body.
        EXPECT_EQ(s.last.isSuccess(), c.state != "C") << s.last.text;
        EXPECT_EQ(r["state"], c.state) << r.dump();
        // The answer is not const, so looking up an absent key yields null. An expected null
        // therefore holds for a null field and for an absent one alike.
        for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(r[key], value) << key;
        // Absence needs contains(), because reading the field with brackets would create it.
        if (c.state == "C") {
            EXPECT_FALSE(r.contains("observed")) << "a vanished track has no observation";
        }
    }
}

// Index 99 is well formed and gets a state C body that names the track. A malformed index is
// refused earlier, with a plain message and no state.
TEST(TrackSelect, OutOfRangeAndMalformedIndexTouchNothing) {
    SimTracks s;
    auto r = s.route("track.select", {{"index", "99"}});
    EXPECT_FALSE(s.last.isSuccess());
    EXPECT_EQ(r["state"], "C");
    EXPECT_EQ(r["error"], "element_not_found");
    EXPECT_EQ(r["hint"], "Track at index 99 not found");
    EXPECT_EQ(r["requested"], 99);
    // The channel's own closure is called without the router, so the plain message can be compared
    // as a whole.
    auto select = s.channel->runtime().selectTrack;
    // Blanks around the number are not trimmed and a decimal point is refused, so "1.0" is not
    // taken as 1.
    for (std::string bad : {"", " 1", "1 ", "1.0", "one"}) {
        auto plain = select({{"index", bad}});
        EXPECT_EQ(plain.text, "Missing or invalid 'index' parameter") << bad;
    }
    EXPECT_EQ(select({}).text, "Missing or invalid 'index' parameter");
    // Both counters run from the construction of the fixture, so they cover the out-of-range
    // request as well as the malformed ones.
    EXPECT_EQ(s.host->desktop()->activationRequests().size(), 0u) << "Logic Pro is not activated for a bad index";
    EXPECT_EQ(s.presses(), 0u);
}

// With headers 1 and 2 selected the answer names header 1, so a multiple selection is reported by
// its lowest index, not as an error.
TEST(TrackSelect, SelectedTrackIsTheFirstSelectedHeader) {
    SimTracks s;
    s.selectOnly({1, 2});
    auto r = s.route("track.get_selected", {});
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["name"], s.track(1).name);
    // An empty list deselects every track, which turns the query into a failure instead of an
    // empty answer.
    s.selectOnly({});
    auto none = s.channel->runtime().selectedTrack();
    EXPECT_FALSE(none.isSuccess());
    EXPECT_EQ(none.text, "No track is currently selected");
}

// Runs the arm flip test against the simulated application with real key events, counting each
// chord. A test can hook in after chord n, counted from 1, to change how the application responds
// to the chords that follow.
struct Flip : SimTracks {
    int chords = 0;
    std::function<void(int)> afterChord;
    AccessibilityChannel::ArmFlipVerdict run() {
        // The key helper's pauses advance the virtual clock too, so effects scheduled by a test
        // can land between key events.
        auto keys = AXMouseHelper::Runtime::live(host->events(), std::nullopt, 1,
                                                 [t = time](std::uint32_t us) { t->sleep(us); });
        auto svc = services();
        AccessibilityChannel::ArmFlipServices f;
        f.sleepMicros = svc.sleepMicros;
        f.activate = svc.activate;
        f.logicFrontmost = svc.logicOwnsKeyboard;
        // The gate is held throughout, so no verdict here can stem from losing it.
        f.ownsGate = [] { return true; };
        // The counter also rises when posting fails, so it counts attempts. The hook runs after
        // the events have been posted and before the flip test looks for their effect.
        f.postChord = [this, keys](std::uint16_t code, std::uint64_t flags) {
            bool ok = keys.postFlaggedKeyEvent(code, flags);
            ++chords;
            if (afterChord) afterChord(chords);
            return ok;
        };
        return AccessibilityChannel::runArmFlipTest({}, *logic, f);
    }
};

// The chord count shows the path taken: two for a flip and its reversal, three for chords that
// never take effect, and four when the first flip works but the three that follow cannot undo it.
TEST(ArmFlipTest, VerdictsAndChordCounts) {
    using Kind = AccessibilityChannel::ArmFlipVerdict::Kind;
    struct Case {
        std::string name;
        std::function<void(Flip&)> arrange;
        Kind verdict;
        int chords;
        std::string detail;
    };
    const std::vector<Case> cases{
        {"mapped", [](Flip&) {}, Kind::verified, 2, ""},
        {"unmapped",
         [](Flip& f) { f.app().mutate([](simlogic::Model& m) { m.ui.armKey = simlogic::InterfaceState::ArmKey::unmapped; }); },
         Kind::unmapped, 3, ""},
        {"late flip",
         [](Flip& f) {
             // The first chord shows only after its watch ended; the next attempt sees it and flips back.
             auto id = f.track(0).id;
             // The first chord's press is swallowed, so the change scheduled below is the only
             // flip it leads to; the second chord must work again to undo that flip.
             f.app().ignoreAction(f.key(0, "arm"), "AXPress", 1);
             f.afterChord = [&f, id](int n) {
                 if (n != 1) return;
                 // The time is absolute, 0.7 s after the chord, and the callback runs inside one
                 // of the flip test's own pauses.
                 f.time->at(f.time->micros + 700000, [&f, id] {
                     f.app().mutate([id](simlogic::Model& m) {
                         for (auto& t : m.tracks)
                             if (t.id == id) t.arm = !t.arm;
                     });
                 });
             };
         },
         Kind::verified, 2, ""},
        {"flip back lost",
         [](Flip& f) {
             // Ignoring starts only after chord 1, so the flip itself succeeds and just the
             // attempts to undo it are lost.
             f.afterChord = [&f](int n) {
                 if (n == 1) f.app().ignoreAction(f.key(0, "arm"), "AXPress");
             };
         },
         Kind::partialRestore, 4, "record-enable was flipped to test the chord but could not be restored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flip f;
        // The arm state is watched on track 0 while track 2 is selected, so a run that moved the
        // selection and left it there would be noticed below.
        f.selectOnly({2});
        const bool armBefore = f.track(0).arm;
        c.arrange(f);
        auto verdict = f.run();
        EXPECT_EQ(verdict.kind, c.verdict) << verdict.detail;
        EXPECT_EQ(verdict.detail, c.detail);
        EXPECT_EQ(f.chords, c.chords);
        // A partial restore leaves track 0 flipped by definition, so its arm state is compared for
        // the other verdicts only.
        if (c.verdict != Kind::partialRestore) {
            EXPECT_EQ(f.track(0).arm, armBefore);
        }
        auto selected = selections(f);
        EXPECT_EQ(std::count(selected.begin(), selected.end(), true), 1) << "the prior selection is back";
        EXPECT_TRUE(selected.at(2));
        // Whatever the key mapping, the chord must not have started a recording.
        EXPECT_FALSE(f.model().transport.recording);
    }
}

// Without tracks there is nothing to flip, so the run gives up before its first chord and before
// any accessibility action.
TEST(ArmFlipTest, NothingToTestOnTouchesNothing) {
    Flip f;
    f.app().mutate([](simlogic::Model& m) { m.tracks.clear(); });
    auto verdict = f.run();
    EXPECT_EQ(verdict.kind, AccessibilityChannel::ArmFlipVerdict::Kind::environmentUnavailable);
    EXPECT_EQ(f.chords, 0);
    EXPECT_EQ(f.presses(), 0u);
}

} // namespace
} // namespace corvane::trackstest
