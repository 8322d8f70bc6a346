// The cleanup plan the audit proposes, and both audit documents as canonical JSON.

#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane::ProjectSessionAudit {

using nlohmann::json;

namespace {

// The separator goes before each element except the first, so an empty list gives an empty string
// and {3, 7} with "," gives "3,7". The plan joins with "_" inside step ids and with "," inside
// target identifiers.
std::string planJoined(const std::vector<std::int64_t>& ids, const char* separator) {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? separator : "") + std::to_string(ids[i]);
    return out;
}

// The vector is indexed from 0 to 5 with no size check, so a caller must pass exactly these six
// strings in the order given below. The record's own field order differs from the parameter order:
// risk sits between rationale and confirmation, and the two flags follow the stop condition. Two
// swapped strings would still compile and would show only as wrong text in the plan.
CleanupPlanStep planStep(std::string id, std::string target, RiskLevel risk, bool supported, bool mutates,
                         std::optional<std::string> tool, std::optional<std::string> command,
                         std::vector<std::string> texts) {
    // texts: proposed operation, rationale, confirmation, readback, rollback, stop condition.
    return CleanupPlanStep{std::move(id), std::move(target), texts[0], texts[1], risk, texts[2], texts[3], texts[4],
                           texts[5], supported, mutates, std::move(tool), std::move(command)};
}

// Unset optional values are left out instead of being written as null, so a reader has to test for
// the key before using "fetched_at" or "cache_age_sec".
json freshnessJSON(const EvidenceFreshness& f) {
    json j{{"available", f.available}, {"provenance", f.provenance}, {"stale", f.stale}};
    if (f.fetchedAt) j["fetched_at"] = *f.fetchedAt;
    if (f.cacheAgeSec) j["cache_age_sec"] = *f.cacheAgeSec;
    return j;
}

// Starts from the shared form of the transport state and overwrites a single key, so a field added
// to that shared form appears in the audit as well.
json transportJSON(const TransportState& state) {
    json j = corvane::toJSON(state);
    // Dates in these documents carry their milliseconds.
    j["lastUpdated"] = isoTimestamp(state.lastUpdated);
    return j;
}

// Both public encoders pass through here, which keeps the writer options the same for the two
// documents. A writer error is reduced to its description, so callers get text in either case.
std::expected<std::string, std::string> planEncoded(const json& document) {
    auto text = writeJSON(document, true);
    if (!text) return std::unexpected(text.error().description());
    return *text;
}

} // namespace

