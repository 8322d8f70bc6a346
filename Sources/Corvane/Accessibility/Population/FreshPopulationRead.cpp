// The fresh population read: the census of the open project that the state poller's acquisition
// runs. It acquires the request-owned navigations it needs (none when navigation is not allowed),
// reads the project's identity, tracks and strips, restores what it changed (track stacks first,
// then the Mixer), proves the presentation it ended on is the one it began on, and lowers its
// result rather than guess. An error after acquisition restores every owner and leaves with the
// changes the read made.

#include <algorithm>
#include <chrono>
#include <set>

#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Accessibility/TrackStacks/TrackStackNavigation.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

namespace FP = FreshPopulation;
using Domain = SessionPopulationObservation::Domain;
using Error = SessionPopulationObservation::AcquisitionError;
using Cause = std::variant<Error, SessionPopulationObservation::PopulationReadError>;

bool censusHasDomain(const std::vector<Domain>& domains, Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// The request's domains are exactly these, in any order and repetition.
bool censusDomainsAre(const std::vector<Domain>& domains, std::set<Domain> wanted) {
    return std::set<Domain>(domains.begin(), domains.end()) == wanted;
}

// Everything one read owns, for its whole life; nothing of it outlives the call.
class CensusRead {
  public:
    CensusRead(const AccessibilityChannel& channel, const AccessibilityChannel::FreshPopulationRead& read)
        : channel_(channel), read_(read), request_(read.request) {
        shouldYield_ = read.fullStop ? read.fullStop : FP::Probe([] { return false; });
        stop_ = read.lightStop ? read.lightStop : shouldYield_;
        now_ = read.now ? read.now : std::function<double()>([] { return 0.0; });
        referenceIsCurrent_ = read.projectMatches ? read.projectMatches : std::function<bool()>([] { return true; });
    }

    AccessibilityChannel::FreshPopulationResult run();

  private:
    std::optional<AXElement> censusMainWindow() const;
    // Acquisition; an error only when a presentation capture throws before anything changed.
    std::optional<Error> acquire();
    void acquirePassiveFocus();
    std::shared_ptr<FP::TrackStackNavigation> acquireTrackStackNavigation(const AXElement& window) const;
    std::optional<Error> captureReference();
    bool mayPostEvents() const;
    // Association reuse and re-read; an error only from the re-read.
    std::optional<Cause> reuseOrReread(FP::Population& population);
    void acceptReuse(FP::Population& population, const std::vector<FP::Association::Pair>& pairs,
                     const std::optional<std::vector<AXMixerStripBinding::Binding>>& ownedSelection);
    // Association capture or renewal, the Mixer step and its verification, then the routing read.
    std::optional<Cause> associationStages(FP::Population& population);
    void captureAssociations(FP::Population& population, FP::Association& association);
    bool renewAssociation(const FP::Population& population);
    std::optional<Cause> mixerStep(FP::Population& population);
    std::optional<Cause> confirmMixerSelection(FP::Population& population,
                                               const std::optional<std::vector<AXMixerStripBinding::Binding>>& selection);
    std::optional<Cause> routingStage(FP::Population& population);
    FP::IdentityInputs identityInputs(AccessibilityChannel::ExposurePtr exposure) const;
    AccessibilityChannel::ExposurePtr navigatedExposure() const;
    std::chrono::steady_clock::duration elapsed() const;
    bool logicProRunning() const;
    // The read saw Logic Pro running and it is gone now: nothing it read can stand.
    std::optional<Cause> quitSinceStart() const;
    AccessibilityChannel::FreshPopulationResult finish(FP::Population population);
    SessionPopulationObservation::NavigationAcquisitionError fail(Cause cause);
    // The scope emptied and every owner dropped, as the read ends either way.
    void releaseOwners();

    const AccessibilityChannel& channel_;
    const AccessibilityChannel::FreshPopulationRead& read_;
    const SessionPopulationObservation::Request request_;
    FP::Probe shouldYield_;
    FP::Probe stop_;
    std::function<double()> now_;
    std::function<bool()> referenceIsCurrent_; // true without a project reference

    // Held only when the request includes associations and acquisition succeeded. Several later
    // steps choose their path by whether this is null, so it must not be filled in midway; a
    // renewed association goes into its own field.
    std::shared_ptr<FP::Association> association_;
    FP::SourceRenewalPtr renewal_; // the one renewal an accepted routing read kept
    std::shared_ptr<FP::TrackStackNavigation> trackStacks_;
    std::shared_ptr<FP::MixerNavigation> mixer_;
    // What the closing presentation is compared with. It is either captured before the read
    // changes the interface, or, with an association held, the first accepted population.
    std::optional<FP::Population> reference_;
    // True when the reference is an accepted population and not a capture. It makes finish use the
    // final population as the closing side, and it allows a focus moved by a renewal to be
    // accepted.
    bool referenceSaved_ = false;
    // The routing read writes here through a pointer, so changes it made can still be reported by
    // fail when it returns an error instead of a population.
    FP::Effects effects_ = FP::neutralEffects();
    // Filled by the handoff callback while the identity read is running, then called in
    // reuseOrReread. It stays empty when run sets no handoff or the identity read does not use it.
    std::optional<FP::Reread> rereadCell_;
    double durationCell_ = 0;
    bool associationStage_ = false; // the reuse path ran to its end
    bool runningAtStart_ = false;
    double startDate_ = 0;
    // Acquired by the association stages: the association renewed through a passive header focus
    // after stacks were opened, and the association the later stages work with.
    std::shared_ptr<PassiveHeaderReadFocus> headerFocus_;
    std::shared_ptr<FP::Association> renewed_;
    std::shared_ptr<FP::Association> inUse_;
    // The anchored Mixer navigation lives only inside mixerStep, so its effects are copied here
    // for fail to report after it is gone.
    FP::Effects mixerSideEffects_ = FP::neutralEffects();
};

// Inputs built here carry no handoff, so a verification read cannot start the reuse path again.
// Only run adds one, to the first identity read.
FP::IdentityInputs CensusRead::identityInputs(AccessibilityChannel::ExposurePtr exposure) const {
    return FP::IdentityInputs{request_, read_.projectFileReader, std::move(exposure), {}, stop_, shouldYield_, now_};
}

// An exposure is handed on only if stacks were really navigated. Otherwise null tells the identity
// read that there is nothing opened to read through.
AccessibilityChannel::ExposurePtr CensusRead::navigatedExposure() const {
    if (trackStacks_ && trackStacks_->effects.navigationPerformed) return trackStacks_->exposure;
    return nullptr;
}

// Clamped at zero so that a clock running backwards cannot give a negative duration. A start at
// 10.0 and a present time of 12.5 give 2.5 seconds, while a present time of 9.0 gives zero.
std::chrono::steady_clock::duration CensusRead::elapsed() const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::max(0.0, now_() - startDate_)));
}

