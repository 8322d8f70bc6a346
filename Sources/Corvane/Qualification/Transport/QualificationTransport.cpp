/*
 * Speaks JSON-RPC over a server session and turns the replies into typed results or protocol
 * violations. Requests go through sendRequest, which initialize, callTool and readResource wrap;
 * the probes built on these take out the text, decode it and check it. Health and catalogue
 * replies are also reduced to a stable text without the fields that vary between reads. The
 * handshake belongs at the start of a session, before the other requests. The ids already written
 * and the recorded frames are kept by the session that is passed in, not by this class.
 */
#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <chrono>

namespace corvane {

namespace {

using json = nlohmann::json;
using Direction = QualificationSubprocessSession::Direction;
namespace R = QualificationReplies;

constexpr std::size_t kMaxTextDepth = 512;

// Drops the parser's own error, so text that is not JSON and text nested beyond kMaxTextDepth look
// alike to callers, who report either under their own label.
std::optional<json> parseText(std::string_view text) {
    auto parsed = parseJSONWithDepthLimit(text, kMaxTextDepth);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

QualificationTransportError violation(const std::string& label, const std::string& what) {
    return QualificationTransportError::protocolViolation(label + what);
}

// The stable document: sorted, compact, "/" escaped, as the request frames are written.
QualificationTransport::Result<std::string> serialiseStable(const json& value, const std::string& label) {
    auto written = writeJSON(value, true);
    if (!written) return std::unexpected(violation(label, ": " + written.error().description()));
    return *written;
}

} // namespace

// Sends one request and waits for its answer, decoded as the reply type the caller names. The
// checks run in a fixed order, shape, then version and id, then error, then result, and their
// failures carry the label. The planned id is only a starting point: with 12 and 13 already
// written, a planned 12 goes out as 14.
template <class Reply>
QualificationTransport::Result<Reply> QualificationTransport::sendRequest(std::int64_t plannedID, const std::string& method,
                                                                          const json& params, const std::string& label,
                                                                          std::optional<double> timeout,
                                                                          QualificationSubprocessSession& session) const {
    // Waiting reads, cleanups (900 up), selection restores (800 up) and locale retries lie where the
    // counter later goes; a planned id already sent steps to the next free one, so no late answer to
    // an earlier request can stand for this one.
    const std::int64_t id = session.firstUnwrittenID(plannedID);
    // Fixed before the write, so the write counts against it.
    const auto deadline = QualificationSubprocessSession::Clock::now() +
                          std::chrono::duration_cast<QualificationSubprocessSession::Clock::duration>(
                              std::chrono::duration<double>(timeout.value_or(session.requestTimeout())));
    const json request = {{"id", id}, {"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    if (auto written = session.writeFrame(request, Direction::request, label); !written)
        return std::unexpected(written.error());
    auto bytes = session.awaitResponse(id, label, deadline);
    if (!bytes) return std::unexpected(bytes.error());
    // Recorded before it is looked at, so a response that fails below is still in the evidence.
    session.recordFrame(Direction::response, label, *bytes);
    auto parsed = parseText(*bytes);
    std::optional<R::RPCResponse<Reply>> response;
    if (parsed) response = R::decode<R::RPCResponse<Reply>>(*parsed);
    if (!response) return std::unexpected(violation(label, ": invalid response shape"));
    // The id is compared with the one really sent, which may be higher than the planned one.
    if (response->jsonrpc != "2.0" || response->id != id) return std::unexpected(violation(label, ": mismatched JSON-RPC envelope"));
    // An error wins over a result that comes with it.
    if (response->error)
        return std::unexpected(
            violation(label, ": rpc " + std::to_string(response->error->code) + " " + response->error->message));
    if (response->result) return std::move(*response->result);
    // An envelope with neither error nor result can still decode, and is refused here.
    return std::unexpected(violation(label, ": missing result"));
}

QualificationTransport::Result<R::InitializeResult> QualificationTransport::initialize(std::int64_t id, const json& params,
                                                                                      const std::string& label,
                                                                                      std::optional<double> timeout,
                                                                                      QualificationSubprocessSession& session) const {
    return sendRequest<R::InitializeResult>(id, "initialize", params, label, timeout, session);
}

// Sends initialize with id 1 and, only after a good reply, the initialized notification. A
// JSON-RPC notification has no id and gets no answer, so nothing is awaited for it. The server's
// name and versions are handed back as reported, without comparing the protocol version with the
// one requested.
QualificationTransport::Result<QualificationHandshake>
QualificationTransport::performHandshake(QualificationSubprocessSession& session) const {
    const json params = {{"capabilities", json::object()},
                         {"clientInfo", {{"name", "adr001b-qualification"}, {"version", "1.0"}}},
                         {"protocolVersion", "2025-11-25"}};
    auto result = initialize(1, params, "handshake", handshakeTimeout, session);
    if (!result) return std::unexpected(result.error());
    QualificationHandshake handshake{result->protocolVersion, result->serverInfo.name, result->serverInfo.version};
    const json notification = {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}};
    if (auto written = session.writeFrame(notification, Direction::notification, "notifications/initialized"); !written)
        return std::unexpected(written.error());
    return handshake;
}

// Both the command name and its params travel inside the tool's arguments. isError is passed on as
// the optional the server sent, since some callers want a refusal while others treat it as a
// failure.
QualificationTransport::Result<QualificationTransport::ToolResult>
QualificationTransport::callTool(std::int64_t id, const std::string& tool, const std::string& command, const json& params,
                                 const std::string& label, std::optional<double> timeout,
                                 QualificationSubprocessSession& session) const {
    const json call = {{"name", tool}, {"arguments", {{"command", command}, {"params", params}}}};
    auto result = sendRequest<R::ToolCallResult>(id, "tools/call", call, label, timeout, session);
    if (!result) return std::unexpected(result.error());
    return ToolResult{std::move(result->content), result->isError};
}

QualificationTransport::Result<std::vector<R::ResourceReadResult::Content>>
QualificationTransport::readResource(std::int64_t id, const std::string& uri, const std::string& label,
                                     std::optional<double> timeout, QualificationSubprocessSession& session) const {
    auto result = sendRequest<R::ResourceReadResult>(id, "resources/read", json{{"uri", uri}}, label, timeout, session);
    if (!result) return std::unexpected(result.error());
    return std::move(result->contents);
}

QualificationTransport::Result<std::string>
QualificationTransport::textContent(const std::string& label, const std::vector<R::ToolCallResult::Content>& content) {
    // Only the first text item counts, even when a later one carries the text.
    for (const auto& item : content) {
        if (item.type != "text") continue;
        // A first text item without its text ends the search, and the reply is reported as having
        // none.
        if (!item.text) break;
        return *item.text;
    }
    return std::unexpected(violation(label, ": missing text content"));
}

// Text that does not parse and JSON of the wrong shape give the same message. The body sits in
// this source file, so a type that another file decodes has to be instantiated explicitly below.
template <class T> QualificationTransport::Result<T> QualificationTransport::decodeTyped(const std::string& text, const std::string& label) {
    auto parsed = parseText(text);
    std::optional<T> decoded;
    if (parsed) decoded = R::decode<T>(*parsed);
    if (!decoded) return std::unexpected(violation(label, ": invalid typed JSON"));
    return std::move(*decoded);
}

// The catalogue has its own decoder, which takes the raw text instead of parsed JSON. C++ requires
// this specialisation to be declared before its first use, which is in readCatalog.
template <>
QualificationTransport::Result<OperationCatalogSnapshot> QualificationTransport::decodeTyped(const std::string& text,
                                                                                            const std::string& label) {
    auto decoded = decodeOperationCatalogSnapshot(text);
    if (!decoded) return std::unexpected(violation(label, ": invalid typed JSON"));
    return std::move(*decoded);
}

// These instantiations give other source files something to link against; a further reply type
// decoded elsewhere needs its own line here.
template QualificationTransport::Result<R::HealthResult> QualificationTransport::decodeTyped(const std::string&, const std::string&);
template QualificationTransport::Result<R::TraceListResult> QualificationTransport::decodeTyped(const std::string&, const std::string&);
template QualificationTransport::Result<R::TraceDetailResult> QualificationTransport::decodeTyped(const std::string&, const std::string&);
template QualificationTransport::Result<R::NegativeResult> QualificationTransport::decodeTyped(const std::string&, const std::string&);
template QualificationTransport::Result<R::OperationProbeResult> QualificationTransport::decodeTyped(const std::string&, const std::string&);
template QualificationTransport::Result<R::SessionInspectionSeed> QualificationTransport::decodeTyped(const std::string&,
                                                                                                     const std::string&);
template QualificationTransport::Result<R::SessionSeedReadRefusal> QualificationTransport::decodeTyped(const std::string&,
                                                                                                      const std::string&);

// Lets a caller try the probe shape without handling an error: text that does not fit gives an
// empty optional, and the violation with the operation's name is discarded.
std::optional<R::OperationProbeResult> QualificationTransport::decodeOperationProbe(const std::string& text, OperationID operation) {
    auto decoded = decodeTyped<R::OperationProbeResult>(text, "operation_probe." + std::string(rawValue(operation)));
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

// Health.

QualificationTransport::Result<std::string> QualificationTransport::stableHealthJSON(const std::string& text,
                                                                                    const std::string& label) {
    // Fields that can differ between two reads of an otherwise unchanged server are erased from
    // the parsed reply, and the rest is written sorted, so two results can be compared as plain
    // strings.
    auto parsed = parseText(text);
    if (!parsed) return std::unexpected(violation(label, ": invalid JSON"));
    if (!parsed->is_object()) return std::unexpected(violation(label, ": health is not an object"));
    json& health = *parsed;
    health.erase("process");
    // The type is tested first because erasing by key throws on a value that is not an object; an
    // absent key is simply ignored.
    if (auto cache = health.find("cache"); cache != health.end() && cache->is_object()) cache->erase("transport_age_sec");
    if (auto mcu = health.find("mcu"); mcu != health.end() && mcu->is_object()) {
        mcu->erase("last_feedback_at");
        mcu->erase("feedback_stale");
    }
    if (auto channels = health.find("channels"); channels != health.end() && channels->is_array()) {
        // All or nothing: a single entry that is not an object leaves latency_ms in place
        // throughout the array.
        bool allObjects = true;
        for (const auto& channel : *channels) allObjects = allObjects && channel.is_object();
        if (allObjects)
            for (auto& channel : *channels) channel.erase("latency_ms");
    }
    return serialiseStable(health, label);
}

// Makes two views from one reply: typed facts and the stable JSON. A reply flagged isError is
// refused before its text is looked at, and an absent flag counts as no error.
QualificationTransport::Result<QualificationTransport::HealthProbe>
QualificationTransport::probeHealth(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const {
    auto tool = callTool(id, "logic_system", "health", json::object(), label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    if (tool->isError.value_or(false)) return std::unexpected(violation(label, ": tool returned isError"));
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    auto reply = decodeTyped<R::HealthResult>(*text, label);
    if (!reply) return std::unexpected(reply.error());
    QualificationHealth health{reply->logicProRunning,  reply->logicProVersion,         reply->logicProBundleID,
                               reply->logicProVariant,  reply->logicProUILocale,        reply->processMetadataResolved,
                               {}};
    // A variant with a name other than these two is skipped without a failure, so a reply listing
    // desktop and one unknown name yields a single entry.
    for (const auto& entry : reply->variants) {
        std::optional<LogicVariant> variant;
        if (entry.variant == "desktop") variant = LogicVariant::desktop;
        if (entry.variant == "creator_studio") variant = LogicVariant::creatorStudio;
        if (variant) health.variants.push_back({*variant, entry.bundleID, entry.installed, entry.running});
    }
    auto stable = stableHealthJSON(*text, label);
    if (!stable) return std::unexpected(stable.error());
    return HealthProbe{std::move(health), std::move(*stable)};
}

// Catalogue.

QualificationTransport::Result<std::string> QualificationTransport::stableCatalogJSON(const std::string& text,
                                                                                     const std::string& label) {
    auto parsed = parseText(text);
    if (!parsed) return std::unexpected(violation(label, ": invalid JSON"));
    if (!parsed->is_object()) return std::unexpected(violation(label, ": catalog is not an object"));
    // Only the top-level key goes, so catalogues generated at different times give the same text
    // when nothing else differs.
    parsed->erase("generated_at");
    return serialiseStable(*parsed, label);
}

// The first content item must name the requested URI and hold text; later items are not
// considered. The snapshot and the stable text are both made from that one text, so they describe
// the same catalogue.
QualificationTransport::Result<QualificationTransport::CatalogRead>
QualificationTransport::readCatalog(QualificationSubprocessSession& session, std::int64_t id, const std::string& label) const {
    static const std::string uri = "logic://system/operations";
    auto contents = readResource(id, uri, label, std::nullopt, session);
    if (!contents) return std::unexpected(contents.error());
    if (contents->empty() || contents->front().uri != uri || !contents->front().text)
        return std::unexpected(violation(label, ": missing operations content"));
    const auto& text = *contents->front().text;
    auto snapshot = decodeTyped<OperationCatalogSnapshot>(text, label);
    if (!snapshot) return std::unexpected(snapshot.error());
    auto stable = stableCatalogJSON(text, label);
    if (!stable) return std::unexpected(stable.error());
    return CatalogRead{std::move(*snapshot), std::move(*stable)};
}

// Traces.

QualificationTransport::Result<std::vector<QualificationTraceEntry>>
QualificationTransport::listRecentTraces(QualificationSubprocessSession& session, std::int64_t id) const {
    const std::string label = "trace_roundtrip";
    // The limit matters to traceRoundTrip: the trace it has just seeded must be among the ten
    // asked for when the list is read again.
    auto tool = callTool(id, "logic_system", "list_recent_traces", json{{"limit", 10}}, label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    // Tested after the text is taken out, so that the server's own words reach the violation.
    if (tool->isError.value_or(false)) return std::unexpected(violation(label, ": " + *text));
    auto reply = decodeTyped<R::TraceListResult>(*text, label);
    if (!reply) return std::unexpected(reply.error());
    // Reported by name, because otherwise disabled tracing could pass for a seed that left no
    // trace.
    if (reply->traceDisabled.value_or(false)) return std::unexpected(violation(label, ": trace_disabled"));
    std::vector<QualificationTraceEntry> entries;
    for (const auto& trace : reply->traces)
        entries.push_back({trace.traceID, trace.operationID, trace.phaseCount, trace.readbackState});
    return entries;
}

// Provokes a refusal on purpose: saga_execute with empty params must come back as an error in
// state C with invalid_params and no write attempted. Since isError is the wanted outcome here, it
// is judged along with the decoded fields instead of ending the call early. A success, or a
// refusal for another reason, is a violation.
QualificationTransport::Result<QualificationTransport::TraceSeed>
QualificationTransport::seedTrace(QualificationSubprocessSession& session, std::int64_t id) const {
    const std::string label = "trace_seed";
    auto tool = callTool(id, "logic_system", "saga_execute", json::object(), label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    auto reply = decodeTyped<R::OperationProbeResult>(*text, label);
    if (!reply) return std::unexpected(reply.error());
    const bool typedZeroWriteRefusal = tool->isError.value_or(false) && reply->state == "C" &&
                                       reply->error == "invalid_params" && reply->writeAttempted == false;
    if (!typedZeroWriteRefusal) return std::unexpected(violation(label, ": expected typed zero-write refusal"));
    return TraceSeed{true, std::move(*reply), std::move(*text)};
}

// Keeps only the phase names of the events, in the order of the reply; checkTraceDetail relies on
// that order for its first and last phase.
QualificationTransport::Result<QualificationTraceDetail>
QualificationTransport::getTrace(QualificationSubprocessSession& session, std::int64_t id, const std::string& traceID) const {
    const std::string label = "trace_get";
    auto tool = callTool(id, "logic_system", "get_trace", json{{"trace_id", traceID}}, label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    if (tool->isError.value_or(false)) return std::unexpected(violation(label, ": tool returned isError"));
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    auto reply = decodeTyped<R::TraceDetailResult>(*text, label);
    if (!reply) return std::unexpected(reply.error());
    QualificationTraceDetail detail{reply->traceID, reply->operationID, {}};
    for (const auto& event : reply->events) detail.phases.push_back(event.phase);
    return detail;
}

// Picks the entries of the later list whose id is absent from the earlier one and that fit a
// traced saga_execute: at least one phase, and an id made of the prefix and a UUID. With A and B
// before, and B, C and D after, where D belongs to another operation, only C is returned.
std::vector<QualificationTraceEntry> QualificationTransport::newSagaExecuteTraces(const std::vector<QualificationTraceEntry>& before,
                                                                                  const std::vector<QualificationTraceEntry>& after) {
    static constexpr std::string_view prefix = "crvqx_";
    std::vector<QualificationTraceEntry> fresh;
    for (const auto& entry : after) {
        bool seenBefore = false;
        for (const auto& old : before) seenBefore = seenBefore || old.traceID == entry.traceID;
        // starts_with is evaluated first, so substr is reached only for ids at least as long as
        // the prefix and does not throw.
        const bool tracedID =
            entry.traceID.starts_with(prefix) && isUUIDText(std::string_view(entry.traceID).substr(prefix.size()));
        if (!seenBefore && entry.operationID == "system.saga_execute" && entry.phaseCount >= 1 && tracedID)
            fresh.push_back(entry);
    }
    return fresh;
}

// The detail must belong to the listed entry and be closed at both ends. A single phase does not
// pass, since it would have to be request.received and result.emitted at once.
QualificationTransport::Result<void> QualificationTransport::checkTraceDetail(const QualificationTraceEntry& entry,
                                                                             const QualificationTraceDetail& detail) {
    const bool matches = detail.traceID == entry.traceID && detail.operationID == entry.operationID && !detail.phases.empty() &&
                         detail.phases.front() == "request.received" && detail.phases.back() == "result.emitted";
    if (!matches) return std::unexpected(violation("trace_roundtrip", ": trace identity or events mismatch"));
    return {};
}

// Runs list, seed, list and get on four planned ids, so a start at 50 plans 50 to 53. The first
// list has to come before the seed, or the new trace could not be told from older ones.
QualificationTransport::Result<QualificationTransport::TraceRoundTrip>
QualificationTransport::traceRoundTrip(QualificationSubprocessSession& session, std::int64_t firstID) const {
    auto before = listRecentTraces(session, firstID);
    if (!before) return std::unexpected(before.error());
    auto seed = seedTrace(session, firstID + 1);
    if (!seed) return std::unexpected(seed.error());
    auto after = listRecentTraces(session, firstID + 2);
    if (!after) return std::unexpected(after.error());
    auto fresh = newSagaExecuteTraces(*before, *after);
    // None means that the seed left no fitting trace; two or more mean that the one it made cannot
    // be singled out.
    if (fresh.size() != 1)
        return std::unexpected(violation("trace_roundtrip", ": expected one new traced operation with events"));
    auto detail = getTrace(session, firstID + 3, fresh.front().traceID);
    if (!detail) return std::unexpected(detail.error());
    if (auto checked = checkTraceDetail(fresh.front(), *detail); !checked) return std::unexpected(checked.error());
    return TraceRoundTrip{std::move(*seed), QualificationTraceList{std::move(*after)}, std::move(*detail)};
}

// Fail-closed probe and saga seed.

QualificationTransport::Result<QualificationTransport::NegativeProbe>
QualificationTransport::probeNegativeFailClosed(QualificationSubprocessSession& session, std::int64_t id) const {
    const std::string label = "negative_failclosed";
    // A rename that names a track but gives no new name: judged by the case evaluation, not here.
    auto tool = callTool(id, "logic_tracks", "rename", json{{"track_index", 1}}, label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    auto reply = decodeTyped<R::NegativeResult>(*text, label);
    if (!reply) return std::unexpected(reply.error());
    // The flag, state, error and write marker go back as decoded, with an absent isError taken as
    // false; only a missing or undecodable reply fails here.
    return NegativeProbe{tool->isError.value_or(false), reply->state, reply->error, reply->writeAttempted, std::move(*text)};
}

// Sends a saga with an idempotency key and no steps and hands back isError alone. Absent, false
// and true stay distinct for the caller, and the reply's content is not looked at.
QualificationTransport::Result<std::optional<bool>> QualificationTransport::seedSaga(QualificationSubprocessSession& session,
                                                                                  std::int64_t id) const {
    auto tool = callTool(id, "logic_system", "saga_execute",
                         json{{"idempotency_key", "qualification-read-probe"}, {"steps", json::array()}}, "saga_seed",
                         std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    return tool->isError;
}

} // namespace corvane
