/*
 * Plans and runs project exports, and decides from the cached live scan whether a stem export may
 * name its tracks. Both commands take one time stamp, judge stem readiness first and build a plan
 * from the same params, texts and readiness, so a request refused by the dry plan is refused by
 * the run on the same grounds. A run then passes the dialog and confirmation checks, is audited
 * and goes to the executor. If the run opened a project, the cached project state and the target
 * epoch are moved on before the answer is encoded.
 */
#include "Corvane/Tools/Project/ProjectExportCommands.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Export/ProjectExportExecutor.hpp"
#include "Corvane/Export/ProjectExportPlanParsing.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Project/ProjectDispatcher.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::ProjectDispatcher {

using nlohmann::json;

namespace {

// The readiness refusals spell out "10 seconds" in their own text, so a change here has to be made
// there too.
constexpr auto exportReadinessMaximumAge = std::chrono::seconds(10);

// Works on the text alone and never reads the disk: "/a/./b/../c/" becomes "/a/c", while a
// symbolic link keeps its own name. The size test keeps the root "/" from being stripped to
// nothing.
std::string exportCommandsStandardized(const std::string& path) {
    std::string text = std::filesystem::path(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Fresh when fetched at most 10 s before now (a fetch later than now passes) and ever fetched at all.
bool exportCommandsFresh(Date fetchedAt, Date now) {
    return fetchedAt > distantPast && now - fetchedAt <= exportReadinessMaximumAge;
}

// Does not audit; both commands write their rejected audit line before calling it.
ToolResult exportCommandsInvalid(const std::string& command, const std::string& hint) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, hint,
                                                        json{{"operation", "project." + command}}),
                          true);
}

// A copy of the cache fields that the readiness checks need. The default times and the false
// completeness flag fail those checks, so a copy that was never filled cannot pass as ready.
struct ExportReadinessSnapshot {
    bool axOccluded = false;
    std::uint64_t projectEpoch = 0;
    std::optional<std::string> filePath;
    Date projectFetchedAt = distantPast;
    std::vector<TrackState> tracks;
    Date tracksFetchedAt = distantPast;
    // The epoch and path the tracks were read under, kept apart from the project's own so that the
    // two can be compared.
    std::optional<StateCache::ProjectIdentity> tracksProjectIdentity;
    std::vector<RegionState> regions;
    Date regionsFetchedAt = distantPast;
    bool regionsComplete = false;
    std::optional<StateCache::ProjectIdentity> regionsProjectIdentity;
};

// Whether some record of the run holds an artefact the run itself saw: a verified or re-verified file
// (state A), a file the analyzer measured, or stem outputs found in the destination. A press, a
// progress window or a fired bounce is an effect, not an artefact.
bool exportRunObservedAnArtifact(const ProjectExportRunResult& result) {
    return std::ranges::any_of(result.projects, [](const ProjectExportRunProject& project) {
        return std::ranges::any_of(project.artifacts, [](const ProjectExportRunArtifact& artifact) {
            // Evidence counts only when its file exists, and an empty list of stem outputs counts
            // for nothing.
            return artifact.state == "A" || (artifact.evidence && artifact.evidence->exists) ||
                   (artifact.observedStemOutputs && !artifact.observedStemOutputs->empty());
        });
    });
}

// Separates a run with no artefact records at all from one that has records but saw no file; only
// the second is turned into an error for having observed nothing.
bool exportRunHasArtifacts(const ProjectExportRunResult& result) {
    return std::ranges::any_of(result.projects,
                               [](const ProjectExportRunProject& project) { return !project.artifacts.empty(); });
}

}  // namespace

// Project and output root fall back to empty text, the others to usable values. A caller who names
// no collision policy gets fail_if_exists.
ProjectExportPlanTexts exportPlanTexts(const json& params) {
    ProjectExportPlanTexts texts;
    texts.project = readAliasedStringParam(params, {"project", "path"}, "");
    texts.outputRoot = readAliasedStringParam(params, {"output_root", "outputRoot"}, "");
    texts.kind = readAliasedStringParam(params, {"artifact", "kind"}, "bounce");
    texts.namingPolicy = readAliasedStringParam(params, {"naming_policy"}, "project-name-kind");
    texts.collisionPolicy = readAliasedStringParam(params, {"collision_policy"}, "fail_if_exists");
    return texts;
}

