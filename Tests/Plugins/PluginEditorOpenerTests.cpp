// The editor opener on a simulated Logic Pro, on virtual time: an editor opened by its open control
// and one already open raised without a press; an editor that shows after 1.0 s (found) or 1.5 s
// (the next target is pressed); a census that fails after a press; the ranking of the slot's
// buttons; the front test; a demotion that cannot work; a raise without effect; a gate that closes
// between targets; and the Mixer navigation's raiser over this opener.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/EditorOpeningFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;

// Builds a request with every gate open, so a test overrides only the field it is about. The
// wallNow callback holds a reference to sim, which must therefore outlive the request; it reads
// the simulation's clock, so waits are measured in virtual time.
EditorOpenerRequest request(OpenerSim& sim, int insert, const std::string& pluginID) {
    EditorOpenerRequest r;
    r.slot = sim.el(sim.slotKey(insert));
    r.pluginID = pluginID;
    r.windowTitle = "Vocal";
    r.pressGate = [] { return true; };
    r.keepWaiting = [] { return true; };
    r.wallNow = [&sim] { return sim.wallNow(); };
    return r;
}

TEST(PluginEditorOpener, OpensAClosedEditorByItsOpenControlAndRaisesAnOpenOneWithoutAPress) {
    {
        SCOPED_TRACE("closed");
        OpenerSim sim;
        auto window = openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"});
        EXPECT_EQ(sim.editorCount(), 1u);
        EXPECT_TRUE(isFrontPluginWindow(window->element, sim.logic));
    }
    {
        SCOPED_TRACE("already open, another window in front");
        OpenerSim sim;
        const std::string key = sim.openEditor(1);
        // With front cleared the editor stays open behind the main window, so this block starts
        // from a window that really needs raising.
        sim.behave([](Behaviour& b) { b.front.reset(); });
        auto window = openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic);
        ASSERT_TRUE(window.has_value());
        EXPECT_EQ(sim.keyOf(window->element), key);
        EXPECT_TRUE(sim.presses().empty()) << "an open editor is raised, not pressed for";
        EXPECT_EQ(sim.editorCount(), 1u);
    }
}

// Two delays bracket the 1.25 s watch. At 1.0 s the editor shows within the first watch and one
// press is enough; at 1.5 s that watch ran out 0.25 s earlier, the slot itself is pressed, and the
// editor is found during the second watch. The never row runs through the whole target order.
TEST(PluginEditorOpener, WatchesEachPressForOneAndAQuarterSeconds) {
    struct Case {
        const char* name;
        double delay;
        bool never;
        bool opens;
        std::vector<std::string> pressed; // below the slot's key; "" is the slot itself
    };
    const std::vector<Case> cases = {
        {"at once", 0, false, true, {"/open"}},
        {"after 1.0 s", 1.0, false, true, {"/open"}},
        {"after 1.5 s: the next target is pressed", 1.5, false, true, {"/open", ""}},
        {"never", 0, true, false, {"/open", "", "/list"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        sim.behave([&](Behaviour& b) {
            b.openDelay = c.delay;
            b.openNever = c.never;
        });
        auto window = openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic);
        EXPECT_EQ(window.has_value(), c.opens);
        std::vector<std::string> expected;
        for (const auto& p : c.pressed) expected.push_back(sim.slotKey(1) + p);
        EXPECT_EQ(sim.presses(), expected);
    }
}

// The editor would show 0.05 s after a press, but with keepWaiting false no pause is taken, so
// virtual time stands still and each census comes too early. The opener moves through all three
// targets and returns nothing.
TEST(PluginEditorOpener, WithoutWaitingEachPressGetsOneCensus) {
    OpenerSim sim;
    sim.behave([](Behaviour& b) { b.openDelay = 0.05; });
    auto r = request(sim, 1, kCompressor);
    r.keepWaiting = [] { return false; };
    EXPECT_FALSE(openPluginEditorFromSlot(r, sim.logic).has_value());
    EXPECT_EQ(sim.presses().size(), 3u) << "every target is pressed once, none watched";
    EXPECT_EQ(sim.seconds(), 0) << "no pause was taken";
}

TEST(PluginEditorOpener, AnUnreadableCensusAfterAPressEndsTheAttempt) {
    OpenerSim sim;
    sim.behave([](Behaviour& b) { b.openNever = true; });
    *sim.afterAction = [&sim] { sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; }); };
    // The hook breaks the window list only after an action, so the census before the first press
    // still succeeds. A failed census must not be taken for an editor that did not show, since
    // that would lead on to the slot and the list button.
    EXPECT_FALSE(openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic).has_value());
    EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"}) << "no further target is pressed";
}

