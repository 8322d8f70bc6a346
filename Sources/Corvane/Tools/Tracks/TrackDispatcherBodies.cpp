// select, create, delete, duplicate, the header toggles, the exclusive arm, automation mode,
// instrument and record_sequence: each body judges the channel's answer and keeps the issued target
// references honest when the track list may have moved.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/TrackTargetBinding.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcherBodies.hpp"

namespace corvane::TrackDispatcher::Bodies {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// Carries out the track commands once their target is known: it routes the write, judges the
// answer and builds the tool result. A body given a resolution outcome returns its refusal before
// any trace starts; once a trace exists, each way out passes through the finish step. The state
// shared between calls is the registry's topology generation, which is advanced after an answer
// suggests the track list may have changed. How strong that answer must be differs by command,
// from any non-error to a verified report. Target identity is attached last, to the finished
// answer.
ToolResult fromChannel(const ChannelResult& answer) { return makeToolResult(answer.text, !answer.isSuccess()); }

// What a result says about the track it acted on. Only the index is certain to be there; the
// reference and fingerprint are filled when the resolution supplied them.
struct Identity {
    std::int64_t index = 0;
    std::optional<TargetReference> reference;
    std::optional<std::string> fingerprint;
};

Identity identityOf(const TargetRefResolver::Resolved& resolved) {
    Identity identity{resolved.index, resolved.reference, std::nullopt};
    if (resolved.binding) identity.fingerprint = resolved.binding->observedFingerprint;
    return identity;
}

ToolResult withIdentity(const ToolResult& result, const Identity& identity) {
    return TargetRefResolver::attachTargetIdentity(result, identity.reference, identity.fingerprint, false);
}

// Without a registry this does nothing, so bodies can call it unconditionally.
void advanceTopology(const Dependencies& d) {
    if (d.targetRegistry) d.targetRegistry->advanceTopologyGeneration();
}

// Gives nothing both for an unknown command and for one whose spec carries no policy; the policy
// check receives that empty value as it is.
std::optional<IndexBindingPolicy> indexBindingOf(const std::string& command) {
    const auto* spec = OperationRegistry::findSpec("logic_tracks", command);
    return spec ? spec->indexBinding : std::nullopt;
}

// Reads the arm state of every track through the router, not the cache. The outer optional is
// empty when the list as a whole cannot be relied on; an inner one is empty when a single track's
// state is unreadable.
std::optional<std::map<std::int64_t, std::optional<bool>>> freshArmStates(ChannelRouter& router) {
    auto answer = router.route("track.get_tracks", {});
    if (!answer.isSuccess()) return std::nullopt;
    // Parsing with exceptions turned off yields a discarded value for malformed text, which then
    // fails the array test instead of throwing.
    auto parsed = json::parse(answer.text, nullptr, false);
    if (!parsed.is_array()) return std::nullopt;
    std::map<std::int64_t, std::optional<bool>> states;
    for (const auto& row : parsed) {
        // One malformed row voids the whole read, since skipping it could hide a track that is
        // still armed.
        if (!row.is_object() || !row.contains("id") || !row["id"].is_number_integer()) return std::nullopt;
        const auto id = row["id"].get<std::int64_t>();
        // With two rows for one id there is no telling which state is right, so the read is
        // rejected rather than letting the later row win.
        if (states.contains(id)) return std::nullopt;
        auto armed = row.find("isArmed");
        states[id] = (armed != row.end() && armed->is_boolean()) ? std::optional<bool>(armed->get<bool>()) : std::nullopt;
    }
    return states;
}

// The exclusive arm stands only when a read taken after every write shows the target armed and
// every other track readably disarmed.
bool freshReadShowsOnlyTarget(ChannelRouter& router, std::int64_t target) {
    auto states = freshArmStates(router);
    // The target must be present: if it were missing and all other tracks were disarmed, the loop
    // below would find no mismatch and wrongly answer true.
    if (!states || !states->contains(target)) return false;
    for (const auto& [id, armed] : *states) {
        // For target 2, the states {0: false, 2: true} pass, while {0: unknown, 2: true} fail here
        // and {0: true, 2: true} fail on the next line.
        if (!armed) return false;
        if (*armed != (id == target)) return false;
    }
    return true;
}

} // namespace

// An empty reader means no gate, so the answer is false.
bool dialogShown(const Dependencies& d) { return d.dialogPresent && d.dialogPresent(); }

