// record_sequence up to the import: the request's checks, the notes as file events, the private
// staging of the file, the playhead put at bar 1 under the Beats display mode (and the mode put back),
// then the import routed with the staged path only.

#include "Corvane/Tools/Tracks/RecordSequence.hpp"

#include <cmath>
#include <fstream>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Library/TemporaryMIDIFile.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Channels/MIDI/NoteSequenceParser.hpp"
#include "Corvane/Core/Host/SMFTemporaryFiles.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceStore.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane::TrackDispatcher {

using nlohmann::json;

namespace {

// Used both to convert milliseconds to ticks and as the resolution given to the encoder. The two
// must agree, or every note time in the file would be scaled wrongly.
constexpr std::int64_t ticksPerQuarter = 480;
// The position that the readback is checked against after the playhead is sent to bar 1.
constexpr const char* requestedPosition = "1.1.1.1";

ToolResult plainFailure(const std::string& text) { return makeToolResult(text, true); }

ToolResult invalidParams(const std::string& message) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, message), true);
}

// Removes the staged file's directory when the command leaves, whichever way it leaves.
class StagedFile {
  public:
    // Takes over responsibility for the directory. Copying is deleted because two holders would
    // each remove the same one.
    explicit StagedFile(SMFWriter::TemporaryMIDIFile file) : file_(std::move(file)) {}
    // Runs on early returns and while an exception unwinds, so no failure path in
    // recordSequenceBody needs its own cleanup.
    ~StagedFile() { SMFWriter::TemporaryMIDIFile::remove(file_); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    const SMFWriter::TemporaryMIDIFile& file() const { return file_; }

  private:
    SMFWriter::TemporaryMIDIFile file_;
};

// An empty result means the request passed. Outputs are filled as each check succeeds, so after a
// refusal some may already be set, and an absent bar or tempo leaves the caller's default alone.
std::optional<ToolResult> checkParameters(const json& params, std::int64_t& bar, std::string& notes,
                                          std::optional<double>& tempo) {
    if (params.contains("port")) return invalidParams("port parameter not supported for record_sequence");
    if (params.contains("bar")) {
        auto value = intFromParamValue(params["bar"]);
        if (!value || *value < 1 || *value > 9999) return invalidParams("record_sequence 'bar' must be an integer in 1..9999");
        bar = *value;
    }
    if (!params.contains("notes"))
        return invalidParams("record_sequence requires 'notes' (semicolon-separated 'pitch,offsetMs,durMs[,vel[,ch]]')");
    const auto& value = params["notes"];
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
        return invalidParams("record_sequence requires 'notes' as a non-empty string");
    notes = value.get<std::string>();
    if (params.contains("tempo")) {
        auto read = readAliasedDoubleParam(params, {"tempo"});
        // The range is written as a negated "inside" test so that NaN, which fails both
        // comparisons, is refused as well. Both ends are accepted.
        if (!read || !(*read >= 5.0 && *read <= 999.0)) return invalidParams("record_sequence 'tempo' must be numeric in 5..999");
        tempo = *read;
    }
    return std::nullopt;
}

// Does nothing without a trace or a current store, so callers need not check whether tracing is
// active.
void markWriteBoundaryCrossed(const std::optional<TraceID>& trace) {
    if (!trace) return;
    if (auto store = OperationTraceStore::current()) store->record(*trace, TracePhase::writeBoundaryCrossed, {});
}

// Entries of the evidence whose keys the response does not hold yet.
void mergeEvidence(Response& response, const Response& evidence) {
    // Keys already in the response win, so evidence can add detail but never overwrite a field
    // such as success or error.
    for (const auto& [key, value] : evidence.items())
        if (!response.contains(key)) response[key] = value;
}

// Gives 0 both for a missing reading and for one without a readback. The caller reads 4 as the
// full Beats position and 1 to 3 as another display mode.
std::size_t observedComponents(const std::optional<TransportDispatcher::Reading>& reading) {
    if (!reading || !reading->carriesReadback()) return 0;
    return reading->readbackComponents.size();
}

ToolResult displayModeFailure(const std::string& error, const std::string& stage, const std::string& hint,
                              std::int64_t bar, std::int64_t noteCount, const Response& evidence) {
    Response response = {{"success", false},   {"verified", false},       {"error", error},
                         {"failure_stage", stage}, {"bar", bar},          {"note_count", noteCount},
                         {"method", "smf_import"}, {"hint", hint}};
    return encodeRecordSequenceResponse(std::move(response), evidence);
}

// Folds the evidence into the playhead's own error text when that text is a JSON object, and
// otherwise passes the text on unchanged.
ToolResult playheadFailure(const ToolResult& playhead, const Response& evidence) {
    std::string detail = playhead.text;
    if (detail.empty()) detail = "position verification unavailable";
    if (!evidence.empty()) {
        // Parsing runs with exceptions off, so plain text gives a discarded value that fails the
        // object test, and nothing is thrown.
        auto object = json::parse(detail, nullptr, false);
        if (object.is_object()) {
            for (const auto& [key, value] : evidence.items())
                if (!object.contains(key)) object[key] = value;
            detail = object.dump(); // sorted keys
        }
    }
    return plainFailure("record_sequence failed to reset playhead to bar 1 (required for accurate import): " + detail);
}

} // namespace

