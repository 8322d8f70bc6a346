// Which plans the custody adapters and the Channel EQ workflow accept: each rule at its edge, values
// compared by kind (3 is not 3.0, "0" is not 0), and the shapes each send-output step classifies as.

#include "Corvane/Sagas/InputBus/InputBusSagaAdapter.hpp"
#include "Corvane/Sagas/Plugins/SelectedEQPlan.hpp"
#include "Corvane/Sagas/Sends/SendLevelSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendModeSagaAdapter.hpp"
#include "Corvane/Sagas/Sends/SendRemovalSagaAdapter.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace corvane {
namespace {

using nlohmann::json;

// Builds a step whose inverse repeats the same operation, with valueParameter naming the parameter
// that carries the value. The recognisers check that name, so each caller has to pass the right
// one. The default target is mix_A; input-bus steps pass trk_A and EQ steps ins_A.
SagaStep recognitionStep(OperationID operation, SagaParams params, const char* valueParameter,
                         std::optional<std::string> reference = std::string("mix_A")) {
    SagaStep step;
    step.operationID = operation;
    if (reference) step.targetRef = TargetReference{*reference};
    step.params = std::move(params);
    step.expectedInverse = {operation, valueParameter};
    return step;
}

// Leaves both canonical fields absent, since the cases that set one of them expect a refusal.
SagaPlan recognitionPlan(std::vector<SagaStep> steps) { return SagaPlan{std::move(steps), "k", std::nullopt, std::nullopt}; }

// Takes json and not int, so that 3 and 3.0 keep their kinds, which is what several refusals turn
// on.
json recognitionBus(json number) { return json{{"kind", "bus"}, {"number", std::move(number)}}; }
const json recognitionStereo{{"kind", "stereo_output"}};
const json recognitionNoSend{{"kind", "no_send"}};
// Two bare numbers in braces become a JSON array, so (3, 4) gives the ports [3, 4].
json recognitionPhysical(int a, int b) { return json{{"kind", "physical"}, {"ports", {a, b}}}; }

// The defaults suit a removal or a replacement; a creation has to pass replace false and ordinal 0
// itself.
SagaStep recognitionSendOutput(json expected, json destination, json replace = true, json ordinal = 1) {
    return recognitionStep(OperationID::mixerSetSendOutputVerified,
                           {{"ordinal", std::move(ordinal)},
                            {"expected_current", std::move(expected)},
                            {"destination", std::move(destination)},
                            {"replace_existing", std::move(replace)}},
                           "destination");
}

// Works on its own copy of the step. Passing nullopt removes the key, so a missing parameter can
// be tested apart from a wrong one.
SagaStep recognitionChanged(SagaStep step, const char* key, std::optional<json> value) {
    if (value) step.params[key] = *value;
    else step.params.erase(key);
    return step;
}

// A rule-by-rule table over one recogniser: each case changes the accepted plan in one way.
struct RecognitionCase {
    const char* name;
    // A function and not a finished plan, so a case can adjust a plan or its step in several
    // statements; it is built only when the case runs.
    std::function<SagaPlan()> plan;
    bool recognised;
};

// Takes a plain function pointer, which the static recognizePlan of each adapter fits, so one loop
// serves all four adapters.
void expectRecognition(const std::vector<RecognitionCase>& cases, bool (*recognize)(const SagaPlan&)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recognize(c.plan()), c.recognised);
    }
}

