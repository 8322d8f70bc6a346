#pragma once

// The qualification run's MCP client over one child server session: the initialize handshake,
// one request and its response with strict envelope checks, tool texts decoded into their reply
// shapes, and the run-level probes (health, catalogue, trace round trip, fail-closed negative
// probe, saga seed). Every exchange leaves its request and response in the session's transcript
// under the caller's label, and every failure's detail begins with that label.

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/Registry/OperationSpec.hpp"
#include "Corvane/Qualification/Model/QualificationCase.hpp"
#include "Corvane/Qualification/Transport/QualificationRoutingTables.hpp"
#include "Corvane/Qualification/Transport/QualificationReplyShapes.hpp"
#include "Corvane/Qualification/Transport/QualificationSubprocessSession.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class QualificationTransport {
  public:
    template <class T> using Result = std::expected<T, QualificationTransportError>;

    struct ToolResult {
        std::vector<QualificationReplies::ToolCallResult::Content> content;
        std::optional<bool> isError;
    };
    struct HealthProbe {
        QualificationHealth health;
        std::string stableJSON;
    };
    struct CatalogRead {
        OperationCatalogSnapshot snapshot;
        std::string stableJSON;
    };
    struct TraceSeed {
        bool toolIsError = false;
        QualificationReplies::OperationProbeResult reply;
        std::string text;
    };
    struct NegativeProbe {
        bool toolIsError = false;
        std::string state;
        std::string error;
        bool writeAttempted = false;
        std::string text;
    };
    struct TraceRoundTrip {
        TraceSeed seed;
        QualificationTraceList traceList;
        QualificationTraceDetail traceDetail;
    };

    double handshakeTimeout = 45;
    double requestTimeout = 10;
    double shutdownGrace = 1;
    /// How long a run that wrote waits, before it gives the project back, for the answers to requests
    /// its recipes gave up on: such a write may still land (the short deadline class's write timeout).
    double lateAnswerWait = 30;

    /// What the drive waits with and the clock it ages timestamps by; tests put virtual time in
    /// their place.
    struct Runtime {
        std::function<void(std::chrono::nanoseconds)> sleep;
        std::function<Date()> now;
        static Runtime live();
    };
    Runtime runtime = Runtime::live();

    // The drive.
    /// Runs the child through the run-level probes, then every requested operation's probe and
    /// independent read-back, then health and catalogue again; fails with the error that stopped the
    /// run, never with a partial result.
    Result<QualificationDriveResult> drive(const QualificationDriveRequest& request) const;
    /// "label timeout: text" for a request timeout, else "label failed: text".
    static std::string failureText(const QualificationTransportError& error, const std::string& label);
    static Result<double> readTransportTempo(std::string_view text, const std::string& label);
    static bool writeAttemptedIsFalse(std::string_view text);

    // Client.
    Result<QualificationHandshake> performHandshake(QualificationSubprocessSession& session) const;
    Result<QualificationReplies::InitializeResult> initialize(std::int64_t id, const nlohmann::json& params,
                                                             const std::string& label, std::optional<double> timeout,
                                                             QualificationSubprocessSession& session) const;
    Result<ToolResult> callTool(std::int64_t id, const std::string& tool, const std::string& command,
                                const nlohmann::json& params, const std::string& label, std::optional<double> timeout,
                                QualificationSubprocessSession& session) const;
    Result<std::vector<QualificationReplies::ResourceReadResult::Content>>
    readResource(std::int64_t id, const std::string& uri, const std::string& label, std::optional<double> timeout,
                 QualificationSubprocessSession& session) const;
    static Result<std::string> textContent(const std::string& label,
                                           const std::vector<QualificationReplies::ToolCallResult::Content>& content);
    template <class T> static Result<T> decodeTyped(const std::string& text, const std::string& label);
    /// Lenient: a text that does not decode gives no probe fields and no error.
    static std::optional<QualificationReplies::OperationProbeResult> decodeOperationProbe(const std::string& text,
                                                                                         OperationID operation);

    // Run-level probes.
    Result<HealthProbe> probeHealth(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const;
    static Result<std::string> stableHealthJSON(const std::string& text, const std::string& label);
    Result<CatalogRead> readCatalog(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const;
    static Result<std::string> stableCatalogJSON(const std::string& text, const std::string& label);
    Result<std::vector<QualificationTraceEntry>> listRecentTraces(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<TraceSeed> seedTrace(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<QualificationTraceDetail> getTrace(QualificationSubprocessSession& session, std::int64_t id,
                                              const std::string& traceID) const;
    /// The traces of `after` not in `before` that are traced saga executions with events.
    static std::vector<QualificationTraceEntry> newSagaExecuteTraces(const std::vector<QualificationTraceEntry>& before,
                                                                     const std::vector<QualificationTraceEntry>& after);
    static Result<void> checkTraceDetail(const QualificationTraceEntry& entry, const QualificationTraceDetail& detail);
    /// The round trip with the ids `firstID` to `firstID` + 3: list, seed, list, read.
    Result<TraceRoundTrip> traceRoundTrip(QualificationSubprocessSession& session, std::int64_t firstID) const;
    Result<NegativeProbe> probeNegativeFailClosed(QualificationSubprocessSession& session, std::int64_t id) const;
    Result<std::optional<bool>> seedSaga(QualificationSubprocessSession& session, std::int64_t id) const;

    // Operation probes: what each probe sends and which resource reads its effect back.
    /// A mutating operation always sends only the no-write marker, which no parameter contract lists,
    /// so the child's strict check refuses it before the operation runs.
    static nlohmann::json probeParameters(const OperationSpec& spec, const std::string& traceID,
                                          const std::optional<std::string>& snapshotID);
    static std::string readbackResource(const OperationSpec& spec);
    /// Seeds a trace (id `firstID`) and lists the traces (`firstID` + 1); `traceID` becomes the first
    /// listed trace when the list succeeds and is not empty. Never fails; the next id is `firstID` + 2.
    void prepareTrace(QualificationSubprocessSession& session, std::int64_t firstID, std::string& traceID) const;
    /// A snapshot id from the child's inspection of the session (ids `firstID` and, on a retry, + 1).
    Result<std::string> sessionInspectionSnapshot(QualificationSubprocessSession& session, std::int64_t firstID) const;
    Result<std::string> seedSessionInspection(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& inspection) const;
    struct OperationCall {
        std::optional<bool> isError;
        std::string text;
    };
    Result<OperationCall> callOperationWithoutParams(std::int64_t id, const std::string& label,
                                                     QualificationSubprocessSession& session, const OperationSpec& spec) const;

    // Routing tables.
    enum class HistoryDirection { undo, redo };
    enum class MarkerStagedMode { rename, delete_ };
    static const QualificationOperationSet& barRecipeOperations();
    static const QualificationOperationTable<int>& seekRecipeDirections();
    static const QualificationOperationTable<std::string_view>& toggleRecipeKeys();
    static const QualificationOperationTable<HistoryDirection>& historyRecipeDirections();
    static const QualificationOperationTable<MarkerStagedMode>& markerStagedRecipeModes();
    static const QualificationOperationTable<bool>& motionRecipeFlags();
    static const QualificationOperationTable<std::string_view>& stripValueRecipeKeys();
    static const QualificationOperationTable<std::string_view>& trackFlagRecipeKeys();
    static const QualificationOperationSet& trackCreationOperations();
    static const std::vector<std::string_view>& unsafeWithheldReasons();

    // Observed-state comparison and read-only verdicts. Pure over JSON texts or parsed payloads (a
    // payload is a top-level object); nothing throws; none means not comparable or not proven, and
    // the caller decides what that is worth.
    enum class TransportMotion { stopped, paused, moving };
    /// The earlier observation first: true same state, false different state, none not comparable.
    static std::optional<bool> observedStatesMatch(OperationID operation, const nlohmann::json& earlier,
                                                   const nlohmann::json& later);
    static std::optional<std::vector<std::string>> trackRefs(const nlohmann::json& payload);
    static std::optional<nlohmann::json> dataRow(const nlohmann::json& payload, std::int64_t index);
    static std::optional<std::vector<std::string>> selectedTrackRefs(const nlohmann::json& rows);
    static std::optional<nlohmann::json> dataState(const nlohmann::json& payload);
    static std::optional<std::int64_t> barNumber(const nlohmann::json& payload);
    static std::optional<std::vector<std::string>> markerNames(const nlohmann::json& payload);
    static std::optional<TransportMotion> transportMotion(std::string_view text);
    static std::optional<std::string> stoppedPosition(const nlohmann::json& payload);
    static std::optional<std::string> shiftedBarPosition(const std::string& position, std::int64_t bars);
    /// An unreadable text is unsafe.
    static bool responseIsUnsafe(std::string_view text);
    static bool responseIsVerified(std::string_view text);
    static std::optional<bool> semanticVerdict(std::string_view operationID, std::string_view response,
                                               std::string_view readback);
    static bool healthReadbackMatches(std::string_view response, std::string_view readback);
    static std::optional<QualificationDeferral> readbackDeferral(std::string_view operationID);
    static std::string readOnlyRefusalReason(const std::optional<std::string>& error, const std::optional<std::string>& hint);

    // Readback judgement of write-and-restore records.
    /// The first readback that is no readable, unoccluded, verified envelope, as "label: problem".
    static std::optional<std::string> checkReadbackEnvelope(const QualificationMutationRestoreRecord& record);
    static bool mutationEffectObserved(const QualificationMutationRestoreRecord& record);
    static bool compareRestoredState(const QualificationMutationRestoreRecord& record);
    static bool readSuccessState(std::string_view text);
    /// A transport readback live and no older than the short deadline class allows.
    static bool stagingReadbackIsFresh(std::string_view text);

    // The write-and-restore cycle.
    struct RecipeOutcome {
        QualificationMutationRestoreRecord record;
        std::int64_t nextID = 0;
    };
    struct TrackReading {
        std::string value;
        std::string trackRef;
        std::string text;
    };
    /// The cache refresh (id `id`, its outcome ignored), then the resource (id `id` + 1); the text of
    /// the first content, which must carry exactly that URI.
    Result<std::string> readRefreshed(QualificationSubprocessSession& session, std::int64_t id, const std::string& uri,
                                      const std::string& label) const;
    Result<TrackReading> readRefreshedTrack(QualificationSubprocessSession& session, std::int64_t id, std::int64_t index,
                                            const std::string& field, const std::string& label) const;
    Result<std::string> readRefreshedTransportState(QualificationSubprocessSession& session, std::int64_t id,
                                                    const std::string& label) const;
    /// A "state" text decides ("C" is a failure); else a Boolean "success" negated; else a failure.
    static bool responseReportsFailure(std::string_view text);
    /// Writes the probe value into the first track's `field`, proves it, writes the old value back and
    /// proves that; ids `firstID` to `firstID` + 7, cleanups from 900 above.
    Result<RecipeOutcome> runTrackFieldRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& spec, const std::string& field) const;

    /// Moves the tempo by 6 (up from 100 or less, else down) and back; one cleanup after an accepted write.
    Result<RecipeOutcome> runTempoRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                         const OperationSpec& spec) const;
    /// Moves the playhead 3 bars (down from bar 5 or more, else up) and back; never cleans up.
    Result<RecipeOutcome> runGotoBarRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                           const OperationSpec& spec) const;
    static Result<std::int64_t> readTransportBar(std::string_view text, const std::string& label);
    /// Calls the toggle, proves the flag flipped, calls it again and proves it back; never cleans up.
    Result<RecipeOutcome> runToggleRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                          const OperationSpec& spec, const std::string& flag) const;
    struct FlagReading {
        bool value = false;
        std::string text;
    };
    /// The flag from a fresh, live, verified transport reading only (ids `id` and `id` + 1).
    Result<FlagReading> observeTransportFlag(QualificationSubprocessSession& session, std::int64_t id, const std::string& flag,
                                             const std::string& label, DeadlineClass deadline) const;

    // Transport motion.
    struct PlayingReading {
        bool isPlaying = false;
        std::string text;
    };
    struct MotionReading {
        TransportMotion motion = TransportMotion::stopped;
        std::string text;
    };
    /// data.state.isPlaying of a live, verified, unoccluded transport reading (ids `id` and `id` + 1).
    Result<PlayingReading> readObservedIsPlaying(QualificationSubprocessSession& session, std::int64_t id,
                                                 const std::string& label) const;
    /// One reading, and while it plays a second one a tempo-derived gap later, classified together;
    /// `counter` moves past every reading that returned.
    Result<MotionReading> sampleTransportMotion(QualificationSubprocessSession& session, std::int64_t& counter,
                                                const std::string& label) const;
    /// Stages a state the write really changes, writes, proves the motion, returns the transport to
    /// its first motion and proves that; one cleanup with the return command on any later failure.
    Result<RecipeOutcome> runTransportMotionRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                                   const OperationSpec& spec, bool motionFlag) const;

    // Exact position.
    struct ProjectIdentity {
        std::string projectRef;
        std::string filePath;
        friend bool operator==(const ProjectIdentity&, const ProjectIdentity&) = default;
    };
    struct FreshPositionReading {
        std::string text;
        std::string position;
        std::string projectRef;
        std::string filePath;
    };
    /// The open project's reference and file from a live, fresh logic://project/info (one id).
    Result<ProjectIdentity> readCurrentProjectIdentity(const std::string& label, QualificationSubprocessSession& session,
                                                       std::int64_t& counter, const OperationSpec& spec) const;
    /// A stopped full position read between two equal identity reads (four ids); empties `owned` first.
    Result<FreshPositionReading> readFreshStoppedPosition(const std::string& label, const std::optional<ProjectIdentity>& expected,
                                                          std::optional<std::string>& owned,
                                                          QualificationSubprocessSession& session, std::int64_t& counter,
                                                          const OperationSpec& spec) const;
    /// Parks the playhead on its bar's first tick, steps one bar by the operation, proves it and goes
    /// back; after a failure it moves the playhead back only from a position it still owns.
    Result<RecipeOutcome> runExactPositionRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                                 const OperationSpec& spec, int barStep) const;

    // Edit history.
    /// Stages a rename of the first track (and for redo undoes it), moves the history by the
    /// operation, proves it by the name, moves it back and gives the track its own name again.
    Result<RecipeOutcome> runHistoryRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                           const OperationSpec& spec, HistoryDirection direction) const;
    /// Renames the track back while a fresh reading still shows the probe name on it (ids from
    /// `counter` + 900, at most four passes); never fails.
    void restoreProbeTrackName(bool enabled, bool withheld, std::int64_t counter, QualificationSubprocessSession& session,
                               std::int64_t index, const std::string& ownName, const std::string& trackRef,
                               const std::string& probeName) const;

    // Markers.
    /// When a marker-list read may stop: after one attempt, or once the present names are all
    /// there and the absent ones all gone.
    struct MarkerListExpectation {
        bool singleRead = true;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        /// When set, the read has settled only once the list's "fetched_at" differs from this one
        /// (its JSON text): a body the cache had before a delete names rows that may have moved.
        std::optional<std::string> fetchedAtOtherThan;
        static MarkerListExpectation single() { return {}; }
        static MarkerListExpectation names(std::vector<std::string> present, std::vector<std::string> absent) {
            return {false, std::move(present), std::move(absent), std::nullopt};
        }
        static MarkerListExpectation newerThan(std::string fetchedAt) { return {false, {}, {}, std::move(fetchedAt)}; }
        /// The JSON text of a marker-list body's "fetched_at" (empty when the body has none).
        static std::string fetchedAtOf(std::string_view body);
    };
    struct MarkerListReading {
        std::int64_t count = 0;
        std::string text;
        std::int64_t idsUsed = 0;
    };
    /// Up to six refreshed reads of logic://markers 0.8 s apart until the expectation holds; the last
    /// one is returned whether or not it did.
    Result<MarkerListReading> readRefreshedMarkers(QualificationSubprocessSession& session, std::int64_t firstID,
                                                   const MarkerListExpectation& expectation, const std::string& label) const;
    /// The position in "data" of the first row named exactly `name`.
    static std::optional<std::int64_t> markerRowIndex(const std::string& name, std::string_view text);
    /// A marker a cycle created that the application named otherwise than asked: the create answer's
    /// "observed_marker_name" and "observed_marker_position", and how many rows of that name and
    /// position the list had before the create, so that only a row beyond those counts as the cycle's.
    struct AnsweredMarker {
        std::string name;
        std::string position;
        std::int64_t rowsBefore = 0;
    };
    /// The marker a create answer names, unless it carries one of the probe names (those are looked
    /// up by name) or names none; `listBefore` is the marker list read before the create.
    static std::optional<AnsweredMarker> answeredMarker(std::string_view createAnswer, std::string_view listBefore);
    /// Deletes rows named `name`, one read and one delete a pass, ids from `nextID` + 900; never fails.
    void removeProbeMarkers(std::int64_t nextID, QualificationSubprocessSession& session, const std::string& name,
                            const OperationSpec& spec) const;
    Result<RecipeOutcome> runGotoMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& spec) const;
    Result<RecipeOutcome> runStagedMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                                const OperationSpec& spec, MarkerStagedMode mode) const;
    Result<RecipeOutcome> runCreateMarkerRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                                const OperationSpec& spec) const;

    // Track rows: selection, values and flags.
    struct TrackFlagReading {
        bool value = false;
        std::string text;
        std::int64_t idsUsed = 0;
    };
    struct TrackValueReading {
        double value = 0;
        std::string text;
        std::string trackRef;
    };
    struct SelectedRowReading {
        std::optional<std::int64_t> index;
        std::int64_t idsUsed = 2;
    };
    /// A row's Boolean field; with an expected value up to six reads 0.8 s apart until it shows.
    Result<TrackFlagReading> readRefreshedTrackFlag(QualificationSubprocessSession& session, std::int64_t firstID,
                                                    std::int64_t row, const std::string& field, const std::string& label,
                                                    std::optional<bool> expected) const;
    Result<TrackValueReading> readRefreshedTrackValue(QualificationSubprocessSession& session, std::int64_t firstID,
                                                      std::int64_t row, const std::string& field,
                                                      const std::string& label) const;
    Result<SelectedRowReading> readSelectedTrackRow(QualificationSubprocessSession& session, std::int64_t firstID,
                                                    const std::string& label) const;
    /// Writes `value` back to the track `trackRef` and describes what a re-read shows; never fails.
    std::string compensateTrackValue(QualificationSubprocessSession& session, const OperationSpec& spec,
                                     const std::string& field, std::int64_t row, const std::string& trackRef, double value,
                                     std::int64_t& counter) const;
    static const QualificationOperationSet& selectionPreconditionOperations();
    Result<RecipeOutcome> runSelectionRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                             const OperationSpec& spec) const;
    Result<RecipeOutcome> runTrackValueRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& spec, const std::string& field) const;
    Result<RecipeOutcome> runTrackFlagRecipe(QualificationSubprocessSession& session, std::int64_t firstID,
                                             const OperationSpec& spec, const std::string& field) const;

    // What a run that writes found before its first write and gives back after its last one.
    struct FoundState {
        struct SelectedRow {
            std::int64_t row = 0;
            std::string ref;
        };
        std::optional<bool> playing;
        std::optional<std::string> position;
        /// The selected rows (none, one or several) with their references; unknown when the rows could
        /// not be read or a selected row carried no reference.
        std::optional<std::vector<SelectedRow>> selection;
    };
    /// The transport and the selection before the run's first write, read with ids from 700000 up;
    /// what cannot be read is left unknown and is not given back.
    FoundState readFoundState(QualificationSubprocessSession& session) const;
    /// After the last write: a transport the run started is stopped, the playhead and the selection
    /// put back where they were found, each write proven by a read (ids from 700100 up). While
    /// `unanswered` requests or writes the child answered at its deadline may still land, the first
    /// write is a stop, sent again until the child takes it (up to `lateAnswerWait`). Returns what
    /// could not be given back, naming the requests still pending when that was the cause.
    std::optional<std::string> giveBackFoundState(QualificationSubprocessSession& session, const FoundState& found,
                                                  const std::vector<std::string>& unanswered = {}) const;
    /// "LABEL (request ID, ...)" for each mutating call the child answered "operation_timeout" with
    /// "underlying_operation_stopped" false: its write may still land.
    static std::vector<std::string> stillRunningRequests(const QualificationSubprocessSession& session);

  private:
    struct RoutedRecipe {
        std::function<Result<RecipeOutcome>(QualificationSubprocessSession&, std::int64_t)> run;
        std::int64_t failureBlock = 0;
    };
    /// The write-and-restore recipe the routing tables give `spec`, with its failure block.
    std::optional<RoutedRecipe> routedRecipe(const OperationSpec& spec) const;
    void pause(std::chrono::nanoseconds length) const {
        if (runtime.sleep) runtime.sleep(length);
    }
    Date currentTime() const { return runtime.now ? runtime.now() : std::chrono::system_clock::now(); }
    /// Deletes rows carrying one of `names`, then rows of the `answered` markers beyond those the list
    /// had before their create.
    void deleteMarkersNamed(std::int64_t nextID, QualificationSubprocessSession& session,
                            const std::vector<std::string>& names, int passes, const OperationSpec& spec,
                            const std::vector<AnsweredMarker>& answered = {}) const;
    /// One operation's probe and read-back from the id `next` on; `next` ends past the ids it used.
    QualificationOperationResult driveOperation(QualificationSubprocessSession& session, const OperationSpec& spec,
                                                std::int64_t& next, std::string& traceID, const TraceSeed& seed,
                                                const NegativeProbe& negative,
                                                std::vector<QualificationMutationRestoreRecord>& records) const;
    void cleanUpTrackField(QualificationSubprocessSession& session, std::int64_t firstID, const OperationSpec& spec,
                           const std::string& field, const TrackReading& before) const;
    template <class R>
    Result<R> sendRequest(std::int64_t id, const std::string& method, const nlohmann::json& params, const std::string& label,
                          std::optional<double> timeout, QualificationSubprocessSession& session) const;
};

} // namespace corvane
