// Generated identifiers in recorded transcripts become placeholders numbered per prefix.

#include "Corvane/Qualification/Transport/QualificationTranscriptNormalizer.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

namespace N = QualificationTranscriptNormalizer;
using Direction = QualificationWireFrame::Direction;

const std::string A = "0b9c5a2e-1111-4a4a-8b8b-000000000001";
const std::string B = "0b9c5a2e-2222-4a4a-8b8b-000000000002";
const std::string C = "0b9c5a2e-3333-4a4a-8b8b-00000000000c";

TEST(QualificationTranscriptNormalizer, IdentifiersGetOnePlaceholderEachNumberedPerPrefix) {
    // The three frames share one numbering. A is the first trk_ seen and gets 0 in the operation
    // id and in both payloads; B is the first mix_ and also gets 0, as each prefix counts for
    // itself; C is the second trk_ and gets 1.
    const std::vector<QualificationWireFrame> frames = {
        {0, Direction::request, "operation_probe.trk_" + A, R"({"target_ref":"trk_)" + A + "\"}"},
        {1, Direction::response, "operation_probe", "trk_" + A + " mix_" + B + " trk_" + C},
        {2, Direction::notification, "", ""},
    };
    auto normalized = N::normalizeFrames(frames);
    ASSERT_EQ(normalized.size(), 3u);
    EXPECT_EQ(normalized[0], (QualificationWireFrame{0, Direction::request, "operation_probe.trk_<NORM:0>",
                                                     R"({"target_ref":"trk_<NORM:0>"})"}));
    EXPECT_EQ(normalized[1], (QualificationWireFrame{1, Direction::response, "operation_probe",
                                                     "trk_<NORM:0> mix_<NORM:0> trk_<NORM:1>"}));
    EXPECT_EQ(normalized[2], frames[2]);
}

TEST(QualificationTranscriptNormalizer, OnlyWholePrefixesAfterANonWordCharacterMatch) {
    std::string upper = C;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string text;
        std::string expected;
    };
    // A letter, digit or underscore before the prefix prevents a match, so ins_ right after A's
    // last digit stays. The identifier takes exactly 36 characters: 35 are too few, and ff after
    // them is left over. Upper-case hex digits match but count as another identifier, while an
    // upper-case TRK_ does not match.
    const Case cases[] = {
        {"Xtrk_" + A, "Xtrk_" + A},
        {"_trk_" + A, "_trk_" + A},
        {"9trk_" + A, "9trk_" + A},
        {"TRK_" + A, "TRK_" + A},
        {"trk_" + A.substr(0, 35), "trk_" + A.substr(0, 35)},
        {"\"/: trk_" + A, "\"/: trk_<NORM:0>"},
        {"crvqx_" + A + "ff", "crvqx_<NORM:0>ff"},
        {"prj_" + A + "ins_" + B, "prj_<NORM:0>ins_" + B},
        {"trk_" + C + " trk_" + upper, "trk_<NORM:0> trk_<NORM:1>"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // A new state for each case starts every prefix at 0 again.
        N::State state;
        EXPECT_EQ(N::normalizeText(c.text, state), c.expected) << c.text;
    }
}

} // namespace
} // namespace corvane::test
