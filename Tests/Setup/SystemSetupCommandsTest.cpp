/*
 * Checks the commands that wrap the two setups: the consent gate, the order of the steps, and how
 * an outcome becomes the JSON answer and a trace. The real work is replaced by fronts made of
 * closures, so a test picks the outcome and counts what ran. The control surface command asks for
 * consent, starts the surface, drives the setup and then polls for fresh feedback; a refusal or
 * failure keeps the later steps from running. The arm key command resolves its chord from the
 * environment between consent and the run. The adapter test uses no fakes and reaches both
 * commands by name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Tools/Setup/SystemSetupCommands.hpp"

using namespace corvane;
using nlohmann::json;

namespace {

// Parsing throws on text that is not JSON, which fails the calling test.
json body(const ToolResult& result) { return json::parse(result.text); }

// Consent is the string "true"; a JSON boolean is refused.
const json kConsent = {{"consent", "true"}};

// Stands in for the surface and the setup drive. The counters show which steps ran, and the other
// fields choose how each step answers.
struct FakeFront {
    // Also marks the phase: connection reads made before the first drive are the baseline and are
    // not counted as tests.
    int drives = 0;
    int tests = 0;
    int pauses = 0;
    // No value means the surface started; a text is the reason it did not, and the command passes
    // it on as the hint.
    std::optional<std::string> startFailure;
    ControlSurfaceSetup::DriveOutcome drive = ControlSurfaceSetup::Configured{};
    // The connection state reads fresh feedback from this test on (0: never).
    int feedbackFromTest = 0;

    // The closures write to this object's counters, so the fake has to outlive the front.
    SystemDispatcher::ControlSurfaceSetupFront front() {
        SystemDispatcher::ControlSurfaceSetupFront f;
        f.ensureMCUStarted = [this] { return startFailure; };
        f.connection = [this] {
            MCUConnectionState state;
            state.isConnected = true;
            // The baseline is 10 s. Feedback is fresh only if its time is later than that, which
            // the 20 s below provides.
            state.lastFeedbackAt = Date{} + std::chrono::seconds(10);
            // The first read is the baseline; later reads are the tests.
            if (drives > 0) {
                ++tests;
                // With feedbackFromTest at 3, tests 1 and 2 still report 10 s and test 3 is the
                // first to report 20 s.
                if (feedbackFromTest > 0 && tests >= feedbackFromTest) state.lastFeedbackAt = Date{} + std::chrono::seconds(20);
            }
            return state;
        };
        f.runDrive = [this] {
            ++drives;
            return drive;
        };
        f.sleep = [this](double seconds) {
            // The pause is fixed, so the 20 tests of an unconfirmed setup span 20 * 0.25 = 5 s.
            EXPECT_DOUBLE_EQ(seconds, 0.25);
            ++pauses;
        };
        return f;
    }
};

} // namespace

TEST(SetupControlSurfaceCommand, ConsentIsRequiredAndNothingRuns) {
    // Missing consent, the boolean and another word are all refused in the same way, before
    // anything is driven.
    for (const json& params : {json::object(), json{{"consent", true}}, json{{"consent", "yes"}}}) {
        FakeFront fake;
        auto result = SystemDispatcher::setupControlSurface(params, fake.front());
        EXPECT_TRUE(result.isError);
        auto j = body(result);
        EXPECT_EQ(j["error"], "consent_required");
        EXPECT_EQ(j["stage"], "consent");
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_EQ(fake.drives, 0);
    }
}

TEST(SetupControlSurfaceCommand, SurfaceThatCannotStartIsRefused) {
    FakeFront fake;
    // Consent is given here, so the refusal comes from the start step, ahead of the drive.
    fake.startFailure = "MCU port census refused";
    auto j = body(SystemDispatcher::setupControlSurface(kConsent, fake.front()));
    EXPECT_EQ(j["error"], "port_unavailable");
    EXPECT_EQ(j["stage"], "mcu_start");
    EXPECT_EQ(fake.drives, 0);
}

TEST(SetupControlSurfaceCommand, VerdictFromFreshFeedback) {
    ControlSurfaceSetup::Evidence evidence;
    evidence.writeSource = ControlSurfaceSetup::WriteSource::portsBound;
    {
        FakeFront fake;
        fake.drive = ControlSurfaceSetup::Configured{evidence};
        // Tests 1 and 2 are stale and each is followed by a pause; test 3 is fresh and ends the
        // wait at once, which makes two pauses.
        fake.feedbackFromTest = 3;
        auto result = SystemDispatcher::setupControlSurface(kConsent, fake.front());
        auto j = body(result);
        EXPECT_EQ(j["success"], true) << result.text;
        EXPECT_EQ(j["detail"], "Control surface configured through Logic's Setup window and confirmed by a real MCU "
                               "operation taking effect.");
        EXPECT_EQ(j["mcu_effect_observed"], true);
        EXPECT_EQ(j["write_source"], "ports_bound");
        EXPECT_EQ(fake.pauses, 2);
    }
    {
        FakeFront fake;
        // Finding the setup already in place is not enough: without fresh feedback the command
        // still answers with an error.
        fake.drive = ControlSurfaceSetup::AlreadyConfigured{evidence};
        auto result = SystemDispatcher::setupControlSurface(kConsent, fake.front());
        auto j = body(result);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(j["error"], "ax_write_failed");
        EXPECT_EQ(j["stage"], "verify_mcu_effect");
        EXPECT_EQ(j["mcu_effect_observed"], false);
        EXPECT_EQ(fake.tests, 20) << "20 tests";
        EXPECT_EQ(fake.pauses, 20) << "the last test is followed by its pause too";
    }
    {
        FakeFront fake;
        // A failed drive keeps its own stage in the answer. The write flag is false here even
        // though the evidence names a write source, so the one does not follow from the other.
        fake.drive = ControlSurfaceSetup::Failed{"bind_port", "the hint", evidence};
        auto j = body(SystemDispatcher::setupControlSurface(kConsent, fake.front()));
        EXPECT_EQ(j["stage"], "bind_port");
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_EQ(fake.tests, 0) << "no verdict is waited for after a failure";
    }
}

TEST(SetupArmKeyCommand, ResolvesTheChordBeforeRunning) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::string stage;
        std::string message;
    };
    // The messages quote the cleaned token: " 1x " is trimmed to 1x, and Hyper is trimmed and
    // lower-cased. A valid first modifier does not rescue an unknown second one.
    const std::vector<Case> cases = {
        {{{"CORVANE_ARM_KEYCODE", " 1x "}}, "resolve_chord", "CORVANE_ARM_KEYCODE '1x' is not a valid decimal keycode."},
        {{{"CORVANE_ARM_KEY_MODIFIERS", "ctrl, Hyper"}},
         "resolve_chord",
         "CORVANE_ARM_KEY_MODIFIERS has an unknown modifier token 'hyper'."},
    };
    for (const auto& c : cases) {
        int runs = 0;
        SystemDispatcher::ArmKeySetupFront front;
        // A name missing from the map reads as an unset variable, so each case spoils just one
        // setting.
        front.environment = [&c](const char* name) -> std::optional<std::string> {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        front.runArmKeySetup = [&runs](bool, std::uint16_t, std::uint64_t) {
            ++runs;
            // Only satisfies the signature; the chord has to be refused before this is called, as
            // the zero run count shows.
            return ArmKeyCommandSetup::Outcome(ArmKeyCommandSetup::ConsentRequired{});
        };
        auto j = body(SystemDispatcher::setupArmKey(kConsent, front));
        EXPECT_EQ(j["error"], "arm_key_config_invalid");
        EXPECT_EQ(j["stage"], c.stage);
        EXPECT_EQ(j["hint"], c.message) << j.dump();
        EXPECT_EQ(runs, 0);
    }
}

TEST(SetupArmKeyCommand, PassesTheResolvedChordAndRendersTheOutcome) {
    std::optional<std::pair<std::uint16_t, std::uint64_t>> seen;
    SystemDispatcher::ArmKeySetupFront front;
    front.environment = [](const char* name) -> std::optional<std::string> {
        // A leading plus sign is accepted in the key code.
        if (std::string(name) == "CORVANE_ARM_KEYCODE") return "+15";
        // The empty entry between the commas is skipped, and case does not matter.
        if (std::string(name) == "CORVANE_ARM_KEY_MODIFIERS") return "opt,,CMD";
        return std::nullopt;
    };
    front.runArmKeySetup = [&seen](bool consent, std::uint16_t key, std::uint64_t flags) {
        EXPECT_TRUE(consent);
        // Kept for the check after the call, which proves that the resolved chord and not a
        // default reached the setup.
        seen = std::pair{key, flags};
        ArmKeyCommandSetup::Evidence evidence;
        evidence.writeSource = ArmKeyCommandSetup::WriteSource::guiAssignment;
        evidence.restored = true;
        return ArmKeyCommandSetup::Outcome(ArmKeyCommandSetup::ConfiguredUnverified{"why not", evidence});
    };
    auto result = SystemDispatcher::setupArmKey(kConsent, front);
    // 0x180000 is option, 0x80000, together with command, 0x100000. With key 15 this is the ⌥⌘R
    // named in the answer.
    EXPECT_EQ(seen, (std::pair<std::uint16_t, std::uint64_t>{15, 0x180000}));
    auto j = body(result);
    EXPECT_EQ(j["chord"], "⌥⌘R");
    EXPECT_EQ(j["command"], "Toggle Track Record Enable");
    // The reason given by the outcome is placed inside the sentence, so it should be a phrase
    // without a full stop of its own.
    EXPECT_EQ(j["detail"], "Setup steps ran, but the assignment is UNPROVEN — why not.");
    EXPECT_EQ(j["write_source"], "gui_assignment");

    // Even a refusal names the chord it was asked for: 0x60000 is control, 0x40000, plus shift,
    // 0x20000, and key 14 is E.
    auto refused = body(SystemDispatcher::armKeyOutcomeResult(ArmKeyCommandSetup::ConsentRequired{}, 14, 0x60000));
    EXPECT_EQ(refused["error"], "consent_required");
    EXPECT_EQ(refused["chord"], "⌃⇧E");
}

// A refusal for want of consent records nothing; every later answer, refusals included, ends the
// command's own trace with the state it answered.
TEST(SetupCommandTraces, EveryAnswerPastConsentEndsItsTrace) {
    ArmKeyCommandSetup::Evidence armEvidence;
    armEvidence.writeSource = ArmKeyCommandSetup::WriteSource::guiAssignment;
    // The run is stored as a function because it must not start until the case's own trace store
    // is bound.
    struct Case {
        std::string name;
        std::function<ToolResult()> run;
        std::optional<std::string> readbackState; // nothing: no trace at all
        std::string errorCode;
    };
    // Returns a function to be run later. It copies its arguments, because they are gone by the
    // time the loop calls it.
    auto armKey = [&](json params, std::map<std::string, std::string> environment) {
        return [params, environment, armEvidence] {
            SystemDispatcher::ArmKeySetupFront front;
            front.environment = [environment](const char* name) -> std::optional<std::string> {
                auto it = environment.find(name);
                return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
            };
            front.runArmKeySetup = [armEvidence](bool, std::uint16_t, std::uint64_t) {
                return ArmKeyCommandSetup::Outcome(ArmKeyCommandSetup::ConfiguredAndVerified{armEvidence});
            };
            return SystemDispatcher::setupArmKey(params, front);
        };
    };
    auto surface = [](json params, std::optional<std::string> startFailure) {
        return [params, startFailure] {
            // Created inside the call, so each run starts from fresh counters and the fake lives
            // as long as the command needs it.
            FakeFront fake;
            fake.startFailure = startFailure;
            // The first test after the drive is already fresh, so the surface is confirmed without
            // a pause.
            fake.feedbackFromTest = 1;
            return SystemDispatcher::setupControlSurface(params, fake.front());
        };
    };
    // State A is expected where the setup was confirmed and C where it was refused after consent.
    // The boolean true and the upper-case "TRUE" do not count as consent, so those cases leave no
    // trace.
    const std::vector<Case> cases = {
        {"arm key without consent", armKey(json{{"consent", true}}, {}), std::nullopt, ""},
        {"arm key chord refused", armKey(kConsent, {{"CORVANE_ARM_KEY_MODIFIERS", "hyper"}}), "C",
         "arm_key_config_invalid"},
        {"arm key configured", armKey(kConsent, {}), "A", ""},
        {"surface without consent", surface(json{{"consent", "TRUE"}}, std::nullopt), std::nullopt, ""},
        {"surface cannot start", surface(kConsent, "no MCU port"), "C", "port_unavailable"},
        {"surface verified", surface(kConsent, std::nullopt), "A", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own store, so a trace left by one case cannot be counted in the next.
        auto store = std::make_shared<OperationTraceStore>();
        // The binding lasts as long as this variable, so it has to be named and has to come before
        // the run.
        OperationTraceStore::Binding bind(store);
        const auto result = c.run();
        const auto traces = store->recentTraces(128);
        if (!c.readbackState) {
            EXPECT_TRUE(traces.empty());
            continue;
        }
        // Exactly one trace is expected: none would mean an unrecorded answer, and more would mean
        // the command's steps were split up.
        ASSERT_EQ(traces.size(), 1u) << result.text;
        const auto& events = traces.front().events;
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().phase, TracePhase::resultEmitted);
        // The verification comes directly before the emitted result, so the state is settled
        // before the answer goes out.
        const auto& verification = events[events.size() - 2];
        EXPECT_EQ(verification.phase, TracePhase::verificationCompleted);
        EXPECT_EQ(verification.attributes.at("readback_state"), *c.readbackState);
        if (!c.errorCode.empty()) { EXPECT_EQ(verification.attributes.at("error_code"), c.errorCode); }
        // A successful answer carries the id of its trace, which links the result to the stored
        // record.
        if (!result.isError) { EXPECT_EQ(body(result)["trace_id"], traces.front().traceID.rawValue); }
    }
}

TEST(SetupCommandTexts, RefusalsAndVerdictsCarryTheirExactTexts) {
    FakeFront refused;
    auto consent = body(SystemDispatcher::setupControlSurface(json::object(), refused.front()));
    // The wording is part of the contract with the caller: it explains what will be changed and
    // how to consent. A deliberate change of the text has to be made here as well.
    EXPECT_EQ(consent["hint"],
              "One-time setup installs the \"Mackie Control\" control surface into Logic and binds its Output and "
              "Input ports to \"Corvane-MCU-Internal\", which is what makes every MCU operation take effect. The "
              "server drives Logic's Control Surface Setup window on your behalf (no mouse). Re-run with "
              "consent:\"true\" to proceed.");
    EXPECT_EQ(consent["configuration_write_attempted"], false);

    FakeFront noStart;
    // The hint repeats the start failure word for word, with nothing added.
    noStart.startFailure = "no MCU port";
    auto start = body(SystemDispatcher::setupControlSurface(kConsent, noStart.front()));
    EXPECT_EQ(start["hint"], "no MCU port");
    EXPECT_EQ(start["write_attempted"], false);
    EXPECT_FALSE(start.contains("write_source")) << "the start refusal carries only its stage and write flag";

    // Both outcomes are rendered directly as verified, with no feedback involved. Configured and
    // AlreadyConfigured differ: for them the command waits for feedback before it gives a verdict.
    for (const auto& outcome : {ControlSurfaceSetup::Outcome(ControlSurfaceSetup::AlreadyBound{}),
                                ControlSurfaceSetup::Outcome(ControlSurfaceSetup::ConfiguredAndVerified{})}) {
        auto verified = body(SystemDispatcher::controlSurfaceOutcomeResult(outcome));
        EXPECT_EQ(verified["state"], "A");
        EXPECT_EQ(verified["verified"], true);
    }
}

// The system tool's adapter reaches the two setups; its other commands stay unavailable in this build.
TEST(SystemToolAdapter, RoutesTheSetupCommands) {
    // Left at its defaults, so there is no surface that could be started. The consent checks come
    // first and still answer normally.
    HandlerDependencies dependencies;
    auto armKey = body(ToolHandlerAdapters::adapt(ToolID::logicSystem, "setup_arm_key", dependencies, json::object()));
    EXPECT_EQ(armKey["error"], "consent_required");
    EXPECT_EQ(armKey["stage"], "consent");
    auto surface =
        body(ToolHandlerAdapters::adapt(ToolID::logicSystem, "setup_control_surface", dependencies, json::object()));
    EXPECT_EQ(surface["error"], "consent_required");
    // With consent given, the request gets one step further and stops at the start of the surface.
    auto noRouter = body(ToolHandlerAdapters::adapt(ToolID::logicSystem, "setup_control_surface", dependencies,
                                                    json{{"consent", "true"}}));
    EXPECT_EQ(noRouter["error"], "port_unavailable") << "no surface to start: nothing is driven";
    EXPECT_EQ(noRouter["stage"], "mcu_start");
    // Any command name used here besides the two setups would need its own route; health has none
    // and says so with an error.
    auto health = body(ToolHandlerAdapters::adapt(ToolID::logicSystem, "health", dependencies, json::object()));
    EXPECT_EQ(health["error"], "not_implemented");
}
