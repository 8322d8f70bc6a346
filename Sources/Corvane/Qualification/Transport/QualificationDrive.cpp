// One qualification run against a child server: the run-level probes, then each requested
// operation's write-and-restore recipe where one is routed and its
// probe and independent read-back, then health and catalogue again and the child's shutdown.

#include "Corvane/Qualification/Transport/QualificationJudgementReading.hpp"
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include <thread>

namespace corvane {

using json = nlohmann::json;
namespace Reading = QualificationJudgementReading;

// The real sleep and wall clock. The drive takes its pauses through a Runtime, so another one can
// replace both without changing the steps.
QualificationTransport::Runtime QualificationTransport::Runtime::live() {
    return {[](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); },
            [] { return std::chrono::system_clock::now(); }};
}

// Puts the label in front and separates a timeout from other errors: with the label "independent
// readback" the text starts "independent readback timeout: " or "independent readback failed: ".
std::string QualificationTransport::failureText(const QualificationTransportError& error, const std::string& label) {
    const bool timedOut = error.kind == QualificationTransportError::Kind::requestTimeout;
    return label + (timedOut ? " timeout: " : " failed: ") + error.description();
}

// The tempo sits at data.state.tempo. Text that does not parse, a missing level and a missing
// number all end in the same protocol violation, so callers never get a made-up tempo.
QualificationTransport::Result<double> QualificationTransport::readTransportTempo(std::string_view text,
                                                                                  const std::string& label) {
    auto payload = Reading::parseObject(text);
    std::optional<double> tempo;
    if (payload)
        if (const json* data = Reading::object(*payload, "data"))
            if (const json* state = Reading::object(*data, "state")) tempo = Reading::number(*state, "tempo");
    if (!tempo)
        return std::unexpected(
            QualificationTransportError::protocolViolation(label + ": logic://transport/state did not report tempo"));
    return *tempo;
}

// Text that does not parse answers false, so an unreadable reply cannot serve as proof that no
// write was attempted.
bool QualificationTransport::writeAttemptedIsFalse(std::string_view text) {
    auto payload = Reading::parseObject(text);
    return payload && Reading::boolean(*payload, "write_attempted") == false;
}

namespace {

// What the steps gather along the way. Drive copies it into its result only after every step has
// succeeded and the child has exited cleanly, so half-filled state does not get out.
struct DriveState {
    QualificationHandshake handshake;
    QualificationTransport::HealthProbe health;
    QualificationTransport::CatalogRead catalog;
    QualificationTransport::TraceRoundTrip trace;
    QualificationTransport::NegativeProbe negative;
    std::string healthAfter;
    std::string catalogAfter;
    std::map<std::string, QualificationOperationResult> results;
    std::vector<QualificationMutationRestoreRecord> records;
};

// Compares exact spellings; any other locale text makes drive ask for health again.
bool expectedLocale(const std::string& locale) { return locale == "en-US" || locale == "ko-KR"; }

} // namespace

