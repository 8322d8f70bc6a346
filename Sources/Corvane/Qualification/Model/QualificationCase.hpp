#pragma once

// The summary line of one qualified thing (an operation, a per-axis health check, the atlas
// comparison) with the small records it embeds, and the two artifact records the transport writes
// as evidence files. The case records use snake_case keys.

#include "Corvane/Qualification/Model/QualificationAxis.hpp"
#include "Corvane/Qualification/Model/QualificationVocabulary.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct QualificationDeferral {
    QualificationDeferralCode code = QualificationDeferralCode::liveMutationNotRun;
    std::string detail;
    friend bool operator==(const QualificationDeferral&, const QualificationDeferral&) = default;
};

struct QualificationReadbackEvidence {
    std::string source;
    std::string requestID;
    bool verified = false;
    std::string sha256;
    friend bool operator==(const QualificationReadbackEvidence&, const QualificationReadbackEvidence&) = default;
};

struct QualificationRestoreEvidence {
    std::string recordSHA256;
    bool verified = false;
    friend bool operator==(const QualificationRestoreEvidence&, const QualificationRestoreEvidence&) = default;
};

struct QualificationVariantAvailability {
    LogicVariant variant = LogicVariant::desktop;
    std::string bundleID;
    bool installed = false;
    bool running = false;
    friend bool operator==(const QualificationVariantAvailability&, const QualificationVariantAvailability&) = default;

    /// One entry of a health read's "logic_pro_variants": "variant" "desktop" or "creator_studio",
    /// "bundle_id" a text, "installed" and "running" booleans, all four required; extra keys ignored.
    static std::optional<QualificationVariantAvailability> parse(const nlohmann::json& object);
};

struct QualificationAvailabilityObservation {
    std::string activeBundleID;
    LogicVariant activeVariant = LogicVariant::desktop;
    QualificationLocale logicUILocale = QualificationLocale::enUS;
    std::vector<QualificationVariantAvailability> variants;
    friend bool operator==(const QualificationAvailabilityObservation&,
                           const QualificationAvailabilityObservation&) = default;

    /// Whether an observation shows `variant` as the active, installed and running edition in `locale`,
    /// with both editions listed under their own bundle identifiers (defined with the promotion
    /// decision).
    static bool matchesAxis(const std::optional<QualificationAvailabilityObservation>& observation,
                            LogicVariant variant, QualificationLocale locale);
    /// Whether a health read's payload text shows Logic Pro running with resolved metadata as exactly
    /// this edition, bundle and locale, with exactly these variants in this order (defined with the runner).
    static bool matchesHealthPayload(std::string_view payload, std::string_view activeBundleID, LogicVariant activeVariant,
                                     QualificationLocale locale,
                                     const std::vector<QualificationVariantAvailability>& variants);
};

/// One readback: the response's JSON text is held as text, not as a nested value.
struct QualificationReadbackArtifact {
    std::string source;
    std::string requestID;
    std::string payload;
    friend bool operator==(const QualificationReadbackArtifact&, const QualificationReadbackArtifact&) = default;
};

/// One operation call: the tool result's JSON text is held as text.
struct QualificationOperationResponseArtifact {
    std::string operationID;
    std::string tool;
    std::string command;
    std::string requestID;
    bool isError = false;
    std::string payload;
    friend bool operator==(const QualificationOperationResponseArtifact&,
                           const QualificationOperationResponseArtifact&) = default;
};

/// A list of cases counted by outcome.
struct QualificationCaseTotals {
    std::int64_t total = 0;
    std::int64_t passed = 0;
    std::int64_t failed = 0;
    std::int64_t waived = 0;
    friend bool operator==(const QualificationCaseTotals&, const QualificationCaseTotals&) = default;
};

struct QualificationCase {
    std::string id;
    QualificationStatus status = QualificationStatus::failed;
    std::string tool;
    std::string command;
    std::string traceID;
    bool verified = false;
    std::vector<std::string> evidenceFiles;
    std::optional<std::string> reason;
    std::string binarySHA256;
    QualificationAxis axis;
    std::string operationID;
    std::optional<std::string> operationRequestID;
    QualificationVerificationKind verificationKind = QualificationVerificationKind::typedDeferral;
    std::optional<QualificationDeferral> deferral;
    std::optional<QualificationReadbackEvidence> readback;
    std::optional<QualificationRestoreEvidence> restore;
    std::optional<QualificationAvailabilityReason> availabilityReason;
    std::optional<QualificationAvailabilityObservation> availabilityObservation;

    friend bool operator==(const QualificationCase&, const QualificationCase&) = default;

    /// Total, and the passed, failed and waived cases; the other statuses count in the total only.
    static QualificationCaseTotals summaryCounts(const std::vector<QualificationCase>& cases);

    /// "operation:" and the capability of the operation-table row whose id text is exactly `operationID`;
    /// "operation:" and the text itself when no row has it (no folding, no trimming).
    static std::string capabilityForOperation(std::string_view operationID);

    // Defined with the promotion decision, which the qualify run shares them with.
    /// Whether the case, by the executable `digest`, is a passed, verified and independent health
    /// readback of exactly `axis`, observed on that edition and locale.
    static bool qualifiesAxis(const QualificationCase& c, const QualificationAxis& axis, std::string_view digest);
    /// Whether a passed, verified case with a verified readback proves its operation: a semantic
    /// readback of an operation whose oracle defers no independent readback, or a write cycle whose
    /// restore was verified.
    static bool satisfiesRequiredOperation(const QualificationCase& c);
};

#define CORVANE_QUALIFICATION_RECORD_JSON(T)                                                                      \
    void to_json(nlohmann::json& json, const T& value);                                                        \
    void from_json(const nlohmann::json& json, T& value);
CORVANE_QUALIFICATION_RECORD_JSON(QualificationDeferral)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationReadbackEvidence)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationRestoreEvidence)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationVariantAvailability)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationAvailabilityObservation)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationReadbackArtifact)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationOperationResponseArtifact)
CORVANE_QUALIFICATION_RECORD_JSON(QualificationCase)
#undef CORVANE_QUALIFICATION_RECORD_JSON

} // namespace corvane