// Builds a new association on the tracks that the opened stacks revealed, and accepts it only if
// it describes the population already read. The caller must have checked that the track-stack
// navigation exists. A refusal at any check leaves the renewed association and header focus unset,
// because they are stored only at the very end.
bool CensusRead::renewAssociation(const FP::Population& population) {
    auto& n = *trackStacks_;
    if (n.effects.reason) return false;
    // If the openings revealed none of the population's tracks, there is nothing for a renewal to
    // build on.
    if (!population.tracks || n.revealedTrackBindings(*population.tracks).empty()) return false;
    if (!n.proveHeld()) return false;
    const auto& logic = *channel_.runtime().logicRuntime;
    auto focus = PassiveHeaderReadFocus::acquire(n.window, logic);
    // The focus must still be the one the navigation recorded at its start; otherwise the renewal
    // would rest on a selection that moved meanwhile.
    if (!focus || !(focus->focus == n.originalFocus)) return false;
    std::optional<::corvane::HeldSelectionAssociation::ExpectedProject> expected;
    if (read_.projectDescriptor)
        expected = ::corvane::HeldSelectionAssociation::ExpectedProject{read_.projectDescriptor->projectName,
                                                                        read_.projectDescriptor->projectFilePath};
    // Tracks without a physical binding are skipped here, but the size and header comparisons
    // below still cover the full track list.
    std::vector<AXTrackBinding::Binding> retained;
    for (const auto& t : *population.tracks)
        if (t.physicalBinding) retained.push_back(*t.physicalBinding);
    auto renewed = AccessibilityChannel::acquireHeldSelectionAssociation(
        n.window, logic, expected, request_.projectRef.has_value(), focus, retained, nullptr, std::nullopt);
    if (!renewed) return false;
    // The renewed association must see exactly the population's tracks and strips.
    if (population.tracks->size() != renewed->headers.size()) return false;
    // The comparison goes position by position, so the same tracks in another order are refused.
    // Equal sizes were checked first, which keeps the index within both lists.
    for (std::size_t i = 0; i < renewed->headers.size(); ++i)
        if (!FP::trackIsAssociationHeader((*population.tracks)[i], renewed->headers[i], *renewed)) return false;
    if (!population.strips || population.strips->size() != renewed->strips.size()) return false;
    for (std::size_t i = 0; i < renewed->strips.size(); ++i)
        if (!FP::stripIsAssociationStrip((*population.strips)[i], renewed->strips[i], *renewed)) return false;
    // Comparing takes time, so the hold, the project reference and the stop request are checked
    // once more before the scope and the members are changed.
    if (!renewed->isStillHeld() || !referenceIsCurrent_() || shouldYield_()) return false;
    if (read_.readFocusScope) read_.readFocusScope->setAssociation(renewed);
    headerFocus_ = std::move(focus);
    renewed_ = std::move(renewed);
    return true;
}

