// The promotion verification command's options, the JSON form of every reason, and
// the result it answers for a list of reasons.

#include "Corvane/Qualification/Promotion/PromotionVerification.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::test::promotion_verification {
namespace {

using Reason = PromotionRejectionReason;
using Kind = PromotionRejectionReason::Kind;
using Rejection = VerificationOutput::Rejection;

// The braces select the iterator-range constructor, because a pointer to a C string pointer cannot
// become a std::string; each literal is copied into the vector.
std::vector<std::string> words(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// Forty hex digits, the shortest commit the table below accepts.
const std::string commit40(40, 'a');

// Missing options are reported in a fixed order: attestation, release version, binary digest,
// commit. The first absent one wins, whatever the order of the arguments, so giving only the
// commit and version still names --attestation.
TEST(PromotionVerificationOptions, RequiredInOrderTheCommitCheckedTheListSplit) {
    // One digit short of an accepted commit.
    const std::string hex39(39, 'a');
    // Exactly 40 characters, so only the final non-hex letter can cause the refusal.
    const std::string with_g = std::string(39, 'a') + "g";
    // Upper case is accepted and must come back unchanged, not lowered.
    const std::string upper64(64, 'F');
    struct Case {
        std::vector<std::string> arguments;
        // Compared as a whole, so an error must match in its contents and not merely be an error.
        std::expected<VerifyOptions, RunnerError> expected;
    };
    // The first three values repeat those in all() below, and the two must be changed together.
    // "v3.x" and "not a digest" show that parsing passes the version and digest through unchecked;
    // of the four required values, only the commit's form is tested here.
    auto options = [](std::string commit, std::set<std::string> artifacts) {
        return VerifyOptions{"dir/a.json", "v3.x", "not a digest", std::move(commit), std::move(artifacts)};
    };
    auto all = [](std::string commit) {
        return std::vector<std::string>{"--attestation", "dir/a.json", "--release-version", "v3.x",
                                        "--expected-binary-sha256", "not a digest", "--expected-commit", std::move(commit)};
    };
    // The base is taken by value, so the extra arguments go onto a copy.
    auto with = [&](std::vector<std::string> base, std::initializer_list<const char*> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // In the list row, "  a.json ,, b.json\n," splits at commas into four pieces. Trimming, which
    // includes the line feed, leaves "a.json", "", "b.json" and "", and the empty ones are
    // dropped. A list of commas alone therefore gives an empty set, not an error. An option given
    // last without its value is reported as missing, just like an absent required one.
    const std::vector<Case> cases = {
        {{}, std::unexpected(RunnerError::missingOption("--attestation"))},
        {words({"--expected-commit", "x", "--release-version", "1"}), std::unexpected(RunnerError::missingOption("--attestation"))},
        {words({"--attestation", "a.json"}), std::unexpected(RunnerError::missingOption("--release-version"))},
        {words({"--attestation", "a.json", "--release-version", "1"}),
         std::unexpected(RunnerError::missingOption("--expected-binary-sha256"))},
        {words({"--attestation", "a.json", "--release-version", "1", "--expected-binary-sha256", "x"}),
         std::unexpected(RunnerError::missingOption("--expected-commit"))},
        {all(hex39), std::unexpected(RunnerError::invalidOption("--expected-commit", hex39))},
        {all(with_g), std::unexpected(RunnerError::invalidOption("--expected-commit", with_g))},
        {all(std::string(41, 'a')), std::unexpected(RunnerError::invalidOption("--expected-commit", std::string(41, 'a')))},
        {all(commit40), options(commit40, {})},
        {all(upper64), options(upper64, {})},
        {with(all(commit40), {"--required-artifacts", "  a.json ,, b.json\n,"}), options(commit40, {"a.json", "b.json"})},
        {with(all(commit40), {"--required-artifacts", ",,,"}), options(commit40, {})},
        {with(all(commit40), {"--required-artifacts", "raw-transcript.json"}), options(commit40, {"raw-transcript.json"})},
        {with(all(commit40), {"--verbose"}), std::unexpected(RunnerError::invalidArguments("Unknown option: --verbose"))},
        {with(all(commit40), {"--attestation", "b.json"}),
         std::unexpected(RunnerError::invalidArguments("Duplicate option: --attestation"))},
        {with(all(commit40), {"--required-artifacts"}), std::unexpected(RunnerError::missingOption("--required-artifacts"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PromotionVerification::parseVerifyOptions(c.arguments), c.expected) << ::testing::PrintToString(c.arguments);
}

// The expected fields are positional: reason, case, key, name, expected, actual. Empty braces mean
// the reason does not fill that field.
TEST(PromotionVerificationOutput, EveryReasonMapsToItsKeys) {
    struct Case {
        Reason reason;
        Rejection expected;
    };
    // Two different words, so a mapping that swapped the sides would fail.
    const std::string e = "expected", a = "actual";
    // Some rows do not map one to one. summaryCountMismatch takes the actual count before the
    // expected one, so ("total", 141, 140) gives expected "140" and actual "141", both as strings.
    // A lone detail, as in evidenceBindingMismatch, lands in actual, and atlasDriftRefused also
    // supplies a fixed case name of its own.
    const std::vector<Case> cases = {
        {Reason::of(Kind::requiredCaseFailed, "c1"), {"requiredCaseFailed", "c1", {}, {}, {}, {}}},
        {Reason::of(Kind::requiredCombinationNotQualified, "desktop/ko-KR/core/cold/empty"),
         {"requiredCombinationNotQualified", {}, "desktop/ko-KR/core/cold/empty", {}, {}, {}}},
        {Reason::of(Kind::missingArtifact, "n"), {"missingArtifact", {}, {}, "n", {}, {}}},
        {Reason::of(Kind::requiredArtifactSchemaInvalid, "n"), {"requiredArtifactSchemaInvalid", {}, {}, "n", {}, {}}},
        {Reason::pair(Kind::binarySHAMismatch, e, a), {"binarySHAMismatch", {}, {}, {}, e, a}},
        {Reason::pair(Kind::binarySHAUnparseable, e, a), {"binarySHAUnparseable", {}, {}, {}, e, a}},
        {Reason::pair(Kind::releaseCommitMismatch, e, a), {"releaseCommitMismatch", {}, {}, {}, e, a}},
        {Reason::of(Kind::expiredWaiver, "c"), {"expiredWaiver", "c", {}, {}, {}, {}}},
        {Reason::of(Kind::waiverForUnknownCase, "c"), {"waiverForUnknownCase", "c", {}, {}, {}, {}}},
        {Reason::of(Kind::waiverForPassingCase, "c"), {"waiverForPassingCase", "c", {}, {}, {}, {}}},
        {Reason::waiverForNonWaivedCase("c", QualificationStatus::notQualified),
         {"waiverForNonWaivedCase", "c", {}, {}, {}, "not_qualified"}},
        {Reason::of(Kind::waivedCaseMissingWaiver, "c"), {"waivedCaseMissingWaiver", "c", {}, {}, {}, {}}},
        {Reason::invalidWaiver("c", "owningIssue"), {"invalidWaiver", "c", "owningIssue", {}, {}, {}}},
        {Reason::of(Kind::duplicateWaiver, "c"), {"duplicateWaiver", "c", {}, {}, {}, {}}},
        {Reason::of(Kind::duplicateCaseID, "c"), {"duplicateCaseID", "c", {}, {}, {}, {}}},
        {Reason::summaryCountMismatch("total", 141, 140), {"summaryCountMismatch", {}, "total", {}, "140", "141"}},
        {Reason::pair(Kind::releaseVersionMismatch, e, a), {"releaseVersionMismatch", {}, {}, {}, e, a}},
        {Reason::pair(Kind::releaseVersionUnparseable, e, a), {"releaseVersionUnparseable", {}, {}, {}, e, a}},
        {Reason::of(Kind::evidenceBindingMismatch, "evidence path set"),
         {"evidenceBindingMismatch", {}, {}, {}, {}, "evidence path set"}},
        {Reason::of(Kind::requiredOperationNotSatisfied, "tracks.rename"),
         {"requiredOperationNotSatisfied", {}, "tracks.rename", {}, {}, {}}},
        {Reason::of(Kind::atlasDriftRefused, "drifted"), {"atlasDriftRefused", "atlas.drift_diff", {}, {}, {}, "drifted"}},
        {Reason::of(Kind::provenanceSignatureMissing), {"provenanceSignatureMissing", {}, {}, {}, {}, {}}},
        {Reason::of(Kind::provenanceSignatureInvalid), {"provenanceSignatureInvalid", {}, {}, {}, {}, {}}},
        {Reason::of(Kind::trustedProvenanceKeyUnavailable), {"trustedProvenanceKeyUnavailable", {}, {}, {}, {}, {}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Rejection::from(c.reason), c.expected) << c.expected.reason;
}

// Some checks read the raw text, since parsing discards whitespace, key order and escape style;
// the parsed comparisons cover the values.
TEST(PromotionVerificationOutput, TheDecisionIsOneSortedDocumentAndOneLineFeed) {
    // No reasons means promotable, with exit code 0 and an empty array rather than an absent key.
    auto empty = PromotionVerification::promotionResult({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->exitCode, 0);
    EXPECT_EQ(empty->stderrText, "");
    EXPECT_EQ(nlohmann::json::parse(empty->stdoutText), (nlohmann::json{{"promotable", true}, {"rejections", nlohmann::json::array()}}));
    // The array must be the last member, with its closing bracket directly before the final
    // brace's line.
    EXPECT_TRUE(empty->stdoutText.ends_with("]\n}\n") || empty->stdoutText.ends_with("[]\n}\n")) << empty->stdoutText;

    // The kinds are deliberately not in alphabetical order: sorting applies to object keys, while
    // the rejections keep the order given.
    const std::vector<Reason> reasons = {
        Reason::of(Kind::evidenceBindingMismatch, "mutation restore binding: no record for tracks.rename"),
        Reason::summaryCountMismatch("total", 141, 140),
        Reason::of(Kind::missingArtifact, "evidence/atlas-drift-diff.json"),
    };
    auto result = PromotionVerification::promotionResult(reasons);
    ASSERT_TRUE(result);
    // A refusal changes the exit code, but it is still an answer on standard output, so standard
    // error stays empty.
    EXPECT_EQ(result->exitCode, 1);
    EXPECT_EQ(result->stderrText, "");
    const auto& text = result->stdoutText;
    ASSERT_TRUE(text.ends_with("}\n") && !text.ends_with("\n\n")) << text;
    // JSON allows a slash to be written with or without a backslash, and both parse alike, so only
    // the raw text can show that paths stay unescaped.
    EXPECT_EQ(text.find("\\/"), std::string::npos) << text;
    EXPECT_NE(text.find("evidence/atlas-drift-diff.json"), std::string::npos) << text;
    // Pretty-printed, keys in code-point order, absent keys left out rather than null.
    EXPECT_GT(std::ranges::count(text, '\n'), 10) << text;
    // nlohmann::json sorts object keys itself, so the order written can be seen only by position
    // in the text.
    EXPECT_LT(text.find("\"promotable\""), text.find("\"rejections\""));
    const auto second = text.find("\"summaryCountMismatch\"");
    // Searching backwards finds the opening brace of this rejection. That works because the object
    // is flat, with no other brace between its start and the reason.
    const auto secondStart = text.rfind('{', second);
    // Starting at that brace skips the "actual" key of the first rejection, which would otherwise
    // be found instead.
    EXPECT_LT(text.find("\"actual\"", secondStart), text.find("\"expected\"", secondStart));
    EXPECT_LT(text.find("\"expected\"", secondStart), text.find("\"key\"", secondStart));
    // The reason's value comes after "key", which makes the full order actual, expected, key,
    // reason.
    EXPECT_LT(text.find("\"key\"", secondStart), second);
    EXPECT_EQ(text.find("null"), std::string::npos);
    // In these nested braces a list of pairs that each start with a string becomes an object, and
    // the list of such objects becomes an array, whose order counts in the comparison.
    EXPECT_EQ(nlohmann::json::parse(text),
              (nlohmann::json{{"promotable", false},
                              {"rejections",
                               {{{"reason", "evidenceBindingMismatch"},
                                 {"actual", "mutation restore binding: no record for tracks.rename"}},
                                {{"reason", "summaryCountMismatch"}, {"key", "total"}, {"expected", "140"}, {"actual", "141"}},
                                {{"reason", "missingArtifact"}, {"name", "evidence/atlas-drift-diff.json"}}}}}));
}

} // namespace
} // namespace corvane::test::promotion_verification
