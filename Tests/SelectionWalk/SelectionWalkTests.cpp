// The selection walk of a held association against the simulated Logic Pro, through the production
// Accessibility runtime on virtual time: a walk over every track and a single-target walk that give
// everything back and prove it, the walk budget against the request deadline, and the interface
// writes Logic Pro ignores or refuses, none of which ends "restored".

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "SelectionWalk/WalkFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::walktest {
namespace {

using simlogic::Model;
using namespace std::chrono_literals;

// The arguments of one walk, with defaults for the common case: a walk over all tracks with
// nothing preferred or required. Tests clear walkAll for a single-target walk and then fill
// candidates; an empty now means the simulation's virtual clock.
struct Walk {
    bool walkAll = true;
    std::vector<AXTrackBinding::Binding> candidates;
    std::optional<AXTrackBinding::Binding> preferred;
    std::optional<std::vector<AXTrackBinding::Binding>> requiredTracks;
    std::optional<std::vector<AXMixerStripBinding::Binding>> requiredStrips;
    std::chrono::steady_clock::duration reserve = 0s;
    std::function<std::chrono::steady_clock::time_point()> now;
};

std::vector<Association::Pair> walk(WalkSim& sim, Association& a, const Walk& w = {}) {
    // Reading the shared virtual time at each call lets simulated pauses move the walk's clock; a
    // test that needs other steps passes its own now.
    auto now = w.now ? w.now : [t = sim.sim.time] { return WalkSim::mixerInstant(t->micros); };
    return a.observeSelectionPairs(kHolds, kNotCancelled, w.walkAll, w.candidates, w.preferred, w.requiredTracks,
                                   w.requiredStrips, w.reserve, now);
}

// The header position and strip of each pair, by track name.
std::vector<std::pair<std::string, std::string>> named(WalkSim& sim, const Association& a,
                                                       const std::vector<Association::Pair>& pairs) {
    std::vector<std::pair<std::string, std::string>> out;
    // An element is matched by its whole key, such as mixer/strip/ followed by the track's id. One
    // that belongs to no track comes back as its raw key, or as a question mark without one, so a
    // wrong pair fails the comparison with a readable name.
    auto nameOf = [&](const AXElement& e, const std::string& prefix) -> std::string {
        auto key = sim.sim.app().keyOf(e).value_or("?");
        for (const auto& t : sim.model().tracks)
            if (key == prefix + std::to_string(t.id)) return t.name;
        return key;
    };
    for (const auto& p : pairs) out.emplace_back(nameOf(p.track.header, "track/"), nameOf(p.strip.strip, "mixer/strip/"));
    (void)a;
    return out;
}

// Bass is selected at the start, so it is left out of the candidates and its pair comes last,
// proven once the walk has returned to it. Four tracks therefore cost four rail writes: Keys,
// Drums, Lead and the way back to Bass.
TEST(HeldSelectionWalk, WalkAllYieldsOneProvenPairPerTrackAndGivesEverythingBack) {
    struct Case {
        std::string name;
        std::function<void(Model&)> scene;
        std::string source;
    };
    const std::vector<Case> cases = {
        {"focus tells the strips apart, Logic Pro follows after one look", {}, "held_exclusive_selection_focus"},
        {"the Mixer's selected strip tells them apart, at once",
         [](Model& m) {
             m.mixer.area = simlogic::MixerAreaForm::labelled;
             m.mixer.selectionFollow.lag = 0;
         },
         "held_exclusive_selection_selected_child"},
        {"Logic Pro follows only after three looks",
         [](Model& m) { m.mixer.selectionFollow.lag = 3; }, "held_exclusive_selection_focus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim(walkScene(c.scene));
        // Captured before the acquisition, so the final comparison covers what acquiring changes
        // as well as the walk.
        const auto before = sim.shown();
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        auto pairs = walk(sim, *a);
        EXPECT_EQ(named(sim, *a, pairs), (std::vector<std::pair<std::string, std::string>>{
                                             {"Keys", "Keys"}, {"Drums", "Drums"}, {"Lead", "Lead"}, {"Bass", "Bass"}}));
        for (const auto& p : pairs) {
            EXPECT_EQ(p.source, c.source);
            EXPECT_EQ(p.strip.mixer, a->mixer);
            EXPECT_EQ(p.track.window, a->window);
        }
        EXPECT_EQ(a->effects.restoration, "restored");
        EXPECT_FALSE(a->effects.reason);
        EXPECT_TRUE(a->effects.navigationPerformed);
        // Each key is listed once although the walk selects four headers.
        // keyboard_focus_restoration must be absent, because focus returned to Bass' strip with
        // the selection and needed no write of its own.
        EXPECT_EQ(a->effects.attempted, (Strings{"track_selection", "viewport"}));
        EXPECT_EQ(a->effects.changed, (Strings{"track_selection", "viewport"}));
        EXPECT_FALSE(a->lost);
        EXPECT_TRUE(a->isStillHeld());
        EXPECT_EQ(sim.shown(), before) << "selection, focus, arrange scroll and zoom, Mixer scroll and strip frames";
        EXPECT_FALSE(sim.menuOpen());
        EXPECT_EQ(sim.railWrites(), 4);
    }
}

TEST(HeldSelectionWalk, ACallerProofThatFailsOnceEndsTheWalkButNotTheWayBack) {
    WalkSim sim;
    const auto before = sim.shown();
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    // The proof fails the first time it is asked after Keys was selected: before Drums is tried.
    auto failedOnce = std::make_shared<bool>(false);
    auto proof = [a, failedOnce] {
        // expectedIndex becomes 1 when the step to Keys has been recorded, so the proof holds up
        // to then and fails exactly once afterwards. The flag is shared because copies of the
        // callable must not each fail once. Since later calls hold again, the way back can still
        // be proven and yields Bass' pair next to the one for Keys.
        if (a->expectedIndex != 1 || *failedOnce) return true;
        *failedOnce = true;
        return false;
    };
    auto now = [t = sim.sim.time] { return WalkSim::mixerInstant(t->micros); };
    auto pairs = a->observeSelectionPairs(proof, kNotCancelled, true, {}, std::nullopt, std::nullopt, std::nullopt,
                                          std::chrono::steady_clock::duration::zero(), now);
    EXPECT_EQ(named(sim, *a, pairs), (std::vector<std::pair<std::string, std::string>>{{"Keys", "Keys"}, {"Bass", "Bass"}}));
    EXPECT_EQ(a->effects.restoration, "restored");
    EXPECT_EQ(sim.railWrites(), 2);
    EXPECT_EQ(sim.shown(), before);
}

TEST(HeldSelectionWalk, ARailThatNoLongerReadsAsARailLosesTheAssociationAtTheEnd) {
    WalkSim sim;
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    // Only the walk's own last look asks the rail's role.
    auto read = a->logic.ax.attributeValue;
    a->logic.ax.attributeValue = [read, rail = a->rail](const AXElement& e, std::string_view name) {
        return e == rail && name == "AXRole" ? std::optional(AXValue("AXRow")) : read(e, name);
    };
    auto readResult = a->logic.ax.attributeValueResult;
    // The result-returning reader may be unset. Wrapping an empty std::function would make it look
    // set and then throw when called, so it is replaced only where it exists. Both readers must
    // give the same wrong role, or the walk could still see the real one through the other.
    if (readResult)
        a->logic.ax.attributeValueResult = [readResult, rail = a->rail](const AXElement& e, std::string_view name) {
            return e == rail && name == "AXRole" ? AXHelpers::ValueResult(std::optional(AXValue("AXRow")))
                                                 : readResult(e, name);
        };
    const auto before = sim.shown();
    // The selection steps and the way back succeed here, yet no pair is handed out: the pairs
    // count only after the final look has confirmed the rail.
    EXPECT_TRUE(walk(sim, *a).empty());
    EXPECT_TRUE(a->lost);
    EXPECT_EQ(a->effects.reason, std::optional<std::string>("association_selection_unverified"));
    EXPECT_EQ(sim.shown(), before) << "everything was given back before the rail was read";
}

TEST(HeldSelectionWalk, SingleTargetProvesTheOriginalTrackThroughOneCandidate) {
    WalkSim sim;
    const auto before = sim.shown();
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    Walk w;
    w.walkAll = false;
    w.candidates = sim.bindingsOfHeaders();
    w.candidates.erase(w.candidates.begin()); // every header but the original one
    w.candidates.erase(w.candidates.begin()); // and not Keys: Drums is the first candidate
    // The candidate serves only as a place to step away to: selecting Drums and returning makes
    // Bass' own pair provable, and just that pair is returned. Lead is not tried after Drums has
    // worked, hence two writes.
    auto pairs = walk(sim, *a, w);
    EXPECT_EQ(named(sim, *a, pairs), (std::vector<std::pair<std::string, std::string>>{{"Bass", "Bass"}}));
    EXPECT_EQ(a->effects.restoration, "restored");
    EXPECT_FALSE(a->effects.reason);
    EXPECT_EQ(sim.shown(), before);
    EXPECT_FALSE(sim.menuOpen());
    EXPECT_EQ(sim.railWrites(), 2) << "Drums, then back to Bass";

    // A candidate list that names only the original header leaves nothing to walk.
    WalkSim only;
    auto held = only.acquire();
    ASSERT_TRUE(held);
    Walk none;
    none.walkAll = false;
    none.candidates = {only.bindingsOfHeaders().front()};
    // The original header does not count as a candidate, which leaves none. The walk then gives a
    // reason and writes nothing instead of proving Bass without a step away.
    EXPECT_TRUE(walk(only, *held, none).empty());
    EXPECT_EQ(held->effects.reason, std::optional<std::string>("association_selection_unverified"));
    EXPECT_EQ(only.railWrites(), 0);
}

// Each header tried costs one rail write and the return one more, so the count shows where the
// walk stopped. Requiring Drums moves it ahead of Keys and ends the walk after it: Drums, then
// Bass, two writes. Preferring Lead changes only the order and still takes four.
TEST(HeldSelectionWalk, CandidateOrderAndTheStopRule) {
    using Named = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string name;
        std::function<void(WalkSim&, Association&, Walk&)> arrange;
        Named pairs;
        int railWrites;
        std::optional<std::string> reason;
    };
    const std::vector<Case> cases = {
        {"a preferred header goes first",
         [](WalkSim& s, Association&, Walk& w) { w.preferred = s.bindingsOfHeaders()[3]; },
         {{"Lead", "Lead"}, {"Keys", "Keys"}, {"Drums", "Drums"}, {"Bass", "Bass"}}, 4, std::nullopt},
        {"a preferred original header keeps its place out of the list",
         [](WalkSim& s, Association&, Walk& w) { w.preferred = s.bindingsOfHeaders()[0]; },
         {{"Keys", "Keys"}, {"Drums", "Drums"}, {"Lead", "Lead"}, {"Bass", "Bass"}}, 4, std::nullopt},
        {"a preferred header in single-target mode is refused",
         [](WalkSim& s, Association&, Walk& w) {
             w.walkAll = false;
             w.candidates = s.bindingsOfHeaders();
             // A preferred header belongs to a walk over all tracks. Together with a single target
             // it is refused up front, even though the binding is also a candidate: no rail write
             // and no pair.
             w.preferred = w.candidates[2];
         },
         {}, 0, "association_selection_unverified"},
        {"a required track goes first and ends the walk once seen",
         [](WalkSim& s, Association&, Walk& w) { w.requiredTracks = {{s.bindingsOfHeaders()[2]}}; },
         {{"Drums", "Drums"}, {"Bass", "Bass"}}, 2, std::nullopt},
        {"a required strip ends the walk once seen",
         [](WalkSim& s, Association& a, Walk& w) {
             w.requiredStrips = {{{a.window, a.mixer, s.element(s.stripKey("Keys")), a.document}}};
         },
         {{"Keys", "Keys"}, {"Bass", "Bass"}}, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim;
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        Walk w;
        c.arrange(sim, *a, w);
        auto pairs = walk(sim, *a, w);
        EXPECT_EQ(named(sim, *a, pairs), c.pairs);
        EXPECT_EQ(sim.railWrites(), c.railWrites);
        EXPECT_EQ(a->effects.reason, c.reason);
        // A reason appears in this table only for the refused arguments, where nothing was written
        // and so nothing needs restoring.
        EXPECT_EQ(a->effects.restoration, c.reason ? "not_applicable" : "restored");
    }
}

TEST(HeldSelectionWalk, SingleTargetThatCannotGetBackIsNeverRestored) {
    WalkSim sim;
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    // The rail takes the candidate's selection and answers the way back without acting on it.
    auto writes = std::make_shared<int>(0);
    auto write = a->logic.ax.setAttributeValue;
    a->logic.ax.setAttributeValue = [write, writes, rail = a->rail](const AXElement& e, std::string_view name,
                                                                   const AXValue& v) {
        // The left operand is tested first, so only writes to the rail are counted. The first
        // selects Keys, the first candidate other than Bass; the second is the way back, and it
        // reports success without reaching the simulation. The walk must go by what it reads, not
        // by that answer.
        if (e == rail && ++*writes == 2) return true;
        return write(e, name, v);
    };
    Walk w;
    w.walkAll = false;
    w.candidates = sim.bindingsOfHeaders();
    auto pairs = walk(sim, *a, w);
    EXPECT_TRUE(pairs.empty());
    EXPECT_EQ(a->effects.reason, std::optional<std::string>("association_restoration_unverified"));
    EXPECT_EQ(a->effects.restoration, "not_restored");
    EXPECT_EQ(sim.selected(), Strings{"Keys"}) << "the selection is still off, and the ledger says so";
}

TEST(HeldSelectionWalk, WalkBudgetAgainstTheRequestDeadline) {
    struct Case {
        std::string name;
        std::chrono::steady_clock::duration reserve;
        std::size_t pairs; // 0: nothing walked
    };
    // The clock the walk reads moves a whole second at every look, so the budget shows in headers.
    const std::vector<Case> cases = {
        {"no reserve: a quarter of the 8 s left", 0s, 2},
        {"3 s reserve: 8 s less twice the reserve", 3s, 2},
        {"4 s reserve: twice the reserve uses all 8 s", 4s, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim;
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        auto ticks = std::make_shared<int>(0);
        // Far ahead of the machine's own clock, so nothing that reads that clock sees the deadline passed.
        const auto origin = std::chrono::steady_clock::time_point(std::chrono::hours(24 * 365 * 100));
        // The request's own clock stands still at origin, so 8 s are left whenever the walk asks.
        // Without a reserve a quarter of that gives 2 s; with 3 s reserved, 8 - 2 * 3 also gives 2
        // s; with 4 s, 8 - 2 * 4 leaves 0 and no header is tried.
        corvane::testsupport::GateHoldingRequest request(
            corvane::testsupport::GateHoldingRequest::onClock([origin] { return origin; }, 8.0));
        Walk w;
        w.reserve = c.reserve;
        w.now = [ticks, origin] { return origin + std::chrono::seconds((*ticks)++); };
        auto pairs = walk(sim, *a, w);
        EXPECT_EQ(pairs.size(), c.pairs);
        if (c.pairs == 0) {
            // Too little time is no failure: the walk gives no reason, writes nothing to the rail
            // and has nothing to restore.
            EXPECT_FALSE(a->effects.reason);
            EXPECT_EQ(sim.railWrites(), 0);
            EXPECT_EQ(a->effects.restoration, "not_applicable");
        } else {
            // Read at the start (0 s), before Keys (1 s) and before Drums (2 s, the walk's end).
            EXPECT_EQ(named(sim, *a, pairs), (std::vector<std::pair<std::string, std::string>>{
                                                 {"Keys", "Keys"}, {"Bass", "Bass"}}));
            EXPECT_EQ(a->effects.restoration, "restored");
        }
    }
}

TEST(HeldSelectionWalk, WritesLogicProIgnoresOrRefusesNeverEndRestored) {
    struct Case {
        std::string name;
        std::function<void(Model&)> scene;
        std::string reason;
        bool selectionChanged;
    };
    const std::vector<Case> cases = {
        {"rail selection ignored",
         [](Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::ignored; },
         "association_selection_unverified", false},
        {"rail selection refused",
         [](Model& m) { m.mixer.selectionFollow.railFault = simlogic::RailSelectionFault::refused; },
         "association_selection_unverified", false},
        {"arrange scroll write ignored", [](Model& m) { m.mixer.selectionFollow.viewportWritesIgnored = true; },
         "association_restoration_unverified", true},
        {"Mixer scroll bar write ignored", [](Model& m) { m.mixer.viewport.barsIgnoreWrites = true; },
         "association_restoration_unverified", true},
        {"focus write ignored",
         [](Model& m) {
             // Focus rests on Keys' strip while Bass is selected: the walk must write it back.
             m.mixer.focusedStrip = m.tracks[1].id;
             // Selection works in this scene and what fails is giving focus back, which is why the
             // selection is listed as changed while the walk still ends without pairs.
             m.mixer.selectionFollow.focusWritesIgnored = true;
         },
         "association_restoration_unverified", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSim sim(walkScene(c.scene));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        auto pairs = walk(sim, *a);
        // Pairs seen on the way are withheld when the arrange scroll, the Mixer scroll bar or
        // focus cannot be given back; they are not returned as a partial result.
        EXPECT_TRUE(pairs.empty());
        EXPECT_EQ(a->effects.reason, std::optional(c.reason));
        EXPECT_NE(a->effects.restoration, "restored");
        EXPECT_TRUE(std::find(a->effects.attempted.begin(), a->effects.attempted.end(), "track_selection") !=
                    a->effects.attempted.end());
        EXPECT_EQ(std::find(a->effects.changed.begin(), a->effects.changed.end(), "track_selection") !=
                      a->effects.changed.end(),
                  c.selectionChanged);
        if (!c.selectionChanged) {
            EXPECT_EQ(a->effects.restoration, "not_restored");
            // The first candidate did not become selected, so there is nothing to return from and
            // no second write.
            EXPECT_EQ(sim.railWrites(), 1) << "the walk stops at the first step that did not take";
        }
    }
}

TEST(HeldSelectionWalk, FocusLeftOnAnotherStripIsWrittenBack) {
    WalkSim sim(walkScene([](Model& m) { m.mixer.focusedStrip = m.tracks[1].id; }));
    const auto before = sim.shown();
    auto a = sim.acquire();
    ASSERT_TRUE(a);
    auto pairs = walk(sim, *a);
    // Keys' own selection leaves focus where it was (on Keys' strip): no pair for Keys, and without a
    // selected child the original header's pair cannot be proven through focus written back.
    EXPECT_EQ(named(sim, *a, pairs), (std::vector<std::pair<std::string, std::string>>{
                                         {"Drums", "Drums"}, {"Lead", "Lead"}}));
    // The missing pairs for Keys and Bass do not count against the restoration: it is judged by
    // the state given back, and the focus write on Keys' strip completed that state.
    EXPECT_EQ(a->effects.restoration, "restored");
    EXPECT_TRUE(std::find(a->effects.changed.begin(), a->effects.changed.end(), "keyboard_focus_restoration") !=
                a->effects.changed.end());
    EXPECT_EQ(sim.shown(), before);
}

TEST(HeldSelectionWalk, AUserClickMidWalkStopsEverySelectionWriteAfterIt) {
    for (int reads : {0, 2}) {
        SCOPED_TRACE(reads);
        WalkSim sim(walkScene([reads](Model& m) {
            m.mixer.selectionFollow.userClick = simlogic::UserHeaderClick{m.tracks[3].id, 2, reads};
        }));
        auto a = sim.acquire();
        ASSERT_TRUE(a);
        auto pairs = walk(sim, *a);
        EXPECT_TRUE(pairs.empty());
        const auto follow = sim.model().mixer.selectionFollow;
        // Without this check the comparison below could read an empty optional, and a click that
        // did not happen would leave the test proving nothing.
        ASSERT_TRUE(follow.userClickedAfter);
        // A write count equal to the one at the click shows that not even the way back wrote to
        // the rail, which would have replaced Lead with Bass.
        EXPECT_EQ(follow.writesReceived, *follow.userClickedAfter) << "no selection write after the user's click";
        EXPECT_EQ(sim.selected(), Strings{"Lead"}) << "the user's choice stands";
        EXPECT_NE(a->effects.restoration, "restored");
        EXPECT_TRUE(a->effects.reason);
    }
}

} // namespace
} // namespace corvane::walktest
