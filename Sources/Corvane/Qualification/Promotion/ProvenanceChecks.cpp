/*
 * Decides whether a release attestation can be accepted, by comparing it with the provenance
 * record it carries and then checking an Ed25519 signature over that record.
 * verifyProvenanceSignature is the full path: it runs the binding comparison through
 * provenanceRejection, then tests the key, the named algorithm and key id, the Base64 text and
 * finally the signature. The signature covers just the record, so the binding is what extends it
 * to the attestation's matching fields. No state is kept between calls.
 */
#include "Corvane/Qualification/Promotion/ProvenanceChecks.hpp"

#include "Corvane/Core/Encoding/Base64.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <memory>

namespace corvane::ProvenanceChecks {

namespace {

using Kind = PromotionRejectionReason::Kind;

// Compares field by field and needs every one to match. Beyond equality, the run id must have the
// form of a UUID and the end may not lie before the start; equal instants pass.
bool recordBinds(const QualificationProvenanceRecord& record, const ReleaseQualificationAttestation& attestation) {
    const QualificationAxis ownAxis{attestation.logicVariant, attestation.locale, attestation.profile, attestation.cache,
                                    attestation.fixture};
    // A record without a Logic version binds to nothing, even to an attestation whose version is empty.
    return record.schema == provenanceRecordSchema && record.logicVersion &&
           *record.logicVersion == attestation.logicVersion && record.binarySHA256 == attestation.binarySHA256 &&
           record.commitSHA == attestation.commitSHA && record.releaseVersion == attestation.serverVersion &&
           record.axis == ownAxis && isUUIDText(record.runID) && record.startedAt == attestation.startedAt &&
           record.completedAt == attestation.completedAt && !(record.completedAt < record.startedAt) &&
           record.evidenceManifestSHA256 == attestation.evidenceManifestSHA256;
}

} // namespace

std::string keyID(std::string_view publicKey) { return sha256Hex(publicKey); }

std::optional<PromotionRejectionReason> provenanceRejection(const ReleaseQualificationAttestation& attestation) {
    // Tested first because the binding comparison below dereferences the record.
    if (!attestation.provenance) return PromotionRejectionReason::of(Kind::provenanceSignatureMissing);
    if (!recordBinds(*attestation.provenance, attestation))
        return PromotionRejectionReason::of(Kind::provenanceSignatureInvalid);
    return std::nullopt;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature) {
    if (publicKey.size() != publicKeyLength) return false;
    // The unique_ptr frees the OpenSSL object on every return path; a null result skips the
    // deleter and is caught by the next test.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context) return false;
    // Ed25519 hashes internally: no digest is named and the message goes in whole.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // OpenSSL answers 1 for a match, 0 for a mismatch and possibly a negative value for other
    // errors, so the comparison is with exactly 1 and not with non-zero.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

std::optional<PromotionRejectionReason> verifyProvenanceSignature(const ReleaseQualificationAttestation& attestation,
                                                                  std::string_view trustedPublicKey) {
    if (auto binding = provenanceRejection(attestation)) return binding;
    if (!attestation.provenanceSignature) return PromotionRejectionReason::of(Kind::provenanceSignatureMissing);
    // Comes after the signature test, so an unsigned attestation is reported as unsigned even when
    // the key is unusable too.
    if (trustedPublicKey.size() != publicKeyLength) return PromotionRejectionReason::of(Kind::trustedProvenanceKeyUnavailable);
    {
        // Bytes of the right length that no Ed25519 key has.
        std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(trustedPublicKey.data()),
                                        trustedPublicKey.size()),
            EVP_PKEY_free);
        // verifyEd25519 answers a plain false for a bad key and a bad signature alike; building
        // the key here first lets the two get different reasons.
        if (!key) return PromotionRejectionReason::of(Kind::trustedProvenanceKeyUnavailable);
    }
    const auto& signature = *attestation.provenanceSignature;
    const auto invalid = PromotionRejectionReason::of(Kind::provenanceSignatureInvalid);
    if (signature.algorithm != signatureAlgorithm) return invalid;
    // The id is computed from the caller's key, so a signature that names another key is refused
    // before any cryptographic work.
    if (signature.keyID != keyID(trustedPublicKey)) return invalid;
    auto value = Base64::decode(signature.value);
    if (!value) return invalid;
    // The verifier signs off on the record as this encoder writes it, never on the file's bytes.
    auto message = QualificationJSON::encodeEvidence(*attestation.provenance);
    if (!message || !verifyEd25519(trustedPublicKey, *message, *value)) return invalid;
    return std::nullopt;
}

} // namespace corvane::ProvenanceChecks
