#pragma once

// The fresh population read's own parts: the identity predicates that tie a reading to an owner,
// the project identity read, the presentation capture and binding choice, and the steps of the
// read itself (acquisition, re-read, restoration, failure path). The channel's
// `readFreshPopulation` is the one entry; the rest is shared by its files and their tests.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

namespace FreshPopulation {

using Population = SessionPopulationObservation::FreshPopulation;
using Effects = SessionPopulationObservation::UIEffects;
using Probe = AccessibilityChannel::Probe;
using MixerNavigation = AccessibilityChannel::OwnedMixerObservationNavigation;
using TrackStackNavigation = AccessibilityChannel::OwnedTrackStackObservationNavigation;
using Association = AccessibilityChannel::HeldSelectionAssociation;

// navigationPerformed false, restoration "not_applicable", nothing changed or attempted, no reason.
Effects neutralEffects();

// Which sides of the interface the request's domains need.
bool needsTrackSide(const std::vector<SessionPopulationObservation::Domain>& domains);
bool needsMixerSide(const std::vector<SessionPopulationObservation::Domain>& domains);

// ---- Identity predicates ----

// The population's strips, one for one, carry exactly these bindings (a missing list or binding fails).
bool stripsMatchBindings(const Population& population, const std::vector<AXMixerStripBinding::Binding>& bindings);
// The pair's track binding is carried by exactly one track and its strip binding by exactly one strip.
bool populationHoldsPairOnce(const corvane::HeldSelectionAssociation::Pair& pair, const Population& population);
// The same, with the strips taken from the list given instead of the population.
bool pairHeldOnceInTracksAndStrips(const corvane::HeldSelectionAssociation::Pair& pair,
                                   const Population& population, const std::vector<ChannelStripState>& strips);
bool trackIsAssociationHeader(const TrackState& track, const AXElement& header, const Association& association);
bool stripIsAssociationStrip(const ChannelStripState& strip, const AXElement& element, const Association& association);
bool trackIsMixerNavigationHeader(const TrackState& track, const AXElement& header, const MixerNavigation& navigation);
// Nothing without a Mixer navigation; else whether both look at the same window, title and document.
std::optional<bool> selectionStillMatches(const MixerNavigation* mixer, const TrackStackNavigation& tracks);
std::optional<bool> notAStackHeader(const TrackState& track);
// The population already shows the whole project (hidden tracks shown, every Mixer strip type, no
// stack header) and exactly the headers and strips the association holds, in the Mixer
// navigation's window and document, under the association's project name and path.
bool populationShowsHeldAssociation(const Population& population, const Association& association,
                                    const MixerNavigation& mixer);

// The checkpoint (its error unchanged), then the probe: `textEditing` when it answers true.
std::expected<bool, SessionPopulationObservation::AcquisitionError> throwingYieldCheck(const Probe& probe);
bool checkpointPasses();
// The element's frame reads (guarded, finite, positive size) and equals `frame`.
bool elementFrameUnchanged(const AXElement& element, const AXHelpers::Runtime& ax, const AXRect& frame);

// Empties the caller's read-focus scope (every owner dropped); nothing without a scope.
void clearScope(const std::shared_ptr<ReadFocusScope>& scope);

// ---- Project identity read ----

// The bundle path of a document URL: a file URL without a host or with "localhost" whose path
// validates as a project package; nothing for anything else.
std::optional<std::string> validatedBundlePath(const std::optional<std::string>& document);

using Reread = std::function<AccessibilityChannel::Checked<Population>(bool withPresentation)>;
using Handoff = std::function<void(double seconds, Reread reread)>;

struct IdentityInputs {
    SessionPopulationObservation::Request request;
    LogicProjectFileReader::Runtime projectFileReader;
    AccessibilityChannel::ExposurePtr exposure;
    Handoff handoff; // empty: not offered
    Probe stopRequested;
    Probe shouldYield;
    std::function<double()> now; // seconds since 1970
};
AccessibilityChannel::Checked<Population> readProjectIdentity(const AccessibilityChannel& channel,
                                                               const IdentityInputs& inputs);

// ---- Presentation capture and binding choice ----

// Nothing when no window, title and document could be proven twice; the checkpoint's error, or
// `textEditing` when `interrupted` answers true.
AccessibilityChannel::Checked<std::optional<Population>>
readPopulationPresentation(const AccessibilityChannel& channel, const Probe& interrupted,
                           const std::function<double()>& now);
std::optional<SessionPopulationObservation::PresentationBinding>
choosePresentationBinding(const std::optional<Population>& reference, const std::optional<Population>& closing,
                          bool referenceSaved, bool associationHeld, bool renewalPresent);
// The reference's Mixer visibility and transport state when the closing capture shows the same (an
// absent value agrees only with an absent one), with the locale only when both read the same one.
std::optional<SessionPopulationObservation::PresentationObservation>
agreedPresentationObservation(const std::optional<Population>& reference, const std::optional<Population>& closing);

} // namespace FreshPopulation

} // namespace corvane
