// Retained session reports, their census captures and the repair plans derived from them: bound to
// the project they were taken from, kept for 60 seconds, at most 8 of each, never on disk.

#include "Corvane/State/StateCache.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvane {

using Isolated = StateCache::Isolated;
using SessionPopulationObservation::Capture;

namespace {

// Measures how many bytes the project, tracks and strips of a capture take once written as JSON,
// so that retainSessionReport can charge them against the same limit as the report text. The
// population and the references are not part of the count. An empty result means the content could
// not be written, and the caller then refuses the report.
std::optional<std::size_t> encodedInspectionSize(const Capture& capture) {
    nlohmann::json strips = nlohmann::json::array();
    for (const auto& s : capture.channelStrips) strips.push_back(toJSON(s));
    nlohmann::json content{{"project", toJSON(capture.project)}, {"tracks", toJSONArray(capture.tracks)}, {"strips", strips}};
    auto text = writeJSON(content, true);
    if (!text) return std::nullopt;
    return text->size();
}

// A row without a physical binding matches nothing, so a track that was read without one can't
// vouch for a pair.
bool sameTrackBinding(const std::optional<AXTrackBinding::Binding>& binding, const AXTrackBinding::Binding& other) {
    return binding && binding->equals(other);
}

// Track lists of three or more rows whose names all end with a colon are the headers' labels read
// in place of names, not tracks.
std::vector<TrackState> usableTracks(const std::vector<TrackState>& tracks) {
    // One or two rows are too few to judge by, so they pass unchanged even when their names end
    // with a colon.
    if (tracks.size() < 3) return tracks;
    for (const auto& t : tracks) {
        auto name = t.name;
        // The name is trimmed at both ends before the test, so "Pan: " still counts as a label.
        // Rows named "Volume:", "Pan: " and "Mute:" give an empty list, while "Volume:", "Bass"
        // and "Mute:" give all three rows back. A blank name also counts as a real row and keeps
        // the list.
        const auto end = name.find_last_not_of(" \t\n\r\v\f");
        name = end == std::string::npos ? std::string() : name.substr(0, end + 1);
        const auto begin = name.find_first_not_of(" \t\n\r\v\f");
        name = begin == std::string::npos ? std::string() : name.substr(begin);
        if (name.empty() || name.back() != ':') return tracks;
    }
    return {};
}

// Whether a retained capture may vouch for a held pair at all.
bool captureQualifies(const Capture& capture, const TargetRegistrySnapshot& snapshot) {
    // The capture must have been taken against the very registry snapshot the caller holds, since
    // its references are compared with the caller's reference by value later on.
    if (!capture.targetSnapshot || !(*capture.targetSnapshot == snapshot)) return false;
    // Equal boundaries before and after the read show that the cache did not move while the
    // capture was taken.
    if (!(capture.before == capture.after)) return false;
    if (!capture.referencesEnabled || !capture.issued) return false;
    const bool anyStripBinding = std::any_of(capture.channelStrips.begin(), capture.channelStrips.end(),
                                             [](const ChannelStripState& s) { return s.physicalBinding.has_value(); });
    // Strips that carry physical bindings need mixer references to be looked up by. A capture with
    // no bound strip passes here, but then has no strip for a pair to match.
    if (anyStripBinding && !capture.mixerReferences) return false;
    const auto& population = capture.freshPopulation;
    // pairByStrip and pairByTrack dereference freshPopulation without a test of their own, so this
    // check has to come before either call.
    return population && population->stable && population->uiEffects.restoration == "restored";
}

// The single pair the strip R/B keys in this capture, or nothing.
std::optional<HeldSelectionAssociation::Pair> pairByStrip(const Capture& capture, const std::string& reference,
                                                          const AXMixerStripBinding::Binding& strip) {
    // The reference and the binding must meet on the same strip, and on one strip only. Zero
    // matches means the capture doesn't know the strip, and two mean that the reference can't tell
    // them apart.
    int matches = 0;
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        if (capture.stableMixerReference(i) == TargetReference{reference} && capture.channelStrips[i].physicalBinding == strip)
            ++matches;
    if (matches != 1) return std::nullopt;
    const auto& pairs = capture.freshPopulation->selectionAssociations;
    const HeldSelectionAssociation::Pair* found = nullptr;
    int byStrip = 0;
    for (const auto& p : pairs)
        if (p.strip == strip) {
            ++byStrip;
            found = &p;
        }
    if (byStrip != 1) return std::nullopt;
    // The count includes the found pair itself, so 1 means that its track belongs to no other
    // pair. With pairs (S1, T1) and (S2, T1), a lookup of S1 passes the strip test but counts 2
    // here and yields nothing.
    const auto sameTrack = std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.track.equals(found->track); });
    if (sameTrack != 1) return std::nullopt;
    return *found;
}