TEST(PluginEditorOpener, HeaderNamingAnotherPluginOrTwoEditorsEndBeforeAnyPress) {
    struct Case {
        const char* name;
        std::function<void(OpenerSim&)> arrange;
    };
    const std::vector<Case> cases = {
        {"a header naming another plug-in",
         [](OpenerSim& sim) {
             sim.openEditor(1);
             sim.behave([](Behaviour& b) { b.headerName = "Channel EQ"; });
         }},
        {"two Compressor editors",
         [](OpenerSim& sim) {
             sim.openEditor(1);
             sim.openEditor(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        c.arrange(sim);
        const auto before = sim.editorCount();
        EXPECT_FALSE(openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic).has_value());
        // The action log also covers raises and attribute writes, so this is stricter than an
        // empty presses(): an existing editor must not even be raised while its identity is in
        // doubt.
        EXPECT_TRUE(sim.actions->empty()) << "nothing pressed, raised or set";
        EXPECT_EQ(sim.editorCount(), before);
    }
}

TEST(PluginEditorOpener, RanksOpenThenListThenOtherButtonsAndSkipsBypassAndMenus) {
    OpenerSim sim;
    const auto track = sim.trackId();
    // The extra buttons are keyed by track and insert and numbered from 0, so extra/3 is the last
    // one. The first two are skipped for their menu actions, one standard and one custom, although
    // their names begin with Open; the third is skipped for Bypass in its name.
    sim.behave([&](Behaviour& b) {
        b.extraButtons[{track, 1}] = {
            {"Open the menu", {"AXPress", "AXShowMenu"}},
            {"Open the presets", {"AXPress", "Name:Show Menu\nTarget:0x0\nSelector:(null)"}},
            {"Bypass everything", {"AXPress"}},
            {"Something else", {"AXPress"}},
        };
    });
    std::vector<std::pair<int, std::string>> ranked;
    for (const auto& [rank, button] : rankInsertSlotOpenControls(sim.el(sim.slotKey(1)), sim.logic.ax))
        ranked.emplace_back(rank, sim.keyOf(button));
    // Rank 0 is the open control, 1 the list and 2 another button; the comparison also fixes the
    // order in which the pairs come back.
    const std::vector<std::pair<int, std::string>> expected = {
        {0, sim.slotKey(1) + "/open"}, {1, sim.slotKey(1) + "/list"}, {2, sim.slotKey(1) + "/extra/3"}};
    EXPECT_EQ(ranked, expected);

    // The slot itself is not among the ranked buttons. The opener adds it between rank 0 and rank
    // 1, which makes four presses when nothing opens.
    sim.behave([](Behaviour& b) { b.openNever = true; });
    EXPECT_FALSE(openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic).has_value());
    const std::vector<std::string> pressed = {sim.slotKey(1) + "/open", sim.slotKey(1), sim.slotKey(1) + "/list",
                                              sim.slotKey(1) + "/extra/3"};
    EXPECT_EQ(sim.presses(), pressed) << "open, the slot itself, then list and the other button";
}

TEST(PluginEditorOpener, FrontTest) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&, std::uint64_t)> arrange;
        bool front;
    };
    const std::vector<Case> cases = {
        {"main, focused and the focused window", [](simlogic::Model& m, std::uint64_t id) { m.mixer.editorBehaviour.front = id; }, true},
        {"behind the main window", [](simlogic::Model& m, std::uint64_t) { m.mixer.editorBehaviour.front.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        const std::string key = sim.openEditor(1);
        // One editor was opened, so the last one in the model is the one behind key; arrange needs
        // its id.
        const auto id = sim.app().snapshot().mixer.editors.back().id;
        sim.app().mutate([&](simlogic::Model& m) { c.arrange(m, id); });
        EXPECT_EQ(isFrontPluginWindow(sim.el(key), sim.logic), c.front);
    }
}

TEST(PluginEditorOpener, ADemotionThatCannotWorkAndARaiseWithoutEffect) {
    {
        SCOPED_TRACE("neither set is taken and raising the main window fails");
        OpenerSim sim;
        sim.openEditor(1);
        // An open editor is demoted before it is raised. Here its attributes cannot be set and the
        // main window cannot be raised either, so the opener gives up without falling back to a
        // press that could open a second editor.
        sim.behave([](Behaviour& b) {
            b.frontSettable = false;
            b.mainRaise = Behaviour::MainRaise::fails;
        });
        EXPECT_FALSE(openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic).has_value());
        EXPECT_TRUE(sim.presses().empty());
        EXPECT_EQ(sim.editorCount(), 1u);
    }
    {
        SCOPED_TRACE("the editor's raise has no effect: the press path follows");
        OpenerSim sim;
        sim.openEditor(1);
        // Now only the raise is without effect, so the opener goes on to press. That press leaves
        // two matching editors, and the attempt ends there without another target.
        sim.behave([](Behaviour& b) { b.editorRaiseIgnored = true; });
        auto window = openPluginEditorFromSlot(request(sim, 1, kCompressor), sim.logic);
        EXPECT_FALSE(window.has_value()) << "the press opens a second editor: ambiguous";
        EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"});
    }
}

TEST(PluginEditorOpener, AGateThatClosesBetweenTargetsStopsTheAttempt) {
    OpenerSim sim;
    sim.behave([](Behaviour& b) { b.openNever = true; });
    auto r = request(sim, 1, kCompressor);
    int asked = 0;
    // Only the first question is answered yes. The single expected press therefore shows two
    // things: the gate is asked again before the second target, and not more than once before the
    // first.
    r.pressGate = [&asked] { return ++asked == 1; };
    EXPECT_FALSE(openPluginEditorFromSlot(r, sim.logic).has_value());
    EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"});
}

TEST(PluginEditorOpener, TheNavigationRaiserPressesNothingOnceTheRequestLostItsGate) {
    for (bool owns : {true, false}) {
        SCOPED_TRACE(owns ? "owning the gate" : "gate lost");
        OpenerSim sim;
        // This local hides the request helper above. It is not passed to the raiser but still
        // decides the outcome, so it must stay alive across the call.
        corvane::testsupport::GateHoldingRequest request;
        if (!owns) request.takeOverLease();
        auto window = liveOpenOrRaisePluginWindow(openOrRaisePluginWindow, sim.el(sim.slotKey(1)), kCompressor,
                                                  "Vocal", std::nullopt, sim.logic);
        EXPECT_EQ(window.has_value(), owns);
        EXPECT_EQ(sim.presses().size(), owns ? 1u : 0u);
        EXPECT_EQ(sim.editorCount(), owns ? 1u : 0u);
    }
}

} // namespace
} // namespace corvane::openertest
