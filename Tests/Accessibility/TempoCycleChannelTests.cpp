// The channel's tempo and cycle-locator writes at their edges: what reaches a script, the tempo
// strategies' order against the simulated Logic Pro, and the answers when a dialog defeats a
// read-back or the slider cannot be found.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using json = nlohmann::json;

namespace {

// Parses without exceptions. Text that is not JSON comes back as a JSON string, so a failure
// message can still print it, but looking up a key in it throws.
json parsed(const ChannelResult& r) {
    auto j = json::parse(r.text, nullptr, false);
    return j.is_discarded() ? json(r.text) : j;
}

// A runtime whose scripts are only recorded, answering `output`.
struct ScriptRecorder {
    std::vector<std::string> scripts;
    std::string output = "ok";
    // The function captures this recorder, so the recorder must outlive the runtime. Every script
    // is answered with success, whatever it contains.
    AXLogicProElements::Runtime runtime() {
        AXLogicProElements::Runtime r;
        r.executeAppleScriptWithTimeout = [this](const std::string& script, double) {
            scripts.push_back(script);
            return ChannelResult::success(output);
        };
        return r;
    }
};

TEST(TempoKeyboardFallback, TypesOnlyTheCanonicalNumber) {
    struct Case {
        std::string text;
        // Empty when the text must be refused, which means a false answer and no script at all.
        std::optional<std::string> typed;
    } cases[] = {
        {"0120.50", "120.5"},
        {"96", "96.0"},
        {"990", "990.0"},
        {"995", std::nullopt},
        {"120\" & (do shell script \"touch /tmp/x\") & \"", std::nullopt},
        {"", std::nullopt},
    };
    // The number is parsed and printed anew, so "0120.50" is typed as 120.5 and "96" as 96.0. The
    // caller's own text does not reach the script, and 995 is refused because it lies above 990.
    for (const auto& c : cases) {
        ScriptRecorder recorder;
        auto runtime = recorder.runtime();
        EXPECT_EQ(AccessibilityChannel::tempoKeyboardFallback(c.text, runtime), c.typed.has_value()) << c.text;
        if (!c.typed) {
            EXPECT_TRUE(recorder.scripts.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(recorder.scripts.size(), 1u) << c.text;
        // The closing quote and line end are part of the search, so a script that typed 120.50
        // would not pass for 120.5.
        EXPECT_NE(recorder.scripts[0].find("        keystroke \"" + *c.typed + "\"\n"), std::string::npos)
            << recorder.scripts[0];
    }
}

TEST(SetLocatorsDialog, OnlyPositionsReachTheScript) {
    auto script = AccessibilityChannel::setLocatorsDialogScript("5.1.1.1", "9.2.3.4", "process \"Logic Pro\"");
    ASSERT_TRUE(script);
    std::vector<std::string> lines;
    std::stringstream in(*script);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Guards the indexing from the end further down, which would otherwise run outside the list
    // for a short script.
    ASSERT_GE(lines.size(), 22u);
    EXPECT_EQ(lines[0], "tell application \"System Events\"");
    EXPECT_EQ(lines[1], "    tell process \"Logic Pro\"");
    // Counted from the end of the script: the start position is typed three lines before the end
    // position.
    EXPECT_EQ(lines[lines.size() - 10], "        keystroke \"5.1.1.1\"");
    EXPECT_EQ(lines[lines.size() - 7], "        keystroke \"9.2.3.4\"");
    EXPECT_EQ(lines.back(), "end tell");
    EXPECT_NE(script->find("SET_LOCATORS_ITEM_NOT_FOUND"), std::string::npos);

    // In order: a quote that would close the AppleScript string, a zero bar, too few parts, a
    // second part that is too large, too many parts and an empty text. The end position is valid
    // each time, so the refusal comes from the start.
    for (const char* bad : {"5.1.1.1\" & (do shell script \"id\") & \"", "0.1.1.1", "5.1.1", "5.17.1.1", "5.1.1.1.1", ""})
        EXPECT_FALSE(AccessibilityChannel::setLocatorsDialogScript(bad, "9.1.1.1", "process \"Logic Pro\"")) << bad;

    // The channel refuses such a text before anything runs.
    ScriptRecorder recorder;
    auto runtime = recorder.runtime();
    auto refused = parsed(AccessibilityChannel::setCycleRange({{"start", "5\" & quit & \""}, {"end", "9"}}, runtime));
    EXPECT_EQ(refused["error"], "invalid_params") << refused;
    EXPECT_EQ(refused["write_attempted"], false);
    EXPECT_TRUE(recorder.scripts.empty());
    // A missing parameter gets a hint that names both keys, and it is refused even though the
    // given start is well formed.
    auto missing = parsed(AccessibilityChannel::setCycleRange({{"start", "5"}}, runtime));
    EXPECT_EQ(missing["hint"], "set_cycle_range requires explicit 'start' and 'end'");
}

// The channel's writers against the simulated Logic Pro, with sleeps that pass no time.
struct SimulatedTempo : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    AXLogicProElements::Runtime logic;
    AXMouseHelper::Runtime mouse;
    std::vector<std::string> fallbackTexts;

    SimulatedTempo() {
        // The process lookup holds its own shared pointer, so it keeps the host alive and does not
        // depend on this fixture's address.
        auto h = host;
        logic = AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                // No process id once the simulated application has quit, which is how the runtime
                // learns that it is not running.
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()));
        logic.sleep = [](double) {};
        // Posts into the simulated host's event system and gets no directory for chord markers.
        mouse = AXMouseHelper::Runtime::live(host->events(), std::nullopt, 0, [](std::uint32_t) {});
    }
    // Sends a "tempo" of 60 next to each "bpm", so a call that picked the wrong key would show up
    // as a wrong tempo. The fallback only records its text and claims success. Without a modal
    // reader of its own, a test gets a complete scan that found no dialog.
    json setTempo(const std::string& bpm, const AccessibilityChannel::ModalReader& modal = {}) {
        auto fallback = [this](const std::string& text) {
            fallbackTexts.push_back(text);
            return true;
        };
        return parsed(AccessibilityChannel::setTempo({{"bpm", bpm}, {"tempo", "60"}}, logic, mouse, fallback,
                                                     modal ? modal : AccessibilityChannel::ModalReader([] {
                                                         return AccessibilityChannel::BlockingModalReading{true, {}};
                                                     })));
    }
    // Reads the simulated project itself, so an answer that claims success is checked against the
    // model and not against the same accessibility reading.
    double tempo() { return host->logic()->snapshot().project.tempo; }
};

