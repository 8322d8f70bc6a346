// The cycle range write's failures against the simulated Logic Pro: the Set Locators fallback that
// did not complete says the path is not implemented and that nothing was written, with or without
// a transport bar; a locator field that refuses its value fails without a read-back, though both
// fields were written and confirmed.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

using namespace corvane;
using json = nlohmann::json;
using platform::AXCall;
using platform::AXError;

namespace {

// Calls AccessibilityChannel::setCycleRange on a simulated host and checks the JSON answer of
// calls that end in an error. reset() builds a new host from a scene and a runtime over it, set()
// makes the call and parses its answer, and the tests then compare that answer with the recorded
// scripts, the host's call counts and the model. reset() has to run before set(), because host and
// logic hold nothing usable until then. The tests differ in whether the scene has locator fields:
// without them the channel turns to a dialog script, with them it writes the fields through
// accessibility calls.
struct CycleRange : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXLogicProElements::Runtime logic;
    std::vector<std::pair<std::string, double>> scripts; // each script run with its time limit
    // The script stub reads this member when it is called, not when reset() installs it, so a test
    // may set it after reset(). reset() does not restore it: a value set for one row stays until
    // the next assignment.
    ChannelResult scriptAnswer = ChannelResult::success("ok");

    // Replaces the host instead of cleaning it, so call counts, forced statuses and model changes
    // from an earlier run cannot reach the next one.
    void reset(simlogic::Model model) {
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model));
        host->setTestRecording(true);
        logic = testsupport::simulatedLogicRuntime(host);
        // Waits that go through the runtime return at once, so the test does not spend real time
        // on them.
        logic.sleep = [](double) {};
        // The dialog script is only recorded; the test says how it ended.
        logic.executeAppleScriptWithTimeout = [this](const std::string& script, double limit) {
            // The time limit is kept beside the text so that a test can check both. The stub holds
            // a pointer to the fixture, so the runtime must not be used after the fixture is gone.
            scripts.emplace_back(script, limit);
            return scriptAnswer;
        };
        scripts.clear();
    }
    // Returns the parsed answer and reports through isError whether the channel result was a
    // failure. The two are separate, since a failed result still carries a JSON body with the
    // details.
    json set(const std::string& start, const std::string& end, bool& isError) {
        auto answer = AccessibilityChannel::setCycleRange({{"start", start}, {"end", end}}, logic);
        isError = !answer.isSuccess();
        // With exceptions turned off, text that is not JSON gives a discarded value instead of a
        // throw. The next line then wraps the raw text as a JSON string, so a failed assertion can
        // still print what came back.
        auto body = json::parse(answer.text, nullptr, false);
        return body.is_discarded() ? json(answer.text) : body;
    }
    // Reads the simulated application's own state, which shows what really changed whatever the
    // channel's answer says.
    simlogic::Model model() { return host->logic()->snapshot(); }
};

