#pragma once

// The per-track MIDI export: what it observed of the open project, how a temporary rename of a track
// whose name is shared is handed over and put back, what the export answers and how it fails, and the
// routine that turns Logic Pro's export of all MIDI tracks into exactly one track's file. The routine
// touches the interface only through the operations the export session supplies.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/Population/PopulationCensus.hpp"
#include "Corvane/Core/Host/SMFReader.hpp"
#include "Corvane/Core/Registry/ExportTemporaryFiles.hpp"

namespace corvane {

namespace MIDITrackExportPanel {
/// The export through Logic Pro's save panel could not be completed or proven.
struct Failure {
    std::string text;
    // The title of the window that was main instead of the project window (the Marker List, say),
    // when that is why the export did not start.
    std::optional<std::string> mainWindowTitle = std::nullopt;
};
} // namespace MIDITrackExportPanel

namespace MIDITrackFileExport {

struct Track {
    std::int64_t index = 0;
    std::optional<std::string> reference;
    std::string name;
    bool operator==(const Track&) const = default;
};

struct Observation {
    std::optional<std::string> projectReference;
    std::optional<std::string> projectPath;
    SessionPopulationObservation::Coverage coverage = SessionPopulationObservation::Coverage::unavailable;
    std::vector<Track> tracks;
    bool operator==(const Observation&) const = default;
};

struct TemporaryRenameReport {
    std::string originalName;
    std::string temporaryName;
    std::string restoration;
    bool operator==(const TemporaryRenameReport&) const = default;
};

struct Result {
    SMFReader::Document document;
    std::optional<TemporaryRenameReport> temporaryRename;
};

enum class TemporaryRenameCleanupStatus { restored, unconfirmed };

struct Failure {
    enum class Case {
        ambiguousTarget,
        temporaryRenameUnavailable,
        temporaryRenamePreparationUnconfirmed,
        temporaryRenameRestorationUnconfirmed,
        invalidDestination,
        destinationExists,
        unboundProject,
        incompleteTrackPopulation,
        staleTarget,
        exportCancelled,
        unreadableArtifact,
    };
    Case kind = Case::unreadableArtifact;
    std::vector<std::int64_t> collidingTrackIndices; // ambiguousTarget, temporaryRenameUnavailable
    std::string nameBeforeRename;                    // the two rename cases
    std::string temporaryName;                       // the two rename cases
    std::optional<std::string> residualName;         // the two rename cases
    TemporaryRenameCleanupStatus cleanupStatus =
        TemporaryRenameCleanupStatus::unconfirmed; // preparation case
    std::string detail;                            // the two rename cases
    std::optional<std::string> primaryFailure;     // restoration case
    std::string description() const;
    bool operator==(const Failure&) const = default;

    static Failure of(Case kind) {
        Failure failure;
        failure.kind = kind;
        return failure;
    }
};

/// The platform's cancellation of the request's work.
struct TaskCancelled {
    bool operator==(const TaskCancelled&) const = default;
};
/// Any failure of another kind, with its description.
struct OtherFailure {
    std::string description;
};

using Error = std::variant<Failure, TaskCancelled, SMFReader::ReaderError, SMFReader::TrackExtractionError,
                           MIDITrackExportPanel::Failure, OtherFailure>;

/// A failure after which the temporary rename of the track was restored.
struct RestoredTemporaryRenameFailure {
    std::string originalName;
    std::string temporaryName;
    std::string residualName;
    Error primary;
};

using ProviderError = std::variant<Error, RestoredTemporaryRenameFailure>;

std::string describe(const Error& error);

enum class RestorationKind { restored, refused };

/// What putting the original name back observed.
struct TemporaryRenameRestoration {
    RestorationKind kind = RestorationKind::refused;
    Observation observation;                 // restored: the project as observed afterwards
    std::optional<std::string> residualName; // refused: the name last seen
    std::string detail;                      // refused
    bool operator==(const TemporaryRenameRestoration&) const = default;
};

/// A verified temporary rename: the track bears `temporaryName` until `restore` runs (once).
struct TemporaryRenameLease {
    Observation observation;
    std::string originalName;
    std::string temporaryName;
    std::function<TemporaryRenameRestoration()> restore;
};

struct TemporaryRenameAcquisition {
    enum class Kind { acquired, refusedBeforeWrite, unsettled };
    Kind kind = Kind::refusedBeforeWrite;
    std::optional<TemporaryRenameLease> lease;                                              // acquired
    std::optional<std::string> residualName;                                                // unsettled
    TemporaryRenameCleanupStatus cleanupStatus = TemporaryRenameCleanupStatus::unconfirmed; // unsettled
    std::string detail;
};

/// What the export session supplies: the project observed afresh, whether an observation still holds,
/// Logic Pro's export of all MIDI tracks into the given file, and (optionally) a verified temporary rename.
struct Operations {
    std::function<std::expected<Observation, Error>()> observe;
    std::function<bool(const Observation&)> isCurrent;
    std::function<std::expected<void, Error>(const ExportTemporaryFiles::TemporaryExportFile&,
                                             const std::string&)>
        exportPanel;
    std::function<std::expected<TemporaryRenameAcquisition, Error>(
        const Observation&, const std::string& targetReference, const std::string& temporaryName)>
        acquireTemporaryRename;
    /// Whether the request was cancelled; absent: the request's cooperative checkpoint.
    std::function<bool()> cancelled;
    /// Runs a lease's restore where the export's cancellation does not reach it, and waits for it;
    /// absent: on this thread, as it is.
    std::function<TemporaryRenameRestoration(const std::function<TemporaryRenameRestoration()>&)>
        runRestoration;
    /// Where the temporary export file is made; absent: the private per-user temporary directory.
    std::function<std::expected<ExportTemporaryFiles::TemporaryExportFile, std::error_code>()>
        makeTemporaryFile;
};

/// The destination as given when it is an absolute new ".mid" path in an existing directory.
std::expected<std::filesystem::path, Failure> validatedDestination(const std::string& path);

/// The target proven within one observation.
struct BoundTarget {
    std::size_t position = 0;
    Track track;
    std::vector<std::int64_t> collidingIndices; // every index whose name is byte-equal, sorted
};
std::expected<BoundTarget, Failure> bindTarget(const Observation& observation,
                                               const std::string& projectReference,
                                               const std::string& targetReference);

/// "CRVQX-" and an upper-case UUID that no observed track bears.
std::string makeTemporaryName(const std::vector<Track>& tracks);

/// The whole regular file at `path`, never through a final link.
std::expected<std::vector<std::uint8_t>, Failure> readArtifact(const std::filesystem::path& path);

/// Writes `bytes` into a new file at `path` (never over anything); on a failed write removes only the
/// file this call created.
std::expected<void, Error> writeNewFile(const std::filesystem::path& path,
                                        const std::vector<std::uint8_t>& bytes);

/// One track's MIDI through Logic Pro's export of all MIDI tracks.
std::expected<Result, ProviderError> exportTrack(const std::string& projectReference,
                                                 const std::string& targetReference,
                                                 const std::optional<std::string>& destinationPath,
                                                 bool allowTemporaryRename, const Operations& operations);

} // namespace MIDITrackFileExport

} // namespace corvane
