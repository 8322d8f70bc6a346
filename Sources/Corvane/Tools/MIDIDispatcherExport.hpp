#pragma once

// What the native MIDI export of one track answers and how it fails, as the `logic_midi` export and
// note-read commands read them. The export itself (Logic Pro's own file export driven through its
// interface into a managed temporary file, then parsed) belongs to the provider handed in.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvane/Core/Host/SMFReader.hpp"

namespace corvane {

namespace MIDITrackExportPanel {
/// The export through Logic Pro's save panel could not be completed or proven.
struct Failure {
    std::string text;
};
} // namespace MIDITrackExportPanel

namespace MIDITrackFileExport {

struct TemporaryRenameReport {
    std::string originalName;
    std::string temporaryName;
    std::string restoration;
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
    std::vector<std::int64_t> collidingTrackIndices;  // ambiguousTarget, temporaryRenameUnavailable
    std::string nameBeforeRename;                     // the two rename cases
    std::string temporaryName;                        // the two rename cases
    std::optional<std::string> residualName;          // the two rename cases
    TemporaryRenameCleanupStatus cleanupStatus = TemporaryRenameCleanupStatus::unconfirmed; // preparation case
    std::string detail;                               // the two rename cases
    std::optional<std::string> primaryFailure;        // restoration case
    std::string description() const;

    static Failure of(Case kind) {
        Failure failure;
        failure.kind = kind;
        return failure;
    }
};

/// The platform's cancellation of the request's work.
struct TaskCancelled {};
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

} // namespace MIDITrackFileExport

struct MIDITrackExportRequest {
    std::string projectRef;
    std::string targetRef;
    std::optional<std::string> path; // export_track_midi only
    bool allowTemporaryTrackRename = false;
};

/// One call is one request-owned export session.
using NativeMIDIExportProvider = std::function<std::expected<MIDITrackFileExport::Result, MIDITrackFileExport::ProviderError>(
    const MIDITrackExportRequest&)>;

} // namespace corvane
