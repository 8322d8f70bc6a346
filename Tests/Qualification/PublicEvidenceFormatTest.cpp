// The public evidence file: what the projection keeps of a private attestation and how it hides the
// rest, the rules that make a payload publishable, and the envelope's signature over the exact
// payload bytes behind the domain text.

#include "Qualification/ProvenanceKeys.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"
#include "Corvane/Qualification/Trusted/QualificationPublicEvidence.hpp"
#include "Corvane/Qualification/Trusted/TrustedCommands.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

namespace corvane::test::public_evidence_format {
namespace {

namespace PE = QualificationPublicEvidence;
using nlohmann::json;

// The provenance record and the manifest entries share these values, and the projection must hand
// them on unchanged.
const QualificationAxis axis{LogicVariant::desktop, QualificationLocale::koKR, SetupProfile::full, CacheState::warm,
                             ProjectFixture::medium};
// Serves as the binary's digest in the attestation and as the digest of the first artefact; a
// publishable payload needs the two to be equal.
const std::string binary(64, 'b');

// The first operation whose oracle says nothing independent reads it back, and one without an oracle.
std::string deferredOperation() {
    // Takes the first match in the table's order. The empty text after the loop means there is
    // none, and the test that uses it asserts otherwise, so a changed table fails openly.
    for (const auto& oracle : OperationOracle::all())
        if (oracle.independentReadbackDeferral) return std::string(rawValue(oracle.operationID));
    return {};
}
std::string operationWithoutOracle() {
    // Finds a listed operation that the oracle table does not hold, unlike the invented
    // nothing.known in the rows below, which is in neither.
    for (const auto id : corvane::allOperationIDs())
        if (!OperationOracle::find(rawValue(id))) return std::string(rawValue(id));
    return {};
}

// Builds a case with what live credit asks for, so that a test can take one thing away and see the
// credit go. The readback is always present; the restore record is added for a write cycle alone.
QualificationCase passedCase(const std::string& id, const std::string& operation, QualificationVerificationKind kind) {
    QualificationCase c;
    c.id = id;
    c.operationID = operation;
    c.status = QualificationStatus::passed;
    c.verified = true;
    c.verificationKind = kind;
    c.readback = QualificationReadbackEvidence{"logic://tracks", "9", true, std::string(64, 'e')};
    if (kind == QualificationVerificationKind::verifiedWriteCycle) c.restore = QualificationRestoreEvidence{std::string(64, 'f'), true};
    return c;
}

// A small private attestation with its manifest and artefacts, the input of the projection. Tests
// change a fresh one, or a payload made from it.
struct Private {
    ReleaseQualificationAttestation attestation;
    EvidenceManifest manifest;
    std::vector<PE::Artifact> artifacts{{"Corvane", binary},
                                        {"Corvane-macOS-universal.tar.gz", std::string(64, '1')},
                                        {"Corvane-macOS-arm64.tar.gz", std::string(64, '2')}};
    Private() {
        auto& a = attestation;
        a.commitSHA = std::string(40, 'c');
        a.binarySHA256 = binary;
        a.logicVersion = "11.1.2";
        a.serverVersion = "3.18.0";
        // The projection adds 978307200 to both times: 788000000 becomes 1766307200, and
        // 788000090.5 becomes 1766307290.5 with its half kept.
        a.startedAt = 788000000;
        a.completedAt = 788000090.5;
        a.evidenceManifestSHA256 = std::string(64, 'd');
        // Three passed cases and the waived one below give the counts 4, 3, 0 and 1. The third has
        // an operation text outside the table, so the projection must leave it out.
        a.cases = {passedCase("in-process/tracks.mute", "tracks.mute", QualificationVerificationKind::verifiedWriteCycle),
                   passedCase("in-process/transport.play", "transport.play", QualificationVerificationKind::semanticReadback),
                   passedCase("atlas.drift_diff", "atlas.drift_diff", QualificationVerificationKind::atlasComparison)};
        QualificationCase waivedCase = passedCase("desktop/en-US/core/cold/empty", "system.health",
                                                  QualificationVerificationKind::typedDeferral);
        waivedCase.status = QualificationStatus::waived;
        a.cases.push_back(waivedCase);
        // The first waiver belongs to the waived case. The second names a case that the
        // attestation does not hold, and the payload is well formed all the same; rows further
        // down edit it by its index.
        a.waivers = {{"desktop/en-US/core/cold/empty", "known-limitation", "#124", "not proven here", "host:axis", true,
                      "3.19.0", true},
                     {"in-process/edit.undo", "known-limitation", "#7", "undo unproven", "operation:edit.undo", false,
                      "3.20.0", true}};
        // The record is optional and must exist before its fields are set. The payload method
        // dereferences it without asking, so the constructor has to fill it.
        a.provenance = QualificationProvenanceRecord{};
        a.provenance->axis = axis;
        a.provenance->runID = "0F8FAD5B-D9CB-469F-A165-70867728950E";
        manifest.files = {{"evidence/operation-tracks.mute.json", std::string(64, '3'), "in-process/tracks.mute", binary,
                           axis, EvidenceManifest::Kind::caseEvidence},
                          {"raw-transcript.json", std::string(64, '4'), "", binary, axis, EvidenceManifest::Kind::rawTranscript},
                          {"readback/tracks.mute.json", std::string(64, '5'), "in-process/tracks.mute", binary, axis,
                           EvidenceManifest::Kind::readbackResponse}};
    }
    PE::Payload payload(const std::string& release = "v3.18.0") const {
        return PE::makePayload(attestation, *attestation.provenance, manifest, release, artifacts);
    }
};

// Works out the expected lists from the private source, compares them with the projection, and
// then searches the encoded bytes for private text. Commit, versions, reason codes and issue
// numbers stay readable.
TEST(PublicEvidenceFormat, TheProjectionKeepsDigestsInPlaceOfIdentifiers) {
    const Private source;
    const auto payload = source.payload();
    EXPECT_EQ(payload.schema, "qualification-public-evidence/v1");
    EXPECT_EQ(payload.commitSHA, source.attestation.commitSHA);
    EXPECT_EQ(payload.releaseVersion, "v3.18.0"); // as typed, not normalised
    EXPECT_EQ(payload.binarySHA256, binary);
    EXPECT_EQ(payload.logicVersion, "11.1.2");
    EXPECT_EQ(payload.axis, axis); // the provenance record's, not the attestation's
    EXPECT_EQ(payload.runIDHash, sha256Hex("0F8FAD5B-D9CB-469F-A165-70867728950E"));
    EXPECT_DOUBLE_EQ(payload.startedAt, 788000000 + 978307200.0);
    EXPECT_DOUBLE_EQ(payload.completedAt, 788000090.5 + 978307200.0);
    EXPECT_EQ(payload.privateManifestSHA256, std::string(64, 'd'));
    EXPECT_EQ(payload.artifacts, source.artifacts);
    EXPECT_EQ(payload.disclosure, std::string(PE::disclosure));
    EXPECT_EQ((std::array{payload.total, payload.passed, payload.failed, payload.waived}), (std::array<std::int64_t, 4>{4, 3, 0, 1}));

    // Cases by the digest of their id; an operation text outside the table is not disclosed.
    std::vector<PE::Case> cases;
    for (const auto& c : source.attestation.cases) {
        // An empty optional, neither the text nor its digest, stands for an operation that is not
        // disclosed.
        std::optional<std::string> operation;
        if (c.operationID != "atlas.drift_diff") operation = c.operationID;
        cases.push_back({sha256Hex(c.id), operation, c.status, c.verificationKind,
                         c.operationID == "tracks.mute" || c.operationID == "transport.play"});
    }
    // The projection orders cases by the digest of their id. Vectors are compared by position, so
    // the expected list needs the same order; that of the private list does not survive.
    std::ranges::sort(cases, {}, &PE::Case::caseIDHash);
    EXPECT_EQ(payload.cases, cases);

    std::vector<PE::Waiver> waivers;
    // The affected capability and the text about user impact are hashed like the case id; the
    // other fields shown here go through unchanged.
    for (const auto& w : source.attestation.waivers)
        waivers.push_back({sha256Hex(w.caseID), w.reasonCode, w.owningIssue, sha256Hex(w.affectedCapability),
                           sha256Hex(w.userImpact), w.affectsDefaultProfile, w.expiryVersion});
    std::ranges::sort(waivers, {}, &PE::Waiver::caseIDHash);
    EXPECT_EQ(payload.waivers, waivers);

    // An entry without a case gets the empty text's digest.
    std::vector<PE::Evidence> evidence = {
        {sha256Hex("evidence/operation-tracks.mute.json"), std::string(64, '3'), sha256Hex("in-process/tracks.mute"), "case_evidence"},
        {sha256Hex("raw-transcript.json"), std::string(64, '4'), sha256Hex(""), "raw_transcript"},
        {sha256Hex("readback/tracks.mute.json"), std::string(64, '5'), sha256Hex("in-process/tracks.mute"), "readback_response"}};
    std::ranges::sort(evidence, {}, &PE::Evidence::pathHash);
    EXPECT_EQ(payload.evidence, evidence);
    EXPECT_TRUE(payload.isWellFormed());

    // The encoded payload names no private text at all, and its keys are the nineteen.
    const auto bytes = *PE::encodePayload(payload);
    // Fragments are searched for rather than whole texts, so a private value that was copied only
    // in part is caught too.
    for (const auto* secret : {"in-process/", "desktop/en-US", "evidence/operation", "readback/", "raw-transcript", "0F8FAD5B", "not proven here",
                               "host:axis", "undo unproven", "logic://"})
        EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
    std::vector<std::string> keys;
    const auto document = json::parse(bytes);
    // The JSON library keeps object keys sorted, so the list is alphabetical whatever the order in
    // the bytes. Comparing the full list also catches an added key.
    for (const auto& [key, value] : document.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"artifacts", "axis", "binarySHA256", "cases", "commitSHA", "completedAt",
                                              "disclosure", "evidence", "failed", "logicVersion", "passed",
                                              "privateManifestSHA256", "releaseVersion", "runIDHash", "schema",
                                              "startedAt", "total", "waived", "waivers"}));
    // The signature is over exactly these bytes, so even a final line feed would be part of what
    // is signed.
    EXPECT_FALSE(bytes.ends_with("\n"));
}

