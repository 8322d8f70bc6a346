#pragma once

// The fresh population read's own parts: the identity predicates that tie a reading to an owner,
// the project identity read, the presentation capture and binding choice, and the steps of the
// read itself (acquisition, re-read, restoration, failure path). The channel's
// `readFreshPopulation` is the one entry; the rest is shared by its files and their tests.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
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
// What every presentation binding reads of the moment it is made, whichever census made it: Logic
// Pro's process and application element, the focused element (qualified for a final visibility focus
// when it is a group or a list) and a navigation baseline of the binding's window. Acts on nothing.
void bindPresentationSurface(SessionPopulationObservation::PresentationBinding& binding,
                             const AXLogicProElements::Runtime& logic);
// Whether `candidate` (a re-read presentation) continues `held` across a renewal of the held source:
// both focused, `held` on the retired strip and `candidate` on the strip that replaced it, the renewal
// still matching the association's pair, and every other compared field the same. Reads nothing but
// the renewal's own proofs; changes nothing.
bool continuesAcrossRenewal(const SessionPopulationObservation::PresentationBinding& held,
                            const SessionPopulationObservation::PresentationBinding& candidate,
                            const AccessibilityChannel::OriginalHeaderSourceRenewal& renewal,
                            const Association& association);
std::optional<SessionPopulationObservation::PresentationBinding>
choosePresentationBinding(const std::optional<Population>& reference, const std::optional<Population>& closing,
                          bool referenceSaved, const std::shared_ptr<Association>& association,
                          const std::shared_ptr<const AccessibilityChannel::OriginalHeaderSourceRenewal>& renewal);
// The reference's Mixer visibility and transport state when the closing capture shows the same (an
// absent value agrees only with an absent one), with the locale only when both read the same one.
std::optional<SessionPopulationObservation::PresentationObservation>
agreedPresentationObservation(const std::optional<Population>& reference, const std::optional<Population>& closing);

// ---- Association stages ----

using Pair = corvane::HeldSelectionAssociation::Pair;
// The bindings of the tracks that are not stack headers (unread or unbound ones left out).
std::vector<AXTrackBinding::Binding> associationCaptureTargets(const Population& population);
// A stable verification read of the same project, tracks (with their selection and Hide Track
// readbacks) and strips as before the capture; the live proofs are the caller's.
bool verificationShowsSamePopulation(const Population& current, const std::optional<std::vector<TrackState>>& tracksBefore,
                                     const std::optional<Population>& verification);
// A stable verification read whose strips are exactly the ones the Mixer showed selected.
bool verificationShowsSelection(const Population& verification,
                                const std::vector<AXMixerStripBinding::Binding>& selection);
// The pairs whose track and strip each appear exactly once in the verification read, in order.
std::vector<Pair> pairsHeldOnce(const std::vector<Pair>& pairs, const Population& verification);

// ---- Routing augmentation ----

using Cause = std::variant<SessionPopulationObservation::AcquisitionError, SessionPopulationObservation::PopulationReadError>;

// One pop-up to open for a strip: its input, its output, or one send's destination.
struct RoutingPlanEntry {
    bool isInput = false;
    std::optional<std::int64_t> sendOrdinal;
    bool sourceIsNotBus = false;
    bool operator==(const RoutingPlanEntry&) const = default;
};
// The input (a bus or the bare "Input" label, read but not checked), the output (a label that
// parses) and every occupied send of unknown destination whose ordinal is not negative and unique.
std::vector<RoutingPlanEntry> routingPlanForStrip(const ChannelStripState& strip);
// The one association pair of the strip, when exactly one pair names it and exactly one pair names
// that pair's track.
std::optional<Pair> routingPairForStrip(const AXMixerStripBinding::Binding& strip, const Population& population);

// The verified pop-up read's arguments for one plan entry.
AccessibilityChannel::RoutingPopupRead
routingPopupArguments(const RoutingPlanEntry& entry, const AXLogicProElements::Runtime& runtime,
                      const std::optional<HeldMixerViewportGeometry>& geometry,
                      const std::shared_ptr<ReadFocusScope>& scope,
                      const std::optional<std::vector<AXTrackBinding::Binding>>& associationTracks,
                      const std::shared_ptr<Association>& scopeAssociation);
