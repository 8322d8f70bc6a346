// The session's collaborators over the server's services and the live Logic Pro, and the provider the
// MIDI tool calls with them.

#include <chrono>
#include <limits>
#include <thread>

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Channels/ChannelsLive.hpp"
#include "Corvane/Export/MIDI/MIDITrackExportPanel.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameApprovedEntries.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRename.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/MIDI/MIDITrackExportProvider.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Platform/PlatformHost.hpp"

namespace corvane::MIDITrackExportProvider {

namespace {

namespace SPO = SessionPopulationObservation;
using MIDITrackFileExport::OtherFailure;

// A failed population read as the export carries it: the checkpoint's refusal as such, the read's own
// failure by its message.
Error captureFailure(const StatePoller::AcquisitionFailure& failure) {
    // One overload per kind of failure the read can report. Two of them wrap further causes, so
    // the visitor unpacks until it reaches either a checkpoint refusal or a plain message.
    struct Visit {
        Error operator()(SPO::AcquisitionError e) const { return acquisitionFailure(e); }
        Error operator()(const SPO::PopulationReadError& e) const {
            // A refusal inside the read error wins over its text. Otherwise a cancelled request
            // would come back as an ordinary read failure, since acquisitionFailure is what keeps
            // a cancellation recognisable.
            if (e.acquisition) return acquisitionFailure(*e.acquisition);
            return OtherFailure{"track population read failed: " + e.message};
        }
        Error operator()(const SPO::NavigationAcquisitionError& e) const {
            // The cause is itself a variant, so the same visitor is applied again. A new
            // alternative there needs an overload here, or this stops compiling.
            return std::visit([this](const auto& cause) { return (*this)(cause); }, e.cause);
        }
    };
    return std::visit(Visit{}, failure);
}

} // namespace

std::optional<Collaborators> liveCollaborators(const HandlerDependencies& dependencies,
                                               const std::string& projectReference) {
    // Must stay ahead of the lambdas below: they dereference the poller and the registry without
    // checking again.
    if (!dependencies.poller || !dependencies.targetRegistry) return std::nullopt;
    Collaborators c;
    c.projectReference = projectReference;
    c.runtime = AXLogicProElements::Runtime::live();

    StatePoller::PopulationTargets targets;
    targets.registry = dependencies.targetRegistry;
    // The closures capture copies and never the dependencies parameter by reference, because they
    // run after this function has returned.
    c.capture = [poller = dependencies.poller, targets](const SPO::Request& request)
        -> std::expected<SPO::Capture, Error> {
        auto capture = poller->acquireFreshPopulation(request, targets);
        if (!capture) return std::unexpected(captureFailure(capture.error()));
        return std::move(*capture);
    };

    // A reader supplied with the dependencies replaces only the whole-map read; trackNameAtIndex
    // below still asks the Accessibility runtime directly.
    if (dependencies.liveTrackNames) {
        c.liveTrackNames = *dependencies.liveTrackNames;
    } else {
        c.liveTrackNames = [runtime = c.runtime]() -> std::optional<std::map<std::int64_t, std::string>> {
            auto names = AXLogicProElements::trackNamesByIndex(runtime);
            if (!names) return std::nullopt;
            return std::map<std::int64_t, std::string>(names->begin(), names->end());
        };
    }
    c.trackNameAtIndex = [runtime = c.runtime](std::int64_t index) -> std::optional<std::string> {
        // The lookup takes an int while session indices are 64-bit. An index of 2147483648 would
        // change value in the cast and could name another header, so anything outside 0 to
        // 2147483647 yields nothing.
        if (index < 0 || index > std::numeric_limits<int>::max()) return std::nullopt;
        return AXLogicProElements::trackNameAtIndex(static_cast<int>(index), runtime);
    };
    // Asks the registry on each call and keeps no earlier answer, so a binding that changes during
    // the request is seen.
    c.resolveBinding = [registry = dependencies.targetRegistry](const std::string& reference) {
        return registry->resolveBinding(reference);
    };

    // The rename and its inverse go through the tracks tool's exact rename, past its dialog gate: this
    // request has passed its own.
    ExactTrackNameAdapter::TrackRenameCall trackRename =
        [tracks = TrackDispatcher::Dependencies::live(dependencies).internal()](const nlohmann::json& params) {
            return TrackDispatcher::handle("rename", params, tracks);
        };
    // The forward rename and the inverse below share this one trackRename, so both take the same
    // path through the track dispatcher.
    const ExactTrackNameAdapter::RenameServices services{trackRename, dependencies.targetRegistry,
                                                          dependencies.cache};
    c.performRename = [services](const ExactTrackNameAdapter::Action& action) {
        return ExactTrackNameAdapter::rename(action, services);
    };
    c.performInverse = [trackRename](const ExactTrackNameAdapter::OwnedInverse& inverse) {
        // The wait callback really sleeps, so an inverse that waits blocks the thread running the
        // request.
        return ExactTrackNameAdapter::applyOwnedInverse(
            inverse, trackRename, {}, {}, [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); });
    };

    // The platform host, event source and keyboard are built when the panel is driven, not when
    // the collaborators are made, so a request that ends earlier never creates them.
    c.runPanel = [runtime = c.runtime](const AXElement& window, const std::string& document,
                                       const std::filesystem::path& file) {
        auto host = platform::PlatformHost::live();
        auto events = host->events();
        auto keyboard = MIDITrackExportPanel::Keyboard::live(
            ChannelsLive::cgEventRuntime(events, host->inputSources(), [] { return std::vector<std::string>{}; }),
            events);
        // The checkpoint is handed over as a callback, so the panel can ask again at any step
        // instead of relying on one answer taken at the start.
        MIDITrackExportPanel::Panel panel(window, document, runtime, std::move(keyboard),
                                          [] { return MIDITrackNativeHold::checkpointPermitsRead(); });
        return panel.exportTo(file);
    };
    return c;
}

NativeMIDIExportProvider provider(const HandlerDependencies& dependencies) {
    // Repeats the test in liveCollaborators so that a server lacking either service gets an empty
    // function, which a caller can detect up front, instead of a provider whose every request
    // fails.
    if (!dependencies.poller || !dependencies.targetRegistry) return {};
    // Holds its own copy of the dependencies, as the returned function outlives this call.
    return [dependencies](const MIDITrackExportRequest& request)
               -> std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError> {
        auto collaborators = liveCollaborators(dependencies, request.projectRef);
        if (!collaborators)
            return std::unexpected(MIDITrackFileExport::ProviderError{
                Error{MIDITrackFileExport::OtherFailure{"the export session has no population reader"}}});
        // One fresh session for this request, dropped with it.
        auto session = Session::make(std::move(*collaborators));
        // The local session pointer stays alive until exportTrack returns, so the operations bound
        // to it remain usable throughout. Its hold, bindings and rename state are never reused by
        // a later request.
        return MIDITrackFileExport::exportTrack(request.projectRef, request.targetRef, request.path,
                                                request.allowTemporaryTrackRename, session->operations());
    };
}

} // namespace corvane::MIDITrackExportProvider