TEST(SendOutputRecognition, AcceptsTheThreeShapesAndNothingBeside) {
    // The accepted removal: a send to Stereo Output becomes no send. Something is there to be
    // replaced, so replace_existing must be true; both leaving it out and setting it to false are
    // refused.
    auto removal = [] { return recognitionSendOutput(recognitionStereo, recognitionNoSend); };
    // The accepted creation runs the other way. Nothing is there yet, so replace_existing is
    // false, and the ordinal is the integer 0: both 1 and 0.0 are refused.
    auto creation = [] { return recognitionSendOutput(recognitionNoSend, recognitionStereo, false, 0); };
    // The inner closure copies the step, since the argument is gone by the time the case runs.
    auto one = [](SagaStep step) { return [step] { return recognitionPlan({step}); }; };
    auto replacement = [&](json expected, json destination) {
        return one(recognitionSendOutput(std::move(expected), std::move(destination)));
    };
    // Replacements pass from physical to Stereo Output, from Stereo Output to physical or bus, and
    // from a bus to another bus or to Stereo Output. Pairs that change nothing are refused, and so
    // are physical to physical, physical to bus and bus to physical. A bus send can't be removed,
    // though it can be replaced. Besides the four parameters a project_ref may be given, provided
    // it is text and not blank; target_ref is refused as a parameter.
    const std::vector<RecognitionCase> cases = {
        {"a removal", one(removal()), true},
        {"a creation", one(creation()), true},
        {"a creation at ordinal 1", one(recognitionChanged(creation(), "ordinal", 1)), false},
        {"a creation at ordinal 0.0", one(recognitionChanged(creation(), "ordinal", 0.0)), false},
        {"a removal without replace_existing", one(recognitionChanged(removal(), "replace_existing", std::nullopt)), false},
        {"a removal with replace_existing false", one(recognitionChanged(removal(), "replace_existing", false)), false},
        {"a removal of a bus send", replacement(recognitionBus(2), recognitionNoSend), false},
        {"physical to Stereo Output", replacement(recognitionPhysical(3, 4), recognitionStereo), true},
        {"Stereo Output to physical", replacement(recognitionStereo, recognitionPhysical(3, 4)), true},
        {"Stereo Output to bus 3", replacement(recognitionStereo, recognitionBus(3)), true},
        {"Stereo Output to bus 3.0", replacement(recognitionStereo, recognitionBus(3.0)), false},
        {"bus 2 to bus 3", replacement(recognitionBus(2), recognitionBus(3)), true},
        {"bus 2.0 to bus 3", replacement(recognitionBus(2.0), recognitionBus(3)), false},
        {"bus 2 to bus 2", replacement(recognitionBus(2), recognitionBus(2)), false},
        {"bus 2 to Stereo Output", replacement(recognitionBus(2), recognitionStereo), true},
        {"physical to physical", replacement(recognitionPhysical(1, 2), recognitionPhysical(3, 4)), false},
        {"physical to bus", replacement(recognitionPhysical(1, 2), recognitionBus(3)), false},
        {"bus to physical", replacement(recognitionBus(3), recognitionPhysical(1, 2)), false},
        {"Stereo Output to Stereo Output", replacement(recognitionStereo, recognitionStereo), false},
        {"Stereo Output to No Output", replacement(recognitionStereo, json{{"kind", "no_output"}}), false},
        {"a sixth parameter", one(recognitionChanged(removal(), "target_ref", "mix_B")), false},
        {"a negative ordinal", one(recognitionChanged(removal(), "ordinal", -1)), false},
        {"an ordinal as text", one(recognitionChanged(removal(), "ordinal", "1")), false},
        {"a blank project reference", one(recognitionChanged(removal(), "project_ref", " \n")), false},
        {"a numeric project reference", one(recognitionChanged(removal(), "project_ref", 7)), false},
        {"a project reference", one(recognitionChanged(removal(), "project_ref", "prj_A")), true},
        {"two removals", [&] { return recognitionPlan({removal(), removal()}); }, false},
        {"a canonical plan id",
         [&] {
             auto plan = recognitionPlan({removal()});
             // The plan id alone is enough for a refusal, although the step is the accepted
             // removal.
             plan.canonicalPlanID = "p";
             return plan;
         },
         false},
        {"an inverse carried by expected_current",
         [&] {
             auto step = removal();
             // The inverse must name destination as its value parameter, even though
             // expected_current is the one that holds the old value.
             step.expectedInverse.valueParameter = "expected_current";
             return recognitionPlan({step});
         },
         false},
        {"no target reference",
         [&] {
             auto step = removal();
             // Nothing else in the step says what it acts on, so the target can't be left out.
             step.targetRef.reset();
             return recognitionPlan({step});
         },
         false},
    };
    // The recogniser gives only a yes or no for all three shapes; the helpers checked below tell
    // them apart.
    expectRecognition(cases, &SendRemovalSagaAdapter::recognizePlan);

    // The classification and the desired read-back of each shape.
    EXPECT_TRUE(SendRemovalSagaAdapter::isCreationStep(creation()));
    EXPECT_FALSE(SendRemovalSagaAdapter::isCreationStep(removal()));
    // The desired value is a short text made from the destination object: kind stereo_output stays
    // as it is, bus 3 gives bus:3, and ports 3 and 4 give physical:3-4.
    EXPECT_EQ(SendRemovalSagaAdapter::desiredDestinationValue(creation()), json("stereo_output"));
    EXPECT_EQ(SendRemovalSagaAdapter::desiredDestinationValue(removal()), json("no_send"));
    // Comes from expected_current, so it is the state that has to hold before the write and not
    // the result.
    EXPECT_EQ(SendRemovalSagaAdapter::expectedBeforeDestination(removal()), OutputAssignment::stereoOutput());
    // A removal has no new destination to pair with the old one, so there is no pair, which sets
    // it apart from a replacement.
    EXPECT_EQ(SendRemovalSagaAdapter::replacementPair(removal()), std::nullopt);
    auto busToBus = recognitionSendOutput(recognitionBus(2), recognitionBus(3));
    EXPECT_EQ(SendRemovalSagaAdapter::replacementPair(busToBus),
              (std::pair{OutputAssignment::busNumber(2), OutputAssignment::busNumber(3)}));
    EXPECT_EQ(SendRemovalSagaAdapter::desiredDestinationValue(busToBus), json("bus:3"));
    EXPECT_EQ(SendRemovalSagaAdapter::desiredDestinationValue(
                  recognitionSendOutput(recognitionStereo, recognitionPhysical(3, 4))),
              json("physical:3-4"));
    // Bus 2 to bus 2 is none of the shapes, so there is no desired value at all, not bus:2.
    EXPECT_EQ(SendRemovalSagaAdapter::desiredDestinationValue(recognitionSendOutput(recognitionBus(2), recognitionBus(2))),
              std::nullopt);
}