// Notes are parsed and checked against the file limit before conversion, and the first failure is
// returned as text.
std::expected<std::vector<SMFWriter::NoteEvent>, std::string> recordSequenceNoteEvents(const std::string& notes,
                                                                                        double tempo) {
    auto parsed = NoteSequenceParser::parse(notes);
    if (!parsed) return std::unexpected(parsed.error().description());
    if (auto cap = NoteSequenceParser::checkSMFCap(*parsed)) return std::unexpected(*cap);
    // Milliseconds to ticks: at tempo 120 this is 120 * 480 / 60000 = 0.96, so an offset of 500 ms
    // lands on tick 480, one quarter note.
    const double ticksPerMillisecond = tempo * static_cast<double>(ticksPerQuarter) / 60000.0;
    std::vector<SMFWriter::NoteEvent> events;
    events.reserve(parsed->size());
    for (const auto& note : *parsed) {
        // Adding 0.5 before the truncating cast rounds non-negative values to the nearest tick: 1
        // ms at tempo 120 is 0.96, then 1.46, then tick 1.
        auto offset = static_cast<std::int64_t>(static_cast<double>(note.offsetMs) * ticksPerMillisecond + 0.5);
        auto duration = static_cast<std::int64_t>(static_cast<double>(note.durationMs) * ticksPerMillisecond + 0.5);
        // A duration is never below one tick. At tempo 5 a 10 ms note is 0.4 ticks, which rounds
        // to 0 and is raised to 1, so its end cannot fall on its start.
        events.push_back({note.pitch, offset, std::max<std::int64_t>(duration, 1), note.velocity, note.channel});
    }
    return events;
}

ToolResult encodeRecordSequenceResponse(Response response, const Response& evidence, bool isError) {
    mergeEvidence(response, evidence);
    // dump throws when a string is not valid UTF-8, for instance in text taken from outside. That
    // becomes a plain failure instead of escaping to the caller.
    try {
        return makeToolResult(response.dump(), isError);
    } catch (const std::exception&) {
        return plainFailure("record_sequence: failed to encode JSON response");
    }
}

