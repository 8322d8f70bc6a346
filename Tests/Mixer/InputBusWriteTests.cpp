// The verified input-bus write against the simulated Logic Pro with the real routing pop-up engine:
// Aux A (input Bus 3, Stereo Output) is the held receiver and Src the other strip. The change and
// its no-op, the refusals that press no leaf, and a Logic Pro that ignores the leaf, adds, swaps or
// rebuilds a strip, or moves the output with it.

#include <gtest/gtest.h>

#include "Mixer/PopupSimFixture.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::mixertest {
namespace {

using simlogic::InputPopupFaultKind;
using testing::LogCapture;

const std::vector<int> kInputTimings{1500, 1000, 2000, 80};
const ChannelParams kBus3To4{{"destination", "bus:4"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}};

json inputBus(std::int64_t n) { return {{"kind", "bus"}, {"number", n}}; }

struct InputSim {
    PopupSim f;
    AXMixerStripBinding::Binding receiver;

    explicit InputSim(const std::function<void(simlogic::Model&)>& change = {}) {
        f.s.app().mutate([&](simlogic::Model& m) {
            const auto aux = m.tracks[1].id;
            m.mixer.routing[aux].input = "Bus 3";
            m.mixer.routing[aux].output = "Stereo Output";
            m.mixer.inputPopup.buses = 8;
            if (change) change(m);
        });
        receiver = f.s.bind("Aux A");
    }

    json write(const ChannelParams& params, bool hold = true) {
        std::optional<AXMixerStripBinding::Binding> held;
        if (hold) held = receiver;
        AXMixerStripBinding::HeldBindingScope scope(held);
        auto result = AC::setInputBusVerified(params, *f.s.logic, kInputTimings);
        auto body = json::parse(result.text, nullptr, false);
        EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
        return body;
    }
    std::string input(const std::string& track = "Aux A") {
        auto m = f.s.app().snapshot();
        for (const auto& t : m.tracks)
            if (t.name == track) return m.mixer.routing[t.id].input.value_or("");
        return "<no " + track + ">";
    }
    int strips() { return static_cast<int>(f.s.app().snapshot().tracks.size()); }
};

TEST(InputBusWrite, ReplacesTheBusAndProvesItIndependently) {
    InputSim sim;
    auto body = sim.write(kBus3To4);
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_EQ(body["before"], inputBus(3));
    EXPECT_EQ(body["after"], inputBus(4));
    EXPECT_EQ(body["changed"], true);
    EXPECT_EQ(body["verify_source"], "ax_input_menu_checkmark");
    EXPECT_EQ(body["menu_path"], json({"Bus", "Bus 4"}));
    EXPECT_EQ(body["popup_menu_state"], "closed");
    EXPECT_EQ(body["write_attempted"], true);
    EXPECT_EQ(body["strip_count_before"], 2);
    EXPECT_EQ(body["strip_count_after"], 2);
    for (const char* stage : {"before_acquisition", "output_acquisition", "output_before_write", "output_after_write",
                              "after_acquisition"}) {
        ASSERT_TRUE(body.contains(stage)) << stage;
        EXPECT_EQ(body[stage]["state"], "A") << stage;
    }
    EXPECT_EQ(sim.input(), "Bus 4");
    EXPECT_FALSE(sim.f.s.app().element("mixer/inputmenu")) << "the pop-up is closed";

    // The bus it now has: State A unchanged, no leaf pressed.
    auto again = sim.write({{"destination", "bus:4"}, {"expected_current", "bus:4"}, {"replace_existing", "true"}});
    EXPECT_EQ(again["state"], "A") << again.dump();
    EXPECT_EQ(again["changed"], false);
    EXPECT_EQ(again["write_attempted"], false);
    EXPECT_FALSE(again.contains("menu_path"));
    EXPECT_EQ(sim.input(), "Bus 4");
}

TEST(InputBusWrite, BadRequestsAreRefusedBeforeAnythingIsRead) {
    struct Case {
        const char* name;
        ChannelParams params;
        bool hold;
        std::string hint;
    };
    const std::string required = "A current physical Mixer reference, Bus 1..256 destination and expected_current, and "
                                 "replace_existing:true are required.";
    const std::string ordinary = "Ordinary input replacement requires a checked Bus expected_current.";
    const std::vector<Case> cases = {
        {"a fourth key", {{"destination", "bus:4"}, {"expected_current", "bus:3"}, {"replace_existing", "true"},
                          {"target_ref", "mix_1"}}, true, required},
        {"replace_existing True", {{"destination", "bus:4"}, {"expected_current", "bus:3"}, {"replace_existing", "True"}},
         true, required},
        {"replace_existing 1", {{"destination", "bus:4"}, {"expected_current", "bus:3"}, {"replace_existing", "1"}}, true,
         required},
        {"no replace_existing", {{"destination", "bus:4"}, {"expected_current", "bus:3"}}, true, required},
        {"bus 0", {{"destination", "bus:0"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}}, true, required},
        {"bus 257", {{"destination", "bus:257"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}}, true,
         required},
        {"a physical destination",
         {{"destination", "physical:1-2"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}}, true, required},
        {"no held strip", kBus3To4, false, required},
        {"no expected_current", {{"destination", "bus:4"}, {"replace_existing", "true"}}, true, ordinary},
        {"a stereo expected_current",
         {{"destination", "bus:4"}, {"expected_current", "stereo_output"}, {"replace_existing", "true"}}, true, ordinary},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputSim sim;
        const auto before = sim.f.actions();
        auto body = sim.write(c.params, c.hold);
        EXPECT_EQ(body["state"], "C") << body.dump();
        EXPECT_EQ(body["error"], "invalid_params");
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["navigation_attempted"], false);
        EXPECT_EQ(sim.f.actions(), before) << "nothing pressed, not even a read";
    }
    // Bus 256 passes the parameter check and is refused later, by the checked input.
    InputSim sim;
    auto edge = sim.write({{"destination", "bus:256"}, {"expected_current", "bus:5"}, {"replace_existing", "true"}});
    EXPECT_EQ(edge["error"], "stale_snapshot") << edge.dump();
    EXPECT_EQ(edge["destination"], inputBus(256));
}

