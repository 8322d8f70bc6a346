// The goal capture from one population: the single place that decides which kind of repair an approved
// policy is. Its stages run in a fixed order and each either answers one goal shape, answers nothing, or
// passes on; a policy that fits no shape, or a capture that cannot vouch for it, answers nothing.

#include <algorithm>
#include <set>

#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Session/ApprovedRepairTargetStrip.hpp"

namespace corvane::ApprovedSessionRepair {

namespace SPO = SessionPopulationObservation;
using nlohmann::json;

namespace {

// Counts only goals whose approved name differs from the captured one. namesShape accepts 16 such
// changes and answers nothing at 17, however many unchanged names stand beside them.
constexpr std::size_t kMaxChangingNames = 16;

bool requestHas(const Request& request, SPO::Domain domain) {
    return std::find(request.domains.begin(), request.domains.end(), domain) != request.domains.end();
}

// Fills only the project and the document. Every task field stays empty until the caller sets it,
// so a stage that forgets one yields goals without that task.
CapturedGoals goalsOf(const TargetReference& project, std::string document) {
    CapturedGoals goals;
    goals.projectRef = project;
    goals.document = std::move(document);
    return goals;
}

// Whether the presentation may be moved to `desired` from `before` and proven afterwards.
bool visibilityMovable(bool before, bool desired, const SPO::PresentationBinding& binding) {
    // Focus qualification matters only for a real change: with before and desired both true, this
    // line and the next let the request through.
    if (desired != before && !binding.finalVisibilityFocusQualified) return false;
    // Applies to hiding a shown Mixer alone. The order of the tests means heldElementIsObserved is
    // not asked when the Mixer is to be shown or is already hidden.
    if (!desired && before && SPO::heldElementIsObserved(binding)) return false;
    return true;
}

// Reads the raw JSON, so keys beside mixer_visible count: {"mixer_visible": true} passes, while a
// second key next to it fails. The value is not checked here; callers take it from the parsed
// policy.
bool presentationKeyIsOnlyMixerVisibility(const json& policyJSON) {
    if (!policyJSON.is_object()) return false;
    const auto found = policyJSON.find("presentation");
    return found != policyJSON.end() && found->is_object() && found->size() == 1 && found->contains("mixer_visible");
}

bool shapeGuardPasses(const IntentPolicy& effective, const std::vector<ApprovedName>& names, bool outputCaptured,
                      bool sendCaptured, const TargetReference* issued) {
    // Outputs and sends are tolerated only when an earlier stage captured their task. Inputs need
    // no test here, because the caller has already left when the policy names inputs that were not
    // captured.
    if (effective.trackSort || !effective.roles.empty() || (!effective.outputs.empty() && !outputCaptured) ||
        (!effective.sends.empty() && !sendCaptured) || !effective.receivers.empty() || !effective.protectedPaths.empty())
        return false;
    // The counts must match, so with no names there must be no targets either, and then Mixer
    // visibility has to be what is asked for. Two names on one target can still pass this count;
    // nameGoals refuses them by their shared header.
    if (names.size() != effective.targets.size() || (names.empty() && !effective.mixerVisible)) return false;
    // This also proves `issued` is not null, which the last two stages rely on when they
    // dereference it.
    return issued && effective.projectRef && *effective.projectRef == *issued;
}

// The name goals of the approved names, in their order; nothing when one cannot be pinned to its header.
std::optional<std::vector<NameGoal>> nameGoals(const IntentPolicy& effective, const std::vector<ApprovedName>& names,
                                               const Capture& capture) {
    std::vector<NameGoal> goals;
    for (const auto& approved : names) {
        const auto target = std::find_if(effective.targets.begin(), effective.targets.end(),
                                         [&](const auto& t) { return t.handle == approved.target; });
        // One name without a target ends the whole list, so callers never get goals for only some
        // of the names.
        if (target == effective.targets.end()) return std::nullopt;
        const auto index = uniqueTrackIndex(capture, target->trackRef);
        if (!index) return std::nullopt;
        // The index is matched against each row's id, not used as a position. The scan goes on
        // after a match so that a second row with the same id is noticed and refused.
        const TrackState* row = nullptr;
        for (const auto& track : capture.tracks) {
            if (track.id != *index) continue;
            if (row) return std::nullopt;
            row = &track;
        }
        // The binding's presence has to be tested before the two checks that dereference it.
        if (!row || !row->physicalBinding || !exposureLive(*row->physicalBinding) ||
            !headerShowsTheProject(*row->physicalBinding, capture))
            return std::nullopt;
        const auto& header = *row->physicalBinding;
        // Two goals on one header would give one track two approved names, so a repeated header is
        // refused even when the names agree.
        if (std::any_of(goals.begin(), goals.end(), [&](const NameGoal& g) { return g.binding.header == header.header; }))
            return std::nullopt;
        // Goals whose name already matches are kept too; namesShape separates the changing ones by
        // comparing `before` with `name`.
        goals.push_back(NameGoal{target->trackRef, target->mixerRef, row->name, approved.name, header});
    }
    return goals;
}

// The header that read as the one selected track, when every row and strip was read.
std::optional<AXTrackBinding::Binding> selectionOrigin(const Capture& capture) {
    const TrackState* selected = nullptr;
    for (const auto& row : capture.tracks) {
        // A missing readback is not the same as "not selected": the unread row could be a second
        // selected one, so the answer would be unproven.
        if (!row.selectionReadback) return std::nullopt;
        if (!*row.selectionReadback) continue;
        if (selected) return std::nullopt;
        selected = &row;
    }
    // Covers a capture in which every row read as unselected, as well as a selected row without a
    // header binding.
    if (!selected || !selected->physicalBinding) return std::nullopt;
    for (const auto& strip : capture.channelStrips)
        if (!strip.name) return std::nullopt;
    return selected->physicalBinding;
}

// Tasks captured by the input, send and output stages that did not become an answer of their own
// because names were approved as well. namesShape moves them into its result.
struct Carried {
    std::optional<InputTask> input;
    std::optional<OutputTask> output;
    std::optional<SendTask> send;
};

// Dereferences mixerVisible at once, so callers must have checked it. namesShape tests it
// directly, and for an empty name list shapeGuardPasses has required it.
std::optional<CapturedGoals> mixerVisibilityShape(const IntentPolicy& effective, const json& policyJSON,
                                                  std::vector<NameGoal> goals, const Capture& capture,
                                                  const TargetReference& project) {
    const bool desired = *effective.mixerVisible;
    if (!presentationKeyIsOnlyMixerVisibility(policyJSON)) return std::nullopt;
    const auto& fresh = capture.freshPopulation;
    if (!fresh || !fresh->stable || !fresh->presentationObservation) return std::nullopt;
    const auto& observation = *fresh->presentationObservation;
    // The comparison is with an optional that holds false, so an empty transport reading is
    // refused just as a running transport is.
    if (!observation.mixerVisible || observation.isPlaying != std::optional<bool>(false) ||
        observation.isRecording != std::optional<bool>(false))
        return std::nullopt;
    const bool before = *observation.mixerVisible;
    const auto& binding = fresh->presentationBinding;
    if (!binding || !binding->navigationBaseline || !binding->transport || !binding->pid || !binding->app ||
        !binding->focus)
        return std::nullopt;
    // An empty goal list passes the first check, which lets a request for Mixer visibility alone
    // use this same path.
    if (!nameGoalsInPresentation(goals, *binding) || !visibilityMovable(before, desired, *binding)) return std::nullopt;
    auto out = goalsOf(project, binding->document);
    out.mixer = MixerTask{before, desired, *binding};
    out.names = std::move(goals);
    return out;
}

std::optional<CapturedGoals> namesShape(const IntentPolicy& effective, const json& policyJSON,
                                        const std::vector<ApprovedName>& names, const Capture& capture,
                                        const Request& request, const UniqueCapturedTrackForName& renameCheck,
                                        Carried carried, const TargetReference& project) {
    // These conditions hold for unchanged names as well; the stricter ones for real renames follow
    // in the loop below.
    if (!requestHas(request, SPO::Domain::tracks) || !capture.referencesEnabled || !capture.trackReasons().empty() ||
        !capture.issued || !capture.project.filePath || !capture.freshPopulation || !capture.freshPopulation->stable)
        return std::nullopt;
    auto goals = nameGoals(effective, names, capture);
    if (!goals || !nameGoalsShareDocument(*goals)) return std::nullopt;
    // Holds pointers into `goals`, so that vector must not grow or be reassigned while this list
    // is in use.
    std::vector<const NameGoal*> changing;
    for (const auto& goal : *goals)
        if (goal.name != goal.before) changing.push_back(&goal);
    if (changing.size() > kMaxChangingNames) return std::nullopt;
    std::optional<AXTrackBinding::Binding> origin;
    // One rename leaves the origin empty. From two on, the single selected header must be known,
    // or nothing is answered.
    if (changing.size() >= 2) {
        origin = selectionOrigin(capture);
        if (!origin) return std::nullopt;
    }
    for (const auto* goal : changing) {
        // Inside the loop, these tests bind only when a name changes. Mixer visibility can
        // therefore go with names that all stay as they are, but not with a rename.
        if (!isMutationSagaEnabled() || effective.mixerVisible || !requestHas(request, SPO::Domain::strips) ||
            !requestHas(request, SPO::Domain::associations))
            return std::nullopt;
        // An empty callback counts as a refusal. Each changing name is probed against the same
        // capture, and one failed probe drops all the goals.
        if (!renameCheck ||
            !renameCheck(ProjectSessionAudit::NamingRenameProbe{project, goal->reference, goal->before, goal->name},
                         capture))
            return std::nullopt;
    }
    if (effective.mixerVisible) return mixerVisibilityShape(effective, policyJSON, std::move(*goals), capture, project);
    // Mixer visibility was not requested at this point, so a presentation key would ask for
    // something these goals could not carry.
    if (policyJSON.is_object() && policyJSON.contains("presentation")) return std::nullopt;
    const bool anyMixerRef =
        std::any_of(goals->begin(), goals->end(), [](const NameGoal& goal) { return goal.mixerRef.has_value(); });
    // The first goal can speak for all, since they were shown to share a document. The caller
    // guarantees at least one name, so front() is valid.
    auto out = goalsOf(project, goals->front().binding.document);
    // The full capture is kept for a real rename or for any goal with a Mixer reference; otherwise
    // renameCapture stays empty.
    if (!changing.empty() || anyMixerRef) out.renameCapture = capture;
    out.selectionOrigin = std::move(origin);
    out.names = std::move(*goals);
    out.input = std::move(carried.input);
    out.output = std::move(carried.output);
    out.send = std::move(carried.send);
    return out;
}

} // namespace

// `policy` serves the input stage; later stages use the policy returned by the naming assessment.
// With no names the first fitting task is the answer, while with names the input, send and output
// tasks are carried on to namesShape.
std::optional<CapturedGoals> captureGoalsFromPopulation(const IntentPolicy& policy, const json& policyJSON,
                                                        const std::vector<ApprovedName>& approvedNames,
                                                        const Capture& capture, const Request& request,
                                                        const UniqueCapturedTrackForName& renameCheck) {
    const auto* issued = projectIssuedBy(capture);
    Carried carried;
    // 1: input.
    carried.input = captureInputTask(policy, approvedNames, capture, request, renameCheck);
    // An empty task is acceptable only when no input was asked for.
    if (!policy.inputs.empty() && !carried.input) return std::nullopt;
    if (carried.input && approvedNames.empty()) {
        const auto& input = *carried.input;
        if (!issued) return std::nullopt;
        auto out = goalsOf(*issued, input.pair.track.document);
        // An output may join an input only if the input stays as it is and both sit on the same
        // track and strip. Bus 5 to 5 with an output can pass; bus 5 to 6 with one answers
        // nothing.
        if (!policy.outputs.empty()) {
            auto output = captureOutputTask(policy, approvedNames, capture, request);
            if (!output || input.before != input.desired || !(output->reference == input.reference) ||
                !(output->mixerRef == input.mixerRef) || !output->pair.track.equals(input.pair.track) ||
                !output->pair.strip.equals(input.pair.strip))
                return std::nullopt;
            out.output = std::move(output);
        }
        out.input = std::move(carried.input);
        return out;
    }
    // Names are approved here, and an input with an output is not combined with names, even when
    // the input is unchanged.
    if (carried.input && !policy.outputs.empty()) return std::nullopt;
    // 2: naming targets settled.
    auto naming = ProjectSessionAudit::assessNamingTargets(policy, approvedNames, capture, request.domains, renameCheck);
    if (!naming.reasons.empty()) return std::nullopt;
    // Refers into `naming`, which must outlive every later stage.
    const auto& effective = naming.policy;
    // 3: send.
    carried.send = captureSendTask(effective, approvedNames, capture, request, renameCheck);
    // Without an issued project this falls through; the later stages need it too, and the shape
    // guard then ends in nothing.
    if (carried.send && approvedNames.empty() && issued) {
        auto out = goalsOf(*issued, carried.send->pair.track.document);
        out.send = std::move(carried.send);
        return out;
    }
    // 4: kept receivers.
    if (approvedNames.empty())
        if (auto keeps = captureReceiverKeeps(effective, capture, request.domains, request.allowUINavigation);
            keeps && issued && !keeps->empty()) {
            auto out = goalsOf(*issued, keeps->front().input.owner.document);
            out.receivers = std::move(*keeps);
            return out;
        }
    // 5: output.
    carried.output = captureOutputTask(effective, approvedNames, capture, request);
    if (carried.output && approvedNames.empty() && issued) {
        auto out = goalsOf(*issued, carried.output->pair.track.document);
        out.output = std::move(carried.output);
        return out;
    }
    // 6: track sort, with the Mixer visibility it may carry.
    if (auto sort = captureSortTask(effective, approvedNames, capture, request); sort && issued) {
        auto out = goalsOf(*issued, sort->binding.document);
        if (effective.mixerVisible) {
            const bool desired = *effective.mixerVisible;
            const auto& fresh = capture.freshPopulation;
            if (!fresh || !fresh->presentationObservation || !fresh->presentationObservation->mixerVisible)
                return std::nullopt;
            const bool before = *fresh->presentationObservation->mixerVisible;
            // The navigation baseline and focus are required even when visibility already matches,
            // because a MixerTask is recorded either way.
            if (!sort->binding.navigationBaseline || !sort->binding.focus ||
                !visibilityMovable(before, desired, sort->binding))
                return std::nullopt;
            // Copies the sort's binding, so it has to come before the sort is moved into the
            // result.
            out.mixer = MixerTask{before, desired, sort->binding};
        }
        out.sort = std::move(sort);
        return out;
    }
    // 7: nothing else may be asked for.
    if (!shapeGuardPasses(effective, approvedNames, carried.output.has_value(), carried.send.has_value(), issued))
        return std::nullopt;
    // 8: names, carrying what was captured on the way; 9: Mixer visibility.
    if (!approvedNames.empty())
        return namesShape(effective, policyJSON, approvedNames, capture, request, renameCheck, std::move(carried), *issued);
    // The guard has established that there are no targets and that mixerVisible is set, so the
    // goal list passed is empty.
    return mixerVisibilityShape(effective, policyJSON, {}, capture, *issued);
}

} // namespace corvane::ApprovedSessionRepair
