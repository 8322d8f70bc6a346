/*
 * Checks the refusal texts of the verified plug-in operations as a client receives them. Each test
 * asks a payload builder for JSON text, parses it with one shared helper, then compares values
 * and, in three tests, the complete key list against a fixed five-key envelope. Two builders make
 * a refusal from scratch or from evidence. The third replaces an earlier result, and its tests pin
 * which keys survive, which are overwritten and which vanish. Key lists are taken before single
 * values are looked up, because a lookup on mutable JSON inserts a missing key.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedPluginPayloads.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

using namespace corvane;
using nlohmann::json;
using Ch = AccessibilityChannel;
using HonestContract::FailureError;

namespace {

// With exceptions turned off, unreadable text comes back as a discarded value instead of a throw,
// so the expectation can print the offending text. The failure is recorded but the caller carries
// on.
json parsed(const std::string& text) {
    auto value = json::parse(text, nullptr, false);
    EXPECT_FALSE(value.is_discarded()) << text;
    return value;
}

// The default JSON object keeps its keys in a sorted map, so this list is already in ascending
// order and can be compared directly with a sorted expectation.
std::vector<std::string> keysOf(const json& object) {
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
    return keys;
}

const std::vector<std::string> kEnvelopeC{"error", "hc_schema", "state", "success", "verified"};

// Takes the list by value, appends the envelope and sorts the whole. Duplicates are kept, so a
// caller must name only keys outside the envelope: naming "error" again would make the expected
// list one entry too long.
std::vector<std::string> withEnvelope(std::vector<std::string> keys) {
    keys.insert(keys.end(), kEnvelopeC.begin(), kEnvelopeC.end());
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

TEST(VerifiedPluginPayloads, InvalidParameterFailureHasExactlyFiveKeysOverTheStateCEnvelope) {
    auto r = parsed(Ch::invalidParameterFailure("logic_plugins.set_param_verified", "param must be text"));
    // Five named keys plus five of the envelope make ten. Equality of the lists fails on an extra
    // key as well as on a missing one.
    EXPECT_EQ(keysOf(r), withEnvelope({"operation", "safe_to_retry", "what_was_attempted", "what_was_observed",
                                       "write_attempted"}));
    EXPECT_EQ(r["state"], "C");
    EXPECT_EQ(r["hc_schema"], 2);
    EXPECT_EQ(r["error"], "invalid_params");
    EXPECT_EQ(r["success"], false);
    EXPECT_EQ(r["operation"], "logic_plugins.set_param_verified");
    EXPECT_EQ(r["what_was_attempted"], "validate request parameters");
    EXPECT_EQ(r["what_was_observed"], "param must be text");
    EXPECT_EQ(r["safe_to_retry"], false);
    EXPECT_EQ(r["write_attempted"], false);
}

TEST(VerifiedPluginPayloads, WindowRefusalKeepsItsOwnKeysOverResolutionEvidence) {
    // Two of these keys collide with the refusal's own and carry the opposite or another value, so
    // the checks below show which side wins. Only candidate_count has no counterpart.
    json evidence{{"what_was_observed", "from the census"}, {"safe_to_retry", true}, {"candidate_count", 2}};
    auto r = parsed(VerifiedPluginPayloads::windowRefusal("logic_plugins.set_param_verified", json{{"track", 1}},
                                                          "the held slider was replaced", evidence));
    EXPECT_EQ(r["error"], "window_identity_unresolved");
    EXPECT_EQ(r["state"], "C");
    EXPECT_EQ(r["what_was_observed"], "the held slider was replaced");
    EXPECT_EQ(r["what_was_attempted"], "resolve one plugin window before writing");
    EXPECT_EQ(r["safe_to_retry"], false);
    EXPECT_EQ(r["write_attempted"], false);
    EXPECT_EQ(r["target_identity"], (json{{"track", 1}}));
    EXPECT_EQ(r["candidate_count"], 2) << "evidence the payload does not name is kept";
}

// The replacing failure keeps cleanup evidence and nothing else of the result it replaces.
TEST(VerifiedPluginPayloads, FailurePayloadKeepsOnlyCleanupEvidence) {
    // The earlier result mixes kept and dropped keys. The three plugin_view_ entries hold a text,
    // a Boolean and a null, so keeping them can't depend on the value's type. plugin_vie, one
    // letter short of their common start, must be dropped along with observed_raw and
    // target_identity.
    json previous = json::parse(HonestContract::encodeVerifiedV2(json{
        {"observed_raw", 0.5},
        {"parameter_read_status", "read"},
        {"editor_close_observed", true},
        {"editor_close_attempted", true},
        {"editor_cleanup_unobserved", false},
        {"editor_still_open", false},
        {"opener_action_attempted", true},
        {"recovery_hint", "Close the Compressor editor of Bass by hand."},
        {"plugin_view_restore_attempted", "text"},
        {"plugin_view_left_changed", true},
        {"plugin_view_restore_observed_structure", nullptr},
        {"plugin_vie", true},
        {"target_identity", json{{"track", 0}}},
        {"what_was_observed", "read twice"},
        {"write_attempted", false}}));
    // The flag passed here is false and in the next test true; isError comes back true both times.
    auto [text, isError] = Ch::verifiedPluginFailurePayload(previous.dump(), false,
                                                            FailureError::projectIdentityMismatch,
                                                            "logic_plugins.get_param_verified");
    EXPECT_TRUE(isError);
    auto r = parsed(text);
    EXPECT_EQ(keysOf(r), withEnvelope({"editor_cleanup_unobserved", "editor_close_attempted", "editor_close_observed",
                                       "editor_still_open", "operation", "opener_action_attempted",
                                       "parameter_read_status", "plugin_view_left_changed",
                                       "plugin_view_restore_attempted", "plugin_view_restore_observed_structure",
                                       "recovery_hint", "what_was_observed", "write_attempted"}));
    EXPECT_EQ(r["error"], "project_identity_mismatch");
    EXPECT_EQ(r["state"], "C");
    EXPECT_EQ(r["operation"], "logic_plugins.get_param_verified");
    // The key survives but its value doesn't: the earlier "read" becomes "unknown", just as "read
    // twice" gives way to the failure's own observation below.
    EXPECT_EQ(r["parameter_read_status"], "unknown");
    EXPECT_EQ(r["what_was_observed"], "the acquired target/project context ended during parameter acquisition or cleanup");
    EXPECT_EQ(r["recovery_hint"], "Close the Compressor editor of Bass by hand.");
    EXPECT_EQ(r["plugin_view_restore_attempted"], "text");
    // A lookup of an absent key would also yield null. The key list checked above is what proves
    // that the null was carried over.
    EXPECT_TRUE(r["plugin_view_restore_observed_structure"].is_null());
    EXPECT_EQ(r["editor_close_observed"], true);
    EXPECT_EQ(r["write_attempted"], false);
    EXPECT_FALSE(r.contains("safe_to_retry")) << "nothing was written, so the base payload says nothing of a retry";
}

// A write that reached Logic Pro is never reported as not attempted, whatever replaces its result.
TEST(VerifiedPluginPayloads, FailurePayloadKeepsAnAttemptedWrite) {
    struct Case {
        const char* name;
        // Held as JSON rather than bool so that a row can supply a text or a null where a Boolean
        // belongs.
        json previousWrite;
        bool written;
    };
    const std::vector<Case> cases{{"true", true, true},
                                  {"false", false, false},
                                  {"text true is not a Boolean", "true", false},
                                  {"null", nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The earlier result claims success in state A and a permitted retry. Neither may show
        // through, whichever value write_attempted has.
        json previous{{"write_attempted", c.previousWrite}, {"safe_to_retry", true}, {"state", "A"}};
        auto [text, isError] = Ch::verifiedPluginFailurePayload(previous.dump(), true,
                                                                FailureError::staleTargetReference,
                                                                "logic_plugins.set_param_verified");
        EXPECT_TRUE(isError);
        auto r = parsed(text);
        EXPECT_EQ(r["write_attempted"], c.written);
        if (c.written) {
            // Presence is asserted before the lookup, which would otherwise insert the key itself.
            ASSERT_TRUE(r.contains("safe_to_retry"));
            EXPECT_EQ(r["safe_to_retry"], false);
        } else {
            EXPECT_FALSE(r.contains("safe_to_retry")) << "a previous retry verdict never carries over";
        }
        EXPECT_EQ(r["error"], "stale_target_reference");
        EXPECT_EQ(r["state"], "C");
    }
}

TEST(VerifiedPluginPayloads, FailurePayloadOverUnreadablePreviousTextHasTheFourBaseKeys) {
    // Three inputs aren't JSON at all (empty, plain words, an object cut short); the other two
    // parse, but as an array and a string. None offers an object to take evidence from, so all
    // five must give the same nine keys.
    for (const char* previous : {"", "not json", "[1,2]", "\"text\"", "{\"recovery_hint\":"}) {
        SCOPED_TRACE(previous);
        auto [text, isError] = Ch::verifiedPluginFailurePayload(previous, false, FailureError::windowIdentityUnresolved,
                                                                "logic_plugins.get_channel_eq_state_verified");
        EXPECT_TRUE(isError);
        auto r = parsed(text);
        EXPECT_EQ(keysOf(r), withEnvelope({"operation", "parameter_read_status", "what_was_observed", "write_attempted"}));
        EXPECT_EQ(r["error"], "window_identity_unresolved");
        // Sorted keys in the text itself, whatever order the builder set them in.
        EXPECT_LT(text.find("\"error\""), text.find("\"operation\""));
        EXPECT_LT(text.find("\"operation\""), text.find("\"write_attempted\""));
    }
}
