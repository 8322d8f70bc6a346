// The judgement of a readback: each refusal in its place in the order, the two key profiles, the
// emptiness rule and the deadline-derived age limits.

#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// A namespace of its own: the program is compiled in batches, and these helpers must not meet
// another file's of the same name.
namespace corvane::test::readback_freshness {
namespace {

using namespace QualificationReadbackFreshness;
using json = nlohmann::json;

// A body that passes every step for the default profile at age 0.
json liveBody() {
    // Returned by value, so a case can spoil one field without touching the next case's body. The
    // single element in data keeps the emptiness step quiet, and age 0 is known and within the
    // limits used here, so a refusal comes from the field a case changed.
    return json{{"source", "ax_live"}, {"readable", true}, {"ax_occluded", false}, {"data", json::array({1})},
                {"cache_age_sec", 0}};
}

// The default maximum of 25 is the limit the short deadline class yields in
// AgeLimitsFollowTheDeadlineClass; tests of other classes have to pass their own.
std::string code(const std::optional<std::string>& payload, const std::optional<std::string>& uri, bool required,
                 double maximum = 25) {
    // rejectionCode gives no value for an admissible verdict, so the fallback word lets a table
    // hold passes and refusals in one column of plain strings.
    return rejectionCode(verdict(payload, uri, required, maximum)).value_or("admissible");
}

// The order pinned here is: no payload, readback not required, unreadable, occluded, not live,
// empty, age unknown, age exceeded. Bodies with two faults fix the neighbours: one that is both
// unreadable and occluded must report readback_unreadable, and one that is cached and empty must
// report readback_not_ax_live.
TEST(ReadbackFreshness, EachStepRefusesInItsOrder) {
    // Starts from a fresh live body on each call and returns its text, so edits never add up
    // between rows and the verdict goes through real parsing.
    auto with = [](std::function<void(json&)> change) {
        auto body = liveBody();
        change(body);
        return body.dump();
    };
    // A null uri stands for a readback without a URI. It is turned into an empty optional at the
    // call, because building a std::string from a null pointer is undefined.
    struct Case {
        const char* name;
        std::optional<std::string> payload;
        const char* uri;
        bool required;
        const char* expected;
    };
    // The missing payload is refused even when no readback is required, so that check must precede
    // the early acceptance. Text that is not a JSON object yields no fields: absent readable and
    // ax_occluded pass, and the absent source then gives readback_not_ax_live. In the same way
    // readable set to 0 is dropped as a non-boolean and does not refuse.
    const Case cases[] = {
        {"no payload, readback required", std::nullopt, "logic://tracks", true, "readback_cache_age_unknown"},
        {"no payload, readback not required", std::nullopt, "logic://tracks", false, "readback_cache_age_unknown"},
        {"not JSON, not required", std::string("not json"), "logic://tracks", false, "admissible"},
        {"unreadable, not required", with([](json& b) { b["readable"] = false; }), "logic://tracks", false, "admissible"},
        {"not JSON, required", std::string("not json"), "logic://tracks", true, "readback_not_ax_live"},
        {"a JSON fragment", std::string("\"ax_live\""), "logic://tracks", true, "readback_not_ax_live"},
        {"an array at the top level", json::array({liveBody()}).dump(), "logic://tracks", true, "readback_not_ax_live"},
        {"unreadable before occluded",
         with([](json& b) { b["readable"] = false; b["ax_occluded"] = true; }), "logic://tracks", true,
         "readback_unreadable"},
        {"occluded", with([](json& b) { b["ax_occluded"] = true; }), "logic://tracks", true, "readback_ax_occluded"},
        {"occluded before not live",
         with([](json& b) { b["ax_occluded"] = true; b["source"] = "cache"; }), "logic://tracks", true,
         "readback_ax_occluded"},
        {"readable and occluded absent", with([](json& b) { b.erase("readable"); b.erase("ax_occluded"); }),
         "logic://tracks", true, "admissible"},
        {"readable not a boolean passes", with([](json& b) { b["readable"] = 0; }), "logic://tracks", true, "admissible"},
        {"no source", with([](json& b) { b.erase("source"); }), "logic://tracks", true, "readback_not_ax_live"},
        {"a cached source", with([](json& b) { b["source"] = "cache"; }), "logic://tracks", true, "readback_not_ax_live"},
        {"source a number", with([](json& b) { b["source"] = 1; }), "logic://tracks", true, "readback_not_ax_live"},
        {"the mixer's live word outside the mixer", with([](json& b) { b["source"] = "ax_poll"; }), "logic://tracks",
         true, "readback_not_ax_live"},
        {"no URI takes the default profile", liveBody().dump(), nullptr, true, "admissible"},
        {"not live before empty", with([](json& b) { b["source"] = "cache"; b["data"] = json::array(); }),
         "logic://tracks", true, "readback_not_ax_live"},
        {"empty data unverified", with([](json& b) { b["data"] = json::array(); }), "logic://tracks", true,
         "readback_empty_unverified"},
        {"empty data, verified_empty false",
         with([](json& b) { b["data"] = json::array(); b["verified_empty"] = false; }), "logic://tracks", true,
         "readback_empty_unverified"},
        {"empty data verified", with([](json& b) { b["data"] = json::array(); b["verified_empty"] = true; }),
         "logic://tracks", true, "admissible"},
        {"no data key, verified", with([](json& b) { b.erase("data"); b["verified_empty"] = true; }), "logic://tracks",
         true, "admissible"},
        {"null data unverified", with([](json& b) { b["data"] = nullptr; }), "logic://tracks", true,
         "readback_empty_unverified"},
        {"an empty object as data", with([](json& b) { b["data"] = json::object(); }), "logic://tracks", true,
         "readback_empty_unverified"},
        {"the empty string is data", with([](json& b) { b["data"] = ""; }), "logic://tracks", true, "admissible"},
        {"empty before age", with([](json& b) { b["data"] = json::array(); b.erase("cache_age_sec"); }),
         "logic://tracks", true, "readback_empty_unverified"},
        {"verified empty, then the age", with([](json& b) {
             // The verified flag lifts only the emptiness refusal. The empty array gets past that
             // step, and 26 against the limit of 25 is still refused by the age step behind it.
             b["data"] = json::array(); b["verified_empty"] = true; b["cache_age_sec"] = 26; }),
         "logic://tracks", true, "readback_cache_age_exceeded"},
        {"age missing", with([](json& b) { b.erase("cache_age_sec"); }), "logic://tracks", true,
         "readback_cache_age_unknown"},
        {"age negative", with([](json& b) { b["cache_age_sec"] = -1; }), "logic://tracks", true,
         "readback_cache_age_unknown"},
        {"age a string", with([](json& b) { b["cache_age_sec"] = "5"; }), "logic://tracks", true,
         "readback_cache_age_unknown"},
        {"age null", with([](json& b) { b["cache_age_sec"] = nullptr; }), "logic://tracks", true,
         "readback_cache_age_unknown"},
        {"age a boolean", with([](json& b) { b["cache_age_sec"] = true; }), "logic://tracks", true,
         "readback_cache_age_unknown"},
        {"age at the maximum", with([](json& b) { b["cache_age_sec"] = 25; }), "logic://tracks", true, "admissible"},
        {"age past the maximum", with([](json& b) { b["cache_age_sec"] = 25.5; }), "logic://tracks", true,
         "readback_cache_age_exceeded"},
        {"the transport state resource", liveBody().dump(), "logic://transport/state", true, "admissible"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Leaves the maximum at its default of 25, which is what makes 25 the last admissible age
        // in the table and 25.5 a refused one.
        EXPECT_EQ(code(c.payload, c.uri ? std::optional<std::string>(c.uri) : std::nullopt, c.required), c.expected);
    }
}

// The URI picks the key names, and the key names decide what the verdict can see. One body is
// therefore admissible under one URI and without a source under another.
TEST(ReadbackFreshness, MixerResourcesAreReadUnderTheirOwnKeys) {
    // Carries neither readable nor ax_occluded, since their absence does not refuse. The strips
    // array counts as data although its one element is an empty object: emptiness looks at the
    // outer value, not into its elements.
    const json mixerBody{{"data_source", "ax_poll"}, {"strips", json::array({json::object()})}, {"cache_age_sec", 1.5}};
    // Holds the body as JSON instead of text, so rows can share mixerBody; it is dumped only when
    // judged.
    struct Case {
        const char* name;
        json body;
        const char* uri;
        const char* expected;
    };
    const Case cases[] = {
        {"the mixer's own keys", mixerBody, "logic://mixer", "admissible"},
        {"a strip of the mixer", mixerBody, "logic://mixer/3", "admissible"},
        {"a plain prefix test", mixerBody, "logic://mixerfoo", "admissible"},
        {"the mixer's body outside the mixer", mixerBody, "logic://tracks", "readback_not_ax_live"},
        {"a default source on the mixer",
         json{{"source", "ax_live"}, {"strips", json::array({1})}, {"cache_age_sec", 0}}, "logic://mixer",
         "readback_not_ax_live"},
        {"a stale mixer", json{{"data_source", "cache_stale"}, {"strips", json::array({1})}, {"cache_age_sec", 0}},
         "logic://mixer", "readback_not_ax_live"},
        {"the default data key does not count on the mixer",
         json{{"data_source", "ax_poll"}, {"data", json::array({1})}, {"cache_age_sec", 0}}, "logic://mixer",
         "readback_empty_unverified"},
        {"a case of its own", mixerBody, "LOGIC://MIXER", "readback_not_ax_live"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(code(c.body.dump(), std::string(c.uri), true), c.expected);
    }
    // Checks the choice of profile directly, so a wrong prefix rule shows up here apart from the
    // steps of the verdict. No URI at all means the default profile.
    EXPECT_EQ(keyProfile(std::string("logic://mixer")), mixerProfile);
    EXPECT_EQ(keyProfile(std::string("logic://tracks")), defaultProfile);
    EXPECT_EQ(keyProfile(std::nullopt), defaultProfile);
}

// Two verdicts can share a rejection code and still differ in what they carry, so these checks
// compare whole Verdict values, not just codes.
TEST(ReadbackFreshness, VerdictsCarryWhatTheyObserved) {
    auto body = liveBody();
    body["source"] = "cache";
    EXPECT_EQ(verdict(body.dump(), std::string("logic://tracks"), true, 25), Verdict::notAXLive("cache"));
    // With the key gone the verdict holds no source, which must stay distinguishable from a source
    // that was read and found to be something else.
    body.erase("source");
    EXPECT_EQ(verdict(body.dump(), std::string("logic://tracks"), true, 25), Verdict::notAXLive(std::nullopt));
    body = liveBody();
    // 90.5 has an exact double form, so the equality below is not at the mercy of rounding on its
    // way through the JSON text.
    body["cache_age_sec"] = 90.5;
    const auto exceeded = verdict(body.dump(), std::string("logic://tracks"), true, 90);
    // The observed age comes first and the limit second; swapping them would describe a readback
    // of age 90 judged against 90.5.
    EXPECT_EQ(exceeded, Verdict::cacheAgeExceeded(90.5, 90));
    EXPECT_EQ(rejectionCode(exceeded), "readback_cache_age_exceeded");
}

// A field of the wrong type is treated as absent instead of being converted: the string "5" is no
// age and the number 1 is no boolean. The verdict relies on this, as its steps see only what parse
// kept.
TEST(ReadbackFreshness, EnvelopeFieldsAreKeptOnlyWithTheirOwnType) {
    struct Case {
        const char* name;
        std::string payload;
        Envelope expected;
    };
    // The positional values are source, readable, occluded, verified empty, data is empty and age.
    // An object without the data key has empty data, while data set to 0 is present and so not
    // empty. The integer 3 is kept as the double 3.0.
    const Case cases[] = {
        {"not JSON", "{", Envelope{}},
        {"an array", "[]", Envelope{}},
        {"an empty object", "{}", Envelope{std::nullopt, std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}},
        {"every field", R"({"source":"ax_live","readable":true,"ax_occluded":false,"verified_empty":true,"data":[1],"cache_age_sec":3})",
         Envelope{"ax_live", true, false, true, false, 3.0}},
        {"a fractional age", R"({"data":[1],"cache_age_sec":0.25})",
         Envelope{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, 0.25}},
        {"wrong types and nulls",
         R"({"source":null,"readable":"true","ax_occluded":1,"verified_empty":null,"data":0,"cache_age_sec":"5"})",
         Envelope{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Envelope::parse(c.payload, "source", "data"), c.expected);
    }
    // Age 0 and no age must not collapse into one value: the verdict admits the first and refuses
    // the second as readback_cache_age_unknown.
    Envelope aged = Envelope::parse(R"({"cache_age_sec":0})", "source", "data");
    Envelope unaged = Envelope::parse("{}", "source", "data");
    EXPECT_NE(aged, unaged);
    EXPECT_EQ(aged.cacheAgeSeconds, 0.0);
}

// Only null, an array without elements and an object without members are empty. The values 0,
// false and the empty string are data, so a plain truthiness test would break this rule.
TEST(ReadbackFreshness, EmptinessOfValuesAndOfBothDataKeys) {
    const json values[] = {nullptr, json::array(), json::object(), json::array({1}), json{{"a", 1}}, "", 0, false};
    // Matched to values by index, so a value added or moved above needs the same change here; a
    // shorter list would be read past its end.
    const bool empty[] = {true, true, true, false, false, false, false, false};
    // A null pointer counts as empty without being dereferenced, unlike the entries below, which
    // point at real JSON values, including a JSON null.
    EXPECT_TRUE(isEmptyValue(nullptr));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(values[i].dump());
        EXPECT_EQ(isEmptyValue(&values[i]), empty[i]);
    }
    struct Case {
        const char* object;
        bool allEmpty;
    };
    // Both data and strips must be empty for a true result, so one filled key is enough to make it
    // false. Other keys are ignored: rows holds an element and the object still counts as empty.
    const Case cases[] = {
        {"{}", true},
        {R"({"data":null,"strips":[]})", true},
        {R"({"strips":[1]})", false},
        {R"({"data":0})", false},
        {R"({"data":[],"strips":{"a":1}})", false},
        {R"({"rows":[1]})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.object);
        EXPECT_EQ(allDataKeysEmpty(json::parse(c.object)), c.allEmpty);
    }
}

// Runs the limit from requirementFor through the verdict, so the derived number and the comparison
// are checked together: the limit itself passes and a value just above it is refused.
TEST(ReadbackFreshness, AgeLimitsFollowTheDeadlineClass) {
    struct Case {
        DeadlineClass deadline;
        double passes;
        double refused;
    };
    const Case cases[] = {{DeadlineClass::short_, 25, 26}, {DeadlineClass::medium, 90, 90.5}, {DeadlineClass::long_, 300, 300.5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.deadline)));
        // Works on a copy of a registry row, so overwriting its policy and deadline leaves the
        // shared registry alone. The registry must hold at least one row, as front() on an empty
        // container is undefined.
        OperationSpec spec = OperationRegistry::specs().front();
        spec.verification = VerificationPolicy::readbackRequired;
        spec.deadline = c.deadline;
        const auto requirement = requirementFor(spec);
        EXPECT_TRUE(requirement.required);
        auto body = liveBody();
        body["cache_age_sec"] = c.passes;
        // The derived limit has to be passed on here. With the default of 25, the medium row's age
        // of 90 would be refused although its own limit is 90.
        EXPECT_EQ(code(body.dump(), std::string("logic://tracks"), requirement.required, requirement.maximumAgeSeconds),
                  "admissible");
        body["cache_age_sec"] = c.refused;
        EXPECT_EQ(code(body.dump(), std::string("logic://tracks"), requirement.required, requirement.maximumAgeSeconds),
                  "readback_cache_age_exceeded");
    }
    // Of the three policies used in this test, only readbackRequired demands a readback; the other
    // two reach the early acceptance in the verdict once a payload is there.
    for (auto policy : {VerificationPolicy::none, VerificationPolicy::bestEffort}) {
        OperationSpec spec = OperationRegistry::specs().front();
        spec.verification = policy;
        EXPECT_FALSE(requirementFor(spec).required) << rawValue(policy);
    }
}

} // namespace
} // namespace corvane::test::readback_freshness
