/*
 * Turns one moment of the state cache, with the track count of the project file where it applies,
 * into an audit report and a cleanup plan. A snapshot is copied out of the cache first, and the
 * report is built from that copy, so later cache updates cannot mix into it. Track, mixer and
 * region evidence is gathered before the findings that use it; the findings then decide export
 * readiness, overall status and cleanup steps. Ages are measured against the time stored in the
 * snapshot, not against the clock.
 */
#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/TextLibraries.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// The first limit marks evidence as stale; the second only decides how the mixer's data source is
// named. Both are inclusive: evidence exactly 30 s old is not yet stale.
constexpr std::int64_t auditStaleAfterNanos = 30'000'000'000;
constexpr std::int64_t auditMixerPollNanos = 5'000'000'000;

// The distant past stands for "never read". Ask this before computing an age, as the callers of
// auditAgeNanos do, since the sentinel has no meaningful age.
bool auditWasRead(Date fetchedAt) { return fetchedAt > distantPast; }

// Nanoseconds from `from` to `to`; a date before the distant past counts as it.
std::int64_t auditAgeNanos(Date from, Date to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

// The canonically composed form, whose UTF-8 bytes order as its scalar values do.
std::string auditComposed(const std::string& text) {
    // Used for sorting only. Without a normalizer, or when it fails, the text itself serves as the
    // key, so the sort still works but may place composed and decomposed spellings apart.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfc = TextLibraries::nfc();
    if (nfc == nullptr) return text;
    auto composed = nfc->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

// Where the file on disk resolves to, links followed; the lexical form when it cannot be resolved.
std::string auditResolvedPath(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    if (error) return std::filesystem::path(path).lexically_normal().string();
    auto text = resolved.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

} // namespace

std::string_view rawValue(Status status) {
    switch (status) {
    case Status::ok: return "ok";
    case Status::degraded: return "degraded";
    case Status::failed: return "failed";
    }
    // The three rawValue functions fall back to their gravest text for a value outside the
    // enumeration, so an unknown value is never shown as harmless.
    return "failed";
}

std::string_view rawValue(Severity severity) {
    switch (severity) {
    case Severity::info: return "info";
    case Severity::warn: return "warn";
    case Severity::blocker: return "blocker";
    }
    return "blocker";
}

std::string_view rawValue(RiskLevel risk) {
    switch (risk) {
    case RiskLevel::low: return "low";
    case RiskLevel::medium: return "medium";
    case RiskLevel::high: return "high";
    }
    return "high";
}

std::string isoTimestamp(Date date) {
    // The never-read sentinel is written as the first day of year 1, as the documents have always shown it.
    if (date <= distantPast) return "0001-01-01T00:00:00.000Z";
    return formatISO8601Fractional(date);
}

// Lowercases the name and joins its runs of letters and digits with single dashes. "Lead  Vox!"
// gives "lead-vox": the two spaces leave one pending dash, written before the "v", and the dash
// pending after "!" is never written. Different names can share a slug, as "A B" and "A-B" do.
std::string slug(const std::string& name) {
    auto text = icu::UnicodeString::fromUTF8(CatalogText::lowercased(name));
    std::string out;
    bool pendingDash = false;
    // Steps by code point, so a letter outside the basic plane, held as two UTF-16 units, is
    // tested and copied whole.
    for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
        const UChar32 c = text.char32At(i);
        if (u_isalpha(c) || u_isdigit(c)) {
            // The dash waits for the next letter or digit, which is why none appears at the end;
            // the test for empty output keeps one from the start.
            if (pendingDash && !out.empty()) out += '-';
            pendingDash = false;
            icu::UnicodeString(c).toUTF8String(out);
        } else {
            pendingDash = true;
        }
    }
    // A name without any letter or digit would give an empty slug, so "!!!" becomes "unnamed".
    return out.empty() ? "unnamed" : out;
}

Snapshot takeSnapshot(Date now, StateCache& cache, const LogicProjectFileReader::Runtime& projectFiles,
                      const std::optional<std::vector<std::string>>& blockingDialogButtons) {
    // The file first; then the cache in one turn, so its sections belong to one moment.
    auto metadata = LogicProjectFileReader::read(projectFiles);
    // The sections are copied by value inside the turn, so the snapshot stays valid and unchanged
    // after the cache moves on.
    Snapshot snapshot = cache.isolated([&](StateCache::Isolated& state) {
        Snapshot s;
        s.hasDocument = state.hasDocument;
        s.axOccluded = state.axOccluded;
        s.project = state.project;
        s.projectFetchedAt = state.projectFetchedAt;
        s.transport = state.transport;
        s.tracks = state.tracks;
        s.tracksFetchedAt = state.tracksFetchedAt;
        s.regions = state.regions;
        s.regionsFetchedAt = state.regionsFetchedAt;
        s.regionsComplete = state.regionsComplete;
        s.markers = state.markers;
        s.markersFetchedAt = state.markersFetchedAt;
        s.channelStrips = state.channelStrips;
        s.mixerFetchedAt = state.mixerFetchedAt;
        return s;
    });
    snapshot.now = now;
    snapshot.blockingDialogButtons = blockingDialogButtons;
    // The file counts only when it is the cached project's own bundle.
    if (metadata && snapshot.project.filePath) {
        const auto path = trimWhitespaceAndNewlines(*snapshot.project.filePath);
        // Relative or blank cached paths are left out, and both sides are resolved before
        // comparing, so a path through a symbolic link still matches its bundle. Without a match
        // fileTrackCount keeps its initial value, and another project's count is not taken over.
        if (!path.empty() && path.front() == '/' && auditResolvedPath(path) == auditResolvedPath(metadata->bundlePath))
            snapshot.fileTrackCount = metadata->trackCount;
    }
    return snapshot;
}

AuditReport captureSnapshot(Date now, StateCache& cache, const LogicProjectFileReader::Runtime& projectFiles,
                            const std::optional<std::vector<std::string>>& blockingDialogButtons) {
    return makeAuditReport(takeSnapshot(now, cache, projectFiles, blockingDialogButtons));
}

// Evidence never read is unavailable and counts as stale. Otherwise the given provenance stands
// until the age passes the 30 s limit, when "cache_stale" replaces it.
EvidenceFreshness makeFreshness(Date fetchedAt, const std::string& provenance, const Snapshot& snapshot) {
    EvidenceFreshness freshness;
    if (!auditWasRead(fetchedAt)) return {false, "unavailable", std::nullopt, std::nullopt, true};
    freshness.available = true;
    freshness.provenance = provenance;
    std::int64_t age = auditAgeNanos(fetchedAt, snapshot.now);
    // A fetch time later than the snapshot counts as just read: the age is 0, while the timestamp
    // below still shows the real fetch time.
    if (age < 0) {
        age = 0;
        freshness.stale = false;
    } else if (age > auditStaleAfterNanos) {
        freshness.stale = true;
        freshness.provenance = "cache_stale";
    } else {
        freshness.stale = false;
    }
    // Milliseconds, halves away from zero, from the exact nanoseconds.
    const std::int64_t milliseconds = (age + 500'000) / 1'000'000;
    freshness.cacheAgeSec = static_cast<double>(milliseconds) / 1000.0;
    freshness.fetchedAt = isoTimestamp(fetchedAt);
    return freshness;
}

// Groups tracks whose names agree after trimming and lowercasing. " Bass" with id 4 followed by
// "bass" with id 2 gives one group named "Bass", after the first track met, with the indices 2 and
// 4. The groups hold pointers into the tracks argument and do not outlive the call.
std::vector<DuplicateNameGroup> duplicateNameGroups(const std::vector<TrackState>& tracks) {
    std::vector<std::pair<std::string, std::vector<const TrackState*>>> groups;
    for (const auto& track : tracks) {
        auto key = CatalogText::lowercased(trimWhitespaceAndNewlines(track.name));
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
        if (it == groups.end()) groups.push_back({key, {&track}});
        else it->second.push_back(&track);
    }
    std::vector<DuplicateNameGroup> out;
    for (const auto& [key, members] : groups) {
        // Blank names share the empty key but are no duplicates; makeAuditReport lists them as
        // unnamed tracks instead.
        if (key.empty() || members.size() < 2) continue;
        DuplicateNameGroup group{trimWhitespaceAndNewlines(members.front()->name), {}};
        for (const auto* member : members) group.indices.push_back(member->id);
        std::sort(group.indices.begin(), group.indices.end());
        out.push_back(std::move(group));
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return auditComposed(a.name) < auditComposed(b.name);
    });
    return out;
}

// Flattens the strips into one list ordered by track and then by slot. The sort is stable, so
// entries with the same track and slot keep the order of the strips.
std::vector<PluginSlotEvidence> occupiedPluginSlots(const std::vector<ChannelStripState>& strips) {
    std::vector<PluginSlotEvidence> slots;
    for (const auto& strip : strips)
        for (const auto& plugin : strip.plugins) slots.push_back({strip.trackIndex, plugin.index, plugin.name});
    std::stable_sort(slots.begin(), slots.end(), [](const auto& a, const auto& b) {
        return a.trackIndex != b.trackIndex ? a.trackIndex < b.trackIndex : a.slotIndex < b.slotIndex;
    });
    return slots;
}

std::vector<std::int64_t> emptyTrackIndices(const Snapshot& snapshot) {
    // A partial or unread inventory never calls a track empty.
    if (!auditWasRead(snapshot.regionsFetchedAt) || !snapshot.regionsComplete) return {};
    // Region owners are compared with track ids, so both must use the same numbering. In a
    // complete inventory without regions, each track counts as empty.
    std::set<std::int64_t> owners;
    for (const auto& region : snapshot.regions) owners.insert(region.trackIndex);
    std::vector<std::int64_t> empty;
    for (const auto& track : snapshot.tracks)
        if (!owners.contains(track.id)) empty.push_back(track.id);
    std::sort(empty.begin(), empty.end());
    return empty;
}

// Expects the findings already sorted or not: both lists are sorted here. A blocker of category
// "export" appears in both lists, and the status then follows the blockers, since they are tested
// first.
ExportReadiness makeExportReadiness(const std::vector<Finding>& findings) {
    ExportReadiness readiness;
    for (const auto& finding : findings) {
        if (finding.severity == Severity::blocker) readiness.blockers.push_back(finding.id);
        if (finding.category == "export" || finding.id == "project_identity_ambiguous")
            readiness.warnings.push_back(finding.id);
    }
    std::stable_sort(readiness.blockers.begin(), readiness.blockers.end());
    std::stable_sort(readiness.warnings.begin(), readiness.warnings.end());
    readiness.status = !readiness.blockers.empty()   ? "blocked"
                       : !readiness.warnings.empty() ? "review_required"
                                                     : "review_ready";
    return readiness;
}

// The gravest severity present decides. Findings of severity info alone, or no findings at all,
// leave the status ok.
Status auditStatus(const std::vector<Finding>& findings) {
    auto any = [&](Severity severity) {
        return std::any_of(findings.begin(), findings.end(), [&](const Finding& f) { return f.severity == severity; });
    };
    if (any(Severity::blocker)) return Status::failed;
    if (any(Severity::warn)) return Status::degraded;
    return Status::ok;
}

AuditReport makeAuditReport(const Snapshot& snapshot) {
    AuditReport report;
    // 1. The project record.
    const auto& info = snapshot.project;
    // The record's own source wins as provenance; without one it is worked out from the fetch
    // time. sessionFindings reads this record, so it has to be filled before the findings are
    // made.
    report.project = {info.name, info.filePath, info.sampleRate, info.tempo, info.timeSignature, info.trackCount,
                      info.source ? *info.source : makeFreshness(snapshot.projectFetchedAt, "cache", snapshot).provenance};
    // 2-4. The tracks.
    TrackEvidence tracks;
    tracks.total = static_cast<std::int64_t>(snapshot.tracks.size());
    tracks.freshness = makeFreshness(snapshot.tracksFetchedAt, "ax_live", snapshot);
    // Muted, soloed and armed are optional readings. An unknown one is treated as false, so such a
    // track is missing from the list rather than reported.
    for (const auto& track : snapshot.tracks) {
        if (track.isSelected) tracks.selectedIndices.push_back(track.id);
        if (track.isMuted.value_or(false)) tracks.mutedIndices.push_back(track.id);
        if (track.isSoloed.value_or(false)) tracks.soloedIndices.push_back(track.id);
        if (track.isArmed.value_or(false)) tracks.armedIndices.push_back(track.id);
        if (trimWhitespaceAndNewlines(track.name).empty()) tracks.unnamedTrackIndices.push_back(track.id);
    }
    tracks.duplicateNames = duplicateNameGroups(snapshot.tracks);
    // 5-6. The Mixer.
    MixerEvidence mixer;
    // This uses the 5 s limit while makeFreshness uses 30 s. A mixer read 12 s ago gets the data
    // source "cache_stale", but the stale flag of its freshness is still false.
    if (!auditWasRead(snapshot.mixerFetchedAt)) mixer.dataSource = "mixer_not_visible";
    else if (auditAgeNanos(snapshot.mixerFetchedAt, snapshot.now) <= auditMixerPollNanos) mixer.dataSource = "ax_poll";
    else mixer.dataSource = "cache_stale";
    mixer.stripCount = static_cast<std::int64_t>(snapshot.channelStrips.size());
    mixer.freshness = makeFreshness(snapshot.mixerFetchedAt, mixer.dataSource, snapshot);
    mixer.occupiedPluginSlots = occupiedPluginSlots(snapshot.channelStrips);
    for (const auto& strip : snapshot.channelStrips)
        if (strip.pluginsReadError) mixer.pluginReadErrors.push_back(*strip.pluginsReadError);
    // 7. The findings, sorted once by id; equal ids keep their construction order.
    std::vector<Finding> findings;
    for (auto&& part : {sessionFindings(snapshot, report.project), trackFindings(snapshot, tracks),
                        exportRiskFindings(snapshot, tracks), markerFindings(snapshot), mixerFindings(mixer)})
        findings.insert(findings.end(), part.begin(), part.end());
    // Sorting happens before readiness, status and cleanup plan are derived, so all of them see
    // the findings in the order the report shows.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.id < b.id; });
    // 8-11.
    report.evidence.exportReadiness = makeExportReadiness(findings);
    report.status = auditStatus(findings);
    // Has to run before the track evidence is moved into the report below, because it reads the
    // duplicate and unnamed lists from it.
    report.cleanupPlan = makeCleanupPlan(snapshot, findings, tracks.duplicateNames, tracks.unnamedTrackIndices,
                                         emptyTrackIndices(snapshot));
    report.generatedAt = isoTimestamp(snapshot.now);
    // 13. The evidence.
    auto& evidence = report.evidence;
    evidence.hasDocument = snapshot.hasDocument;
    evidence.axOccluded = snapshot.axOccluded;
    // The provenance chosen above is passed on, and past 30 s it turns into "cache_stale" here,
    // while the project record keeps the source it was given.
    evidence.project = makeFreshness(snapshot.projectFetchedAt, report.project.provenance, snapshot);
    evidence.transport = {snapshot.transport, makeFreshness(snapshot.transport.lastUpdated, "ax_live", snapshot)};
    evidence.tracks = std::move(tracks);
    // An incomplete listing is labelled as a visible subset, so its count is not read as the total
    // of the arrangement.
    evidence.regions = {static_cast<std::int64_t>(snapshot.regions.size()),
                        makeFreshness(snapshot.regionsFetchedAt,
                                      snapshot.regionsComplete ? "ax_live" : "ax_visible_subset", snapshot)};
    evidence.markers = {static_cast<std::int64_t>(snapshot.markers.size()),
                        makeFreshness(snapshot.markersFetchedAt, "ax_live", snapshot)};
    evidence.mixer = std::move(mixer);
    report.findings = std::move(findings);
    return report;
}

// Copies the steps, status and time from a finished report and works out nothing anew, so the plan
// always agrees with the audit it came from.
CleanupPlanReport makeCleanupPlanReport(const AuditReport& report) {
    CleanupPlanReport plan;
    plan.sourceAuditSchema = report.schema;
    plan.status = report.status;
    plan.generatedAt = report.generatedAt;
    plan.steps = report.cleanupPlan;
    return plan;
}

} // namespace corvane::ProjectSessionAudit
