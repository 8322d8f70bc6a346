// The Compressor and Channel EQ saga steps: what reaches the verified write, the before-state bound
// around it, and the refusals that send nothing.

#include "Corvane/Core/Verified/PluginSagaExpectedBefore.hpp"
#include "Corvane/Sagas/Plugins/SagaPluginSteps.hpp"
#include "Sagas/SagaRegistryFixture.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::json;

// Exercises the two plug-in step executors against a registry fixture and a runner that records
// what it is sent. A step built by the helpers is flattened into the JSON the executor takes, and
// the executor turns that into one command for the runner. The recorder also keeps the
// before-state bound during the call, since that binding is gone once the executor returns. The
// last test feeds in broken steps and checks that the recorder was never called.
const std::string pluginStepsCompressor = "logic.stock.effect.compressor";
const std::string pluginStepsEQ = "logic.stock.effect.channel_eq";

SagaStep pluginStepsStep(OperationID operation, std::optional<std::string> reference, SagaParams params) {
    SagaStep step;
    step.operationID = operation;
    // With no reference the step keeps an empty targetRef, and pluginStepsPrepared then leaves
    // "target_ref" out altogether.
    if (reference) step.targetRef = TargetReference{*reference};
    step.params = std::move(params);
    step.expectedInverse = {operation, "value"};
    return step;
}

// A step the Compressor executor accepts as it stands. The refusal cases each start from this and
// change one thing, so it must stay valid or they would pass for the wrong reason.
SagaParams pluginStepsLimiter() {
    return {{"param", "limiter_on"}, {"unit", "boolean"}, {"value", true}, {"expected_before", false}};
}

// The accepted Channel EQ counterpart. The value and the recommendation's gain_db are both -3.0,
// so a change to one normally needs the same change to the other.
SagaParams pluginStepsGain() {
    return {{"band", "Peak 1"},
            {"parameter", "gain"},
            {"unit", "dB"},
            {"value", -3.0},
            {"expected_before", 240.0},
            {"recommendation",
             {{"artifact_fingerprint", "sha256:" + std::string(64, 'b')}, {"center_hz", 1000.0}, {"gain_db", -3.0}, {"q", 1.0}}}};
}

// The params the dispatch hands over: the step's own with its reference under "target_ref".
json pluginStepsPrepared(const SagaStep& step) {
    // Starting from an empty object keeps the result an object even for a step without params. The
    // reference is written last, so it would replace a param of the same name.
    json params = json::object();
    for (const auto& [key, value] : step.params) params[key] = value;
    if (step.targetRef) params["target_ref"] = step.targetRef->rawValue;
    return params;
}

// Records the last call only, while calls counts them all. The runner holds a pointer to this
// object, so the object must stay in place and outlive the executor call.
struct PluginStepsRun {
    int calls = 0;
    std::string command;
    json params;
    std::shared_ptr<PluginSagaExpectedBefore> expected;

    SagaPluginSteps::VerifiedCommandRunner runner() {
        return [this](const std::string& c, const json& p) {
            calls += 1;
            command = c;
            params = p;
            // This has to be read inside the callback, because the binding is cleared by the time
            // the executor returns. Holding the shared pointer keeps the object readable for the
            // later checks.
            expected = PluginSagaExpectedBefore::current();
            return ToolResult{"{}", {}, false};
        };
    }
};

TEST(SagaPluginSteps, ACompressorStepReachesTheWriteAsADuplicateApplyback) {
    SagaRegistryRig rig;
    auto step = pluginStepsStep(OperationID::pluginsSetParamVerified, rig.insert(1, 2, pluginStepsCompressor),
                                pluginStepsLimiter());
    PluginStepsRun run;
    auto result = SagaPluginSteps::executeCompressorParameterStep(step, pluginStepsPrepared(step), *rig.registry, run.runner());
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    EXPECT_EQ(run.command, "set_param_verified");
    // The whole object is compared, so an extra key fails too: expected_before must not reach the
    // command. The boolean true arrives as 1.0, while plugin, mode and the project path are added
    // by the executor.
    EXPECT_EQ(run.params, (json{{"param", "limiter_on"},
                                {"unit", "boolean"},
                                {"value", 1.0},
                                {"target_ref", step.targetRef->rawValue},
                                {"plugin", pluginStepsCompressor},
                                {"mode", "duplicate_applyback"},
                                {"project_expected_path", "/Users/demo/Demo.logicx"}}));
    // The comparison above treats the integer 1 and the double 1.0 as equal, so the number's type
    // needs its own check.
    EXPECT_TRUE(run.params["value"].is_number_float());
    ASSERT_NE(run.expected, nullptr);
    // Track 1 and insert 2 are the position given to rig.insert, so they come from resolving the
    // reference and not from the step's params.
    EXPECT_EQ(run.expected->track, 1);
    EXPECT_EQ(run.expected->insert, 2);
    EXPECT_EQ(run.expected->param, "limiter_on");
    // Unlike the value being written, the expected one keeps its JSON type: false stays a boolean
    // and does not become 0.0.
    EXPECT_EQ(run.expected->observedValue(), json(false));
    EXPECT_EQ(run.expected->pluginID, pluginStepsCompressor);
    // Nothing may stay bound after the call, or a later write on this thread could be judged
    // against this step's before-state.
    EXPECT_EQ(PluginSagaExpectedBefore::current(), nullptr);
}

