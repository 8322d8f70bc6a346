// The two checks the Mixer visibility step hands to its write: the goal recheck, which proves before
// any press that the repair's other goals and custody still hold and that the Mixer shows what the
// step expects, and the keyboard focus test, which stops the write while Logic Pro's focus is in a
// text being edited. Both only read; neither throws.

#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/Plugins/OwnedMixerReproof.hpp"
#include "Corvane/Sagas/ApprovedSessionRepair/ApprovedRepair.hpp"

namespace corvane::ApprovedSessionRepair {

namespace E = AXLogicProElements;
using Navigation = AccessibilityChannel::OwnedMixerObservationNavigation;

namespace {

// Logic Pro's transport is idle and, when the presentation recorded one, made of the same elements.
bool transportAsPresented(const Navigation& navigation, const SessionPopulationObservation::PresentationBinding& presentation,
                          const E::Runtime& runtime) {
    const auto transport = E::observeTransportActivity(navigation.window, runtime, nullptr);
    if (!transport || !*transport || (*transport)->isPlaying || (*transport)->isRecording) return false;
    if (!presentation.transport) return true;
    const auto& recorded = *presentation.transport;
    return (*transport)->controlBar == recorded.controlBar && (*transport)->play == recorded.play &&
           (*transport)->record == recorded.record;
}

// The owned Mixer observation under the held navigation: the Mixer area as the window shows it now is
// the area the re-proof must find again. A hidden Mixer has no area; its binding is the window itself
// with nothing in it, and the re-proof may find it only while the window still shows no Mixer.
std::optional<OwnedMixerReproof::RenewalCensus>
readOwnedMixerObservation(const Navigation& navigation, const SessionPopulationObservation::PresentationBinding& presentation,
                          const E::Runtime& runtime, bool expectedVisible) {
    auto steps = OwnedMixerReproof::navigationSteps(navigation, KeyboardFocusState{presentation.app}, runtime);
    MixerAreaBinding held;
    if (expectedVisible) {
        const auto lookup = E::mixerAreaCandidates(navigation.window, runtime.ax, true);
        if (!lookup || lookup->kind != E::MixerAreaLookup::Kind::found || !lookup->binding) return std::nullopt;
        held = *lookup->binding;
    } else {
        held = MixerAreaBinding{navigation.window, {}, {}};
        steps.readBinding = [&navigation, &runtime, held]() -> std::optional<MixerAreaBinding> {
            const auto lookup = E::mixerAreaCandidates(navigation.window, runtime.ax, true);
            if (!lookup || lookup->kind != E::MixerAreaLookup::Kind::absent) return std::nullopt;
            return held;
        };
    }
    return OwnedMixerReproof::readOwnedMixerStripCensusForRenewal(held, steps);
}

} // namespace

bool ApprovedRepair::recheckGoalsForMixerVisibility(bool restoring, const Navigation& navigation,
                                                    const SessionPopulationObservation::PresentationBinding& presentation,
                                                    const E::Runtime& runtime, bool expectedVisible,
                                                    const std::optional<AXElement>& expectedMixer) {
    try {
        // A restoration does not ask for the names it may be undoing, nor stop for a cancellation.
        if (!restoring && !nameGoals.empty() && !readNameGoalEvidence(false, false)) return false;
        if (!checkProjectCustody(restoring)) return false;
        if (sortTask && !sortOrderHolds()) return false;
        const auto observed = readOwnedMixerObservation(navigation, presentation, runtime, expectedVisible);
        if (!observed || observed->visible != expectedVisible) return false;
        if (expectedVisible && (!observed->area || !expectedMixer || !(*observed->area == *expectedMixer))) return false;
        if (!transportAsPresented(navigation, presentation, runtime)) return false;
        if (!sortTask) return true;
        return sortOrderHolds() && checkProjectCustody(restoring);
    } catch (...) {
        return false;
    }
}

bool ApprovedRepair::keyboardFocusBlocksAction(const E::Runtime& runtime) const {
    return readKeyboardFocus(KeyboardFocusState{mixerTask ? mixerTask->binding.app : std::nullopt}, runtime);
}

} // namespace corvane::ApprovedSessionRepair
