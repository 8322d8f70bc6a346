/*
 * Builds a small model with two strips, replaces the runtime's window list, Escape and clock hooks
 * with simulated ones, and binds Src. Tests then open the pop-up with press, find it with
 * mixerMenus or native, and pass it to custody to get a record they can alter. Counters and
 * switches are shared with the hooks, so a test sees or changes their state at any time. Checks
 * read the simulated application directly, independent of the code being tested.
 */
#pragma once

// A simulated Logic Pro with a source strip ("Src") and an aux strip reading Bus 2, its window list
// and Escape (at the tap, or to Logic Pro's process; both counted) wired as the server wires them,
// and virtual time: for the output pop-up and the output write.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Mixer/Routing/PopupMenuCustody.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Mixer/MixerFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {

using AC = AccessibilityChannel;
using simlogic::RoutingPopupFaultKind;

// Filled by position in the tests, as in {"Stereo Output", {}, true} for a playing transport, so
// the order of the fields matters.
struct PopupScene {
    std::string output = "Stereo Output";
    std::vector<RoutingPopupFaultKind> faults = {};
    bool playing = false;
};

inline simlogic::Model popupModel(const PopupScene& scene) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    for (const auto& [name, type] : {std::pair{"Src", simlogic::TrackType::audio}, {"Aux A", simlogic::TrackType::aux}}) {
        simlogic::Track t;
        t.name = name;
        t.type = type;
        m.tracks.push_back(t);
    }
    // Ids must exist before the routing is filled in, because the routing is keyed by them.
    m.assignIds();
    m.windows.mixer = true;
    m.transport.playing = scene.playing;
    m.mixer.routing[m.tracks[0].id].output = scene.output;
    // Gives bus 2 a receiver, so a write to it has somewhere to go.
    m.mixer.routing[m.tracks[1].id].input = "Bus 2";
    for (auto kind : scene.faults) m.mixer.routingPopups.faults.push_back({kind, "", -25204});
    return m;
}

struct PopupSim {
    // Owned interface work runs inside a request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    // Declared after the request, so it is built after the request and destroyed before it.
    SimMixer s;
    // Shared pointers, because the hooks below keep copies. A copied runtime still raises the same
    // counter and obeys the same switch.
    std::shared_ptr<int> escapes = std::make_shared<int>(0);
    std::shared_ptr<bool> listDown = std::make_shared<bool>(false);
    AXMixerStripBinding::Binding source;
    AXElement slot;

    explicit PopupSim(const PopupScene& scene = {}) : s(popupModel(scene)) {
        auto h = s.host;
        auto down = listDown;
        s.logic->onScreenWindowList = [h, down]() -> std::optional<WindowList> {
            // No value means that the list cannot be read, which callers must keep apart from an
            // empty list.
            if (*down) return std::nullopt;
            auto windows = h->windowList()->copyWindowInfo(platform::WindowListOption::onScreenOnlyExcludingDesktop);
            if (!windows) return std::nullopt;
            return windowInfoDictionaries(*windows);
        };
        s.logic->postPopupMenuEscape = [h, n = escapes] {
            // Counted before posting, so an Escape that the application ignores is counted too.
            // One call is one Escape, though it posts a key down and a key up.
            ++*n;
            auto events = h->events();
            auto source = events->createSource(platform::EventSourceState::hidSystem);
            for (bool down : {true, false})
                if (auto key = events->createKeyboardEvent(source ? &*source : nullptr, 53, down))
                    events->post(platform::EventTapLocation::hid, *key);
        };
        s.logic->postEscapeToProcess = [post = testsupport::simulatedEscapeToProcess(h),
                                        n = escapes](std::int32_t pid) {
            ++*n;
            post(pid);
        };
        // Time is the total of the simulated sleeps: after 1.52 s slept the clock stands at 1.52
        // s. A wait thus reaches its deadline through its own sleeps, without real delay.
        s.logic->monotonicNow = [t = s.slept] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*t)));
        };
        source = s.bind("Src");
        auto found = AXLogicProElements::findOutputSlot(source.strip, s.logic->ax);
        EXPECT_TRUE(found);
        // If the slot is missing, the failure is recorded and slot stays default-constructed.
        if (found) slot = found->control;
    }

    void press() { EXPECT_TRUE(AXHelpers::performActionResult(slot, "AXPress", s.logic->ax)); }
    // A failed read also gives an empty list, so an empty result alone does not prove that no menu
    // is open.
    std::vector<AXElement> mixerMenus() { return AC::readChildMenu(source.mixer, s.logic->ax).value_or(std::vector<AXElement>{}); }
    std::optional<AC::NativeOutputReadPopup> native() {
        return AC::locateOpenPopupMenu(source.window, source.mixer, s.logic->ax.axApp(s.app().pid()), s.app().pid(),
                                       *s.logic);
    }
    int popupWindows() {
        auto list = s.logic->onScreenWindowList();
        // Returns -1 when the list cannot be read, so that 0 stays a real count.
        return list ? LogicOnScreenWindows::popUpMenuWindowCount(*list, s.app().pid()) : -1;
    }
    AC::OutputPopupCustody custody(const AXElement& menu, bool full,
                                   std::optional<AC::NativeOutputReadPopup> popup = std::nullopt) {
        // Slot text and output are read at the time of the call, so the record describes the strip
        // as it is then. A label that does not parse falls back to No Output. The final 0 is Src's
        // position as the first strip.
        auto text = AXLogicProElements::findOutputSlot(source.strip, s.logic->ax);
        auto current = OutputAssignment::parseDisplayLabel(text ? text->description : "");
        return {menu, popup, source, *s.logic, slot, source.mixer, s.app().pid(), full,
                text ? text->description : "", current.value_or(OutputAssignment::noOutput()), 0};
    }
    // A running total that includes the fixture's own press, so tests compare two readings.
    std::size_t actions() { return s.tree().callCount(platform::AXCall::performAction); }
    // Src's output as the application holds it.
    std::string dumpedOutput() {
        // Works on a snapshot, so the lookup by id cannot alter the application. A strip without a
        // stored output gives an empty text, and a missing track its own marker.
        auto m = s.app().snapshot();
        for (const auto& t : m.tracks)
            if (t.name == "Src") return m.mixer.routing[t.id].output.value_or("");
        return "<no Src>";
    }
};


} // namespace corvane::mixertest