// Reads the selection pairs through the given association, then proves that doing so did not
// disturb the project. If selections were changed, the project identity is read again and the
// fresh population replaces the old one only when both agree. That verification goes through the
// opened stacks when the association is a renewed one, since its tracks may be visible only there.
void CensusRead::captureAssociations(FP::Population& population, FP::Association& association) {
    const auto tracksBefore = population.tracks;
    auto clock = association.logic.monotonicNow ? association.logic.monotonicNow
                                                : std::function<std::chrono::steady_clock::time_point()>(
                                                      [] { return std::chrono::steady_clock::now(); });
    // The time spent since the census began is passed in the place where reuseOrReread passes its
    // reserve. A census that has run for 2.5 seconds therefore passes 2.5 seconds.
    auto pairs = association.observeSelectionPairs(referenceIsCurrent_, shouldYield_,
                                                   request_.scope == SessionPopulationObservation::Scope::wholeProject,
                                                   FP::associationCaptureTargets(population), std::nullopt,
                                                   std::nullopt, std::nullopt, elapsed(), clock);
    population.selectionAssociations = pairs;
    population.uiEffects = association.effects;
    // A reason means the observation did not end cleanly. The pairs and effects stay on the
    // population for the record, but it no longer counts as stable and no verification is tried.
    if (association.effects.reason) {
        population.stable = false;
        return;
    }
    if (!association.effects.navigationPerformed) return; // nothing changed, nothing to verify
    std::optional<CacheCaptureBoundary> boundary;
    // Taken only once the selection was put back, and ahead of the verification read. It reaches
    // the population only if that verification is accepted.
    if (association.effects.restoration == "restored" && read_.recaptureBoundary) boundary = read_.recaptureBoundary();
    // A verification read that fails counts as a moved population, not as a failed read.
    auto verification = FP::readProjectIdentity(channel_, identityInputs(association_ ? nullptr : navigatedExposure()));
    std::optional<FP::Population> verified;
    if (verification) verified = std::move(*verification);
    if (FP::verificationShowsSamePopulation(population, tracksBefore, verified) && association.isStillHeld() &&
        referenceIsCurrent_() && !shouldYield_()) {
        // The verified population comes from a plain identity read and knows nothing of the pairs
        // or the changes made, so both are carried over around the replacement.
        auto effects = population.uiEffects;
        population = std::move(*verified);
        population.selectionAssociations = std::move(pairs);
        population.uiEffects = std::move(effects);
        population.associationReadbackBoundary = boundary;
    } else {
        // The earlier population is kept for its tracks and strips, but pairs that may belong to a
        // moved project are removed.
        population.selectionAssociations.clear();
        population.stable = false;
        population.uiEffects.reason = "association_population_moved";
    }
}

// Checks by a new identity read that the project shows the selection the Mixer reported, and
// adopts that newer population. No selection, or a population already unstable, leaves everything
// as it is and is not a failure. An identity read that fails here does end the whole read, unlike
// the verification in captureAssociations.
std::optional<Cause> CensusRead::confirmMixerSelection(
    FP::Population& population, const std::optional<std::vector<AXMixerStripBinding::Binding>>& selection) {
    if (!population.stable || !selection) return std::nullopt;
    auto verification = FP::readProjectIdentity(channel_, identityInputs(navigatedExposure()));
    if (!verification) return Cause(verification.error());
    if (!FP::verificationShowsSelection(*verification, *selection)) {
        population.stable = false;
        return std::nullopt;
    }
    const auto effects = population.uiEffects;
    const auto pairs = population.selectionAssociations;
    population = std::move(*verification);
    population.uiEffects = effects;
    // Only pairs that still fit the new population are carried over. If eight went in and seven
    // remain, the seven are kept but the population becomes unstable.
    population.selectionAssociations = FP::pairsHeldOnce(pairs, population);
    if (population.selectionAssociations.size() < pairs.size()) population.stable = false;
    population.ownedMixerSelectedPopulation = selection;
    if (!population.selectionAssociations.empty() && read_.recaptureBoundary)
        population.associationReadbackBoundary = read_.recaptureBoundary();
    return std::nullopt;
}

// Runs only for a stable whole-project read that asks for strips together with tracks, hierarchy
// or associations. A request for strips alone therefore passes through untouched. The navigation
// anchored on a renewed header is tried first; if it cannot be acquired or does not match the
// population, the read's own Mixer navigation is used instead.
std::optional<Cause> CensusRead::mixerStep(FP::Population& population) {
    const auto& domains = request_.domains;
    if (request_.scope != SessionPopulationObservation::Scope::wholeProject ||
        !(censusHasDomain(domains, Domain::tracks) || censusHasDomain(domains, Domain::hierarchy) ||
          censusHasDomain(domains, Domain::associations)) ||
        !censusHasDomain(domains, Domain::strips) || !population.stable || !channel_.runtime().logicRuntime)
        return std::nullopt;
    const auto& logic = *channel_.runtime().logicRuntime;

    // Through a Mixer navigation anchored on the renewed association's header.
    if (!association_ && headerFocus_ && renewed_ && renewed_->effects.restoration == "restored" &&
        !renewed_->effects.reason) {
        auto anchored = FP::MixerNavigation::acquire(headerFocus_->window, logic, read_.projectDescriptor,
                                                     request_.projectRef.has_value(), referenceIsCurrent_);
        // The anchored navigation must share the header focus and list exactly the population's
        // tracks in the same order. The size check keeps the loop below within the track list.
        bool holds = anchored && anchored->focus == headerFocus_->focus && population.tracks &&
                     population.tracks->size() == anchored->headers.size();
        for (std::size_t i = 0; holds && i < anchored->headers.size(); ++i)
            holds = FP::trackIsMixerNavigationHeader((*population.tracks)[i], anchored->headers[i], *anchored);
        if (holds) {
            const auto& pairs = population.selectionAssociations;
            const auto onHeader = std::count_if(pairs.begin(), pairs.end(), [&](const FP::Association::Pair& p) {
                return p.track.header == headerFocus_->header;
            });
            // The header must belong to exactly one pair. With none or with two there is no clear
            // anchor, and the step ends without trying the other navigation.
            if (onHeader != 1) return std::nullopt;
            const auto anchor = *std::find_if(pairs.begin(), pairs.end(), [&](const FP::Association::Pair& p) {
                return p.track.header == headerFocus_->header;
            });
            const auto& mouse = channel_.runtime().observationMouseRuntime;
            const bool mayPost = channel_.runtime().canPostEvents && channel_.runtime().canPostEvents();
            // The mouse runtime is passed only if posting events is permitted at this moment;
            // otherwise the call receives null.
            auto selection = anchored->acquireMixerFocus(headerFocus_, *renewed_, anchor, read_.readFocusScope,
                                                         mayPost && mouse ? &*mouse : nullptr, stop_, shouldYield_);
            population.uiEffects = AccessibilityChannel::mergeUIEffects(population.uiEffects, anchored->effects);
            const auto& e = anchored->effects;
            // This has to come before confirmMixerSelection, which returns at once for an unstable
            // population and so does not confirm a selection whose restoration failed.
            if (e.reason || (e.navigationPerformed && e.restoration != "restored")) population.stable = false;
            mixerSideEffects_ = anchored->effects;
            // The navigation is dropped before the verification read, so its effects had to be
            // copied first.
            anchored.reset();
            return confirmMixerSelection(population, selection);
        }
    }
    // Through the read's own Mixer navigation.
    if (mixer_) {
        auto selection = mixer_->readMixerSelectionState(read_.readFocusScope, stop_, shouldYield_);
        return confirmMixerSelection(population, selection);
    }
    return std::nullopt;
}

