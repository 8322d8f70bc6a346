// The byte forms of the qualification records, against small golden files, and how reading fails.

#include "Qualification/QualificationSamples.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace corvane::test {
namespace {

using json = nlohmann::json;
using Kind = QualificationDecodingError::Kind;

// One row of the byte table. The two functions hide the record type behind std::function, so
// records of different types fit in one vector and one loop can test them all.
struct Golden {
    const char* file;
    // Takes no argument because the record is captured inside. A writer error comes back as the
    // unexpected value instead of ending the table loop unseen.
    std::function<std::expected<std::string, JSONError>()> encode;
    // Decodes the bytes and re-encodes the result: equal records give equal bytes.
    std::function<std::expected<bool, QualificationDecodingError>(const std::string&)> decodesToOriginal;
};

// Both lambdas capture the value by copy, because the parameters are gone by the time the test
// calls them. The artifact flag picks the writer: the readback and response artifacts go through
// encodeArtifact, the other records through encodeEvidence. Reading needs no such choice, since
// one decode<T> serves both kinds.
template <class T> Golden golden(const char* file, T value, bool artifact = false) {
    return Golden{file,
                  [value, artifact] {
                      return artifact ? QualificationJSON::encodeArtifact(value) : QualificationJSON::encodeEvidence(value);
                  },
                  [value](const std::string& bytes) -> std::expected<bool, QualificationDecodingError> {
                      auto decoded = QualificationJSON::decode<T>(bytes);
                      // A failed read travels as the error, so the caller can tell bytes that do
                      // not decode from bytes that decode to a different record, which give false.
                      if (!decoded)
                          return std::unexpected(decoded.error());
                      return *decoded == value;
                  }};
}

// The table is built on the first call and kept for the rest of the run, so the returned reference
// stays valid. A new record type needs a row here and a golden file of the same name.
const std::vector<Golden>& goldens() {
    static const std::vector<Golden> table{
        golden("case-bare.json", bareCase()),
        golden("case-full.json", fullCase()),
        golden("evidence-bare.json", bareEvidence()),
        golden("evidence-full.json", fullEvidence()),
        golden("manifest.json", QualificationCaseManifest{caseManifestSchema, digestA, {bareCase()}}),
        golden("waivers.json", std::vector<QualificationWaiver>{validWaiver(), validWaiver("x")}),
        golden("provenance.json", provenanceRecord()),
        golden("attestation-unsigned.json", attestationWithoutProvenance()),
        golden("attestation-signed.json", signedAttestation()),
        golden("readback-artifact.json",
               QualificationReadbackArtifact{"logic://system/health", "4", R"({"data":{"path":"/a/b"},"ok":true})"}, true),
        golden("response-artifact.json",
               QualificationOperationResponseArtifact{"transport.play", "logic_transport", "play", "2", false,
                                                      R"({"state":"A"})"},
               true),
    };
    return table;
}

TEST(QualificationRecordBytes, EveryRecordWritesItsGoldenBytesAndReadsBackEqual) {
    for (const auto& g : goldens()) {
        auto expected = goldenBytes(g.file);
        // Ends the test on an empty golden text, before it is compared or decoded. An ASSERT
        // inside the loop leaves the whole test, so later rows are not tried after it fails.
        ASSERT_FALSE(expected.empty()) << g.file;
        auto encoded = g.encode();
        ASSERT_TRUE(encoded) << g.file << ": " << encoded.error().description();
        EXPECT_EQ(*encoded, expected) << g.file;
        // Reads the golden bytes, not the fresh encoding. A format change made alike in writer and
        // reader would still round-trip, but it fails against the file.
        auto equal = g.decodesToOriginal(expected);
        ASSERT_TRUE(equal) << g.file << ": " << equal.error().description();
        // Two answers are nested here: the check above asks whether the bytes decoded at all, and
        // the dereferenced bool asks whether the record equals the original.
        EXPECT_TRUE(*equal) << g.file;
        // Encoding twice gives the same bytes.
        EXPECT_EQ(g.encode(), encoded) << g.file;
    }
}

TEST(QualificationRecordBytes, OptionalFieldsAreLeftOutNotNull) {
    auto bare = json::parse(*QualificationJSON::encodeEvidence(bareCase()));
    // A key written with a null value would still count as contained, so this tells a key that is
    // left out from one that is null.
    for (const char* key : {"reason", "operation_request_id", "deferral", "readback", "restore", "availability_reason",
                            "availability_observation"})
        EXPECT_FALSE(bare.contains(key)) << key;
    EXPECT_EQ(bare["evidence_files"].size(), 1u);

    auto evidence = json::parse(*QualificationJSON::encodeEvidence(bareEvidence()));
    // The exact count also catches optional keys that are not listed by name. Setting one optional
    // field must then add exactly one key, from 23 to 24. A new required field in the evidence
    // changes both numbers.
    EXPECT_EQ(evidence.size(), 23u) << evidence.dump();
    auto withDeferral = bareEvidence();
    withDeferral.deferral = QualificationDeferral{QualificationDeferralCode::semanticMismatch, "differs"};
    auto deferred = json::parse(*QualificationJSON::encodeEvidence(withDeferral));
    EXPECT_EQ(deferred.size(), 24u);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ(deferred["deferral"], (json{{"code", "semantic_mismatch"}, {"detail", "differs"}}));

    auto unsignedAttestation = json::parse(*QualificationJSON::encodeEvidence(attestationWithoutProvenance()));
    EXPECT_FALSE(unsignedAttestation.contains("provenance"));
    EXPECT_FALSE(unsignedAttestation.contains("provenanceSignature"));
    // The reader has to agree with the writer: keys that are absent come back as empty optionals
    // and are not an error.
    auto read = QualificationJSON::decode<ReleaseQualificationAttestation>(unsignedAttestation.dump());
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->provenance);
    EXPECT_FALSE(read->provenanceSignature);
}

