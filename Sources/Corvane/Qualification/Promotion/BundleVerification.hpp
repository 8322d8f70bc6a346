#pragma once

// Reads an evidence bundle back from disk and decides whether it still binds together: the
// attestation to the evidence manifest, the manifest to the case manifest, the waivers and every
// file, each case to its evidence, each response and readback to the digests its evidence names,
// and each write cycle to the compensation record that proves its restore. Every finding is one
// promotion reason in a fixed order; only an executable that cannot be read ends it early.

#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane::BundleVerification {

struct Inputs {
    const ReleaseQualificationAttestation& attestation;
    std::filesystem::path bundle;     // every relative path resolves against it
    std::filesystem::path executable; // its file name is also an artifact name that may be required
    std::optional<std::string> expectedBinarySHA256; // absent for the trusted callers: no comparison
    std::string releaseVersion;
    std::string expectedCommit;
    std::set<std::string> requiredArtifacts;
    std::set<std::string> requiredOperationIDs;
    EvidenceReadHook beforeRead;
    std::optional<std::string> trustedPublicKey; // raw key bytes
};

/// The write cycles of one binding check: operation id to the record digest its case cites.
/// Ordered by id, so that of several broken cycles the first by id is the one reported.
using WriteCycles = std::map<std::string, std::optional<std::string>>;

/// The ordered rejections, empty when the bundle may be promoted; the bounded reader's error when
/// the executable cannot be read.
std::expected<std::vector<PromotionRejectionReason>, QualificationError> verifyBundle(const Inputs& inputs);

/// The first binding stage that breaks, as its detail text, or none.
std::optional<std::string> checkEvidenceBinding(const ReleaseQualificationAttestation& attestation,
                                                const std::filesystem::path& bundle, const EvidenceReadHook& hook);

/// Each cited write cycle against its record in "mutation-restore-compensation.json".
std::optional<std::string> checkMutationRestoreBinding(const WriteCycles& writeCycles, const std::filesystem::path& bundle,
                                                       const EvidenceReadHook& hook);

/// The one atlas case a bundle that requires the atlas must carry.
bool isRequiredAtlasCase(const QualificationCase& c, const ReleaseQualificationAttestation& attestation);

} // namespace corvane::BundleVerification