// Hands the routing read everything the earlier stages gathered. Two inputs are pointers to
// members, through which it reports effects and the accepted renewal alongside its returned
// population. The population is replaced only on success.
std::optional<Cause> CensusRead::routingStage(FP::Population& population) {
    FP::RoutingInputs in;
    in.request = request_;
    in.trackStackNavigated = trackStacks_ && trackStacks_->effects.navigationPerformed;
    in.mixerNavigated = mixer_ && mixer_->effects.navigationPerformed;
    in.association = inUse_;
    in.shouldYield = shouldYield_;
    in.referenceIsCurrent = referenceIsCurrent_;
    in.readFocusScope = read_.readFocusScope;
    in.effects = &effects_;
    in.captureBoundary = read_.recaptureBoundary;
    in.projectFileReader = read_.projectFileReader;
    in.stopRequested = stop_;
    in.now = now_;
    in.renewalCell = &renewal_;
    auto routed = FP::readPopulationRouting(channel_, population, in);
    if (!routed) return routed.error();
    population = std::move(*routed);
    return std::nullopt;
}

// Decides whether pairs may be read, then runs the Mixer step and always tries routing last unless
// the Mixer step failed. After an accepted reuse attempt only the routing is left to do. The
// association chosen here is also the one whose effects fail reports.
std::optional<Cause> CensusRead::associationStages(FP::Population& population) {
    inUse_ = association_;
    if (associationStage_) return routingStage(population);
    const bool mixerNavigated = mixer_ && mixer_->effects.navigationPerformed;
    const bool trackNavigated = trackStacks_ && trackStacks_->effects.navigationPerformed;
    const bool navigate = request_.allowUINavigation;
    bool capture = false;
    if (association_) {
        // A held association was acquired before any navigation, so it is read through only if
        // neither stacks nor Mixer were moved since. Once stacks were opened, a renewed
        // association is needed, and that path is open only when none was held at the start.
        capture = !trackNavigated && !mixerNavigated && population.stable;
    } else if (navigate && censusHasDomain(request_.domains, Domain::associations) && population.stable &&
               trackStacks_ && trackNavigated && !mixerNavigated && renewAssociation(population)) {
        inUse_ = renewed_;
        capture = true;
    }
    if (capture) captureAssociations(population, *inUse_);
    // The Mixer step looks at stability itself, so it does nothing when the capture just before it
    // left the population unstable.
    if (navigate)
        if (auto failure = mixerStep(population)) return failure;
    return routingStage(population);
}

bool CensusRead::logicProRunning() const {
    const auto& running = channel_.runtime().isLogicProRunning;
    return running && running();
}

// A read that began without Logic Pro running never reports a quit, because nothing was seen to
// disappear. A missing running check counts as not running, which also keeps this silent.
std::optional<Cause> CensusRead::quitSinceStart() const {
    if (!runningAtStart_ || logicProRunning()) return std::nullopt;
    return Cause(SessionPopulationObservation::PopulationReadError{std::nullopt,
                                                                   "Logic Pro quit during the population read."});
}

// Any status other than a window is reduced to absence. A returned window also proves that the
// Logic runtime exists, which callers rely on when they dereference it.
std::optional<AXElement> CensusRead::censusMainWindow() const {
    const auto& logic = channel_.runtime().logicRuntime;
    if (!logic) return std::nullopt;
    auto found = AXLogicProElements::findMainWindowWithStatus(*logic);
    if (const auto* window = std::get_if<AXElement>(&found)) return *window;
    return std::nullopt;
}