TEST(QualificationRecordBytes, InstantsAreSecondsSince2001) {
    // The chosen instant lies ten and a half seconds after the start of 2001 in UTC, so the number
    // expected below can be read off the text: 10.5. One minute after the start gives 60.0 in the
    // same way.
    auto tenAndAHalf = parseISO8601Fractional("2001-01-01T00:00:10.500Z");
    ASSERT_TRUE(tenAndAHalf);
    auto record = provenanceRecord();
    record.startedAt = qualificationInstant(*tenAndAHalf);
    record.completedAt = qualificationInstant(*parseISO8601Fractional("2001-01-01T00:01:00.000Z"));
    auto bytes = QualificationJSON::encodeEvidence(record);
    ASSERT_TRUE(bytes);
    // Looks at the raw text of the member, because 60 and 60.0 are the same number once parsed.
    // Only the text shows that a whole second keeps its decimal part.
    EXPECT_EQ(rawJSONMember(*bytes, "startedAt"), "10.5") << *bytes;
    EXPECT_EQ(rawJSONMember(*bytes, "completedAt"), "60.0") << *bytes;
}

// A number the writer cannot put in JSON fails the encode; no record writes NaN or a bare infinity.
TEST(QualificationRecordBytes, NonFiniteInstantsAreRefused) {
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A fresh attestation is taken for each of the two encodes. If the bad startedAt of the
        // first were kept, the second encode could fail on that field and say nothing about the
        // nested one.
        auto attestation = signedAttestation();
        attestation.startedAt = bad;
        auto top = QualificationJSON::encodeEvidence(attestation);
        ASSERT_FALSE(top);
        // The error names the field by its path from the document root, written as $. The nested
        // case below has to carry the full path through provenance, not just the last key.
        EXPECT_NE(top.error().description().find("$.startedAt"), std::string::npos) << top.error().description();
        attestation = signedAttestation();
        attestation.provenance->completedAt = bad;
        auto nested = QualificationJSON::encodeEvidence(attestation);
        ASSERT_FALSE(nested);
        EXPECT_NE(nested.error().description().find("$.provenance.completedAt"), std::string::npos);
    }
}

