#include "Corvane/Accessibility/Plugins/OwnedMixerReproof.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"

// The census and the binding are read between two full rounds of proofs (the focus guard, the
// request's checkpoint, the navigation's reference, its ownership with keyboard focus): a Mixer area
// seen while any of them failed is not the area the repair holds. Every failed proof or read answers
// failed, never a guess.

namespace corvane::OwnedMixerReproof {

namespace E = AXLogicProElements;

namespace {

bool ownedReproofAsk(const std::function<bool()>& check) { return check && check(); }

bool ownedReproofElementListsEqual(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

bool ownedReproofGuardsHold(const Steps& steps) {
    return !ownedReproofAsk(steps.stop) && ownedReproofAsk(steps.checkpointPasses);
}

bool ownedReproofNavigationHolds(const Steps& steps) {
    return ownedReproofAsk(steps.proveHeldWithKeyboardFocus) && ownedReproofAsk(steps.isFocusOwned);
}

} // namespace

namespace {

CensusAnswer ownedReproofRead(const MixerAreaBinding& held, const Steps& steps) {
    const CensusAnswer failed{CensusAnswer::Kind::failed, std::nullopt};
    // 1-4. Everything still held before the census reads.
    if (!ownedReproofGuardsHold(steps) || !ownedReproofAsk(steps.referenceIsCurrent)) return failed;
    if (!ownedReproofNavigationHolds(steps) || !ownedReproofGuardsHold(steps)) return failed;

    // 5. The census's pick: an AXGroup, else an AXScrollArea, else its first candidate.
    auto census = steps.census ? steps.census() : std::nullopt;
    if (!census) return failed;
    std::optional<AXElement> picked;
    for (const char* role : {"AXGroup", "AXScrollArea"}) {
        for (const auto& candidate : census->candidates)
            if (candidate.role == std::optional<std::string>(role)) {
                picked = candidate.element;
                break;
            }
        if (picked) break;
    }
    if (!picked && !census->candidates.empty()) picked = census->candidates.front().element;

    // 6. The binding afresh.
    auto fresh = steps.readBinding ? steps.readBinding() : std::nullopt;
    if (!fresh) return failed;

    // 7-8. Everything still held after the reads.
    if (!ownedReproofGuardsHold(steps) || !ownedReproofAsk(steps.referenceIsCurrent)) return failed;
    if (!ownedReproofNavigationHolds(steps) || !ownedReproofGuardsHold(steps)) return failed;

    // 9. The same binding, part by part.
    if (!(fresh->mixer == held.mixer) || !ownedReproofElementListsEqual(fresh->owners, held.owners) ||
        !ownedReproofElementListsEqual(fresh->path, held.path))
        return failed;

    // 10.
    if (picked) return {CensusAnswer::Kind::found, picked};
    if (census->flagged) return failed;
    return {CensusAnswer::Kind::notFound, std::nullopt};
}

} // namespace

CensusAnswer readOwnedMixerStripCensus(const MixerAreaBinding& held, const Steps& steps) {
    // A census or read that throws is a failed read like any other.
    try {
        return ownedReproofRead(held, steps);
    } catch (const std::exception&) {
        return {CensusAnswer::Kind::failed, std::nullopt};
    }
}

Steps navigationSteps(const AccessibilityChannel::OwnedMixerObservationNavigation& navigation,
                      const ApprovedSessionRepair::KeyboardFocusState& repair, const E::Runtime& runtime) {
    Steps steps;
    steps.stop = [repair, runtime] { return ApprovedSessionRepair::readKeyboardFocus(repair, runtime); };
    steps.checkpointPasses = [] { return !SessionPopulationObservation::checkAcquisitionCheckpoint().has_value(); };
    steps.referenceIsCurrent = [&navigation] {
        return navigation.referenceIsCurrent && navigation.referenceIsCurrent();
    };
    steps.proveHeldWithKeyboardFocus = [&navigation, stop = steps.stop] {
        return navigation.proveHeldWithKeyboardFocus(stop);
    };
    steps.isFocusOwned = [&navigation] { return navigation.isFocusOwned(); };
    steps.census = [&navigation]() -> std::optional<Census> {
        const auto& ax = navigation.runtime.ax;
        auto walk = E::runMixerCensus(navigation.window, ax, true,
                                      E::MixerCensusInstance::make(E::MixerCensusInstance::Kind::plain));
        if (!walk) return std::nullopt;
        Census census;
        census.flagged = walk->incomplete || walk->mixerSubtreeCutShort;
        for (const auto& candidate : walk->candidates)
            census.candidates.push_back(
                {candidate.element, AXHelpers::readStringAttribute(candidate.element, "AXRole", ax)});
        return census;
    };
    steps.readBinding = [&navigation, runtime]() -> std::optional<MixerAreaBinding> {
        auto lookup = E::mixerAreaCandidates(navigation.window, runtime.ax, true);
        if (!lookup || lookup->kind != E::MixerAreaLookup::Kind::found || !lookup->binding) return std::nullopt;
        return lookup->binding;
    };
    return steps;
}

std::optional<RenewalCensus> readOwnedMixerStripCensusForRenewal(const MixerAreaBinding& held, const Steps& steps) {
    auto answer = readOwnedMixerStripCensus(held, steps);
    switch (answer.kind) {
    case CensusAnswer::Kind::found:
        return RenewalCensus{true, answer.area};
    case CensusAnswer::Kind::notFound:
        return RenewalCensus{false, std::nullopt};
    case CensusAnswer::Kind::failed:
        break;
    }
    return std::nullopt;
}

} // namespace corvane::OwnedMixerReproof
