#pragma once

// May this release be promoted, and if not, why not: one pure function of the attestation and the
// facts the bundle gave, every problem one reason in a fixed order. It reads nothing and never
// stops early. The predicates it shares with the qualify run are declared with the records they
// judge (QualificationCase, QualificationWaiver, QualificationAvailabilityObservation) and
// defined beside it.

#include "Corvane/Qualification/Model/ReleaseQualificationAttestation.hpp"
#include "Corvane/Qualification/Promotion/PromotionRejectionReason.hpp"

#include "Corvane/Core/Host/LogicProTarget.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct PromotionDecision {
    bool promotable = false; // exactly when `rejections` is empty
    std::vector<PromotionRejectionReason> rejections;
    friend bool operator==(const PromotionDecision&, const PromotionDecision&) = default;
};

namespace PromotionGate {

inline constexpr std::string_view inProcessCasePrefix = "in-process/";
inline constexpr std::string_view atlasCaseID = "atlas.drift_diff";
inline constexpr std::string_view defaultAtlasDetail = "the atlas diff refused without a stated reason";
inline constexpr std::string_view healthResource = "logic://system/health";
inline constexpr std::string_view hostAxisCapability = "ADR-001-a host-axis availability";

/// The decision. `executableDigest` is the lower-case digest of the executable under qualification;
/// `presentArtifacts` those of `requiredArtifacts` found present; `requiredOperationIDs` the raw
/// operation ids that need a satisfying case.
PromotionDecision evaluate(const ReleaseQualificationAttestation& attestation, std::string_view releaseVersion,
                           std::string_view executableDigest, const std::set<std::string>& requiredArtifacts,
                           const std::set<std::string>& presentArtifacts,
                           const std::set<std::string>& requiredOperationIDs);

/// Whether `candidate` qualifies the required combination `axis`: it qualifies the axis itself, or it
/// is a governed host-axis availability deferral for an axis other than the attestation's own, which
/// counts only while `hostCase` (the case qualifying the attestation's own axis, if any) exists and
/// its waiver has not expired.
bool combinationQualified(const QualificationCase& candidate, const QualificationAxis& axis,
                          const ReleaseQualificationAttestation& attestation, const QualificationCase* hostCase,
                          const std::set<std::string>& expiredWaiverCaseIDs);

/// Exactly 64 characters of 0-9, a-f and A-F.
bool isHexDigest(std::string_view text);

} // namespace PromotionGate

namespace LogicProVariantPolicy {
/// The bundle identifier of the edition's record ("desktop", or "creator_studio" for the Creator
/// Studio edition) in `table`; the empty text when the table has no such record.
std::string bundleIDForVariant(LogicVariant variant, const LogicProVariantTable& table = *shared());
} // namespace LogicProVariantPolicy

} // namespace corvane
