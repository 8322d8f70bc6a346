#pragma once

// record_sequence: a note list becomes a Standard MIDI File the server stages privately, Logic Pro
// imports it at bar 1 onto a new track, and "success" is answered only when the new track's region
// has been read back within the expected bars. The staged file's directory is removed on every exit.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/ControlBarDisplayMode.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Core/Host/SMFWriter.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

namespace corvane {

class ChannelRouter;
struct HandlerDependencies;

namespace TrackDispatcher {

/// The interface steps record_sequence takes, injectable so it can run against a substitute.
struct RecordSequenceRuntime {
    std::function<std::int64_t()> countTrackHeaders;
    std::function<std::optional<std::string>(std::int64_t index)> trackNameAtIndex;
    /// The arrange area's regions in the order found, or the enumeration's error text.
    std::function<std::expected<std::vector<RegionInfo>, std::string>()> enumerateRegions;
    /// Waits 150 ms; may throw when the request is cancelled.
    std::function<void()> settle;
    std::function<ControlBarDisplayMode::Switch()> switchDisplayModeToBeats;
    /// Nothing when the lease's original mode is shown again, else the refusal reason.
    std::function<std::optional<std::string>(const ControlBarDisplayMode::Lease& lease)> restoreDisplayMode;

    static RecordSequenceRuntime live();
};

/// What else the command reads: the cache's document and project, the transport reads' runtime, the
/// clock of the display poll, the waits of the created-track check, where files are staged and the
/// request's cancellation.
struct RecordSequenceServices {
    std::function<bool()> hasDocument;
    std::function<ProjectInfo()> project;
    TransportDispatcher::Runtime transport;
    std::function<double()> monotonicSeconds;
    std::function<void(std::chrono::nanoseconds)> sleep;
    /// The directory new files are staged in; nothing when no safe directory exists.
    std::function<std::optional<std::filesystem::path>()> stagingDirectory;
    std::function<bool()> isCancelled;
    /// Told the path of every staged file (the tests watch its directory go).
    std::function<void(const std::filesystem::path& file)> staged;

    static RecordSequenceServices live(const HandlerDependencies& dependencies);
};

/// The whole command; never throws, always answers a tool result.
ToolResult recordSequence(const nlohmann::json& params, ChannelRouter& router, const std::optional<TraceID>& trace,
                          const RecordSequenceRuntime& runtime, const RecordSequenceServices& services);

/// The notes at `tempo` as file events at 480 ticks per quarter note, or the parser's message.
std::expected<std::vector<SMFWriter::NoteEvent>, std::string> recordSequenceNoteEvents(const std::string& notes,
                                                                                        double tempo);

/// The bar the imported region must end at.
std::int64_t expectedRegionEndBar(const std::vector<SMFWriter::NoteEvent>& events, std::int64_t bar,
                                  std::int64_t beatsPerBar, std::int64_t ticksPerBeat);

using Response = nlohmann::ordered_json;

struct RegionReadbackVerdict {
    enum class Kind { verified, failed, noRegions };
    Kind kind = Kind::noRegions;
    Response response;
};

/// Judges one read of the arrange area against the created track and the bar envelope.
RegionReadbackVerdict evaluateRegionReadback(const std::vector<RegionInfo>& regions, bool deltaMode,
                                             const std::vector<std::string>& keysBefore, std::int64_t createdTrack,
                                             std::int64_t expectedStartBar, std::int64_t expectedEndBar,
                                             const Response& base, const std::string& source);
/// Greatest by track index, end bar, start bar, then name in file-browser order; earlier wins a tie.
std::optional<RegionInfo> latestRegion(const std::vector<RegionInfo>& regions);
std::string regionIdentityKey(const RegionInfo& region);
/// "wrong_track_import" 3, "timing_mismatch" 2, "unreadable_readback" 1, else 0.
int readbackFailureRank(const Response& response);
/// "not-attempted", or "ignored:" and the legacy instrument parameter with the note why.
std::string legacyInstrumentNote(const nlohmann::json& params);

/// What the import stage and the read-back carry from the steps before.
struct ImportContext {
    std::int64_t bar = 1;
    std::int64_t noteCount = 0;
    std::vector<SMFWriter::NoteEvent> events;
    std::int64_t trackCountBefore = 0;
    std::optional<std::vector<RegionInfo>> regionsBefore;
    Response displayModeEvidence = Response::object();
};

/// Judges the import's answer, waits for the new track header and reads its region back.
ToolResult finishRecordSequenceImport(const ChannelResult& import, const nlohmann::json& params,
                                      const ImportContext& context, const RecordSequenceRuntime& runtime,
                                      const RecordSequenceServices& services);
/// Up to six reads of the header count, 100 ms apart, stopping at the first above the baseline.
std::int64_t awaitTrackCountDelta(std::int64_t baseline, const std::function<std::int64_t()>& countTrackHeaders,
                                  const std::function<void(std::chrono::nanoseconds)>& sleep);
/// Up to ten reads of the regions, `settle` apart; the success answer or the most telling failure.
ToolResult verifyImportedRegion(std::int64_t createdTrack, const std::optional<std::string>& createdName,
                                const ImportContext& context, const std::string& instrument,
                                const RecordSequenceRuntime& runtime);
/// The response with the evidence merged under it, compact and unsorted, error flag set.
ToolResult encodeRecordSequenceResponse(Response response, const Response& evidence, bool isError = true);

} // namespace TrackDispatcher
} // namespace corvane
