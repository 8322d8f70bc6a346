// The project identity read: which project is open (name from the window title, path from the
// window's document URL, the track count from the project's metadata file) with the tracks and
// strips the Arrange and the Mixer show. It never navigates; it asks the snapshot for a stable
// population at most three times, or hands the caller a re-read when the surface already shows
// the whole project.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Regions/ProjectTempoMap.hpp"

namespace corvane::FreshPopulation {

namespace {

using Error = SessionPopulationObservation::AcquisitionError;

// Compared with attempt + 1, so attempts 0, 1 and 2 may each take a snapshot, and an unstable
// third one is returned as it is.
constexpr int identityAttempts = 3;

// Starts out unstable, so a result counts as stable only where a later step says so. Both times
// equal the start of the whole call; callers move only endedAt.
Population identityPlaceholder(double startDate) {
    Population p;
    p.beganAt = startDate;
    p.endedAt = startDate;
    p.stable = false;
    p.uiEffects = neutralEffects();
    return p;
}

// The whole project is on show in the Mixer's "all" presentation: every type filter on, the
// hidden tracks shown, no stack header and every row bound.
bool identityShowsWholeProject(const PopulationSurfaceRead& surface) {
    // A view that could not be read counts as not shown, so doubt leads to the ordinary snapshot
    // loop and not to the handoff.
    if (!surface.hiddenView || !surface.hiddenView->shown) return false;
    if (!surface.presentation) return false;
    const auto& presentation = surface.presentation->presentation;
    if (presentation.mode != std::optional<std::string>("all") || !presentation.typeFilters ||
        presentation.typeFilters->size() != 8)
        return false;
    // Each filter is itself optional: an unread one differs from true and fails just as a filter
    // that is off does.
    for (const auto& [key, on] : *presentation.typeFilters)
        if (on != std::optional<bool>(true)) return false;
    // An empty list fails as well as a missing one, since the row loop below would otherwise pass
    // without having checked anything.
    if (!surface.tracks || surface.tracks->empty()) return false;
    for (const auto& t : *surface.tracks)
        if (t.isStackHeader != std::optional<bool>(false) || !t.physicalBinding) return false;
    if (!surface.strips || surface.strips->empty()) return false;
    for (const auto& s : *surface.strips)
        if (!s.physicalBinding) return false;
    return true;
}

// The checkpoint is asked first, so its error wins over textEditing when both apply. Nothing
// returned means the read may go on.
std::optional<Error> identityYield(const Probe& shouldYield) {
    if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) return e;
    if (shouldYield && shouldYield()) return Error::textEditing;
    return std::nullopt;
}

} // namespace

std::optional<std::string> validatedBundlePath(const std::optional<std::string>& document) {
    // The URL's path as written (decoded, not standardised): ".." stays and the validation refuses it.
    if (!document) return std::nullopt;
    auto path = ProjectTempoMap::localFilePath(*document);
    if (!path) return std::nullopt;
    // The result is the bundle the validator reports, not the decoded path that went in, so
    // callers hold the validator's own form of it.
    auto validated = LogicProjectFileReader::validatedPath(*path);
    if (!validated) return std::nullopt;
    return validated->bundle;
}