// The mouse runtime is part of the condition because acquireTrackStackNavigation dereferences it
// without a check of its own. That method must be called only after this one returned true.
bool CensusRead::mayPostEvents() const {
    const auto& rt = channel_.runtime();
    return rt.canPostEvents && rt.canPostEvents() && rt.observationMouseRuntime.has_value();
}

std::shared_ptr<FP::TrackStackNavigation> CensusRead::acquireTrackStackNavigation(const AXElement& window) const {
    FP::TrackStackNavigation::AcquisitionInputs inputs{window,
                                                       *channel_.runtime().logicRuntime,
                                                       *channel_.runtime().observationMouseRuntime,
                                                       read_.projectDescriptor,
                                                       request_.projectRef.has_value(),
                                                       referenceIsCurrent_};
    return FP::TrackStackNavigation::acquire(inputs);
}

// Must run before the Mixer is revealed or stacks are exposed, or the reference would show the
// read's own changes. For the same reason an error here needs no restoration. A capture that
// proves nothing is no error: the reference stays empty and the read goes on.
std::optional<Error> CensusRead::captureReference() {
    auto captured = FP::readPopulationPresentation(channel_, stop_, now_);
    if (!captured) {
        // Nothing was changed yet: the owners are dropped and the error leaves as it is.
        FP::clearScope(read_.readFocusScope);
        trackStacks_.reset();
        mixer_.reset();
        association_.reset();
        return captured.error();
    }
    reference_ = *captured;
    return std::nullopt;
}

// Used when navigation is not allowed, and only for requests that touch tracks but not the Mixer.
// Without a focus scope there is nowhere to install the focus, so nothing happens.
void CensusRead::acquirePassiveFocus() {
    if (!FP::needsTrackSide(request_.domains) || FP::needsMixerSide(request_.domains)) return;
    if (!read_.readFocusScope) return;
    if (auto window = censusMainWindow())
        read_.readFocusScope->installPassiveHeaderFocus(*window, *channel_.runtime().logicRuntime);
}

// The order matters: association first, because its presence decides whether the Mixer may be
// revealed; then the reference; then the changes to Mixer and stacks. Owners that cannot be
// acquired stay null and the later stages work without them. An error can come only from the
// reference capture.
std::optional<Error> CensusRead::acquire() {
    const auto& domains = request_.domains;
    const bool trackSide = FP::needsTrackSide(domains);
    const bool mixerSide = FP::needsMixerSide(domains);
    const auto& scope = read_.readFocusScope;
    const auto& logic = channel_.runtime().logicRuntime;
    if (!logic) return std::nullopt;

    // 1. A passive Mixer focus for a read that touches the Mixer without holding an association.
    if ((censusHasDomain(domains, Domain::routing) || censusHasDomain(domains, Domain::strips)) &&
        !censusHasDomain(domains, Domain::associations))
        if (auto window = censusMainWindow(); window && scope) {
            // A request for routing alone gets the routing focus, while routing together with
            // strips, for example, gets the Mixer focus.
            if (censusDomainsAre(domains, {Domain::routing})) scope->installPassiveRoutingFocus(*window, *logic, true);
            else scope->installPassiveMixerFocus(*window, *logic, false);
        }

    // 2. The held association: a selected header whose strip the Mixer shows, read only.
    if (censusHasDomain(domains, Domain::associations))
        if (auto window = censusMainWindow()) {
            std::optional<::corvane::HeldSelectionAssociation::ExpectedProject> expected;
            if (read_.projectDescriptor)
                expected = ::corvane::HeldSelectionAssociation::ExpectedProject{
                    read_.projectDescriptor->projectName, read_.projectDescriptor->projectFilePath};
            // A null result is an ordinary outcome. It opens the other path, in which the Mixer
            // may be revealed and stacks are navigated early.
            association_ = AccessibilityChannel::acquireHeldSelectionAssociation(
                *window, *logic, expected, request_.projectRef.has_value(), nullptr, std::nullopt, nullptr,
                std::nullopt);
            if (association_ && scope) scope->setAssociation(association_);
        }

    // 3. Early track-stack navigation, when no association is held.
    if (trackSide && mixerSide && !association_ && mayPostEvents())
        if (auto window = censusMainWindow()) {
            // The navigation is only acquired at this point. Its exposure waits for the last step,
            // after the reference was captured and the Mixer revealed.
            trackStacks_ = acquireTrackStackNavigation(*window);
            if (trackStacks_ && scope) scope->setNavigation(trackStacks_);
        }

    // 4. The Mixer navigation, revealing the Mixer when no association is held.
    if (mixerSide)
        if (auto window = censusMainWindow()) {
            // The Mixer is about to be revealed in this case, so the presentation has to be
            // captured now. With an association held nothing is revealed here, and the capture can
            // wait until stacks are about to be exposed.
            if (!association_)
                if (auto error = captureReference()) return error;
            mixer_ = FP::MixerNavigation::acquire(*window, *logic, read_.projectDescriptor,
                                                  request_.projectRef.has_value(), referenceIsCurrent_);
            if (!association_ && mixer_) mixer_->revealMixer(shouldYield_);
        }

    // 5. Late track-stack navigation: the exposure of collapsed stacks and hidden tracks.
    if (trackSide && mayPostEvents())
        if (auto window = censusMainWindow()) {
            auto navigation = trackStacks_;
            const bool acquiredHere = !navigation;
            if (!navigation) navigation = acquireTrackStackNavigation(*window);
            if (navigation) {
                // The answer has three values. Only a definite false blocks the exposure; an
                // absent answer is treated like a match. After a mismatch an early navigation
                // stays held but exposes nothing, and one acquired here is dropped.
                auto same = FP::selectionStillMatches(mixer_.get(), *navigation);
                if (same == std::optional<bool>(false)) {
                    // Another window, title or document than the Mixer's: no exposure.
                    if (acquiredHere) navigation.reset();
                } else {
                    // The last moment before stacks change, and the place where a read with a held
                    // association gets its reference if it has none yet.
                    if (association_ && !reference_)
                        if (auto error = captureReference()) return error;
                    // The scope learns of the navigation before the exposure starts, so it already
                    // knows the owner while stacks are being opened.
                    if (scope) scope->setNavigation(navigation);
                    navigation->makeTrackExposure(shouldYield_);
                    trackStacks_ = navigation;
                }
            }
        }
    return std::nullopt;
}

