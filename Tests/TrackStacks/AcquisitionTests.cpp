/*
 * Checks how a navigation is acquired from a simulated Logic Pro: what it records about the view,
 * what it queues for opening and when it refuses. A test builds a StackSim, changes its model
 * through mutate or its hooks and request through inputs(), and then acquires. A refusal is an
 * empty result, and the text held by a LogCapture created before the call tells which step
 * refused. The pair check goes one step further and opens the queued controls first, because it
 * counts recorded openings.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Corvane/Accessibility/TrackStacks/TrackStackReads.hpp"
#include "TrackStacks/TrackStackFixture.hpp"

namespace corvane::trackstackstest {
namespace {

// Shared start of the logged refusals. The cases add only the name of the step that refused.
const std::string kRefusal = "Population navigation acquisition unavailable: ";

// The demo scene starts with the hidden view off and the stack Strings closed, so two openings are
// queued. The order counts, because the navigation's own header and disclosure mirror the front of
// pending.
TEST(TrackStackAcquisition, RecordsTheHiddenViewFirstThenTheClosedStack) {
    StackSim s;
    testing::LogCapture log;
    auto nav = s.acquire();
    ASSERT_TRUE(nav);
    EXPECT_EQ(log.size(), 0u);
    const auto model = s.model();
    const auto rows = model.visibleTracks();
    ASSERT_EQ(nav->pending.size(), 2u);
    // The hidden-track view pairs the first header with the hide-tracks checkbox.
    EXPECT_EQ(nav->pending[0].header, s.element("track/" + std::to_string(rows.front()->id)));
    EXPECT_EQ(nav->pending[0].disclosure, s.element("tracks/hiddentoggle"));
    ASSERT_TRUE(nav->hiddenControl);
    EXPECT_EQ(*nav->hiddenControl, s.element("tracks/hiddentoggle"));
    auto model2 = s.model();
    const auto* strings = model2.trackByName("Strings");
    EXPECT_EQ(nav->pending[1].header, s.element("track/" + std::to_string(strings->id)));
    EXPECT_EQ(nav->pending[1].disclosure, s.element("track/" + std::to_string(strings->id) + "/disclosure"));
    EXPECT_EQ(nav->header, nav->pending[0].header);
    EXPECT_EQ(nav->disclosure, nav->pending[0].disclosure);
    ASSERT_TRUE(nav->hiddenMenuPath);
    ASSERT_EQ(nav->hiddenMenuPath->size(), 4u);
    EXPECT_EQ(nav->hiddenMenuPath->back(), s.element("menubar/Track/menu/Toggle Hide View"));
    // Only headers visible before anything opens are recorded, so the hidden track and the members
    // of the closed stack are not among them.
    EXPECT_EQ(nav->originalHeaders.size(), rows.size());
    EXPECT_EQ(nav->originalFocus, s.element("tracks/contents"));
    // Nothing has been clicked yet, so both focus fields agree. A later click can move
    // observedFocus, as the exposure tests show.
    EXPECT_EQ(nav->observedFocus, nav->originalFocus);
    ASSERT_TRUE(nav->originalWorkspacePath);
    // The path climbs from the focused element up to the window.
    EXPECT_EQ(nav->originalWorkspacePath->front(), nav->originalFocus);
    EXPECT_EQ(nav->originalWorkspacePath->back(), s.window());
    ASSERT_EQ(nav->selected.size(), 1u); // Bass
    EXPECT_TRUE(nav->originalSelectionPresentation);
    ASSERT_EQ(nav->viewport.size(), 1u);
    EXPECT_EQ(nav->viewport[0].control, s.element("tracks/vscroll"));
    EXPECT_FALSE(nav->originalPassiveFocus);
    // Acquiring alone has no effects. The same value comes back from restore for a navigation that
    // pressed nothing.
    EXPECT_EQ(nav->effects, (SessionPopulationObservation::UIEffects{false, "not_applicable", {}, {}, std::nullopt}));
}

struct RefusalCase {
    const char* name;
    std::function<void(StackSim&, Navigation::AcquisitionInputs&)> arrange;
    std::optional<std::string> logged; // nothing: a silent refusal
};

// A request that does not fit the open project is refused silently, while the other refusals log
// exactly one line.
TEST(TrackStackAcquisition, EachRefusalIsLoggedWithItsText) {
    // Adapts a change of the scene alone to the signature of arrange. The returned lambda outlives
    // this call, so it captures f by copy.
    auto setModel = [](std::function<void(simlogic::Model&)> f) {
        return [f](StackSim& s, Navigation::AcquisitionInputs&) { s.mutate(f); };
    };
    const std::vector<RefusalCase> cases = {
        {"no Logic Pro process",
         [](StackSim&, Navigation::AcquisitionInputs& in) { in.logic.logicProPID = [] { return std::nullopt; }; },
         "process identity"},
        {"untitled project without a document", setModel([](simlogic::Model& m) { m.project.path.clear(); }),
         "project identity"},
        {"transport playing", setModel([](simlogic::Model& m) { m.transport.playing = true; }), "stopped transport"},
        {"transport recording", setModel([](simlogic::Model& m) { m.transport.recording = true; }),
         "stopped transport"},
        {"nothing to open", setModel([](simlogic::Model& m) {
             // With the hidden view shown and Strings open, neither kind of control has anything
             // left to open.
             m.ui.hiddenTracksShown = true;
             m.trackByName("Strings")->stackOpen = true;
         }),
         "no held exposure control"},
        {"hidden view held but the focus is the window",
         setModel([](simlogic::Model& m) { m.trackStacks.focusedKey.reset(); }), "original focus restoration"},
        {"only stacks to open and Logic Pro not in front",
         [](StackSim& s, Navigation::AcquisitionInputs& in) {
             // Showing the hidden view first leaves only a stack, which has no menu path, so the
             // foreground check applies. While the view is still hidden the same focused PID is
             // accepted, as ProjectBindingAndForegroundEdges shows.
             s.mutate([](simlogic::Model& m) { m.ui.hiddenTracksShown = true; });
             in.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(1); };
         },
         "foreground process identity"},
        {"a request naming a project without a descriptor",
         [](StackSim&, Navigation::AcquisitionInputs& in) { in.requestNamesProject = true; }, std::nullopt},
        {"a request naming a project at another path",
         [](StackSim&, Navigation::AcquisitionInputs& in) {
             in.requestNamesProject = true;
             // The name is the one accepted in ProjectBindingAndForegroundEdges and only the path
             // differs, so a matching name is not enough.
             in.project = SessionPopulationObservation::ResolvedProjectDescriptor{0, "", "Demo", "/elsewhere/Demo.logicx", std::nullopt};
         },
         std::nullopt},
        {"a request naming another project name",
         [](StackSim&, Navigation::AcquisitionInputs& in) {
             in.requestNamesProject = true;
             in.project = SessionPopulationObservation::ResolvedProjectDescriptor{
                 0, "", "Other", "/home/user/Music/Demo.logicx", std::nullopt};
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StackSim s;
        // The inputs are taken before arrange runs, so a change to the scene has to reach the
        // acquisition through their live reads.
        auto in = s.inputs();
        c.arrange(s, in);
        testing::LogCapture log;
        EXPECT_FALSE(Navigation::acquire(in));
        if (c.logged) {
            // The count matters as well as the text: the first failed step ends the acquisition
            // and no later step adds a line.
            EXPECT_EQ(log.size(), 1u);
            EXPECT_TRUE(log.contains(kRefusal + *c.logged));
        } else {
            EXPECT_EQ(log.size(), 0u);
        }
    }
}

TEST(TrackStackAcquisition, ProjectBindingAndForegroundEdges) {
    {
        SCOPED_TRACE("the named project matches by title and path");
        StackSim s;
        auto in = s.inputs();
        in.requestNamesProject = true;
        in.project = SessionPopulationObservation::ResolvedProjectDescriptor{0, "", "Demo", simlogic::demoProjectPath(), std::nullopt};
        EXPECT_TRUE(Navigation::acquire(in));
    }
    {
        SCOPED_TRACE("the menu path lets the hidden view be pressed without Logic Pro in front");
        StackSim s;
        auto in = s.inputs();
        // Two items are pending, but the front one is the hidden view with a resolved menu path,
        // so the foreground is not required at this point.
        in.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(1); };
        auto nav = Navigation::acquire(in);
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->hiddenMenuPath);
    }
    {
        SCOPED_TRACE("with the hidden view shown only the stack is queued");
        StackSim s;
        s.mutate([](simlogic::Model& m) { m.ui.hiddenTracksShown = true; });
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        // Both fields stay empty when there is no hidden view to open. A set hiddenControl with an
        // empty hiddenMenuPath means instead that the menu path did not resolve.
        EXPECT_FALSE(nav->hiddenControl);
        EXPECT_FALSE(nav->hiddenMenuPath);
        ASSERT_EQ(nav->pending.size(), 1u);
        EXPECT_EQ(nav->header, s.element("track/" + std::to_string(s.model().trackByName("Strings")->id)));
    }
}

TEST(TrackStackAcquisition, AChooserTitledWindowNeedsItsDocument) {
    // The title names the project chooser; the document reads on the identity step, then empty.
    StackSim s;
    s.mutate([](simlogic::Model& m) { m.project.name = "Choose a Project"; });
    auto in = s.inputs();
    // Shared, because copies of the hook must all advance the same counter.
    auto reads = std::make_shared<int>(0);
    auto window = s.window();
    auto base = in.logic.ax.attributeValueResult;
    in.logic.ax.attributeValueResult = [=](const AXElement& e, std::string_view a) -> AXHelpers::ValueResult {
        // The order of the conditions makes the counter advance only for this window's AXDocument:
        // read 1 passes through to base, and from read 2 on the document is an empty string.
        if (e == window && a == "AXDocument" && ++*reads > 1) return std::optional<AXValue>(AXValue(std::string()));
        return base(e, a);
    };
    testing::LogCapture log;
    EXPECT_FALSE(Navigation::acquire(in));
    // The identity step used up the one good read, so the empty document is met later, at the
    // header rail.
    EXPECT_TRUE(log.contains(kRefusal + "header rail"));
    // At least two reads prove that the refusal came after the document had turned empty.
    EXPECT_GE(*reads, 2);

    // With its document still readable the same title passes the guard.
    StackSim kept;
    kept.mutate([](simlogic::Model& m) { m.project.name = "CHOOSE A PROJECT"; });
    EXPECT_TRUE(kept.acquire());
}

TEST(TrackStackAcquisition, AnUnresolvedTrackMenuPathStillQueuesTheHiddenViewFirst) {
    // The item stays in the tree, but reading its AXEnabled fails, so it is not known whether it
    // can be pressed and no menu path is kept.
    auto unresolved = [](StackSim& s) {
        s.sim.host->tree()->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue,
                                                                 s.element("menubar/Track/menu/Toggle Hide View"),
                                                                 "AXEnabled", platform::AXError::cannotComplete,
                                                                 std::nullopt});
    };
    {
        SCOPED_TRACE("Logic Pro in front");
        StackSim s;
        unresolved(s);
        auto nav = s.acquire();
        ASSERT_TRUE(nav);
        EXPECT_TRUE(nav->hiddenControl);
        // The checkbox still serves as the control, so the queue is unchanged. The menu path and
        // the selection presentation are what is missing, compared with the untouched scene.
        EXPECT_FALSE(nav->hiddenMenuPath);
        EXPECT_FALSE(nav->originalSelectionPresentation);
        ASSERT_EQ(nav->pending.size(), 2u);
        EXPECT_EQ(nav->pending.front().disclosure, s.element("tracks/hiddentoggle"));
    }
    {
        SCOPED_TRACE("another application in front: the foreground check applies");
        StackSim s;
        unresolved(s);
        auto in = s.inputs();
        in.logic.focusedApplicationPID = [] { return std::optional<std::int32_t>(1); };
        testing::LogCapture log;
        EXPECT_FALSE(Navigation::acquire(in));
        EXPECT_TRUE(log.contains(kRefusal + "foreground process identity"));
    }
}

// A pair is unique when its header is listed exactly once and its disclosure is either the
// expected element or was opened exactly once.
TEST(TrackStackAcquisition, AcquiredPairCheck) {
    StackSim s;
    auto nav = s.acquire();
    ASSERT_TRUE(nav);
    nav->makeTrackExposure({});
    ASSERT_EQ(nav->acquired.size(), 2u);
    // Headers and targets are copied, so the cases keep their values when acquired grows further
    // down.
    const auto headers = *nav->expandedHeaders;
    const auto hidden = nav->acquired[0].target;
    const auto stack = nav->acquired[1].target;
    // Belongs to no acquired pair. Given as the expected element it rules out a direct match, so
    // the answer has to come from counting the openings.
    const AXElement elsewhere = s.element("tracks/contents");
    struct Case {
        const char* name;
        Navigation::Target pair;
        std::vector<AXElement> headers;
        AXElement expected;
        bool unique;
    };
    const std::vector<Case> cases = {
        {"the expected disclosure", stack, headers, stack.disclosure, true},
        {"another expected element, the stack opened once", stack, headers, elsewhere, true},
        {"the hidden view's pair by recount", hidden, headers, elsewhere, true},
        {"a header missing from the list", stack, {headers.front()}, stack.disclosure, false},
        {"a header listed twice", stack, [&] {
             // The header now occurs 2 times where exactly 1 is needed, and the matching
             // disclosure does not make up for it.
             auto twice = headers;
             twice.push_back(stack.header);
             return twice;
         }(), stack.disclosure, false},
        {"a pair that was never opened", {stack.header, elsewhere}, headers, hidden.disclosure, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nav->isAcquiredPairStillUnique(c.pair, c.headers, c.expected), c.unique);
    }
    EXPECT_EQ(nav->recountAcquiredPair(stack.header, stack.disclosure), std::optional<std::size_t>(1));
    // An opening recorded twice is no longer unique.
    nav->acquired.push_back(nav->acquired[1]);
    // The header list is unchanged. The second record in acquired is what raises the count from 1
    // to 2.
    EXPECT_FALSE(nav->isAcquiredPairStillUnique(stack, headers, elsewhere));
    // A triangle that is not the header's own: no count at all.
    EXPECT_FALSE(nav->recountAcquiredPair(hidden.header, stack.disclosure));
}

// Labels are compared without regard to case or outer spaces, so " toggle hide view " equals
// "Toggle Hide View". Two matches give no path at all, not the first of them.
TEST(TrackStackAcquisition, ToggleHideViewMenuPathRefusesTwins) {
    StackSim s;
    auto app = s.app();
    auto menu = s.element("menubar/Track/menu");
    auto path = AccessibilityChannel::toggleHideViewMenuPath(app, s.logic);
    ASSERT_TRUE(path);
    ASSERT_EQ(path->size(), 4u);
    EXPECT_EQ((*path)[2], menu);
    // A second item with the same label: no path is chosen.
    auto items = s.sim.host->tree()->childrenOf(menu);
    auto twin = s.sim.host->tree()->createElement(s.sim.app().pid(), "AXMenuItem");
    s.sim.host->tree()->setAttribute(twin, "AXRole", AXValue("AXMenuItem"));
    s.sim.host->tree()->setAttribute(twin, "AXTitle", AXValue(" toggle hide view "));
    items.push_back(twin);
    // The old items are kept and the twin is added at the end, so the menu holds two matching
    // labels.
    s.sim.host->tree()->setChildren(menu, items);
    EXPECT_FALSE(AccessibilityChannel::toggleHideViewMenuPath(app, s.logic));
}

} // namespace
} // namespace corvane::trackstackstest
