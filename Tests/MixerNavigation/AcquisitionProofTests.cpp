/*
 * Checks how a Mixer navigation is acquired from a simulated Logic Pro and how it later proves
 * that nothing has drifted. Acquisition records the window, application, track headers, selection
 * and focus, and the proofs compare the live host with that record. Refusal tests therefore change
 * the host before acquiring, and drift tests change it afterwards. Some tests write the
 * navigation's own fields, such as its menu bar item or revealed Mixer, to reach a state without
 * driving the menus. The rest covers giving focus back, the element list helpers, the gates handed
 * to a plug-in window routine and the guarded reading of Mixer visibility.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "MixerNavigation/MixerNavigationFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixernavtest {
namespace {

TEST(MixerNavigationAcquisition, RecordsWhatItWillReprove) {
    MixerSim s;
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->window, s.window());
    EXPECT_EQ(nav->acquiredApp, s.app());
    EXPECT_EQ(nav->focus, s.element("tracks/contents"));
    ASSERT_TRUE(nav->focusPath);
    // The path includes both ends: it starts at the window and finishes at the focused element.
    // The focus tests below index into it on that basis.
    EXPECT_EQ(nav->focusPath->front(), s.window());
    EXPECT_EQ(nav->focusPath->back(), nav->focus);
    EXPECT_EQ(nav->headers.size(), s.model().visibleTracks().size());
    // There is one selection entry for each recorded header, so a later change of selection can be
    // detected.
    EXPECT_EQ(nav->selected.size(), nav->headers.size());
    // A fresh navigation reports no effects on the interface, since acquiring it only reads.
    EXPECT_EQ(nav->effects, (SessionPopulationObservation::UIEffects{false, "not_applicable", {}, {}, std::nullopt}));
    EXPECT_TRUE(nav->proveHeld());
    EXPECT_TRUE(nav->isFocusUnchanged());
    EXPECT_TRUE(nav->proveFocusPlacement());
}

TEST(MixerNavigationAcquisition, Refusals) {
    struct Case {
        const char* name;
        std::function<void(MixerSim&)> arrange;
        bool acquired;
    };
    // The last two rows must succeed, which keeps the checks from growing too strict. A project
    // titled "Choose a Project" is accepted because its document path is still there, while the
    // row that clears the path is refused. An empty track list is also a valid state to record.
    const std::vector<Case> cases = {
        {"no Logic Pro process", [](MixerSim& s) { s.logic.logicProPID = [] { return std::nullopt; }; }, false},
        {"an untitled project", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.project.path.clear(); }); },
         false},
        {"a header whose selection cannot be read",
         [](MixerSim& s) {
             // Fails one attribute read on one header. The acquisition has to be refused, because
             // treating the failed read as "not selected" would record a selection that was never
             // observed.
             s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue,
                                                                      s.element("track/" + std::to_string(s.model().visibleTracks().front()->id)), "AXSelected",
                                                                      platform::AXError::cannotComplete, std::nullopt});
         },
         false},
        {"a chooser-like title backed by its document",
         [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.project.name = "Choose a Project"; }); }, true},
        {"a project without tracks", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.tracks.clear(); }); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        c.arrange(s);
        EXPECT_EQ(static_cast<bool>(s.acquireMixer()), c.acquired);
    }
    {
        SCOPED_TRACE("project identity");
        MixerSim s;
        auto ok = SessionPopulationObservation::ResolvedProjectDescriptor{0, "", "Demo", simlogic::demoProjectPath(),
                                                                          std::nullopt};
        auto elsewhere = ok;
        // Name and everything else stay equal, so the path alone makes this descriptor a different
        // project.
        elsewhere.projectFilePath = "/elsewhere/Demo.logicx";
        auto always = [] { return true; };
        // With the fourth argument true, the descriptor must be present and match the open
        // project. With false, the same mismatching descriptor is accepted, as the last of the
        // four calls shows.
        EXPECT_TRUE(MixerNavigation::acquire(s.window(), s.logic, ok, true, always));
        EXPECT_FALSE(MixerNavigation::acquire(s.window(), s.logic, elsewhere, true, always));
        EXPECT_FALSE(MixerNavigation::acquire(s.window(), s.logic, std::nullopt, true, always));
        EXPECT_TRUE(MixerNavigation::acquire(s.window(), s.logic, elsewhere, false, always));
    }
}

// Each row makes one change after acquisition and expects the ownership proof to fail. A new kind
// of recorded state needs its own row here.
TEST(MixerNavigationProofs, EveryDriftFailsTheOwnershipProof) {
    struct Case {
        const char* name;
        std::function<void(MixerSim&)> change;
    };
    const std::vector<Case> cases = {
        {"a header selected", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.tracks[1].selected = !m.tracks[1].selected; }); }},
        {"a track added", [](MixerSim& s) {
             s.mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "New";
                 m.tracks.push_back(t);
                 m.assignIds();
             });
         }},
        {"Logic Pro deactivated", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.ui.frontmost = false; }); }},
        {"the project renamed", [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.project.name = "Other"; }); }},
        {"a blocking dialog", [](MixerSim& s) {
             s.mutate([](simlogic::Model& m) {
                 simlogic::Dialog d;
                 d.title = "Alert";
                 d.blocking = true;
                 d.buttons = {"OK"};
                 m.dialogs.push_back(d);
                 m.assignIds();
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        c.change(s);
        EXPECT_FALSE(nav->proveHeld());
    }
    MixerSim s;
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    // The host is unchanged at this point, so the predicate's answer alone makes the proof fail.
    EXPECT_FALSE(nav->proveHeld([] { return true; })) << "a lost read proves nothing";
    // proveHeld does not consult this callback, but isStillHeld does. Code that resumes after a
    // wait needs the second one to notice a stale reference.
    nav->referenceIsCurrent = [] { return false; };
    EXPECT_TRUE(nav->proveHeld());
    EXPECT_FALSE(nav->isStillHeld()) << "a stale reference fails the asynchronous re-proof";
}

TEST(MixerNavigationProofs, FocusInsideTheOpenMenuIsOwnedOnlyWhileItMayBeOpen) {
    MixerSim s;
    // Makes the simulated host move focus into a menu when it opens. Without it, setting openMenu
    // below would leave focus where it was and the test would show nothing.
    s.mutate([](simlogic::Model& m) { m.mixerNavigation.focusEntersOpenMenu = true; });
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    s.mutate([](simlogic::Model& m) { m.menus.openMenu = "View"; });
    EXPECT_FALSE(nav->isFocusUnchanged());
    EXPECT_FALSE(nav->isFocusOwned()) << "no menu of the navigation";
    nav->bar = s.element("menubar/View");
    // Ownership needs both facts: `bar` is the item whose menu holds the focus, and `menuOpen` is
    // true. The checks that follow break one at a time, first with the Edit item and then with the
    // flag cleared.
    nav->menuOpen = true;
    EXPECT_TRUE(nav->isFocusOwned());
    nav->bar = s.element("menubar/Edit");
    EXPECT_FALSE(nav->isFocusOwned()) << "focus in another menu";
    nav->bar = s.element("menubar/View");
    nav->menuOpen = false;
    EXPECT_FALSE(nav->isFocusOwned());
}

TEST(MixerNavigationProofs, FocusPlacementAndWhereTheNavigationLeftFocus) {
    MixerSim s;
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    EXPECT_TRUE(nav->isFocusGroupOrList());
    ASSERT_TRUE(nav->focusPath);
    const auto& path = *nav->focusPath;
    // Three entries are the least that leave an element strictly between window and focus, which
    // is what path[1] has to be below.
    ASSERT_GE(path.size(), 3u);
    // With the Mixer expected hidden, only the ancestors strictly between window and focus count.
    nav->revealedMixer = s.element("tracks/contents"); // any recorded Mixer: it must now read absent
    // The second argument says that the Mixer is expected to be hidden. In a path of window,
    // ancestor, focus, only the ancestor qualifies, so the two ends are refused in the next lines.
    EXPECT_TRUE(nav->isFocusWhereNavigationLeftIt(path[1], true));
    EXPECT_FALSE(nav->isFocusWhereNavigationLeftIt(path.front(), true)) << "the window";
    EXPECT_FALSE(nav->isFocusWhereNavigationLeftIt(path.back(), true)) << "the captured focus itself";
    auto frame = nav->readFocusFrame();
    ASSERT_TRUE(frame);
    EXPECT_GT(frame->size.width, 0);

    // A captured focus that is a text field cannot take focus back.
    MixerSim t;
    t.mutate([](simlogic::Model& m) {
        // Starts an edit in the first visible track's name field, with the buffer equal to the
        // present name, so that acquisition captures a text field as the focus.
        const auto* track = m.visibleTracks().front();
        m.ui.focusedField = "track/" + std::to_string(track->id) + "/name";
        m.ui.editBuffer = track->name;
    });
    auto editing = t.acquireMixer();
    // Acquisition itself still succeeds with a text field focused. It is the placement proof that
    // refuses, so code that means to give focus back has to ask for that proof separately.
    ASSERT_TRUE(editing);
    EXPECT_FALSE(editing->proveFocusPlacement());
    EXPECT_FALSE(editing->isFocusGroupOrList());
}

TEST(MixerNavigationFocus, RestoringFocusRefusesWhatItCannotAccountFor) {
    {
        SCOPED_TRACE("focus never moved: nothing is written, and never tried twice");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        // Revealing fills in `revealedMixer`, which gives the restoration a change of its own to
        // account for. The refusal that follows is then due to focus not having moved.
        nav->revealMixer({});
        ASSERT_TRUE(nav->revealedMixer);
        EXPECT_FALSE(nav->restoreCapturedFocus(false, std::nullopt, nullptr, nullptr, nullptr, {}, {}));
        // The flag stays false when nothing was written, so it records real attempts and not mere
        // calls.
        EXPECT_FALSE(nav->focusRestoreAttempted);
    }
    {
        SCOPED_TRACE("no Mixer shown or hidden and no focus check: refused before reading");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->bar = s.element("menubar/View");
        // Reset after the menu item has been looked up, so that a total of zero shows the refusal
        // was decided from the navigation's fields alone.
        s.sim.host->tree()->resetCalls();
        EXPECT_FALSE(nav->restoreCapturedFocus(false, std::nullopt, nullptr, nullptr, nullptr, {}, {}));
        EXPECT_EQ(s.sim.host->tree()->totalCalls(), 0u);
    }
    {
        SCOPED_TRACE("focus moved into the Mixer's group after a reveal: given back by AXFocused, once");
        MixerSim s;
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        nav->revealMixer({});
        ASSERT_TRUE(nav->revealedMixer);
        // The window's child that holds the Mixer takes focus, as Logic Pro may do.
        auto path = AccessibilityChannel::readAXParentPath(*nav->revealedMixer, nav->window, s.logic.ax);
        // The size check guards the index below: entry 0 is the window and entry 1 its direct
        // child on the way to the Mixer.
        ASSERT_TRUE(path && path->size() > 1);
        const AXElement holder = (*path)[1];
        auto focusedApp = s.app();
        // The original callbacks are saved before being replaced, and the wrappers capture them by
        // value. Delegating through s.logic.ax instead would make each wrapper call itself.
        auto before = s.logic.ax.attributeValueResult;
        bool restored = false;
        // Reports the holder as focused until `restored` turns true. The plain reader below gets
        // the same treatment, so that the two ways of reading focus cannot contradict each other.
        s.logic.ax.attributeValueResult = [=, &restored](const AXElement& e, std::string_view a) -> AXHelpers::ValueResult {
            if (!restored && e == focusedApp && a == "AXFocusedUIElement") return std::optional<AXValue>(AXValue(holder));
            return before(e, a);
        };
        auto plain = s.logic.ax.attributeValue;
        s.logic.ax.attributeValue = [=, &restored](const AXElement& e, std::string_view a) -> std::optional<AXValue> {
            if (!restored && e == focusedApp && a == "AXFocusedUIElement") return AXValue(holder);
            return plain(e, a);
        };
        auto write = s.logic.ax.setAttributeValue;
        s.logic.ax.setAttributeValue = [=, &restored](const AXElement& e, std::string_view a, const AXValue& v) {
            // The first AXFocused write ends the pretence. From then on reads reach the simulated
            // host, whose real focus had not been moved to the holder. `restored` is captured by
            // reference so that this change is seen by both readers.
            if (a == "AXFocused") restored = true;
            return write(e, a, v);
        };
        // The wrappers were installed after acquisition, so they are handed to the navigation
        // explicitly; otherwise it would go on with the runtime it was acquired with.
        nav->runtime = s.logic;
        // Confirms the setup: the case is about focus resting on a group, and another role here
        // would make the result below mean something else.
        ASSERT_EQ(AXHelpers::readStringAttribute(holder, "AXRole", s.logic.ax), std::optional<std::string>("AXGroup"));
        EXPECT_TRUE(nav->restoreCapturedFocus(false, std::nullopt, nullptr, nullptr, nullptr, {}, {}));
        EXPECT_TRUE(restored);
        EXPECT_TRUE(nav->focusRestoreAttempted);
        // The same call is refused the second time, because one attempt has already been recorded.
        EXPECT_FALSE(nav->restoreCapturedFocus(false, std::nullopt, nullptr, nullptr, nullptr, {}, {}));
    }
}

TEST(MixerNavigationHelpers, ListComparisons) {
    MixerSim s;
    const AXElement a = s.element("tracks/contents"), b = s.window();
    using V = std::vector<AXElement>;
    EXPECT_TRUE(AccessibilityChannel::elementsEqualInOrder(V{}, V{}));
    EXPECT_TRUE(AccessibilityChannel::elementsEqualAsSet(V{}, V{}));
    EXPECT_TRUE(AccessibilityChannel::elementsEqualAsSet(V{a, b}, V{b, a}));
    EXPECT_FALSE(AccessibilityChannel::elementsEqualInOrder(V{a, b}, V{b, a}));
    // The lists are identical, yet the answer is false. Callers can therefore rely on a true
    // answer to mean that each element is distinct.
    EXPECT_FALSE(AccessibilityChannel::elementsEqualAsSet(V{a, a}, V{a, a})) << "a repeated element never qualifies";
    // Here `a` is found once in each list. In the next line the first list holds it twice, so the
    // count is 2 and the match is refused.
    EXPECT_TRUE(AccessibilityChannel::occursOnceInBoth(a, V{a, b}, V{a}));
    EXPECT_FALSE(AccessibilityChannel::occursOnceInBoth(a, V{a, a}, V{a}));
}

TEST(MixerNavigationHelpers, FindUniqueLabeledChildRefusesTwinsAndUnreadableTitles) {
    MixerSim s;
    auto items = s.sim.host->tree()->childrenOf(s.element("menubar"));
    const auto& view = AXLocalePolicy::viewMenuTitle();
    EXPECT_EQ(AccessibilityChannel::findUniqueLabeledChild(items, "AXMenuBarItem", view, s.logic.ax),
              std::optional(s.element("menubar/View")));
    auto twin = s.sim.host->tree()->createElement(s.sim.app().pid(), "AXMenuBarItem");
    s.sim.host->tree()->setAttribute(twin, "AXRole", AXValue("AXMenuBarItem"));
    // The label sits in the description instead of the title, in lower case and with spaces around
    // it. It still has to count as a second View item, so matching ignores case and outer spaces
    // and looks beyond the title.
    s.sim.host->tree()->setAttribute(twin, "AXDescription", AXValue(" view "));
    auto twins = items;
    twins.push_back(twin);
    EXPECT_FALSE(AccessibilityChannel::findUniqueLabeledChild(twins, "AXMenuBarItem", view, s.logic.ax));
    // A title that cannot be read (not merely absent) leaves the element unresolved: nothing.
    auto unreadable = s.sim.host->tree()->createElement(s.sim.app().pid(), "AXMenuBarItem");
    // The role is set so that the element passes the role filter and its unreadable title decides
    // the outcome. View itself still matches once, but the unreadable item could be a second
    // match, so the search has to give up.
    s.sim.host->tree()->setAttribute(unreadable, "AXRole", AXValue("AXMenuBarItem"));
    s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, unreadable, "AXTitle",
                                                             platform::AXError::cannotComplete, std::nullopt});
    auto withUnreadable = items;
    withUnreadable.push_back(unreadable);
    EXPECT_FALSE(AccessibilityChannel::findUniqueLabeledChild(withUnreadable, "AXMenuBarItem", view, s.logic.ax));
}

// Runs a fake routine through the live wrapper and records what the two predicates it receives
// answer. Both have to turn false as soon as the request is cancelled, loses the gate or passes
// its deadline.
TEST(PluginWindowRaiser, ItsGatesStopWhenTheRequestMayNoLongerWrite) {
    struct Case {
        const char* name;
        bool cancelled, gateLost, pastDeadline;
        bool open;
    };
    const std::vector<Case> cases = {
        {"a live request", false, false, false, true},
        {"cancelled", true, false, false, false},
        {"the mutation gate lost", false, true, false, false},
        {"past its deadline", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        SessionPopulationObservation::TaskCancellationScope scope([&] { return c.cancelled; });
        // Created anew for each row, since losing the lease or reaching the deadline changes the
        // request for good within that row.
        corvane::testsupport::GateHoldingRequest request;
        if (c.gateLost) request.takeOverLease();
        if (c.pastDeadline) request.reachDeadline();
        std::vector<bool> changeAnswers, waitAnswers;
        // Starts as true so that the later check for false also shows that the routine ran and was
        // handed the value.
        bool requireSlider = true;
        OpenOrRaisePluginWindow routine = [&](const AXElement& opener, const std::string&, const std::string&,
                                              const std::optional<std::string>&, bool require,
                                              const AXLogicProElements::Runtime&, const std::function<bool()>& change,
                                              const std::function<bool()>& wait) -> std::optional<AXElement> {
            requireSlider = require;
            changeAnswers.push_back(change());
            waitAnswers.push_back(wait());
            // Mirrors the order a routine has to keep: ask for permission to change first and
            // return nothing when it is denied. This is why the presence of a window equals `open`
            // in each row.
            if (!changeAnswers.back()) return std::nullopt; // a real routine presses nothing then
            return opener;
        };
        auto window = liveOpenOrRaisePluginWindow(routine, s.window(), "channel_eq", "Channel EQ", std::nullopt, s.logic);
        EXPECT_EQ(window.has_value(), c.open);
        EXPECT_FALSE(requireSlider) << "the slider requirement stays unset";
        // A one-element vector checks two things at once, the answer itself and that the routine
        // ran exactly once.
        EXPECT_EQ(changeAnswers, std::vector<bool>{c.open});
        EXPECT_EQ(waitAnswers, std::vector<bool>{c.open});
    }
}

} // namespace
} // namespace corvane::mixernavtest

namespace corvane::mixernavtest {
namespace {

// A failed precondition has to read as `unknown`, not as `hidden`. A caller could otherwise take a
// lost proof for an absent Mixer and act on it.
TEST(MixerNavigationChecks, ApprovedVisibilityReadsOnlyUnderCustodyAndAStoppedTransport) {
    using Kind = MixerNavigation::ApprovedVisibility::Kind;
    struct Case {
        const char* name;
        bool shown;
        std::function<void(MixerSim&)> change;
        bool otherTransport;
        bool stopped;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"hidden", false, {}, false, false, Kind::hidden},
        {"shown", true, {}, false, false, Kind::shown},
        {"shown while playing", true,
         [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); }, false, false,
         Kind::unknown},
        {"another transport than the approved one", true, {}, true, false, Kind::unknown},
        {"stopped by the caller", true, {}, false, true, Kind::unknown},
        {"a track selected since acquisition", true,
         [](MixerSim& s) { s.mutate([](simlogic::Model& m) { m.tracks[1].selected = !m.tracks[1].selected; }); },
         false, false, Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MixerSim s;
        // Set before acquisition, so that the Mixer's visibility is part of the starting scene and
        // does not count as drift.
        s.mutate([&](simlogic::Model& m) { m.windows.mixer = c.shown; });
        auto nav = s.acquireMixer();
        ASSERT_TRUE(nav);
        auto approved = AXLogicProElements::observeTransportActivity(nav->window, s.logic, nullptr);
        // The observation is nested: the outer value says whether reading worked, the inner one
        // whether a transport was found. Both are checked before the double dereference below.
        ASSERT_TRUE(approved && *approved);
        auto transport = **approved;
        // Puts the record button's element in the place of play, so the approved transport no
        // longer matches the one in the window although the host is unchanged.
        if (c.otherTransport) transport.play = transport.record;
        // Applied after both acquisition and approval, so the visibility read has to notice the
        // change itself.
        if (c.change) c.change(s);
        const bool stopped = c.stopped;
        auto read = nav->readApprovedMixerVisibility(transport, [stopped] { return stopped; });
        EXPECT_EQ(read.kind, c.kind);
        if (c.kind == Kind::shown) {
            EXPECT_EQ(read.mixer, std::optional(s.element("mixer")));
        }
    }
}

TEST(MixerNavigationChecks, HeldWithKeyboardFocusRefusesWhileTextIsEdited) {
    MixerSim s;
    auto nav = s.acquireMixer();
    ASSERT_TRUE(nav);
    // An empty predicate counts as "do not stop". The next call differs only in a predicate that
    // answers true, and that alone makes it refuse.
    EXPECT_TRUE(nav->proveHeldWithKeyboardFocus({}));
    EXPECT_FALSE(nav->proveHeldWithKeyboardFocus([] { return true; }));
    // Starts a text edit after acquisition. Keystrokes would now go into the name field, so
    // holding the window is no longer enough for this proof.
    s.mutate([](simlogic::Model& m) {
        const auto* t = m.visibleTracks().front();
        m.ui.focusedField = "track/" + std::to_string(t->id) + "/name";
        m.ui.editBuffer = t->name;
    });
    EXPECT_FALSE(nav->proveHeldWithKeyboardFocus({}));
}

} // namespace
} // namespace corvane::mixernavtest