// This only lets go; it restores nothing. Both finish and fail therefore run their restorations
// first, since afterwards no owner is left to undo a change.
void CensusRead::releaseOwners() {
    FP::clearScope(read_.readFocusScope);
    trackStacks_.reset();
    mixer_.reset();
    association_.reset();
    renewed_.reset();
    inUse_.reset();
    headerFocus_.reset();
    reference_.reset();
}

// The single way out for errors once acquisition is complete. It restores while the owners still
// exist, then folds in the effects of the association, the anchored Mixer navigation and the
// routing read, so the caller learns what was changed along with the cause.
SessionPopulationObservation::NavigationAcquisitionError CensusRead::fail(Cause cause) {
    const std::string description =
        std::holds_alternative<Error>(cause)
            ? std::string(SessionPopulationObservation::acquisitionErrorName(std::get<Error>(cause)))
            : std::get<SessionPopulationObservation::PopulationReadError>(cause).message;
    Log::infoForSubsystem("Population acquisition failed: " + description, Log::Subsystem::ax);
    // Track stacks first, then the Mixer.
    const auto tracks = trackStacks_ ? trackStacks_->restore(shouldYield_) : FP::neutralEffects();
    const auto mixer = mixer_ ? mixer_->restore(shouldYield_) : FP::neutralEffects();
    const auto owners = AccessibilityChannel::mergeUIEffects(tracks, mixer);
    // The association in use is set only when the association stages begin. A failure before that
    // falls back to the held one, and without either the effects are neutral. This is a reference
    // to a member, so it must be read before the owners are released.
    const auto& failing = inUse_ ? inUse_ : association_;
    const auto withAssociation =
        AccessibilityChannel::mergeUIEffects(failing ? failing->effects : FP::neutralEffects(), owners);
    const auto withMixerSide = AccessibilityChannel::mergeUIEffects(mixerSideEffects_, withAssociation);
    auto effects = AccessibilityChannel::mergeUIEffects(effects_, withMixerSide);
    releaseOwners();
    return SessionPopulationObservation::NavigationAcquisitionError{std::move(cause), std::move(effects)};
}

// Decides whether pairs read before the re-read may stand on the population read after it. Both
// the association and the Mixer navigation must exist, which the reuse condition in reuseOrReread
// guarantees. Any doubt makes the population unstable and publishes no pairs.
void CensusRead::acceptReuse(FP::Population& population, const std::vector<FP::Association::Pair>& pairs,
                             const std::optional<std::vector<AXMixerStripBinding::Binding>>& ownedSelection) {
    population.uiEffects = association_->effects;
    if (mixer_->effects.navigationPerformed)
        population.uiEffects = AccessibilityChannel::mergeUIEffects(population.uiEffects, mixer_->effects);
    const auto& effects = population.uiEffects;
    // Changes that were made must be fully restored. A restoration of "partially_restored" makes
    // the population unstable just as a reason does.
    if (effects.reason || (effects.navigationPerformed && effects.restoration != "restored")) population.stable = false;
    if (!population.stable) return;
    std::vector<FP::Association::Pair> kept;
    for (const auto& pair : pairs)
        if (population.tracks && std::any_of(population.tracks->begin(), population.tracks->end(),
                                             [&](const TrackState& t) {
                                                 // A track without a physical binding cannot support
                                                 // a pair.
                                                 return t.physicalBinding && t.physicalBinding->equals(pair.track);
                                             }))
            kept.push_back(pair);
    const bool stripsAgree = !ownedSelection || FP::stripsMatchBindings(population, *ownedSelection);
    // Acceptance is all or nothing: of ten pairs with one track gone, nine would be left, and none
    // of them is published. An absent Mixer selection is no objection, because there is then
    // nothing for the strips to contradict.
    if (kept.size() != pairs.size() || !stripsAgree || !association_->isStillHeld() || !referenceIsCurrent_() ||
        shouldYield_()) {
        population.stable = false;
        return;
    }
    population.selectionAssociations = std::move(kept);
    population.ownedMixerSelectedPopulation = ownedSelection;
    if (!population.selectionAssociations.empty() && read_.recaptureBoundary)
        population.associationReadbackBoundary = read_.recaptureBoundary();
}