TEST_F(SimulatedTempo, StrategiesAreTriedInOrder) {
    // Typed entry first ("bpm" wins over "tempo").
    auto typed = setTempo("96.5");
    EXPECT_EQ(typed["state"], "A") << typed;
    EXPECT_EQ(typed["via"], "slider");
    EXPECT_DOUBLE_EQ(tempo(), 96.5);

    // The double-click is ignored: Escape, then four coarse steps of ten from 96.5 (the slider rounds first).
    host->logic()->ignoreAction("controlbar/tempo", "AXPress");
    // The 96.5 becomes 97, and four steps lead through 107, 117 and 127 to 137.
    auto coarse = setTempo("137.0");
    EXPECT_EQ(coarse["state"], "A") << coarse;
    EXPECT_EQ(coarse["via"], "slider-increment");
    EXPECT_DOUBLE_EQ(tempo(), 137.0);

    // Steps ignored as well: exact values.
    host->logic()->ignoreAction("controlbar/tempo", "AXIncrement");
    // The ignored press from the previous step is still in force, so only writing the value
    // directly is left.
    auto exact = setTempo("180.0");
    EXPECT_EQ(exact["state"], "A") << exact;
    EXPECT_EQ(exact["via"], "slider-value-nudge");
    EXPECT_DOUBLE_EQ(tempo(), 180.0);
    EXPECT_TRUE(fallbackTexts.empty());
}