// The checks run in order and the first that fails supplies the refusal text. The later ones rely
// on the earlier: coherence, for example, is tested against the observed path that has just been
// matched to the plan.
StemPlanningReadiness stemPlanningReadiness(const json& params, StateCache& cache, Date now) {
    using Refused = StemPlanningReadiness::Refused;
    const ProjectExportPlanTexts texts = exportPlanTexts(params);
    const auto kinds = ProjectExportPlanParsing::parseArtifactKinds(params, texts.kind);
    // Without a stem among the kinds, or with kinds that cannot be parsed, the answer is the same
    // empty readiness the commands use when there is no cache.
    if (!kinds || std::ranges::find(*kinds, "stem") == kinds->end()) return {};
    const auto projects = ProjectExportPlanParsing::parseProjects(params, texts.project);
    if (!projects || projects->size() != 1) {
        return {Refused{"stem export plans one currently scanned project at a time; a batch has no per-project live "
                        "subject scan"}};
    }
    ExportReadinessSnapshot s;
    // All fields come from one visit so that they describe one moment. Separate visits could pair
    // the tracks of one project with the epoch of the next.
    cache.isolated([&](StateCache::Isolated& state) {
        s.axOccluded = state.axOccluded;
        s.projectEpoch = state.projectEpoch;
        s.filePath = state.project.filePath;
        s.projectFetchedAt = state.projectFetchedAt;
        s.tracks = state.tracks;
        s.tracksFetchedAt = state.tracksFetchedAt;
        s.tracksProjectIdentity = state.tracksProjectIdentity;
        s.regions = state.regions;
        s.regionsFetchedAt = state.regionsFetchedAt;
        s.regionsComplete = state.regionsComplete;
        s.regionsProjectIdentity = state.regionsProjectIdentity;
    });
    if (s.axOccluded) return {Refused{"the live track scan is occluded by a Logic panel or dialog"}};
    if (!exportCommandsFresh(s.projectFetchedAt, now)) {
        return {Refused{"the observed project identity is stale or has not been read within 10 seconds"}};
    }
    if (!exportCommandsFresh(s.tracksFetchedAt, now)) {
        return {Refused{"the live track scan is stale or has not completed within 10 seconds"}};
    }
    // A partial inventory is refused because a track whose regions were not listed would look
    // empty and lose its stem.
    if (!exportCommandsFresh(s.regionsFetchedAt, now) || !s.regionsComplete) {
        return {Refused{"a fresh complete region inventory is required to prove which tracks are populated"}};
    }
    if (!s.filePath || s.filePath->empty()) return {Refused{"the live scan has no observed project identity"}};
    // Both paths go through the same normalisation, so a trailing slash on one side does not make
    // them differ.
    const std::string observed = exportCommandsStandardized(*s.filePath);
    const std::string planned = exportCommandsStandardized(projects->front());
    if (observed != planned) {
        return {Refused{"the live scan belongs to " + observed + ", not planned project " + planned}};
    }
    // Path and epoch must both match: tracks read under epoch 6 are refused once the project is at
    // epoch 7, even for the same path. The stored path is compared as it stands, so it must
    // already have the standardized form.
    const auto coherent = [&](const std::optional<StateCache::ProjectIdentity>& identity) {
        return identity && identity->epoch == s.projectEpoch && identity->path == observed;
    };
    if (!coherent(s.tracksProjectIdentity)) {
        return {Refused{"the live track scan is not coherently associated with the observed project identity"}};
    }
    if (!coherent(s.regionsProjectIdentity)) {
        return {Refused{"the complete region inventory is not coherently associated with the observed project identity"}};
    }
    // One such row refuses the whole scan. A missing placeholder flag counts as false.
    if (std::ranges::any_of(s.tracks, [](const TrackState& track) {
            return !track.liveIdentityBacked || track.placeholder.value_or(false);
        })) {
        return {Refused{"the live track scan contains placeholder or identity-unbacked rows"}};
    }
    const auto listed = [&](std::int64_t index) {
        return std::ranges::any_of(s.tracks, [&](const TrackState& track) { return track.id == index; });
    };
    // With tracks 0 to 3, a region on track 5 shows that the two scans disagree. An empty region
    // list passes and leads to a ready answer without subjects.
    if (!std::ranges::all_of(s.regions, [&](const RegionState& region) { return listed(region.trackIndex); })) {
        return {Refused{"the complete region inventory refers to a track absent from the live track scan"}};
    }
    StemPlanningReadiness::Ready ready{observed, {}};
    // Walking the tracks rather than the regions keeps track order and names each track once:
    // regions on 2, 0 and 2 give subjects 0 and 2.
    for (const TrackState& track : s.tracks) {
        if (std::ranges::any_of(s.regions, [&](const RegionState& region) { return region.trackIndex == track.id; })) {
            ready.subjects.push_back({track.id, track.name});
        }
    }
    return {std::move(ready)};
}

