#pragma once

// The records of an approved session repair besides the repair itself: what one name goal's step did
// while the saga ran, the services the capture from a retained plan reads, and what the plan
// verification hands the step compilation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Sagas/Engine/SagaPlan.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"
#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane {
class SagaJournal;
class StateCache;
class TargetRegistry;
} // namespace corvane

namespace corvane::ApprovedSessionRepair {

// What one name goal's step did while the saga ran.
struct NameExecution {
    bool ran = false;
    std::optional<ExactTrackNameAdapter::CapturedCoupledRead> capturedRead;
    std::optional<ExactTrackNameAdapter::OwnedInverse> inverse;
    std::optional<ExactTrackNameAdapter::OwnedInverse> restored;
    std::optional<AXMixerInputSlotBinding> restoredInputControl;
};

// Whether the verified rename could carry out a rename against a capture (the planner's own check).
ProjectSessionAudit::UniqueCapturedTrackForName verifiedRenameCheck();

struct RepairServices {
    std::shared_ptr<StateCache> cache;
    std::shared_ptr<TargetRegistry> registry;
    std::shared_ptr<SagaJournal> journal;
    ProjectSessionAudit::UniqueCapturedTrackForName renameCheck = verifiedRenameCheck();
};

// What the plan verification proved, handed to the step compilation.
struct CompiledRepairInputs {
    nlohmann::json planObject;
    std::vector<ProjectSessionAudit::ApprovedName> approvedNames;
    ProjectSessionAudit::IntentPolicy assessedPolicy;
    CapturedGoals goals;
    SessionPopulationObservation::Capture capture;
    SessionPopulationObservation::Request request;
    std::uint64_t snapshotProjectEpoch = 0;
    std::string planID, digest, idempotencyKey;
    RepairServices services;
    // The compiled steps and the goals the chosen outcome keeps (filled by the compilation).
    std::vector<SagaStep> steps;
};

} // namespace corvane::ApprovedSessionRepair
