// The raw, public and compensation transcripts: how they are built from the drive's frames, the rules
// a bundle's reader holds them to, and the check of one listed transcript against its manifest entry.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Runner/QualificationRunner.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace corvane::test::transcripts {
namespace {

using json = nlohmann::json;
using D = QualificationWireFrame::Direction;
using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// One frame of each direction with three generated references, one of them used in two frames and
// one in upper-case hex digits. Most tests below start from it and change one thing.
std::vector<QualificationWireFrame> wire() {
    return {{0, D::request, "handshake", R"({"id":1,"jsonrpc":"2.0","method":"initialize"})"},
            {1, D::response, "handshake",
             R"({"id":1,"jsonrpc":"2.0","result":{"a":"trk_0a1b2c3d-0000-4000-8000-000000000001","b":"mix_0A1B2C3D-0000-4000-8000-000000000009"}})"},
            {2, D::notification, "log", R"({"jsonrpc":"2.0","method":"note","params":{"t":"trk_0a1b2c3d-0000-4000-8000-000000000002","u":"trk_0a1b2c3d-0000-4000-8000-000000000001"}})"}};
}

// Encodes the frames directly rather than through encodeTranscriptArtifacts, so the rule tests can
// hand over frames that break a rule.
std::string rawBytes(const std::vector<QualificationWireFrame>& frames) {
    RawTranscriptArtifact raw;
    raw.frames = frames;
    return *QualificationRunner::encodeTranscriptArtifact(raw);
}
// Takes the payload digests from the same frames rawBytes would encode, so the two results agree
// until a test changes one of them.
std::string publicBytesOf(const std::vector<QualificationWireFrame>& frames) {
    PublicTranscriptArtifact published;
    published.frames = QualificationRunner::publicFrames(frames);
    return *QualificationRunner::encodeTranscriptArtifact(published);
}

TEST(QualificationTranscripts, BuiltFromTheNormalisedFramesInWireOrder) {
    // No records are passed, yet a compensation transcript with an empty list is still written.
    auto bytes = QualificationRunner::encodeTranscriptArtifacts(wire(), {});
    ASSERT_TRUE(bytes);
    const json raw = json::parse(bytes->raw);
    EXPECT_EQ(raw["schema"], "qualification-raw-transcript/v1");
    ASSERT_EQ(raw["frames"].size(), 3u);
    EXPECT_EQ(raw["frames"][1]["payload"],
              R"({"id":1,"jsonrpc":"2.0","result":{"a":"trk_<NORM:0>","b":"mix_<NORM:0>"}})");
    // The reference under t is the second trk_ met in the drive and gets 1, although it stands
    // first in this frame; u repeats the one from the response and keeps 0.
    EXPECT_EQ(raw["frames"][2]["payload"], R"({"jsonrpc":"2.0","method":"note","params":{"t":"trk_<NORM:1>","u":"trk_<NORM:0>"}})");
    const json published = json::parse(bytes->published);
    EXPECT_EQ(published["schema"], "qualification-public-transcript/v1");
    ASSERT_EQ(published["frames"].size(), 3u);
    // The digest is of the payload as the raw transcript holds it, with placeholders, so it can be
    // recomputed from the raw file. The payload itself is not published.
    EXPECT_EQ(published["frames"][1],
              (json{{"sequence", 1},
                    {"direction", "response"},
                    {"operation_id", "handshake"},
                    {"payload_sha256", sha256Hex(raw["frames"][1]["payload"].get<std::string>())}}));
    EXPECT_EQ(json::parse(bytes->compensation), (json{{"schema", "qualification-mutation-restore-compensation/v1"},
                                                      {"records", json::array()}}));
    EXPECT_TRUE(QualificationRunner::publicFrames({}).empty());
    EXPECT_TRUE(QualificationRunner::isValidRawTranscript(bytes->raw));
    EXPECT_TRUE(QualificationRunner::isValidPublicTranscript(bytes->published, bytes->raw));
}

// A read of the whole project answers in proportion to its tracks: `rows` track rows of about 300
// bytes, each with its own generated reference.
std::string tracksAnswer(std::int64_t id, int rows) {
    std::string data;
    for (int row = 0; row < rows; ++row) {
        // The fixed part is 28 characters and the padded number 12, so 40 and the terminator fit
        // in 48. Padding keeps each reference in the shape the normalizer matches.
        char reference[48];
        std::snprintf(reference, sizeof reference, "trk_0a1b2c3d-0000-4000-8000-%012d", row);
        data += std::string(row ? "," : "") + R"({"id":)" + std::to_string(row) + R"(,"name":"Track )" + std::to_string(row) +
                R"(","track_ref":")" + reference + R"(","volume":0.9411764705882353,"pan":0.0,"isMuted":false,)" +
                R"("isSoloed":false,"isArmed":false,"isSelected":false,"isInputMonitoring":false,"automationMode":"read",)" +
                R"("is_stack_header":false,"type":"audio","padding":"..................................................."})";
    }
    return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","result":{"data":[)" + data + "]}}";
}