TEST(InputBusWrite, RefusalsPressNoLeaf) {
    struct Case {
        const char* name;
        std::function<void(simlogic::Model&)> change;
        ChannelParams params;
        std::string error;
        std::string hint;
        std::string logLine; // a line the refusal must have logged; "" for none asked
        std::string input = "Bus 3"; // Aux A's input after
    };
    const auto addSend = [](simlogic::Model& m) {
        m.mixer.slots[m.tracks[1].id].sends = {simlogic::SimSend{"Bus 8", 0, "", false}};
    };
    const std::vector<Case> cases = {
        {"a stale expected_current", {}, {{"destination", "bus:4"}, {"expected_current", "bus:5"}, {"replace_existing", "true"}},
         "stale_snapshot", "expected_current does not match the checked input; no destination was pressed.", ""},
        {"an output that is a bus", [](simlogic::Model& m) { m.mixer.routing[m.tracks[1].id].output = "Bus 1"; }, kBus3To4,
         "routing_dependency_unknown", "Only a checked physical-output sink is supported; no input destination was pressed.",
         ""},
        {"an occupied send", addSend, kBus3To4, "routing_dependency_unknown",
         "The source must remain a stopped physical-output sink with every send observed empty.",
         "Input writer custody refused: sink/transport/window/document"},
        {"playing", [](simlogic::Model& m) { m.transport.playing = true; }, kBus3To4, "readback_unavailable",
         "The current input did not have agreeing checked-bus evidence; no destination was pressed.", ""},
        {"a pop-up already open", [](simlogic::Model& m) { m.regions.quantizeMenuOpen = true; }, kBus3To4,
         "readback_unavailable", "The current input did not have agreeing checked-bus evidence; no destination was pressed.",
         ""},
        {"No Input now", [](simlogic::Model& m) { m.mixer.routing[m.tracks[1].id].input = "No Input"; }, kBus3To4,
         "readback_unavailable", "The current input did not have agreeing checked-bus evidence; no destination was pressed.",
         "", "No Input"},
        // The checked input read itself proves the transport still stopped once its pop-up is open.
        {"play starting with the pop-up open",
         [](simlogic::Model& m) { m.mixer.inputPopup.faults = {InputPopupFaultKind::playOnOpen}; }, kBus3To4,
         "readback_unavailable", "The current input did not have agreeing checked-bus evidence; no destination was pressed.",
         ""},
        {"a send filled as the pop-up opens",
         [](simlogic::Model& m) { m.mixer.inputPopup.faults = {InputPopupFaultKind::sendOnOpen}; }, kBus3To4,
         "routing_dependency_unknown", "The source must remain a stopped physical-output sink with every send observed empty.",
         "Input writer custody refused: sink/transport/window/document"},
        {"a bus the pop-up does not offer", [](simlogic::Model& m) { m.mixer.inputPopup.buses = 3; }, kBus3To4,
         "element_not_found", "No uniquely offered input bus was observed; nothing was selected.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputSim sim(c.change);
        LogCapture log;
        auto body = sim.write(c.params);
        EXPECT_EQ(body["state"], "C") << body.dump();
        EXPECT_EQ(body["error"], c.error);
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(body["navigation_attempted"], true);
        EXPECT_FALSE(body.contains("menu_path")) << "no leaf pressed";
        EXPECT_EQ(sim.input(), c.input);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine));
        }
        EXPECT_FALSE(sim.f.s.app().element("mixer/inputmenu")) << "no pop-up left open";
    }
}

