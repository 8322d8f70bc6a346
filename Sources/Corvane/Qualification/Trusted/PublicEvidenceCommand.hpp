#pragma once

// The trusted sub-commands "export-public" and "verify-public". Export takes a private bundle that
// passes the whole verification with the signing key's own public key, the release's three
// artefacts in a public directory apart from the bundle, and publishes the signed projection there;
// verify checks such a file against a trusted key, the release a consumer expects and the artefacts
// lying beside it, and prints the payload. Every refusal is one JSON rejection whose reason alone
// says what failed; an error's own text is never reported.

#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Runner/QualificationCommandResult.hpp"
#include "Corvane/Qualification/Runner/RunnerError.hpp"
#include "Corvane/Qualification/Trusted/PublicArtifacts.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace corvane::TrustedQualification {

struct SigningKey;

/// `subCommand` "export-public", or anything else for verify-public; `arguments` are the options
/// after it. Fails only when a rejection cannot be encoded.
std::expected<QualificationCommandResult, QualificationError>
publicEvidenceCommand(const std::string& subCommand, const std::vector<std::string>& arguments,
                      const std::map<std::string, std::string>& environment);

/// The export once its options are read: disjoint directories, the manifest the attestation names,
/// the private bundle verified with `key`'s public key, the artefacts checked, the projection built,
/// signed, the artefacts read again, the file published. A refusal is answered; an error on the way
/// is returned for the caller to turn into "publicEvidenceRejected". `runner` starts the archive
/// check's child.
std::expected<QualificationCommandResult, QualificationError>
exportPublicTrusted(const ReleaseQualificationAttestation& attestation, const std::string& evidenceManifestBytes,
                    const std::filesystem::path& candidate, const std::filesystem::path& bundle,
                    const std::filesystem::path& publicDirectory, const std::string& releaseVersion,
                    const std::string& expectedCommit, const SigningKey& key,
                    const PublicArtifacts::ProcessRunner& runner = BoundedProcessRunner::run);

} // namespace corvane::TrustedQualification