// Launches the child, runs the steps in a fixed order, shuts the child down and only then decides
// whether to return a result or an error. An operation that fails is recorded in its own result
// and does not end the run; a failed run-level step does.
QualificationTransport::Result<QualificationDriveResult> QualificationTransport::drive(const QualificationDriveRequest& request) const {
    QualificationSubprocessSession session(request, requestTimeout, shutdownGrace);
    if (auto launched = session.launch(); !launched) return std::unexpected(launched.error());

    DriveState run;
    // The steps run inside a lambda so that an early return leaves only the lambda. The code after
    // it still collects the unanswered requests and shuts the child down.
    auto steps = [&]() -> Result<void> {
        auto handshake = performHandshake(session);
        if (!handshake) return std::unexpected(handshake.error());
        run.handshake = *handshake;

        auto health = probeHealth(session, 2, "health_before");
        if (!health) return std::unexpected(health.error());
        run.health = std::move(*health);
        // Up to six more tries, each after 1.5 seconds, so at most 9 seconds of pauses. Ids 900 to
        // 905 keep these tries clear of the fixed ids below 10. If the locale is still not an
        // expected one, the run goes on with the last answer, and it is left to the later checks
        // to judge it.
        for (std::int64_t retry = 900; retry <= 905 && !expectedLocale(run.health.health.logicProUILocale); ++retry) {
            pause(std::chrono::milliseconds(1500));
            auto again = probeHealth(session, retry, "health_before_retry");
            if (!again) return std::unexpected(again.error());
            run.health = std::move(*again);
        }

        auto catalog = readCatalog(session, 3, "catalog_before");
        if (!catalog) return std::unexpected(catalog.error());
        run.catalog = std::move(*catalog);
        auto trace = traceRoundTrip(session, 4);
        if (!trace) return std::unexpected(trace.error());
        run.trace = std::move(*trace);
        // Id 8 is fixed because driveOperation later names it as the request id of the rename
        // operation's probe.
        auto negative = probeNegativeFailClosed(session, 8);
        if (!negative) return std::unexpected(negative.error());
        run.negative = std::move(*negative);
        (void)seedSaga(session, 9);

        // The run-level probes use the ids below 10, so the operations are numbered from here.
        // driveOperation moves next forward by reference.
        std::int64_t next = 10;
        std::string traceID = run.trace.traceDetail.traceID;
        // A run that writes gives back what it found, as each cycle gives back what it wrote.
        std::optional<FoundState> found;
        for (const auto& spec : request.operations) {
            // Building a route sends nothing, so it serves as a plain test here. The state is read
            // just before the first operation that has a recipe and, once held, is not read again;
            // a run without recipes skips both this and the give-back.
            if (!found && routedRecipe(spec)) found = readFoundState(session);
            auto result = driveOperation(session, spec, next, traceID, run.trace.seed, run.negative, run.records);
            // The key is read before the move takes effect, since std::move is only a cast and the
            // assignment runs after the lookup. A repeated operation replaces its earlier result.
            run.results[result.operationID] = std::move(result);
        }
        if (found) {
            // A write a cycle gave up on may still land: its answer comes first, then the give-back.
            auto unanswered = session.awaitLateAnswers(QualificationSubprocessSession::Clock::now() +
                                                       std::chrono::duration_cast<QualificationSubprocessSession::Clock::duration>(
                                                           std::chrono::duration<double>(lateAnswerWait)));
            // A failed give-back fails the whole run, even if each operation passed, because the
            // project may not be as it was found.
            if (auto failure = giveBackFoundState(session, *found, unanswered))
                return std::unexpected(QualificationTransportError::protocolViolation(*failure));
        }

        // The ids below are the ones actually sent: a planned id already written steps to the next free one.
        next = session.firstUnwrittenID(next);
        auto after = probeHealth(session, next, "health_after");
        if (!after) return std::unexpected(after.error());
        run.healthAfter = std::move(after->stableJSON);
        // Health normally took next itself, so the search starts one further on: with health at
        // 212, the catalogue gets 213 unless that id has already been written.
        auto catalogAfter = readCatalog(session, session.firstUnwrittenID(next + 1), "catalog_after");
        if (!catalogAfter) return std::unexpected(catalogAfter.error());
        run.catalogAfter = std::move(catalogAfter->stableJSON);
        return {};
    }();

    // A request still unanswered now, or one the child answered at its deadline while its work went
    // on, is what a forced stop of the child is owed to.
    std::string late;
    // Collected before shutdown, while the session can still tell which requests are open; the
    // names are needed only if the child has to be stopped by force.
    auto owed = session.unansweredRequests();
    for (auto& running : stillRunningRequests(session)) owed.push_back(std::move(running));
    for (const auto& request : owed) late += (late.empty() ? "" : ", ") + request;
    auto outcome = session.shutdown();
    if (!outcome) return std::unexpected(outcome.error());
    // When a step failed and the child ended by itself with a non-zero status, that exit is
    // reported in place of the step's error, as the likelier cause. After a forced stop the status
    // says nothing of the kind, so the step's error stands.
    if (!steps) {
        if (!outcome->forced && outcome->status != 0)
            return std::unexpected(QualificationTransportError::nonZeroExit(outcome->status, session.stderrText()));
        return std::unexpected(steps.error());
    }
    // The steps all succeeded, yet a child that had to be forced to stop still fails the run, and
    // the error lists the requests it was still owing.
    if (outcome->forced) return std::unexpected(QualificationTransportError::shutdownTimeout(late));
    if (outcome->status != 0)
        return std::unexpected(QualificationTransportError::nonZeroExit(outcome->status, session.stderrText()));

    QualificationDriveResult result;
    result.handshake = run.handshake;
    result.health = run.health.health;
    result.catalog = run.catalog.snapshot;
    result.expectedOperationCount = request.expectedOperationCount;
    result.traceList = run.trace.traceList;
    result.traceDetail = run.trace.traceDetail;
    // Pairs the health and catalogue texts from before the operations with those read after them,
    // so the negative check can see whether the catalogue changed during the run.
    result.negative = QualificationNegativeResult{run.negative.toolIsError, run.negative.state, run.negative.error,
                                                  run.negative.writeAttempted, run.health.stableJSON, run.healthAfter,
                                                  run.catalog.stableJSON, run.catalogAfter};
    result.observedLocale = run.health.health.logicProUILocale;
    result.operationResults = std::move(run.results);
    result.wireFrames = session.framesTranscript();
    result.mutationRestoreRecords = std::move(run.records);
    return result;
}

