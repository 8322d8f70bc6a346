// Naming targets and the evidence of name steps: a target given by a Mixer-strip reference means the
// track whose strip it is, and only a capture that proves every link of that chain (strip, selection
// association, header, issued reference) may say which track that is. Anything short of it leaves the
// target unsettled with a reason; the plan then blocks the name step instead of guessing.

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Session/RepairPlanning.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane::ProjectSessionAudit {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

// A missing issuance, an outcome other than Issued or a policy without a project reference all
// count as no match. Success therefore guarantees that the outcome holds Issued, which
// assessNamingTargets relies on when it reads the project reference without a null check.
bool namingIssuedProjectEquals(const SPO::Capture& capture, const std::optional<TargetReference>& projectRef) {
    if (!capture.projectIssuance || !projectRef) return false;
    const auto* issued = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
    return issued && issued->reference.rawValue == projectRef->rawValue;
}

// The restoration text must be exactly "restored". A true result also guarantees that
// freshPopulation is set, so callers dereference it only after this check.
bool namingRestored(const SPO::Capture& capture) {
    return capture.freshPopulation && capture.freshPopulation->stable &&
           capture.freshPopulation->uiEffects.restoration == "restored";
}

// The one track index issued for `reference`, counted over every issued entry.
std::optional<std::int64_t> namingUniqueIssuedIndex(const SPO::Capture& capture, const std::string& reference) {
    if (!capture.issued) return std::nullopt;
    std::optional<std::int64_t> found;
    int count = 0;
    // Runs through all entries instead of stopping at the first: a reference issued for both index
    // 3 and index 7 gives a count of 2 and no index.
    for (const auto& [index, issued] : capture.issued->byTrackIndex)
        if (issued.rawValue == reference) {
            found = index;
            ++count;
        }
    return count == 1 ? found : std::nullopt;
}

// Callers compare the count with 1 before a second loop picks the element, so that loop is certain
// to find exactly one.
template <class Items, class Predicate> std::size_t namingCount(const Items& items, Predicate predicate) {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), predicate));
}

// The chain of links from a Mixer-strip reference to one captured track (strip, document, selection
// association, header, issued reference); the track and its reference when every link holds.
struct NamingProvenTrack {
    // Points into the capture's tracks, so it is valid only while that capture lives and its track
    // list is unchanged.
    const TrackState* track = nullptr;
    TargetReference reference;
};