TEST(SagaPluginSteps, AChannelEQStepLosesItsPlanningKeysAndGainsNoPlugin) {
    SagaRegistryRig rig;
    auto step = pluginStepsStep(OperationID::pluginsSetEQBandVerified, rig.insert(1, 2, pluginStepsEQ), pluginStepsGain());
    PluginStepsRun run;
    auto result = SagaPluginSteps::executeSelectedEQBandStep(step, pluginStepsPrepared(step), *rig.registry, run.runner());
    ASSERT_TRUE(result.has_value()) << result.error().detail;
    EXPECT_EQ(run.command, "set_eq_band_verified");
    std::set<std::string> keys;
    for (auto it = run.params.begin(); it != run.params.end(); ++it) keys.insert(it.key());
    // Only the key names are compared here. The step's expected_before and recommendation are
    // gone, and mode and project_expected_path have been added.
    EXPECT_EQ(keys, (std::set<std::string>{"band", "parameter", "unit", "value", "target_ref", "mode", "project_expected_path"}));
    ASSERT_NE(run.expected, nullptr);
    // The bound name joins band and parameter: "Peak 1" with "gain" gives "peak_1_gain". The
    // expected 240.0 passes through unscaled.
    EXPECT_EQ(run.expected->param, "peak_1_gain");
    EXPECT_EQ(run.expected->observedValue(), json(240.0));
    EXPECT_EQ(run.expected->pluginID, pluginStepsEQ);
}

TEST(SagaPluginSteps, EachFailedCheckRefusesWithTheWorkflowsTextBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        // Selects both the executor to call and the refusal text to expect, so it must agree with
        // the operation the step builder sets.
        bool compressor;
        std::function<SagaStep(SagaRegistryRig&)> step;
        // Only whether this is set matters; the string itself is never used.
        std::optional<std::string> unsavedProject; // set: the rig's project has no file
    };
    auto compressor = [](std::function<void(SagaParams&)> change, const std::string& plugin = pluginStepsCompressor) {
        // Captures by value, because the returned builder runs in the loop below, after change and
        // plugin have gone out of scope. The step is built late so that its insert is registered
        // in the same rig the executor will consult.
        return [=](SagaRegistryRig& rig) {
            auto params = pluginStepsLimiter();
            change(params);
            return pluginStepsStep(OperationID::pluginsSetParamVerified, rig.insert(1, 2, plugin), params);
        };
    };
    auto eq = [](std::function<void(SagaParams&)> change, const std::string& plugin = pluginStepsEQ) {
        return [=](SagaRegistryRig& rig) {
            auto params = pluginStepsGain();
            change(params);
            return pluginStepsStep(OperationID::pluginsSetEQBandVerified, rig.insert(1, 2, plugin), params);
        };
    };
    auto same = [](SagaParams&) {};
    const std::vector<Case> cases = {
        {"a Compressor step on a Channel EQ insert", true, compressor(same, pluginStepsEQ), std::nullopt},
        {"a Channel EQ step on a Compressor insert", false, eq(same, pluginStepsCompressor), std::nullopt},
        {"a Compressor step without param", true, compressor([](SagaParams& p) { p.erase("param"); }), std::nullopt},
        {"a Compressor step without expected_before", true,
         compressor([](SagaParams& p) { p.erase("expected_before"); }), std::nullopt},
        {"a Compressor step its check refuses", true, compressor([](SagaParams& p) { p["value"] = 1; }), std::nullopt},
        {"a Channel EQ parameter Peak 1 lacks", false, eq([](SagaParams& p) { p["parameter"] = "order"; }), std::nullopt},
        {"a Channel EQ parameter that is no text", false, eq([](SagaParams& p) { p["parameter"] = 1; }), std::nullopt},
        {"a Channel EQ step its check refuses", false, eq([](SagaParams& p) { p["band"] = "Peak 2"; }), std::nullopt},
        {"a Compressor step in an unsaved project", true, compressor(same), std::string()},
        {"a Channel EQ step in an unsaved project", false, eq(same), std::string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The sense is inverted: a case that sets unsavedProject gets a rig without a path, and
        // the others get the usual one.
        SagaRegistryRig rig(c.unsavedProject ? std::nullopt : std::optional<std::string>("/Users/demo/Demo.logicx"));
        auto step = c.step(rig);
        PluginStepsRun run;
        auto result = c.compressor
                          ? SagaPluginSteps::executeCompressorParameterStep(step, pluginStepsPrepared(step), *rig.registry,
                                                                            run.runner())
                          : SagaPluginSteps::executeSelectedEQBandStep(step, pluginStepsPrepared(step), *rig.registry,
                                                                       run.runner());
        ASSERT_FALSE(result.has_value());
        // The full result is compared, so every cause of refusal within one workflow must give the
        // same state, flag and text.
        EXPECT_EQ(result.error(), (StepResult{StepResultState::stateC, false,
                                              std::string(c.compressor ? SagaPluginSteps::compressorRefusal
                                                                       : SagaPluginSteps::selectedEQRefusal)}));
        // A refusal that came after the command had been sent would still satisfy the check above;
        // the zero count rules that out.
        EXPECT_EQ(run.calls, 0);
    }
}

} // namespace
} // namespace corvane
