// Two reads of the repair's final verification: the Mixer as a fresh verification navigation finds it,
// and the output goal's evidence. Neither presses anything, logs or throws; every failed proof
// answers nothing (the Mixer read says where it stopped to a preflight that asks). The output evidence read is the one place that records whether the approved
// output is in place.

#include <chrono>

#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"
#include "Corvane/Sagas/Engine/SagaRefusalReasons.hpp"
#include "Corvane/State/StateCache.hpp"

namespace corvane::ApprovedSessionRepair {

std::optional<ApprovedRepair::VerificationMixerCensus>
ApprovedRepair::readVerificationMixerCensus(const AXLogicProElements::Runtime& runtime) const {
    // Nothing is logged; a preflight reading the Mixer goal's step is told where the read stopped.
    const auto refused = [](const char* stage) {
        SagaRefusalReasons::note(std::string("Mixer visibility read refused at ") + stage);
        return std::nullopt;
    };
    if (!mixerTask) return std::nullopt;
    const auto& binding = mixerTask->binding;
    // The census is read against the transport the goal was captured under; without one nothing
    // shows that the transport is still that one.
    if (!binding.transport) return refused("captured_transport");
    auto navigation = acquireVerificationMixerNavigation(runtime, true);
    if (!navigation) return refused("verification_navigation");
    // A goal that shows or hides the Mixer left focus on the Mixer's group or list; anywhere else the
    // interface has moved under the repair.
    if (mixerTask->before != mixerTask->desired && !navigation->isFocusGroupOrList()) return refused("navigation_focus");
    const auto& recorded = *binding.transport;
    const AXLogicProElements::ObservedTransportActivity transport{recorded.controlBar, recorded.play, recorded.record,
                                                                  recorded.isPlaying, recorded.isRecording};
    const KeyboardFocusState focus{binding.app};
    const auto visibility =
        navigation->readApprovedMixerVisibility(transport, [focus, runtime] { return readKeyboardFocus(focus, runtime); });
    using Kind = AccessibilityChannel::OwnedMixerObservationNavigation::ApprovedVisibility::Kind;
    if (visibility.kind == Kind::unknown) return refused("approved_visibility");
    VerificationMixerCensus census{visibility.kind == Kind::shown, visibility.mixer};
    if (sortTask && (!sortOrderHolds() || !checkSortProjectEpoch())) return refused("sort_order");
    return census;
}

std::optional<ObservedState> ApprovedRepair::readOutputGoalEvidence(const SagaStep& step,
                                                                   const CanonicalOutputReader& readOutput) {
    if (!admitsStep(step) || !outputTask || !readOutput) return std::nullopt;
    const auto output = readOutput();
    if (!output) return std::nullopt;
    // With a rename in the plan the output step itself decides, once the renamed source is proven.
    if (changingNameGoals().empty()) outputApplied = outputAttempted && *output == outputTask->desired;
    const auto text = output->canonicalText();
    SagaReadEvidence evidence;
    evidence.readSource = SagaReadSource::axOutputMenuCheckmark;
    evidence.provenance = SagaProvenance::liveIndependent;
    if (const auto index = outputTask->pair.track.stableHeaderIndex()) evidence.trackIndex = *index;
    evidence.projectReference = projectRef.rawValue;
    evidence.field = "output";
    evidence.observed = text;
    evidence.sampledAt = formatISO8601Fractional(cache ? cache->now() : std::chrono::system_clock::now());
    return ObservedState{text, evidence.locator(), evidence};
}

} // namespace corvane::ApprovedSessionRepair