TEST(SendLevelAndModeRecognition, AcceptOnlyTheirOneChange) {
    // Levels are texts and not numbers; a send with no level is written as a minus sign followed
    // by the infinity character, U+221E.
    auto level = [] {
        return recognitionStep(OperationID::mixerSetSendLevelVerified,
                               {{"ordinal", 0}, {"level_db", "-6"}, {"expected_current", "-\u221E"}}, "level_db");
    };
    auto levelPlan = [&](const char* key, std::optional<json> value) {
        // The inner closure copies key and value, because it runs only after levelPlan has
        // returned.
        return [=] { return recognitionPlan({recognitionChanged(level(), key, value)}); };
    };
    // The first case writes ordinal 0 over the 0 already there, so it is the unchanged plan.
    // Levels go by their exact text: -6.0 is the same level as -6 but is refused, and so is the
    // number -6. The text -95 is refused both as the new level and as the expected one.
    const std::vector<RecognitionCase> levelCases = {
        {"the change", levelPlan("ordinal", 0), true},
        {"-6.0", levelPlan("level_db", "-6.0"), false},
        {"-95", levelPlan("level_db", "-95"), false},
        {"the number -6", levelPlan("level_db", -6), false},
        {"from -95", levelPlan("expected_current", "-95"), false},
        {"a fifth key", levelPlan("send_ordinal", 0), false},
        {"ordinal -1", levelPlan("ordinal", -1), false},
        {"ordinal as text", levelPlan("ordinal", "0"), false},
        {"a project reference of spaces", levelPlan("project_ref", "   "), false},
        {"no level", levelPlan("level_db", std::nullopt), false},
    };
    expectRecognition(levelCases, &SendLevelSagaAdapter::recognizePlan);

    // The accepted step starts from post_fader; the cases show that both pre_fader and post_pan
    // can be reached from there.
    auto mode = [] {
        return recognitionStep(OperationID::mixerSetSendModeVerified,
                               {{"ordinal", 2}, {"mode", "pre_fader"}, {"expected_current", "post_fader"}}, "mode");
    };
    auto modePlan = [&](const char* key, std::optional<json> value) {
        return [=] { return recognitionPlan({recognitionChanged(mode(), key, value)}); };
    };
    // Two refusals come from a mode equal to expected_current: one sets mode to post_fader, the
    // other sets expected_current to pre_fader while mode is already pre_fader. As with send
    // outputs, a project_ref is allowed if it isn't blank, and a parameter that belongs to another
    // operation, such as level_db, is not.
    const std::vector<RecognitionCase> modeCases = {
        {"to Pre Fader", modePlan("mode", "pre_fader"), true},
        {"to Post Pan", modePlan("mode", "post_pan"), true},
        {"to Post Fader", modePlan("mode", "post_fader"), false},
        {"in capitals", modePlan("mode", "Pre_Fader"), false},
        {"without mode", modePlan("mode", std::nullopt), false},
        {"from Pre Fader", modePlan("expected_current", "pre_fader"), false},
        {"an extra key", modePlan("level_db", "-6"), false},
        {"ordinal as text", modePlan("ordinal", "2"), false},
        {"a project reference", modePlan("project_ref", "prj_A"), true},
        {"a blank project reference", modePlan("project_ref", "\t"), false},
        {"no target reference",
         [&] {
             auto step = mode();
             step.targetRef.reset();
             return recognitionPlan({step});
         },
         false},
        {"an inverse carried by expected_current",
         [&] {
             auto step = mode();
             step.expectedInverse.valueParameter = "expected_current";
             return recognitionPlan({step});
         },
         false},
        {"two steps", [&] { return recognitionPlan({mode(), mode()}); }, false},
    };
    expectRecognition(modeCases, &SendModeSagaAdapter::recognizePlan);
}