TEST(QualificationRecordBytes, ArtifactPayloadStaysTextWithPlainSlashes) {
    // The payload is itself JSON, but it is carried as a string and not as a nested object. Its
    // quotes are therefore escaped in the output while its slashes stay as they are. The keys come
    // out in alphabetical order, payload before request_id before source, which is not the order
    // of the initializer.
    QualificationReadbackArtifact artifact{"logic://transport/state", "9", R"({"path":"/Users/a/b.logicx"})"};
    auto bytes = QualificationJSON::encodeArtifact(artifact);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, R"({"payload":"{\"path\":\"/Users/a/b.logicx\"}","request_id":"9","source":"logic://transport/state"})");
    EXPECT_EQ(bytes->find("\\/"), std::string::npos);
}

TEST(QualificationRecordBytes, ProvenanceReencodesToItsOriginalBytes) {
    // Bytes as a signer would hold them, with an instant whose decimal form is long.
    auto record = provenanceRecord();
    record.startedAt = 787654321.123456;
    // This sum is not the double nearest to 0.3; its shortest exact-reading form is
    // 0.30000000000000004. A writer that cut digits would make the decoded value differ from the
    // original, and the second encoding could then differ too.
    record.completedAt = 0.1 + 0.2;
    auto original = QualificationJSON::encodeEvidence(record);
    ASSERT_TRUE(original);
    auto decoded = QualificationJSON::decode<QualificationProvenanceRecord>(*original);
    ASSERT_TRUE(decoded);
    // Compares two expected values, so the second encode must succeed and also give the same bytes
    // as the first.
    EXPECT_EQ(QualificationJSON::encodeEvidence(*decoded), original);
}

// Documents that read: what a reader must accept.
TEST(QualificationRecordReading, AcceptedVariations) {
    // Starts from the bare case, which has no reason and no deferral, so the nulls added next
    // stand in for absent keys. The unknown keys are added both at the top and inside axis,
    // because each level has to ignore them.
    auto withNullReason = json::parse(*QualificationJSON::encodeEvidence(bareCase()));
    withNullReason["reason"] = nullptr;
    withNullReason["deferral"] = nullptr;
    withNullReason["unknown_key"] = {{"anything", 1}};
    withNullReason["axis"]["extra"] = "ignored";
    auto readCase = QualificationJSON::decode<QualificationCase>(withNullReason.dump());
    ASSERT_TRUE(readCase) << readCase.error().description();
    // Full equality shows more than a successful read: the nulls left the optional fields empty
    // and the extra keys changed nothing.
    EXPECT_EQ(*readCase, bareCase());

    auto evidence = json::parse(*QualificationJSON::encodeEvidence(bareEvidence()));
    // The observed variant may hold a text that the axis variant may not. The same word under
    // axis.variant is refused as dataCorrupted in the failure table below.
    evidence["observed_variant"] = "unknown";
    evidence["observed_locale"] = "fr-FR";
    auto readEvidence = QualificationJSON::decode<CaseEvidence>(evidence.dump());
    ASSERT_TRUE(readEvidence) << readEvidence.error().description();
    EXPECT_EQ(readEvidence->observedVariant, "unknown");

    auto waiver = json::parse(*QualificationJSON::encodeEvidence(validWaiver()));
    // A flag that is false must read as false. It is not the same as a missing flag, which the
    // failure table expects to be refused with keyNotFound.
    waiver["releaseNoteVisible"] = false;
    auto readWaiver = QualificationJSON::decode<QualificationWaiver>(waiver.dump());
    ASSERT_TRUE(readWaiver);
    EXPECT_FALSE(readWaiver->releaseNoteVisible);

    // A list with no elements is written as an empty array and not left out as an empty optional
    // would be. It also reads back without an error.
    auto manifest = json::parse(*QualificationJSON::encodeEvidence(QualificationCaseManifest{caseManifestSchema, digestA, {}}));
    EXPECT_EQ(manifest["cases"], json::array());
    EXPECT_TRUE(QualificationJSON::decode<QualificationCaseManifest>(manifest.dump()));
}

