// The plug-in window acquisition on a simulated Logic Pro, on virtual time: a closed editor opened by
// its open control and handed to the core as this request's; an open one used without a press; two
// Compressor inserts opened exclusively, one press, the new window held; the lookup's refusals; the
// openers a write and a read may bring; and a request that may no longer act pressing nothing.

#include <gtest/gtest.h>

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/AcquisitionFixture.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;
using nlohmann::json;

// Each row follows one window through the acquisition: the editor is found or opened, handed to
// the core, asked for the right view, and recorded as opened only if this call brought it up. An
// editor that was open already must come through without a press.
TEST(PluginWindowAcquisition, UsesAnOpenEditorAndOpensAClosedOneByItsOpenControl) {
    struct Case {
        const char* name;
        bool openBefore;
        VerifiedParameterAccess access;
        bool controlsParameter;
        bool opened; // recorded as this request's
    };
    const std::vector<Case> cases = {
        {"a read, closed", false, liveRead(), false, true},
        {"a read, already open", true, liveRead(), false, false},
        {"a Controls-view write, closed: the slot opener", false, VerifiedParameterAccess::write(), true, true},
        {"a write, already open", true, VerifiedParameterAccess::write(), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        std::string key;
        if (c.openBefore) key = sim.openEditor(1);
        auto request = rig.request(1, c.access);
        request.controlsViewParameter = c.controlsParameter;
        VerifiedRequestCells cells;
        auto result = acquirePluginWindow(request, cells);
        EXPECT_EQ(result.first, R"({"state":"A"})");
        ASSERT_EQ(rig.coreWindows.size(), 1u);
        ASSERT_EQ(sim.editorCount(), 1u);
        // The key of a newly opened editor is not known before the call, so it is rebuilt from the
        // id in the model. The assertion on editorCount above makes index 0 valid and that editor
        // the only one.
        if (!c.openBefore) key = "pluginwindow/" + std::to_string(sim.app().snapshot().mixer.editors[0].id);
        EXPECT_EQ(sim.keyOf(rig.coreWindows[0]), key);
        EXPECT_EQ(sim.presses(), c.openBefore ? std::vector<std::string>{}
                                              : std::vector<std::string>{sim.slotKey(1) + "/open"});
        EXPECT_EQ(cells.openerActionAttempted, !c.openBefore);
        // Ownership follows who opened the window: openedEditors stays empty for an editor that
        // was there before, so it is not taken for this request's own.
        EXPECT_EQ(cells.openedEditors, c.opened ? std::vector<AXElement>{sim.el(key)} : std::vector<AXElement>{});
        ASSERT_EQ(rig.switches.size(), 1u);
        // controlsViewParameter alone decides the required view; reading, writing or having to
        // open the editor makes no difference to it.
        EXPECT_EQ(rig.switches[0].required, c.controlsParameter ? PluginWindowView::controls : PluginWindowView::editor);
        EXPECT_TRUE(cells.deferredViewAction);
    }
}

TEST(PluginWindowAcquisition, TwoCompressorInsertsOpenExclusivelyAndHoldTheNewWindow) {
    auto m = openerScene();
    // The second Compressor must be in the model before OpenerSim takes it. Inserts 1 and 2 then
    // hold the same plug-in, so its name alone cannot tell which slot an editor belongs to.
    m.mixer.slots[m.tracks[0].id].inserts[2] = {"Compressor", false, {{"Threshold", 0.3}, {"Ratio", 0.2}}};
    OpenerSim sim(m);
    AcquisitionRig rig(sim);
    auto request = rig.request(1, VerifiedParameterAccess::write());
    request.exclusiveOpen = true;
    // The conflicting indices include the target insert itself, 1, as well as its twin, 2.
    request.conflictingInsertIndices = {1, 2};
    VerifiedRequestCells cells;
    auto result = acquirePluginWindow(request, cells);
    EXPECT_EQ(result.first, R"({"state":"A"})");
    EXPECT_EQ(sim.presses(), std::vector<std::string>{sim.slotKey(1) + "/open"}) << "one press, no second opening";
    // The one new window has to appear in three places: held, handed to the core and recorded as
    // opened. This assertion comes first because heldWindow is dereferenced below.
    ASSERT_TRUE(cells.heldWindow.has_value());
    ASSERT_EQ(rig.coreWindows.size(), 1u);
    EXPECT_EQ(rig.coreWindows[0], cells.heldWindow->element);
    EXPECT_EQ(cells.openedEditors, std::vector<AXElement>{cells.heldWindow->element});
}

TEST(PluginWindowAcquisition, TheLookupRefusesWhatItCannotResolve) {
    struct Case {
        const char* name;
        std::function<void(OpenerSim&)> arrange;
        const char* error;
        const char* observed; // a prefix
        // Expected rig.probes count, also used as a switch: only the row with two editors gets as
        // far as probing, and only its refusal is checked for the extra evidence fields.
        int probes;
    };
    const std::vector<Case> cases = {
        {"two editors open",
         [](OpenerSim& sim) {
             sim.openEditor(1);
             sim.openEditor(1);
         },
         "window_identity_unresolved",
         "more than one plugin-editor window exposes the requested track and parameter identity", 1},
        {"the census cannot be read",
         [](OpenerSim& sim) { sim.app().mutate([](simlogic::Model& m) { m.menus.windowListReadFails = true; }); },
         "window_identity_unresolved", "plugin-window acquisition could not complete the plugin-window acquisition census",
         0},
        {"a header naming another plug-in",
         [](OpenerSim& sim) {
             sim.openEditor(1);
             sim.behave([](Behaviour& b) { b.headerName = "Channel EQ"; });
         },
         "plugin_window_plugin_mismatch", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        rig.popup = PopupMenuState::couldNotBeDismissed(1, 1);
        auto request = rig.request(1, liveRead());
        // The scene is changed after the request is built, so the trouble is met by the
        // acquisition and not while the request is put together.
        c.arrange(sim);
        VerifiedRequestCells cells;
        auto result = acquirePluginWindow(request, cells);
        EXPECT_TRUE(result.second);
        auto body = parsed(result);
        EXPECT_EQ(body["error"], c.error);
        EXPECT_TRUE(body["what_was_observed"].get<std::string>().starts_with(c.observed)) << body["what_was_observed"];
        EXPECT_EQ(rig.probes, c.probes);
        if (c.probes) {
            EXPECT_EQ(body["opener_action_attempted"], false) << "whatever the census evidence says";
            EXPECT_EQ(body["plugin_popup_menu_state"], "could_not_be_dismissed") << "its own pop-up sample joins";
            EXPECT_TRUE(body.contains("window_candidates"));
        }
        // A refusal must neither press nor reach the core: when the identity of a window is
        // unsettled, opening another one would not settle it.
        EXPECT_TRUE(sim.presses().empty());
        EXPECT_TRUE(rig.coreWindows.empty());
    }
}

TEST(PluginWindowAcquisition, AWriteAndAReadMayBringTheirOwnOpener) {
    struct Call {
        std::string slot, pluginID, title, slider;
    };
    struct Case {
        const char* name;
        bool write;
        bool contextCurrent;
        bool called;
        const char* observed; // the refusal's, when not called
    };
    const std::vector<Case> cases = {
        {"a write's opener", true, true, true, ""},
        {"a read's own opener", false, true, true, ""},
        {"a read whose context ended: neither opener", false, false, false,
         "the read's acquired context ended before its editor opener"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        std::vector<Call> calls;
        // This opener records its arguments and opens the editor straight in the simulation. It
        // logs no press, so an empty presses() shows that the slot's own controls were left alone.
        // It captures locals by reference and must not outlive the iteration.
        EditorOpener opener = [&](const AXUIElementSendable& slot, const std::string& pluginID,
                                  const std::string& title, const std::string& slider,
                                  const AXLogicProElements::Runtime&) -> std::optional<AXUIElementSendable> {
            calls.push_back({sim.keyOf(slot.element), pluginID, title, slider});
            return AXUIElementSendable{sim.el(sim.openEditor(1))};
        };
        const bool current = c.contextCurrent;
        // A read carries its opener inside the access value, next to the test that its context is
        // still current; a write gets it through request.opener.
        auto request = rig.request(1, c.write ? VerifiedParameterAccess::write()
                                              : VerifiedParameterAccess::read([current] { return current; }, opener));
        if (c.write) request.opener = opener;
        VerifiedRequestCells cells;
        auto result = acquirePluginWindow(request, cells);
        EXPECT_TRUE(sim.presses().empty()) << "the slot's controls are not pressed";
        // Calling a supplied opener counts as an opener action even though nothing is pressed; a
        // refusal before the call leaves the flag false.
        EXPECT_EQ(cells.openerActionAttempted, c.called);
        if (!c.called) {
            EXPECT_TRUE(calls.empty());
            auto body = parsed(result);
            EXPECT_EQ(body["error"], "window_identity_unresolved");
            EXPECT_EQ(body["what_was_observed"], c.observed);
            EXPECT_TRUE(cells.contextEnded);
            // The refused row has no recorded call, so the checks below, which index calls[0],
            // must be skipped.
            continue;
        }
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(sim.editorCount(), 1u) << "only the given opener opened an editor";
        EXPECT_EQ(calls[0].slot, sim.slotKey(1));
        EXPECT_EQ(calls[0].pluginID, kCompressor);
        EXPECT_EQ(calls[0].title, "Vocal");
        EXPECT_EQ(calls[0].slider, "Ratio");
        ASSERT_EQ(rig.coreWindows.size(), 1u);
        EXPECT_EQ(cells.openedEditors, rig.coreWindows) << "an editor the opener brought up is this request's";
    }
}

TEST(PluginWindowAcquisition, ARequestThatMayNoLongerActPressesNothing) {
    struct Case {
        const char* name;
        VerifiedParameterAccess access;
        bool gateLost;
        std::function<void(OpenerSim&, PluginWindowAcquisition&)> change;
        bool contextEnded;
    };
    const std::vector<Case> cases = {
        {"a Controls-view write whose gate was taken", VerifiedParameterAccess::write(), true, {}, false},
        {"a read whose slot was replaced", liveRead(), false,
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             sim.app().mutate([t = sim.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[1].name = "Gain"; });
         },
         true},
        {"a read whose track was renamed", liveRead(), false,
         [](OpenerSim& sim, PluginWindowAcquisition&) {
             sim.app().mutate([](simlogic::Model& m) { m.tracks[0].name = "Vocals"; });
         },
         true},
        {"a read whose context ended", VerifiedParameterAccess::read([] { return false; }), false, {}, true},
        {"a read whose strip's children are not a list", liveRead(), false,
         [](OpenerSim& sim, PluginWindowAcquisition& request) {
             // The copy is taken before childrenResult is replaced. Elements other than the strip
             // are read through it; going through request.runtime.ax instead would lead back into
             // this replacement.
             const AXHelpers::Runtime original = request.runtime.ax;
             const std::string strip = "mixer/strip/" + std::to_string(sim.trackId());
             request.runtime.ax.childrenResult =
                 [&sim, original, strip](const AXElement& e) -> AXHelpers::Result<std::vector<AXElement>> {
                 // Only the strip's own read fails. The row expects that to count as an ended
                 // context, just like a renamed track: a slot that cannot be proven is treated as
                 // one that has changed.
                 if (sim.keyOf(e) == strip) return std::unexpected(AXHelpers::AXStatusError::malformedChildren());
                 return AXHelpers::readChildrenResult(e, original);
             };
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        AcquisitionRig rig(sim);
        auto request = rig.request(1, c.access);
        request.controlsViewParameter = true;
        // The change comes after the request is built, so the request still describes the old slot
        // or track and the acquisition has to notice the difference before it acts.
        if (c.change) c.change(sim, request);
        OperationTraceContext::Fields fields;
        fields.ownsGate = [&c] { return !c.gateLost; };
        // The binding makes ownsGate visible to the acquisition without passing it as an argument,
        // so bound has to live until the call has returned.
        OperationTraceContext::Binding bound(OperationTraceContext::make(fields));
        VerifiedRequestCells cells;
        auto result = acquirePluginWindow(request, cells);
        EXPECT_TRUE(result.second);
        // These rows share one error, and contextEnded tells them apart: false for the lost gate,
        // true for a read that lost its context. A read with its own opener reports
        // window_identity_unresolved instead, as the test above shows.
        EXPECT_EQ(parsed(result)["error"], "window_open_failed");
        EXPECT_TRUE(sim.actions->empty()) << "nothing pressed, raised or set";
        EXPECT_FALSE(cells.openerActionAttempted);
        EXPECT_EQ(cells.contextEnded, c.contextEnded);
        EXPECT_EQ(sim.editorCount(), 0u);
    }
}

} // namespace
} // namespace corvane::openertest