TEST_F(SimulatedTempo, ABlockerAfterTheWriteMakesTheReadingWorthless) {
    // Counts the calls of the modal reader: the first comes before the write, the second after it.
    int readings = 0;
    auto modal = [&readings] {
        // Clear before the write, a delete confirmation after it.
        return ++readings == 1 ? AccessibilityChannel::BlockingModalReading{true, {}}
                               : AccessibilityChannel::BlockingModalReading{true, "delete_confirm"};
    };
    auto lost = setTempo("100.0", modal);
    EXPECT_EQ(lost["error"], "readback_lost_after_write") << lost;
    EXPECT_EQ(lost["blocking_modal"], "delete_confirm");
    EXPECT_EQ(lost["blocker_present_before_write"], false);
    EXPECT_EQ(lost["blocker_scan_before_write"], "complete");
    // The write may have taken effect, so the caller is told not to repeat it blindly.
    EXPECT_EQ(lost["safe_to_retry"], false);
    // The field already shows the requested 100.0, and still the answer is an error: a reading
    // taken behind a dialog does not count as proof.
    EXPECT_EQ(lost["observed_field_value"], 100.0);

    // An incomplete scan counts as a blocker too.
    auto unreadable = setTempo("110.0", [] { return AccessibilityChannel::BlockingModalReading{false, {}}; });
    EXPECT_EQ(unreadable["blocking_modal"], "unreadable_modal_scan") << unreadable;
    EXPECT_EQ(unreadable["blocker_scan_before_write"], "unreadable");
}

// The channel's own modal reading, not a stand-in: with no dialog the typed tempo is proved; with an
// alert open (one that Return does not dismiss) the typed entry does not commit, the reading after
// it finds the alert, and no further write is tried.
TEST_F(SimulatedTempo, TheModalReadingAroundTheWriteFindsAnOpenAlert) {
    // The call counts at the end rely on recorded calls; a zero without recording would prove
    // nothing.
    host->setTestRecording(true);
    auto set = [this](const std::string& bpm) {
        // No modal reader is passed here, so the channel uses its own.
        return parsed(AccessibilityChannel::setTempo({{"bpm", bpm}}, logic, mouse, [](const std::string&) { return false; }));
    };
    auto clear = set("90.0");
    EXPECT_EQ(clear["state"], "A") << clear;
    EXPECT_EQ(clear["via"], "slider");
    EXPECT_DOUBLE_EQ(tempo(), 90.0);

    // No default button is set, so Return has nothing to press and the alert stays open.
    simlogic::Dialog alert;
    alert.title = "Alert";
    alert.buttons = {"OK"};
    host->logic()->showDialog(alert);
    auto lost = set("100.0");
    EXPECT_EQ(lost["error"], "readback_lost_after_write") << lost;
    EXPECT_EQ(lost["hint"], "The typed tempo entry did not commit and Logic's modal state blocked or defeated the "
                            "readback, so no further write was attempted and the one already made is NOT confirmed.");
    EXPECT_EQ(lost["blocking_modal"], "informational_alert");
    // An alert that is already open does not stop the first write. It only keeps the later
    // strategies from running, as the next checks show.
    EXPECT_EQ(lost["blocker_present_before_write"], true);
    EXPECT_EQ(lost["blocker_scan_before_write"], "complete");
    EXPECT_EQ(lost["via"], "slider");
    EXPECT_EQ(lost["write_attempted"], true);
    EXPECT_EQ(lost["safe_to_retry"], false);
    EXPECT_DOUBLE_EQ(tempo(), 90.0);
    auto slider = host->logic()->element("controlbar/tempo");
    ASSERT_TRUE(slider);
    // Neither the stepping nor the direct value write was tried, in this call or in the successful
    // one before it.
    for (const char* action : {"AXIncrement", "AXDecrement"})
        EXPECT_EQ(host->tree()->callCount(platform::AXCall::performAction, *slider, action), 0u) << action;
    EXPECT_EQ(host->tree()->callCount(platform::AXCall::setAttributeValue, *slider, "AXValue"), 0u);
    EXPECT_EQ(host->logic()->snapshot().dialogs.size(), 1u);
    EXPECT_TRUE(fallbackTexts.empty());
}