ToolResult dialogRefusal(const Dependencies& d, const std::string& operation) {
    // A supplied refusal builder takes precedence, and the live windows are searched only without
    // one.
    if (d.blockingDialogRefusal) return d.blockingDialogRefusal(operation);
    const auto& logic = AXLogicProElements::Runtime::live();
    auto target = AXLogicProElements::findBlockingDialogTarget(logic);
    // Stays empty when the search finds no dialog, for instance because it closed after the gate
    // saw it; the refusal is still returned.
    std::optional<AXLogicProElements::BlockingDialogInfo> info;
    if (target) info = target->info;
    return refuseWhileBlockingDialog(operation, info, logic);
}

// ---- select ----

ToolResult selectByReference(const std::string& command, const Dependencies& d,
                             const TargetRefResolver::Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    auto identity = identityOf(*outcome.resolved());
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return routeSelect(*d.router, identity.index); });
    return CommandTraces::finish(withIdentity(fromChannel(answer), identity), trace);
}

// The caller starts the trace and this body finishes it. No identity is attached, because a bare
// index carries no issued reference.
ToolResult selectByIndex(const std::string&, const Dependencies& d, std::int64_t index, TraceIDOpt trace) {
    auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return routeSelect(*d.router, index); });
    return CommandTraces::finish(fromChannel(answer), trace);
}

// Resolves the name against the cached list, not the live headers, and refuses unless exactly one
// track matches.
ToolResult selectByName(const std::string& command, const Dependencies& d, const std::string& name) {
    // With no cache reader the list is empty, so the call ends as "not found" rather than failing
    // on an empty function.
    auto tracks = d.targetCache.tracks ? d.targetCache.tracks() : std::vector<TrackState>{};
    auto matches = tracksMatchingName(tracks, name);
    // Matching is by substring, so "Bass" is ambiguous when the list holds "Bass" and "Bass DI",
    // even though one of them matches exactly.
    if (matches.size() >= 2) {
        std::vector<std::int64_t> indices;
        for (const auto& m : matches) indices.push_back(m.id);
        std::sort(indices.begin(), indices.end());
        return makeToolResult(
            HonestContract::encodeFailure(FailureError::ambiguousTargetName,
                                          "'" + name + "' matches more than one live track, so the target cannot be "
                                                       "identified. Use an unambiguous name or select by index.",
                                          json{{"operation", "track.select"},
                                               {"requested_name", name},
                                               {"ambiguous_track_indices", indices},
                                               {"write_attempted", false}}),
            true);
    }
    if (matches.empty()) {
        return makeToolResult(HonestContract::encodeFailure(FailureError::elementNotFound,
                                                            "No track found matching '" + name + "'",
                                                            json{{"operation", "track.select"}, {"requested_name", name}}),
                              true);
    }
    // The trace starts only now, so the two refusals above leave none. The track's id is used as
    // the index, not its position among the matches.
    return selectByIndex(command, d, matches.front().id, CommandTraces::start(ToolID::logicTracks, command));
}

// ---- create, delete, duplicate ----

ToolResult create(const std::string& command, const Dependencies& d, TraceIDOpt trace) {
    auto answer =
        OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return routeTrackCommand(*d.router, command); });
    // An error returns before the generation moves, so references issued earlier stay usable.
    if (!answer.isSuccess()) return CommandTraces::finish(makeToolResult(answer.text, true), trace);
    // Any answer that is not an error may have added a track and shifted the rest, so every reference
    // issued before it is retired, confirmed or not.
    advanceTopology(d);
    // An unconfirmed creation is reported as an error although a track may exist; the generation
    // has already advanced by then.
    return CommandTraces::finish(makeToolResult(answer.text, !isConfirmedResult(answer)), trace);
}

// Works in two steps, because the delete or duplicate request carries no index: the track is
// selected first, and the second request relies on that selection.
ToolResult deleteOrDuplicate(const std::string& command, const json& params, const Dependencies& d,
                             const TargetRefResolver::Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    auto identity = identityOf(*outcome.resolved());
    const std::string operation = "track." + command;
    // Checked before the select, so a refused index does not even move the selection in Logic Pro.
    if (auto refusal = TrackTargetBinding::enforceIndexBindingPolicy(
            indexBindingOf(command), operation, params, identity.index,
            d.liveTrackNames ? std::optional<HandlerDependencies::LiveTrackNames>(d.liveTrackNames) : std::nullopt))
        return *refusal;
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto select = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return routeSelect(*d.router, identity.index); });
    if (!select.isSuccess()) return CommandTraces::finish(makeToolResult(select.text, true), trace);
    // A successful answer is not enough here. If the selection had not really moved, the next
    // request would delete or duplicate whichever track was selected before.
    if (!resultReportsVerified(select.text, false)) {
        const std::string verb = command == "delete" ? "delete" : "duplicate";
        auto refusal = HonestContract::encodeFailure(
            FailureError::readbackMismatch,
            operation + " refused: track " + std::to_string(identity.index) +
                " selection unverified (State B). Cannot safely " + verb +
                " unverified target \u2014 re-select or fix Logic Pro AX state and retry.",
            json{{"operation", operation}, {"requested_index", identity.index}, {"select_response", select.text}});
        return CommandTraces::finish(makeToolResult(refusal, true), trace);
    }
    auto write = d.router->route(operation, {});
    // Any non-error answer retires earlier references, verified or not, since the tracks after
    // this one may have shifted.
    if (write.isSuccess()) advanceTopology(d);
    return CommandTraces::finish(withIdentity(fromChannel(write), identity), trace);
}