TEST(InputBusRecognition, AcceptsOnlyOneExactBusToBusChange) {
    // Bus 2 to bus 3 on a track reference. Unlike the send steps this one has no ordinal, and
    // adding one is refused.
    auto input = [] {
        return recognitionStep(OperationID::mixerSetInputBusVerified,
                               {{"expected_current", recognitionBus(2)}, {"destination", recognitionBus(3)}, {"replace_existing", true}},
                               "destination", std::string("trk_A"));
    };
    auto inputPlan = [&](const char* key, std::optional<json> value) {
        return [=] { return recognitionPlan({recognitionChanged(input(), key, value)}); };
    };
    // Bus numbers are integers from 1 to 256, so 0 and 257 are refused, and 3.0 is refused just
    // like 3.5. The bus object may hold only kind and number: a label spoils it even when the
    // number is good. replace_existing must be a real Boolean, so neither the text "true" nor the
    // number 1 stands in for it. For bus 3 to bus 3 the expected bus is changed, as the
    // destination is 3 already.
    const std::vector<RecognitionCase> cases = {
        {"the change", inputPlan("replace_existing", true), true},
        {"bus 3 to bus 3", inputPlan("expected_current", recognitionBus(3)), false},
        {"bus 257", inputPlan("destination", recognitionBus(257)), false},
        {"bus 0", inputPlan("destination", recognitionBus(0)), false},
        {"bus 3.5", inputPlan("destination", recognitionBus(3.5)), false},
        {"bus 3.0", inputPlan("destination", recognitionBus(3.0)), false},
        {"a bus with a label", inputPlan("destination", json{{"kind", "bus"}, {"number", 4}, {"label", "Bus 4"}}), false},
        {"replace_existing as text", inputPlan("replace_existing", "true"), false},
        {"replace_existing as 1", inputPlan("replace_existing", 1), false},
        {"no replace_existing", inputPlan("replace_existing", std::nullopt), false},
        {"a project reference of spaces", inputPlan("project_ref", "   "), false},
        {"a numeric project reference", inputPlan("project_ref", 7), false},
        {"another key", inputPlan("ordinal", 0), false},
        {"an inverse named Destination",
         [&] {
             auto step = input();
             // Parameter names are matched by exact case, so Destination doesn't count as
             // destination.
             step.expectedInverse.valueParameter = "Destination";
             return recognitionPlan({step});
         },
         false},
        {"a canonical digest",
         [&] {
             auto plan = recognitionPlan({input()});
             // The digest blocks recognition by itself, as the plan id alone does for send
             // outputs.
             plan.canonicalDigest = "d";
             return plan;
         },
         false},
        {"two steps", [&] { return recognitionPlan({input(), input()}); }, false},
    };
    expectRecognition(cases, &InputBusSagaAdapter::recognizePlan);
    // The two ends of the range are still accepted, next to the 0 and 257 refused above.
    EXPECT_EQ(InputBusSagaAdapter::parseBusValue(recognitionBus(256)), 256);
    EXPECT_EQ(InputBusSagaAdapter::parseBusValue(recognitionBus(1)), 1);
    EXPECT_EQ(InputBusSagaAdapter::parseBusValue(json{{"kind", "Bus"}, {"number", 1}}), std::nullopt);
    // This is the read-back spelling of a bus; as a parameter only the object form counts.
    EXPECT_EQ(InputBusSagaAdapter::parseBusValue(json("bus:3")), std::nullopt);
    // An absent parameter gives nullopt like a malformed one, so the result doesn't tell the two
    // apart.
    EXPECT_EQ(InputBusSagaAdapter::parseBusValue(std::nullopt), std::nullopt);
}

