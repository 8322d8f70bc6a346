#pragma once

// The capture of an approved session repair from its retained plan, the saga steps of its goals and
// the small helpers the repair's files share. Defined in RetainedPlanCompilation.cpp, except
// `makeApprovedRepair` (ApprovedRepair.cpp), the one maker of a repair.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepairRecords.hpp"

namespace corvane::ApprovedSessionRepair {

class ApprovedRepair;

// ---- The capture from a retained plan ----

// The retained plan of `planID` and `digest` proved byte for byte by its recomputed digest, its goals
// captured again from the retained inspection, the cache unmoved since, every target re-resolved and
// the steps compiled: the repair, or nothing. Never reads Logic Pro, never throws, never logs.
std::shared_ptr<ApprovedRepair> verifyRetainedPlan(const std::string& planID, const std::string& digest,
                                                   const std::string& idempotencyKey, const RepairServices& services);

// The name goal's reference still resolves to a track bound to the captured header.
bool reverifyNameGoal(const NameGoal& goal, const TargetRegistry& registry);
// The task's track and Mixer references still resolve to the pair's header and strip.
bool reverifyTaskPair(const TargetReference& reference, const TargetReference& mixerRef, const SelectionPair& pair,
                      const TargetRegistry& registry);

std::shared_ptr<ApprovedRepair> makeApprovedRepair(CompiledRepairInputs inputs);

// The outcome from the goals' shape, the retained steps checked against it, the saga steps compiled
// and the repair made; nothing at the first mismatch or failed re-resolution.
std::shared_ptr<ApprovedRepair> compileGoalSteps(CompiledRepairInputs inputs);

// ---- Saga steps of the goals ----
SagaStep inputBusSagaStep(const InputTask& task, const TargetReference& projectRef);
SagaStep sendSagaStep(const SendTask& task, const TargetReference& projectRef);
SagaStep outputSagaStep(const OutputTask& task);
std::optional<SagaStep> sortSagaStep(const SortTask& task, const TargetReference& projectRef);
SagaStep mixerSagaStep(bool visible, const TargetReference& projectRef);
nlohmann::json destinationValue(const OutputAssignment& assignment);

// ---- Shared helpers ----
std::vector<std::int64_t> receiverKeepBuses(const std::vector<ReceiverKeep>& keeps);
std::vector<std::string> receiverKeepStepIDs(const std::vector<std::int64_t>& buses);
std::vector<std::string> nameStepIDs(const std::vector<ProjectSessionAudit::ApprovedName>& names);
std::vector<SagaStep> nameGoalSteps(const std::vector<NameGoal>& goals);
nlohmann::json stringValues(const std::vector<std::string>& texts);
std::vector<std::string> stringElements(const nlohmann::json& array);
// True for no keys; else the object is not empty and every key holds an empty array.
bool keysHoldEmptyArrays(const std::vector<std::string>& keys, const nlohmann::json& object);
bool allNumbersIn(const std::vector<std::int64_t>& numbers, const std::set<std::int64_t>& set);
bool elementsMatchCommonPrefix(const std::vector<AXElement>& first, const std::vector<AXElement>& second);
bool rowHeadersMatchElements(const std::vector<AXElement>& headers, const std::vector<TrackState>& rows);
std::vector<AXMixerStripBinding::Binding> pairStrips(const std::vector<SelectionPair>& pairs);
std::vector<AXMixerStripBinding::Binding>
checkedOutputSources(const std::vector<SessionPopulationObservation::HeldCheckedOutput>& outputs);
std::vector<AXMixerStripBinding::Binding>
checkedInputReceivers(const std::vector<SessionPopulationObservation::HeldCheckedInput>& inputs);
// Over the common prefix: both rows bound, the first row's exposure still intact (re-proved; a failed
// re-proof leaves it ended and lost), and the same window, header and document.
bool headerRowsStillBound(const std::vector<TrackState>& first, const std::vector<TrackState>& second);
// As above, the second row's exposure re-proved as well.
bool headerRowPairsStillBound(const std::vector<TrackState>& first, const std::vector<TrackState>& second);

} // namespace corvane::ApprovedSessionRepair
