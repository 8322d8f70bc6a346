// The sort goal capture: a policy that asks for nothing but a new track order may run only when the
// census saw every track of the whole project exactly once, in one steady and fully shown read with
// the transport stopped, and issued exactly the references the expected order names.

#include <algorithm>
#include <set>

#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Session/ApprovedRepairGoals.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using ProjectSessionAudit::IntentPolicy;

namespace {

// One approved name, target, role, output, send, receiver or protected path is enough to refuse. A
// true answer also proves that trackSort is present, which captureSortTask relies on when it
// dereferences it.
bool sortOnlyPolicy(const IntentPolicy& policy, const std::vector<ProjectSessionAudit::ApprovedName>& names) {
    return policy.trackSort && names.empty() && policy.targets.empty() && policy.roles.empty() &&
           policy.outputs.empty() && policy.sends.empty() && policy.receivers.empty() && policy.protectedPaths.empty();
}

// A true answer means targetSnapshot holds a value, which captureSortTask later dereferences
// without testing again.
bool steadyAndIssued(const IntentPolicy& policy, const SPO::Capture& capture) {
    if (!(capture.before == capture.after) || !capture.referencesEnabled || capture.needsReferenceIssuance())
        return false;
    if (!capture.targetSnapshot || !capture.projectIssuance) return false;
    // get_if gives null for any outcome other than Issued, so an issuance that ended differently
    // is refused here too.
    const auto* project = std::get_if<ProjectIssuance::Issued>(&capture.projectIssuance->outcome);
    return project && policy.projectRef && *policy.projectRef == project->reference;
}

bool namesPairwiseDifferent(const std::vector<TrackState>& tracks) {
    std::set<std::string> seen;
    // insert reports false for a name already in the set, so "Bass", "Keys", "Bass" stops at the
    // third track. The comparison is exact: "Bass" and "bass" count as different.
    for (const auto& track : tracks)
        if (!seen.insert(track.name).second) return false;
    return true;
}

// An unknown transport counts as not stopped.
bool transportStopped(const SPO::PresentationBinding& binding) {
    return binding.transport && !binding.transport->isPlaying && !binding.transport->isRecording && binding.pid &&
           binding.app;
}

} // namespace

bool tracksBelongToPresentation(const std::vector<TrackState>& tracks, const SPO::PresentationBinding& presentation) {
    return std::all_of(tracks.begin(), tracks.end(), [&](const TrackState& track) {
        // A track with no binding fails, while a binding with no exposure passes; only an exposure
        // that has ended is refused. An empty list passes.
        const auto& binding = track.physicalBinding;
        return binding && binding->window == presentation.window && binding->document == presentation.document &&
               !(binding->exposure && binding->exposure->ended());
    });
}

// Each failed check answers nothing, without saying which one failed. Keep the order: later lines
// dereference optionals that earlier checks proved present.
std::optional<SortTask> captureSortTask(const IntentPolicy& policy,
                                        const std::vector<ProjectSessionAudit::ApprovedName>& approvedNames,
                                        const SPO::Capture& capture, const SPO::Request& request) {
    if (!isMutationSagaEnabled()) return std::nullopt;
    if (!sortOnlyPolicy(policy, approvedNames)) return std::nullopt;
    // The domain list must equal exactly one tracks entry, so tracks plus another domain, or
    // tracks listed twice, is refused.
    if (request.scope != SPO::Scope::wholeProject || request.domains != std::vector<SPO::Domain>{SPO::Domain::tracks})
        return std::nullopt;
    if (!steadyAndIssued(policy, capture)) return std::nullopt;
    const auto& fresh = capture.freshPopulation;
    // An unknown hidden-track state is refused just like a known false.
    if (!fresh || !fresh->stable || fresh->hiddenTracksShown != std::optional<bool>(true)) return std::nullopt;
    if (SPO::makeReport(request, capture).tracks.coverage != SPO::Coverage::complete) return std::nullopt;
    for (const auto& track : capture.tracks)
        if (!track.physicalBinding || track.isStackHeader != std::optional<bool>(false)) return std::nullopt;
    if (!namesPairwiseDifferent(capture.tracks)) return std::nullopt;
    if (!capture.issued || !fresh->presentationBinding) return std::nullopt;
    const auto& binding = *fresh->presentationBinding;
    if (!transportStopped(binding)) return std::nullopt;
    // The observation must confirm the stopped transport independently of the binding, and its
    // locale must match because the menu labels below are looked up by the binding's locale.
    const auto& observation = fresh->presentationObservation;
    if (!observation || observation->isPlaying != std::optional<bool>(false) ||
        observation->isRecording != std::optional<bool>(false) || observation->uiLocale != binding.uiLocale)
        return std::nullopt;
    const auto& sort = *policy.trackSort;
    if (!TrackSortCriteria::localizedMenuLabel(binding.uiLocale, sort.criterion) ||
        !TrackSortCriteria::localizedMenuLabel(binding.uiLocale, sort.inverseCriterion))
        return std::nullopt;

    // Rows without a reference are skipped, which leaves this list shorter than the tracks: three
    // tracks with one unissued give 2 against 3, and the size check refuses.
    std::vector<std::string> before;
    for (const auto& reference : capture.issued->byRow)
        if (reference) before.push_back(reference->rawValue);
    const std::set<std::string> issued(before.begin(), before.end());
    if (before.size() != capture.tracks.size() || issued.size() != before.size()) return std::nullopt;
    // Size and set equality together make the expected order a permutation of the issued
    // references. For a, b, c: c, a, b passes, a, b, b fails the set test and a, b, c, c fails the
    // size test.
    if (sort.expectedOrder.size() != before.size() ||
        std::set<std::string>(sort.expectedOrder.begin(), sort.expectedOrder.end()) != issued)
        return std::nullopt;
    if (!tracksBelongToPresentation(capture.tracks, binding)) return std::nullopt;
    return SortTask{sort, std::move(before), capture.tracks, binding, *capture.targetSnapshot};
}

} // namespace corvane::ApprovedSessionRepair
