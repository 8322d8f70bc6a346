/*
 * Turns one captured view of a Logic session into a report, a cleanup plan and their JSON text.
 * Data runs one way: a Snapshot is filled, makeAuditReport derives the evidence structs from it,
 * the finding builders read snapshot and evidence, and export readiness, status and plan steps are
 * drawn from the findings. Evidence therefore has to exist before findings, and findings before
 * any verdict. The types are plain values, and makeCleanupPlanReport needs nothing but a finished
 * AuditReport.
 */
#pragma once

// The read-only session audit: one copy of the state cache and the project file's track count, judged
// into evidence with freshness and provenance, findings, export readiness, a status and a cleanup
// plan. The assembly is a pure function of the snapshot; only `captureSnapshot` reads anything.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"

namespace corvane {

class StateCache;

namespace ProjectSessionAudit {

enum class Status { ok, degraded, failed };
enum class Severity { info, warn, blocker };
enum class RiskLevel { low, medium, high };
std::string_view rawValue(Status status);
std::string_view rawValue(Severity severity);
std::string_view rawValue(RiskLevel risk);

struct Snapshot {
    // The instant is supplied by the caller instead of being read during assembly, so the same
    // snapshot gives the same report.
    Date now;
    bool hasDocument = true;
    bool axOccluded = false;
    ProjectInfo project;
    // Here and in the fetch times below, distantPast means the data was not read. The finding
    // builders use it to tell an unread list from one that was read and is empty.
    Date projectFetchedAt = distantPast;
    TransportState transport;
    std::vector<TrackState> tracks;
    Date tracksFetchedAt = distantPast;
    std::vector<RegionState> regions;
    Date regionsFetchedAt = distantPast;
    // False means the region list covers just the visible arrange area. A track without regions is
    // reported as empty only when this is true.
    bool regionsComplete = false;
    std::vector<MarkerState> markers;
    Date markersFetchedAt = distantPast;
    std::vector<ChannelStripState> channelStrips;
    Date mixerFetchedAt = distantPast;
    // Without a value, trackFindings compares against 0, so an unknown file count cannot raise a
    // track gap.
    std::optional<std::int64_t> fileTrackCount;
    // Presence of the optional is what signals a blocking dialog. An engaged but empty list still
    // raises the export blocker, with no button names to quote.
    std::optional<std::vector<std::string>> blockingDialogButtons;
};

struct ProjectEvidence {
    std::string name;
    // A missing path is enough to make sessionFindings call the project identity ambiguous, even
    // when the name is known.
    std::optional<std::string> filePath;
    std::int64_t sampleRate = 0;
    double tempo = 0;
    std::string timeSignature;
    std::int64_t trackCount = 0;
    std::string provenance;
};

// The defaults describe evidence nobody has vouched for, unavailable and stale, so code that
// forgets to fill it in errs on the cautious side.
struct EvidenceFreshness {
    bool available = false;
    std::string provenance;
    std::optional<std::string> fetchedAt;
    std::optional<double> cacheAgeSec;
    bool stale = true;
    bool operator==(const EvidenceFreshness&) const = default;
};

struct TransportEvidence {
    TransportState state;
    EvidenceFreshness freshness;
};

struct DuplicateNameGroup {
    std::string name;
    // Track ids, printed both in the finding's target and at the end of its id, so their order
    // changes the id.
    std::vector<std::int64_t> indices;
    bool operator==(const DuplicateNameGroup&) const = default;
};

struct TrackEvidence {
    std::int64_t total = 0;
    EvidenceFreshness freshness;
    // These lists have no counterpart for toggles that could not be read. exportRiskFindings
    // collects those from the snapshot's optional flags.
    std::vector<std::int64_t> selectedIndices, mutedIndices, soloedIndices, armedIndices, unnamedTrackIndices;
    std::vector<DuplicateNameGroup> duplicateNames;
};

struct CountEvidence {
    std::int64_t count = 0;
    EvidenceFreshness freshness;
};

struct PluginSlotEvidence {
    std::int64_t trackIndex = 0;
    std::int64_t slotIndex = 0;
    std::string name;
    bool operator==(const PluginSlotEvidence&) const = default;
};

struct MixerEvidence {
    std::int64_t stripCount = 0;
    // A plain string that mixerFindings compares by value: "mixer_not_visible" and "cache_stale"
    // raise the freshness warning. Renaming either one here silently disables that finding.
    std::string dataSource;
    EvidenceFreshness freshness;
    std::vector<PluginSlotEvidence> occupiedPluginSlots;
    // Passed on unchanged as the values of the plugin_inventory_errors finding.
    std::vector<std::string> pluginReadErrors;
};

struct ExportReadiness {
    std::string status;
    std::vector<std::string> blockers;
    std::vector<std::string> warnings;
    bool operator==(const ExportReadiness&) const = default;
};

struct Evidence {
    bool hasDocument = true;
    bool axOccluded = false;
    EvidenceFreshness project;
    TransportEvidence transport;
    TrackEvidence tracks;
    CountEvidence regions;
    CountEvidence markers;
    MixerEvidence mixer;
    ExportReadiness exportReadiness;
};

struct FindingEvidence {
    std::string resource;
    // Comma-joined track ids such as "3,7" when the finding concerns particular tracks, and
    // nullopt when it concerns the session as a whole.
    std::optional<std::string> target;
    std::vector<std::string> values;
    bool operator==(const FindingEvidence&) const = default;
};

// The field order matters because the builders fill this struct by position. Swapping two string
// members would still compile and put text in the wrong place.
struct Finding {
    std::string id;
    Severity severity = Severity::info;
    std::string category;
    std::string summary;
    FindingEvidence evidence;
    std::string provenance;
    bool operator==(const Finding&) const = default;
};

struct CleanupPlanStep {
    std::string id;
    std::string targetIdentifier;
    std::string proposedOperation;
    std::string rationale;
    RiskLevel riskLevel = RiskLevel::low;
    std::string requiredConfirmation;
    std::string expectedReadback;
    std::string rollbackOrRecovery;
    std::string stopCondition;
    // Starts out false, so a step has to claim tool support explicitly.
    bool supportedByCurrentTools = false;
    bool mutatesProject = false;
    std::optional<std::string> tool;
    std::optional<std::string> command;
    bool operator==(const CleanupPlanStep&) const = default;
};

struct AuditReport {
    std::string schema = "corvane_project_audit.v1";
    Status status = Status::ok;
    std::string generatedAt;
    bool readOnly = true;
    ProjectEvidence project;
    Evidence evidence;
    std::vector<Finding> findings;
    std::vector<CleanupPlanStep> cleanupPlan;
};

// A plan that can be handed out without its audit. It carries the audit's schema name, so a reader
// can tell which report format it was derived from.
struct CleanupPlanReport {
    std::string schema = "corvane_project_cleanup_plan.v1";
    std::string sourceAuditSchema;
    Status status = Status::ok;
    std::string generatedAt;
    bool readOnly = true;
    bool requiresPlanConfirmation = true;
    std::vector<CleanupPlanStep> steps;
};

// ---- Capture and assembly ----

/// Reads the project file's metadata, then copies the cache in one turn, binds the file to the cached
/// project and assembles the report. Never fails.
AuditReport captureSnapshot(Date now, StateCache& cache, const LogicProjectFileReader::Runtime& projectFiles,
                            const std::optional<std::vector<std::string>>& blockingDialogButtons);
/// The snapshot `captureSnapshot` assembles.
Snapshot takeSnapshot(Date now, StateCache& cache, const LogicProjectFileReader::Runtime& projectFiles,
                      const std::optional<std::vector<std::string>>& blockingDialogButtons);

AuditReport makeAuditReport(const Snapshot& snapshot);
EvidenceFreshness makeFreshness(Date fetchedAt, const std::string& provenance, const Snapshot& snapshot);
std::vector<DuplicateNameGroup> duplicateNameGroups(const std::vector<TrackState>& tracks);
std::vector<PluginSlotEvidence> occupiedPluginSlots(const std::vector<ChannelStripState>& strips);
// Judge the result only when regions were read and are complete, as trackFindings does. Otherwise
// a track whose regions are out of view looks empty.
std::vector<std::int64_t> emptyTrackIndices(const Snapshot& snapshot);
/// The text's lower case, its letters and digits kept, every run of anything else one "-", trimmed of
/// "-"; "unnamed" when nothing is left.
std::string slug(const std::string& name);
/// The ISO 8601 time stamp with milliseconds the documents carry.
std::string isoTimestamp(Date date);

// ---- Findings, readiness, status ----

std::vector<Finding> sessionFindings(const Snapshot& snapshot, const ProjectEvidence& project);
// Takes the evidence for totals, duplicate and unnamed lists and provenance, and the snapshot for
// fetch times and per-track toggles. Both must describe the same capture.
std::vector<Finding> trackFindings(const Snapshot& snapshot, const TrackEvidence& tracks);
std::vector<Finding> exportRiskFindings(const Snapshot& snapshot, const TrackEvidence& tracks);
std::vector<Finding> markerFindings(const Snapshot& snapshot);
std::vector<Finding> mixerFindings(const MixerEvidence& mixer);
// Sees nothing but the findings, so a condition that should affect readiness has to be expressed
// as a finding first.
ExportReadiness makeExportReadiness(const std::vector<Finding>& findings);
Status auditStatus(const std::vector<Finding>& findings);

// ---- Cleanup plan ----

std::vector<CleanupPlanStep> makeCleanupPlan(const Snapshot& snapshot, const std::vector<Finding>& findings,
                                             const std::vector<DuplicateNameGroup>& duplicates,
                                             const std::vector<std::int64_t>& unnamed,
                                             const std::vector<std::int64_t>& empty);
CleanupPlanReport makeCleanupPlanReport(const AuditReport& report);

// ---- Documents ----

nlohmann::json toJSON(const AuditReport& report);
nlohmann::json toJSON(const CleanupPlanReport& report);
nlohmann::json toJSON(const CleanupPlanStep& step);
nlohmann::json toJSON(const Finding& finding);
/// The compact canonical text (keys sorted, "/" escaped); the error is the encoder's description.
std::expected<std::string, std::string> encodeAuditReport(const AuditReport& report);
std::expected<std::string, std::string> encodeCleanupPlanReport(const CleanupPlanReport& report);

} // namespace ProjectSessionAudit

} // namespace corvane
