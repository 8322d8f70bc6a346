#pragma once

// The two checks every verified attestation passes through: does its provenance record repeat the
// attestation's own identity, and does the record's Ed25519 signature verify against the trusted
// key. Both are pure; every problem is one promotion reason, the first failing step deciding.

#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane::ProvenanceChecks {

inline constexpr std::string_view signatureAlgorithm = "ed25519";
inline constexpr std::size_t publicKeyLength = 32;

/// The id of a public key: the lower-case hexadecimal SHA-256 of its 32 raw bytes.
std::string keyID(std::string_view publicKey);

/// The record's binding: none, `provenanceSignatureMissing` without a record, or
/// `provenanceSignatureInvalid` when it does not repeat the attestation.
std::optional<PromotionRejectionReason> provenanceRejection(const ReleaseQualificationAttestation& attestation);

/// The binding, then the signature over the record's evidence bytes with `trustedPublicKey`.
std::optional<PromotionRejectionReason> verifyProvenanceSignature(const ReleaseQualificationAttestation& attestation,
                                                                  std::string_view trustedPublicKey);

/// Whether `signature` is a valid Ed25519 signature of `message` by the raw 32-byte `publicKey`;
/// false for a key or signature of the wrong form.
bool verifyEd25519(std::string_view publicKey, std::string_view message, std::string_view signature);

} // namespace corvane::ProvenanceChecks