// Builds the plan in a fixed order: the audit review, renames, the empty-track review, solo and
// arm resets, markers, then the mixer. Nothing is carried out here; a step only describes an
// operation, with the tool and command for it where there is one. The duplicate, unnamed and empty
// lists arrive already computed, while the soloed and armed lists are collected from the snapshot
// below. The first step has no condition, so the plan is never empty.
std::vector<CleanupPlanStep> makeCleanupPlan(const Snapshot& snapshot, const std::vector<Finding>& findings,
                                             const std::vector<DuplicateNameGroup>& duplicates,
                                             const std::vector<std::int64_t>& unnamed,
                                             const std::vector<std::int64_t>& empty) {
    // A fetch time equal to distantPast counts as never read. When this is false the rename, solo
    // and arm steps are still proposed, but they are marked as unsupported and their rationale
    // gets the suffix, so the reader sees both the problem and what has to be read first.
    const bool ready = snapshot.hasDocument && snapshot.tracksFetchedAt > distantPast;
    // The leading space matters, because the text is appended straight after a finished sentence.
    // When the inventory is ready the suffix is empty and the rationale stays as written.
    const std::string suffix =
        ready ? "" : " Re-read logic://tracks first; track inventory is unread or no document is confirmed open.";
    // Compares the whole id, so renaming a finding where it is produced would silently drop the
    // step that depends on it here.
    auto hasFinding = [&](const std::string& id) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.id == id; });
    };
    std::vector<CleanupPlanStep> steps;
    // Supported even when the tracks are unread, because the step only reads the audit and names
    // no tool or command.
    steps.push_back(planStep("read_audit_snapshot", "session", RiskLevel::low, true, false, std::nullopt, std::nullopt,
                             {"Review logic://project/audit before any mutation.",
                              "Cleanup must start from explicit evidence and provenance labels.", "none",
                              "schema=corvane_project_audit.v1, read_only=true, findings[] present",
                              "No rollback required; read-only.",
                              "Stop if audit status is failed or any required evidence is unavailable."}));
    // Each group gets its own step. The indices are part of the id, so two names that reduce to
    // the same slug still give different ids as long as their indices differ. A group at 2 and 5
    // has an id ending in "_2_5" and the target "tracks:2,5".
    for (const auto& group : duplicates)
        steps.push_back(planStep("rename_duplicate_" + slug(group.name) + "_" + planJoined(group.indices, "_"),
                                 "tracks:" + planJoined(group.indices, ","), RiskLevel::medium, ready, true,
                                 "logic_tracks", "rename",
                                 {"Rename duplicate tracks with explicit user-provided names.",
                                  "Duplicate names make later target selection and handoff ambiguous." + suffix,
                                  "L1 + explicit new name per track",
                                  "logic://tracks shows unique names for the same indices",
                                  "Rename each track back to its previous name from the audit evidence.",
                                  "Stop on State B/C, stale track inventory, or name readback mismatch."}));
    // All unnamed tracks share one step with a constant id, and only the target shows which tracks
    // are meant. Nothing here removes an index that a duplicate group also lists, so if the inputs
    // overlap, a track can appear in both rename steps.
    if (!unnamed.empty())
        steps.push_back(planStep("rename_unnamed_or_placeholder_tracks", "tracks:" + planJoined(unnamed, ","),
                                 RiskLevel::medium, ready, true, "logic_tracks", "rename",
                                 {"Rename unnamed or placeholder tracks with explicit user-provided names.",
                                  "Placeholder track names are unsafe targets for later automated operations." + suffix,
                                  "L1 + explicit new name per track",
                                  "logic://tracks shows non-empty, non-placeholder names",
                                  "Rename each track back to its previous name from audit evidence.",
                                  "Stop on State B/C, stale track inventory, or name readback mismatch."}));
    // Support is a constant false here rather than depending on readiness, and no tool or command
    // is given, so a client that runs supported steps finds nothing to run. An empty cached region
    // list does not prove that a track has no content.
    if (!empty.empty())
        steps.push_back(planStep("review_empty_tracks_no_delete", "tracks:" + planJoined(empty, ","), RiskLevel::low,
                                 false, false, std::nullopt, std::nullopt,
                                 {"Review empty tracks; do not delete by default.",
                                  "Empty-track detection is deterministic only for cached regions and may miss hidden "
                                  "or unfetched content.",
                                  "manual review; deletion intentionally not proposed",
                                  "caller records keep/hide/delete intent outside this read-only milestone",
                                  "No project mutation is performed by this step.",
                                  "Stop if region inventory is stale or unavailable."}));
    std::vector<std::int64_t> soloed, armed;
    // An unread solo or arm state counts as off. A missing clear step therefore means that no
    // track was seen soloed or armed, not that the state of each track is known.
    for (const auto& track : snapshot.tracks) {
        if (track.isSoloed.value_or(false)) soloed.push_back(track.id);
        if (track.isArmed.value_or(false)) armed.push_back(track.id);
    }
    // The target names the tracks that were soloed when the snapshot was taken; a track soloed
    // later is not covered until a new plan is made. Undoing the step relies on the soloed indices
    // in the audit evidence, so that audit has to be kept.
    if (!soloed.empty())
        steps.push_back(planStep("clear_solo_states", "tracks:" + planJoined(soloed, ","), RiskLevel::medium, ready,
                                 true, "logic_tracks", "solo",
                                 {"Set solo=false for explicitly confirmed tracks.",
                                  "Soloed tracks can alter export/handoff readiness." + suffix,
                                  "L1 + explicit track indices", "logic://tracks shows solo=false for the same indices",
                                  "Restore previous state from audit evidence if the change was not intended.",
                                  "Stop on State B/C, stale track inventory, or readback mismatch."}));
    // The two lists are filled independently, so a track that is both soloed and armed appears in
    // this step and in the one before it.
    if (!armed.empty())
        steps.push_back(planStep("clear_arm_states", "tracks:" + planJoined(armed, ","), RiskLevel::medium, ready, true,
                                 "logic_tracks", "arm",
                                 {"Set arm=false for explicitly confirmed tracks.",
                                  "Record-armed tracks should not be left armed before cleanup or export." + suffix,
                                  "L1 + explicit track indices", "logic://tracks shows arm=false for the same indices",
                                  "Restore previous state from audit evidence if the change was not intended.",
                                  "Stop on State B/C, stale track inventory, or readback mismatch."}));
    // Does not depend on the track inventory, since it targets markers and not track indices. It
    // is still flagged as mutating, because create_marker writes into the project.
    if (hasFinding("marker_structure_missing"))
        steps.push_back(planStep("plan_marker_structure", "markers", RiskLevel::medium, true, true, "logic_navigate",
                                 "create_marker",
                                 {"Draft marker names/positions before creating any marker.",
                                  "A marker plan improves handoff readiness, but marker writes must be explicit.",
                                  "L1 + marker name and position per marker",
                                  "logic://markers shows created markers with canonical positions",
                                  "Manual recovery in Logic marker list; no automatic deletion in this milestone.",
                                  "Stop if marker readback is stale, non-canonical, or unavailable."}));
    // Names a tool and command yet does not mutate the project, because only the cache is
    // refreshed. A client must read the mutation flag and not infer it from the presence of a
    // tool.
    if (hasFinding("mixer_inventory_not_fresh"))
        steps.push_back(planStep("refresh_mixer_inventory", "mixer", RiskLevel::low, true, false, "logic_system",
                                 "refresh_cache",
                                 {"Refresh cache after making the Mixer visible, then re-run audit.",
                                  "Mixer/plugin cleanup decisions require fresh slot provenance.", "none",
                                  "logic://mixer data_source becomes ax_poll",
                                  "No rollback required; read-only/cache refresh.",
                                  "Stop if data_source remains mixer_not_visible or cache_stale."}));
    return steps;
}

