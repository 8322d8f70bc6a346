/*
 * Turns the per-step saga journal and its evidence into JSON and back. Two tables pair the enum
 * cases with their texts and serve both directions, so the written and the accepted words stay the
 * same. The toJSON methods leave absent optional parts out, while the fromJSON methods read field
 * by field through a SagaJSONReader and leave the choice between record and error to its finish.
 */
#include "Corvane/Sagas/Engine/CompensationJournalRecord.hpp"

#include <array>
#include <utility>

#include "Corvane/Sagas/Engine/SagaJSONReader.hpp"

namespace corvane {

namespace {

// The last row is also the fallback of journalRecordText, so unknown has to stay last.
constexpr std::array<std::pair<VerificationDisposition, std::string_view>, 3> journalRecordVerificationTexts{{
    {VerificationDisposition::applied, "applied"},
    {VerificationDisposition::notApplied, "notApplied"},
    {VerificationDisposition::unknown, "unknown"},
}};

// uncertain stays last for the same reason: a value without a row must not be written as a
// successful compensation.
constexpr std::array<std::pair<CompensationDisposition, std::string_view>, 4> journalRecordCompensationTexts{{
    {CompensationDisposition::verified, "verified"},
    {CompensationDisposition::notNeeded, "notNeeded"},
    {CompensationDisposition::failed, "failed"},
    {CompensationDisposition::uncertain, "uncertain"},
}};

// Needs a table with at least one row, because a value that matches none gets the text of the last
// one instead of an error.
template <class Enum, std::size_t N>
std::string_view journalRecordText(const std::array<std::pair<Enum, std::string_view>, N>& texts, Enum value) {
    for (const auto& [candidate, text] : texts)
        if (candidate == value) return text;
    return texts.back().second;
}

// The match is exact and case-sensitive: "applied" gives its case, "Applied" gives nothing. Unlike
// the other direction there is no fallback, so a misspelt text is not quietly read as unknown.
template <class Enum, std::size_t N>
std::optional<Enum> journalRecordCase(const std::array<std::pair<Enum, std::string_view>, N>& texts,
                                      std::string_view raw) {
    for (const auto& [candidate, text] : texts)
        if (text == raw) return candidate;
    return std::nullopt;
}

} // namespace

std::string_view rawValue(VerificationDisposition disposition) {
    return journalRecordText(journalRecordVerificationTexts, disposition);
}

std::optional<VerificationDisposition> verificationDispositionFromRaw(std::string_view raw) {
    return journalRecordCase(journalRecordVerificationTexts, raw);
}

std::string_view rawValue(CompensationDisposition disposition) {
    return journalRecordText(journalRecordCompensationTexts, disposition);
}

std::optional<CompensationDisposition> compensationDispositionFromRaw(std::string_view raw) {
    return journalRecordCase(journalRecordCompensationTexts, raw);
}

nlohmann::json VerificationEvidence::toJSON() const {
    nlohmann::json object{{"disposition", std::string(rawValue(disposition))}};
    if (readback) object["readback"] = readback->toJSON();
    if (comparison) object["comparison"] = comparison->toJSON();
    return object;
}

// The reads are not checked one by one. Whatever the reader noted on the way surfaces in finish,
// so a new field must be read before that call.
std::expected<VerificationEvidence, SagaDecodeError> VerificationEvidence::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    VerificationEvidence decoded;
    decoded.disposition = reader.enumeration("disposition", &verificationDispositionFromRaw);
    decoded.readback = reader.optionalRecord<ObservedState>("readback");
    decoded.comparison = reader.optionalRecord<SagaComparisonEvidence>("comparison");
    return reader.finish(std::move(decoded));
}

// The disposition is written in every case; a missing key for one of the others means that this
// evidence was not gathered.
nlohmann::json CompensationEvidence::toJSON() const {
    nlohmann::json object{{"disposition", std::string(rawValue(disposition))}};
    if (executionResult) object["executionResult"] = executionResult->toJSON();
    if (readback) object["readback"] = readback->toJSON();
    if (comparison) object["comparison"] = comparison->toJSON();
    return object;
}

std::expected<CompensationEvidence, SagaDecodeError> CompensationEvidence::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    CompensationEvidence decoded;
    decoded.disposition = reader.enumeration("disposition", &compensationDispositionFromRaw);
    decoded.executionResult = reader.optionalRecord<StepResult>("executionResult");
    decoded.readback = reader.optionalRecord<ObservedState>("readback");
    decoded.comparison = reader.optionalRecord<SagaComparisonEvidence>("comparison");
    return reader.finish(std::move(decoded));
}

// The index and the boundary flag are written even at their defaults. A record of step 2 with
// nothing else filled in gives stepIndex 2 and writeBoundaryCrossed false, and no further keys.
nlohmann::json CompensationJournalRecord::toJSON() const {
    nlohmann::json object{{"stepIndex", stepIndex}, {"writeBoundaryCrossed", writeBoundaryCrossed}};
    if (beforeState) object["beforeState"] = beforeState->toJSON();
    if (executionResult) object["executionResult"] = executionResult->toJSON();
    if (verificationEvidence) object["verificationEvidence"] = verificationEvidence->toJSON();
    if (inverseOperation) object["inverseOperation"] = inverseOperation->toJSON();
    if (compensationEvidence) object["compensationEvidence"] = compensationEvidence->toJSON();
    return object;
}

std::expected<CompensationJournalRecord, SagaDecodeError>
CompensationJournalRecord::fromJSON(const nlohmann::json& value) {
    SagaJSONReader reader(value);
    CompensationJournalRecord decoded;
    decoded.stepIndex = reader.integer("stepIndex");
    decoded.beforeState = reader.optionalRecord<ObservedState>("beforeState");
    decoded.writeBoundaryCrossed = reader.boolean("writeBoundaryCrossed");
    decoded.executionResult = reader.optionalRecord<StepResult>("executionResult");
    decoded.verificationEvidence = reader.optionalRecord<VerificationEvidence>("verificationEvidence");
    // Compensation needs this step together with beforeState; a record decoded without either of
    // them is marked failed there instead of being undone.
    decoded.inverseOperation = reader.optionalRecord<SagaStep>("inverseOperation");
    decoded.compensationEvidence = reader.optionalRecord<CompensationEvidence>("compensationEvidence");
    return reader.finish(std::move(decoded));
}

} // namespace corvane