ToolResult exportPlan(const json& params, const Services& services) {
    const Date now = services.clock ? services.clock() : std::chrono::system_clock::now();
    const StemPlanningReadiness readiness =
        services.cache ? stemPlanningReadiness(params, *services.cache, now) : StemPlanningReadiness{};
    const auto plan = ProjectExportPlan::build(params, exportPlanTexts(params), readiness, now);
    std::string failure;
    if (plan) {
        auto text = encodeExportPlanJSONString(*plan);
        // Success returns before the audit call, so only failures leave an audit line.
        if (text) return makeToolResult(std::move(*text), false);
        failure = text.error().description();
    } else {
        failure = plan.error().description();
    }
    auditLog("export_plan", AuditOutcome::rejected, "invalid export plan");
    return exportCommandsInvalid("export_plan", "export_plan invalid_params: " + failure);
}

ToolResult exportRun(const std::string& command, const json& params, const Services& services,
                     const std::optional<TraceID>& trace) {
    const Date now = services.clock ? services.clock() : std::chrono::system_clock::now();
    const StemPlanningReadiness readiness =
        services.cache ? stemPlanningReadiness(params, *services.cache, now) : StemPlanningReadiness{};
    const ProjectExportPlanTexts texts = exportPlanTexts(params);
    // This plan serves only as a check and is dropped; the executor receives the same params,
    // texts, readiness and time.
    if (auto plan = ProjectExportPlan::build(params, texts, readiness, now); !plan) {
        auditLog(command, AuditOutcome::rejected, "invalid export plan");
        return exportCommandsInvalid(command, command + " invalid_params: " + plan.error().description());
    }
    if (auto refusal = blockingDialogStep(command, services)) return *refusal;
    const LiteralBoolRead confirmed = readLiteralBoolParam(params, "confirmed");
    if (confirmed.kind == LiteralBoolRead::Kind::invalid) {
        auditLog(command, AuditOutcome::rejected, "invalid confirmed");
        return exportCommandsInvalid(command, command + " " + confirmed.message);
    }
    // An unconfirmed call is audited as such but still goes to the executor, whose
    // confirmation_required status becomes an error result below.
    auditLog(command, confirmed.value ? AuditOutcome::executed : AuditOutcome::confirmationRequired, std::nullopt);
    ProjectExportExecutor::Options options = services.exportOptions ? services.exportOptions()
                                                                    : ProjectExportExecutor::Options{};
    // The trace records the write boundary once the binding's own first-write hook has run.
    options.onFirstWrite = [bound = options.onFirstWrite, trace] {
        // The earlier hook was copied into the capture before the assignment replaced it, and it
        // is empty when none was bound.
        if (bound) bound();
        OperationTraceWriteBoundaryArm::markCrossed(trace);
    };
    const ProjectExportRunResult result =
        ProjectExportExecutor::run(params, texts, options, readiness, command == "export_resume", now);
    // Runs whatever the final status, since even a failed run may have switched projects, and
    // before encoding, so that an encoding error cannot skip it.
    if (std::ranges::any_of(result.projects, [](const ProjectExportRunProject& project) { return project.opened; })) {
        if (services.cache) services.cache->isolated([](StateCache::Isolated& state) { state.resetProject(); });
        if (services.targetRegistry) services.targetRegistry->advanceProjectEpoch();
    }
    auto text = encodeExportRunResultJSONString(result);
    if (!text) {
        return makeToolResult(R"({"success":false,"error":")" +
                                  escapeJSONString(command + " encode failed: " + text.error().description()) + "\"}",
                              true);
    }
    // A run that saw no artefact produced nothing a caller can use: its document stays as it is (an
    // uncertain status, reasons in state B), but it is not answered as a success.
    const bool nothingObserved = exportRunHasArtifacts(result) && !exportRunObservedAnArtifact(result);
    // The document is returned in each case; only the error flag differs. One observed artefact in
    // one project is enough to clear the last condition.
    return makeToolResult(std::move(*text),
                          result.status == "failed" || result.status == "confirmation_required" || nothingObserved);
}

}  // namespace corvane::ProjectDispatcher
