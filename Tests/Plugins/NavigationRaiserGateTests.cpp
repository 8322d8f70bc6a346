// The Mixer navigation's plug-in window raiser over the editor opener, on a simulated Logic Pro on
// virtual time: once the request no longer owns the mutation gate (or was cancelled, or is past its
// deadline) nothing more is pressed, raised or written, whether the gate goes before the first
// step, between the demotion's writes or during the watch after a press.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/Plugins/PluginEditorOpener.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/EditorOpeningFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::openertest {
namespace {

using namespace VerifiedPluginChecks;
using Behaviour = simlogic::PluginEditorBehaviourState;

TEST(NavigationRaiserGate, NothingIsWrittenOnceTheRequestNoLongerOwnsItsGate) {
    enum class Loss { never, atStart, afterFirstPress, afterFirstAttributeWrite };
    struct Case {
        const char* name;
        bool editorOpen;     // the editor is open (and front) before the call
        bool opensNever;     // a press opens nothing
        Loss loss;
        bool cancelled;      // cancellation requested instead of a gate loss
        bool pastDeadline;
        std::vector<std::string> writes; // every press, raise and attribute write, in order
        bool answers;
        std::size_t editors;
    };
    const std::vector<Case> cases = {
        {"closed, owning the gate: one press", false, false, Loss::never, false, false, {"open AXPress"}, true, 1},
        {"closed, gate lost before the call", false, false, Loss::atStart, false, false, {}, false, 0},
        {"closed and never opening, gate lost after the first press: no next target", false, true,
         Loss::afterFirstPress, false, false, {"open AXPress"}, false, 0},
        {"open, owning the gate: demoted and raised, no press", true, false, Loss::never, false, false,
         {"window AXMain=false", "window AXFocused=false", "window AXRaise"}, true, 1},
        {"open, gate lost after the first demotion write: nothing more", true, false, Loss::afterFirstAttributeWrite,
         false, false, {"window AXMain=false"}, false, 1},
        {"open, gate lost before the call", true, false, Loss::atStart, false, false, {}, false, 1},
        {"closed, cancellation requested", false, false, Loss::never, true, false, {}, false, 0},
        {"open, past the deadline", true, false, Loss::never, false, true, {}, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenerSim sim;
        std::string window;
        if (c.editorOpen) window = sim.openEditor(1);
        if (c.opensNever) sim.behave([](Behaviour& b) { b.openNever = true; });

        // The request as the server binds it; another operation takes its lease over where the case says.
        auto request = std::make_shared<corvane::testsupport::GateHoldingRequest>();
        if (c.cancelled) request->requestCancellation();
        if (c.pastDeadline) request->reachDeadline();
        if (c.loss == Loss::atStart) request->takeOverLease();
        auto writes = std::make_shared<std::vector<std::string>>();
        const std::string slot = sim.slotKey(1);
        auto shortKey = [&sim, slot, window](const AXElement& e) {
            const std::string key = sim.keyOf(e);
            if (key.starts_with(slot + "/")) return key.substr(slot.size() + 1);
            if (!window.empty() && key == window) return std::string("window");
            return key;
        };
        auto perform = sim.logic.ax.performAction;
        sim.logic.ax.performAction = [perform, writes, request, shortKey, &c](const AXElement& e, std::string_view a) {
            writes->push_back(shortKey(e) + " " + std::string(a));
            const bool ok = perform(e, a);
            if (c.loss == Loss::afterFirstPress && a == "AXPress") request->takeOverLease();
            return ok;
        };
        auto set = sim.logic.ax.setAttributeValue;
        sim.logic.ax.setAttributeValue = [set, writes, request, shortKey, &c](const AXElement& e, std::string_view a,
                                                                           const AXValue& v) {
            writes->push_back(shortKey(e) + " " + std::string(a) + "=" + (v == AXValue(false) ? "false" : "?"));
            const bool ok = set(e, a, v);
            if (c.loss == Loss::afterFirstAttributeWrite) request->takeOverLease();
            return ok;
        };

        auto answer = liveOpenOrRaisePluginWindow(openOrRaisePluginWindow, sim.el(slot), kCompressor, "Vocal",
                                                  std::nullopt, sim.logic);
        EXPECT_EQ(answer.has_value(), c.answers);
        EXPECT_EQ(*writes, c.writes);
        EXPECT_EQ(sim.editorCount(), c.editors);
    }
}

} // namespace
} // namespace corvane::openertest