// Credit needs a passed, verified case with a verified readback, and a kind that can earn it: a
// semantic readback whose oracle does not defer, or a write cycle whose restore verified too.
TEST(PublicEvidenceFormat, OnlyALiveProvenCaseIsCredited) {
    const auto deferred = deferredOperation();
    const auto withoutOracle = operationWithoutOracle();
    // An empty name would silently turn the row into a test of an unknown operation.
    ASSERT_FALSE(deferred.empty());
    ASSERT_FALSE(withoutOracle.empty());
    using K = QualificationVerificationKind;
    struct Row {
        const char* name;
        std::string operation;
        K kind;
        std::function<void(QualificationCase&)> edit;
        bool credited;
    };
    // A deferral removes credit only where an oracle states one; the same evidence is credited for
    // an operation without an oracle. The protocol-smoke and read-response rows keep their
    // verified readback, so the kind alone refuses them.
    const std::vector<Row> rows = {
        {"a semantic readback", "transport.play", K::semanticReadback, [](auto&) {}, true},
        {"a semantic readback whose oracle defers", deferred, K::semanticReadback, [](auto&) {}, false},
        {"a semantic readback of an unknown operation", "nothing.known", K::semanticReadback, [](auto&) {}, true},
        {"a semantic readback of an operation without an oracle", withoutOracle, K::semanticReadback, [](auto&) {}, true},
        {"a write cycle restored", "tracks.mute", K::verifiedWriteCycle, [](auto&) {}, true},
        {"a write cycle without a restore record", "tracks.mute", K::verifiedWriteCycle, [](auto& c) { c.restore.reset(); }, false},
        {"a write cycle whose restore did not verify", "tracks.mute", K::verifiedWriteCycle,
         [](auto& c) { c.restore->verified = false; }, false},
        {"waived", "transport.play", K::semanticReadback, [](auto& c) { c.status = QualificationStatus::waived; }, false},
        {"not verified", "transport.play", K::semanticReadback, [](auto& c) { c.verified = false; }, false},
        {"no readback", "transport.play", K::semanticReadback, [](auto& c) { c.readback.reset(); }, false},
        {"a readback that did not verify", "transport.play", K::semanticReadback, [](auto& c) { c.readback->verified = false; }, false},
        {"a protocol smoke", "transport.play", K::protocolSmoke, [](auto&) {}, false},
        {"a read response", "transport.play", K::readResponse, [](auto&) {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Private source;
        auto c = passedCase("the-case", row.operation, row.kind);
        row.edit(c);
        // Replaces the four cases with this one, so index 0 below is the row's case despite the
        // sorting.
        source.attestation.cases = {c};
        const auto payload = source.payload();
        ASSERT_EQ(payload.cases.size(), 1u);
        EXPECT_EQ(payload.cases[0].liveCredited, row.credited);
    }
}

// The base is well formed, so a false answer comes from the row's edit. Some rows make a second
// edit to keep other fields in agreement, which leaves the intended rule to do the refusing.
TEST(PublicEvidenceFormat, AWellFormedPayloadObeysEveryRule) {
    const auto base = Private().payload();
    ASSERT_TRUE(base.isWellFormed());
    // A passed case turned failed, every other count still true.
    const auto failedCase = [](PE::Payload& p) {
        // The base holds three passed cases, so the search finds one and its result can be
        // dereferenced. The counts are left for the row to adjust.
        std::ranges::find(p.cases, QualificationStatus::passed, &PE::Case::status)->status = QualificationStatus::failed;
    };
    struct Row {
        const char* name;
        std::function<void(PE::Payload&)> edit;
        bool wellFormed;
    };
    // An infinite completion does come after the start, so the order of the times cannot refuse
    // it; they must be finite as well. Artefacts are matched by name, so swapping the first and
    // third is harmless. An empty case digest is refused in the evidence: an entry without a case
    // carries the digest of the empty text instead.
    const std::vector<Row> rows = {
        {"an upper-case letter in the run id digest", [](auto& p) { p.runIDHash[0] = 'A'; }, false},
        {"a failed case, failed counted 0", [&](auto& p) {
             failedCase(p);
             p.passed -= 1;
         }, false},
        {"a failed case, failed counted 1", [&](auto& p) {
             // The counts are all true here, 2 + 1 + 1 = 4, and the payload is still refused: a
             // failed case cannot be published at all.
             failedCase(p);
             p.passed -= 1;
             p.failed = 1;
         }, false},
        {"no evidence", [](auto& p) { p.evidence.clear(); }, false},
        {"no waivers", [](auto& p) { p.waivers.clear(); }, true},
        {"completed when started", [](auto& p) { p.completedAt = p.startedAt; }, true},
        {"completed a second before it started", [](auto& p) { p.completedAt = p.startedAt - 1; }, false},
        {"a start that is no number", [](auto& p) { p.startedAt = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"a completion at infinity", [](auto& p) { p.completedAt = std::numeric_limits<double>::infinity(); }, false},
        {"the artefacts in another order", [](auto& p) { std::swap(p.artifacts[0], p.artifacts[2]); }, true},
        {"two artefacts", [](auto& p) { p.artifacts.pop_back(); }, false},
        {"an artefact named otherwise", [](auto& p) { p.artifacts[1].name = "Corvane.tar.gz"; }, false},
        {"an artefact digest in upper case", [](auto& p) { p.artifacts[2].sha256 = std::string(64, 'A'); }, false},
        {"the executable's digest not the binary's", [](auto& p) { p.artifacts[0].sha256 = std::string(64, '9'); }, false},
        {"a binary digest of 63 digits", [](auto& p) {
             // Both digests lose their last digit, so they still equal each other and the length
             // of 63 is what is refused.
             p.binarySHA256.pop_back();
             p.artifacts[0].sha256.pop_back();
         }, false},
        {"a manifest digest that is not hex", [](auto& p) { p.privateManifestSHA256[5] = 'g'; }, false},
        {"no cases", [](auto& p) {
             // The counts go to zero with the cases, and failed is zero already, so they agree and
             // the empty list itself is refused.
             p.cases.clear();
             p.total = p.passed = p.waived = 0;
         }, false},
        {"two cases of one digest", [](auto& p) { p.cases[1].caseIDHash = p.cases[0].caseIDHash; }, false},
        {"a case digest that is not hex", [](auto& p) { p.cases[0].caseIDHash = "x"; }, false},
        {"a total that does not count", [](auto& p) { p.total += 1; }, false},
        {"a passed count that does not count", [](auto& p) { p.passed -= 1; }, false},
        {"a waived count that does not count", [](auto& p) { p.waived = 0; }, false},
        {"two evidence entries of one path", [](auto& p) { p.evidence[1].pathHash = p.evidence[0].pathHash; }, false},
        {"an evidence digest that is not hex", [](auto& p) { p.evidence[0].sha256 = "abc"; }, false},
        {"an evidence case digest that is not hex", [](auto& p) { p.evidence[0].caseIDHash = ""; }, false},
        {"a waiver impact digest that is not hex", [](auto& p) { p.waivers[0].userImpactHash = "impact"; }, false},
        {"a waiver capability digest that is not hex", [](auto& p) { p.waivers[1].capabilityHash = "cap"; }, false},
        {"a waiver case digest that is not hex", [](auto& p) { p.waivers[1].caseIDHash = "case"; }, false},
        {"another schema", [](auto& p) { p.schema = "qualification-public-evidence/v2"; }, false},
        // Free texts are not judged.
        {"another disclosure and kind", [](auto& p) {
             p.disclosure = "";
             p.evidence[0].kind = "anything";
         }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto payload = base;
        row.edit(payload);
        EXPECT_EQ(payload.isWellFormed(), row.wellFormed);
    }
}

// Signs a payload, checks the shape of the envelope and its file, and then gives the verifier
// altered files. The rows tell two refusals apart: invalid for input that was read but breaks a
// rule, and another error for input that could not be decoded or used.
TEST(PublicEvidenceFormat, TheEnvelopeVerifiesOnlyTheSignedBytesWithTheTrustedKey) {
    const auto signer = provenance_keys::KeyPair::make();
    // Never signs anything here; its public key plays the reader who trusts someone else.
    const auto other = provenance_keys::KeyPair::make();
    const auto key = *TrustedQualification::SigningKey::from(signer.secretKey);
    const auto payload = Private().payload();
    const auto payloadBytes = *PE::encodePayload(payload);
    const auto envelope = *PE::signPayload(payloadBytes, key);
    EXPECT_EQ(envelope.schema, "qualification-public-evidence/v1");
    EXPECT_EQ(envelope.payload, payloadBytes);
    EXPECT_EQ(envelope.signature.algorithm, "ed25519");
    EXPECT_EQ(envelope.signature.keyID, sha256Hex(signer.publicKey));
    // The signature is over the domain text and then the payload bytes, nothing between.
    EXPECT_TRUE(ProvenanceChecks::verifyEd25519(signer.publicKey,
                                                "corvane/qualification-public-evidence/v1\n" + payloadBytes,
                                                *Base64::decode(envelope.signature.value)));
    const auto fileBytes = *PE::encodeEnvelope(envelope);
    std::vector<std::string> keys;
    const auto document = json::parse(fileBytes);
    for (const auto& [k, v] : document.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"payload", "schema", "signature"}));
    // The payload lies in the file as Base64 of its exact bytes, not as nested JSON, so new white
    // space around the file's own fields cannot change what was signed.
    EXPECT_EQ(json::parse(fileBytes)["payload"], Base64::encode(payloadBytes));

    auto verified = PE::verifyEnvelope(fileBytes, signer.publicKey);
    ASSERT_TRUE(verified.has_value()) << verified.error().description();
    EXPECT_EQ(*verified, payload);

    // Signs the given bytes with the trusted key, so that a row gets past the signature and
    // reaches the rules for the payload itself.
    const auto resigned = [&](const std::string& bytes) { return *PE::encodeEnvelope(*PE::signPayload(bytes, key)); };
    // Changes the parsed file and writes it back compactly. The signature stays as it was unless
    // the edit touches it.
    const auto edited = [&](const std::function<void(json&)> edit) {
        auto document = json::parse(fileBytes);
        edit(document);
        return document.dump();
    };
    enum class Expect { invalid, otherError, payload };
    struct Row {
        const char* name;
        std::string file;
        std::string trustedKey;
        Expect expect;
    };
    // The counts are kept true, so the signed file can only be refused for holding a failed case.
    auto failedPayload = payload;
    std::ranges::find(failedPayload.cases, QualificationStatus::passed, &PE::Case::status)->status = QualificationStatus::failed;
    failedPayload.passed -= 1;
    failedPayload.failed = 1;
    auto nullOperation = json::parse(payloadBytes);
    // A null operation id is accepted on reading. The edit changes the payload bytes, so the row
    // has to sign them anew.
    nullOperation["cases"][0]["operationID"] = nullptr;
    // The verifier works on the decoded payload bytes: compacting the file around them passes,
    // while new white space inside them breaks the signature. An Ed25519 public key has 32 bytes,
    // so 31 is an error about the key, not an invalid file. The key id must match in lower case,
    // and a line break after the signature's text is refused.
    const std::vector<Row> rows = {
        {"the file as written", fileBytes, signer.publicKey, Expect::payload},
        {"re-encoded compactly: a reader never re-encodes", edited([](auto&) {}), signer.publicKey, Expect::payload},
        {"another key", fileBytes, other.publicKey, Expect::invalid},
        {"31 bytes of key", fileBytes, signer.publicKey.substr(0, 31), Expect::otherError},
        {"a payload byte changed",
         edited([&](auto& d) {
             // The version becomes 21.1.2, so the payload still parses; it is the signature that
             // no longer fits.
             auto bytes = payloadBytes;
             bytes[bytes.find("11.1.2")] = '2';
             d["payload"] = Base64::encode(bytes);
         }),
         signer.publicKey, Expect::invalid},
        {"the same payload with other white space",
         edited([&](auto& d) { d["payload"] = Base64::encode(json::parse(payloadBytes).dump()); }), signer.publicKey,
         Expect::invalid},
        {"another schema", edited([](auto& d) { d["schema"] = "qualification-public-evidence/v2"; }), signer.publicKey,
         Expect::invalid},
        {"another algorithm", edited([](auto& d) { d["signature"]["algorithm"] = "Ed25519"; }), signer.publicKey,
         Expect::invalid},
        {"the key id in upper case",
         edited([&](auto& d) {
             std::string id = d["signature"]["keyID"];
             // The cast is needed because toupper is undefined for negative values other than EOF.
             // Digits stay as they are and the letters a to f become capitals.
             for (auto& ch : id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             d["signature"]["keyID"] = id;
         }),
         signer.publicKey, Expect::invalid},
        {"a signature value with a line break",
         edited([](auto& d) { d["signature"]["value"] = d["signature"]["value"].template get<std::string>() + "\n"; }),
         signer.publicKey, Expect::invalid},
        {"a payload text that is not Base64", edited([](auto& d) { d["payload"] = "%%%%"; }), signer.publicKey,
         Expect::otherError},
        {"no signature", edited([](auto& d) { d.erase("signature"); }), signer.publicKey, Expect::otherError},
        {"not JSON", "{", signer.publicKey, Expect::otherError},
        {"a payload with a failed case, signed", resigned(*PE::encodePayload(failedPayload)), signer.publicKey,
         Expect::invalid},
        {"a payload that is not one, signed", resigned(R"({"schema":"qualification-public-evidence/v1"})"),
         signer.publicKey, Expect::otherError},
        {"an operation id of null, signed", resigned(nullOperation.dump()), signer.publicKey, Expect::payload},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto answer = PE::verifyEnvelope(row.file, row.trustedKey);
        switch (row.expect) {
        // The text after the check is evaluated only when it fails, so error() is not called on an
        // answer that holds a payload.
        case Expect::payload: EXPECT_TRUE(answer.has_value()) << answer.error().description(); break;
        case Expect::invalid:
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error(), PE::invalid());
            break;
        case Expect::otherError:
            ASSERT_FALSE(answer.has_value());
            // Demands some other error, so that a decoding failure cannot pass for a broken rule.
            EXPECT_NE(answer.error(), PE::invalid()) << answer.error().description();
            break;
        }
    }
}

} // namespace
} // namespace corvane::test::public_evidence_format