// Walks from the strip reference to the strip, its selection pair, the paired track and that
// track's issued reference. A link with no match or several ends the walk with nullopt, without
// saying which link failed. The target must have a mixerRef, since it is dereferenced unchecked.
std::optional<NamingProvenTrack> namingProveTrack(const IntentTarget& target, const IntentPolicy& policy,
                                                  const SPO::Capture& capture, const std::vector<SPO::Domain>& domains) {
    using D = SPO::Domain;
    if (!hasDomain(domains, D::tracks) || !hasDomain(domains, D::strips) || !hasDomain(domains, D::associations))
        return std::nullopt;
    if (!capture.referencesEnabled || capture.needsReferenceIssuance()) return std::nullopt;
    // The states before and after the capture must be equal, and neither may be occluded;
    // otherwise strips and tracks might not belong to the same moment.
    if (!(capture.before == capture.after) || capture.before.axOccluded || capture.after.axOccluded) return std::nullopt;
    if (capture.requestedProjectMatches == false) return std::nullopt;
    if (!namingRestored(capture)) return std::nullopt;
    if (!namingIssuedProjectEquals(capture, policy.projectRef)) return std::nullopt;
    if (!capture.issued || !capture.project.filePath) return std::nullopt;
    // (The approved name was checked by the caller.)
    std::optional<std::size_t> stripIndex;
    // Counts matching strips instead of taking the first, because a reference that fits two strips
    // proves neither.
    std::size_t strips = 0;
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        if (matchesStableMixerReference(i, target.mixerRef->rawValue, capture)) {
            stripIndex = i;
            ++strips;
        }
    if (strips != 1 || !capture.channelStrips[*stripIndex].physicalBinding) return std::nullopt;
    const auto& strip = *capture.channelStrips[*stripIndex].physicalBinding;
    // Ties the strip to the captured project file, so a strip belonging to another open document
    // cannot stand in for it.
    auto documentPath = documentURLPath(strip.document);
    if (!documentPath || *documentPath != *capture.project.filePath) return std::nullopt;
    const auto& pairs = capture.freshPopulation->selectionAssociations;
    const HeldSelectionAssociation::Pair* pair = nullptr;
    // Exactly one pair may hold this strip. Testing that first also ensures pair is not null when
    // the next check dereferences it.
    if (namingCount(pairs, [&](const auto& p) { return p.strip == strip; }) != 1) return std::nullopt;
    for (const auto& p : pairs)
        if (p.strip == strip) pair = &p;
    // The same test from the other side: a track that appears in two pairs could belong to either
    // strip, so the association has to be one to one.
    if (namingCount(pairs, [&](const auto& p) { return p.track.equals(pair->track); }) != 1) return std::nullopt;
    // Both halves of the pair must come from the same window and the same document.
    if (!(pair->track.window == pair->strip.window) || pair->track.document != pair->strip.document) return std::nullopt;
    const TrackState* track = nullptr;
    if (namingCount(capture.tracks, [&](const TrackState& t) {
            return t.physicalBinding && t.physicalBinding->equals(pair->track);
        }) != 1)
        return std::nullopt;
    for (const auto& t : capture.tracks)
        if (t.physicalBinding && t.physicalBinding->equals(pair->track)) track = &t;
    // Issued references are keyed by track index, and the track's id serves as that index. A track
    // without an entry has no reference to hand out.
    auto issued = capture.issued->byTrackIndex.find(track->id);
    if (issued == capture.issued->byTrackIndex.end()) return std::nullopt;
    // The reference must belong to this index alone; if another index carried it too, a later
    // lookup could not lead back to one track.
    if (namingCount(capture.issued->byTrackIndex, [&](const auto& entry) {
            return entry.second.rawValue == issued->second.rawValue;
        }) != 1)
        return std::nullopt;
    return NamingProvenTrack{track, issued->second};
}

} // namespace

