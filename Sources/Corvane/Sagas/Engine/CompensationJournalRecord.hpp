#pragma once

// The per-step journal of a saga run: what was read before the step, how running it ended, how its
// effect was verified and what compensating it did. The execution fills a record in as the step
// proceeds; the evidence records are plain values with a JSON form each.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/ObservedState.hpp"
#include "Corvane/Sagas/Engine/SagaComparator.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/Engine/StepResult.hpp"

namespace corvane {

/// The verdict on a step's effect; the raw text is the case name.
enum class VerificationDisposition { applied, notApplied, unknown };

std::string_view rawValue(VerificationDisposition disposition);
std::optional<VerificationDisposition> verificationDispositionFromRaw(std::string_view raw);

struct VerificationEvidence {
    VerificationDisposition disposition = VerificationDisposition::unknown;
    std::optional<ObservedState> readback;
    std::optional<SagaComparisonEvidence> comparison;

    nlohmann::json toJSON() const;
    static std::expected<VerificationEvidence, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const VerificationEvidence&, const VerificationEvidence&) = default;
};

/// The verdict on a step's compensation; the raw text is the case name.
enum class CompensationDisposition { verified, notNeeded, failed, uncertain };

std::string_view rawValue(CompensationDisposition disposition);
std::optional<CompensationDisposition> compensationDispositionFromRaw(std::string_view raw);

struct CompensationEvidence {
    CompensationDisposition disposition = CompensationDisposition::uncertain;
    std::optional<StepResult> executionResult;
    std::optional<ObservedState> readback;
    std::optional<SagaComparisonEvidence> comparison;

    nlohmann::json toJSON() const;
    static std::expected<CompensationEvidence, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const CompensationEvidence&, const CompensationEvidence&) = default;
};

struct CompensationJournalRecord {
    std::int64_t stepIndex = 0;
    std::optional<ObservedState> beforeState;
    bool writeBoundaryCrossed = false;
    std::optional<StepResult> executionResult;
    std::optional<VerificationEvidence> verificationEvidence;
    /// The step that restores `beforeState`; absent without one.
    std::optional<SagaStep> inverseOperation;
    std::optional<CompensationEvidence> compensationEvidence;

    nlohmann::json toJSON() const;
    static std::expected<CompensationJournalRecord, SagaDecodeError> fromJSON(const nlohmann::json& value);

    friend bool operator==(const CompensationJournalRecord&, const CompensationJournalRecord&) = default;
};

} // namespace corvane