// The mirror of pairByStrip, starting from a track reference and its binding. It also checks the
// strip at the far end of the pair, because the caller will go on to use that strip.
std::optional<HeldSelectionAssociation::Pair> pairByTrack(const Capture& capture, const std::string& reference,
                                                          const AXTrackBinding::Binding& track) {
    // When the rows turn out to be labels this list is empty, no row matches, and the lookup ends
    // with nothing.
    const auto tracks = usableTracks(capture.tracks);
    int matches = 0;
    for (std::size_t j = 0; j < tracks.size(); ++j) {
        const auto& rows = capture.issued->byRow;
        // References are tied to tracks by row position, so row j of the tracks is compared with
        // entry j of byRow. The length test covers a capture with more rows than issued
        // references.
        if (j < rows.size() && rows[j] == TargetReference{reference} && sameTrackBinding(tracks[j].physicalBinding, track)) ++matches;
    }
    if (matches != 1) return std::nullopt;
    const auto& pairs = capture.freshPopulation->selectionAssociations;
    const HeldSelectionAssociation::Pair* found = nullptr;
    int byTrack = 0;
    for (const auto& p : pairs)
        if (p.track.equals(track)) {
            ++byTrack;
            found = &p;
        }
    if (byTrack != 1) return std::nullopt;
    // found is set here because the count above was exactly one. The strip must not appear in a
    // second pair either.
    if (std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.strip == found->strip; }) != 1)
        return std::nullopt;
    int stripMatches = 0;
    // The paired strip must stand exactly once among the strips that have a stable mixer
    // reference. A strip without such a reference isn't counted, so a pair leading to it is
    // refused.
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        if (capture.stableMixerReference(i) && capture.channelStrips[i].physicalBinding == found->strip) ++stripMatches;
    if (stripMatches != 1) return std::nullopt;
    return *found;
}

} // namespace

// ---- Pruning ----

void Isolated::pruneReportsForRetention(MonotonicInstant now) {
    // An entry whose expiry equals now is already gone. The project path isn't compared here,
    // which makes this pruning milder than the one done before a lookup.
    std::erase_if(sessionReports, [&](const RetainedSessionReport& r) {
        return r.expiresAt <= now || r.projectEpoch != projectEpoch;
    });
}

void Isolated::pruneReportsForLookup(MonotonicInstant now) {
    // Reports that no longer match the open document are erased, not just skipped. If the path
    // changes and later changes back, a report pruned by a lookup in between does not return.
    std::erase_if(sessionReports, [&](const RetainedSessionReport& r) {
        return r.expiresAt <= now || r.projectEpoch != projectEpoch || r.projectPath != project.filePath ||
               r.hasDocument != hasDocument;
    });
}

void Isolated::prunePlans(MonotonicInstant now) {
    // Plans are dropped by time alone. Their tie to the project is checked through the report they
    // came from, when they are looked up.
    std::erase_if(repairPlans, [&](const RetainedRepairPlan& p) { return p.expiresAt <= now; });
}

