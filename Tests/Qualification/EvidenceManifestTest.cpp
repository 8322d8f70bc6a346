// The bundle's index: its kinds, its strict reading (a flaw anywhere leaves the whole document
// unused), its sorted evidence form, the digest over the bytes as stored, and where each file lies.

#include "Corvane/Qualification/Evidence/EvidenceManifest.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// A namespace of its own: the program is compiled in batches, and these helpers must not meet
// another file's of the same name.
namespace corvane::test::evidence_manifest {
namespace {

using json = nlohmann::json;
using Kind = EvidenceManifest::Kind;

const std::string digestOne(64, '1');
const std::string digestTwo(64, '2');

// Leaves `schema` and the case manifest's path at their defaults, which the encoding test then
// expects to find in the bytes. The two entries differ in path and kind but share case and axis;
// later tests alter them by index, so their order matters.
EvidenceManifest sampleManifest() {
    EvidenceManifest m;
    m.binarySHA256 = digestOne;
    m.caseManifestSHA256 = digestTwo;
    m.waiversSHA256 = EvidenceManifest::digest("[\n\n]");
    const QualificationAxis axis{LogicVariant::desktop, QualificationLocale::enUS, SetupProfile::core, CacheState::cold,
                                 ProjectFixture::empty};
    m.files = {{"evidence/operation-transport.play.json", digestTwo, "in-process/transport.play", digestOne, axis,
                Kind::caseEvidence},
               {"raw-transcript.json", digestOne, "in-process/transport.play", digestOne, axis, Kind::rawTranscript}};
    return m;
}

// Each call gives a fresh tree, so one test row's change cannot reach the next. The encoded result
// is dereferenced unchecked, which relies on the sample being encodable.
json sampleJSON() { return json::parse(*sampleManifest().encode()); }

TEST(EvidenceManifest, KindsHaveExactlySixTexts) {
    const std::pair<Kind, const char*> texts[] = {
        {Kind::caseEvidence, "case_evidence"},
        {Kind::operationResponse, "operation_response"},
        {Kind::readbackResponse, "readback_response"},
        {Kind::rawTranscript, "raw_transcript"},
        {Kind::publicTranscript, "public_transcript"},
        {Kind::mutationRestoreCompensation, "mutation_restore_compensation"},
    };
    // The loop below visits just the rows written here. Comparing the counts makes a newly added
    // kind fail the test until it gets its own row.
    ASSERT_EQ(allCases<Kind>().size(), std::size(texts));
    for (const auto& [kind, text] : texts) {
        EXPECT_EQ(rawValue(kind), text);
        EXPECT_EQ(fromRawValue<Kind>(text), kind);
    }
    // Near misses: other capitals, a shortened word, a trailing space and no text at all. Matching
    // is exact, with no trimming or case folding.
    for (const char* other : {"Case_Evidence", "transcript", "case_evidence ", "", "CASE_EVIDENCE"})
        EXPECT_FALSE(fromRawValue<Kind>(other)) << other;
}

TEST(EvidenceManifest, EncodesWithSortedKeysAndDecodesToTheSameDocument) {
    const auto manifest = sampleManifest();
    const auto bytes = manifest.encode();
    ASSERT_TRUE(bytes);
    // Keys sorted at every level, and the paths' "/" written as it is.
    const std::vector<std::string> documentKeys{"\"binary_sha256\"", "\"case_manifest_path\"", "\"case_manifest_sha256\"",
                                                "\"files\"", "\"schema\"", "\"waivers_sha256\""};
    // Each search starts where the previous key was found, so a key written too early is missed.
    // If "schema" stood before "files", for instance, the search from "files" would run to the end
    // and give `npos`.
    std::size_t at = 0;
    for (const auto& key : documentKeys) {
        auto found = bytes->find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " out of order in\n" << *bytes;
        at = found;
    }
    // The search restarts at the first brace after "files", inside the first entry.
    // "binary_sha256" is also a key of the document itself, and a search from the top would find
    // that one instead.
    const auto entryStart = bytes->find("{", bytes->find("\"files\""));
    at = entryStart;
    for (const char* key : {"\"axis\"", "\"binary_sha256\"", "\"case_id\"", "\"kind\"", "\"path\"", "\"sha256\""}) {
        auto found = bytes->find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " out of order in\n" << *bytes;
        at = found;
    }
    EXPECT_NE(bytes->find("\"evidence/operation-transport.play.json\""), std::string::npos);
    // These texts also fix the spacing, with a blank on both sides of the colon. A compact form
    // would decode equally well but fail here.
    EXPECT_NE(bytes->find("\"schema\" : \"qualification-evidence-manifest/v3\""), std::string::npos);
    EXPECT_NE(bytes->find("\"case_manifest_path\" : \"case-manifest.json\""), std::string::npos);

    auto decoded = EvidenceManifest::decode(*bytes);
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(*decoded, manifest);
    // Encoding the decoded value has to give back the very same bytes. Equality of the two values
    // alone would not show a change in layout.
    EXPECT_EQ(decoded->encode(), bytes);
}

// Takes three texts that hold the same members as the stored form but differ in bytes. Each
// decodes to the sample, and each has another digest, so a digest must be taken from the bytes as
// stored and never from a document decoded and written again.
TEST(EvidenceManifest, OtherWhitespaceDecodesEqualButDigestsDifferently) {
    const auto stored = *sampleManifest().encode();
    const std::string compact = sampleJSON().dump();
    // A `json` object keeps its keys sorted, so `dump()` cannot produce another order. The outer
    // object is therefore joined from dumped parts, with "waivers_sha256" first and
    // "binary_sha256" last.
    const std::string reordered = [] {
        // The same members written in another key order, by hand.
        const auto doc = sampleJSON();
        std::string text = "{\"waivers_sha256\":" + doc["waivers_sha256"].dump() + ",\"files\":" + doc["files"].dump() +
                           ",\"schema\":" + doc["schema"].dump() + ",\"case_manifest_sha256\":" +
                           doc["case_manifest_sha256"].dump() + ",\"case_manifest_path\":" +
                           doc["case_manifest_path"].dump() + ",\"binary_sha256\":" + doc["binary_sha256"].dump() + "}";
        return text;
    }();
    for (const auto& other : {compact, reordered, stored + "\n"}) {
        auto decoded = EvidenceManifest::decode(other);
        ASSERT_TRUE(decoded) << other;
        EXPECT_EQ(*decoded, sampleManifest());
        EXPECT_NE(EvidenceManifest::digest(other), EvidenceManifest::digest(stored));
    }
    // The digest is of the bytes: 64 lower-case hexadecimal digits.
    EXPECT_EQ(EvidenceManifest::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// Each row makes one change to a valid document, so a row that still decoded would point to
// exactly one unchecked condition. The rows cover absent members, wrong JSON types and texts
// outside a fixed vocabulary, both in the document and inside an entry or its axis.
TEST(EvidenceManifest, AnyFlawMakesTheWholeDocumentUndecodable) {
    struct Case {
        const char* name;
        std::function<void(json&)> change;
    };
    const Case cases[] = {
        {"kind with capitals", [](json& d) { d["files"][1]["kind"] = "Case_Evidence"; }},
        {"kind the bare word transcript", [](json& d) { d["files"][1]["kind"] = "transcript"; }},
        {"kind not a string", [](json& d) { d["files"][0]["kind"] = 0; }},
        {"no waivers_sha256", [](json& d) { d.erase("waivers_sha256"); }},
        {"no schema", [](json& d) { d.erase("schema"); }},
        {"no binary_sha256", [](json& d) { d.erase("binary_sha256"); }},
        {"no case_manifest_path", [](json& d) { d.erase("case_manifest_path"); }},
        {"no case_manifest_sha256", [](json& d) { d.erase("case_manifest_sha256"); }},
        {"no files", [](json& d) { d.erase("files"); }},
        {"files an object", [](json& d) { d["files"] = json::object(); }},
        {"waivers_sha256 null", [](json& d) { d["waivers_sha256"] = nullptr; }},
        {"schema a number", [](json& d) { d["schema"] = 3; }},
        {"an entry not an object", [](json& d) { d["files"][1] = "raw-transcript.json"; }},
        {"entry without path", [](json& d) { d["files"][1].erase("path"); }},
        {"entry without sha256", [](json& d) { d["files"][1].erase("sha256"); }},
        {"entry without case_id", [](json& d) { d["files"][1].erase("case_id"); }},
        {"entry without binary_sha256", [](json& d) { d["files"][1].erase("binary_sha256"); }},
        {"entry without axis", [](json& d) { d["files"][1].erase("axis"); }},
        {"entry without kind", [](json& d) { d["files"][1].erase("kind"); }},
        {"entry axis a string", [](json& d) { d["files"][0]["axis"] = "desktop/en-US/core/cold/empty"; }},
        {"entry axis missing a field", [](json& d) { d["files"][0]["axis"].erase("fixture"); }},
        {"entry axis outside its vocabulary", [](json& d) { d["files"][0]["axis"]["locale"] = "en-GB"; }},
        {"entry path a number", [](json& d) { d["files"][0]["path"] = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = sampleJSON();
        c.change(doc);
        EXPECT_FALSE(EvidenceManifest::decode(doc.dump()));
    }
    // These fail at different depths: text that is no JSON, JSON that is not an object, and an
    // object with a good "files" member but without the other members.
    for (const char* text : {"", "[]", "not json", "{\"files\":[]}"})
        EXPECT_FALSE(EvidenceManifest::decode(text)) << text;
}

TEST(EvidenceManifest, UnlistedKeysAreIgnoredAndTextsKeptExactly) {
    auto doc = sampleJSON();
    doc["comment"] = "written by hand";
    doc["files"][0]["size"] = 12;
    // Paths are texts, compared as written: an odd one decodes as it is (resolving it is the reader's).
    doc["files"][1]["path"] = "evidence//x.json";
    // The decoder requires "schema" to be present and a string but does not compare its value.
    // Code that depends on a certain version has to check the decoded field itself.
    doc["schema"] = "qualification-evidence-manifest/v2";
    auto decoded = EvidenceManifest::decode(doc.dump());
    ASSERT_TRUE(decoded) << decoded.error().description();
    EXPECT_EQ(decoded->files.size(), 2u);
    EXPECT_EQ(decoded->files[1].path, "evidence//x.json");
    EXPECT_EQ(decoded->schema, "qualification-evidence-manifest/v2");
    // An empty file list is a list.
    doc["files"] = json::array();
    // The altered document is reused, now with no entries. This marks the border to the previous
    // test, where a missing "files" member or an object in its place is refused.
    EXPECT_TRUE(EvidenceManifest::decode(doc.dump()));
}

TEST(EvidenceManifest, PerCaseFilesAreNamedFromTheirOperationOrAxis) {
    namespace L = EvidenceBundleLayout;
    // An axis text has slashes, which would create subdirectories, so they become hyphens:
    // "desktop/en-US/core/cold/empty" turns into "axis-desktop-en-US-core-cold-empty.json". An
    // operation's dot is kept. The suffixes "-response", "-readback" and "-health" keep the files
    // of one operation or axis apart.
    const std::pair<std::string, std::string> names[] = {
        {L::operationEvidence("transport.play"), "evidence/operation-transport.play.json"},
        {L::operationResponse("transport.play"), "evidence/operation-transport.play-response.json"},
        {L::operationReadback("transport.play"), "evidence/operation-transport.play-readback.json"},
        {L::axisEvidence("desktop/en-US/core/cold/empty"), "evidence/axis-desktop-en-US-core-cold-empty.json"},
        {L::axisHealth("desktop/ko-KR/full/warm/large"), "evidence/axis-desktop-ko-KR-full-warm-large-health.json"},
    };
    for (const auto& [built, expected] : names)
        EXPECT_EQ(built, expected);
}

} // namespace
} // namespace corvane::test::evidence_manifest