// Documents that must not read, each with the key its error names.
TEST(QualificationRecordReading, FailuresNameTheirKey) {
    using Decode = std::function<std::expected<void, QualificationDecodingError>(const std::string&)>;
    // Makes a decoder for a chosen record type. The type is passed as a type_identity tag, since a
    // lambda's template parameter is deduced from its arguments in a plain call. The decoded
    // record is dropped, which gives the rows one common function type whatever they decode.
    auto as = []<class T>(std::type_identity<T>) -> Decode {
        return [](const std::string& text) -> std::expected<void, QualificationDecodingError> {
            auto decoded = QualificationJSON::decode<T>(text);
            if (!decoded)
                return std::unexpected(decoded.error());
            return {};
        };
    };
    // The full case is needed here, because some rows edit members of deferral and
    // availability_observation, which the bare case leaves out.
    const json caseJSON = json::parse(*QualificationJSON::encodeEvidence(fullCase()));
    const json evidenceJSON = json::parse(*QualificationJSON::encodeEvidence(bareEvidence()));
    const json attestationJSON = json::parse(*QualificationJSON::encodeEvidence(signedAttestation()));
    const json waiverJSON = json::parse(*QualificationJSON::encodeEvidence(validWaiver()));
    // The document is taken by value, so each edit works on its own copy and the constant
    // documents above stay as encoded. Each row thus differs from a readable document by its own
    // edit alone.
    auto edited = [](json document, const std::function<void(json&)>& edit) {
        edit(document);
        return document.dump();
    };
    // The key is a path from the root: nested keys are joined by dots and list positions stand in
    // brackets, as in cases[0].binary_sha256. An empty key means that the document as a whole was
    // refused.
    struct Case {
        const char* name;
        Decode decode;
        std::string text;
        Kind kind;
        std::string key;
    };
    // The kinds separate four situations: an absent key is keyNotFound, a null for a required key
    // is valueNotFound, a value of the wrong JSON type is typeMismatch, and a text outside the
    // vocabulary is dataCorrupted. The last row opens one array more than maximumDepth and expects
    // tooDeep, although a plain array gives typeMismatch, so depth is judged before type.
    const Case cases[] = {
        {"case without evidence_files", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j.erase("evidence_files"); }), Kind::keyNotFound, "evidence_files"},
        {"case with a null id", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j["id"] = nullptr; }), Kind::valueNotFound, "id"},
        {"case with a number for a flag", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j["verified"] = 1; }), Kind::typeMismatch, "verified"},
        {"case status of another vocabulary", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j["status"] = "atlas_comparison"; }), Kind::dataCorrupted, "status"},
        {"deferral without detail", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j["deferral"].erase("detail"); }), Kind::keyNotFound, "deferral.detail"},
        {"variant entry of another edition", as(std::type_identity<QualificationCase>{}),
         edited(caseJSON, [](json& j) { j["availability_observation"]["variants"][1]["variant"] = "creatorStudio"; }),
         Kind::dataCorrupted, "availability_observation.variants[1].variant"},
        {"evidence with an unknown axis variant", as(std::type_identity<CaseEvidence>{}),
         edited(evidenceJSON, [](json& j) { j["axis"]["variant"] = "unknown"; }), Kind::dataCorrupted, "axis.variant"},
        {"evidence without health_read_stable", as(std::type_identity<CaseEvidence>{}),
         edited(evidenceJSON, [](json& j) { j.erase("health_read_stable"); }), Kind::keyNotFound, "health_read_stable"},
        {"evidence with a text for a flag", as(std::type_identity<CaseEvidence>{}),
         edited(evidenceJSON, [](json& j) { j["trace_ok"] = "true"; }), Kind::typeMismatch, "trace_ok"},
        {"attestation with an ISO startedAt", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON, [](json& j) { j["startedAt"] = "2001-01-01T00:00:10.500Z"; }), Kind::typeMismatch,
         "startedAt"},
        {"attestation with a fractional total", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON, [](json& j) { j["total"] = 2.5; }), Kind::typeMismatch, "total"},
        {"attestation whose provenance axis lacks fixture", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON, [](json& j) { j["provenance"]["axis"].erase("fixture"); }), Kind::keyNotFound,
         "provenance.axis.fixture"},
        {"attestation read with one key style throughout", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON,
                [](json& j) {
                    // Cases inside an attestation use snake_case keys while the attestation itself
                    // uses camelCase ones. The value is copied to the other spelling before the
                    // old key is erased, so the hash is present but under a key the reader must
                    // not accept.
                    auto& first = j["cases"][0];
                    first["binarySHA256"] = first["binary_sha256"];
                    first.erase("binary_sha256");
                }),
         Kind::keyNotFound, "cases[0].binary_sha256"},
        {"attestation with snake_case keys of its own", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON,
                [](json& j) {
                    // The reverse of the row above: the top level gets the snake_case spelling
                    // that only its cases use, and the error names the camelCase key it lacks.
                    j["binary_sha256"] = j["binarySHA256"];
                    j.erase("binarySHA256");
                }),
         Kind::keyNotFound, "binarySHA256"},
        {"signature without keyID", as(std::type_identity<ReleaseQualificationAttestation>{}),
         edited(attestationJSON, [](json& j) { j["provenanceSignature"].erase("keyID"); }), Kind::keyNotFound,
         "provenanceSignature.keyID"},
        {"waiver without releaseNoteVisible", as(std::type_identity<QualificationWaiver>{}),
         edited(waiverJSON, [](json& j) { j.erase("releaseNoteVisible"); }), Kind::keyNotFound, "releaseNoteVisible"},
        {"waiver list holding a text", as(std::type_identity<std::vector<QualificationWaiver>>{}),
         json::array({waiverJSON, "x"}).dump(), Kind::typeMismatch, "[1]"},
        {"waiver list that is an object", as(std::type_identity<std::vector<QualificationWaiver>>{}), waiverJSON.dump(),
         Kind::typeMismatch, ""},
        {"case that is an array", as(std::type_identity<QualificationCase>{}), "[]", Kind::typeMismatch, ""},
        {"not JSON", as(std::type_identity<QualificationCase>{}), "{\"id\":", Kind::notJSON, ""},
        {"not UTF-8", as(std::type_identity<QualificationCase>{}), "{\"id\":\"\xff\"}", Kind::notUTF8, ""},
        {"nested past the bound", as(std::type_identity<QualificationCase>{}),
         std::string(QualificationJSON::maximumDepth + 1, '[') + std::string(QualificationJSON::maximumDepth + 1, ']'),
         Kind::tooDeep, ""},
    };
    for (const auto& c : cases) {
        auto result = c.decode(c.text);
        // Must stop here if the document did read, because error() may only be called on a result
        // that holds one.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error().kind, c.kind) << c.name << ": " << result.error().description();
        EXPECT_EQ(result.error().key, c.key) << c.name;
        // The description quotes the key path when there is one. Failures of the whole document
        // have no key to look for.
        if (!c.key.empty()) {
            EXPECT_NE(result.error().description().find("\"" + c.key + "\""), std::string::npos) << c.name;
        }
    }
}

} // namespace
} // namespace corvane::test
