// A verified routing read cancelled once its pop-up is open: the pop-up it still owns (output or
// input, under the Mixer area or shown natively) is cancelled once by a clean-up worker that does not
// share the request's cancellation, and the answer says how far that got. A native input pop-up read
// to the end is cancelled the same way. On the simulated Logic Pro, virtual clock.

#include <gtest/gtest.h>

#include <memory>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

using CleanupRequest = AC::RoutingReadRequest;
const std::vector<int> kCleanupTimings{1500, 1000, 2000, 80};

// Src on Bus 2, Aux A reading Bus 2; the input pop-up shown natively when asked; AXCancel presses
// counted, and the request cancelled from the slot's press on when asked.
struct CleanupSim : PopupSim {
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    std::shared_ptr<int> cancels = std::make_shared<int>(0);
    bool cancelOnPress = false;

    CleanupSim(bool nativeInput, std::vector<simlogic::InputPopupFaultKind> inputFaults,
               std::vector<RoutingPopupFaultKind> outputFaults = {})
        : PopupSim(PopupScene{"Bus 2", std::move(outputFaults)}) {
        s.app().mutate([&](simlogic::Model& m) {
            m.mixer.inputPopup.native = nativeInput;
            m.mixer.inputPopup.faults = inputFaults;
        });
        auto& ax = s.logic->ax;
        if (auto press = ax.performActionResult)
            ax.performActionResult = [press, this, flag = cancelled, n = cancels](const AXElement& e,
                                                                                std::string_view action) {
                auto result = press(e, action);
                if (action == "AXPress" && cancelOnPress) {
                    *flag = true;
                    request.requestCancellation();
                }
                if (action == "AXCancel") ++*n;
                return result;
            };
    }

    json read(CleanupRequest request, const AXMixerStripBinding::Binding& strip) {
        AXMixerStripBinding::HeldBindingScope scope(strip);
        auto reading = AC::runCheckedRoutingPopup(AC::routingToolRead(request, s.logic, kCleanupTimings, {}));
        last = reading;
        return json::parse(reading.result, nullptr, false);
    }
    bool inputPopupOpen() { return s.app().snapshot().mixer.inputPopup.openOn.has_value(); }
    AC::CheckedOutputReading last;
};

TEST(RoutingPopupCleanup, ACancelledReadCancelsThePopupItStillOwnsOnceAndReportsIt) {
    using IK = simlogic::InputPopupFaultKind;
    struct Case {
        const char* name;
        bool input;
        bool native;
        std::vector<IK> inputFaults;
        std::vector<RoutingPopupFaultKind> outputFaults;
        bool taskCancelled; // the task's own cancellation, not only the request context's
        const char* menuState;
        bool left;          // the pop-up is still open afterwards
    };
    const std::vector<Case> cases = {
        {"an output pop-up", false, false, {}, {}, false, "closed", false},
        {"an output pop-up, the task itself cancelled", false, false, {}, {}, true, "closed", false},
        {"an input pop-up", true, false, {}, {}, false, "closed", false},
        {"a native input pop-up", true, true, {}, {}, false, "closed", false},
        {"a native input pop-up, the task itself cancelled", true, true, {}, {}, true, "closed", false},
        {"an input pop-up whose cancel Logic Pro ignores", true, false, {IK::cancelIgnored}, {}, false, "not_restored",
         true},
        {"an output pop-up whose cancel Logic Pro ignores", false, false, {}, {RoutingPopupFaultKind::cancelIgnored},
         false, "not_restored", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupSim f(c.native, c.inputFaults, c.outputFaults);
        f.cancelOnPress = true;
        std::optional<SessionPopulationObservation::TaskCancellationScope> task;
        if (c.taskCancelled) task.emplace([flag = f.cancelled] { return *flag; });
        const double before = *f.s.slept;
        auto body = c.input ? f.read({CleanupRequest::Kind::physicalInputBus, 0}, f.s.bind("Aux A"))
                            : f.read({CleanupRequest::Kind::stripOutput, 0}, f.source);
        EXPECT_EQ(body.value("error", ""), "cancelled") << body.dump();
        EXPECT_EQ(body.value("navigation_attempted", false), true);
        EXPECT_EQ(body.value("popup_menu_state", ""), c.menuState) << body.dump();
        EXPECT_EQ(body.value("popup_cancel_succeeded", false), true) << "the one cancel reported success";
        if (!c.left) {
            EXPECT_EQ(body.value("focus_restoration", ""), "restored") << body.dump();
        }
        EXPECT_EQ(*f.cancels, 1) << "the owned pop-up cancelled once";
        EXPECT_FALSE(f.last.assignment || f.last.inputAssignment) << "nothing published";
        EXPECT_EQ(c.input ? f.inputPopupOpen() : f.popupWindows() > 0, c.left);
        EXPECT_EQ(body.contains("recovery_hint"), c.left) << "a menu left open asks for Escape: " << body.dump();
        if (c.left) {
            EXPECT_NE(body.value("recovery_hint", "").find("Dismiss it with Escape"), std::string::npos);
        }
        // The pop-up shows at the first look, so all the waiting is the close wait's.
        EXPECT_LE(*f.s.slept - before, (kCleanupTimings[1] + kCleanupTimings[3]) / 1000.0 + 1e-9)
            << "the close wait stays within the clean-up bound";
        EXPECT_FALSE(SessionPopulationObservation::exemptionBound(
            SessionPopulationObservation::CheckpointExemption::outputPopupReversalInProgress))
            << "the exemption was the worker's alone";
    }
}

// Not cancelled: the native input pop-up is read twice and cancelled like one under the Mixer area;
// a cancel Logic Pro ignores is reported, and the checked bus is then not answered: the input
// control counts again only once its pop-up was seen closed.
TEST(RoutingPopupCleanup, ANativeInputPopupIsReadAndCancelled) {
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "cancel ignored" : "cancel taken");
        CleanupSim f(true, ignored ? std::vector{simlogic::InputPopupFaultKind::cancelIgnored}
                                   : std::vector<simlogic::InputPopupFaultKind>{});
        auto body = f.read({CleanupRequest::Kind::physicalInputBus, 0}, f.s.bind("Aux A"));
        EXPECT_EQ(body.value("native_popup", false), true) << "no menu under the Mixer area";
        if (ignored) {
            EXPECT_EQ(body.value("error", ""), "readback_unavailable") << body.dump();
            EXPECT_EQ(body.value("hint", ""), "The checked input's original control did not survive cleanup.");
            EXPECT_EQ(body.value("output_checkmark_reads_agree", false), true) << "the reads themselves agreed";
            EXPECT_FALSE(f.last.inputAssignment || f.last.inputSlot);
        } else {
            EXPECT_EQ(body.value("state", ""), "A") << body.dump();
            ASSERT_TRUE(f.last.inputAssignment);
            EXPECT_EQ(*f.last.inputAssignment, InputAssignment::bus(2));
        }
        EXPECT_EQ(*f.cancels, 1);
        EXPECT_EQ(body.value("popup_menu_state", ""), ignored ? "not_restored" : "closed") << body.dump();
        EXPECT_EQ(body.value("focus_restoration", ""), ignored ? "not_restored" : "restored") << body.dump();
        EXPECT_EQ(f.inputPopupOpen(), ignored);
    }
}