bool hasDomain(const std::vector<SPO::Domain>& domains, SPO::Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

json sortedReasons(const ReasonSet& reasons) { return json(std::vector<std::string>(reasons.begin(), reasons.end())); }

// Works on a copy of the policy in which each proven mixer target gains the trackRef of its track;
// the caller's policy stays untouched. A target that settles has no entry in reasons, while an
// unsettled one keeps exactly one reason under its handle.
NamingAssessment assessNamingTargets(const IntentPolicy& policy, const std::vector<ApprovedName>& names,
                                     const SPO::Capture& capture, const std::vector<SPO::Domain>& domains,
                                     const UniqueCapturedTrackForName& uniqueCapturedTrackForName) {
    NamingAssessment result{policy, {}};
    const bool anyNaming = std::any_of(policy.targets.begin(), policy.targets.end(),
                                       [](const IntentTarget& t) { return t.mixerRef.has_value(); });
    // Without a mixer target the policy goes back unchanged, and the alias check below is skipped
    // as well.
    if (!anyNaming) return result;
    for (auto& target : result.policy.targets) {
        if (!target.mixerRef) continue;
        // The reason is entered before anything is tried, so every continue below leaves the
        // target unsettled. Only full success erases it.
        result.reasons[target.handle] = std::string(kMixerNameAssociationUnverified);
        auto name = std::find_if(names.begin(), names.end(), [&](const ApprovedName& n) { return n.target == target.handle; });
        if (name == names.end()) continue;
        auto proven = namingProveTrack(target, policy, capture, domains);
        if (!proven) continue;
        const auto* issuedProject = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
        // Carries the project reference, the track reference, the track's current name and the
        // approved new name, in that order.
        NamingRenameProbe probe{issuedProject->reference, proven->reference, proven->track->name, name->name};
        // An unset callback counts as a failed probe: the track is proven, but the rename stays
        // blocked with the footprint reason.
        if (uniqueCapturedTrackForName && uniqueCapturedTrackForName(probe, capture)) {
            target.trackRef = proven->reference;
            result.reasons.erase(target.handle);
        } else {
            result.reasons[target.handle] = std::string(kMixerNameCoupledFootprintUnavailable);
        }
    }
    // Has to follow the loop above, because it groups by the trackRefs just written. If a mixer
    // target resolves to a track that another target names directly, both get the alias conflict,
    // the direct one included, and it replaces any earlier reason. Groups with no mixer target are
    // left alone.
    for (const auto& [reference, group] : targetsByTrackReference(result.policy.targets)) {
        if (group.size() < 2) continue;
        if (std::none_of(group.begin(), group.end(), [](const IntentTarget& t) { return t.mixerRef.has_value(); }))
            continue;
        for (const auto& member : group) result.reasons[member.handle] = std::string(kNamingTargetAliasConflict);
    }
    return result;
}

// Walks the chain the other way, from a track reference to its header, its selection pair and the
// one strip tied to it. Success gives an array with a single object; any broken link gives JSON
// null, so a reader can tell missing proof from a list.
json associatedStripNames(const TargetReference& trackRef, const IntentPolicy& policy, const SPO::Capture& capture,
                          const std::vector<SPO::Domain>& domains, bool captureUnchanged) {
    using D = SPO::Domain;
    if (!captureUnchanged) return nullptr;
    if (!hasDomain(domains, D::strips) || !hasDomain(domains, D::associations)) return nullptr;
    if (!capture.referencesEnabled || capture.needsReferenceIssuance() || !(capture.before == capture.after))
        return nullptr;
    if (capture.requestedProjectMatches == false) return nullptr;
    if (!namingRestored(capture)) return nullptr;
    if (!namingIssuedProjectEquals(capture, policy.projectRef) || !capture.issued) return nullptr;
    auto index = namingUniqueIssuedIndex(capture, trackRef.rawValue);
    if (!index || !capture.project.filePath) return nullptr;
    // An index can be missing from the captured rows or appear twice; only a single row identifies
    // the header.
    auto rows = capturedTracksWithIndex(capture, *index);
    if (rows.size() != 1) return nullptr;
    const TrackState& track = *rows.front();
    if (!track.physicalBinding) return nullptr;
    const auto& header = *track.physicalBinding;
    // The exposure reads its loss flag under its own lock.
    if (header.exposure && header.exposure->observedLoss()) return nullptr;
    auto headerPath = documentFilePath(header);
    if (!headerPath || *headerPath != *capture.project.filePath) return nullptr;
    const auto& fresh = *capture.freshPopulation;
    // An absent fresh track list becomes an empty one, so the count is 0 and the walk stops. The
    // header has to appear in the fresh population too, not just among the captured tracks.
    const auto freshTracks = fresh.tracks.value_or(std::vector<TrackState>{});
    if (namingCount(freshTracks, [&](const TrackState& t) { return t.physicalBinding && t.physicalBinding->equals(header); }) != 1)
        return nullptr;
    const auto& pairs = fresh.selectionAssociations;
    // One pair for this header here and one for its strip below make the association one to one.
    // This count also guarantees that pair is set before it is dereferenced.
    if (namingCount(pairs, [&](const auto& p) { return p.track.equals(header); }) != 1) return nullptr;
    const HeldSelectionAssociation::Pair* pair = nullptr;
    for (const auto& p : pairs)
        if (p.track.equals(header)) pair = &p;
    if (namingCount(pairs, [&](const auto& p) { return p.strip == pair->strip; }) != 1) return nullptr;
    if (pair->strip.document != header.document) return nullptr;
    auto pairPath = documentURLPath(pair->strip.document);
    if (!pairPath || *pairPath != *capture.project.filePath) return nullptr;
    std::optional<std::size_t> stripIndex;
    std::size_t strips = 0;
    // Strips are matched by physical binding, since the mixer reference is what this walk is still
    // looking for.
    for (std::size_t i = 0; i < capture.channelStrips.size(); ++i)
        if (capture.channelStrips[i].physicalBinding && *capture.channelStrips[i].physicalBinding == pair->strip) {
            stripIndex = i;
            ++strips;
        }
    if (strips != 1) return nullptr;
    auto mixerRef = capture.stableMixerReference(*stripIndex);
    const auto& stripName = capture.channelStrips[*stripIndex].name;
    // A strip without a stable reference or an observed name cannot serve as evidence, so the
    // result stays null.
    if (!mixerRef || !stripName) return nullptr;
    return json::array({{{"target_ref", mixerRef->rawValue}, {"observed_name", *stripName}, {"source", pair->source}}});
}

// Gives every reference the same name. With no references the result is an empty array, not null.
json coupledNames(const std::vector<TargetReference>& references, const std::string& name) {
    json out = json::array();
    for (const auto& reference : references) out.push_back({{"target_ref", reference.rawValue}, {"name", name}});
    return out;
}

// Returns a pointer into policy.targets, so it must not outlive the policy or a change to its
// target list. An unknown handle gives nullptr.
const IntentTarget* targetForHandle(const IntentPolicy& policy, const std::string& handle) {
    for (const auto& target : policy.targets)
        if (target.handle == handle) return &target;
    return nullptr;
}

// Steps that are not objects, or whose kind is missing or not a string, are kept. The remaining
// steps keep their order.
void removeStepsOfKind(std::vector<json>& steps, std::string_view kind) {
    std::erase_if(steps, [&](const json& step) {
        return step.is_object() && step.contains("kind") && step["kind"].is_string() &&
               step["kind"].get_ref<const std::string&>() == kind;
    });
}

// Returns every match so that callers can tell a duplicated index from a unique one. The pointers
// refer to the capture's own tracks.
std::vector<const TrackState*> capturedTracksWithIndex(const SPO::Capture& capture, std::int64_t index) {
    std::vector<const TrackState*> out;
    for (const auto& track : capture.tracks)
        if (track.id == index) out.push_back(&track);
    return out;
}

// ---- Conversions: written by the shared writer under its lock, then read back ----

namespace {

// Writes the value as text and parses it again, so the plan holds what a reader of that text would
// get, not the value in memory. Failure to write, invalid UTF-8 and failure to parse each throw
// RepairPlanError; typeName appears only in those messages.
json planRoundTrip(const json& value, const char* typeName) {
    auto text = encodeSharedJSON(value, true);
    if (!text) throw RepairPlanError(std::string("cannot write ") + typeName + ": " + text.error().description());
    if (!isValidUTF8(*text)) throw RepairPlanError(std::string("UTF-8 decode failed for ") + typeName);
    try {
        return json::parse(*text);
    } catch (const std::exception& error) {
        throw RepairPlanError(std::string("cannot read ") + typeName + " back: " + error.what());
    }
}

// Each finding makes its own round trip, and one failure throws away the whole list, so no
// shortened list is returned.
template <class Finding> std::vector<json> planFindingValues(const std::vector<Finding>& findings, const char* name) {
    std::vector<json> out;
    for (const auto& finding : findings) out.push_back(planRoundTrip(toJSON(finding), name));
    return out;
}

} // namespace

json jsonValue(const SendEdge& send) { return planRoundTrip(RoutingGraph::toJSON(send), "SendEdge"); }
json jsonValue(const RoutingEdge& edge) { return planRoundTrip(RoutingGraph::toJSON(edge), "RoutingEdge"); }
json jsonValue(const IntentEndpoint& endpoint) { return planRoundTrip(toJSON(endpoint), "IntentEndpoint"); }
json jsonValue(const IntentSend& send) { return planRoundTrip(send.jsonValue(), "IntentSend"); }
// The questions are gathered first and make one round trip as a single array, whereas the finding
// overloads below return separate values.
json jsonValue(const std::vector<IntentQuestion>& questions) {
    json list = json::array();
    for (const auto& question : questions) list.push_back(toJSON(question));
    return planRoundTrip(list, "[IntentQuestion]");
}
std::vector<json> jsonValue(const std::vector<IntentFinding>& findings) {
    return planFindingValues(findings, "IntentFinding");
}
std::vector<json> jsonValue(const std::vector<IntentSendFinding>& findings) {
    return planFindingValues(findings, "IntentSendFinding");
}
std::vector<json> jsonValue(const std::vector<IntentInputFinding>& findings) {
    return planFindingValues(findings, "IntentInputFinding");
}

} // namespace corvane::ProjectSessionAudit