// The selected Channel EQ workflow.

json eqRecommendation() {
    // The fingerprint is sha256: and 64 lower-case hex digits; other lengths, capitals and another
    // prefix are refused below. center_hz is an integer here, which lets the normalisation test
    // see it turned into floating point.
    return json{{"artifact_fingerprint", "sha256:" + std::string(64, 'a')}, {"center_hz", 1000}, {"gain_db", -3}, {"q", 1.5}};
}

// A null unit is filled in from the parameter: Hz for frequency, dB for anything else. It follows
// the argument given here, so a case that afterwards changes the parameter to Gain or q still has
// dB, and the name is the one thing altered.
SagaParams eqParams(const char* parameter, json value, json before, const char* unit = nullptr) {
    const bool frequency = std::string(parameter) == "frequency";
    return {{"band", "Peak 1"},
            {"parameter", parameter},
            {"unit", unit ? unit : (frequency ? "Hz" : "dB")},
            {"value", std::move(value)},
            {"expected_before", std::move(before)},
            {"recommendation", eqRecommendation()}};
}

// The inverse names value as its parameter, which the plan check insists on; the tests change it
// afterwards to provoke a refusal.
SagaStep eqStep(SagaParams params, std::string reference = "ins_A") {
    return recognitionStep(OperationID::pluginsSetEQBandVerified, std::move(params), "value", reference);
}

// Follows the same rule as recognitionChanged, on a bare parameter set: nullopt removes the key.
SagaParams eqWith(SagaParams params, const char* key, std::optional<json> value) {
    if (value) params[key] = *value;
    else params.erase(key);
    return params;
}

// Changes one member inside the recommendation of an otherwise accepted gain step, so a refusal is
// due to that member.
SagaParams eqRecommending(const char* key, std::optional<json> value) {
    auto recommendation = eqRecommendation();
    if (value) recommendation[key] = *value;
    else recommendation.erase(key);
    return eqWith(eqParams("gain", -3, 240), "recommendation", recommendation);
}