// Aux A's input pop-up shown natively is found through its one pop-up window; a second pop-up window,
// a menu one point off its window, a window that moves between the location's two window-list
// reads, no hit test or Logic Pro not in front leaves nothing found, however often it is asked.
TEST(RoutingPopupCleanup, ANativeInputPopupIsFoundOnlyInItsOneExactWindow) {
    using IK = simlogic::InputPopupFaultKind;
    struct Case {
        const char* name;
        std::vector<IK> faults;
        bool found;
        std::function<void(CleanupSim&, AXLogicProElements::Runtime&)> change = {};
    };
    const std::vector<Case> cases = {
        {"the one pop-up window", {}, true},
        {"a second pop-up window", {IK::secondWindow}, false},
        {"the menu one point off its window", {IK::menuOffByOne}, false},
        {"the window moved between the two list reads", {IK::windowMovedBetweenReads}, false},
        {"no hit test", {}, false, [](CleanupSim&, AXLogicProElements::Runtime& r) { r.ax.elementAtPosition = nullptr; }},
        {"Logic Pro no longer in front", {}, false, [](CleanupSim& f, AXLogicProElements::Runtime&) {
             f.s.app().setFrontmost(false);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupSim f(true, c.faults);
        const auto aux = f.s.bind("Aux A");
        auto [reading, button] = AXLogicProElements::readInputSlot(aux.strip, f.s.logic->ax);
        ASSERT_TRUE(button);
        ASSERT_TRUE(AXHelpers::performActionResult(*button, "AXPress", f.s.logic->ax));
        ASSERT_TRUE(f.inputPopupOpen());
        const auto pid = f.s.app().pid();
        auto runtime = *f.s.logic;
        if (c.change) c.change(f, runtime);
        auto located = AC::locateOpenPopupMenu(aux.window, aux.mixer, runtime.ax.axApp(pid), pid, runtime);
        EXPECT_EQ(located.has_value(), c.found);
        if (located) {
            EXPECT_EQ(AXHelpers::readStringAttribute(located->wrapper, "AXRole", runtime.ax),
                      std::optional<std::string>("AXPopUpButton"));
        }
        auto again = AC::locateOpenPopupMenu(aux.window, aux.mixer, runtime.ax.axApp(pid), pid, runtime);
        EXPECT_EQ(again.has_value(), c.found) << "asked a second time";
    }
}

} // namespace
} // namespace corvane::mixertest