TEST(InputBusWrite, IgnoredAndSideEffectWritesAreNeverStateA) {
    struct Case {
        const char* name;
        InputPopupFaultKind fault;
        std::string state;
        std::string code; // State C's error or State B's reason
        std::string hint;
        std::string input; // Aux A's input after
        int strips;        // tracks after
    };
    using K = InputPopupFaultKind;
    const std::vector<Case> cases = {
        {"the leaf ignored", K::leafIgnored, "B", "readback_mismatch",
         "The committed checked input differs from the request; no inverse was attempted.", "Bus 3", 2},
        {"a strip added by the press", K::stripAdded, "C", "unexpected_side_effect",
         "Input selection changed the strip population; no cleanup or inverse was attempted.", "Bus 4", 3},
        {"a strip swapped at the same count", K::stripSwapped, "C", "unexpected_side_effect",
         "Input selection changed the strip population; no cleanup or inverse was attempted.", "Bus 4", 2},
        {"the output moved to a bus", K::outputToBus, "B", "readback_unavailable",
         "The receiver's physical output or observed-empty sends changed after checked input readback; stop dependent "
         "writes.",
         "Bus 4", 2},
        {"a rebuilt strip without a held pair", K::stripRebuilt, "B", "readback_unavailable",
         "The physical source retired without an original held header pair; reread before any inverse.", "Bus 4", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputSim sim([&](simlogic::Model& m) { m.mixer.inputPopup.faults = {c.fault}; });
        auto body = sim.write(kBus3To4);
        EXPECT_EQ(body["state"], c.state) << body.dump();
        EXPECT_EQ(body[c.state == "B" ? "reason" : "error"], c.code);
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], true);
        EXPECT_EQ(body["menu_path"], json({"Bus", "Bus 4"}));
        EXPECT_EQ(sim.input(), c.input);
        EXPECT_EQ(sim.strips(), c.strips);
    }
}