// A drive of `cycles` project reads, each a request and its answer.
std::vector<QualificationWireFrame> readsOf(int cycles, int rows) {
    std::vector<QualificationWireFrame> frames;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::int64_t id = 10 + cycle;
        // The frame's number is the vector's size before the push, so cycle 0 gives 0 and 1, cycle
        // 1 gives 2 and 3, with no gap.
        frames.push_back({static_cast<std::int64_t>(frames.size()), D::request, "phase_b.readback",
                          R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","method":"resources/read","params":{"uri":"logic://tracks"}})"});
        frames.push_back({static_cast<std::int64_t>(frames.size()), D::response, "phase_b.readback", tracksAnswer(id, rows)});
    }
    return frames;
}

TEST(QualificationTranscripts, APayloadPastTheLimitIsHeldAsItsLengthAndDigest) {
    const std::string prefix = R"({"id":7,"jsonrpc":"2.0","method":"tools/call","params":{"text":")";
    // Builds valid JSON of exactly the given size: the prefix, the filler and the three closing
    // characters, which the 3 accounts for. The size must be at least the prefix plus 3, or the
    // subtraction wraps round.
    const auto payloadOf = [&](std::size_t size) { return prefix + std::string(size - prefix.size() - 3, 'x') + R"("}})"; };
    struct Case {
        const char* name;
        std::string payload;
        bool kept;
    };
    const Case cases[] = {
        {"at the limit", payloadOf(transcriptPayloadLimit), true},
        {"one byte past it", payloadOf(transcriptPayloadLimit + 1), false},
        {"a megabyte", payloadOf(1 << 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ties the table to the limit's value: if the limit were raised to a megabyte or more, the
        // last case would fail here first.
        ASSERT_EQ(c.payload.size() <= transcriptPayloadLimit, c.kept);
        const auto bounded = QualificationRunner::boundedTranscriptFrame({3, D::request, "operation_probe.x", c.payload});
        EXPECT_EQ(bounded.sequence, 3);
        EXPECT_EQ(bounded.direction, D::request);
        EXPECT_EQ(bounded.operationID, "operation_probe.x");
        if (c.kept) {
            EXPECT_EQ(bounded.payload, c.payload);
            continue;
        }
        // id, jsonrpc and method stay, so the call can still be matched to its answer; params
        // gives way to the length and digest of the whole original payload.
        EXPECT_EQ(json::parse(bounded.payload),
                  (json{{"id", 7},
                        {"jsonrpc", "2.0"},
                        {"method", "tools/call"},
                        {"transcript_bounded", {{"payload_bytes", c.payload.size()}, {"payload_sha256", sha256Hex(c.payload)}}}}));
    }
    // An answer keeps its id; a payload that is no JSON object keeps only what every frame needs.
    const auto answer = QualificationRunner::boundedTranscriptFrame({4, D::response, "x", tracksAnswer(12, 400)});
    EXPECT_EQ(json::parse(answer.payload)["id"], 12);
    EXPECT_FALSE(json::parse(answer.payload).contains("method"));
    const auto text = std::string(transcriptPayloadLimit + 1, '[');
    // A long row of opening brackets does not parse, so there is no id or method to keep. jsonrpc
    // is put in even so: a raw transcript is valid only if each payload is an object with that
    // member as the text "2.0".
    EXPECT_EQ(json::parse(QualificationRunner::boundedTranscriptFrame({5, D::response, "x", text}).payload),
              (json{{"jsonrpc", "2.0"},
                    {"transcript_bounded", {{"payload_bytes", text.size()}, {"payload_sha256", sha256Hex(text)}}}}));
}

// Seventy reads of an 800-track project, as a mutating run makes, would pass the 16 MiB an evidence
// file may hold. Bounded, the transcript grows with its frames and no further with the tracks, and is
// still valid.
TEST(QualificationTranscripts, TheRawTranscriptGrowsWithItsFramesNotWithTheProject) {
    // A lambda that returns a value cannot use ASSERT_TRUE, so a failed encoding is recorded and 0
    // returned before the result is dereferenced.
    const auto sizeFor = [](int rows) {
        auto bytes = QualificationRunner::encodeTranscriptArtifacts(readsOf(20, rows), {});
        EXPECT_TRUE(bytes);
        if (!bytes) return std::size_t{0};
        EXPECT_TRUE(QualificationRunner::isValidRawTranscript(bytes->raw)) << rows;
        EXPECT_TRUE(QualificationRunner::isValidPublicTranscript(bytes->published, bytes->raw)) << rows;
        return bytes->raw.size();
    };
    ASSERT_GT(tracksAnswer(10, 400).size(), transcriptPayloadLimit);
    const auto large = sizeFor(800);
    // Doubling the tracks changes only the recorded length and digest. Both lengths have six
    // digits and digests have a fixed width, so the totals are equal to the byte.
    EXPECT_EQ(sizeFor(400), large);
    // Forty frames of a few hundred bytes each.
    EXPECT_LT(large, std::size_t{20} * 1024);
    // Below the limit every payload is whole.
    auto small = QualificationRunner::encodeTranscriptArtifacts(readsOf(2, 20), {});
    ASSERT_TRUE(small);
    EXPECT_NE(small->raw.find("Track 19"), std::string::npos);
}

TEST(QualificationTranscripts, TheRawRules) {
    struct Case {
        const char* name;
        std::function<void(std::vector<QualificationWireFrame>&)> change;
        bool valid;
    };
    // Each case changes one thing in a valid transcript. A transcript needs a response as well as
    // requests, numbers from 0 (shifting every number by 1 keeps them consecutive and still
    // fails), non-empty operation ids, and payloads that are JSON objects with jsonrpc as text.
    const Case cases[] = {
        {"as built", [](auto&) {}, true},
        {"only requests", [](auto& f) { f = {f[0]}; }, false},
        {"no frames", [](auto& f) { f.clear(); }, false},
        {"first sequence 1", [](auto& f) { for (auto& x : f) x.sequence += 1; }, false},
        {"an empty operation id", [](auto& f) { f[2].operationID.clear(); }, false},
        {"a payload that is an array", [](auto& f) { f[2].payload = R"([{"jsonrpc":"2.0"}])"; }, false},
        {"jsonrpc as a number", [](auto& f) { f[2].payload = R"({"jsonrpc":2.0})"; }, false},
        {"a payload that is no JSON", [](auto& f) { f[2].payload = "{"; }, false},
    };
    for (const auto& c : cases) {
        auto frames = wire();
        c.change(frames);
        EXPECT_EQ(QualificationRunner::isValidRawTranscript(rawBytes(frames)), c.valid) << c.name;
    }
    EXPECT_FALSE(QualificationRunner::isValidRawTranscript(R"({"schema":"qualification-raw-transcript/v2","frames":[]})"));
    auto badDirection = json::parse(rawBytes(wire()));
    // Set in the JSON because the enum has no such value. Direction names are matched with their
    // case.
    badDirection["frames"][0]["direction"] = "Request";
    EXPECT_FALSE(QualificationRunner::isValidRawTranscript(badDirection.dump()));
    auto otherSchema = json::parse(rawBytes(wire()));
    // The frames are left valid, so only the schema can be the reason; the v2 text above has no
    // frames either and would fail for that too.
    otherSchema["schema"] = "qualification-raw-transcript/v2";
    EXPECT_FALSE(QualificationRunner::isValidRawTranscript(otherSchema.dump()));
}

TEST(QualificationTranscripts, ThePublicRules) {
    const auto raw = rawBytes(wire());
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool valid;
    };
    // The published file may hold no key beyond the known ones, so a payload cannot be added to
    // it. Frame by frame it must agree with the raw transcript in number, direction, operation id
    // and digest.
    const Case cases[] = {
        {"as built", [](auto&) {}, true},
        {"an extra frame key", [](auto& p) { p["frames"][0]["payload"] = "x"; }, false},
        {"an extra top-level key", [](auto& p) { p["note"] = "x"; }, false},
        {"frames not an array", [](auto& p) { p["frames"] = json::object(); }, false},
        {"one frame fewer", [](auto& p) { p["frames"].erase(2); }, false},
        {"a digest in upper case", [](auto& p) {
             std::string digest = p["frames"][1]["payload_sha256"];
             // The digest keeps its value and changes only its letters: the comparison is of text,
             // in lower case.
             for (auto& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             p["frames"][1]["payload_sha256"] = digest;
         },
         false},
        {"another direction", [](auto& p) { p["frames"][2]["direction"] = "response"; }, false},
        {"another operation id", [](auto& p) { p["frames"][2]["operation_id"] = "other"; }, false},
        {"another schema", [](auto& p) { p["schema"] = "qualification-public-transcript/v2"; }, false},
        {"a short digest", [](auto& p) { p["frames"][0]["payload_sha256"] = "abc"; }, false},
    };
    for (const auto& c : cases) {
        json published = json::parse(publicBytesOf(wire()));
        c.change(published);
        EXPECT_EQ(QualificationRunner::isValidPublicTranscript(published.dump(), raw), c.valid) << c.name;
    }
    // Without the raw transcript there is nothing to compare with, so even an unchanged one is
    // refused.
    EXPECT_FALSE(QualificationRunner::isValidPublicTranscript(publicBytesOf(wire()), std::nullopt));
    auto onlyRequests = wire();
    // Both files shrink alike and still agree, but agreement is not enough: the lone request has
    // no response.
    onlyRequests.resize(1);
    EXPECT_FALSE(QualificationRunner::isValidPublicTranscript(publicBytesOf(onlyRequests), rawBytes(onlyRequests)));
}

QualificationMutationRestoreRecord rename(std::string operation = "tracks.rename") {
    // The name goes from Bass to probe and back under the same track_ref, which is what proves a
    // write and its restore. The last two members stay empty.
    const std::string before = R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"Bass"}]})";
    const std::string after = R"({"source":"ax_live","cache_age_sec":1,"data":[{"track_ref":"t1","name":"probe"}]})";
    return {std::move(operation), before, R"({"state":"A"})", after, R"({"state":"A"})", before, std::nullopt, std::nullopt};
}

