// The provenance checks: Ed25519 verification against RFC 8032's published vectors, the binding of
// the provenance record to its attestation field by field, and the signature check with keys made
// here in memory (none is written anywhere).

#include "Qualification/ProvenanceKeys.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>

namespace corvane::test::provenance_signature {
namespace {

using Reason = PromotionRejectionReason;
using Kind = PromotionRejectionReason::Kind;
using provenance_keys::fromHex;

// RFC 8032, section 7.1, tests 1 to 3 (empty, one-byte and two-byte messages): secret key, public
// key, message, signature.
struct Vector {
    // Hex digits, two per byte: 64 for either key and 128 for the signature.
    const char* secretKey;
    const char* publicKey;
    const char* message;
    const char* signature;
};
const Vector vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
};

// Each vector must verify as published and then fail after one change at a time, so each refusal
// has a single cause.
TEST(ProvenanceSignature, PublishedVectorsVerifyAndAnyChangeFails) {
    for (const auto& v : vectors) {
        SCOPED_TRACE(v.publicKey);
        // Decoded once into raw bytes, the form in which verification takes all three values.
        const auto key = fromHex(v.publicKey), message = fromHex(v.message), signature = fromHex(v.signature);
        // The table itself: the listed public key is the secret key's.
        EXPECT_EQ(provenance_keys::publicKeyOf(fromHex(v.secretKey)), key);
        EXPECT_TRUE(ProvenanceChecks::verifyEd25519(key, message, signature));
        auto otherMessage = message + "x";
        EXPECT_FALSE(ProvenanceChecks::verifyEd25519(key, otherMessage, signature));
        auto flipped = signature;
        // Flips the lowest bit of one byte and leaves the length at 64, so the refusal comes from
        // the signature's content, not its size.
        flipped[10] = static_cast<char>(flipped[10] ^ 0x01);
        EXPECT_FALSE(ProvenanceChecks::verifyEd25519(key, message, flipped));
        // One byte short of 64. The answer must be false, not an exception or a read past the end.
        EXPECT_FALSE(ProvenanceChecks::verifyEd25519(key, message, signature.substr(0, 63)));
        // The same for a key one byte short of 32.
        EXPECT_FALSE(ProvenanceChecks::verifyEd25519(key.substr(0, 31), message, signature));
    }
    // The message and signature belong together, but under the second vector's key, so a valid
    // pair must still fail with the first one's.
    EXPECT_FALSE(ProvenanceChecks::verifyEd25519(fromHex(vectors[0].publicKey), fromHex(vectors[1].message),
                                                 fromHex(vectors[1].signature)));
}

// Builds an attestation whose record agrees with it in each bound field. The tests start from a
// new one for each case and then break a single thing.
ReleaseQualificationAttestation boundAttestation() {
    ReleaseQualificationAttestation a;
    a.serverVersion = "3.18.0";
    a.commitSHA = std::string(40, 'c');
    a.binarySHA256 = std::string(64, 'b');
    a.logicVersion = "11.1.2";
    a.startedAt = 788000000;
    // The quarter is exact in binary floating point, and the record copies this same value, so an
    // equality check holds.
    a.completedAt = 788000090.25;
    a.evidenceManifestSHA256 = std::string(64, 'e');
    QualificationProvenanceRecord r;
    r.binarySHA256 = a.binarySHA256;
    r.commitSHA = a.commitSHA;
    r.releaseVersion = a.serverVersion;
    // Taken from the attestation's default axis values, which are not set here.
    r.axis = {a.logicVariant, a.locale, a.profile, a.cache, a.fixture};
    // Not copied from the attestation, so the cases below test only its form as a UUID.
    r.runID = "0f8fad5b-d9cb-469f-a165-70867728950e";
    r.startedAt = a.startedAt;
    r.completedAt = a.completedAt;
    r.evidenceManifestSHA256 = a.evidenceManifestSHA256;
    r.logicVersion = a.logicVersion;
    // The record is stored as a copy, so a later edit to the attestation does not reach it. Cases
    // that must keep the two in step change both.
    a.provenance = r;
    return a;
}

// A missing record has its own kind; each other refusal here is reported as an invalid signature,
// although no signature has been set.
TEST(ProvenanceSignature, TheRecordMustRepeatItsAttestation) {
    using Edit = std::function<void(ReleaseQualificationAttestation&)>;
    struct Case {
        const char* name;
        Edit edit;
        // Empty when the attestation should pass.
        std::optional<Kind> expected;
    };
    // Wraps an edit of the record alone as an edit of the attestation. The change is captured by
    // value because the returned function outlives this call, and the record must be present when
    // it runs.
    auto record = [](std::function<void(QualificationProvenanceRecord&)> change) -> Edit {
        return [change](ReleaseQualificationAttestation& a) { change(*a.provenance); };
    };
    // The text fields must match exactly: "v3.18.0" does not equal "3.18.0". The run id may be in
    // either case, but one whose last group has 11 digits instead of 12 is refused. An absent
    // Logic version is refused even when the attestation's is empty, so absent and empty do not
    // count as equal.
    const std::vector<Case> cases = {
        {"bound", [](auto&) {}, std::nullopt},
        {"a run id in upper case", record([](auto& r) { r.runID = "0F8FAD5B-D9CB-469F-A165-70867728950E"; }), std::nullopt},
        {"started and completed at one instant", [](auto& a) { a.completedAt = a.startedAt; a.provenance->completedAt = a.startedAt; },
         std::nullopt},
        {"no record", [](auto& a) { a.provenance.reset(); }, Kind::provenanceSignatureMissing},
        {"another schema", record([](auto& r) { r.schema = "qualification-provenance/v1"; }), Kind::provenanceSignatureInvalid},
        {"no Logic version", record([](auto& r) { r.logicVersion.reset(); }), Kind::provenanceSignatureInvalid},
        {"no Logic version, the attestation's empty",
         [](auto& a) { a.logicVersion = ""; a.provenance->logicVersion.reset(); }, Kind::provenanceSignatureInvalid},
        {"another Logic version", record([](auto& r) { r.logicVersion = "11.1.3"; }), Kind::provenanceSignatureInvalid},
        {"another binary", record([](auto& r) { r.binarySHA256 = std::string(64, 'a'); }), Kind::provenanceSignatureInvalid},
        {"another commit", record([](auto& r) { r.commitSHA = std::string(40, 'd'); }), Kind::provenanceSignatureInvalid},
        {"another release", record([](auto& r) { r.releaseVersion = "v3.18.0"; }), Kind::provenanceSignatureInvalid},
        {"another axis", record([](auto& r) { r.axis.locale = QualificationLocale::koKR; }), Kind::provenanceSignatureInvalid},
        {"a run id that is no UUID", record([](auto& r) { r.runID = "0f8fad5b-d9cb-469f-a165-70867728950"; }),
         Kind::provenanceSignatureInvalid},
        {"another start", record([](auto& r) { r.startedAt += 0.5; }), Kind::provenanceSignatureInvalid},
        {"another completion", record([](auto& r) { r.completedAt += 0.5; }), Kind::provenanceSignatureInvalid},
        {"completed before it started, in both",
         [](auto& a) {
             // One before the start, 787999999 against 788000000. With the same value in both
             // places the fields still match, and only the order of the two times can be at fault.
             a.completedAt = a.startedAt - 1;
             a.provenance->completedAt = a.completedAt;
         },
         Kind::provenanceSignatureInvalid},
        {"another manifest digest", record([](auto& r) { r.evidenceManifestSHA256 = std::string(64, 'f'); }),
         Kind::provenanceSignatureInvalid},
    };
    for (const auto& c : cases) {
        auto attestation = boundAttestation();
        c.edit(attestation);
        auto answer = ProvenanceChecks::provenanceRejection(attestation);
        // Only the kind is compared; any detail the rejection carries is left out.
        EXPECT_EQ(answer ? std::optional<Kind>(answer->kind) : std::nullopt, c.expected) << c.name;
    }
}

// Starts from a correctly bound and signed attestation, then changes the record, the signature or
// the trusted key.
TEST(ProvenanceSignature, TheSignatureOverTheRecordWithTheTrustedKey) {
    // New keys on each run, so no expectation may depend on particular key bytes.
    const auto signer = provenance_keys::KeyPair::make();
    const auto other = provenance_keys::KeyPair::make();
    ASSERT_EQ(signer.publicKey.size(), 32u);
    // The rows that use another key would prove nothing if the two were equal.
    ASSERT_NE(signer.publicKey, other.publicKey);
    // Signs before the case's edit runs, so a change to the record leaves the old signature in
    // place.
    auto signedAttestation = [&](const provenance_keys::KeyPair& key) {
        auto a = boundAttestation();
        a.provenanceSignature = provenance_keys::sign(key, *a.provenance);
        return a;
    };
    using Edit = std::function<void(ReleaseQualificationAttestation&)>;
    struct Case {
        const char* name;
        Edit edit;
        // Raw key bytes, as the check takes them, not hex or Base64.
        std::string trustedKey;
        std::optional<Kind> expected;
    };
    // The row with both a short key and no signature expects the missing signature, which shows
    // that presence is checked before the key's length. A trusted key of the wrong length is
    // reported as unavailable, not as a bad signature. The algorithm name is case-sensitive, and
    // one line feed after the Base64 value is enough to refuse it.
    const std::vector<Case> cases = {
        {"signed by the trusted key", [](auto&) {}, signer.publicKey, std::nullopt},
        {"the run id changed after signing", [](auto& a) { a.provenance->runID = "1f8fad5b-d9cb-469f-a165-70867728950e"; },
         signer.publicKey, Kind::provenanceSignatureInvalid},
        {"the binding fails first", [](auto& a) { a.provenance->runID = "no uuid"; }, signer.publicKey,
         Kind::provenanceSignatureInvalid},
        {"no record", [](auto& a) { a.provenance.reset(); }, signer.publicKey, Kind::provenanceSignatureMissing},
        {"no signature", [](auto& a) { a.provenanceSignature.reset(); }, signer.publicKey, Kind::provenanceSignatureMissing},
        {"the key id in upper case",
         [](auto& a) {
             // The id is a hex digest in lower case and is compared as text, so the same digest in
             // capitals is refused. The cast to unsigned char is needed because toupper is
             // undefined for negative values.
             for (auto& ch : a.provenanceSignature->keyID) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         },
         signer.publicKey, Kind::provenanceSignatureInvalid},
        {"another trusted key", [](auto&) {}, other.publicKey, Kind::provenanceSignatureInvalid},
        {"another key's id", [&](auto& a) { a.provenanceSignature->keyID = ProvenanceChecks::keyID(other.publicKey); },
         signer.publicKey, Kind::provenanceSignatureInvalid},
        {"31 bytes of key", [](auto&) {}, signer.publicKey.substr(0, 31), Kind::trustedProvenanceKeyUnavailable},
        {"no key bytes", [](auto&) {}, "", Kind::trustedProvenanceKeyUnavailable},
        {"31 bytes of key, the signature missing too", [](auto& a) { a.provenanceSignature.reset(); },
         signer.publicKey.substr(0, 31), Kind::provenanceSignatureMissing},
        {"another algorithm", [](auto& a) { a.provenanceSignature->algorithm = "Ed25519"; }, signer.publicKey,
         Kind::provenanceSignatureInvalid},
        {"a value that is not strict Base64", [](auto& a) { a.provenanceSignature->value += "\n"; }, signer.publicKey,
         Kind::provenanceSignatureInvalid},
        {"a value of another record's signature",
         [&](auto& a) {
             // Works on a copy, so the attestation's own record still passes the binding check.
             auto changed = *a.provenance;
             changed.completedAt += 1;
             // A genuine signature by the trusted key with the right key id; only the record it
             // covers differs, by one in its completion time.
             a.provenanceSignature = provenance_keys::sign(signer, changed);
         },
         signer.publicKey, Kind::provenanceSignatureInvalid},
    };
    for (const auto& c : cases) {
        // Always signed by the same signer; the case's trusted key is what varies.
        auto attestation = signedAttestation(signer);
        c.edit(attestation);
        auto answer = ProvenanceChecks::verifyProvenanceSignature(attestation, c.trustedKey);
        EXPECT_EQ(answer ? std::optional<Kind>(answer->kind) : std::nullopt, c.expected) << c.name;
    }
    // The signature names its key by the digest of the raw key bytes.
    EXPECT_EQ(signedAttestation(signer).provenanceSignature->keyID, sha256Hex(signer.publicKey));
    EXPECT_EQ(signedAttestation(signer).provenanceSignature->algorithm, "ed25519");
}

} // namespace
} // namespace corvane::test::provenance_signature