// Chooses a recipe by operation id, first match first, and returns it unstarted, or nullopt if the
// operation has none. The number beside each recipe is the count of ids to skip when it fails.
std::optional<QualificationTransport::RoutedRecipe> QualificationTransport::routedRecipe(const OperationSpec& spec) const {
    using S = QualificationSubprocessSession;
    auto route = [&](auto recipe, std::int64_t block) {
        // The closure keeps this and a reference to spec, so a RoutedRecipe must not outlive
        // either. The recipe itself is copied in.
        return RoutedRecipe{[this, &spec, recipe](S& session, std::int64_t first) { return recipe(*this, session, first, spec); },
                            block};
    };
    using T = QualificationTransport;
    using O = OperationSpec;
    // The recipe lambdas have one common signature; what differs between related operations, here
    // the field "name", is fixed inside the lambda.
    if (spec.id == OperationID::tracksRename)
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runTrackFieldRecipe(s, n, o, "name"); }, 20);
    if (spec.id == OperationID::transportSetTempo)
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runTempoRecipe(s, n, o); }, 14);
    if (barRecipeOperations().contains(spec.id))
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runGotoBarRecipe(s, n, o); }, 14);
    // The looked-up key is copied into a string owned by the closure, so the recipe does not
    // depend on the table's storage when it runs later.
    if (auto flag = toggleRecipeKeys().value(spec.id))
        return route([key = std::string(*flag)](const T& t, S& s, std::int64_t n, const O& o) { return t.runToggleRecipe(s, n, o, key); },
                     12);
    if (auto motion = motionRecipeFlags().value(spec.id))
        return route([m = *motion](const T& t, S& s, std::int64_t n, const O& o) { return t.runTransportMotionRecipe(s, n, o, m); },
                     32);
    if (auto step = seekRecipeDirections().value(spec.id))
        return route([d = *step](const T& t, S& s, std::int64_t n, const O& o) { return t.runExactPositionRecipe(s, n, o, d); }, 24);
    if (auto direction = historyRecipeDirections().value(spec.id))
        return route([d = *direction](const T& t, S& s, std::int64_t n, const O& o) { return t.runHistoryRecipe(s, n, o, d); }, 40);
    if (spec.id == OperationID::navigateGotoMarker)
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runGotoMarkerRecipe(s, n, o); }, 60);
    if (auto mode = markerStagedRecipeModes().value(spec.id))
        return route([m = *mode](const T& t, S& s, std::int64_t n, const O& o) { return t.runStagedMarkerRecipe(s, n, o, m); }, 60);
    if (spec.id == OperationID::navigateCreateMarker)
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runCreateMarkerRecipe(s, n, o); }, 40);
    if (spec.id == OperationID::tracksSelect)
        return route([](const T& t, S& s, std::int64_t n, const O& o) { return t.runSelectionRecipe(s, n, o); }, 14);
    if (auto field = stripValueRecipeKeys().value(spec.id))
        return route([f = std::string(*field)](const T& t, S& s, std::int64_t n, const O& o) { return t.runTrackValueRecipe(s, n, o, f); },
                     12);
    if (auto trackFlag = trackFlagRecipeKeys().value(spec.id))
        return route([f = std::string(*trackFlag)](const T& t, S& s, std::int64_t n, const O& o) { return t.runTrackFlagRecipe(s, n, o, f); },
                     12);
    return std::nullopt;
}