std::string compensation(const std::vector<QualificationMutationRestoreRecord>& records) {
    MutationRestoreCompensationArtifact artifact;
    artifact.records = records;
    return *QualificationRunner::encodeTranscriptArtifact(artifact);
}

TEST(QualificationTranscripts, TheCompensationRules) {
    struct Case {
        const char* name;
        std::vector<QualificationMutationRestoreRecord> records;
        bool valid;
    };
    auto occluded = rename();
    // The name is back, but the reading is marked ax_occluded and so proves nothing.
    occluded.restoreReadback = R"({"source":"ax_live","ax_occluded":true,"data":[{"track_ref":"t1","name":"Bass"}]})";
    auto noEffect = rename();
    // The reading after the write equals the one before it, so although write and restore both
    // report success, no change was shown.
    noEffect.readback = noEffect.preState;
    auto notRestored = rename();
    notRestored.restoreReadback = notRestored.readback;
    auto writeFailed = rename();
    // The readings still show the change and the restore; the answer alone spoils the record.
    // Failure is recognised both as state C and, in the restore below, as success false without a
    // state.
    writeFailed.mutation = R"({"state":"C"})";
    auto restoreFailed = rename();
    restoreFailed.restore = R"({"success":false})";
    // Two records of one operation are refused although each is valid alone.
    const Case cases[] = {
        {"one proven record", {rename()}, true},
        {"no records", {}, false},
        {"two records of one operation", {rename(), rename()}, false},
        {"an occluded readback", {occluded}, false},
        {"no effect seen", {noEffect}, false},
        {"not restored", {notRestored}, false},
        {"the write failed", {writeFailed}, false},
        {"the restore failed", {restoreFailed}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(QualificationRunner::isValidCompensationArtifact(compensation(c.records)), c.valid) << c.name;
    auto otherSchema = json::parse(compensation({rename()}));
    otherSchema["schema"] = "qualification-mutation-restore-compensation/v2";
    EXPECT_FALSE(QualificationRunner::isValidCompensationArtifact(otherSchema.dump()));
    // A run that owes no record (it cites no write cycle): only the empty list changes its verdict.
    for (const auto& c : cases)
        EXPECT_EQ(QualificationRunner::isValidCompensationArtifact(compensation(c.records), false), c.valid || c.records.empty())
            << c.name << " owing no record";
    EXPECT_FALSE(QualificationRunner::isValidCompensationArtifact(otherSchema.dump(), false));
    auto emptyOtherSchema = json::parse(compensation({}));
    // An empty list is allowed here, so the refusal comes from the schema alone.
    emptyOtherSchema["schema"] = "qualification-mutation-restore-compensation/v2";
    EXPECT_FALSE(QualificationRunner::isValidCompensationArtifact(emptyOtherSchema.dump(), false));
}

TEST(QualificationTranscripts, DirectionsAreContained) {
    // Every direction in the first list must occur in the second; order does not matter and extra
    // ones are allowed.
    EXPECT_TRUE(QualificationRunner::containsDirections({D::request, D::response}, {D::notification, D::response, D::request}));
    EXPECT_FALSE(QualificationRunner::containsDirections({D::request, D::response}, {D::request, D::notification}));
    EXPECT_TRUE(QualificationRunner::containsDirections({}, {}));
}

// A bundle with the three transcripts listed in its manifest.
class TranscriptCheck : public ::testing::Test {
  protected:
    TempDirectory bundle;
    EvidenceManifest manifest;
    const std::set<std::string> required = {"raw-transcript.json", "public-transcript.json", "mutation-restore-compensation.json"};
    // The kind each path must be listed under; a manifest entry of another kind is refused.
    const std::map<std::string, EvidenceManifest::Kind> kinds = {
        {"raw-transcript.json", EvidenceManifest::Kind::rawTranscript},
        {"public-transcript.json", EvidenceManifest::Kind::publicTranscript},
        {"mutation-restore-compensation.json", EvidenceManifest::Kind::mutationRestoreCompensation}};

    // The order matters: the test reaches the raw transcript as the manifest's first file and the
    // compensation as files[2].
    void SetUp() override {
        put("raw-transcript.json", rawBytes(wire()), EvidenceManifest::Kind::rawTranscript);
        put("public-transcript.json", publicBytesOf(wire()), EvidenceManifest::Kind::publicTranscript);
        put("mutation-restore-compensation.json", compensation({rename()}), EvidenceManifest::Kind::mutationRestoreCompensation);
    }
    void put(const std::string& path, const std::string& bytes, EvidenceManifest::Kind kind) {
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a check reads them. File and manifest digest come from the same bytes and agree
        // until a test changes one.
        std::ofstream(bundle.path() / path, std::ios::binary) << bytes;
        manifest.files.push_back({path, sha256Hex(bytes), "desktop/en-US/core/cold/empty", std::string(64, 'a'), {}, kind});
    }
    std::optional<PromotionRejectionReason> check(const std::string& path, const std::optional<EvidenceManifest>& m) {
        return QualificationRunner::checkTranscriptArtifact(path, required, m, bundle.path(), {}, kinds);
    }
};

TEST_F(TranscriptCheck, EachListedTranscriptIsCheckedByDigestKindAndContent) {
    const auto invalid = [](std::string path) {
        return PromotionRejectionReason::of(PromotionRejectionReason::Kind::requiredArtifactSchemaInvalid, std::move(path));
    };
    for (const auto& path : required) EXPECT_EQ(check(path, manifest), std::nullopt) << path;

    // Not required, no manifest, listed twice or not readable: not this check's to report.
    EXPECT_EQ(QualificationRunner::checkTranscriptArtifact("raw-transcript.json", {}, manifest, bundle.path(), {}, kinds),
              std::nullopt);
    EXPECT_EQ(check("raw-transcript.json", std::nullopt), std::nullopt);
    auto twice = manifest;
    // The double entry is given up on before a digest mismatch is reported: the space added next
    // already makes the file differ from its digest, and still nothing is returned.
    twice.files.push_back(twice.files.front());
    std::ofstream(bundle.path() / "raw-transcript.json", std::ios::app) << " ";
    EXPECT_EQ(check("raw-transcript.json", twice), std::nullopt);
    // Changed after the manifest was written: refused at the digest.
    EXPECT_EQ(check("raw-transcript.json", manifest), invalid("raw-transcript.json"));
    fs::remove(bundle.path() / "raw-transcript.json");
    EXPECT_EQ(check("raw-transcript.json", manifest), std::nullopt);
    // The public transcript without its raw one is not valid.
    EXPECT_EQ(check("public-transcript.json", manifest), invalid("public-transcript.json"));

    auto otherKind = manifest;
    otherKind.files[2].kind = EvidenceManifest::Kind::caseEvidence;
    EXPECT_EQ(check("mutation-restore-compensation.json", otherKind), invalid("mutation-restore-compensation.json"));
    // A compensation artefact with a digest that matches but no records.
    const auto empty = compensation({});
    std::ofstream(bundle.path() / "mutation-restore-compensation.json", std::ios::binary | std::ios::trunc) << empty;
    auto emptyListed = manifest;
    // The manifest gets the digest of the new bytes, so the check passes that stage and reaches
    // the content.
    emptyListed.files[2].sha256 = sha256Hex(empty);
    EXPECT_EQ(check("mutation-restore-compensation.json", emptyListed), invalid("mutation-restore-compensation.json"));
    // The same file of a bundle that cites no write cycle (a read-only run's) is valid.
    EXPECT_EQ(QualificationRunner::checkTranscriptArtifact("mutation-restore-compensation.json", required, emptyListed,
                                                           bundle.path(), {}, kinds, false),
              std::nullopt);
}

} // namespace
} // namespace corvane::test::transcripts
