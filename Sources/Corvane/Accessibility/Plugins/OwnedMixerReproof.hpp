#pragma once

// The approved session repair's re-proof of the Mixer area it holds while it owns a Mixer
// navigation: the window's census picks the Mixer area again and the area's binding is read afresh,
// both between proofs that the navigation, its keyboard focus and the request still hold; the
// element is answered only when the fresh binding is the held one. It reads; it presses nothing.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXElement.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/AcquisitionStops.hpp"
#include "Corvane/Accessibility/Population/PopulationTypes.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace OwnedMixerReproof {

// found (with the area), notFound (every proof held and a clean census found no candidate), or
// failed (a guard refused, a read failed, the census was unreadable, or the binding moved).
struct CensusAnswer {
    enum class Kind { found, notFound, failed };
    Kind kind = Kind::failed;
    std::optional<AXElement> area;
    bool operator==(const CensusAnswer&) const = default;
};

struct CensusCandidate {
    AXElement element;
    std::optional<std::string> role;
};
// The census's candidates in its own order, and whether it reported part of the window unreadable
// or unwalked.
struct Census {
    std::vector<CensusCandidate> candidates;
    bool flagged = false;
};

// What the re-proof asks and reads; the production form asks the held navigation.
struct Steps {
    std::function<bool()> stop;                       // the keyboard-focus guard: true stops
    std::function<bool()> checkpointPasses;           // the request may still act
    std::function<bool()> referenceIsCurrent;         // the navigation's reference check
    std::function<bool()> proveHeldWithKeyboardFocus; // the navigation's ownership proof
    std::function<bool()> isFocusOwned;
    std::function<std::optional<Census>()> census;    // nothing: the census failed
    // The window's Mixer area binding read afresh; nothing when it gave no Mixer or raised a flag.
    std::function<std::optional<MixerAreaBinding>()> readBinding;
};

CensusAnswer readOwnedMixerStripCensus(const MixerAreaBinding& held, const Steps& steps);

// Over the held navigation, the repair's focus state and the element runtime.
Steps navigationSteps(const AccessibilityChannel::OwnedMixerObservationNavigation& navigation,
                      const ApprovedSessionRepair::KeyboardFocusState& repair,
                      const AXLogicProElements::Runtime& runtime);

// The renewal's form of the answer: visible with the area (found), hidden (notFound), nothing (failed).
struct RenewalCensus {
    bool visible = false;
    std::optional<AXElement> area;
    bool operator==(const RenewalCensus&) const = default;
};
std::optional<RenewalCensus> readOwnedMixerStripCensusForRenewal(const MixerAreaBinding& held, const Steps& steps);

} // namespace OwnedMixerReproof
} // namespace corvane
