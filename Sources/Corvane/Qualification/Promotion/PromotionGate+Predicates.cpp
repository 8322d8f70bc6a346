// The rules by which a case qualifies an axis or proves an operation, and by which a waiver excuses
// a case: shared by the promotion decision and the qualify run.

#include "Corvane/Qualification/Promotion/PromotionGate.hpp"

#include "Corvane/Qualification/Model/ReleaseVersion.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <algorithm>

namespace corvane {

namespace PromotionGate {

// Tests the shape only: 64 hex digits, the length of a SHA-256 digest, in either letter case.
// Whether the digest belongs to anything is for the caller to compare.
bool isHexDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace PromotionGate

namespace LogicProVariantPolicy {

// Every variant other than desktop is looked up as creator_studio, so a new variant needs its own
// branch here. A table without the record gives an empty string.
std::string bundleIDForVariant(LogicVariant variant, const LogicProVariantTable& table) {
    auto record = table.recordNamed(variant == LogicVariant::desktop ? "desktop" : "creator_studio");
    return record ? record->bundleID : std::string();
}

} // namespace LogicProVariantPolicy

// Moves from the claim to its support: the active edition and locale must be the axis's, the
// active bundle id must be the one the policy gives, and the list of editions must bear both out.
bool QualificationAvailabilityObservation::matchesAxis(
    const std::optional<QualificationAvailabilityObservation>& observation, LogicVariant variant,
    QualificationLocale locale) {
    if (!observation || observation->activeVariant != variant || observation->logicUILocale != locale)
        return false;
    if (observation->activeBundleID != LogicProVariantPolicy::bundleIDForVariant(variant))
        return false;
    const auto& listed = observation->variants;
    if (listed.size() != 2)
        return false;
    // A count of two is not enough: desktop listed twice collapses to a set of one and fails.
    // After this each edition is known to appear exactly once, in either order.
    const std::set<LogicVariant> editions{listed[0].variant, listed[1].variant};
    if (editions != std::set<LogicVariant>{LogicVariant::desktop, LogicVariant::creatorStudio})
        return false;
    // Picking the second entry whenever the first is not the active one relies on the check above.
    // Only the active edition has to be installed and running.
    const auto& active = listed[0].variant == variant ? listed[0] : listed[1];
    if (active.bundleID != observation->activeBundleID || !active.installed || !active.running)
        return false;
    return listed[0].bundleID == LogicProVariantPolicy::bundleIDForVariant(listed[0].variant) &&
           listed[1].bundleID == LogicProVariantPolicy::bundleIDForVariant(listed[1].variant);
}

// The case id must be the axis's own path key, so a passing case for another axis cannot stand in
// for this one.
bool QualificationCase::qualifiesAxis(const QualificationCase& c, const QualificationAxis& axis,
                                      std::string_view digest) {
    if (c.id != axis.pathKey() || c.axis != axis || c.binarySHA256 != digest)
        return false;
    if (c.status != QualificationStatus::passed || !c.verified ||
        c.verificationKind != QualificationVerificationKind::independentReadback)
        return false;
    // A deferral or an availability reason rules the case out even when its status is passed.
    if (c.deferral || c.availabilityReason)
        return false;
    if (!c.readback || c.readback->source != PromotionGate::healthResource || !c.readback->verified ||
        !PromotionGate::isHexDigest(c.readback->sha256))
        return false;
    return QualificationAvailabilityObservation::matchesAxis(c.availabilityObservation, axis.variant, axis.locale) &&
           !c.evidenceFiles.empty();
}

// A passed, verified readback is only the entry condition; the verification kind then decides what
// else is needed.
bool QualificationCase::satisfiesRequiredOperation(const QualificationCase& c) {
    if (c.status != QualificationStatus::passed || !c.verified || !c.readback || !c.readback->verified)
        return false;
    switch (c.verificationKind) {
    case QualificationVerificationKind::semanticReadback:
        // Agreement with a readback the oracle itself calls dependent proves nothing independent.
        return !independentReadbackDeferral(c.operationID);
    case QualificationVerificationKind::verifiedWriteCycle: return c.restore && c.restore->verified;
    // Kinds not named above prove no operation, including the independentReadback that
    // qualifiesAxis demands.
    default: return false;
    }
}

namespace {

// A version that does not parse, on either side, means the waiver covers nothing.
bool waiverUnexpiredFor(const QualificationWaiver& waiver, std::string_view releaseVersion) {
    auto release = ReleaseVersion::parse(releaseVersion);
    auto expiry = ReleaseVersion::parse(waiver.expiryVersion);
    return release && expiry && ReleaseVersion::precedes(*release, *expiry);
}

} // namespace

// The capability is derived from the operation id, so a waiver for the right case that names
// another capability does not apply.
bool QualificationWaiver::coversOperationCase(const QualificationWaiver& waiver, std::string_view caseID,
                                              std::string_view operationID, std::string_view releaseVersion) {
    return waiver.caseID == caseID &&
           waiver.affectedCapability == QualificationCase::capabilityForOperation(operationID) &&
           waiverUnexpiredFor(waiver, releaseVersion);
}

// Differs from coversOperationCase in comparing with one fixed capability, as no operation is
// involved.
bool QualificationWaiver::coversHostAxisAvailability(const QualificationWaiver& waiver, std::string_view caseID,
                                                     std::string_view releaseVersion) {
    return waiver.caseID == caseID && waiver.affectedCapability == PromotionGate::hostAxisCapability &&
           waiverUnexpiredFor(waiver, releaseVersion);
}

} // namespace corvane