// ---- mute, solo, arm ----

ToolResult toggle(const std::string& command, const std::string& operation, const json& params,
                  const Dependencies& d) {
    // Started before any check, unlike in the bodies that receive a resolved outcome, so refusals
    // over the project reference, target or parameter are traced too.
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto finish = [&](ToolResult result) { return CommandTraces::finish(std::move(result), trace); };
    if (auto refusal = TargetRefResolver::checkProjectRef(params, d.targetRegistry.get(), operation))
        return finish(*refusal);
    auto outcome = TargetRefResolver::resolveForTrackIndexOperation(params, d.targetRegistry.get(), d.targetCache,
                                                                    d.liveTrackName, d.liveTrackNames, command,
                                                                    operation);
    if (!outcome.isSuccess()) return finish(*outcome.refusal());
    auto identity = identityOf(*outcome.resolved());
    // A missing "enabled" means on, so a bare mute request mutes. A value that is present but
    // unreadable is refused below instead of falling back to this default.
    bool enabled = true;
    if (params.is_object() && params.contains("enabled")) {
        auto read = readAliasedBoolParam(params, {"enabled"});
        if (!read) {
            return finish(makeToolResult(
                HonestContract::encodeFailure(FailureError::invalidParams, command + " 'enabled' must be boolean true/false"),
                true));
        }
        enabled = *read;
    }
    auto answer = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return routeIndexedEnabled(*d.router, operation, identity.index, enabled); });
    // Three endings: a channel error keeps the target identity, an unconfirmed answer becomes an
    // error without it, and a confirmed one succeeds with it.
    if (!answer.isSuccess()) return finish(withIdentity(makeToolResult(answer.text, true), identity));
    if (!isConfirmedResult(answer)) return finish(makeToolResult(answer.text, true));
    return finish(withIdentity(makeToolResult(answer.text, false), identity));
}

// ---- arm_only ----

ToolResult armOnly(const std::string& command, const json&, const Dependencies& d,
                   const TargetRefResolver::Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    auto identity = identityOf(*outcome.resolved());
    // The snapshot decides which tracks receive a disarm write. A track armed since it was taken
    // gets none, and only the fresh read further down can notice it.
    auto snapshot = d.targetCache.tracks ? d.targetCache.tracks() : std::vector<TrackState>{};
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto result = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return routeArmOnly(*d.router, snapshot, identity.index); });
    const auto& arm = result.armResult;
    // One flag fills both "armedSuccess" and "verified", so the evidence never claims the arm
    // succeeded unless the whole exclusive state was proved.
    auto evidence = [&](bool verified) {
        return armOnlyEvidence(identity.index, arm, verified, verified, result.disarmed, result.unverified,
                               result.failed);
    };
    std::string text;
    bool isError = false;
    bool stateA = false;
    // The order of these cases sets which problem is reported: a rejected arm first, then an
    // unconfirmed arm, then rejected disarms, then missing proof. If the arm is confirmed but
    // track 3 refused its disarm, the result is an error even though the target is armed.
    if (!arm.isSuccess()) {
        text = HonestContract::encodeFailure(FailureError::axWriteFailed,
                                             "arm_only failed: target arm rejected \u2014 " + arm.text, evidence(false));
        isError = true;
    } else if (!isConfirmedResult(arm)) {
        // A mismatch means the state was read and differed; any other unconfirmed answer is
        // reported as a readback that was not available. Neither is marked as an error.
        auto reason = isReadbackMismatch(arm.text) ? HonestContract::UnverifiedReason::Case::readbackMismatch
                                                   : HonestContract::UnverifiedReason::Case::readbackUnavailable;
        text = HonestContract::encodeUnverified(reason, evidence(false));
    } else if (!result.failed.empty()) {
        text = HonestContract::encodeFailure(FailureError::axWriteFailed, "arm_only failed: disarm rejected",
                                             evidence(false));
        // The fresh read is the last condition and is skipped when a disarm is already unverified,
        // since it could not change the outcome.
        isError = true;
    } else if (!result.unverified.empty() || !freshReadShowsOnlyTarget(*d.router, identity.index)) {
        // The cache snapshot may be stale and a plain-text answer proves nothing: without a fresh read
        // that shows only the target armed, the exclusive arm is not proved.
        text = HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable,
                                                evidence(false));
    } else {
        text = HonestContract::encodeVerified(evidence(true));
        stateA = true;
    }
    auto answer = makeToolResult(text, isError);
    // Identity is attached only to the fully proved result, so weaker outcomes do not vouch for
    // the reference.
    if (stateA) answer = withIdentity(answer, identity);
    return CommandTraces::finish(std::move(answer), trace);
}