// Only "tool" and "command" can be missing; the two review steps have neither. The other keys are
// present in each step, including the flags when they are false.
json toJSON(const CleanupPlanStep& step) {
    json j{{"id", step.id},
           {"target_identifier", step.targetIdentifier},
           {"proposed_operation", step.proposedOperation},
           {"rationale", step.rationale},
           {"risk_level", std::string(rawValue(step.riskLevel))},
           {"required_confirmation", step.requiredConfirmation},
           {"expected_readback", step.expectedReadback},
           {"rollback_or_recovery", step.rollbackOrRecovery},
           {"stop_condition", step.stopCondition},
           {"supported_by_current_tools", step.supportedByCurrentTools},
           {"mutates_project", step.mutatesProject}};
    if (step.tool) j["tool"] = *step.tool;
    if (step.command) j["command"] = *step.command;
    return j;
}

// A finding whose evidence has no target gets no "target" key inside "evidence", rather than a
// null.
json toJSON(const Finding& finding) {
    json evidence{{"resource", finding.evidence.resource}, {"values", finding.evidence.values}};
    if (finding.evidence.target) evidence["target"] = *finding.evidence.target;
    return json{{"id", finding.id},
                {"severity", std::string(rawValue(finding.severity))},
                {"category", finding.category},
                {"summary", finding.summary},
                {"evidence", evidence},
                {"provenance", finding.provenance}};
}

