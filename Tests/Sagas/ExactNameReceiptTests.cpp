// The exact rename's answers without the exact proof: reading the writer's answer back, the receipt
// of a write the rename could not keep proving, and the stale-target refusal before any write.

#include <gtest/gtest.h>

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameReceipts.hpp"

namespace corvane::testing {
namespace {

namespace N = ExactTrackNameAdapter;
using nlohmann::json;

// The desired name is the old one plus a blank and a four-byte UTF-8 character, so an answer that
// stops at "Bass" does not match and the comparison has to handle non-ASCII text.
const N::Action kRename{TargetReference{"prj_1"}, TargetReference{"trk_2"}, "Bass", "Bass \xF0\x9F\x8E\xB8"};

TEST(ExactRenameAnswer, TheWritersAnswerIsReadAsWritten) {
    struct Case {
        std::string name;
        std::string text;
        bool response;
        // These four flags are judged apart. A refusal needs state C with a Boolean false in
        // write_attempted, an attempt needs a Boolean true, writeOrNoOp also accepts a no-op, and
        // the claim looks at state, verified, before and observed but not at write_attempted.
        bool refused, attempted, writeOrNoOp, claims;
    };
    const json verified{{"state", "A"},        {"verified", true},    {"write_attempted", true},
                        {"before", "Bass"},    {"observed", kRename.desiredAfter}};
    // Derives an answer from the verified one, so a row shows only what differs. A null erases its
    // key, which is how a row expresses a missing field; a field holding JSON null cannot be built
    // this way.
    auto with = [&](json changes) {
        json j = verified;
        for (auto& [k, v] : changes.items()) {
            if (v.is_null()) j.erase(k);
            else j[k] = v;
        }
        return j.dump();
    };
    // Text in place of a Boolean counts as neither true nor false. With write_attempted "false"
    // under state C the answer is not a refusal and not an attempt, and "verified" given as text
    // defeats the claim although the attempt still counts.
    const std::vector<Case> cases{
        {"a verified write of the exact name", verified.dump(), true, false, true, true, true},
        {"not JSON", "Renamed.", false, false, false, false, false},
        {"a JSON array", "[1,2]", false, false, false, false, false},
        {"a bare string", "\"A\"", false, false, false, false, false},
        {"refused before the write", with({{"state", "C"}, {"write_attempted", false}}), true, true, false, false, false},
        {"state C without write_attempted", with({{"state", "C"}, {"write_attempted", nullptr}}), true, false, false,
         false, false},
        {"state C with the write attempted", with({{"state", "C"}}), true, false, true, true, false},
        {"state C with write_attempted as text", with({{"state", "C"}, {"write_attempted", "false"}}), true, false,
         false, false, false},
        {"verified given as text", with({{"verified", "true"}}), true, false, true, true, false},
        {"state B", with({{"state", "B"}}), true, false, true, true, false},
        {"observed differs by case", with({{"observed", "bass \xF0\x9F\x8E\xB8"}}), true, false, true, true, false},
        {"observed with a trailing blank", with({{"observed", kRename.desiredAfter + " "}}), true, false, true, true,
         false},
        {"before is another name", with({{"before", "Bass 2"}}), true, false, true, true, false},
        {"before missing", with({{"before", nullptr}}), true, false, true, true, false},
        {"a no-op", with({{"via", "no-op"}, {"write_attempted", false}}), true, false, false, true, true},
        {"nothing written and no no-op", with({{"write_attempted", false}}), true, false, false, false, true},
        {"a no-op that says it wrote", with({{"via", "no-op"}}), true, false, true, true, true},
    };
    for (const auto& c : cases) {
        // The tool result is marked as no error for each row, so the expected flags have to come
        // from the text alone.
        auto answer = N::readWriteAnswer(makeToolResult(c.text, false));
        EXPECT_EQ(answer.response.has_value(), c.response) << c.name;
        EXPECT_EQ(answer.refusedBeforeWrite, c.refused) << c.name;
        EXPECT_EQ(answer.writeAttempted, c.attempted) << c.name;
        EXPECT_EQ(answer.writeOrNoOp, c.writeOrNoOp) << c.name;
        EXPECT_EQ(answer.claimsExactName(kRename), c.claims) << c.name;
    }
    // The flags above do not show the names themselves, so the two strings are checked once on the
    // unchanged answer.
    auto answer = N::readWriteAnswer(makeToolResult(verified.dump(), false));
    EXPECT_EQ(answer.before, std::optional<std::string>("Bass"));
    EXPECT_EQ(answer.observed, std::optional<std::string>(kRename.desiredAfter));
}

TEST(ExactRenameAnswer, AnUnprovenVerifiedWriteBecomesStateBWithTheRereadHint) {
    // The writer claims a verified write, but the name it observed is "Bass 2". The extra reason,
    // error and hint are there to show which of the writer's fields survive the rewriting.
    const json writer{{"success", true},          {"state", "A"},          {"verified", true},
                      {"write_attempted", true},  {"before", "Bass"},       {"observed", "Bass 2"},
                      {"reason", "x"},            {"error", "y"},          {"hint", "the writer's hint"},
                      {"operation", "track.rename"}};
    const auto written = makeToolResult(writer.dump(), false);
    auto receipt = N::unprovenReceipt(writer, written, false, std::string("Bass"), std::string("Bass 2"));
    EXPECT_EQ(receipt.status, N::Status::attemptedUnverified);
    EXPECT_EQ(receipt.before, std::optional<std::string>("Bass"));
    EXPECT_EQ(receipt.after, std::optional<std::string>("Bass 2"));
    // Without proof the receipt offers neither a reference to go on with nor an inverse to run,
    // though it still reports both names.
    EXPECT_FALSE(receipt.survivingReference);
    EXPECT_FALSE(receipt.inverse);
    // The writer's result was built as no error, so the receipt itself has to raise this flag.
    EXPECT_TRUE(receipt.result.isError);
    auto j = json::parse(receipt.result.text);
    // The whole object is compared, so a leftover key fails the test as surely as a wrong one.
    // State A becomes B, verified becomes false, reason and hint are replaced and error is
    // dropped; success, write_attempted, both names and the operation stay.
    const json expected{{"success", true},         {"verified", false},     {"state", "B"},
                        {"reason", "readback_unavailable"},                {"write_attempted", true},
                        {"before", "Bass"},        {"observed", "Bass 2"}, {"hint", std::string(N::kRereadHint)},
                        {"operation", "track.rename"}};
    EXPECT_EQ(j, expected);
}

TEST(ExactRenameAnswer, AnyOtherAnswerIsPassedOnAsTheWriterGaveIt) {
    struct Case {
        std::string name;
        std::optional<json> response;
        bool refused;
        N::Status status;
    };
    // A verified flag without a state is not enough to have the answer rewritten, and a state of
    // the wrong type is passed on instead of throwing. The status follows the refused flag: the
    // one row that sets it is the one rejected before the write.
    const std::vector<Case> cases{
        {"no response", std::nullopt, false, N::Status::attemptedUnverified},
        {"an empty object", json::object(), false, N::Status::attemptedUnverified},
        {"state B", json{{"state", "B"}, {"verified", false}}, false, N::Status::attemptedUnverified},
        {"state as a number", json{{"state", 1}}, false, N::Status::attemptedUnverified},
        {"no state", json{{"verified", true}}, false, N::Status::attemptedUnverified},
        {"the writer refused", json{{"state", "C"}, {"write_attempted", false}}, true, N::Status::rejectedBeforeWrite},
    };
    for (const auto& c : cases) {
        // A missing response stands for text that did not parse, so its tool result holds plain
        // text. The refused flag doubles as the error flag, which lets the loop check that both
        // values of isError are passed on.
        const auto written = makeToolResult(c.response ? c.response->dump() : "not json", c.refused);
        auto receipt = N::unprovenReceipt(c.response, written, c.refused, std::nullopt, std::nullopt);
        EXPECT_EQ(receipt.status, c.status) << c.name;
        // Comparing the raw text and not parsed JSON also catches an answer that was parsed and
        // written out again in another form.
        EXPECT_EQ(receipt.result.text, written.text) << c.name;
        EXPECT_EQ(receipt.result.isError, written.isError) << c.name;
        EXPECT_FALSE(receipt.inverse) << c.name;
    }
}

// The receipt is built from the action alone, with no writer's answer to draw on, so both names
// must be absent.
TEST(ExactRenameAnswer, TheStaleTargetRefusalNamesTheTargetAndWritesNothing) {
    auto receipt = N::staleTargetReceipt(kRename);
    EXPECT_EQ(receipt.status, N::Status::rejectedBeforeWrite);
    EXPECT_FALSE(receipt.before);
    EXPECT_FALSE(receipt.after);
    EXPECT_FALSE(receipt.survivingReference);
    EXPECT_FALSE(receipt.inverse);
    EXPECT_TRUE(receipt.result.isError);
    auto j = json::parse(receipt.result.text);
    // The refused reference is the track's, trk_2, and not the project's, prj_1. Whole-object
    // equality also rules out extra fields such as before or observed.
    EXPECT_EQ(j, (json{{"success", false},
                       {"state", "C"},
                       {"error", "stale_target_reference"},
                       {"hint", std::string(N::kStaleTargetHint)},
                       {"operation", "track.rename"},
                       {"target_ref", "trk_2"},
                       {"write_attempted", false}}));
}

} // namespace
} // namespace corvane::testing
