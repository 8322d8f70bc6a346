// The fresh population acquisition of the census operations: a read no poll pass overlaps, that
// enters the cache only if the cache did not move underneath it. On every way out the cycle slot is
// passed on before the caller continues.

#include "Corvane/State/StatePoller.hpp"

#include <algorithm>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/State/TargetRegistry.hpp"

namespace corvane {

namespace {

using namespace SessionPopulationObservation;

bool contains(const std::vector<Domain>& domains, Domain domain) {
    return std::find(domains.begin(), domains.end(), domain) != domains.end();
}

// Associations alone satisfy this test and hasStripSide alike, so a request for just associations
// counts as touching both sides.
bool hasTrackSide(const std::vector<Domain>& d) {
    return contains(d, Domain::tracks) || contains(d, Domain::hierarchy) || contains(d, Domain::associations);
}

bool hasStripSide(const std::vector<Domain>& d) {
    return contains(d, Domain::strips) || contains(d, Domain::routing) || contains(d, Domain::associations);
}

// The sections a read of these domains depends on; the Mixer side (associations belong to both)
// fixes the mixer section too.
std::vector<CacheSectionID> boundarySections(const std::vector<Domain>& domains) {
    // Tracks with hierarchy gives the two sections tracks and project, while tracks with strips
    // gives all three. An empty domain list also falls through to all three, the wider boundary.
    if (hasTrackSide(domains) && !hasStripSide(domains)) return {CacheSectionID::tracks, CacheSectionID::project};
    return {CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project};
}

// Stands in for a read when no Logic window is visible. Both times are the same instant and the
// interface effects say not applicable, so the caller can send it through the same acceptance
// steps as a real read.
FreshPopulation emptyPopulation(double now) {
    FreshPopulation population;
    population.beganAt = now;
    population.endedAt = now;
    population.stable = true;
    population.uiEffects = {false, "not_applicable", {}, {}, std::nullopt};
    return population;
}

// Looks at the project version and the occlusion and document state only; a moved tracks or mixer
// version does not fail here. A project version absent from both boundaries counts as equal,
// absent from just one as a change.
bool sameProjectAndOcclusion(const CacheCaptureBoundary& effective, const CacheCaptureBoundary& capture) {
    auto e = effective.versions.find(CacheSectionID::project);
    auto c = capture.versions.find(CacheSectionID::project);
    const bool inEffective = e != effective.versions.end();
    const bool inCapture = c != capture.versions.end();
    if (inEffective != inCapture) return false;
    if (inEffective && !(e->second == c->second)) return false;
    return effective.occlusionRevision == capture.occlusionRevision && effective.hasDocument == capture.hasDocument &&
           effective.axOccluded == capture.axOccluded;
}

} // namespace

// Claims the cycle slot, notes the cache boundary, reads through the Accessibility channel, offers
// the result to the cache and finally builds the answer from the cache. Once the slot is claimed,
// each return must be preceded by exactly one resumeCycleWaiters call, made directly or through
// wrapped.
std::expected<Capture, StatePoller::AcquisitionFailure>
StatePoller::acquireFreshPopulation(const Request& request, const std::optional<PopulationTargets>& targets) {
    auto checkpointFailure = [] { return checkAcquisitionCheckpoint().has_value(); };
    if (auto error = checkAcquisitionCheckpoint()) return std::unexpected(*error);
    const bool claimed = beginPopulationCycle();
    // Tested before the claim's outcome is looked at, so a checkpoint error takes precedence over
    // pollerStopped. The slot is handed on only if this call really got it.
    if (auto error = checkAcquisitionCheckpoint()) {
        if (claimed) resumeCycleWaiters();
        return std::unexpected(*error);
    }
    if (!claimed) return std::unexpected(AcquisitionError::pollerStopped);

    // From here on the acquisition holds the slot.
    const auto sections = boundarySections(request.domains);
    // Taken before anything is read, so that a project or occlusion change at any moment of the
    // read shows up in the comparison further down.
    const auto capture = cache_->captureBoundary(sections);

    // Project references resolve through the given resolver, else through the registry.
    std::optional<PopulationTargets> resolving = targets;
    if (resolving && !resolving->resolveProjectReference && resolving->registry)
        resolving->resolveProjectReference =
            [registry = resolving->registry](const std::string& reference) -> std::optional<ResolvedProjectDescriptor> {
            auto binding = registry->resolveProjectReference(reference);
            if (!binding) return std::nullopt;
            const auto& d = binding->descriptor;
            return ResolvedProjectDescriptor{d.trackIndex, d.trackName, d.projectName, d.projectFilePath, d.projectEpoch};
        };
    std::optional<ResolvedProjectDescriptor> descriptor;
    // Without permission to navigate the descriptor stays empty, and projectMatches below then
    // answers false for any request that names a project reference.
    if (request.allowUINavigation && resolving && resolving->resolveProjectReference && request.projectRef)
        descriptor = resolving->resolveProjectReference(*request.projectRef);

    FreshPopulation population;
    if (runtime_.hasVisibleWindow && runtime_.hasVisibleWindow()) {
        auto scope = std::make_shared<ReadFocusScope>();
        // The user's typing stops the read unless an owner of the read's own focus explains it.
        auto textEditingStop = [this, scope, selection = request.scope == Scope::selection] {
            bool onlyPopup = false;
            if (selection) {
                std::lock_guard guard(scope->lock());
                onlyPopup = scope->holdsOnlyRoutingPopupFocusLocked();
            }
            // Both returns mean typing that no held focus explains; they differ in which question
            // comes first. With only popup focus held, a successful proof skips the typing check,
            // while otherwise the proof is attempted only after typing was seen.
            if (onlyPopup) return !scope->proveAnyHeldFocus() && textEditing();
            return textEditing() && !scope->proveAnyHeldFocus();
        };
        auto guard = std::make_shared<AXHelpers::HelpReadGuard>(
            [checkpointFailure, textEditingStop] { return checkpointFailure() || textEditingStop(); },
            hasStripSide(request.domains));
        AccessibilityChannel::FreshPopulationRead read;
        read.request = request;
        read.projectFileReader = runtime_.projectFileReader;
        read.projectDescriptor = descriptor;
        // Resolves the reference anew on each call and compares it with the descriptor found
        // before the read, so a reference that has since come to mean another track or project
        // epoch no longer matches. A request without a reference always matches.
        read.projectMatches = [request, descriptor, targets = resolving] {
            if (!request.projectRef) return true;
            if (!descriptor || !targets || !targets->resolveProjectReference) return false;
            auto again = targets->resolveProjectReference(*request.projectRef);
            return again && *again == *descriptor;
        };
        read.recaptureBoundary = [cache = cache_, sections] { return cache->captureBoundary(sections); };
        read.readFocusScope = scope;
        // The light stop leaves out the direct typing question that the full stop asks each time;
        // it learns of typing only through a refusal of the guard.
        read.lightStop = [checkpointFailure, guard] { return checkpointFailure() || guard->refused(); };
        read.fullStop = [checkpointFailure, guard, textEditingStop] {
            return checkpointFailure() || guard->refused() || textEditingStop();
        };
        read.now = [cache = cache_] { return secondsSince1970(cache->now()); };
        // Preset failure that remains the result when there is no Accessibility channel to
        // overwrite it.
        AccessibilityChannel::FreshPopulationResult result = std::unexpected(
            PopulationReadError{std::nullopt, "No Accessibility channel is available for the population read."});
        if (axChannel_) {
            // Binds the guard for this one read; the binding ends with the block, before the
            // result is examined.
            AXHelpers::HelpReadGuardBinding bind(guard);
            result = axChannel_->readFreshPopulation(read);
        }
        // No population exists yet, so the failure goes out without interface effects; the visit
        // only widens it to this method's larger failure type.
        if (!result) {
            resumeCycleWaiters();
            return std::unexpected(std::visit([](auto failure) { return AcquisitionFailure(std::move(failure)); },
                                              std::move(result.error())));
        }
        population = std::move(*result);
    } else {
        population = emptyPopulation(secondsSince1970(cache_->now()));
    }

    // Every failure from here on carries the interface changes the read made.
    auto wrapped = [&](std::variant<AcquisitionError, PopulationReadError> cause) {
        // Reads population by reference at the time of the call, so population must keep its
        // effects until the last failure return.
        resumeCycleWaiters();
        return std::unexpected(NavigationAcquisitionError{std::move(cause), population.uiEffects});
    };
    if (auto error = checkAcquisitionCheckpoint()) return wrapped(*error);

    // When the read brings its own later boundary, that one replaces the first capture. A tracks
    // version that moved between the two is therefore accepted here, provided project and
    // occlusion stayed the same.
    const auto& effective = population.associationReadbackBoundary ? *population.associationReadbackBoundary : capture;
    if (!sameProjectAndOcclusion(effective, capture)) {
        Log::infoForSubsystem(
            "Fresh population acceptance unavailable: project or occlusion boundary changed during navigation",
            Log::Subsystem::poller);
        return wrapped(AcquisitionError::ownershipLost);
    }

    CacheCaptureBoundary expected{effective.versions, capture.occlusionRevision, effective.hasDocument,
                                  effective.axOccluded};
    auto accepted = cache_->acceptFreshPopulation(population, expected, request, checkpointFailure);
    if (!accepted) {
        // A refused acceptance may come from the checkpoint closure passed in or from the cache
        // itself. Asking the checkpoint again tells them apart, and ownershipLost is left for the
        // second case.
        if (auto error = checkAcquisitionCheckpoint()) return wrapped(*error);
        return wrapped(AcquisitionError::ownershipLost);
    }

    TargetRegistry* registry = targets && targets->registry ? targets->registry.get() : nullptr;
    auto result = SessionPopulationObservation::capture(*cache_, registry, runtime_.projectFileReader, request.projectRef,
                                                        [cache = cache_] { return cache->now(); }, accepted,
                                                        checkpointFailure);
    // A stop at this point drops the caller's result, but nothing here takes the accepted
    // population back out of the cache.
    if (auto error = checkAcquisitionCheckpoint()) return wrapped(*error);
    resumeCycleWaiters();
    return result;
}

} // namespace corvane