TEST(SelectedEQSteps, EachParameterRuleRefusesWithTheStepText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        SagaParams params;
        // Passed on as the second argument: a raw_ax_value gain of 200 is refused when it is
        // false, and one of 480 passes when it is true.
        bool acceptRaw;
        bool accepted;
    };
    // Several limits are shown from both sides: a raw gain passes at 480 and fails at 481, and a
    // before-value for frequency passes at 1050 and fails at 1050.5. In the recommendation a gain
    // of 0 passes and 0.5 fails, so it may cut or leave the level alone but not boost, while a
    // centre or a Q of 0 fails. The key sets are closed at both levels, so one key more or fewer
    // is refused.
    const std::vector<Case> cases = {
        {"a frequency in Hz", eqParams("frequency", 1000, 500), false, true},
        {"a gain in dB", eqParams("gain", -3, 240), false, true},
        {"a band in lower case", eqWith(eqParams("gain", -3, 240), "band", "peak 1"), false, false},
        {"a capitalised parameter", eqWith(eqParams("gain", -3, 240), "parameter", "Gain"), false, false},
        {"the Q parameter", eqWith(eqParams("gain", -3, 240), "parameter", "q"), false, false},
        {"a frequency of 0 Hz", eqParams("frequency", 0, 500), false, false},
        {"a gain in the raw unit without raw accepted", eqParams("gain", 200, 240, "raw_ax_value"), false, false},
        {"a gain in the raw unit with raw accepted", eqParams("gain", 480, 240, "raw_ax_value"), true, true},
        {"a raw gain past its range", eqParams("gain", 481, 240, "raw_ax_value"), true, false},
        {"a gain in Hz", eqParams("gain", -3, 240, "Hz"), false, false},
        {"a before-value at the frequency's upper bound", eqParams("frequency", 1000, 1050), false, true},
        {"a before-value past it", eqParams("frequency", 1000, 1050.5), false, false},
        {"a NaN before-value", eqParams("frequency", 1000, nan), false, false},
        {"a value as text", eqParams("frequency", "1000", 500), false, false},
        {"an extra key", eqWith(eqParams("gain", -3, 240), "target_ref", "ins_A"), false, false},
        {"a missing key", eqWith(eqParams("gain", -3, 240), "expected_before", std::nullopt), false, false},
        {"a recommendation with no change", eqRecommending("gain_db", 0), false, true},
        {"a recommendation that boosts", eqRecommending("gain_db", 0.5), false, false},
        {"a recommendation centred at 0", eqRecommending("center_hz", 0), false, false},
        {"a recommendation with Q 0", eqRecommending("q", 0), false, false},
        {"upper-case digits", eqRecommending("artifact_fingerprint", "sha256:" + std::string(64, 'A')), false, false},
        {"63 digits", eqRecommending("artifact_fingerprint", "sha256:" + std::string(63, 'a')), false, false},
        {"65 digits", eqRecommending("artifact_fingerprint", "sha256:" + std::string(65, 'a')), false, false},
        {"another digest prefix", eqRecommending("artifact_fingerprint", "sha512:" + std::string(64, 'a')), false, false},
        {"an extra recommendation key", eqRecommending("source", "x"), false, false},
        {"a missing recommendation key", eqRecommending("q", std::nullopt), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto normalized = normalizeSelectedEQStepParams(c.params, c.acceptRaw);
        ASSERT_EQ(normalized.has_value(), c.accepted) << (normalized ? "" : normalized.error().message);
        if (!normalized) {
            // Each refusal carries the same step text, so the message doesn't tell which rule was
            // broken.
            EXPECT_EQ(normalized.error().message, selectedEQStepMessage);
        }
    }
    // Accepted integers come out as doubles, also inside the recommendation, so 1000 and 1000.0
    // end up as the same kind of value. That matters because step parameters are compared by kind.
    auto normalized = normalizeSelectedEQStepParams(eqParams("frequency", 1000, 500), false);
    ASSERT_TRUE(normalized.has_value());
    EXPECT_TRUE(normalized->at("value").is_number_float());
    EXPECT_TRUE(normalized->at("expected_before").is_number_float());
    EXPECT_TRUE(normalized->at("recommendation").at("center_hz").is_number_float());
    EXPECT_EQ(normalized->at("value").get<double>(), 1000.0);
    // Empty text passes, having no character to object to, so the digest's length needs a check of
    // its own; the cases with 63 and 65 digits above cover it.
    EXPECT_TRUE(isLowercaseHex(""));
    EXPECT_FALSE(isLowercaseHex("0g"));
}