AccessibilityChannel::Checked<Population> readProjectIdentity(const AccessibilityChannel& channel,
                                                               const IdentityInputs& in) {
    // Without a clock every time is 0.0, and the duration given to the handoff is then 0 too.
    const auto now = [&in] { return in.now ? in.now() : 0.0; };
    const double startDate = now();
    const auto logic = channel.runtime().logicRuntime;
    const bool trackSide = needsTrackSide(in.request.domains);
    const bool mixerSide = needsMixerSide(in.request.domains);
    Population latest = identityPlaceholder(startDate);
    // Shared by every attempt and by the re-read handed to the caller.
    auto registry = std::make_shared<std::vector<AXMixerInputSlotBinding>>();
    // Held through shared pointers because the re-read closure copies them and may run after this
    // function has returned.
    auto conflicts = std::make_shared<std::vector<AXMixerStripBinding::Binding>>();
    if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::unexpected(*e);

    // The loop has no end condition of its own; it ends through the returns inside. Only an
    // unstable snapshot leads to another attempt, and each attempt looks up the window and reads
    // the surface anew.
    for (int attempt = 0;; ++attempt) {
        // The checkpoint has already run just before this, either ahead of the loop or at the end
        // of the previous attempt, so only the probe is left to ask.
        if (in.shouldYield && in.shouldYield()) return std::unexpected(Error::textEditing);
        std::optional<AXElement> window;
        // A window can be found only when logic is set, which is what lets the code after the
        // window test dereference logic without asking again.
        if (logic) {
            auto found = AXLogicProElements::findMainWindowWithStatus(*logic);
            if (const auto* w = std::get_if<AXElement>(&found)) window = *w;
        }
        if (!window) {
            // No document open: a stable population with nothing in it.
            Population empty = identityPlaceholder(startDate);
            empty.endedAt = now();
            empty.stable = true;
            return empty;
        }
        // Times this attempt alone, whereas startDate spans the call. If the call starts at 100.0
        // and a second attempt at 100.4 is ready for handoff at 100.7, the handoff is told 0.3
        // seconds while the population still began at 100.0.
        const double attemptStart = now();
        auto surface = AccessibilityChannel::readPopulationSurface(*window, in.shouldYield, channel, *logic, trackSide,
                                                                   in.exposure, in.stopRequested, mixerSide,
                                                                   in.request.scope, in.request.domains);
        // A failed surface read ends the call at once; retries are kept for instability.
        if (!surface) return std::unexpected(surface.error());

        const auto bundle = validatedBundlePath(surface->document);
        std::optional<LogicProjectMetadata> metadata;
        // Validated a second time because the metadata read needs the validated value and its
        // leaf, while validatedBundlePath returns only the bundle. Without a bundle or metadata
        // the read goes on and the file's track count stays unset.
        if (bundle)
            if (auto validated = LogicProjectFileReader::validatedPath(*bundle))
                metadata = LogicProjectFileReader::readValidatedMetadata(validated->leaf, *validated,
                                                                         in.projectFileReader, true);
        // Asked again because the metadata read lies in between: a stop or text editing that began
        // meanwhile ends the call before a result is built.
        if (auto e = identityYield(in.shouldYield)) return std::unexpected(*e);

        Population read = identityPlaceholder(startDate);
        if (surface->title) {
            ProjectInfo project;
            // A title that does not split is used whole as the name. The path comes from the
            // document instead, so a project can have a name and no path.
            auto split = AccessibilityChannel::splitMainWindowTitle(*surface->title);
            project.name = split ? split->first : *surface->title;
            project.filePath = bundle;
            project.source = "ax_request_read";
            read.project = project;
        }
        read.tracks = surface->tracks;
        read.strips = surface->strips;
        if (metadata && metadata->trackCount) read.fileTrackCount = static_cast<int>(*metadata->trackCount);
        read.endedAt = now();
        if (surface->presentation) read.mixerPresentation = surface->presentation->presentation;
        if (surface->hiddenView) read.hiddenTracksShown = surface->hiddenView->shown;

        if (in.handoff && identityShowsWholeProject(*surface)) {
            // The closure needs the surface after this frame is gone; the shared constant copy
            // lets copies of the closure use one surface.
            auto held = std::make_shared<const PopulationSurfaceRead>(*surface);
            const AXElement w = *window;
            // The channel is captured by reference and must outlive the closure; the other
            // captures are copies or shared pointers. Calls differ only in withPresentation and
            // work with the same two lists.
            Reread reread = [&channel, logic, request = in.request, exposure = in.exposure,
                             shouldYield = in.shouldYield, stop = in.stopRequested, trackSide, mixerSide, w, registry,
                             conflicts, held, bundle, metadata, startDate, clock = in.now](bool withPresentation) {
                return AccessibilityChannel::readPopulationSnapshot(
                    withPresentation, shouldYield, channel, *logic, trackSide, exposure, stop, mixerSide, request, w,
                    *registry, *conflicts, *held, bundle, metadata, startDate, clock);
            };
            // The handoff runs before the return, and the population returned is still marked
            // unstable: the stability proof is left to whoever calls the re-read.
            in.handoff(now() - attemptStart, std::move(reread));
            return read;
        }

        auto snapshot = AccessibilityChannel::readPopulationSnapshot(
            false, in.shouldYield, channel, *logic, trackSide, in.exposure, in.stopRequested, mixerSide, in.request,
            *window, *registry, *conflicts, *surface, bundle, metadata, startDate, in.now);
        if (!snapshot) return std::unexpected(snapshot.error());
        if (snapshot->stable) return *snapshot;
        latest = std::move(*snapshot);
        // The last unstable snapshot is still a result, not an error, but only if neither the
        // checkpoint nor the probe objects at this point.
        if (attempt + 1 == identityAttempts) {
            if (auto e = identityYield(in.shouldYield)) return std::unexpected(*e);
            return latest;
        }
        if (auto e = SessionPopulationObservation::checkAcquisitionCheckpoint()) return std::unexpected(*e);
    }
}

} // namespace corvane::FreshPopulation