// Does its main work only when the identity read handed over a re-read. The pairs are observed
// between the two reads, so the second read shows whether observing them moved anything. The
// re-read runs even when reuse is refused, and its result replaces the population in both cases.
std::optional<Cause> CensusRead::reuseOrReread(FP::Population& population) {
    associationStage_ = false;
    if (rereadCell_) {
        // The identity read already shows the whole project and exactly what the association holds:
        // the pairs are read through it at once, and kept only if the re-read still agrees.
        bool reuse = association_ && mixer_ && FP::populationShowsHeldAssociation(population, *association_, *mixer_) &&
                     association_->isStillHeld();
        // These checks are called only while reuse is still possible. Refusing it is no failure;
        // the ordinary association stages then take over.
        if (reuse && (!referenceIsCurrent_() || shouldYield_())) reuse = false;
        std::vector<FP::Association::Pair> pairs;
        std::optional<std::vector<AXMixerStripBinding::Binding>> ownedSelection;
        if (reuse) {
            // The seconds handed over with the re-read become the time reserved for it, so a value
            // of 1.5 sets aside a second and a half of clock time.
            const auto reserve = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(durationCell_));
            // The whole-project flag can be fixed to true, because run sets a handoff only for
            // that scope.
            pairs = association_->observeSelectionPairs(referenceIsCurrent_, shouldYield_, true, {}, std::nullopt,
                                                        std::nullopt, std::nullopt, reserve,
                                                        [] { return std::chrono::steady_clock::now(); });
            // Once observing the pairs ended with a reason, the Mixer is not read as well, and
            // acceptReuse will mark the population unstable.
            if (!association_->effects.reason)
                ownedSelection = mixer_->readMixerSelectionState(read_.readFocusScope, stop_, shouldYield_);
        }
        auto again = (*rereadCell_)(reuse);
        if (!again) return Cause(again.error());
        population = std::move(*again);
        if (reuse) {
            acceptReuse(population, pairs, ownedSelection);
            // Set even when acceptReuse rejected the pairs, so they are not captured a second
            // time. The population is then unstable, and only routing still follows.
            associationStage_ = true;
        }
    }
    // The first accepted population stands in for a presentation nobody captured.
    if (association_ && !reference_) {
        // A full copy, so later changes to the population do not alter the reference. The flag
        // beside it tells finish that this is not a separate capture.
        reference_ = population;
        referenceSaved_ = true;
    }
    return std::nullopt;
}

// Restores what the read changed and judges whether the result may still be called stable.
// Disclosures are collected first, because restoring closes the stacks they describe. The track
// list is read again only after both stacks and Mixer were put back. Doubt lowers the population
// here, while errors are left to the last two checks.
AccessibilityChannel::FreshPopulationResult CensusRead::finish(FP::Population population) {
    const auto& domains = request_.domains;
    // 1. What the opened stacks revealed, while the openings still hold.
    std::vector<SessionPopulationObservation::HeldDisclosureExposure> exposures;
    if (censusHasDomain(domains, Domain::hierarchy) && population.stable && trackStacks_ && population.tracks)
        exposures = trackStacks_->revealedTrackBindings(*population.tracks);

    // 2. Track stacks are restored before the Mixer.
    const auto trackEffects = trackStacks_ ? trackStacks_->performRestoration(shouldYield_) : FP::neutralEffects();

    // 3. The Mixer, and the presentation it ends on.
    if (mixer_) {
        const auto before = population.uiEffects;
        population.uiEffects = AccessibilityChannel::mergeUIEffects(before, mixer_->restore(shouldYield_));
        // Navigation that was not fully undone leaves the project in a changed state, so the
        // population cannot count as stable.
        if (population.uiEffects.navigationPerformed && population.uiEffects.restoration != "restored")
            population.stable = false;
        std::optional<FP::Population> closing;
        // A saved reference is compared with the final population itself. Otherwise a new capture
        // is taken, and if that fails or proves nothing, the closing side stays empty and the
        // binding is withheld without failing the read.
        if (referenceSaved_) {
            closing = population;
        } else if (auto captured = FP::readPopulationPresentation(channel_, stop_, now_)) {
            closing = *captured;
        }
        // The renewed association steps in when none was held from the start, so a focus moved by
        // the routing read's renewal can be explained in either case.
        auto binding = FP::choosePresentationBinding(reference_, closing, referenceSaved_,
                                                     association_ ? association_ : renewed_, renewal_);
        auto observation = FP::agreedPresentationObservation(reference_, closing);
        // Binding and observation are published together or not at all. If only one of them
        // agrees, an empty observation and no binding are left, and stability is not touched.
        if (binding && observation) {
            population.presentationObservation = observation;
            population.presentationBinding = binding;
        } else {
            population.presentationObservation = SessionPopulationObservation::PresentationObservation{};
            population.presentationBinding.reset();
        }
    } else if (request_.allowUINavigation && FP::needsMixerSide(domains)) {
        // No Mixer navigation holds a captured state that could prove a restoration.
        population.uiEffects.reason = "navigation_baseline_unavailable";
    }

    // 4. The track restoration comes first in the folded effects.
    population.uiEffects = AccessibilityChannel::mergeUIEffects(trackEffects, population.uiEffects);

    // 5 to 7. After an exposure, the restored track list must be the one seen before it.
    if (trackEffects.navigationPerformed) {
        // Set for any performed navigation, before its restoration is judged, so it says that
        // stacks were opened and not that they were closed again.
        population.hasCapturedTrackExposure = true;
        if (trackEffects.restoration == "restored" || trackEffects.restoration == "partially_restored") {
            // A null exposure makes this read see the tracks as they stand after the restoration,
            // not through the stacks that were opened earlier.
            FP::IdentityInputs inputs{request_, read_.projectFileReader, nullptr, {}, stop_, shouldYield_, now_};
            auto again = FP::readProjectIdentity(channel_, inputs);
            // Both reads must have a file path and the paths must be equal. A project without one
            // cannot prove here that it is the same project, so its restored tracks are not
            // accepted.
            const bool samePath = again && again->project && population.project && again->project->filePath &&
                                  population.project->filePath &&
                                  *again->project->filePath == *population.project->filePath;
            if (again && again->stable && samePath && trackStacks_ &&
                trackStacks_->tracksBoundToOriginalHeaders(again->tracks))
                population.restoredTracks = again->tracks;
            if (population.restoredTracks) {
                // Disclosures are published only after a complete restoration of a stable
                // population. After a partial one the restored tracks are still kept, but the
                // population becomes unstable and the disclosures are left out.
                if (trackEffects.restoration == "restored" && population.stable)
                    population.disclosureExposures = exposures;
                if (trackEffects.restoration != "restored") population.stable = false;
            } else {
                population.stable = false;
            }
        } else {
            population.stable = false;
        }
    } else if (population.stable && trackEffects.restoration == "restored") {
        population.disclosureExposures = exposures;
    }

    // 8. The last checkpoint, and Logic Pro still there to have shown what was read.
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::unexpected(fail(*error));
    // Checked after the restoration, because Logic Pro may have quit during the closing steps. The
    // error then still carries the effects gathered so far.
    if (auto quit = quitSinceStart()) return std::unexpected(fail(*quit));

    // 9. The owners leave with the read.
    releaseOwners();
    return population;
}

