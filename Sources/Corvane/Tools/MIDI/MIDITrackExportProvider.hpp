#pragma once

// The request-owned custodian of one per-track MIDI export or note read. One session serves one
// request: every observation it hands the export routine is a complete, stable, project-bound track
// namespace with a physical header binding per track, pinned by a native hold from the first
// observation on; it drives the save panel at most once; and a temporary rename of the target exists
// only while it holds the rename's owned, verified inverse, is rolled back at once when the target's
// physical continuity cannot be proven, and is put back at most once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Export/MIDI/MIDITrackFileExport.hpp"
#include "Corvane/Export/MIDI/MIDITrackNativeHold.hpp"
#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "Corvane/State/SessionPopulationReport.hpp"
#include "Corvane/State/TargetReference.hpp"
#include "Corvane/Tools/MIDI/MIDIDispatcherExport.hpp"

namespace corvane {

struct HandlerDependencies;

namespace MIDITrackExportProvider {

using Error = MIDITrackFileExport::Error;
using Observation = MIDITrackFileExport::Observation;

/// What a session reaches Logic Pro and the server through. The provider fills it from the request's
/// dependencies; each operation captures what it needs, the session stores none of it.
struct Collaborators {
    /// The request's project reference: the population request's and the expected one.
    std::string projectReference;
    AXLogicProElements::Runtime runtime;
    /// The fresh population read of the whole project's tracks, without navigation.
    std::function<std::expected<SessionPopulationObservation::Capture, Error>(
        const SessionPopulationObservation::Request&)>
        capture;
    /// Absent: `SessionPopulationObservation::makeReport`.
    std::function<SessionPopulationObservation::Report(const SessionPopulationObservation::Request&,
                                                       const SessionPopulationObservation::Capture&)>
        report;
    /// Absent: the request's acquisition checkpoint.
    std::function<std::optional<SessionPopulationObservation::AcquisitionError>()> checkpoint;
    /// Every header's name by index, or nothing when any one cannot be read.
    std::function<std::optional<std::map<std::int64_t, std::string>>()> liveTrackNames;
    /// The trimmed name of the header at an index, or nothing.
    std::function<std::optional<std::string>(std::int64_t index)> trackNameAtIndex;
    /// The target registry's binding of a reference now, or nothing.
    std::function<std::optional<TargetBinding>(const std::string& reference)> resolveBinding;
    /// The verified exact-name rename; never throws.
    std::function<ExactTrackNameAdapter::Receipt(const ExactTrackNameAdapter::Action&)> performRename;
    /// An owned inverse carried out (its Mixer mirror captured again first); never throws.
    std::function<ExactTrackNameAdapter::Receipt(const ExactTrackNameAdapter::OwnedInverse&)> performInverse;
    /// Logic Pro's export of all MIDI tracks through the save panel of the project window `window`
    /// (showing `document`) into `file`.
    std::function<std::expected<void, Error>(const AXElement& window, const std::string& document,
                                             const std::filesystem::path& file)>
        runPanel;
};

/// The session's fields as the export routine cannot see them, for tests and diagnostics.
struct SessionState {
    std::optional<Observation> original;
    std::optional<Observation> current;
    bool holdPresent = false;
    std::size_t bindings = 0;
    bool exported = false;
    bool temporaryRenameActive = false;
    bool ended = false;
};

class Session : public std::enable_shared_from_this<Session> {
  public:
    explicit Session(Collaborators collaborators);
    static std::shared_ptr<Session> make(Collaborators collaborators);

    std::expected<Observation, Error> observe();
    bool isCurrent(const Observation& observation);
    std::expected<void, Error> exportPanel(const ExportTemporaryFiles::TemporaryExportFile& file,
                                           const std::string& projectPath);
    std::expected<MIDITrackFileExport::TemporaryRenameAcquisition, Error>
    acquireTemporaryRename(const Observation& observation, const std::string& targetReference,
                           const std::string& temporaryName);

    /// The four operations bound to this session, for `MIDITrackFileExport::exportTrack`.
    MIDITrackFileExport::Operations operations();

    SessionState state() const;

    /// The namespace read again through `bindings` (paired with `baseline`'s tracks by position):
    /// each header's index resolved four times around its name and its disclosure shape, sorted by
    /// index; nothing at the first failure or when two headers share an index.
    static std::optional<std::pair<Observation, std::vector<AXTrackBinding::Binding>>>
    rereadNamespace(const Observation& baseline, const std::vector<AXTrackBinding::Binding>& bindings);

    /// The target header's name as it reads between two equal stable index resolutions, or nothing.
    static std::optional<std::string> residualName(const AXTrackBinding::Binding& binding);

  private:
    struct Lease;
    MIDITrackFileExport::TemporaryRenameRestoration restore(const Lease& lease);
    ExactTrackNameAdapter::Receipt runInverse(const ExactTrackNameAdapter::OwnedInverse& inverse);
    std::optional<SessionPopulationObservation::AcquisitionError> checkpoint() const;
    bool checkpointPasses() const { return !checkpoint(); }
    bool holdIntact();
    void endUnlessLeased();
    std::unique_ptr<MIDITrackNativeHold> makeHold(const Observation& observation,
                                                  const std::vector<AXTrackBinding::Binding>& bindings);
    std::expected<Observation, Error> observeOnce();

    Collaborators c_;
    std::optional<Observation> original_;
    std::optional<Observation> current_;
    std::unique_ptr<MIDITrackNativeHold> hold_;
    std::vector<AXTrackBinding::Binding> bindings_;
    bool exported_ = false;
    bool temporaryRenameActive_ = false;
    bool ended_ = false;
};

/// The checkpoint's refusal as the export routine carries it: a cancellation as the task's, every
/// other refusal by its name.
Error acquisitionFailure(SessionPopulationObservation::AcquisitionError error);

/// The session's collaborators over the request's dependencies and the live Logic Pro; nothing when
/// the server has no state poller or target registry to observe and resolve with.
std::optional<Collaborators> liveCollaborators(const HandlerDependencies& dependencies,
                                               const std::string& projectReference);

/// The provider the MIDI tool calls: one fresh session per request, run through the export routine;
/// empty when `liveCollaborators` has nothing to build on.
NativeMIDIExportProvider provider(const HandlerDependencies& dependencies);

} // namespace MIDITrackExportProvider

} // namespace corvane