// Gives the oldest entry with this id, as reports are appended in order. The pointer leads into
// the container, so use it before the next prune or retention.
const StateCache::RetainedSessionReport* Isolated::firstReport(const std::string& id) const {
    auto it = std::find_if(sessionReports.begin(), sessionReports.end(),
                           [&](const RetainedSessionReport& r) { return r.id == id; });
    return it == sessionReports.end() ? nullptr : &*it;
}

// ---- Reports ----

bool Isolated::retainSessionReport(const std::string& id, const std::string& json, std::uint64_t epoch,
                                   const std::optional<std::string>& projectPath, const std::optional<Capture>& capture,
                                   const std::optional<SessionPopulationObservation::Request>& request,
                                   const Abandon& abandon) {
    // Asked once before any work and again just before the report is stored, since encoding the
    // capture can take a while and the caller may have given up meanwhile.
    auto abandoned = [&] { return SessionPopulationObservation::isCurrentTaskCancelled() || (abandon && abandon()); };
    if (abandoned()) return false;
    const auto now = sessionNow();
    pruneReportsForRetention(now);
    // This has to stand before the comparisons below, which dereference projectPath.
    if (!StateCache::isAbsoluteProjectPath(projectPath)) return false;
    if (json.size() > retainedJSONLimit) return false;
    // A report taken before the project changed carries an older epoch and is refused, even when
    // the path is the same.
    if (epoch != projectEpoch) return false;
    if (!project.filePath || *project.filePath != *projectPath) return false;
    if (capture) {
        // The capture must carry the report's own id, epoch and path, because retainedInspection
        // later hands it out under the report's id.
        if (capture->captureID != id || capture->projectEpoch != epoch) return false;
        if (!capture->project.filePath || *capture->project.filePath != *projectPath) return false;
        auto inspection = encodedInspectionSize(*capture);
        // Report text and capture share one limit. With a limit of 100, a report of 60 bytes and a
        // capture of 50 are refused together, though each would fit alone.
        if (!inspection || *inspection + json.size() > retainedJSONLimit) return false;
    }
    if (abandoned()) return false;
    // The oldest report gives way only after all checks have passed, so a refused report never
    // costs a retained one.
    if (sessionReports.size() >= retainedReportLimit) sessionReports.erase(sessionReports.begin());
    sessionReports.push_back({id, json, epoch, projectPath, hasDocument, capture, request, now + retentionTime});
    return true;
}

// Prunes first, so a report that is found is unexpired and matches the current epoch, path and
// document state. The text is returned as a copy.
std::optional<std::string> Isolated::retainedSessionReportJSON(const std::string& snapshotID) {
    pruneReportsForLookup(sessionNow());
    if (const auto* report = firstReport(snapshotID)) return report->json;
    return std::nullopt;
}

// The JSON lookup is used for its pruning and its presence test. A report kept without a capture
// or a request can still be read as JSON but gives no inspection, and so can't carry a repair
// plan.
std::optional<StateCache::RetainedInspection> Isolated::retainedInspection(const std::string& snapshotID) {
    if (!retainedSessionReportJSON(snapshotID)) return std::nullopt;
    const auto* report = firstReport(snapshotID);
    if (!report || !report->capture || !report->request) return std::nullopt;
    return RetainedInspection{*report->capture, *report->request, report->expiresAt};
}

// Compares the boundary of the three sections as they stand now with the one recorded at the end
// of the capture. A capture without a population can still be current, but an unstable population
// rules it out.
bool Isolated::isCaptureCurrent(const Capture& capture) const {
    if (capture.freshPopulation && !capture.freshPopulation->stable) return false;
    if (!(capture.before == capture.after)) return false;
    return captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project}) == capture.after;
}

// Asks all retained reports for the pair, instead of trusting the first that answers. Captures
// that don't qualify or don't know the strip are passed over, and a later agreeing pair replaces
// the earlier one, so the newest is returned.
std::optional<HeldSelectionAssociation::Pair>
Isolated::retainedSelectionPair(const std::string& mixerReference, const AXMixerStripBinding::Binding& strip,
                                const TargetRegistrySnapshot& snapshot) {
    pruneReportsForLookup(sessionNow());
    std::optional<HeldSelectionAssociation::Pair> held;
    for (const auto& report : sessionReports) {
        if (!report.capture || !captureQualifies(*report.capture, snapshot)) continue;
        auto candidate = pairByStrip(*report.capture, mixerReference, strip);
        if (!candidate) continue;
        // Two censuses that tie the strip to different tracks leave nothing to trust.
        if (held && !held->track.equals(candidate->track)) return std::nullopt;
        held = std::move(candidate);
    }
    return held;
}

