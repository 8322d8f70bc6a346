#pragma once

// An approved repair drawn the way a client draws one: the routing-goal census capture (Gtr selected on
// Bus 2, Aux 2 and Aux 5 receiving their buses) with every reference issued by a real target registry
// against the capture's own headers and strips, retained in a real state cache on a virtual clock as
// an inspection, and a plan drawn from it by the project tool's `plan_session_repair`. The repair is
// then captured from the retained plan as `apply_session_repair` captures it.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Session/CanonicalRepairPlan.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Session/RoutingGoalFixture.hpp"

namespace corvane::testing {

// One output row for target "a".
inline nlohmann::json outputTo(const nlohmann::json& destination) {
    nlohmann::json row = {{"target", "a"}};
    row.update(destination);
    return nlohmann::json::array({row});
}

struct RetainedRepairRig : RoutingGoalRig {
    using json = nlohmann::json;
    std::shared_ptr<MonotonicInstant> clock = std::make_shared<MonotonicInstant>();
    std::shared_ptr<StateCache> cache =
        StateCache::makeDefault([c = clock] { return *c; }, [] { return Date(std::chrono::seconds(1'700'000'000)); });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    std::string path = "/Users/me/Song.logicx";
    std::string projectRef;
    std::vector<std::string> trackRefs, mixerRefs;
    json plan;

    RetainedRepairRig() {
        const TargetDescriptor project{0, "", "Song", path, registry->projectEpoch()};
        projectRef = registry->issueReference(TargetKind::project, project, project.fingerprint()).rawValue;
        capture.projectIssuance = ProjectIssuance{ProjectIssuance::Issued{TargetReference{projectRef}}};
        for (std::size_t i = 0; i < capture.tracks.size(); ++i) reissue(i);
        sections["project_ref"] = projectRef;
        sections["targets"] = json::array({{{"handle", "a"}, {"track_ref", trackRefs[0]}}});
        capture.project.filePath = path;
        fresh().project = capture.project;
    }

    // The track's and strip's references issued afresh against their bindings.
    void reissue(std::size_t i) {
        const TargetDescriptor row{static_cast<std::int64_t>(i), capture.tracks[i].name, std::nullopt, std::nullopt,
                                   std::nullopt};
        const auto track = registry->issueReference(TargetKind::track, row, row.fingerprint(), std::nullopt,
                                                    capture.tracks[i].physicalBinding);
        const auto strip = registry->issueReference(TargetKind::mixerStrip, row, row.fingerprint() + "|strip",
                                                    std::nullopt, std::nullopt, this->strip(i));
        if (trackRefs.size() <= i) trackRefs.resize(i + 1), mixerRefs.resize(i + 1);
        trackRefs[i] = track.rawValue;
        mixerRefs[i] = strip.rawValue;
        capture.issued->byRow[i] = track;
        capture.issued->byTrackIndex[capture.tracks[i].id] = track;
        (*capture.mixerReferences)[i] = strip;
    }

    // The capture retained as inspection "snap_1" of the cache's project, steady against its boundary.
    void retainInspection() {
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = path;
            state.updateProject(info);
            capture.projectEpoch = state.projectEpoch;
            capture.before = capture.after =
                state.captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
            capture.targetSnapshot = registry->snapshot();
            EXPECT_TRUE(state.retainSessionReport("snap_1", "{}", state.projectEpoch, path, capture, request, {}));
        });
    }

    // The plan of the policy sections drawn through the project tool.
    json draw(const json& names = json::array()) {
        retainInspection();
        HandlerDependencies dependencies;
        dependencies.cache = cache;
        dependencies.targetRegistry = registry;
        auto services = ProjectDispatcher::Services::live(dependencies);
        json params = {{"snapshot_id", "snap_1"}, {"policy", policyDocument()}};
        if (!names.empty()) params["names"] = names;
        const auto answer = ProjectDispatcher::handle("plan_session_repair", params, services);
        EXPECT_FALSE(answer.isError) << answer.text;
        plan = json::parse(answer.text);
        return plan;
    }

    json policyDocument() const {
        json policy = {{"schema", "corvane_repair_policy.v1"}};
        policy.update(sections);
        return policy;
    }

    ApprovedSessionRepair::RepairServices services() const { return {cache, registry, journal}; }

    std::shared_ptr<ApprovedSessionRepair::ApprovedRepair> captureWithDigest(const std::string& digest) {
        return ApprovedSessionRepair::verifyRetainedPlan(plan.value("plan_id", ""), digest, "repair-1", services());
    }
    std::shared_ptr<ApprovedSessionRepair::ApprovedRepair> captureRepair() { return captureWithDigest(plan.value("digest", "")); }

    // Rewrites the retained plan's text (and, when `reseal`, gives it the digest of its new content, so
    // that only the changed member can refuse it); answers the digest the request then names.
    std::string rewrite(const std::function<void(json&)>& change, bool reseal = true) {
        std::string digest = plan.value("digest", "");
        cache->isolated([&](StateCache::Isolated& state) {
            for (auto& retained : state.repairPlans) {
                if (retained.plan.id != plan.value("plan_id", "")) continue;
                json object = json::parse(retained.plan.json);
                change(object);
                if (reseal) {
                    digest = *ProjectSessionAudit::canonicalPlanDigest(object);
                    object["digest"] = digest;
                    retained.plan.digest = digest;
                }
                retained.plan.json = object.dump();
            }
        });
        return digest;
    }
};

} // namespace corvane::testing