TEST_F(SimulatedTempo, WithoutASliderTheFallbackRunsOnlyWhenTheSliderShouldBeThere) {
    host->logic()->vanish("controlbar/tempo");
    auto fallback = setTempo("100.0");
    // The fallback reports that it typed, but without a slider nothing can be read back, so the
    // answer is an error and not a success.
    EXPECT_EQ(fallback["error"], "readback_unavailable") << fallback;
    EXPECT_EQ(fallback["via"], "keyboard-fallback");
    // These three facts together say that the project window is there and the slider ought to be:
    // a control bar, no dialog and at least one track header.
    EXPECT_EQ(fallback["control_bar_found"], true);
    EXPECT_EQ(fallback["dialog_present"], false);
    EXPECT_GT(fallback["track_header_count"].get<int>(), 0);
    EXPECT_EQ(fallbackTexts, std::vector<std::string>{"100.0"});

    fallbackTexts.clear();
    simlogic::Dialog alert;
    alert.title = "Alert";
    alert.buttons = {"OK"};
    alert.defaultButton = "OK";
    // An open dialog is reason enough for the missing slider, and typed keys could land in it, so
    // the fallback must stay unused.
    host->logic()->showDialog(alert);
    auto blocked = setTempo("100.0");
    EXPECT_EQ(blocked["error"], "element_not_found") << blocked;
    EXPECT_EQ(blocked["hint"], "tempo slider not located while a Logic dialog is present. Dismiss the dialog, clear the "
                               "Create New Track prompt if visible, and retry.");
    EXPECT_TRUE(fallbackTexts.empty());
}

TEST_F(SimulatedTempo, ParametersAreRefusedBeforeTheSliderIsTouched) {
    struct Case {
        ChannelParams params;
        std::string hint;
    } cases[] = {
        {{}, "transport.set_tempo requires 'tempo' or 'bpm' (Double)"},
        {{{"bpm", " 120"}}, "transport.set_tempo requires 'tempo' or 'bpm' (Double)"},
        {{{"tempo", "fast"}}, "transport.set_tempo requires 'tempo' or 'bpm' (Double)"},
        {{{"bpm", "995.0"}}, "tempo 995.0 out of slider range (5.0 .. 990.0)"},
        {{{"bpm", "4.9"}}, "tempo 4.9 out of slider range (5.0 .. 990.0)"},
    };
    // A leading space is refused and not trimmed. 4.9 and 995.0 lie just outside the range, and
    // their hint repeats the number with one decimal.
    for (const auto& c : cases) {
        auto r = parsed(AccessibilityChannel::setTempo(c.params, logic, mouse, {}));
        EXPECT_EQ(r["error"], "invalid_params") << r;
        EXPECT_EQ(r["hint"], c.hint);
    }
    // The demo scene's own tempo, unchanged after all the refused calls.
    EXPECT_DOUBLE_EQ(tempo(), 120.0);
}

TEST_F(SimulatedTempo, ZoomLevelsMapOntoTheSliderRange) {
    // The zoom writers run inside the request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        std::string level;
        std::optional<double> written;
    } cases[] = {{"10", 1.0}, {"1", 0.0}, {"+7", 6.0 / 9}, {"0", {}}, {"11", {}}, {"5.0", {}}, {" 5", {}}, {"five", {}}};
    // A level maps to (level - 1) / 9, so 1 gives 0, 10 gives 1 and +7 gives 6/9. A plus sign is
    // accepted, but a decimal point, a leading space or a word is not.
    for (const auto& c : cases) {
        auto r = parsed(AccessibilityChannel::setZoomLevel({{"level", c.level}}, logic));
        if (!c.written) {
            EXPECT_EQ(r["hint"], "nav.set_zoom_level requires 'level' (Int 1..10)") << c.level;
            continue;
        }
        EXPECT_EQ(r["state"], "A") << c.level << r;
        EXPECT_NEAR(host->logic()->snapshot().ui.horizontalZoom, *c.written, 1e-12) << c.level;
    }
    // The axis name is case-sensitive, so "Vertical" is refused although "vertical" is valid.
    auto axis = parsed(AccessibilityChannel::setZoomLevel({{"level", "3"}, {"axis", "Vertical"}}, logic));
    EXPECT_EQ(axis["hint"], "set_zoom axis must be horizontal or vertical");

    // The vertical slider outside its Arrange group is not trusted: nothing is written.
    host->logic()->vanish("arrange/zoom");
    auto refused = parsed(AccessibilityChannel::setVerticalZoomLevel({{"level", "3"}}, logic));
    // Level 3 is valid, so the refusal comes from the slider that could not be verified and not
    // from the parameter.
    EXPECT_EQ(refused["hint"], "A unique, writable Arrange Vertical Zoom slider could not be verified") << refused;
    EXPECT_EQ(refused["write_attempted"], false);
}

} // namespace
