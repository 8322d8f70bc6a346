// What each operation's probe sends and which resource reads its effect back, and the two
// preparations some probes need: a fresh trace id and a session snapshot id.

#include "Corvane/Qualification/Transport/QualificationTransport.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

using json = nlohmann::json;
namespace R = QualificationReplies;

namespace {

// The audio probes share this one sound file. audioCompareSpectra names it as both sides, so a
// single file on disk is enough for all four.
const std::string kSystemSound = "/System/Library/Sounds/Ping.aiff";

} // namespace

// The result depends on mutability first and on the operation second. traceID and snapshotID are
// used by one case each, so prepareTrace and sessionInspectionSnapshot have to run before this
// call when those operations are to get real values.
json QualificationTransport::probeParameters(const OperationSpec& spec, const std::string& traceID,
                                             const std::optional<std::string>& snapshotID) {
    // This return comes before the switch, so a mutating operation gets this one-key object and no
    // real arguments. A case added below for such an operation would never be reached.
    if (spec.mutability == Mutability::mutating) return json{{"__adr001b_no_write_probe", true}};
    using O = OperationID;
    switch (spec.id) {
    case O::audioAnalyzeFile:
    case O::audioAnalyzeSpectrum: return json{{"path", kSystemSound}};
    case O::audioRecommendEQ: return json{{"path", kSystemSound}, {"minimum_level", 0.5}};
    case O::audioCompareSpectra: return json{{"before_path", kSystemSound}, {"after_path", kSystemSound}};
    case O::systemListRecentTraces: return json{{"limit", 10}};
    case O::systemGetTrace: return json{{"trace_id", traceID}};
    case O::systemClearTraces: return json{{"confirmed", true}};
    case O::systemHelp: return json{{"category", "system"}};
    // The same key is sent by the systemSagaStatus case below, so both probes name one saga. The
    // step list is present but empty.
    case O::systemSagaPreflight: return json{{"idempotency_key", "qualification-read-probe"}, {"steps", json::array()}};
    case O::systemSagaStatus: return json{{"idempotency_key", "qualification-read-probe"}};
    case O::pluginsGetInventory: return json{{"track", 0}};
    case O::projectExportPlan: return json{{"project", "/__qualification_probe__/absent.logicx"}, {"output_root", "/tmp"}};
    case O::projectPlanSessionRepair:
        // Without a snapshot id the probe sends an empty object and leaves out the policy too, so
        // no request goes out with a policy but no snapshot to apply it to.
        if (!snapshotID) return json::object();
        return json{{"snapshot_id", *snapshotID},
                    {"policy",
                     {{"schema", "corvane_repair_policy.v1"},
                      {"targets", json::array()},
                      {"roles", json::array()},
                      {"outputs", json::array()}}}};
    case O::tracksResolvePath: return json{{"path", "__qualification_probe__/definitely-absent"}};
    // An operation not listed above is probed with no arguments. One that needs some must get its
    // own case, because nothing here signals that they are absent.
    default: return json::object();
    }
}

// The choice narrows in three steps: membership in the recipe set, then the tool, then single
// operations within that tool. The inner tests name the exceptions, and the return after them
// serves the tool's other operations.
std::string QualificationTransport::readbackResource(const OperationSpec& spec) {
    using O = OperationID;
    const O id = spec.id;
    // Checked before the tool switch, so an operation in this set is read back through the track
    // list whichever tool it belongs to. Placed after the switch, the test would come too late for
    // tools that return there.
    if (stripValueRecipeKeys().contains(id)) return "logic://tracks";
    switch (spec.tool) {
    case ToolID::logicTransport: return "logic://transport/state";
    case ToolID::logicMixer:
    case ToolID::logicPlugins: return "logic://mixer";
    case ToolID::logicNavigate: return "logic://markers";
    case ToolID::logicAudio: return "logic://system/health";
    case ToolID::logicSystem:
        if (id == O::systemListRecentTraces || id == O::systemGetTrace || id == O::systemClearTraces || id == O::systemHelp)
            return "logic://system/operations";
        return "logic://system/health";
    case ToolID::logicEdit: return "logic://tracks";
    case ToolID::logicProject:
        if (id == O::projectGetRegions) return "logic://tracks";
        if (id == O::projectAudit) return "logic://project/audit";
        if (id == O::projectCleanupPlan || id == O::projectCleanupApply) return "logic://project/cleanup-plan";
        return "logic://project/info";
    case ToolID::logicMidi: return "logic://midi/ports";
    case ToolID::logicTracks:
        if (id == O::tracksListLibrary || id == O::tracksScanLibrary || id == O::tracksResolvePath ||
            id == O::tracksScanPluginPresets)
            return "logic://library/inventory";
        return "logic://tracks";
    }
    // Reached when the tool matches no case above. The switch has no default, which lets a
    // compiler warn when a new ToolID is left out.
    return "logic://tracks";
}

