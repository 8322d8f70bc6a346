/*
 * Pins how a track operation may name its target: by a stable target_ref, or by an index backed by
 * an expected name. checkSingleTargetBinding looks for the two bindings being mixed, and
 * enforceIndexBindingPolicy decides from the policy whether the index may be used, comparing the
 * name with the live track names where the policy asks for it. Both return an empty optional to
 * let the call go on and a ToolResult to refuse it, so EXPECT_FALSE here means admitted.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Tools/Registry/TrackTargetBinding.hpp"

using namespace corvane;
namespace TTB = corvane::TrackTargetBinding;
using nlohmann::json;

namespace {

// Wraps a fixed map as a reader of live names. The outer optional says whether there is a reader,
// the inner one whether its read succeeded. The map is captured by copy, so the reader may outlive
// the argument.
std::optional<HandlerDependencies::LiveTrackNames> liveNames(HandlerDependencies::TrackNames map) {
    return HandlerDependencies::LiveTrackNames([map] { return std::optional(map); });
}

// For calls that must refuse: checks that a result is there and is flagged as an error, then
// parses its text for comparison by field.
json body(const std::optional<ToolResult>& result) {
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(result->isError);
    return json::parse(result->text);
}

} // namespace

TEST(TrackTargetBinding, SingleBindingCheck) {
    auto refusal = TTB::checkSingleTargetBinding(IndexBindingPolicy::corroborated, "track.delete",
                                                 json{{"target_ref", "trk_1"}, {"expected_name", "Bass"}});
    ASSERT_TRUE(refusal.has_value());
    // The whole text is compared once, so wording, key order and the absence of spaces are pinned
    // too.
    EXPECT_EQ(refusal->text,
              "{\"error\":\"invalid_params\",\"hint\":\"expected_name cannot be combined with target_ref \u2014 supply "
              "exactly one binding: target_ref (stable identity) or expected_name (index corroboration)\",\"operation\":"
              "\"track.delete\",\"safe_to_retry\":true,\"state\":\"C\",\"success\":false,\"write_attempted\":false}");
    // A blank or non-string expected_name does not count as a binding, so target_ref stands alone
    // and nothing clashes.
    EXPECT_FALSE(TTB::checkSingleTargetBinding(IndexBindingPolicy::corroborated, "track.delete",
                                               json{{"target_ref", "t"}, {"expected_name", "   "}}));
    EXPECT_FALSE(TTB::checkSingleTargetBinding(IndexBindingPolicy::corroborated, "track.delete",
                                               json{{"target_ref", "t"}, {"expected_name", 3}}));
    // The clash is judged under the corroborated policy only. The other two policies, and no
    // policy, let both fields through.
    for (auto policy : {std::optional(IndexBindingPolicy::refRequired), std::optional(IndexBindingPolicy::legacyIndexAllowed),
                        std::optional<IndexBindingPolicy>()}) {
        EXPECT_FALSE(TTB::checkSingleTargetBinding(policy, "op", json{{"target_ref", "t"}, {"expected_name", "Bass"}}));
    }
}

TEST(TrackTargetBinding, PolicyEnforcement) {
    // Here the presence of target_ref is enough: even the number 1 passes, and no reader is
    // needed.
    EXPECT_FALSE(TTB::enforceIndexBindingPolicy(IndexBindingPolicy::refRequired, "op", json{{"target_ref", 1}}, 0, {}));
    // The name does match the live track at index 4, and the call is still refused, because this
    // policy takes no name in place of a reference.
    auto refRequired = body(TTB::enforceIndexBindingPolicy(IndexBindingPolicy::refRequired, "logic_plugins.x",
                                                           json{{"expected_name", "Bass"}}, 4, liveNames({{4, "Bass"}})));
    EXPECT_EQ(refRequired["error"], "stable_target_required");
    EXPECT_EQ(refRequired["requested_index"], 4);
    EXPECT_EQ(refRequired["write_attempted"], false);

    // Without a name the refusal asks for corroboration, although the reader is missing as well.
    auto bare = body(TTB::enforceIndexBindingPolicy(IndexBindingPolicy::corroborated, "track.delete", json::object(), 2, {}));
    EXPECT_EQ(bare["error"], "index_binding_corroboration_required");
    EXPECT_EQ(bare["what_was_attempted"], "bind track.delete to index 2");

    // Both pass without a reader; under no policy even a given name goes unchecked.
    EXPECT_FALSE(TTB::enforceIndexBindingPolicy(IndexBindingPolicy::legacyIndexAllowed, "op", json::object(), 2, {}));
    EXPECT_FALSE(TTB::enforceIndexBindingPolicy(std::nullopt, "op", json{{"expected_name", "x"}}, 2, {}));
}

TEST(TrackTargetBinding, Corroboration) {
    // Fixes the policy and operation so that each case varies the parameters, the index and the
    // live names.
    auto corroborated = [](json params, std::int64_t index, std::optional<HandlerDependencies::LiveTrackNames> live) {
        return TTB::enforceIndexBindingPolicy(IndexBindingPolicy::corroborated, "track.delete", params, index, live);
    };
    // Blanks around the live name are ignored: " Bass " at index 1 agrees with "Bass".
    EXPECT_FALSE(corroborated(json{{"expected_name", "Bass"}}, 1, liveNames({{0, "Drums"}, {1, " Bass "}})));
    // Canonically equivalent names agree (precomposed against decomposed e-acute).
    EXPECT_FALSE(corroborated(json{{"expected_name", "Caf\u00e9"}}, 0, liveNames({{0, "Cafe\u0301"}})));

    // Case counts, so "bass" does not agree with "Bass". The refusal reports the name that was
    // seen.
    auto mismatch = body(corroborated(json{{"expected_name", "bass"}}, 1, liveNames({{1, "Bass"}})));
    EXPECT_EQ(mismatch["error"], "target_identity_mismatch");
    EXPECT_EQ(mismatch["reason"], "name_mismatch");
    EXPECT_EQ(mismatch["observed_track_name"], "Bass");
    EXPECT_EQ(mismatch["safe_to_retry"], false);

    // Index 5 does carry the name, but so does index 2, so the name cannot confirm which track is
    // meant. Both indices are reported in ascending order.
    auto ambiguous = body(corroborated(json{{"expected_name", "Bass"}}, 5, liveNames({{2, "Bass"}, {5, "Bass"}})));
    EXPECT_EQ(ambiguous["error"], "ambiguous_target_name");
    EXPECT_EQ(ambiguous["ambiguous_track_indices"], json::array({2, 5}));
    EXPECT_EQ(ambiguous["what_was_observed"], "live track name 'Bass' appeared at indices 2, 5");

    // Four ways of having no name for index 3: the index is not in the map, the map is empty,
    // there is no reader, or the read fails. They share one refusal, with a null observed name.
    for (auto live : {liveNames({{0, "Bass"}}), liveNames({}), std::optional<HandlerDependencies::LiveTrackNames>(),
                      std::optional<HandlerDependencies::LiveTrackNames>([] { return std::optional<HandlerDependencies::TrackNames>(); })}) {
        auto unreadable = body(corroborated(json{{"expected_name", "Bass"}}, 3, live));
        EXPECT_EQ(unreadable["reason"], "header_unreadable");
        EXPECT_TRUE(unreadable["observed_track_name"].is_null());
        EXPECT_EQ(unreadable["hint"],
                  "track.delete refused: the live track header at index 3 could not be read, so expected_name 'Bass' "
                  "could not be corroborated \u2014 an unreadable surface is never treated as agreement");
    }
}
