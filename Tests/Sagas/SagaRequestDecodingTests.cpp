// The strict reading of saga requests: every refusal with its exact message and in its order, the
// limits at their edges, the normalised parameters, and the plan hash over the normalised plan.

#include "Corvane/Sagas/Engine/SagaRequestDecoding.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <regex>

namespace corvane {
namespace {

using nlohmann::json;

// Builds a step that is well formed apart from whatever `params` brings in, with an inverse that
// names the same operation as the step. A case then spoils a single part, so the refusal it
// expects can come from that part alone. Pass `valueParameter` where the operation's value goes by
// another name, such as "enabled" for a mute or "name" for a rename.
json decodingStep(const char* operation, json params, const char* valueParameter = "value") {
    return json{{"operation_id", operation},
                {"target_ref", "trk_A"},
                {"params", std::move(params)},
                {"expected_inverse", {{"operation_id", operation}, {"value_parameter", valueParameter}}}};
}

// The value is taken as json and not as a double, so a case can also pass text, a Boolean or an
// integer. The default 0.5 lies inside the accepted range.
json decodingVolume(json value = 0.5) { return decodingStep("mixer.set_volume", json{{"value", std::move(value)}}); }

// Both arguments are plain json and nothing is checked here, which lets a case put an object where
// the steps belong or a number where the key belongs.
json decodingPlan(json steps, json key = "key-1") {
    return json{{"steps", std::move(steps)}, {"idempotency_key", std::move(key)}};
}

// A step whose params the decoder keeps as given, to test the value limits alone.
json decodingFree(json params) { return decodingStep("mixer.set_send_output_verified", std::move(params), "destination"); }

// `levels` objects nested inside the params, the innermost holding an integer.
json decodingNested(int levels) {
    // The integer starts at depth 0 and each pass wraps it in one more object. With `levels` 2 the
    // result is {"x":{"x":1}}, so the integer sits at depth 2. The tests use 4, which the decoder
    // accepts, and 5, which it refuses. With 0 the bare integer would come back, which is no
    // params object at all.
    json value = 1;
    for (int level = 0; level < levels; ++level) value = json{{"x", value}};
    return value;
}

// A send level step, whose level and expected current level are both text, the latter a minus sign
// with the infinity character. A plan of this step may carry confirmed_plan_hash, while a plan of
// one plain volume step with that key is refused.
json decodingSendLevel() {
    return json{{"operation_id", "mixer.set_send_level_verified"},
                {"target_ref", "mix_A"},
                {"params", {{"ordinal", 0}, {"level_db", "-6"}, {"expected_current", "-\u221E"}}},
                {"expected_inverse", {{"operation_id", "mixer.set_send_level_verified"}, {"value_parameter", "level_db"}}}};
}

// Takes the object by value, so the caller's copy stays as it was and calls can be nested to set
// several keys. A key that exists is overwritten and one that doesn't is added, which serves both
// wrong values and unknown keys.
json decodingWith(json object, const char* key, json value) {
    object[key] = std::move(value);
    return object;
}

// The counterpart for missing keys. It too works on its own copy, and erasing a key that isn't
// there changes nothing.
json decodingWithout(json object, const char* key) {
    object.erase(key);
    return object;
}

// Most cases hold one fault and pin its message. A few hold several at once, and there the
// expected message shows which rule runs first, so reordering the decoder's checks breaks them
// even if no message changes.
TEST(SagaRequestDecoding, EachRefusalNamesItsPathInTheOrderTheRulesRun) {
    const std::string e2 = "\u00e9"; // two UTF-8 bytes
    // The entries are integers, so each of them is also a malformed step. The case built on this
    // leaves out the key as well, yet expects the count message: the limit of 16 is checked before
    // the key and before any step is read.
    json seventeen = json::array();
    for (int i = 0; i < 17; ++i) seventeen.push_back(i);
    // One entry over the limit; the same array with 32 entries passes in the next test.
    json manyEntries = json::array();
    for (int i = 0; i < 33; ++i) manyEntries.push_back(i);
    // Used twice, once nested under "o" and once as the params themselves, because the limit of 32
    // members holds for the outermost object too.
    json manyMembers = json::object();
    for (int i = 0; i < 33; ++i) manyMembers["k" + std::to_string(i)] = i;
    // Swaps the expected inverse of a valid volume step. Everything else in that step is sound, so
    // decoding gets as far as the inverse.
    auto inverse = [](json value) {
        auto step = decodingVolume();
        step["expected_inverse"] = std::move(value);
        return step;
    };
    struct Case {
        const char* name;
        json params;
        std::string message;
    };
    // The rows follow the order of the checks: plan keys, confirmed hash, steps, idempotency key,
    // then each step's keys, operation, target, params and inverse, and last the rules for whole
    // workflows. The first row breaks three rules and must report the unknown keys, sorted
    // although zeta was given first. The string of 4096 bytes passes the limit for a single
    // string, but {"s":"..."} adds 8 bytes around it, so 4104 exceeds the limit of 4096 for the
    // encoded params.
    const std::vector<Case> cases = {
        {"unknown plan keys come first, sorted", json{{"zeta", 1}, {"alpha", 2}, {"idempotency_key", 5}},
         "plan contains unknown keys: alpha, zeta"},
        {"a null confirmed hash", decodingWith(decodingPlan(json::array()), "confirmed_plan_hash", nullptr),
         "confirmed_plan_hash must be a string"},
        {"no steps", json{{"idempotency_key", "k"}}, "plan 'steps' must be an array"},
        {"steps as an object", decodingPlan(json::object()), "plan 'steps' must be an array"},
        {"seventeen malformed steps and no key", json{{"steps", seventeen}},
         "plan 'steps' must contain at most 16 entries"},
        {"no key", decodingWithout(decodingPlan(json::array()), "idempotency_key"),
         "'idempotency_key' must be a non-empty string"},
        {"a key of spaces and line breaks", decodingPlan(json::array(), " \n\t "),
         "'idempotency_key' must be a non-empty string"},
        {"a key that is a number", decodingPlan(json::array(), 7), "'idempotency_key' must be a non-empty string"},
        {"a key of 257 UTF-8 bytes", decodingPlan(json::array(), [&] {
             // One byte for the "a" and 128 times two bytes make 257 bytes in only 129 characters.
             // A limit that counted characters would let this key through.
             std::string key = "a";
             for (int i = 0; i < 128; ++i) key += e2;
             return key;
         }()),
         "'idempotency_key' must be at most 256 UTF-8 bytes"},
        {"a step that is no object", decodingPlan(json::array({decodingVolume(), 3})), "steps[1] must be an object"},
        {"unknown step keys", decodingPlan(json::array({decodingWith(decodingWith(decodingVolume(), "zeta", 1), "beta", 2)})),
         "steps[0] contains unknown keys: beta, zeta"},
        {"an unknown operation", decodingPlan(json::array({decodingWith(decodingVolume(), "operation_id", "mixer.volume")})),
         "steps[0].operation_id is invalid"},
        {"an operation of another case",
         decodingPlan(json::array({decodingWith(decodingVolume(), "operation_id", "Mixer.set_volume")})),
         "steps[0].operation_id is invalid"},
        {"no operation", decodingPlan(json::array({decodingWithout(decodingVolume(), "operation_id")})),
         "steps[0].operation_id is invalid"},
        {"a null target reference", decodingPlan(json::array({decodingWith(decodingVolume(), "target_ref", nullptr)})),
         "steps[0].target_ref must be a string"},
        {"a target reference of 257 bytes",
         decodingPlan(json::array({decodingWith(decodingVolume(), "target_ref", std::string(257, 'r'))})),
         "steps[0].target_ref must be at most 256 UTF-8 bytes"},
        {"no params", decodingPlan(json::array({decodingWithout(decodingVolume(), "params")})),
         "steps[0].params must be an object"},
        {"params as an array", decodingPlan(json::array({decodingWith(decodingVolume(), "params", json::array())})),
         "steps[0].params must be an object"},
        {"a value at depth five", decodingPlan(json::array({decodingFree(decodingNested(5))})),
         "steps[0].params exceeds maximum nesting depth"},
        {"a string of 4097 bytes", decodingPlan(json::array({decodingFree(json{{"s", std::string(4097, 's')}})})),
         "steps[0].params contains an oversized string"},
        {"an array of 33 entries", decodingPlan(json::array({decodingFree(json{{"a", manyEntries}})})),
         "steps[0].params contains too many array entries"},
        {"an object of 33 members", decodingPlan(json::array({decodingFree(json{{"o", manyMembers}})})),
         "steps[0].params contains too many object entries"},
        {"params of 33 members", decodingPlan(json::array({decodingFree(manyMembers)})),
         "steps[0].params contains too many object entries"},
        {"a key of 129 bytes", decodingPlan(json::array({decodingFree(json{{std::string(129, 'k'), 1}})})),
         "steps[0].params contains an oversized key"},
        {"a NaN", decodingPlan(json::array({decodingFree(json{{"n", std::numeric_limits<double>::quiet_NaN()}})})),
         "steps[0].params contains a non-finite number"},
        {"an infinity in an array",
         decodingPlan(json::array({decodingFree(json{{"n", json::array({1, -std::numeric_limits<double>::infinity()})}})})),
         "steps[0].params contains a non-finite number"},
        {"binary data", decodingPlan(json::array({decodingFree(json{{"b", json::binary({1, 2, 3})}})})),
         "steps[0].params must not contain binary data"},
        {"a string of 4096 bytes with its key", decodingPlan(json::array({decodingFree(json{{"s", std::string(4096, 's')}})})),
         "steps[0].params must encode to at most 4096 bytes"},
        {"a volume given as text", decodingPlan(json::array({decodingVolume("0.5")})),
         "steps[0].params.value must be a finite number"},
        {"a volume without value", decodingPlan(json::array({decodingStep("mixer.set_volume", json::object())})),
         "steps[0].params.value must be a finite number"},
        {"a volume given as a Boolean", decodingPlan(json::array({decodingVolume(true)})),
         "steps[0].params.value must be a finite number"},
        {"a volume above 1", decodingPlan(json::array({decodingVolume(1.0001)})),
         "steps[0].params.value is outside the supported range"},
        {"a pan below -1", decodingPlan(json::array({decodingStep("mixer.set_pan", json{{"value", -1.5}})})),
         "steps[0].params.value is outside the supported range"},
        {"a volume with another key",
         decodingPlan(json::array({decodingStep("mixer.set_volume", json{{"value", 0.5}, {"target_ref", "x"}})})),
         "steps[0].params contains unknown keys: target_ref"},
        {"a mute of 1", decodingPlan(json::array({decodingStep("tracks.mute", json{{"enabled", 1}}, "enabled")})),
         "steps[0].params.enabled must be a literal boolean"},
        {"a solo as text", decodingPlan(json::array({decodingStep("tracks.solo", json{{"enabled", "true"}}, "enabled")})),
         "steps[0].params.enabled must be a literal boolean"},
        {"an empty name", decodingPlan(json::array({decodingStep("tracks.rename", json{{"name", ""}}, "name")})),
         "steps[0].params.name must be a non-empty string"},
        {"a name of 129 characters",
         decodingPlan(json::array({decodingStep("tracks.rename", json{{"name", std::string(129, 'n')}}, "name")})),
         "steps[0].params.name must be 128 characters or fewer"},
        {"no expected inverse", decodingPlan(json::array({decodingWithout(decodingVolume(), "expected_inverse")})),
         "steps[0].expected_inverse must be an object"},
        {"unknown inverse keys",
         decodingPlan(json::array({inverse(json{{"operation_id", "mixer.set_volume"}, {"value_parameter", "value"}, {"x", 1}})})),
         "steps[0].expected_inverse contains unknown keys: x"},
        {"an unknown inverse operation",
         decodingPlan(json::array({inverse(json{{"operation_id", "mixer.undo"}, {"value_parameter", "value"}})})),
         "steps[0].expected_inverse.operation_id is invalid"},
        {"a value parameter that is no text",
         decodingPlan(json::array({inverse(json{{"operation_id", "mixer.set_volume"}, {"value_parameter", 3}})})),
         "steps[0].expected_inverse.value_parameter must be a string"},
        {"a value parameter of 65 bytes",
         decodingPlan(json::array({inverse(json{{"operation_id", "mixer.set_volume"}, {"value_parameter", std::string(65, 'v')}})})),
         "steps[0].expected_inverse.value_parameter must be at most 64 UTF-8 bytes"},
        {"a confirmed hash on a plain volume plan",
         decodingWith(decodingPlan(json::array({decodingVolume()})), "confirmed_plan_hash", "abc"),
         "confirmed_plan_hash belongs only to a supported confirmed workflow"},
        {"one Compressor step",
         decodingPlan(json::array({decodingStep("plugins.set_param_verified",
                                                json{{"param", "threshold"}, {"unit", "%"}, {"value", 40}, {"expected_before", 30}})})),
         "the selected workflow requires exactly threshold and limiter_on on one occupied insert"},
    };
    for (const auto& c : cases) {
        // Adds the case name to any failure below, since the line number is the same for all
        // cases.
        SCOPED_TRACE(c.name);
        auto decoded = decodeSagaPlanRequest(c.params);
        // This has to stop the test, because error() may only be read when there is no value.
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().kind, SagaWireError::Case::invalid);
        // Compares the whole message, including the step index and the path, so a change of
        // wording in the decoder has to be made here as well.
        EXPECT_EQ(decoded.error().message, c.message);
    }
}

// The counterpart to the refusals: values exactly on a limit must decode. Together the two tests
// fix each shared limit from both sides, for example 32 and 33 array entries, or 16 and 17 steps.
TEST(SagaRequestDecoding, LimitsPassAtTheirEdgesAndParamsAreNormalised) {
    json thirtyTwo = json::array();
    for (int i = 0; i < 32; ++i) thirtyTwo.push_back(i);
    json sixteen = json::array();
    for (int i = 0; i < 16; ++i) sixteen.push_back(decodingVolume());
    // Passes only if the name limit of 128 counts characters. Counted in bytes this name would be
    // twice too long, unlike the idempotency key, whose limit does count bytes.
    std::string longName;
    for (int i = 0; i < 128; ++i) longName += "\u00e9"; // 128 characters, 256 bytes
    // 254 single bytes and one character of two bytes give exactly 256 bytes.
    std::string key256(254, 'k');
    key256 += "\u00e9";
    struct Case {
        const char* name;
        json params;
    };
    // Some rows mark where the rules are looser than one might expect. A plan without steps is
    // valid, target_ref may be left out, and a name of spaces is accepted although a key of spaces
    // is refused. A confirmed hash may be empty here: the decoder wants a string in a plan that
    // supports it and doesn't refuse one for being blank.
    const std::vector<Case> cases = {
        {"an empty plan", decodingPlan(json::array())},
        {"sixteen steps", decodingPlan(sixteen)},
        {"a key of exactly 256 bytes", decodingPlan(json::array(), key256)},
        {"an integer at depth four", decodingPlan(json::array({decodingFree(decodingNested(4))}))},
        {"an array of 32 entries", decodingPlan(json::array({decodingFree(json{{"a", thirtyTwo}})}))},
        {"a step without target reference", decodingPlan(json::array({decodingWithout(decodingVolume(), "target_ref")}))},
        {"a name of 128 two-byte characters",
         decodingPlan(json::array({decodingStep("tracks.rename", json{{"name", longName}}, "name")}))},
        {"a name of spaces", decodingPlan(json::array({decodingStep("tracks.rename", json{{"name", "   "}}, "name")}))},
        {"a pan of -1", decodingPlan(json::array({decodingStep("mixer.set_pan", json{{"value", -1}})}))},
        {"an empty confirmed hash on a send level plan",
         decodingWith(decodingPlan(json::array({decodingSendLevel()})), "confirmed_plan_hash", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeSagaPlanRequest(c.params);
        // The message is streamed only when the expectation fails, so error() isn't touched on a
        // decoded plan. EXPECT lets the remaining cases run after a failure.
        EXPECT_TRUE(decoded.has_value()) << decoded.error().message;
    }

    // The volume is the integer 1 and the key has a space at each end, to show what decoding
    // changes and what it leaves alone.
    auto decoded = decodeSagaPlanRequest(json{{"steps", json::array({decodingVolume(1)})}, {"idempotency_key", " key "}});
    ASSERT_TRUE(decoded.has_value());
    // Blank characters count only when deciding whether a key is empty. The key itself is kept as
    // sent, so " key " and "key" are different keys.
    EXPECT_EQ(decoded->idempotencyKey, " key ");
    EXPECT_FALSE(decoded->canonicalPlanID.has_value());
    ASSERT_EQ(decoded->steps.size(), 1u);
    const auto& step = decoded->steps.front();
    EXPECT_EQ(step.operationID, OperationID::mixerSetVolume);
    ASSERT_TRUE(step.targetRef.has_value());
    EXPECT_EQ(step.targetRef->rawValue, "trk_A");
    ASSERT_TRUE(step.params.contains("value"));
    // The integer 1 has become the floating-point 1.0. The plan hash relies on this, since
    // otherwise 1 and 1.0 would be written differently and the same request would hash to two
    // values.
    EXPECT_TRUE(step.params.at("value").is_number_float());
    EXPECT_EQ(step.params.at("value").get<double>(), 1.0);
    EXPECT_EQ(step.expectedInverse, (SagaExpectedInverse{OperationID::mixerSetVolume, "value"}));
}

// Here `steps` is an unknown key, although a plan request must have it. The key itself follows the
// same rules as in a plan: blank is refused, and outer spaces are kept.
TEST(SagaRequestDecoding, AKeyRequestTakesOnlyItsKey) {
    struct Case {
        const char* name;
        json params;
        // Set when decoding should succeed, and then `message` is not looked at; empty when a
        // refusal with `message` is expected.
        std::optional<std::string> key;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"a key", json{{"idempotency_key", " k "}}, " k ", ""},
        {"another key besides", json{{"idempotency_key", "k"}, {"steps", 1}}, std::nullopt,
         "request contains unknown keys: steps"},
        {"a blank key", json{{"idempotency_key", ""}}, std::nullopt, "'idempotency_key' must be a non-empty string"},
        {"no key", json::object(), std::nullopt, "'idempotency_key' must be a non-empty string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = decodeIdempotencyKeyRequest(c.params);
        if (c.key) {
            ASSERT_TRUE(decoded.has_value());
            EXPECT_EQ(*decoded, *c.key);
        } else {
            ASSERT_FALSE(decoded.has_value());
            EXPECT_EQ(decoded.error().message, c.message);
        }
    }
}

TEST(SagaPlanHash, CoversTheNormalisedPlanAndItsKeyAndNeverMatchesAnUnwritablePlan) {
    // Goes through the decoder instead of building a SagaPlan by hand, so that the hash is taken
    // over normalised params. The check inside has to be EXPECT, since ASSERT returns nothing and
    // can't stand in a lambda that returns a plan; value_or supplies an empty plan after a
    // failure.
    auto plan = [](json value, const char* key) {
        auto decoded = decodeSagaPlanRequest(decodingPlan(json::array({decodingVolume(std::move(value))}), key));
        EXPECT_TRUE(decoded.has_value());
        return decoded.value_or(SagaPlan{});
    };
    const auto hash = plan(1, "k").computePlanHash();
    // regex_match has to cover the whole text, so this demands exactly 64 lowercase hex digits
    // with nothing before or after.
    EXPECT_TRUE(std::regex_match(hash, std::regex("[0-9a-f]{64}"))) << hash;
    // Decoding the same request again gives the same hash, so nothing specific to one decoded
    // object enters it.
    EXPECT_EQ(plan(1, "k").computePlanHash(), hash);
    EXPECT_EQ(plan(1.0, "k").computePlanHash(), hash);
    EXPECT_NE(plan(1, "k2").computePlanHash(), hash);
    EXPECT_NE(plan(0.5, "k").computePlanHash(), hash);
    // Changes only the canonical digest, which must count towards the hash even when the steps and
    // the key are equal.
    auto canonical = plan(1, "k");
    canonical.canonicalDigest = "d";
    EXPECT_NE(canonical.computePlanHash(), hash);

    // Infinity is put in after decoding because the decoder would refuse it. JSON has no way to
    // write it, so this plan can't be encoded for hashing.
    auto unwritable = plan(1, "k");
    unwritable.steps.front().params["value"] = std::numeric_limits<double>::infinity();
    const auto first = unwritable.computePlanHash();
    const auto second = unwritable.computePlanHash();
    EXPECT_TRUE(first.starts_with("unencodable:")) << first;
    // The same object asked twice gives two different answers. A plan that can't be written
    // therefore matches no hash, not even its own earlier one, and can't pass for a plan seen
    // before.
    EXPECT_NE(first, second);
}

} // namespace
} // namespace corvane