TEST_F(CycleRange, TheSetLocatorsFallbackNeverClaimsAWrite) {
    const std::string manual = "Set the cycle range manually in Logic or select a region and use Logic's 'Set "
                               "Locators by Selection' command before bounce/export.";
    // Expected as the recovery hint in the rows without a transport bar, while the rows with one
    // expect the manual hint above.
    const std::string front = "Bring the arrange window to the front and set the cycle range manually before "
                              "bounce/export.";
    // The first three members set up a row and the rest are the fields expected in the answer. The
    // script member is what the stub returns in place of running the dialog.
    struct Case {
        std::string name;
        bool transportBar;
        ChannelResult script;
        std::string error, method;
        bool writeAttempted;
        std::string hint, attempted, observed, recovery;
    };
    // A successful script result is not enough: its text decides too. "ok" gives
    // readback_unavailable with a write attempted, while "no-menu", though also a success, gives
    // not_implemented with no write attempted, exactly like the script that timed out. The
    // transport bar changes only the wording of the hints and descriptions, not the error or the
    // method.
    const std::vector<Case> cases = {
        {"transport bar, dialog completed", true, ChannelResult::success("ok"), "readback_unavailable",
         "osascript_set_locators_dialog", true,
         "set_cycle_range could drive Logic's 'Set Locators' dialog fallback, but this build exposes no deterministic "
         "numeric locator readback; refusing to claim success without observed start/end locators",
         "locate numeric cycle locator AX text fields, then drive Logic's 'Set Locators' dialog as a fallback",
         "Logic exposes no cycle start/end AX text fields in the transport bar, so the fallback write could not be "
         "independently read back",
         manual},
        {"transport bar, no Set Locators menu item", true, ChannelResult::success("no-menu"), "not_implemented",
         "ax_cycle_locator_text_fields", false,
         "set_cycle_range could not find numeric cycle locator fields and could not complete the 'Set Locators' "
         "dialog fallback. This Logic build/session does not expose a verifiable numeric cycle locator automation "
         "path.",
         "locate numeric cycle locator AX text fields, then open Logic's 'Set Locators' dialog as a fallback",
         "Logic exposes no cycle start/end AX text fields in the transport bar and the fallback dialog could not be "
         "completed",
         manual},
        {"transport bar, script timed out", true, ChannelResult::error("osascript timed out after 5.0 s"),
         "not_implemented", "ax_cycle_locator_text_fields", false,
         "set_cycle_range could not find numeric cycle locator fields and could not complete the 'Set Locators' "
         "dialog fallback. This Logic build/session does not expose a verifiable numeric cycle locator automation "
         "path.",
         "locate numeric cycle locator AX text fields, then open Logic's 'Set Locators' dialog as a fallback",
         "Logic exposes no cycle start/end AX text fields in the transport bar and the fallback dialog could not be "
         "completed",
         manual},
        {"no transport bar, dialog completed", false, ChannelResult::success("ok"), "readback_unavailable",
         "osascript_set_locators_dialog", true,
         "set_cycle_range could drive Logic's 'Set Locators' dialog fallback, but no transport bar was locatable for "
         "independent numeric locator readback",
         "find the transport bar, then drive Logic's 'Set Locators' dialog as a fallback",
         "no transport bar was locatable for AX readback, so the fallback write could not be independently verified",
         front},
        {"no transport bar, no Set Locators menu item", false, ChannelResult::success("no-menu"), "not_implemented",
         "ax_cycle_locator_text_fields", false,
         "set_cycle_range could not locate Logic's transport bar or a verifiable numeric cycle locator surface. The "
         "MCP server cannot currently set numeric cycle locators programmatically in this UI state.",
         "find Logic's transport bar and numeric cycle locator fields",
         "no transport bar was locatable and the fallback dialog path could not be completed", front},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs its own host, because removing the control bar below would otherwise
        // carry over into later rows, and the script count checked at the end would add up.
        reset(simlogic::demoScene());
        if (!c.transportBar) host->logic()->vanish("controlbar");
        scriptAnswer = c.script;
        bool isError = false;
        auto answer = set("5", "9", isError);
        // Looking up a key in a JSON string throws, so an answer that was not JSON has to stop the
        // test here, before the lookups below.
        ASSERT_TRUE(answer.is_object()) << answer;
        // Confirms that the row's setup took effect. If the channel saw a different transport bar
        // state, the comparisons below would be judging the wrong case.
        ASSERT_EQ(answer["scanned_landmarks"]["transport_bar_found"], c.transportBar) << answer;
        EXPECT_TRUE(isError);
        EXPECT_EQ(answer["state"], "C") << answer;
        EXPECT_EQ(answer["error"], c.error);
        EXPECT_EQ(answer["hint"], c.hint);
        EXPECT_EQ(answer["operation"], "transport.set_cycle_range");
        EXPECT_EQ(answer["method"], c.method);
        EXPECT_EQ(answer["attempted_methods"], json({"ax_cycle_locator_text_fields", "osascript_set_locators_dialog"}));
        EXPECT_EQ(answer["requested"], json({{"start", "5.1.1.1"}, {"end", "9.1.1.1"}}));
        // The keys must be there with null values, which tells a caller that the locators were
        // looked for and not read.
        EXPECT_EQ(answer["observed"], json({{"start", nullptr}, {"end", nullptr}}));
        EXPECT_EQ(answer["write_attempted"], c.writeAttempted);
        // Expected in every row, including those where no write was attempted.
        EXPECT_EQ(answer["safe_to_retry"], false);
        EXPECT_EQ(answer["what_was_attempted"], c.attempted);
        EXPECT_EQ(answer["what_was_observed"], c.observed);
        EXPECT_EQ(answer["recovery_hint"], c.recovery);
        // The dialog script ran once, under its five-second limit, with both positions.
        ASSERT_EQ(scripts.size(), 1u);
        EXPECT_EQ(scripts[0].second, 5.0);
        // The script has to type the filled-out positions, not the "5" and "9" that were passed
        // in.
        EXPECT_NE(scripts[0].first.find("keystroke \"5.1.1.1\""), std::string::npos);
        EXPECT_NE(scripts[0].first.find("keystroke \"9.1.1.1\""), std::string::npos);
    }
}