// The pop-up read of one strip: the strip and its pair bound for the task while the channel's
// verified routing pop-up read runs, unbound when it ends either way.
std::expected<AccessibilityChannel::CheckedOutputReading, Cause>
readHeldStripRoutingPopup(const AccessibilityChannel& channel, const AXMixerStripBinding::Binding& strip,
                          const RoutingPlanEntry& entry, const std::optional<Pair>& pair,
                          const std::optional<HeldMixerViewportGeometry>& geometry,
                          const std::shared_ptr<ReadFocusScope>& scope,
                          const std::optional<std::vector<AXTrackBinding::Binding>>& associationTracks,
                          const std::shared_ptr<Association>& scopeAssociation);

// What the read collects from the pop-ups it opened.
using SourceRenewalPtr = std::shared_ptr<const AccessibilityChannel::OriginalHeaderSourceRenewal>;
struct RoutingHarvest {
    std::vector<SessionPopulationObservation::HeldCheckedOutput> outputs;
    std::vector<SessionPopulationObservation::HeldCheckedInput> inputs;
    std::vector<AXMixerInputSlotBinding> heldInputSlots;
    std::vector<SourceRenewalPtr> renewals; // retired sources the input reads renewed, in order
};
// Folds one reading into the population's effects (written to `effectsCell` when it navigated)
// and the harvest. True when the read must end here: a pop-up it cannot prove closed and focus
// back, or a text that does not say it opened nothing; the population is then unstable. A renewal
// the reading made counts as focus put back only while it matches the held association's pair; an
// input read through one replaces `scopeAssociation` (when one is in use) by the renewal's.
bool foldRoutingReading(Population& population, const AccessibilityChannel::CheckedOutputReading& reading,
                        const RoutingPlanEntry& entry, const ChannelStripState& strip, RoutingHarvest& harvest,
                        Effects* effectsCell, const Association* heldAssociation = nullptr,
                        std::shared_ptr<Association>* scopeAssociation = nullptr);

// The checks of the stability proof and the line that names them when it refuses.
struct RoutingStability {
    bool stable = false;
    bool values = false;
    bool owners = false;
    bool slots = false;
    int censusRows = -1;
    int rereadRows = 0;
    int renewals = 0;
    int matchingRenewals = 0;
    std::vector<std::string> fields;
};
RoutingStability routingStability(const std::optional<std::vector<ChannelStripState>>& censusStrips,
                                  const Population& reread, const std::vector<AXMixerInputSlotBinding>& heldInputSlots,
                                  const std::vector<SourceRenewalPtr>& renewals = {});
// The renewals whose renewed strip is the physical binding of exactly one re-read strip, in order.
std::vector<SourceRenewalPtr> matchingRenewals(const std::vector<SourceRenewalPtr>& renewals,
                                               const std::optional<std::vector<ChannelStripState>>& reread);
std::string routingRefusalLine(const RoutingStability& checks);
// The proof's decision, in its order: a stable re-read, the same readings, owners and input slots,
// every matching renewal still current, the same project file, a reference still current (asked
// last but one), no yield (asked last).
bool routingDecisionAccepts(const RoutingStability& checks, const std::optional<std::string>& censusPath,
                            const std::optional<std::string>& rereadPath, const std::function<bool()>& referenceIsCurrent,
                            const Probe& shouldYield, const std::function<bool()>& renewalsCurrent = {});
// Every pair of equal position encodes alike, or differs only where neither strip is unbound or
// touched and their input slots read in the same state.
bool sameEncodedReadings(const std::vector<ChannelStripState>& a, const std::vector<ChannelStripState>& b,
                         const std::vector<AXMixerStripBinding::Binding>& touched);

struct RoutingInputs {
    SessionPopulationObservation::Request request;
    bool trackStackNavigated = false;
    bool mixerNavigated = false;
    std::shared_ptr<Association> association;
    Probe shouldYield;
    std::function<bool()> referenceIsCurrent;
    std::shared_ptr<ReadFocusScope> readFocusScope;
    Effects* effects = nullptr; // the read's running effects
    std::function<CacheCaptureBoundary()> captureBoundary;
    LogicProjectFileReader::Runtime projectFileReader;
    Probe stopRequested;
    std::function<double()> now;
    SourceRenewalPtr* renewalCell = nullptr; // receives the one matching renewal on acceptance
};
// The population with its routing proven through the strips' own pop-ups, the population as it
// came when nothing was to be read, or the population lowered when a pop-up was not put back or
// the re-read shows it moved. Fails on a lost ownership or a failed re-read.
std::expected<Population, Cause> readPopulationRouting(const AccessibilityChannel& channel, const Population& population,
                                                       const RoutingInputs& inputs);

} // namespace FreshPopulation

} // namespace corvane
