#pragma once

// One reason why a release may not be promoted. Each case's name is also its reason text in the
// promotion output; the values are what the output says beside it.

#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct PromotionRejectionReason {
    // In this order; the order is part of the promotion output.
    enum class Kind {
        requiredCaseFailed,
        requiredCombinationNotQualified,
        missingArtifact,
        requiredArtifactSchemaInvalid,
        binarySHAMismatch,
        binarySHAUnparseable,
        releaseCommitMismatch,
        expiredWaiver,
        waiverForUnknownCase,
        waiverForPassingCase,
        waiverForNonWaivedCase,
        waivedCaseMissingWaiver,
        invalidWaiver,
        duplicateWaiver,
        duplicateCaseID,
        summaryCountMismatch,
        releaseVersionMismatch,
        releaseVersionUnparseable,
        evidenceBindingMismatch,
        requiredOperationNotSatisfied,
        atlasDriftRefused,
        provenanceSignatureMissing,
        provenanceSignatureInvalid,
        trustedProvenanceKeyUnavailable
    };

    Kind kind = Kind::requiredCaseFailed;
    // The first text value: caseID, key, name, operationID, detail, the expected side of a pair, or
    // the field of a summary count. Empty for the three cases without values.
    std::string value;
    // The second text value: the actual side of a pair, or the field of an invalid waiver.
    std::string secondValue;
    std::optional<QualificationStatus> status; // waiverForNonWaivedCase only
    std::int64_t stated = 0;                   // summaryCountMismatch only
    std::int64_t recomputed = 0;               // summaryCountMismatch only

    friend bool operator==(const PromotionRejectionReason&, const PromotionRejectionReason&) = default;

    /// The case's name ("requiredCaseFailed").
    static std::string_view name(Kind kind);

    /// A case carrying one text (caseID, key, name, operationID or detail).
    static PromotionRejectionReason of(Kind kind, std::string value) { return {kind, std::move(value), {}, {}, 0, 0}; }
    /// A case carrying nothing.
    static PromotionRejectionReason of(Kind kind) { return {kind, {}, {}, {}, 0, 0}; }
    /// A case carrying expected and actual.
    static PromotionRejectionReason pair(Kind kind, std::string expected, std::string actual) {
        return {kind, std::move(expected), std::move(actual), {}, 0, 0};
    }
    static PromotionRejectionReason invalidWaiver(std::string caseID, std::string field) {
        return {Kind::invalidWaiver, std::move(caseID), std::move(field), {}, 0, 0};
    }
    static PromotionRejectionReason waiverForNonWaivedCase(std::string caseID, QualificationStatus status) {
        return {Kind::waiverForNonWaivedCase, std::move(caseID), {}, status, 0, 0};
    }
    static PromotionRejectionReason summaryCountMismatch(std::string field, std::int64_t stated, std::int64_t recomputed) {
        return {Kind::summaryCountMismatch, std::move(field), {}, {}, stated, recomputed};
    }
};

} // namespace corvane