TEST(InputBusWrite, APopupTheLeafLeftOpenIsClosedAndTheChangeProvedIndependently) {
    // The leaf changed the slot's source to the picked Bus: custody after the pick is judged against
    // that Bus, so the pop-up is still provably the request's own, its one AXCancel closes it, and the
    // independent reads prove the change.
    InputSim sim([](simlogic::Model& m) { m.mixer.inputPopup.faults = {InputPopupFaultKind::leftOpen}; });
    const int escapes = *sim.f.escapes;
    auto body = sim.write(kBus3To4);
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_EQ(body["after"], inputBus(4));
    EXPECT_EQ(body["changed"], true);
    EXPECT_EQ(body["popup_menu_state"], "closed");
    EXPECT_FALSE(body.contains("recovery_hint"));
    EXPECT_EQ(*sim.f.escapes, escapes) << "no Escape sent";
    EXPECT_FALSE(sim.f.s.app().element("mixer/inputmenu")) << "closed by the writer";
    EXPECT_EQ(sim.input(), "Bus 4");
}

// The writer's own pop-up (opened by its second press of the input slot: the first is the before
// read's) left open, after a leaf that took (the control shows the picked Bus) or was ignored (it
// still shows its source: either way the pop-up is provably the request's own), or at a refusal
// while it is open: the one AXCancel the writer may press, and how it reports the pop-up. A pop-up
// still open after the leaf is reported with the input the control shows and the caller's hint. The
// runtime's action and window-list closures are wrapped to count the presses and to script a menu
// that ignores that cancel, or a pop-up window still listed at the first look after it. After a
// leaf, a dismissal that worked ends as "closed" once the independent reads proved the receiver.
TEST(InputBusWrite, TheWritersPopupIsDismissedOnlyUnderCustodyAndReportedAsItStands) {
    enum class AfterCancel { closes, ignored, windowLingers };
    struct Case {
        const char* name;
        bool refusal;       // refused with the pop-up open (a bus it does not offer), else left open by the leaf
        bool took;          // the leaf set the input (else Logic Pro ignored it)
        AfterCancel cancel;
        std::string state;  // "popup_menu_state"
        std::string answer; // "A ", "B reason" or "C error"
        bool menuLeftOpen;
    };
    const std::vector<Case> cases = {
        {"after the leaf, cancelled and gone", false, false, AfterCancel::closes, "closed", "B readback_mismatch", false},
        {"after the leaf, the cancel ignored", false, false, AfterCancel::ignored, "not_restored",
         "B readback_unavailable", true},
        {"after the leaf, the window still listed", false, false, AfterCancel::windowLingers, "could_not_be_dismissed",
         "B readback_unavailable", false},
        {"after a leaf that took, cancelled and gone", false, true, AfterCancel::closes, "closed", "A ", false},
        {"after a leaf that took, the cancel ignored", false, true, AfterCancel::ignored, "not_restored",
         "B readback_unavailable", true},
        {"after a leaf that took, the window still listed", false, true, AfterCancel::windowLingers,
         "could_not_be_dismissed", "B readback_unavailable", false},
        {"refused, cancelled and gone", true, false, AfterCancel::closes, "dismissed", "C element_not_found", false},
        {"refused, the cancel ignored", true, false, AfterCancel::ignored, "not_restored", "C element_not_found", true},
        {"refused, the window still listed", true, false, AfterCancel::windowLingers, "could_not_be_dismissed",
         "C element_not_found", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputSim sim([&](simlogic::Model& m) {
            if (c.refusal)
                m.mixer.inputPopup.buses = 3;
            else if (c.took)
                m.mixer.inputPopup.faults = {InputPopupFaultKind::leftOpen};
            else
                m.mixer.inputPopup.faults = {InputPopupFaultKind::leafIgnored, InputPopupFaultKind::leftOpen};
        });
        auto& logic = *sim.f.s.logic;
        auto slot = AXLogicProElements::readInputSlot(sim.receiver.strip, logic.ax).second;
        ASSERT_TRUE(slot);
        struct Presses {
            int slotPresses = 0;
            std::vector<std::string> afterOpen; // every action after the writer's open press: "leaf" or its name
            std::optional<WindowList> lingering;
        };
        auto presses = std::make_shared<Presses>();
        auto* tree = &sim.f.s.tree();
        auto act = logic.ax.performActionResult;
        auto list = logic.onScreenWindowList;
        logic.ax.performActionResult = [=, cancel = c.cancel, input = *slot](const AXElement& e, std::string_view action)
            -> AXHelpers::Result<void> {
            const bool writers = presses->slotPresses >= 2;
            if (writers) {
                auto title = tree->peek(e, "AXTitle");
                const bool leaf = action == "AXPress" && title && title->string() == std::optional<std::string>("Bus 4");
                presses->afterOpen.emplace_back(leaf ? "leaf" : std::string(action));
                if (action == "AXCancel" && cancel == AfterCancel::ignored) return {};
                if (action == "AXCancel" && cancel == AfterCancel::windowLingers) presses->lingering = list();
            }
            if (action == "AXPress" && e == input) ++presses->slotPresses;
            return act(e, action);
        };
        logic.onScreenWindowList = [=]() -> std::optional<WindowList> {
            if (presses->lingering) return std::exchange(presses->lingering, std::nullopt);
            return list();
        };
        const int escapes = *sim.f.escapes;
        auto body = sim.write(kBus3To4);
        EXPECT_EQ(body.value("state", "") + " " + body.value(c.refusal ? "error" : "reason", ""), c.answer)
            << body.dump();
        EXPECT_EQ(body["popup_menu_state"], c.state);
        EXPECT_EQ(body["write_attempted"], !c.refusal);
        // The writer's own presses: the leaf (unless refused), then exactly one cancel before any other press.
        std::vector<std::string> writers;
        for (const auto& action : presses->afterOpen) {
            if (action == "AXPress") break;
            writers.push_back(action);
        }
        const std::vector<std::string> expectedPresses =
            c.refusal ? std::vector<std::string>{"AXCancel"} : std::vector<std::string>{"leaf", "AXCancel"};
        EXPECT_EQ(writers, expectedPresses);
        EXPECT_EQ(*sim.f.escapes, escapes) << "no Escape sent";
        EXPECT_EQ(sim.f.s.app().element("mixer/inputmenu").has_value(), c.menuLeftOpen);
        EXPECT_EQ(sim.input(), c.took ? "Bus 4" : "Bus 3");
        const std::string escapeHint = "A Logic popup menu stayed open. Dismiss it with Escape before the next call, "
                                       "because an open one blocks Logic's AppleEvent handler.";
        if (c.state == "could_not_be_dismissed") {
            EXPECT_EQ(body["popup_menu_initial_window_count"], 1);
            EXPECT_EQ(body["popup_menu_remaining_window_count"], 1);
            EXPECT_EQ(body["recovery_hint"], escapeHint);
        }
        if (c.state == "not_restored") {
            EXPECT_EQ(presses->afterOpen, writers) << "nothing pressed after it";
            // After the leaf the caller is told how to clear it; a refusal's own report carries no hint.
            if (c.refusal) {
                EXPECT_FALSE(body.contains("recovery_hint"));
            } else {
                EXPECT_EQ(body["recovery_hint"], escapeHint);
            }
        }
        // After the leaf the answer gives the input as it now reads: checked when the pop-up closed,
        // else as the held control shows it. A refusal pressed no leaf and gives none.
        if (c.refusal) {
            EXPECT_FALSE(body.contains("after"));
        } else {
            EXPECT_EQ(body["after"], inputBus(c.took ? 4 : 3));
        }
    }
}

} // namespace
} // namespace corvane::mixertest