namespace {

// Runs the whole command up to the import. Everything that can be refused from the request alone
// is checked before the file is staged, and the file is complete before the transport is read or
// moved.
ToolResult recordSequenceBody(const json& input, ChannelRouter& router, const std::optional<TraceID>& trace,
                              const RecordSequenceRuntime& runtime, const RecordSequenceServices& services) {
    // Input that is not an object is treated as empty, so it ends in the refusal for missing
    // notes.
    const json params = input.is_object() ? input : json::object();
    std::int64_t bar = 1;
    std::string notes;
    std::optional<double> requestedTempo;
    if (auto refusal = checkParameters(params, bar, notes, requestedTempo)) return *refusal;

    // A service that was not supplied counts as no open project.
    if (!services.hasDocument || !services.hasDocument()) return plainFailure("record_sequence: No project open");
    const ProjectInfo project = services.project ? services.project() : ProjectInfo{};
    // The requested tempo wins, then a positive project tempo, then 120. A project tempo of 0 is
    // treated as unknown, since it would place every note at tick 0.
    const double tempo = requestedTempo ? *requestedTempo : (project.tempo > 0 ? project.tempo : 120.0);

    auto events = recordSequenceNoteEvents(notes, tempo);
    if (!events) return plainFailure("record_sequence: invalid 'notes' \u2014 " + events.error());
    if (events->empty())
        return plainFailure("record_sequence: 'notes' parsed to zero events (input: '" + notes + "')");
    if (events->size() > 1024)
        return plainFailure("record_sequence: too many notes (" + std::to_string(events->size()) +
                            " > 1024 max for SMF import)");
    const auto noteCount = static_cast<std::int64_t>(events->size());

    auto directory = services.stagingDirectory ? services.stagingDirectory() : std::nullopt;
    if (!directory) return plainFailure("record_sequence: temporary SMF path failed: no private temporary directory");
    auto created = SMFWriter::TemporaryMIDIFile::create(*directory);
    if (!created) return plainFailure("record_sequence: temporary SMF path failed: " + created.error().message());
    // Held until the function returns, which includes finishRecordSequenceImport, so the file
    // still exists while the import is being followed up.
    StagedFile staged(*created);
    const std::string midiFilePath = staged.file().fileURL.string();
    if (services.staged) services.staged(staged.file().fileURL);

    // Gets the same tempo that converted the notes; a different one would play the ticks at the
    // wrong speed. The target bar goes into the file, while the playhead is sent to bar 1 below.
    auto bytes = SMFWriter::encode(*events, bar, 4, 4, ticksPerQuarter, tempo);
    if (!bytes) return plainFailure("record_sequence: SMF generation failed: " + bytes.error().text());
    {
        // Written beside the final name and renamed over it, so Logic Pro never sees half a file.
        auto partial = staged.file().directoryURL / ".partial";
        std::ofstream out(partial, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        // Closed before the stream is tested, because a failed flush of buffered bytes may only
        // show at the close.
        out.close();
        std::error_code renamed;
        if (!out) return plainFailure("record_sequence: SMF generation failed: the file could not be written");
        // The error_code form reports a failed rename without throwing, so the answer can name the
        // stage.
        std::filesystem::rename(partial, staged.file().fileURL, renamed);
        if (renamed) return plainFailure("record_sequence: SMF generation failed: " + renamed.message());
    }

    // Nothing has reached Logic Pro yet: a cancelled request stops here.
    if (services.isCancelled && services.isCancelled())
        return plainFailure("record_sequence: cancelled before anything was sent to Logic Pro");

    auto transportBefore = TransportDispatcher::readLiveTransportState(router, services.transport);
    Response evidence = Response::object();
    std::optional<ControlBarDisplayMode::Lease> lease;
    // Puts the display mode back at most once and records the result in evidence. Without a lease
    // it does nothing, and the reset makes a second call harmless.
    auto restore = [&] {
        if (!lease) return;
        if (auto refused = runtime.restoreDisplayMode(*lease)) {
            evidence["display_mode_restored"] = false;
            evidence["display_mode_restore_refused"] = *refused;
        } else {
            evidence["display_mode_restored"] = true;
        }
        lease.reset();
    };

    const auto shown = observedComponents(transportBefore);
    // Only a partial readback triggers the switch. Four components already show the Beats
    // position, and zero gives nothing to judge the mode by.
    if (shown >= 1 && shown <= 3) {
        // Marked before the switch, the first step that changes Logic Pro, so the trace shows the
        // crossing even if the switch then fails.
        markWriteBoundaryCrossed(trace);
        auto outcome = runtime.switchDisplayModeToBeats();
        using Kind = ControlBarDisplayMode::Switch::Kind;
        // Not fatal: the run goes on with the original reading, and the position check below
        // decides whether it is good enough.
        if (outcome.kind == Kind::unavailable) {
            evidence["display_mode_switch_unavailable"] = outcome.reason;
        } else if (outcome.kind == Kind::unsettled) {
            evidence["display_mode_switch_unsettled"] = outcome.reason;
            // A switch that did not settle may still have changed the mode. It is restored before
            // the failure is encoded, so the response also says how the restoring went.
            if (outcome.lease) {
                evidence["display_mode_switched_from"] = outcome.lease->original;
                lease = outcome.lease;
                restore();
            }
            return displayModeFailure("display_mode_switch_unsettled", "display_mode_switch",
                                      "record_sequence stopped before moving the playhead because the control-bar "
                                      "display-mode action did not settle: " +
                                          outcome.reason,
                                      bar, noteCount, evidence);
        } else if (outcome.lease) {
            evidence["display_mode_switched_from"] = outcome.lease->original;
            lease = outcome.lease;
            // Waits up to two seconds for the readback to show all four components. The monotonic
            // clock keeps a change of system time from stretching or cutting the wait.
            const double deadline = services.monotonicSeconds() + 2.0;
            for (;;) {
                transportBefore = TransportDispatcher::readLiveTransportState(router, services.transport);
                if (observedComponents(transportBefore) == 4) break;
                // Waits are 0.05 s or whatever is left, if less: with 0.02 s remaining the next
                // wait is 0.02 s.
                const double left = deadline - services.monotonicSeconds();
                if (left <= 0) {
                    // One last reading after the deadline catches a display that settled during
                    // the final wait. If it is still partial, the check below has to deal with it.
                    transportBefore = TransportDispatcher::readLiveTransportState(router, services.transport);
                    break;
                }
                // Rounded up, so a sliver of time left still ends in a wait that reaches the deadline.
                services.sleep(std::chrono::nanoseconds(static_cast<std::int64_t>(std::ceil(std::min(0.05, left) * 1e9))));
            }
        }
    }

    ToolResult playhead = TransportDispatcher::positionReadbackRefusal(requestedPosition, transportBefore);
    // An empty text means no refusal, so only then is the playhead moved. The result is replaced
    // by one built from a readback, not from the route's answer alone.
    if (playhead.text.empty()) {
        auto moved = OperationTraceWriteBoundaryArm::withArmed(
            trace, [&] { return router.route("transport.goto_position", {{"bar", "1"}}); });
        playhead = TransportDispatcher::buildPositionVerifiedResult(moved, requestedPosition, transportBefore, router,
                                                                    services.transport);
    }
    // Comes after the position has been read back, which relies on the Beats mode, and before the
    // error checks, so a playhead failure also restores the mode and reports it.
    restore();
    if (playhead.isError) return playheadFailure(playhead, evidence);
    // The key exists only if a lease was restored, so its presence is tested before its value. A
    // playhead failure takes precedence over this one.
    if (evidence.contains("display_mode_restored") && evidence["display_mode_restored"] == false) {
        return displayModeFailure("display_mode_restore_unverified", "display_mode_restore",
                                  "record_sequence verified the playhead at 1.1.1.1 in the Beats display mode but could "
                                  "not confirm restoring the control bar's original display mode, so it did not import.",
                                  bar, noteCount, evidence);
    }

    // The regions and track count are captured before the import is routed; taken later they would
    // already include what it added. If regions cannot be listed, regionsBefore keeps its default.
    ImportContext context;
    context.bar = bar;
    context.noteCount = noteCount;
    context.events = *events;
    context.displayModeEvidence = evidence;
    if (auto regions = runtime.enumerateRegions()) context.regionsBefore = *regions;
    context.trackCountBefore = runtime.countTrackHeaders();
    // Only the file staged above is ever offered to the import.
    auto imported = router.route("midi.import_file", {{"path", midiFilePath}});
    return finishRecordSequenceImport(imported, params, context, runtime, services);
}

} // namespace

// Turns standard exceptions from the body into a failure result, so the caller gets an answer even
// when a service throws midway.
ToolResult recordSequence(const json& input, ChannelRouter& router, const std::optional<TraceID>& trace,
                          const RecordSequenceRuntime& runtime, const RecordSequenceServices& services) {
    try {
        return recordSequenceBody(input, router, trace, runtime, services);
    } catch (const std::exception& error) {
        // The staged file is already gone with the stack; what reached Logic Pro is not claimed.
        return plainFailure(std::string("record_sequence: stopped before its outcome was read back: ") + error.what());
    }
}

} // namespace corvane::TrackDispatcher
