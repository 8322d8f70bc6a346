#pragma once

// Every answer of the saga commands as one honest-contract object: a run's response from its outcome,
// the fixed refusals, the replay of a stored response to a repeated request, and the conversions
// between a tool result and the body the session journal keeps. Each names the journal's reach: this
// server session only, never surviving a restart.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Sagas/Engine/SagaOutcome.hpp"
#include "Corvane/Sagas/Engine/SagaPlan.hpp"

namespace corvane {

/// A response text with its tool result's error flag.
struct SagaResponseText {
    std::string text;
    bool isError = false;
    friend bool operator==(const SagaResponseText&, const SagaResponseText&) = default;
};

/// "journal_scope", "journal_persistence" and "journal_survives_process_restart".
nlohmann::json sagaJournalDisclosureFields();
/// The five journal counters the preflight and status answers add.
nlohmann::json sagaJournalStatisticsFields(const SagaJournal::Statistics& statistics);

/// The run's response: State A when completed, State B while compensation is reconciling or ended short
/// of a full rollback, State C otherwise; the error flag is set exactly for State C.
SagaResponseText encodeSagaOutcomeResponse(const SagaPlan& plan, const SagaOutcome& outcome);

/// A State C tool result over the disclosure fields, "verified" false and `extra`.
ToolResult sagaResponseWithJournalFields(HonestContract::FailureError code, const std::string& message,
                                         const nlohmann::json& extra);
/// The request decoder's message; nothing names "invalid saga request".
ToolResult invalidSagaRequestResponse(const std::optional<SagaWireError>& error);
ToolResult sagaConflictResponse(const std::string& key);
ToolResult sagaCapacityResponse(const std::string& key);
ToolResult sagaOutcomeEvictedResponse(const std::string& key, SagaJournal::TerminalKind kind);
SagaResponseText sagaLifecycleDeadlineResponse(const std::string& key, double deadlineSeconds, double graceSeconds);

/// A stored body with "duplicate" true; a body that is not a JSON object comes back byte for byte.
SagaResponseText encodeSagaResponseText(const std::string& body, bool isError);
/// The body and flag to keep; a result without text is kept as a failed saga.
SagaJournal::StoredOutcome storedOutcomeFromToolResult(const ToolResult& result);
/// The parsed object or array, or the body itself as text.
nlohmann::json jsonValueFromStoredBody(const std::string& body);

} // namespace corvane
