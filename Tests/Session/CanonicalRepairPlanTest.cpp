// Sealing a repair plan: the digest covers everything but "digest" and "plan_id" and is reproduced by
// re-writing the answered text; every sealing gets a new identifier; a document that cannot be written
// gives no plan.

#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Session/CanonicalRepairPlan.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using nlohmann::json;

namespace {

// A document as it looks before sealing, without "plan_id" and "digest", which sealing adds. The
// same steps serve as "steps" and "preview".
json sealedPlanDocument() {
    json steps = json::array({{{"id", "output_main_output.target.a"}, {"kind", "main_output"},
                               {"dependencies", json::array()}, {"blocked_reasons", {"exact_target_routing_adapter_unavailable"}}}});
    return json{{"schema", std::string(kRepairPlanSchema)},
                {"read_only", true},
                {"requires_plan_confirmation", true},
                {"approved_policy", {{"schema", "corvane_repair_policy.v1"}, {"targets", json::array()}}},
                {"approved_names", json::array()},
                {"baseline_snapshot_id", "snap_1"},
                {"steps", steps},
                {"preview", steps},
                {"reasons", {"exact_target_routing_adapter_unavailable"}},
                {"executable", false},
                {"path", "/Users/me/Song.logicx"}};
}

TEST(CanonicalRepairPlanSeal, DigestIsReproducedFromTheAnsweredText) {
    // The identifier source is passed in, which lets other tests supply fixed texts. The plan's id
    // is "plan_" followed by what the source returns.
    auto plan = sealCanonicalRepairPlan(sealedPlanDocument(), makeRandomUUIDString);
    ASSERT_TRUE(plan.has_value()) << plan.error();
    EXPECT_TRUE(std::regex_match(plan->id, std::regex("plan_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << plan->id;
    // SHA-256 gives 32 bytes, hence 64 lower-case hex digits.
    EXPECT_TRUE(std::regex_match(plan->digest, std::regex("[0-9a-f]{64}"))) << plan->digest;

    auto answered = json::parse(plan->json);
    EXPECT_EQ(answered["plan_id"], plan->id);
    EXPECT_EQ(answered["digest"], plan->digest);
    // The answered text is compact and stays on one line.
    EXPECT_EQ(plan->json.find('\n'), std::string::npos);
    // As a verifier does it: strip both members, write compactly with sorted keys, hash.
    answered.erase("digest");
    answered.erase("plan_id");
    auto rewritten = writeJSON(answered, true);
    ASSERT_TRUE(rewritten.has_value());
    EXPECT_EQ(sha256Hex(*rewritten), plan->digest);
    // The parsed document still holds both members here, so the function has to leave them out
    // itself to arrive at the same digest.
    EXPECT_EQ(canonicalPlanDigest(json::parse(plan->json)), plan->digest);
}

// Two sealings of equal content differ only in the identifier, which shows that the identifier
// does not enter the digest.
TEST(CanonicalRepairPlanSeal, SameContentSameDigestNewIdentifier) {
    auto first = sealCanonicalRepairPlan(sealedPlanDocument(), makeRandomUUIDString);
    auto second = sealCanonicalRepairPlan(sealedPlanDocument(), makeRandomUUIDString);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->digest, second->digest);
    EXPECT_NE(first->id, second->id);

    auto changed = sealedPlanDocument();
    // The change sits inside a nested object, so the digest must cover the whole depth of the
    // document and not only its top level.
    changed["approved_policy"]["targets"] = json::array({{{"handle", "a"}, {"track_ref", "trk_1"}}});
    auto third = sealCanonicalRepairPlan(changed, makeRandomUUIDString);
    ASSERT_TRUE(third.has_value());
    EXPECT_NE(third->digest, first->digest);
}

TEST(CanonicalRepairPlanSeal, ResealingTheAnsweredDocumentKeepsTheDigest) {
    auto first = sealCanonicalRepairPlan(sealedPlanDocument(), [] { return std::string("A"); });
    ASSERT_TRUE(first.has_value());
    // The input already carries plan_A and its digest. Sealing must ignore both when hashing and
    // then replace them, or the digest would depend on how often a plan was sealed.
    auto again = sealCanonicalRepairPlan(json::parse(first->json), [] { return std::string("B"); });
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->digest, first->digest);
    EXPECT_EQ(again->id, "plan_B");
}

TEST(CanonicalRepairPlanSeal, UnwritableDocumentGivesNoPlan) {
    auto document = sealedPlanDocument();
    // The bytes FF and FE never occur in valid UTF-8, so the document cannot be written as JSON
    // text.
    document["baseline_snapshot_id"] = std::string("\xff\xfe");
    EXPECT_FALSE(sealCanonicalRepairPlan(document, makeRandomUUIDString).has_value());
    // An array has no members to which an identifier and digest could be added, so it gives no
    // plan either.
    EXPECT_FALSE(sealCanonicalRepairPlan(json::array(), makeRandomUUIDString).has_value());
}

} // namespace