TEST(SelectedEQPlans, OnlyOneFrequencyAndGainPairOnOneInsertPasses) {
    // Both helpers take the reference, so a case can put the two steps on different inserts; by
    // default they agree on ins_A.
    auto frequency = [](std::string reference = "ins_A") { return eqStep(eqParams("frequency", 1000, 500), reference); };
    auto gain = [](std::string reference = "ins_A") { return eqStep(eqParams("gain", -3, 240), reference); };
    struct Case {
        const char* name;
        std::vector<SagaStep> steps;
        // With nullopt the plan must pass; otherwise this is the exact text of the refusal.
        std::optional<std::string_view> message;
    };
    auto otherQ = gain();
    // Valid by itself, but its q of 2 differs from the 1.5 in the frequency step, and the two
    // steps of a pair must share one recommendation.
    otherQ.params["recommendation"]["q"] = 2;
    auto otherInverse = gain();
    // The inverse names another plugin operation while the step itself stays an EQ band step.
    otherInverse.expectedInverse = {OperationID::pluginsSetParamVerified, "value"};
    auto otherValueParameter = gain();
    // expected_before holds the old value, yet the inverse has to name value.
    otherValueParameter.expectedInverse.valueParameter = "expected_before";
    // Not an EQ band step. Alone it passes, because the pair rules apply only to plans with a band
    // step; next to a single band step it doesn't make up the pair.
    auto volume = recognitionStep(OperationID::mixerSetVolume, {{"value", 0.5}}, "value", std::string("trk_A"));
    // The order within the pair is free, but there must be exactly two steps, one for each
    // parameter, on the same insert. Two steps on trk_A are refused although they agree, so
    // sharing a target is not enough. The raw gain fails with the step text and not the plan text:
    // the plan check doesn't allow the raw unit, and the refusal of the step comes through
    // unchanged.
    const std::vector<Case> cases = {
        {"no band step", {volume}, std::nullopt},
        {"the pair", {frequency(), gain()}, std::nullopt},
        {"the pair in the other order", {gain(), frequency()}, std::nullopt},
        {"one frequency step", {frequency()}, selectedEQPlanMessage},
        {"three steps", {frequency(), gain(), gain()}, selectedEQPlanMessage},
        {"two frequency steps", {frequency(), frequency()}, selectedEQPlanMessage},
        {"two inserts", {frequency(), gain("ins_B")}, selectedEQPlanMessage},
        {"a track reference", {frequency("trk_A"), gain("trk_A")}, selectedEQPlanMessage},
        {"another recommendation", {frequency(), otherQ}, selectedEQPlanMessage},
        {"an inverse on another operation", {frequency(), otherInverse}, selectedEQPlanMessage},
        {"another value parameter", {frequency(), otherValueParameter}, selectedEQPlanMessage},
        {"a pair with a band step beside a volume", {frequency(), volume}, selectedEQPlanMessage},
        {"a pair whose gain is raw", {frequency(), eqStep(eqParams("gain", 200, 240, "raw_ax_value"))}, selectedEQStepMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto plan = recognitionPlan(c.steps);
        auto checked = validateSelectedEQPlan(plan);
        // Stops the test on a wrong outcome, because error() below may be read only from a
        // refusal.
        ASSERT_EQ(checked.has_value(), !c.message.has_value());
        if (c.message) {
            EXPECT_EQ(checked.error().message, *c.message);
        }
    }
    // One band step anywhere in the plan counts, here in second place. The answer says nothing
    // about validity: a band step beside a volume is refused by the check above.
    EXPECT_TRUE(planHasEQBandStep(recognitionPlan({volume, gain()})));
    EXPECT_FALSE(planHasEQBandStep(recognitionPlan({volume})));
}

} // namespace
} // namespace corvane