// Works as retainedSelectionPair does, but keyed by the track.
std::optional<HeldSelectionAssociation::Pair>
Isolated::retainedSelectionPairForTrack(const std::string& trackReference, const AXTrackBinding::Binding& track,
                                        const TargetRegistrySnapshot& snapshot) {
    pruneReportsForLookup(sessionNow());
    std::optional<HeldSelectionAssociation::Pair> held;
    for (const auto& report : sessionReports) {
        if (!report.capture || !captureQualifies(*report.capture, snapshot)) continue;
        auto candidate = pairByTrack(*report.capture, trackReference, track);
        if (!candidate) continue;
        // Here the strip is what must agree: two captures that pair the track with different
        // strips end the search with nothing.
        if (held && !(held->strip == candidate->strip)) return std::nullopt;
        held = std::move(candidate);
    }
    return held;
}

// ---- Repair plans ----

bool Isolated::retainRepairPlan(const ProjectSessionAudit::CanonicalRepairPlan& plan, const std::string& snapshotID) {
    // A plan is kept only while its report is still retained together with its capture and
    // request.
    auto inspection = retainedInspection(snapshotID);
    if (!inspection) return false;
    if (plan.json.size() > retainedJSONLimit) return false;
    const auto now = sessionNow();
    prunePlans(now);
    if (repairPlans.size() >= retainedPlanLimit) repairPlans.erase(repairPlans.begin());
    // A plan never outlives its report. With a retention of 60 seconds, a report kept at second 0
    // expires at 60, so a plan made at second 45 also expires at 60 and not at 105.
    repairPlans.push_back({plan, snapshotID, std::min(now + retentionTime, inspection->expiresAt)});
    return true;
}

// Without an expected digest the id alone decides. With one, a differing digest gets the same
// empty answer as an unknown id.
std::optional<std::string> Isolated::retainedRepairPlanJSON(const std::string& planID,
                                                            const std::optional<std::string>& expectedDigest) {
    prunePlans(sessionNow());
    auto it = std::find_if(repairPlans.begin(), repairPlans.end(),
                           [&](const RetainedRepairPlan& p) { return p.plan.id == planID; });
    if (it == repairPlans.end()) return std::nullopt;
    if (expectedDigest && *expectedDigest != it->plan.digest) return std::nullopt;
    const auto json = it->plan.json;
    const auto snapshot = it->snapshotID;
    // The plan may be unexpired while its report has been dropped after a project change, so the
    // report is looked up before the plan is given out.
    if (!retainedInspection(snapshot)) return std::nullopt;
    return json;
}

std::optional<std::pair<ProjectSessionAudit::CanonicalRepairPlan, StateCache::RetainedInspection>>
Isolated::retainedRepairPlan(const std::string& planID, const std::optional<std::string>& expectedDigest) {
    // This call applies the expiry, digest and report checks. The search is then repeated because
    // it returns only the text, not the record.
    if (!retainedRepairPlanJSON(planID, expectedDigest)) return std::nullopt;
    auto it = std::find_if(repairPlans.begin(), repairPlans.end(),
                           [&](const RetainedRepairPlan& p) { return p.plan.id == planID; });
    if (it == repairPlans.end()) return std::nullopt;
    const auto plan = it->plan;
    // Fetched again to obtain the capture itself. Plan and inspection are returned as copies, so
    // later pruning doesn't touch them.
    auto inspection = retainedInspection(it->snapshotID);
    if (!inspection) return std::nullopt;
    return std::make_pair(plan, std::move(*inspection));
}

} // namespace corvane
