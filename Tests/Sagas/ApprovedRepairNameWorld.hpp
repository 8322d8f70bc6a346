#pragma once

// The held scene of the verified rename (Bass selected; Keys, Drums and Lead shown; Room hidden) with
// a census issued by the registry that knows the project, a cache on the project's file and a
// journal, and approved repairs bound to them over any name goals.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/State/StateCache.hpp"
#include "SelectionAssociation/ExactRenameFixture.hpp"

namespace corvane::testing {

// The held scene with a census, a cache on the project's file and a journal; repairs over any goals.
struct NameWorld {
    // Tests hold specialised worlds through this type.
    virtual ~NameWorld() = default;
    assoctest::ExactRenameSim s;
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([] { return MonotonicInstant{}; }, [] { return Date{}; });
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    SessionPopulationObservation::Capture census;
    std::uint64_t cacheEpoch = 0;

    explicit NameWorld(simlogic::Model m = assoctest::heldScene()) : s(std::move(m)) {
        census = s.census();
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Held";
            info.filePath = assoctest::kHeldPath;
            state.updateProject(info);
            cacheEpoch = state.projectEpoch;
        });
    }
    const AXTrackBinding::Binding& header(std::size_t index) const { return *s.cached.at(index).physicalBinding; }
    // The goal of the shown track `index` by its census reference, with its strip's when `coupled`.
    ApprovedSessionRepair::NameGoal goal(std::size_t index, const std::string& before, const std::string& name, bool coupled = false) {
        ApprovedSessionRepair::NameGoal g{census.issued->byTrackIndex.at(static_cast<std::int64_t>(index)), std::nullopt, before, name,
                        header(index)};
        if (coupled) g.mixerRef = *census.mixerReferences->at(index);
        return g;
    }
    std::shared_ptr<ApprovedSessionRepair::ApprovedRepair> repair(const std::vector<ApprovedSessionRepair::NameGoal>& goals, bool renames,
                                                const std::optional<AXTrackBinding::Binding>& origin = std::nullopt) {
        ApprovedSessionRepair::CompiledRepairInputs inputs;
        inputs.goals.projectRef = TargetReference{s.project};
        inputs.goals.document = "file://" + assoctest::kHeldPath;
        inputs.goals.names = goals;
        if (renames) inputs.goals.renameCapture = census;
        inputs.goals.selectionOrigin = origin;
        inputs.capture.projectEpoch = cacheEpoch;
        inputs.snapshotProjectEpoch = s.registry->projectEpoch();
        inputs.services = {cache, s.registry, journal};
        inputs.planID = "plan_1";
        inputs.digest = std::string(64, 'a');
        inputs.idempotencyKey = "repair-1";
        return ApprovedSessionRepair::makeApprovedRepair(std::move(inputs));
    }
};

// Runs `hook` once, on the first read of `attribute` (from `element`, when one is given) through the
// wrapped runtime.
inline AXLogicProElements::Runtime onFirstRead(AXLogicProElements::Runtime logic, std::string attribute,
                                        std::optional<AXElement> element, std::function<void()> hook) {
    auto fired = std::make_shared<bool>(false);
    auto seen = [=](const AXElement& e, std::string_view a) {
        if (*fired || a != attribute || (element && !(e == *element))) return;
        *fired = true;
        hook();
    };
    auto& ax = logic.ax;
    if (ax.attributeValue)
        ax.attributeValue = [seen, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    if (ax.attributeValueResult)
        ax.attributeValueResult = [seen, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
            seen(e, a);
            return inner(e, a);
        };
    if (ax.attributeValuesResult)
        ax.attributeValuesResult = [seen, inner = ax.attributeValuesResult](const AXElement& e,
                                                                           const std::vector<std::string>& a) {
            for (const auto& name : a) seen(e, name);
            return inner(e, a);
        };
    return logic;
}

} // namespace corvane::testing
