/*
 * Follows a navigation from opening to restoration: makeTrackExposure works through pending and
 * records each opening in acquired, and restore closes those items last first and gives the
 * keyboard focus back. Results are checked on two sides, in the navigation's effects and in the
 * simulated model. Most disturbances are made between two of these calls, so a failure belongs to
 * the step that follows. In between, revealedTrackBindings ties the tracks read to the stack that
 * revealed them. Click counts and simulated time show that nothing more was pressed or waited for
 * after a failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "TrackStacks/TrackStackFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::trackstackstest {
namespace {

using UIEffects = SessionPopulationObservation::UIEffects;
using Strings = std::vector<std::string>;

// What a navigation may change and must put back.
struct ViewState {
    bool hiddenShown;
    // Name and open state in track order, so stacks that changed places also make two states
    // differ.
    std::vector<std::pair<std::string, bool>> stacks;
    // Empty when no element inside the window holds the focus.
    std::optional<std::string> focus;
    bool operator==(const ViewState&) const = default;
};
ViewState viewState(const simlogic::Model& m) {
    // The stacks are read from m.tracks and not from the visible rows, so an inner stack is
    // compared even while its outer stack is closed.
    ViewState v{m.ui.hiddenTracksShown, {}, m.trackStacks.focusedKey};
    for (const auto& t : m.tracks)
        if (t.type == simlogic::TrackType::stack) v.stacks.emplace_back(t.name, t.stackOpen);
    return v;
}

// The demo project with the hidden view already shown: only the stack is opened.
simlogic::Model stacksOnly() {
    auto m = simlogic::demoScene();
    // Without a hidden view to open, only stacks are pending, and the number of openings equals
    // the number of clicks.
    m.ui.hiddenTracksShown = true;
    return m;
}

// An outer stack holding an inner stack holding a track.
simlogic::Model nestedStacks() {
    auto m = stacksOnly();
    auto track = [](std::string name, simlogic::TrackType type, std::optional<std::string> stack) {
        simlogic::Track t;
        t.name = std::move(name);
        t.type = type;
        // The parent is given by its stack name, because ids are handed out only after all tracks
        // are added.
        t.stack = std::move(stack);
        return t;
    };
    m.tracks.push_back(track("Outer", simlogic::TrackType::stack, std::nullopt));
    m.tracks.push_back(track("Inner", simlogic::TrackType::stack, "Outer"));
    m.tracks.push_back(track("Kick", simlogic::TrackType::audio, "Inner"));
    m.tracks.push_back(track("Snare", simlogic::TrackType::audio, "Outer"));
    // Has to follow the last push_back: the tests address a row as "track/" plus its id.
    m.assignIds();
    return m;
}

// Counts only recorded calls, so the caller switches recording on before it acquires. The role is
// looked up for each performAction call, which leaves presses of menu items and checkboxes out.
std::size_t trianglePresses(StackSim& s) {
    std::size_t presses = 0;
    for (const auto& c : s.sim.host->tree()->calls())
        if (c.call == platform::AXCall::performAction &&
            s.sim.host->tree()->peek(c.element, "AXRole") == std::optional<AXValue>(AXValue("AXDisclosureTriangle")))
            ++presses;
    return presses;
}

// The complete round trip on the demo scene, which has one hidden view and one closed stack to
// open.
TEST(TrackStackExposure, OpensEverythingReadsAndRestoresTheViewAsItWas) {
    StackSim s;
    s.sim.host->tree()->setCallRecording(true);
    const ViewState before = viewState(s.model());
    auto nav = s.acquire();
    ASSERT_TRUE(nav);
    nav->makeTrackExposure({});
    EXPECT_FALSE(nav->effects.reason);
    EXPECT_TRUE(nav->pending.empty());
    ASSERT_EQ(nav->acquired.size(), 2u);
    auto opened = s.model();
    EXPECT_TRUE(opened.ui.hiddenTracksShown);
    EXPECT_TRUE(opened.trackByName("Strings")->stackOpen);
    // Every header is listed now: the hidden track and the stack's members.
    EXPECT_EQ(nav->expandedHeaders->size(), opened.visibleTracks().size());
    // With hidden tracks shown and the stack open, no track is left out of the rows.
    EXPECT_EQ(opened.visibleTracks().size(), opened.tracks.size());
    EXPECT_EQ(nav->effects.attempted, (Strings{"hidden_track_view", "stack_disclosure"}));
    EXPECT_EQ(nav->effects.changed, (Strings{"hidden_track_view", "stack_disclosure"}));
    // Two items were opened by one click, because the hidden view is not opened with the mouse.
    EXPECT_EQ(*s.clicks, 1) << "the stack opened by one click";

    // Bind every header now listed; the stack and its revealed members are reported.
    std::vector<TrackState> tracks;
    for (const auto& header : *nav->expandedHeaders) {
        TrackState t;
        // The binding is made against the full list of headers and this navigation's own exposure.
        // Just one binding with another exposure would empty the answer below.
        t.physicalBinding =
            AXTrackBinding::Binding::make(nav->window, header, nav->document, s.logic, *nav->expandedHeaders, nav->exposure);
        // Only the stack that was opened is marked. A revealed member marked as a stack nobody
        // opened would turn revealedStacksWereClosed false.
        t.isStackHeader = header == nav->acquired[1].target.header;
        t.stackCollapsed = false;
        tracks.push_back(t);
    }
    auto held = nav->revealedTrackBindings(tracks);
    ASSERT_EQ(held.size(), 1u) << "the hidden view has no stack of its own";
    EXPECT_EQ(held[0].stack.header, nav->acquired[1].target.header);
    // Holds the two members that the click brought into the list, without the stack's own header.
    ASSERT_EQ(held[0].exposed.size(), 2u);
    EXPECT_TRUE(held[0].revealedStacksWereClosed);
    // One track fewer than there are headers. An incomplete read gives an empty answer, not a
    // shorter list of members.
    tracks.pop_back();
    EXPECT_TRUE(nav->revealedTrackBindings(tracks).empty()) << "a read of other headers binds nothing";

    auto effects = nav->restore({});
    EXPECT_EQ(effects.restoration, "restored");
    EXPECT_FALSE(effects.reason);
    EXPECT_TRUE(nav->acquired.empty());
    EXPECT_EQ(viewState(s.model()), before);
    // One click to open and one to close.
    EXPECT_EQ(*s.clicks, 2);
    EXPECT_EQ(trianglePresses(s), 0u) << "stacks are clicked, never pressed";
    EXPECT_TRUE(nav->revealedTrackBindings(tracks).empty()) << "nothing is bound once restoration began";
}

// Inner has no row while Outer is closed, so it can be found only after Outer was opened, and it
// must be closed while Outer is still open.
TEST(TrackStackExposure, NestedStacksOpenOuterFirstAndCloseInnerFirst) {
    StackSim s(nestedStacks());
    const ViewState before = viewState(s.model());
    auto nav = s.acquire();
    ASSERT_TRUE(nav);
    ASSERT_EQ(nav->pending.size(), 2u); // Strings and Outer; Inner is not listed yet
    nav->makeTrackExposure({});
    ASSERT_FALSE(nav->effects.reason);
    // Two items were pending at the start, and opening Outer brought Inner as the third.
    ASSERT_EQ(nav->acquired.size(), 3u);
    auto m = s.model();
    auto key = [&](const char* name) { return s.element("track/" + std::to_string(m.trackByName(name)->id)); };
    EXPECT_EQ(nav->acquired[0].target.header, key("Strings"));
    EXPECT_EQ(nav->acquired[1].target.header, key("Outer"));
    EXPECT_EQ(nav->acquired[2].target.header, key("Inner"));
    // Inner is open by now, so the flag has to date from the moment Outer was opened.
    EXPECT_TRUE(nav->acquired[1].revealedStacksWereClosed) << "Inner read closed when Outer opened";
    EXPECT_TRUE(m.trackByName("Inner")->stackOpen);

    std::vector<std::string> closing;
    s.mutate([](simlogic::Model&) {});
    auto effects = nav->restore([&] {
        // Records the stack open states each time the restoration consults its stop test.
        auto now = s.model();
        // Outer comes first and Inner second: "OI" means both are open, "O-" that only Outer is.
        std::string state = std::string(now.trackByName("Outer")->stackOpen ? "O" : "-") +
                            (now.trackByName("Inner")->stackOpen ? "I" : "-");
        // The stop test may be consulted several times in one state, so only changes are kept.
        if (closing.empty() || closing.back() != state) closing.push_back(state);
        return false;
    });
    EXPECT_EQ(effects.restoration, "restored");
    // A "-I" in this list would mean that Outer was closed while Inner was still open, taking
    // Inner's row and triangle off the list.
    EXPECT_EQ(closing, (Strings{"OI", "O-", "--"})) << "the inner stack is closed before the outer one";
    EXPECT_EQ(viewState(s.model()), before);
}

// The result depends on where the click leaves the focus, on whether the old holder takes it back,
// and on whether the hidden view is still to be hidden.
TEST(TrackStackExposure, FocusMovedByTheClickIsGivenBackOrReported) {
    {
        SCOPED_TRACE("focus on the triangle, no hidden view: given back");
        StackSim s(stacksOnly());
        s.mutate([](simlogic::Model& m) { m.trackStacks.clickFocus = simlogic::TrackStackInterface::ClickFocus::triangle; });
        const ViewState before = viewState(s.model());
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        // The navigation takes note of a focus that its own click moved. Restoration refuses when
        // the focus is somewhere it does not expect.
        EXPECT_EQ(nav->observedFocus, nav->disclosure);
        // The moved focus is listed as a change of its own, after the stack that caused it.
        EXPECT_EQ(nav->effects.changed, (Strings{"stack_disclosure", "keyboard_focus"}));
        auto effects = nav->restore({});
        EXPECT_EQ(effects.restoration, "restored");
        // Giving the focus back is an attempt with its own name, which differs from the name used
        // in changed.
        EXPECT_EQ(effects.attempted, (Strings{"stack_disclosure", "keyboard_focus_restoration"}));
        EXPECT_EQ(viewState(s.model()), before);
    }
    {
        SCOPED_TRACE("everything closed but the focus holder refuses focus: partially restored");
        StackSim s(stacksOnly());
        s.mutate([](simlogic::Model& m) { m.trackStacks.clickFocus = simlogic::TrackStackInterface::ClickFocus::header; });
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        // Set only after the opening, so the closing still works and just the return of the focus
        // fails.
        s.sim.app().refuseAction("tracks/contents", "set:AXFocused", platform::AXError::cannotComplete);
        auto effects = nav->restore({});
        EXPECT_EQ(effects.restoration, "partially_restored");
        EXPECT_EQ(effects.reason, std::optional<std::string>("keyboard_focus_not_restored"));
        // The stack is closed again, which is why the result is partially_restored and not
        // not_restored.
        EXPECT_FALSE(s.model().trackByName("Strings")->stackOpen);
    }
    {
        SCOPED_TRACE("focus on the header with the hidden view to hide last: the view stays shown");
        StackSim s;
        s.mutate([](simlogic::Model& m) { m.trackStacks.clickFocus = simlogic::TrackStackInterface::ClickFocus::header; });
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        auto effects = nav->restore({});
        EXPECT_EQ(effects.restoration, "not_restored");
        EXPECT_EQ(effects.reason, std::optional<std::string>("keyboard_focus_not_restored"));
        auto m = s.model();
        // The reason is the same as in the block before, but here an opened item remains: the
        // stack was closed and the hidden view was not, so the result is not_restored.
        EXPECT_TRUE(m.ui.hiddenTracksShown);
        EXPECT_FALSE(m.trackByName("Strings")->stackOpen);
    }
}

// The first reason set during the opening has to survive restore, and a failed opening must not
// end as restored.
TEST(TrackStackExposure, FailedOpeningsAreReportedAndNeverCalledRestored) {
    struct Case {
        const char* name;
        std::function<void(StackSim&)> arrange;
        std::string reason;
        Strings changed;
    };
    const std::vector<Case> cases = {
        {"the mouse-up cannot be posted", [](StackSim& s) { *s.failMouseUp = true; },
         "stack_mouse_release_unverified", {}},
        {"the click opens nothing",
         [](StackSim& s) { s.mutate([](simlogic::Model& m) { m.trackStacks.disclosureClicksIgnored = true; }); },
         "stack_expansion_unverified", {}},
        {"the triangle has no frame to aim at",
         [](StackSim& s) {
             auto strings = s.model().trackByName("Strings")->id;
             // A size of 0 by 0 leaves no point to click. The opening then ends with the same
             // reason as a click that had no effect.
             s.sim.host->tree()->setAttribute(s.element("track/" + std::to_string(strings) + "/disclosure"), "AXSize",
                                              AXValue(AXSize{0, 0}));
         },
         "stack_expansion_unverified", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackSim s(stacksOnly());
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        // Arranged after acquiring, so the acquisition sees an intact scene and the failure
        // belongs to the opening.
        c.arrange(s);
        nav->makeTrackExposure({});
        EXPECT_EQ(nav->effects.reason, std::optional(c.reason));
        // An opening that was not proven is left out of changed, even though it was attempted.
        EXPECT_EQ(nav->effects.changed, c.changed);
        auto effects = nav->restore({});
        EXPECT_NE(effects.restoration, "restored");
        // restore keeps the reason set by the opening and does not put one of its own in its
        // place.
        EXPECT_EQ(effects.reason, std::optional(c.reason));
    }
    StackSim s(stacksOnly());
    *s.failMouseUp = true;
    auto nav = s.acquire();
    nav->makeTrackExposure({});
    // A mouse release that was not proven is kept in a flag of its own, besides the reason in
    // effects.
    EXPECT_TRUE(nav->releaseUnverified);
    EXPECT_EQ(nav->effects.attempted, (Strings{"stack_disclosure"}));
    // This already reads not_restored before restore has been called.
    EXPECT_EQ(nav->effects.restoration, "not_restored");
}

// A navigation closes only what it can still show to be its own. The log names the group of checks
// that failed, while the returned reason is the same for all of them.
TEST(TrackStackExposure, EachOwnershipGroupRefusesTheClosingWithItsText) {
    auto strings = [](StackSim& s) { return s.model().trackByName("Strings")->id; };
    struct Case {
        const char* name;
        std::function<void(StackSim&)> perturb;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {"an original header removed",
         [](StackSim& s) { s.mutate([](simlogic::Model& m) { m.tracks.erase(m.tracks.begin() + 1); }); },
         "process, project or held rail membership"},
        {"two original headers swapped",
         [](StackSim& s) { s.mutate([](simlogic::Model& m) { std::swap(m.tracks[0], m.tracks[1]); }); },
         "process, project or held rail membership"},
        {"another application in front",
         [](StackSim& s) { s.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(1); }; },
         "process, project or held rail membership"},
        {"the selection changed",
         [](StackSim& s) {
             s.mutate([](simlogic::Model& m) {
                 // Keys becomes the only selected track where the acquisition had recorded Bass,
                 // so the number of selected tracks stays 1 and only the track differs.
                 for (auto& t : m.tracks) t.selected = t.name == "Keys";
             });
         },
         "selection"},
        {"the stack closed by the user: its members went",
         [&](StackSim& s) {
             const auto id = strings(s);
             // Closing the stack also changes its triangle, but the loss is reported as rail
             // membership because the member rows are gone.
             s.mutate([id](simlogic::Model& m) { m.trackById(id)->stackOpen = false; });
         },
         "process, project or held rail membership"},
        {"the triangle reads closed while the members still show",
         [&](StackSim& s) {
             const auto key = "track/" + std::to_string(strings(s)) + "/disclosure";
             // Only the attribute in the tree is overwritten. The model keeps the stack open and
             // its members listed, so the rail still matches and the control value alone fails.
             s.sim.host->tree()->setAttribute(s.element(key), "AXValue", AXValue(0));
         },
         "held control value"},
        {"the tracks area scrolled", [](StackSim& s) { s.mutate([](simlogic::Model& m) { m.trackStacks.verticalScroll = 12; }); },
         "viewport"},
        {"playback started", [](StackSim& s) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); },
         "transport"},
        {"focus moved elsewhere",
         [](StackSim& s) { s.mutate([](simlogic::Model& m) { m.trackStacks.focusedKey = "tracks/vscroll"; }); },
         "final focus or process"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackSim s(stacksOnly());
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        c.perturb(s);
        // The navigation holds its own copy of the hooks, so a hook replaced in the simulation
        // reaches it only through this assignment.
        nav->logic = s.logic;
        testing::LogCapture log;
        auto effects = nav->restore({});
        EXPECT_TRUE(log.contains("Population navigation ownership unavailable: " + c.logged));
        EXPECT_EQ(effects.reason, std::optional<std::string>("stack_navigation_ownership_lost"));
        EXPECT_EQ(effects.restoration, "not_restored");
        // The single click is the one that opened the stack.
        EXPECT_EQ(*s.clicks, 1) << "nothing pressed after the loss";
    }
}

// One closing that cannot be proven ends the whole restoration. Going on would close an outer
// stack around an inner one that is still open.
TEST(TrackStackExposure, AClosingThatDoesNotTakeStopsTheRestorationAndKeepsItsItem) {
    struct Case {
        const char* name;
        simlogic::Model scene;
        // Expected size of acquired. It equals clicksToOpen in these scenes, because the hidden
        // view is already shown and each stack takes one click.
        std::size_t opened;
        int clicksToOpen;
    };
    const std::vector<Case> cases = {
        {"one stack", stacksOnly(), 1, 1},
        // The inner stack's closing fails first: the outer ones are never pressed.
        {"nested stacks", nestedStacks(), 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackSim s(c.scene);
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        ASSERT_EQ(nav->acquired.size(), c.opened);
        ASSERT_EQ(*s.clicks, c.clicksToOpen);
        // Taken after the opening, because a failed closing has to leave exactly this state
        // behind.
        const auto opened = viewState(s.model());
        // Set only now, so the opening clicks work and the closing click is the first to be
        // ignored.
        s.mutate([](simlogic::Model& m) { m.trackStacks.disclosureClicksIgnored = true; });
        // Simulated time, so the bounds below do not depend on how fast the machine runs.
        const auto started = s.sim.time->micros;
        auto effects = nav->restore({});
        EXPECT_EQ(effects.reason, std::optional<std::string>("stack_restoration_unverified"));
        EXPECT_EQ(effects.restoration, "not_restored");
        EXPECT_EQ(nav->acquired.size(), c.opened) << "the item whose closing was not proven stays acquired";
        // For the nested scene that is 3 + 1 = 4: the inner stack's closing click, and none for
        // the other two.
        EXPECT_EQ(*s.clicks, c.clicksToOpen + 1) << "one closing click, nothing after it";
        EXPECT_EQ(viewState(s.model()), opened);
        const auto waited = s.sim.time->micros - started;
        EXPECT_GE(waited, 50000u) << "three reads of the triangle, 25 ms apart";
        // Reads at 0, 25 and 50 ms need two waits, 50000 microseconds. A third wait would reach
        // 75000.
        EXPECT_LT(waited, 75000u);
    }
}

// Either the opened stack comes back with both revealed members or the answer is empty. Doubt
// about a revealed member's own stack state does not empty it and only turns
// revealedStacksWereClosed false.
TEST(TrackStackExposure, RevealedBindingsAreAllOrNothing) {
    using Tracks = std::vector<TrackState>;
    struct Case {
        const char* name;
        std::function<void(StackSim&, Navigation&, Tracks&)> bend;
        std::optional<bool> flag; // none: an empty answer
    };
    // Replaces a track's binding but keeps its header, so that only the document or the exposure
    // differs from what the navigation expects.
    auto rebind = [](StackSim& s, Navigation& nav, TrackState& t, const std::string& document,
                     std::shared_ptr<AXTrackBinding::Exposure> exposure) {
        t.physicalBinding = AXTrackBinding::Binding::make(nav.window, t.physicalBinding->header, document, s.logic,
                                                          *nav.expandedHeaders, std::move(exposure));
    };
    // Finds a track whose header was not listed before the stack was opened. It returns a
    // reference, so a case can change that track in place.
    auto revealed = [](Navigation& nav, Tracks& tracks) -> TrackState& {
        for (auto& t : tracks)
            if (std::count(nav.acquired[1].beforeHeaders.begin(), nav.acquired[1].beforeHeaders.end(),
                           t.physicalBinding->header) == 0)
                return t;
        return tracks.front();
    };
    const std::vector<Case> cases = {
        {"every track bound by this exposure", [](StackSim&, Navigation&, Tracks&) {}, true},
        {"no track carries an exposure",
         [&](StackSim& s, Navigation& nav, Tracks& tracks) {
             // Tracks that all lack an exposure are accepted together, whereas a single track with
             // a foreign exposure is not.
             for (auto& t : tracks) rebind(s, nav, t, nav.document, nullptr);
         },
         true},
        {"one track more than the headers",
         [](StackSim&, Navigation&, Tracks& tracks) { tracks.push_back(tracks.front()); }, std::nullopt},
        {"one track bound by another navigation's exposure",
         [&](StackSim& s, Navigation& nav, Tracks& tracks) {
             // Built from this navigation's own header, control and original headers, yet it is a
             // different object from nav.exposure, and one track bound to it is enough to empty
             // the answer.
             auto other = std::make_shared<AXTrackBinding::Exposure>(nav.header, nav.disclosure, s.logic,
                                                                     nav.originalHeaders, std::nullopt);
             rebind(s, nav, tracks.back(), nav.document, other);
         },
         std::nullopt},
        {"one track read in another document",
         [&](StackSim& s, Navigation& nav, Tracks& tracks) {
             // The other tracks still name the right document. One that differs makes the read
             // unusable as a whole.
             rebind(s, nav, tracks.back(), nav.document + "x", nav.exposure);
         },
         std::nullopt},
        {"a failure reason already set",
         [](StackSim&, Navigation& nav, Tracks&) { nav.effects.reason = "stack_disclosure_unreadable"; }, std::nullopt},
        {"a stack still pending",
         [](StackSim&, Navigation& nav, Tracks&) { nav.pending.push_back(nav.acquired[1].target); }, std::nullopt},
        {"the exposure ended", [](StackSim&, Navigation& nav, Tracks&) { nav.exposure->end(); }, std::nullopt},
        {"a revealed member reads as a stack nobody opened",
         [&](StackSim&, Navigation& nav, Tracks& tracks) { revealed(nav, tracks).isStackHeader = true; }, false},
        {"a revealed member whose stack flag is unreadable",
         [&](StackSim&, Navigation& nav, Tracks& tracks) { revealed(nav, tracks).isStackHeader = std::nullopt; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackSim s;
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        nav->makeTrackExposure({});
        ASSERT_FALSE(nav->effects.reason);
        ASSERT_EQ(nav->acquired.size(), 2u);
        Tracks tracks;
        for (const auto& header : *nav->expandedHeaders) {
            TrackState t;
            t.physicalBinding = AXTrackBinding::Binding::make(nav->window, header, nav->document, s.logic,
                                                              *nav->expandedHeaders, nav->exposure);
            t.isStackHeader = header == nav->acquired[1].target.header;
            t.stackCollapsed = false;
            tracks.push_back(t);
        }
        // Runs once all tracks are bound and the exposure has succeeded, so each case departs from
        // an accepted state in one point.
        c.bend(s, *nav, tracks);
        auto held = nav->revealedTrackBindings(tracks);
        if (!c.flag) {
            EXPECT_TRUE(held.empty());
            continue;
        }
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].stack.header, nav->acquired[1].target.header);
        EXPECT_EQ(held[0].exposed.size(), 2u);
        // In both false cases the stack and its two members are still reported. A stack flag that
        // cannot be read counts like a stack nobody opened.
        EXPECT_EQ(held[0].revealedStacksWereClosed, *c.flag);
    }
}

// Cancelling the request must not leave the user's view open, so restore disregards it and obeys
// only the stop test passed to it.
TEST(TrackStackExposure, RestorationOutlivesTheRequestsCancellationButNotItsStopTest) {
    {
        StackSim s(stacksOnly());
        auto nav = s.acquire();
        nav->makeTrackExposure({});
        corvane::testsupport::GateHoldingRequest request;
        // Created after the opening and alive until the end of the block, so the cancellation
        // covers the restoration alone.
        SessionPopulationObservation::TaskCancellationScope cancelled([] { return true; });
        EXPECT_EQ(nav->restore({}).restoration, "restored");
    }
    {
        StackSim s(stacksOnly());
        auto nav = s.acquire();
        nav->makeTrackExposure({});
        auto effects = nav->restore([] { return true; });
        EXPECT_EQ(effects.restoration, "not_restored");
        // A stop is reported with the same reason as lost ownership, and the stack stays open.
        EXPECT_EQ(effects.reason, std::optional<std::string>("stack_navigation_ownership_lost"));
        EXPECT_TRUE(s.model().trackByName("Strings")->stackOpen);
    }
    {
        StackSim s(stacksOnly());
        auto nav = s.acquire();
        // makeTrackExposure was never called, so acquired is empty and restore has nothing to
        // close.
        EXPECT_EQ(nav->restore({}), (UIEffects{false, "not_applicable", {}, {}, std::nullopt}))
            << "a navigation that pressed nothing reports nothing";
    }
}

} // namespace
} // namespace corvane::trackstackstest