// Runs the stages in a fixed order: acquisition, first identity read, reuse, association stages,
// finish. Errors before the census leave without effects, since no change was made by then. From
// the identity read onwards they go through fail, which restores first.
AccessibilityChannel::FreshPopulationResult CensusRead::run() {
    // Entry checkpoint: nothing has been touched.
    if (auto error = SessionPopulationObservation::checkAcquisitionCheckpoint())
        return std::unexpected(SessionPopulationObservation::PopulationReadError{
            *error, SessionPopulationObservation::acquisitionErrorName(*error)});

    if (request_.allowUINavigation) {
        if (auto error = acquire())
            return std::unexpected(SessionPopulationObservation::PopulationReadError{
                *error, SessionPopulationObservation::acquisitionErrorName(*error)});
    } else {
        acquirePassiveFocus();
    }

    // Census start.
    runningAtStart_ = logicProRunning();
    // The clock starts after acquisition, so the time spent revealing the Mixer or opening stacks
    // is not part of what elapsed reports.
    startDate_ = now_();
    const auto& domains = request_.domains;
    // The reuse path needs a whole-project request for exactly these four domains, with
    // association and Mixer held and nothing navigated. Leaving out hierarchy, or having revealed
    // the Mixer, is enough to send the read down the ordinary path.
    const bool handoff =
        request_.allowUINavigation && request_.scope == SessionPopulationObservation::Scope::wholeProject &&
        censusDomainsAre(domains, {Domain::tracks, Domain::strips, Domain::associations, Domain::hierarchy}) &&
        association_ && mixer_ && !mixer_->effects.navigationPerformed &&
        (!trackStacks_ || !trackStacks_->effects.navigationPerformed);
    AccessibilityChannel::ExposurePtr exposure;
    if (trackStacks_ && trackStacks_->effects.navigationPerformed) exposure = trackStacks_->exposure;

    FP::IdentityInputs inputs{request_, read_.projectFileReader, exposure, {}, stop_, shouldYield_, now_};
    // The callback only stores what it receives. The re-read is called later from reuseOrReread,
    // once this identity read has returned and the quit check has passed.
    if (handoff)
        inputs.handoff = [this](double seconds, FP::Reread reread) {
            durationCell_ = seconds;
            rereadCell_ = std::move(reread);
        };
    auto identity = FP::readProjectIdentity(channel_, inputs);
    if (!identity) return std::unexpected(fail(identity.error()));
    FP::Population population = std::move(*identity);
    // A result gathered while Logic Pro was quitting is discarded before associations or Mixer are
    // worked with.
    if (auto quit = quitSinceStart()) return std::unexpected(fail(*quit));

    if (auto failure = reuseOrReread(population)) return std::unexpected(fail(std::move(*failure)));
    if (auto failure = associationStages(population)) return std::unexpected(fail(std::move(*failure)));
    return finish(std::move(population));
}

} // namespace

AccessibilityChannel::FreshPopulationResult AccessibilityChannel::readFreshPopulation(const FreshPopulationRead& read) {
    // The temporary object lives until run has returned, so the references it holds to the channel
    // and the read stay valid throughout.
    return CensusRead(*this, read).run();
}

} // namespace corvane
