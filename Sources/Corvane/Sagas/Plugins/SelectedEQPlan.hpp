#pragma once

// The one confirmed saga workflow on the stock Channel EQ: exactly two "plugins.set_eq_band_verified"
// steps that move the Peak 1 band of one occupied insert, one for its frequency in Hz and one for its
// gain in dB, each with the raw value its control had before and the same advisory recommendation as
// provenance (bound into the plan hash, never applied). Here are the plan test, the plan check and
// each step's check and normalisation; all pure.

#include <expected>
#include <string>
#include <string_view>

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

inline constexpr std::string_view selectedEQStepMessage =
    "selected EQ requires Peak 1 Frequency/Hz and Gain/dB, actual raw expected_before, and original advisory "
    "content provenance";
inline constexpr std::string_view selectedEQPlanMessage =
    "selected EQ requires exactly one Frequency and Gain pair on the same occupied insert and recommendation";

/// True when any step is a Channel EQ band write.
bool planHasEQBandStep(const SagaPlan& plan);

/// Nothing for a plan without a band step or for the workflow in its one shape; the plan text for any
/// other shape, or the step text of the first step whose parameters fail.
std::expected<void, SagaWireError> validateSelectedEQPlan(const SagaPlan& plan);

/// The six keys checked ("band" Peak 1, "parameter" frequency or gain, the display unit, or the raw unit
/// only when `acceptRawUnit`, a value the verified-parameter preflight admits, the raw "expected_before"
/// within the catalogue range, the recommendation) and normalised: numbers as doubles, the
/// recommendation rebuilt. Any failure is the step text.
std::expected<SagaParams, SagaWireError> normalizeSelectedEQStepParams(const SagaParams& params, bool acceptRawUnit,
                                                                       const StockPluginEntryLookup& catalog);
std::expected<SagaParams, SagaWireError> normalizeSelectedEQStepParams(const SagaParams& params, bool acceptRawUnit);

/// A band write on exactly `targetRef` with the first step's recommendation (both absent, or equal) that
/// declares the same write with "value" as its inverse.
bool selectedEQStepMatchesFirst(const SagaStep& step, const std::string& targetRef, const SagaStep& firstStep);

/// Every byte is 0-9 or a-f; true for the empty text.
bool isLowercaseHex(std::string_view text);

} // namespace corvane