json toJSON(const AuditReport& report) {
    const auto& p = report.project;
    json project{{"name", p.name},           {"sample_rate", p.sampleRate},   {"tempo", p.tempo},
                 {"time_signature", p.timeSignature}, {"track_count", p.trackCount}, {"provenance", p.provenance}};
    if (p.filePath) project["file_path"] = *p.filePath;
    const auto& e = report.evidence;
    // Starting from json::array() makes an empty list come out as []; a default-constructed value
    // would be written as null. The same applies to the slots, findings and steps below.
    json duplicates = json::array();
    for (const auto& group : e.tracks.duplicateNames) duplicates.push_back({{"name", group.name}, {"indices", group.indices}});
    json slots = json::array();
    for (const auto& slot : e.mixer.occupiedPluginSlots)
        slots.push_back({{"track_index", slot.trackIndex}, {"slot_index", slot.slotIndex}, {"name", slot.name}});
    // Freshness is written beside each inventory, so a reader can judge them one by one. A region
    // count of 0 with "available" false says nothing about the project, while the same count from
    // available data that is not stale does.
    json evidence{
        {"has_document", e.hasDocument},
        {"ax_occluded", e.axOccluded},
        {"project", freshnessJSON(e.project)},
        {"transport", {{"state", transportJSON(e.transport.state)}, {"freshness", freshnessJSON(e.transport.freshness)}}},
        {"tracks",
         {{"total", e.tracks.total},
          {"freshness", freshnessJSON(e.tracks.freshness)},
          {"selected_indices", e.tracks.selectedIndices},
          {"muted_indices", e.tracks.mutedIndices},
          {"soloed_indices", e.tracks.soloedIndices},
          {"armed_indices", e.tracks.armedIndices},
          {"unnamed_track_indices", e.tracks.unnamedTrackIndices},
          {"duplicate_names", duplicates}}},
        {"regions", {{"count", e.regions.count}, {"freshness", freshnessJSON(e.regions.freshness)}}},
        {"markers", {{"count", e.markers.count}, {"freshness", freshnessJSON(e.markers.freshness)}}},
        {"mixer",
         {{"strip_count", e.mixer.stripCount},
          {"data_source", e.mixer.dataSource},
          {"freshness", freshnessJSON(e.mixer.freshness)},
          {"occupied_plugin_slots", slots},
          {"plugin_read_errors", e.mixer.pluginReadErrors}}},
        {"export_readiness",
         {{"status", e.exportReadiness.status},
          {"blockers", e.exportReadiness.blockers},
          {"warnings", e.exportReadiness.warnings}}}};
    json findings = json::array();
    for (const auto& finding : report.findings) findings.push_back(toJSON(finding));
    json steps = json::array();
    for (const auto& step : report.cleanupPlan) steps.push_back(toJSON(step));
    return json{{"schema", report.schema},           {"status", std::string(rawValue(report.status))},
                {"generated_at", report.generatedAt}, {"read_only", report.readOnly},
                {"project", project},                 {"evidence", evidence},
                {"findings", findings},               {"cleanup_plan", steps}};
}

// The steps go through the same overload as in the audit report, so a step has the same shape in
// both documents.
json toJSON(const CleanupPlanReport& report) {
    json steps = json::array();
    for (const auto& step : report.steps) steps.push_back(toJSON(step));
    return json{{"schema", report.schema},
                {"source_audit_schema", report.sourceAuditSchema},
                {"status", std::string(rawValue(report.status))},
                {"generated_at", report.generatedAt},
                {"read_only", report.readOnly},
                {"requires_plan_confirmation", report.requiresPlanConfirmation},
                {"steps", steps}};
}

// The conversion to JSON reports no errors of its own, so an error returned here comes from the
// writer.
std::expected<std::string, std::string> encodeAuditReport(const AuditReport& report) {
    return planEncoded(toJSON(report));
}

std::expected<std::string, std::string> encodeCleanupPlanReport(const CleanupPlanReport& report) {
    return planEncoded(toJSON(report));
}

} // namespace corvane::ProjectSessionAudit