// ---- record_sequence ----

ToolResult recordSequence(const std::string&, const json& params, const Dependencies& d, TraceIDOpt trace) {
    // An empty handler is refused before it is called, as invoking an empty std::function would
    // throw.
    if (!d.recordSequence) {
        auto refusal = HonestContract::encodeFailure(
            FailureError::notImplemented,
            "track.record_sequence has no handler in this build; nothing was sent to Logic Pro.",
            json{{"operation", "track.record_sequence"}, {"write_attempted", false}});
        return CommandTraces::finish(makeToolResult(refusal, true), trace);
    }
    auto result = d.recordSequence(params, trace);
    // Any non-error result retires earlier references, without asking whether the answer was
    // verified.
    if (!result.isError) advanceTopology(d);
    return CommandTraces::finish(std::move(result), trace);
}

// ---- set_automation, set_instrument ----

ToolResult setAutomation(const std::string& command, const json& params, const Dependencies& d,
                         const TargetRefResolver::Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    auto identity = identityOf(*outcome.resolved());
    const json field = {{"operation", "track.set_automation"}};
    // There is no default mode: a request without one is refused rather than guessed, and no trace
    // has been started yet.
    if (!params.is_object() || !params.contains("mode"))
        return makeInvalidParamsResult("set_automation requires explicit 'mode'", field);
    auto mode = readAliasedStringParam(params, {"mode"}, "");
    static const std::vector<std::string> modes = {"read", "write", "touch", "latch", "trim"};
    // The comparison is exact and an empty mode is refused too, so only these five words reach the
    // channel.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end())
        return makeInvalidParamsResult("set_automation 'mode' must be one of read, write, touch, latch, trim (got '" +
                                           mode + "')",
                                       field);
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto answer = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return routeSetAutomation(*d.router, identity.index, mode); });
    auto result = makeVerifiedToolResult(answer.text, !answer.isSuccess());
    return CommandTraces::finish(withIdentity(result, identity), trace);
}

ToolResult setInstrument(const std::string& command, const json& params, const Dependencies& d,
                         const TargetRefResolver::Outcome& outcome) {
    if (!outcome.isSuccess()) return *outcome.refusal();
    auto identity = identityOf(*outcome.resolved());
    auto category = readAliasedStringParam(params, {"category"}, "");
    auto preset = readAliasedStringParam(params, {"preset"}, "");
    auto path = readAliasedStringParam(params, {"path"}, "");
    // A path alone is enough, and so are category and preset together; a category without a preset
    // is refused unless a path comes with it.
    if (path.empty() && (category.empty() || preset.empty()))
        return makeInvalidParamsResult("set_instrument requires 'path' or both 'category' + 'preset'",
                                       {{"operation", "track.set_instrument"}});
    ChannelParams routed{{"index", std::to_string(identity.index)}};
    // Empty values are left out of the request, so the channel sees only what was given. When a
    // path comes with a category or preset, all of them are sent.
    if (!path.empty()) routed["path"] = path;
    if (!category.empty()) routed["category"] = category;
    if (!preset.empty()) routed["preset"] = preset;
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    // The dialog gate and the index policy both run before the write and after the trace starts,
    // so either refusal is recorded and nothing is sent.
    if (dialogShown(d)) return CommandTraces::finish(dialogRefusal(d, "track.set_instrument"), trace);
    if (auto refusal = TrackTargetBinding::enforceIndexBindingPolicy(
            indexBindingOf(command), "track.set_instrument", params, identity.index,
            d.liveTrackNames ? std::optional<HandlerDependencies::LiveTrackNames>(d.liveTrackNames) : std::nullopt))
        return CommandTraces::finish(*refusal, trace);
    auto answer = OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return routeSetInstrument(*d.router, routed); });
    // Stricter than create or delete: only an answer that reports itself verified advances the
    // generation, and a plain success leaves earlier references as they were.
    if (resultReportsVerified(answer.text, !answer.isSuccess())) advanceTopology(d);
    return CommandTraces::finish(withIdentity(fromChannel(answer), identity), trace);
}

} // namespace corvane::TrackDispatcher::Bodies
