#pragma once

// An approved sort repair over a simulated Logic Pro: three plain tracks (Charlie, Alpha, Bravo) read by
// a whole-project track census that navigates, its references issued by a real target registry, the
// capture retained in a state cache on a virtual clock as an inspection, a plan drawn from it by the
// project tool's `plan_session_repair` (a sort by track name, so Alpha, Bravo, Charlie) and the repair
// captured from the retained plan as `apply_session_repair` captures it. With strips asked for too, the
// same rig draws a Mixer visibility plan.

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaJournal.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Session/ApprovedRepairFixture.hpp"
#include "State/FreshPopulationFixture.hpp"

namespace corvane::testing::trackorder {

using nlohmann::json;
namespace SPO = SessionPopulationObservation;
namespace ASR = ApprovedSessionRepair;

inline void threeTrackScene(simlogic::Model& m) {
    m.tracks.clear();
    for (const char* name : {"Charlie", "Alpha", "Bravo"}) {
        simlogic::Track t;
        t.name = name;
        t.type = simlogic::TrackType::audio;
        m.tracks.push_back(t);
    }
    m.assignIds();
}

struct TrackOrderRig {
    SagaFlagOn flag;
    freshcensus::CensusRig census;
    std::shared_ptr<MonotonicInstant> clock = std::make_shared<MonotonicInstant>();
    std::shared_ptr<StateCache> cache = StateCache::makeDefault(
        [c = clock] { return *c; }, [] { return Date(std::chrono::milliseconds(1'700'000'000'250)); });
    std::shared_ptr<TargetRegistry> registry = std::make_shared<TargetRegistry>();
    std::shared_ptr<SagaJournal> journal = std::make_shared<SagaJournal>();
    SPO::Request request{SPO::Scope::wholeProject, {SPO::Domain::tracks}, true, std::nullopt};
    std::optional<SPO::Capture> capture;
    json plan;

    // Three plain tracks, or `base` (its tracks kept) when one is given; `scene` adjusts either.
    explicit TrackOrderRig(const std::function<void(simlogic::Model&)>& scene = {},
                           const std::optional<simlogic::Model>& base = std::nullopt)
        : census(
              [&](simlogic::Model& m) {
                  if (!base) threeTrackScene(m);
                  if (scene) scene(m);
              },
              base.value_or(simlogic::demoScene())) {
        std::ofstream(census.package.bundle / "Alternatives" / "000" / "MetaData.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>NumberOfTracks</key><integer>"
            << census.model().tracks.size() << "</integer></dict></plist>\n";
    }

    // The census as the poller takes it.
    bool take() {
        StatePoller::PopulationTargets targets;
        targets.registry = registry;
        auto taken = census.acquire(request.domains, request.allowUINavigation, targets);
        if (!taken || !taken->freshPopulation || !taken->freshPopulation->presentationBinding) return false;
        capture = std::move(*taken);
        return true;
    }

    std::string reference(const std::string& name) const {
        for (std::size_t i = 0; i < capture->tracks.size(); ++i)
            if (capture->tracks[i].name == name && capture->issued->byRow[i]) return capture->issued->byRow[i]->rawValue;
        ADD_FAILURE() << "no reference for " << name;
        return "";
    }
    std::string projectRef() const {
        const auto* issued = std::get_if<ProjectIssuance::Issued>(&capture->projectIssuance->outcome);
        return issued ? issued->reference.rawValue : "";
    }

    // The policy section of a sort by `criterion` to the order of the named tracks.
    json sortSection(const std::string& criterion, const std::vector<std::string>& order) const {
        json expected = json::array();
        for (const auto& name : order) expected.push_back(reference(name));
        return {{"sort", {{"criterion", criterion}, {"expected_order", expected}, {"inverse_criterion", "creation_date"}}}};
    }

    // The capture retained as an inspection under its own id and the plan of `presentation` drawn from it.
    bool draw(const json& presentation) {
        if (!capture && !take()) return false;
        cache->isolated([&](StateCache::Isolated& state) {
            ProjectInfo info = capture->project;
            state.updateProject(info);
            capture->projectEpoch = state.projectEpoch;
            capture->before = capture->after =
                state.captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
            capture->targetSnapshot = registry->snapshot();
            EXPECT_TRUE(
                state.retainSessionReport(capture->captureID, "{}", state.projectEpoch, info.filePath, capture, request, {}));
        });
        const json policy = {{"schema", "corvane_repair_policy.v1"},
                             {"project_ref", projectRef()},
                             {"targets", json::array()},
                             {"presentation", presentation}};
        const auto answer = ProjectDispatcher::handle(
            "plan_session_repair", {{"snapshot_id", capture->captureID}, {"policy", policy}},
            ProjectDispatcher::Services::live(dependencies()));
        EXPECT_FALSE(answer.isError) << answer.text;
        plan = json::parse(answer.text, nullptr, false);
        return !answer.isError;
    }
    bool drawSort(const std::string& criterion, const std::vector<std::string>& order) {
        if (!capture && !take()) return false;
        return draw(sortSection(criterion, order));
    }

    // The server's services over the census's channel: its router, this cache and registry.
    HandlerDependencies dependencies() {
        if (!router) {
            router = std::make_shared<ChannelRouter>();
            router->registerChannel(census.poller.channel);
        }
        HandlerDependencies d;
        d.router = router;
        d.cache = cache;
        d.targetRegistry = registry;
        d.dialogPresent = [] { return false; };
        return d;
    }
    std::shared_ptr<ChannelRouter> router;

    // The tracks tool's entry as the server binds it.
    ASR::ApprovedRepair::TracksCommand tracksTool() {
        return [d = dependencies()](const std::string& command, const json& params) {
            return ToolHandlerAdapters::tracksAdapter(command, d, params);
        };
    }

    std::vector<std::string> shownOrder() {
        std::vector<std::string> names;
        const auto model = census.model();
        for (const auto* t : model.visibleTracks()) names.push_back(t->name);
        return names;
    }

    std::shared_ptr<ASR::ApprovedRepair> repair() {
        return ASR::verifyRetainedPlan(plan.value("plan_id", ""), plan.value("digest", ""), "repair-1",
                                       {cache, registry, journal});
    }
};

// A plan that shows the Mixer, hidden when the census (tracks and strips, navigating) read it.
struct MixerGoalRepair {
    TrackOrderRig rig;
    std::shared_ptr<ASR::ApprovedRepair> repair;

    MixerGoalRepair() {
        rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips};
        EXPECT_TRUE(rig.take());
        EXPECT_TRUE(rig.draw({{"mixer_visible", true}}));
        repair = rig.repair();
        EXPECT_TRUE(repair && repair->mixerTask) << rig.plan.dump();
    }
    // A sort goal over the same capture, in its captured order.
    void addSortTask() {
        const auto& capture = *rig.capture;
        ASR::SortTask task;
        task.policy.criterion = TrackSortCriterion::trackName;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) task.policy.expectedOrder.push_back(rig.reference(name));
        for (const char* name : {"Charlie", "Alpha", "Bravo"}) task.before.push_back(rig.reference(name));
        task.rows = capture.tracks;
        task.binding = *capture.freshPopulation->presentationBinding;
        task.snapshot = rig.registry->snapshot();
        repair->sortTask = task;
    }
};

} // namespace corvane::testing::trackorder