TEST_F(CycleRange, ALocatorFieldThatRefusesItsValueFailsWithoutAReadBack) {
    auto scene = simlogic::demoScene();
    // Gives the scene the two locator fields, so the channel takes the direct write path and the
    // dialog script must stay unused.
    scene.transport.locatorFields = true;
    reset(scene);
    auto start = host->logic()->element("controlbar/cyclestart");
    auto end = host->logic()->element("controlbar/cycleend");
    ASSERT_TRUE(start && end);
    // Only the start field's value write is made to fail. The end field still accepts its value,
    // which lets the test see that the channel carries on after the first refusal.
    host->tree()->forceStatus({AXCall::setAttributeValue, *start, "AXValue", AXError::cannotComplete, std::nullopt});
    // Taken after the setup and just before the call, so that only reads made by the call itself
    // can raise the count compared below.
    const auto readsBefore = host->tree()->callCount(AXCall::copyAttributeValue, *end, "AXValue");
    bool isError = false;
    auto answer = set("5", "9.2.1.1", isError);
    EXPECT_TRUE(isError);
    EXPECT_EQ(answer["state"], "C") << answer;
    EXPECT_EQ(answer["error"], "ax_write_failed");
    EXPECT_EQ(answer["hint"], "setAttribute on cycle locator failed");
    EXPECT_EQ(answer["operation"], "transport.set_cycle_range");
    EXPECT_EQ(answer["method"], "ax_cycle_locator_text_fields");
    EXPECT_EQ(answer["via"], "ax");
    EXPECT_EQ(answer["start"], "5.1.1.1");
    EXPECT_EQ(answer["end"], "9.2.1.1");
    EXPECT_EQ(answer["requested"], json({{"start", "5.1.1.1"}, {"end", "9.2.1.1"}}));
    // The key is absent here, unlike the fallback answers, which carry it with null values.
    EXPECT_FALSE(answer.contains("observed")) << answer;
    // Both fields were written and confirmed; nothing was read back and no script ran.
    EXPECT_EQ(host->tree()->callCount(AXCall::setAttributeValue, *end, "AXValue"), 1u);
    EXPECT_EQ(host->tree()->callCount(AXCall::performAction, *start, "AXConfirm"), 1u);
    EXPECT_EQ(host->tree()->callCount(AXCall::performAction, *end, "AXConfirm"), 1u);
    EXPECT_EQ(host->tree()->callCount(AXCall::copyAttributeValue, *end, "AXValue"), readsBefore);
    EXPECT_TRUE(scripts.empty());
    EXPECT_EQ(model().transport.cycleStart, "1.1.1.1");
    EXPECT_EQ(model().transport.cycleEnd, "9.2.1.1");
}

} // namespace