// Uses two request ids, firstID and firstID + 1. Failure is not reported: the caller sees it only
// as a traceID that did not change.
void QualificationTransport::prepareTrace(QualificationSubprocessSession& session, std::int64_t firstID,
                                          std::string& traceID) const {
    // The seed only leaves a fresh trace behind; what it answers does not matter.
    (void)seedTrace(session, firstID);
    auto listed = listRecentTraces(session, firstID + 1);
    // An unreadable or empty list leaves the caller's traceID as it was, so it should hold a
    // usable fallback beforehand.
    if (listed && !listed->empty()) traceID = listed->front().traceID;
}

// An error answer from the tool is not a failure here: its flag is returned beside the text.
// seedSessionInspection depends on that, since it must read the text of a refusal to decide on a
// retry.
QualificationTransport::Result<QualificationTransport::OperationCall>
QualificationTransport::callOperationWithoutParams(std::int64_t id, const std::string& label,
                                                   QualificationSubprocessSession& session, const OperationSpec& spec) const {
    auto tool = callTool(id, std::string(rawValue(spec.tool)), spec.command, json::object(), label, std::nullopt, session);
    if (!tool) return std::unexpected(tool.error());
    auto text = textContent(label, tool->content);
    if (!text) return std::unexpected(text.error());
    return OperationCall{tool->isError, std::move(*text)};
}

// The operation is found by its raw name in the registry, and the id range is passed on unchanged.
// The caller must leave firstID and firstID + 1 free, because the seed may need a second call.
QualificationTransport::Result<std::string>
QualificationTransport::sessionInspectionSnapshot(QualificationSubprocessSession& session, std::int64_t firstID) const {
    for (const auto& spec : OperationRegistry::specs())
        if (rawValue(spec.id) == "project.inspect_session") return seedSessionInspection(session, firstID, spec);
    return std::unexpected(
        QualificationTransportError::protocolViolation("session_inspection_seed: no inspect_session operation"));
}

namespace {

// The refusal a first read of the session may answer before it has observed anything.
bool isExpectedFirstReadRefusal(const R::SessionSeedReadRefusal& refusal) {
    // All these fields must agree that nothing was written, navigated, changed or handed out. One
    // sign of an effect makes the refusal unexpected, and the seed then fails instead of asking
    // again.
    return refusal.state == "C" && !refusal.success && refusal.error == "readback_unavailable" && !refusal.writeAttempted &&
           !refusal.navigationPerformed && !refusal.snapshotID && refusal.effects.attempted.empty() &&
           refusal.effects.changed.empty() && !refusal.effects.navigationPerformed &&
           refusal.effects.restoration == "not_applicable" && !refusal.effects.reason;
}

} // namespace

// Makes at most two calls. With firstID 40, an expected refusal at id 40 leads to one more call at
// id 41, and any other error answer ends the attempt at once.
QualificationTransport::Result<std::string>
QualificationTransport::seedSessionInspection(QualificationSubprocessSession& session, std::int64_t firstID,
                                              const OperationSpec& inspection) const {
    std::string label = "session_inspection_seed";
    std::int64_t id = firstID;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto call = callOperationWithoutParams(id, label, session, inspection);
        if (!call) return std::unexpected(call.error());
        // An answer without the isError flag counts as a success and goes on to be decoded.
        if (!call->isError.value_or(false)) {
            auto seed = decodeTyped<R::SessionInspectionSeed>(call->text, label);
            if (!seed) return std::unexpected(seed.error());
            // An empty id would still fill the optional that probeParameters tests, and would be
            // sent as if it named a snapshot.
            if (seed->snapshotID.empty())
                return std::unexpected(QualificationTransportError::protocolViolation(label + ": empty snapshot_id"));
            return seed->snapshotID;
        }
        // Only the first answer can be excused. The same refusal on the second call falls through
        // to the break, which keeps the loop from hiding a lasting failure.
        if (attempt == 0) {
            auto refusal = decodeTyped<R::SessionSeedReadRefusal>(call->text, label);
            if (refusal && isExpectedFirstReadRefusal(*refusal)) {
                label = "session_inspection_seed_retry";
                id = firstID + 1;
                continue;
            }
        }
        break;
    }
    // By now the label names the call that failed, so the message tells a first refusal from one
    // that outlasted the retry.
    return std::unexpected(QualificationTransportError::protocolViolation(label + ": tool returned isError"));
}

} // namespace corvane
