// The control bar against the simulated Logic Pro: the transport state read at its edges, the
// check-box flips with read-back, presses that report failure, the legacy button press and Stop.
// Each press is counted on the element it reached, so a second press cannot hide.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Transport/TransportControls.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

using namespace corvane;
using json = nlohmann::json;
using platform::AXCall;
using platform::AXError;

namespace {

struct ControlBar : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime logic;
    std::vector<std::uint32_t> sleeps;
    // Runs at each sleep after a press, with the count of sleeps so far.
    std::function<void(std::size_t)> onSleep;
    bool lastIsError = false;

    ControlBar() { reset(); }
    // A fresh demo application, recording every call made to it.
    void reset() {
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
        host->setTestRecording(true);
        logic = testsupport::simulatedLogicRuntime(host);
        logic.sleep = [](double) {};
    }
    TransportControls::Sleep sleep() {
        return [this](std::uint32_t ms) {
            sleeps.push_back(ms);
            if (onSleep) onSleep(sleeps.size());
        };
    }
    json parsed(const ChannelResult& r) {
        lastIsError = !r.isSuccess();
        auto j = json::parse(r.text, nullptr, false);
        return j.is_discarded() ? json(r.text) : j;
    }
    json press(const std::string& name) { return parsed(TransportControls::pressTransportButton(name, logic, sleep())); }
    json readState() { return parsed(TransportControls::readTransportState(logic)); }
    simlogic::Model model() { return host->logic()->snapshot(); }
    platform::AXElement element(const std::string& key) {
        auto e = host->logic()->element(key);
        EXPECT_TRUE(e) << key;
        return e.value_or(platform::AXElement());
    }
    std::size_t performed(const std::string& key, const std::string& action) {
        return host->tree()->callCount(AXCall::performAction, element(key), action);
    }
    // A check box (or group) made for the test and hung under `parent`.
    platform::AXElement addNode(const platform::AXElement& parent, const std::string& role,
                                std::map<std::string, AXValue> attributes) {
        auto tree = host->tree();
        auto e = tree->createElement(host->logic()->pid(), role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree->setAttribute(e, k, v);
        tree->appendChild(parent, e);
        return e;
    }
};

bool transportFlag(const simlogic::Model& m, const std::string& key) {
    if (key == "controlbar/cycle") return m.transport.cycle;
    if (key == "controlbar/countin") return m.transport.countIn;
    if (key == "controlbar/autopunch") return m.transport.autopunch;
    if (key == "controlbar/play") return m.transport.playing;
    ADD_FAILURE() << key;
    return false;
}

// ---- The transport state read ---------------------------------------------------------------------

TEST_F(ControlBar, TheStateReadLeavesOutWhatItCannotReadUniquely) {
    struct Case {
        std::string name;
        std::function<void(ControlBar&)> arrange;
        // Each key's expected value; null: the key is left out.
        std::map<std::string, json> expected;
        std::optional<std::string> error;
    };
    const auto baseline = std::map<std::string, json>{{"isPlaying", false},          {"isCycleEnabled", false},
                                                      {"observedCycleEnabled", false}, {"isCountInEnabled", false},
                                                      {"isAutopunchEnabled", false},   {"isMetronomeEnabled", false}};
    const std::vector<Case> cases = {
        {"the demo control bar", [](ControlBar&) {}, baseline, std::nullopt},
        {"Record unreadable",
         [](ControlBar& f) {
             f.host->tree()->forceStatus({AXCall::copyAttributeValue, f.element("controlbar/record"), "AXValue",
                                          AXError::cannotComplete, std::nullopt});
         },
         {}, "Control bar Play or Record state could not be read"},
        {"Record neither on nor off",
         [](ControlBar& f) { f.host->tree()->setAttribute(f.element("controlbar/record"), "AXValue", AXValue(0.5)); },
         {}, "Control bar Play or Record state could not be read"},
        {"a second Cycle box, titled and on",
         [](ControlBar& f) {
             f.addNode(f.element("controlbar"), "AXCheckBox", {{"AXTitle", AXValue("Cycle")}, {"AXValue", AXValue(1)}});
         },
         // The title wins over the first box's description; which box is meant is not known.
         {{"isCycleEnabled", true}, {"observedCycleEnabled", nullptr}}, std::nullopt},
        {"Count In neither on nor off",
         [](ControlBar& f) { f.host->tree()->setAttribute(f.element("controlbar/countin"), "AXValue", AXValue(2)); },
         {{"isCountInEnabled", nullptr}}, std::nullopt},
        {"Autopunch nested in a group of the control bar",
         [](ControlBar& f) {
             f.host->logic()->vanish("controlbar/autopunch");
             auto group = f.addNode(f.element("controlbar"), "AXGroup", {});
             f.addNode(group, "AXCheckBox", {{"AXDescription", AXValue("Autopunch")}, {"AXValue", AXValue(1)}});
         },
         {{"isAutopunchEnabled", nullptr}, {"isPlaying", false}, {"isMetronomeEnabled", false}}, std::nullopt},
        // The live runtime reads the window strictly: a role it cannot read leaves no control bar,
        // and the answer is the transport bar's reading without the control bar's check boxes.
        {"a control-bar child whose role cannot be read",
         [](ControlBar& f) {
             auto odd = f.addNode(f.element("controlbar"), "AXButton", {});
             f.host->tree()->forceStatus(
                 {AXCall::copyAttributeValue, odd, "AXRole", AXError::cannotComplete, std::nullopt});
         },
         {{"isAutopunchEnabled", nullptr}, {"isMetronomeEnabled", nullptr}, {"isCountInEnabled", nullptr},
          {"isPlaying", false}},
         std::nullopt},
        // A runtime without the batched read finds the control bar past that child; the Autopunch
        // search among its children still cannot rule the child out, so it answers nothing.
        {"the same child, read one attribute at a time",
         [](ControlBar& f) {
             f.logic.ax.attributeValuesResult = nullptr;
             auto odd = f.addNode(f.element("controlbar"), "AXButton", {});
             f.host->tree()->forceStatus(
                 {AXCall::copyAttributeValue, odd, "AXRole", AXError::cannotComplete, std::nullopt});
         },
         {{"isAutopunchEnabled", nullptr}, {"isMetronomeEnabled", false}, {"isCountInEnabled", false},
          {"isPlaying", false}},
         std::nullopt},
        {"the demo control bar, read one attribute at a time",
         [](ControlBar& f) { f.logic.ax.attributeValuesResult = nullptr; }, baseline, std::nullopt},
        {"Metronome unreadable",
         [](ControlBar& f) {
             f.host->tree()->forceStatus({AXCall::copyAttributeValue, f.element("controlbar/metronome"), "AXValue",
                                          AXError::noValue, std::nullopt});
         },
         {{"isMetronomeEnabled", nullptr}, {"isPlaying", false}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange(*this);
        auto state = readState();
        if (c.error) {
            EXPECT_TRUE(lastIsError);
            EXPECT_EQ(state, json(*c.error));
            continue;
        }
        ASSERT_FALSE(lastIsError) << state;
        ASSERT_TRUE(state.is_object()) << state;
        for (const auto& [key, value] : c.expected) {
            if (value.is_null()) {
                EXPECT_FALSE(state.contains(key)) << key << " " << state;
            } else {
                EXPECT_EQ(state.value(key, json()), value) << key << " " << state;
            }
        }
    }
}

// ---- Flips ----------------------------------------------------------------------------------------

TEST_F(ControlBar, CycleCountInAndAutopunchFlipOnceWithReadBack) {
    struct Case {
        std::string name, key, control;
    };
    for (const Case& c : {Case{"Cycle", "controlbar/cycle", "Cycle"}, Case{"CountIn", "controlbar/countin", "Count In"},
                          Case{"AutoPunch", "controlbar/autopunch", "Autopunch"}}) {
        SCOPED_TRACE(c.name);
        auto flip = press(c.name);
        EXPECT_FALSE(lastIsError) << flip;
        EXPECT_EQ(flip["state"], "A") << flip;
        EXPECT_EQ(flip["control"], c.control);
        EXPECT_EQ(flip["previous"], false);
        EXPECT_EQ(flip["observed"], true);
        EXPECT_EQ(flip["action"], "axpress");
        EXPECT_TRUE(transportFlag(model(), c.key));
        EXPECT_EQ(performed(c.key, "AXPress"), 1u);
        EXPECT_EQ(performed(c.key, "AXConfirm"), 0u);
    }
}

// The press lands nowhere: the flip is reported, never repeated and never passed on. Cycle and
// Count In forbid any other channel to press again; Autopunch, which no other channel carries,
// answers State B.
TEST_F(ControlBar, AnIgnoredFlipIsReportedAndNotPressedAgain) {
    struct Case {
        std::string name, key, canonical;
        bool fails;
    };
    for (const Case& c : {Case{"Cycle", "controlbar/cycle", "cycle", true},
                          Case{"CountIn", "controlbar/countin", "Count In", true},
                          Case{"AutoPunch", "controlbar/autopunch", "Autopunch", false}}) {
        SCOPED_TRACE(c.name);
        sleeps.clear();
        host->logic()->ignoreAction(c.key, "");
        auto flip = press(c.name);
        EXPECT_EQ(lastIsError, c.fails) << flip;
        EXPECT_EQ(flip["previous"], false) << flip;
        EXPECT_EQ(flip["observed"], false);
        if (c.fails) {
            EXPECT_EQ(flip["state"], "C") << flip;
            EXPECT_EQ(flip["error"], "readback_mismatch");
            EXPECT_EQ(flip["fallback_unsafe"], true);
            EXPECT_EQ(flip["safe_to_retry"], false);
            EXPECT_EQ(flip["write_attempted"], true);
            EXPECT_EQ(flip["hint"], "control-bar checkbox '" + c.canonical +
                                        "' did not read as changed after axpress. The press was delivered and may "
                                        "have landed with the readback lagging, so it was not pressed again and no "
                                        "other channel may press it: read the control before retrying.");
        } else {
            EXPECT_EQ(flip["state"], "B") << flip;
            EXPECT_EQ(flip["reason"], "readback_mismatch");
            EXPECT_EQ(flip["requested"], true);
            EXPECT_FALSE(flip.contains("fallback_unsafe"));
        }
        EXPECT_EQ(sleeps, std::vector<std::uint32_t>(12, 50));
        EXPECT_FALSE(transportFlag(model(), c.key));
        EXPECT_EQ(performed(c.key, "AXPress"), 1u);
        EXPECT_EQ(performed(c.key, "AXConfirm"), 0u);
    }
}

TEST_F(ControlBar, AnAutopunchBoxReplacedAfterThePressIsNotReadBack) {
    onSleep = [this](std::size_t n) {
        if (n == 1) host->logic()->replace("controlbar/autopunch");
    };
    auto flip = press("AutoPunch");
    EXPECT_FALSE(lastIsError) << flip;
    EXPECT_EQ(flip["state"], "B") << flip;
    EXPECT_EQ(flip["reason"], "readback_unavailable");
    EXPECT_EQ(flip["observed"], nullptr);
    EXPECT_EQ(flip["previous"], false);
    EXPECT_FALSE(flip.contains("requested"));
    EXPECT_EQ(sleeps.size(), 1u);
}

// ---- Presses that report failure ------------------------------------------------------------------

// AXPress may report failure and still land: a second press through AXConfirm would undo it, so
// AXConfirm is tried only when the check box still reads as before.
TEST_F(ControlBar, ACheckBoxWhoseAXPressFailsIsNotPressedTwice) {
    struct Case {
        std::string name;
        bool axPressLands;
        json attempts;
        std::string action;
    };
    const std::vector<Case> cases = {
        {"AXPress refused, AXConfirm accepted", false, {"axpress:failed", "axconfirm"}, "axconfirm"},
        {"AXPress reports failure but lands", true, {"axpress:failed"}, "axpress"},
    };
    for (const auto& c : cases) {
        for (const auto& [name, key] : {std::pair{"Cycle", "controlbar/cycle"}, std::pair{"Play", "controlbar/play"}}) {
            SCOPED_TRACE(c.name + " on " + name);
            reset();
            // AXPress answers failure (after pressing when it lands); AXConfirm presses the box.
            std::vector<std::string> requested;
            auto live = logic.ax.performAction;
            const bool lands = c.axPressLands;
            logic.ax.performAction = [live, lands, &requested](const platform::AXElement& e, std::string_view action) {
                requested.emplace_back(action);
                if (action == "AXPress") {
                    if (lands) live(e, "AXPress");
                    return false;
                }
                if (action == "AXConfirm") return live(e, "AXPress");
                return live(e, action);
            };
            auto answer = press(name);
            EXPECT_FALSE(lastIsError) << answer;
            EXPECT_EQ(answer["state"], "A") << answer;
            EXPECT_EQ(answer["attempts"], c.attempts);
            EXPECT_EQ(answer["action"], c.action);
            EXPECT_EQ(answer["observed"], true);
            // The box was pressed once in all: it reads on.
            EXPECT_TRUE(transportFlag(model(), key));
            EXPECT_EQ(performed(key, "AXPress"), 1u);
            const auto expectedRequests =
                c.axPressLands ? std::vector<std::string>{"AXPress"} : std::vector<std::string>{"AXPress", "AXConfirm"};
            EXPECT_EQ(requested, expectedRequests);
        }
    }
}

// ---- The legacy press and Stop --------------------------------------------------------------------

// Without the check box the channel presses the transport bar's button of that name, which proves
// nothing; a refused press and a missing button fail with what the search saw.
TEST_F(ControlBar, WithoutTheCheckBoxTheLegacyButtonIsPressedUnproved) {
    host->logic()->transportCommand("play");
    host->logic()->vanish("controlbar/play");
    auto stopped = press("Stop");
    EXPECT_FALSE(lastIsError) << stopped;
    EXPECT_EQ(stopped["state"], "B") << stopped;
    EXPECT_EQ(stopped["reason"], "readback_unavailable");
    EXPECT_EQ(stopped["button"], "Stop");
    EXPECT_EQ(stopped["via"], "legacy-axpress");
    EXPECT_FALSE(stopped.contains("fallback_unsafe"));
    EXPECT_FALSE(model().transport.playing);
    EXPECT_EQ(performed("controlbar/stop", "AXPress"), 1u);

    host->logic()->transportCommand("play");
    host->logic()->refuseAction("controlbar/stop", "AXPress", AXError::cannotComplete);
    auto refused = press("Stop");
    EXPECT_TRUE(lastIsError);
    EXPECT_EQ(refused["state"], "C") << refused;
    EXPECT_EQ(refused["error"], "ax_write_failed");
    EXPECT_EQ(refused["hint"], "AXPress failed on transport button 'Stop'");
    EXPECT_EQ(refused["button"], "Stop");
    EXPECT_TRUE(model().transport.playing);
}

TEST_F(ControlBar, ANameWithoutCheckBoxOrButtonIsNotFoundAndNothingIsPressed) {
    struct Case {
        std::string name;
        std::optional<std::string> vanished;
    };
    // A Count In box the control bar does not show; a name in another case, which has no row.
    for (const Case& c : {Case{"play", std::nullopt}, Case{"CountIn", "controlbar/countin"}}) {
        SCOPED_TRACE(c.name);
        if (c.vanished) host->logic()->vanish(*c.vanished);
        auto missing = press(c.name);
        EXPECT_TRUE(lastIsError);
        EXPECT_EQ(missing["state"], "C") << missing;
        EXPECT_EQ(missing["error"], "element_not_found");
        EXPECT_EQ(missing["hint"], "transport button '" + c.name + "' not located in the visible Logic transport UI");
        EXPECT_EQ(missing["button"], c.name);
        EXPECT_EQ(missing["requested_button"], c.name);
        EXPECT_EQ(missing["control_bar_present"], true);
        EXPECT_EQ(missing["transport_bar_present"], true);
        EXPECT_EQ(missing["window_title"], "Demo - Tracks");
        EXPECT_EQ(missing["recovery_hint"], "Bring Logic's main arrange window frontmost and dismiss any plugin, "
                                            "chooser, or modal window covering the transport controls.");
        const auto& boxes = missing["control_bar_checkboxes"];
        EXPECT_NE(std::find(boxes.begin(), boxes.end(), "Play"), boxes.end()) << boxes;
        EXPECT_EQ(std::find(boxes.begin(), boxes.end(), "Count In") != boxes.end(), !c.vanished) << boxes;
        const auto& buttons = missing["transport_buttons"];
        EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Stop"), buttons.end()) << buttons;
    }
    const auto m = model();
    EXPECT_FALSE(m.transport.playing);
    EXPECT_FALSE(m.transport.countIn);
    EXPECT_EQ(performed("controlbar/play", "AXPress"), 0u);
}

// Stop drives Record off first, whatever that answers, then Play off; the answer is Play's.
TEST_F(ControlBar, StopTurnsRecordOffBeforePlay) {
    for (bool recordIgnored : {false, true}) {
        SCOPED_TRACE(recordIgnored ? "Record ignores the press" : "Record takes the press");
        reset();
        host->logic()->transportCommand("record");
        ASSERT_TRUE(model().transport.recording);
        if (recordIgnored) host->logic()->ignoreAction("controlbar/record", "");
        auto stopped = press("Stop");
        EXPECT_FALSE(lastIsError) << stopped;
        EXPECT_EQ(stopped["state"], "A") << stopped;
        EXPECT_EQ(stopped["control"], "Play");
        EXPECT_EQ(stopped["requested"], false);
        EXPECT_EQ(stopped["observed"], false);
        EXPECT_FALSE(model().transport.playing);
        EXPECT_FALSE(model().transport.recording);
        // Record was pressed once, and before Play.
        const auto record = element("controlbar/record"), play = element("controlbar/play");
        std::vector<std::string> pressed;
        for (const auto& call : host->tree()->calls())
            if (call.call == AXCall::performAction && call.name == "AXPress") {
                if (call.element == record) pressed.push_back("Record");
                if (call.element == play) pressed.push_back("Play");
            }
        EXPECT_EQ(pressed, (std::vector<std::string>{"Record", "Play"}));
    }
}

} // namespace