// Runs one operation in three stages that share the id counter: its recipe if it has one, its
// plain probe, and an independent read of its resource. Nothing is returned as an error; failures
// go into the result, where qualificationStatus reads them.
QualificationOperationResult QualificationTransport::driveOperation(QualificationSubprocessSession& session,
                                                                    const OperationSpec& spec, std::int64_t& next,
                                                                    std::string& traceID, const TraceSeed& seed,
                                                                    const NegativeProbe& negative,
                                                                    std::vector<QualificationMutationRestoreRecord>& records) const {
    QualificationOperationResult r;
    r.operationID = std::string(rawValue(spec.id));
    r.tool = std::string(rawValue(spec.tool));
    r.command = spec.command;
    r.mutability = spec.mutability;
    r.verification = spec.verification;
    r.deadline = spec.deadline;

    // The write-and-restore recipe, where one is routed; a failed one skips its whole block of ids.
    std::optional<Result<RecipeOutcome>> recipe;
    std::int64_t failureBlock = 0;
    // Earlier requests may have been sent beyond the planned counter, so the counter steps to a
    // free id before the recipe starts.
    next = session.firstUnwrittenID(next);
    if (auto routed = routedRecipe(spec)) {
        recipe = routed->run(session, next);
        failureBlock = routed->failureBlock;
    }
    if (recipe && *recipe) {
        // The record is copied into the run's list first and moved into the result afterwards; the
        // other order would put an emptied record in the list.
        records.push_back((*recipe)->record);
        r.mutationRestore = std::move((*recipe)->record);
        next = (*recipe)->nextID;
    } else if (recipe) {
        // After a failure there is no nextID to continue from, so the block is skipped instead: a
        // tempo recipe begun at 10 with a block of 14 resumes at 24 or the first free id after it.
        // The plain probe is still sent.
        r.mutationRestoreRefusal = failureText(recipe->error(), "phase_b recipe");
        // A failed recipe may have gone past its block (waiting reads, cleanups); those ids stay used.
        next = session.firstUnwrittenID(next + failureBlock);
    }

    std::optional<std::string> response;
    std::optional<bool> isError;
    std::optional<std::string> probeFailure;
    // The run-level probes already sent these two operations; their answers stand as the probes.
    if (spec.id == OperationID::systemSagaExecute) {
        // The ids name the requests that really carried these answers. Nothing is sent in these
        // two branches, so next stays where it is.
        r.requestID = "5";
        response = seed.text;
        isError = seed.toolIsError;
    } else if (spec.id == OperationID::tracksRename) {
        r.requestID = "8";
        response = negative.text;
        isError = negative.toolIsError;
    } else {
        if (spec.id == OperationID::systemGetTrace || spec.id == OperationID::systemListRecentTraces) {
            // The trace operations need a trace to look up, so one is prepared first and two ids
            // are set aside for it.
            prepareTrace(session, next, traceID);
            next += 2;
        }
        std::optional<std::string> snapshotID;
        std::int64_t probeID = next;
        if (spec.id == OperationID::projectPlanSessionRepair) {
            // The probe takes the id two further on, leaving next and next + 1 for the snapshot.
            // If no snapshot comes back the probe is sent all the same, without one.
            if (auto snapshot = sessionInspectionSnapshot(session, next)) snapshotID = *snapshot;
            probeID = next + 2;
        }
        probeID = session.firstUnwrittenID(probeID);
        const std::string label = "operation_probe." + r.operationID;
        r.requestID = std::to_string(probeID);
        auto tool = callTool(probeID, r.tool, r.command, probeParameters(spec, traceID, snapshotID), label, std::nullopt, session);
        if (tool) {
            auto text = textContent(label, tool->content);
            if (text) {
                response = std::move(*text);
                // A reply without the flag counts as a success, as MCP defines it; the flag stays
                // unset only when no text was obtained.
                isError = tool->isError.value_or(false);
            } else {
                probeFailure = failureText(text.error(), "operation request");
            }
        } else {
            probeFailure = failureText(tool.error(), "operation request");
        }
        next = probeID + 1;
    }

    next = session.firstUnwrittenID(next);
    const std::string uri = readbackResource(spec);
    // The id goes into the label, so each readback has its own name, such as
    // operation-readback-24, and the evidence can be matched to its request.
    const std::string readbackLabel = "operation-readback-" + std::to_string(next);
    r.readbackSource = uri;
    r.readbackRequestID = readbackLabel;
    std::optional<std::string> readbackFailure;
    // The readback is made even when the probe failed, so the result shows both sides.
    auto contents = readResource(next, uri, readbackLabel, std::nullopt, session);
    if (!contents) {
        // The first content entry must carry the very uri that was asked for and hold text;
        // anything else is treated as a missing readback, not as data.
        readbackFailure = failureText(contents.error(), "independent readback");
    } else if (contents->empty() || contents->front().uri != uri || !contents->front().text) {
        readbackFailure = failureText(QualificationTransportError::protocolViolation(readbackLabel + ": missing readback content"),
                                      "independent readback");
    } else {
        r.readbackData = *contents->front().text;
    }
    next += 1;

    if (response) {
        // Decoding comes before the move below, which empties response. If it yields nothing,
        // state and error stay unset and a mutating operation cannot count as refused.
        if (auto decoded = decodeOperationProbe(*response, spec.id)) {
            r.state = decoded->state;
            r.error = decoded->error;
            r.hint = decoded->hint;
            r.writeAttempted = decoded->writeAttempted;
        }
        r.responseData = std::move(response);
        r.isError = isError;
    }
    // When both failed, the probe's failure is kept and the readback's is dropped; either one
    // makes the case failed.
    r.failureReason = probeFailure ? probeFailure : readbackFailure;
    return r;
}

} // namespace corvane
