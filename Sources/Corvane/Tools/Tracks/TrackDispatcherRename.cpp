// The rename command: which track, which of the three ways (exact, bound, unbound), the traced write,
// the judgement of the channel's answer, the proofs after a guarded write, and the publication of the
// new name into the cache and the target registry. Names compare by their UTF-8 bytes.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcherBodies.hpp"

namespace corvane::TrackDispatcher {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// Renames one track and publishes the new name only after the checks its route calls for. A
// request with an expected name, or one whose header is held, records the old name and a registry
// snapshot before the write. Afterwards the channel's answer, the registry, the project and the
// header on screen are tested in turn, and a miss ends as unconfirmed. A bare index without these
// relies on the channel's answer alone. The cache row changes first and the registry last.
struct Expectation {
    std::string expectedName;
    TargetRegistrySnapshot snapshot;
};

ToolResult exactRefusal() {
    return makeInvalidParamsResult("Exact rename requires current project_ref, target_ref and live readers",
                                   {{"write_attempted", false}});
}

// Without a reference, `target_ref` is sent as JSON null, so the field is present either way.
ToolResult staleRefusal(const std::optional<TargetReference>& reference) {
    return makeToolResult(HonestContract::encodeFailure(FailureError::staleTargetReference,
                                                        "target_ref is stale or does not identify the requested current "
                                                        "track",
                                                        json{{"operation", "track.rename"},
                                                             {"target_ref", reference ? json(reference->rawValue) : json(nullptr)},
                                                             {"write_attempted", false}}),
                          true);
}

// Used once the write has been routed, so it reports an unknown outcome and not a refusal. Text
// that is no JSON object leaves the carried evidence empty.
ToolResult unconfirmed(const std::string& channelText) {
    json carried = json::object();
    if (auto object = parseJSONObject(channelText)) carried = renameEvidenceFields(*object);
    return makeToolResult(HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackUnavailable,
                                                           carried),
                          true);
}

// The answer must tell the same story as the request. With "Bass" expected and "Sub" requested,
// `before` has to be "Bass" and `observed` "Sub", byte for byte.
bool confirmsGuardedRename(const std::string& text, const std::string& expectedName, const std::string& newName) {
    auto object = parseJSONObject(text);
    if (!object) return false;
    auto isText = [&](const char* key, const std::string& value) {
        auto it = object->find(key);
        return it != object->end() && it->is_string() && it->get<std::string>() == value;
    };
    if (!isText("state", "A")) return false;
    auto verified = object->find("verified");
    if (verified == object->end() || !verified->is_boolean() || !verified->get<bool>()) return false;
    if (!isText("before", expectedName) || !isText("observed", newName)) return false;
    // The key must be there as a boolean, but either value passes.
    auto written = object->find("write_attempted");
    return written != object->end() && written->is_boolean();
}

} // namespace

// Asks twice, once for the one index and once for the full list, and both must show the name
// there. A missing reader or a failed read counts as no proof.
bool nameIsUniqueAtIndex(const TargetRefResolver::LiveTrackName& liveTrackName, std::int64_t index,
                         const std::string& name, const TargetRefResolver::LiveTrackNames& liveTrackNames) {
    if (!liveTrackName) return false;
    auto live = liveTrackName(index);
    if (!live || *live != name) return false;
    if (!liveTrackNames) return false;
    auto names = liveTrackNames();
    if (!names) return false;
    auto at = names->find(index);
    if (at == names->end() || at->second != name) return false;
    // With {0: "Bass", 1: "Sub", 2: "Sub"} and index 1 the count is 2, so the check fails: a name
    // shared by two tracks cannot prove which one was renamed.
    int holders = 0;
    for (const auto& [i, n] : *names)
        if (n == name) ++holders;
    return holders == 1;
}

// Proves the name on the held header itself. The index is resolved before and after the shape
// check, and once more after the name is read, so a header that moves in between does not pass.
bool boundHeaderShowsName(const AXTrackBinding::Binding& binding, const std::string& name) {
    auto first = binding.resolveHeaderIndex(nullptr, true, std::nullopt);
    if (!first) return false;
    if (!operationMayContinueWriting()) return false;
    auto disclosure = AXLogicProElements::readDisclosureExpanded(binding.header, binding.runtime.ax);
    if (!disclosure.hasDisclosure) return false;
    if (!binding.shape || !binding.shape->stackHeader) return false;
    if (binding.shape->retired()) return false;
    // The header was recorded as a stack header and no longer is, or the reverse. Retiring the
    // shape makes the `retired()` test above refuse it from now on.
    if (*binding.shape->stackHeader != *disclosure.hasDisclosure) {
        binding.shape->retire();
        return false;
    }
    auto second = binding.resolveHeaderIndex(nullptr, true, std::nullopt);
    if (!second || *second != *first) return false;
    auto shown = AXLogicProElements::readTrackHeaderName(binding.header, binding.runtime.ax);
    if (!shown || !*shown || **shown != name) return false;
    return binding.stableHeaderIndex().has_value();
}

// Copies just the keys that are present; a value that is no object gives an empty object.
json renameEvidenceFields(const json& result) {
    json kept = json::object();
    if (!result.is_object()) return kept;
    for (const char* key : {"before", "observed", "write_attempted"})
        if (result.contains(key)) kept[key] = result[key];
    return kept;
}

namespace Bodies {

ToolResult rename(const std::string& command, const json& params, const Dependencies& d,
                  const TargetRefResolver::Outcome& outcome) {
    // Must come first, since `resolved()` is dereferenced right after it.
    if (!outcome.isSuccess()) return *outcome.refusal();
    const auto& resolved = *outcome.resolved();
    const std::int64_t index = resolved.index;
    const auto& reference = resolved.reference;
    std::optional<AXTrackBinding::Binding> held;
    if (resolved.binding) held = resolved.binding->physicalTrack;

    const std::string newName = readAliasedStringParam(params, {"name"}, "");
    if (auto refusal = validateRenameName(newName)) return *refusal;

    ChannelParams routed{{"index", std::to_string(index)}, {"name", newName}};
    auto* registry = d.targetRegistry.get();
    std::optional<Expectation> expectation;

    // The presence of the key picks the exact way, even for a held track. A value that is not a
    // string is refused, not treated as absent.
    if (params.is_object() && params.contains("expected_name")) {
        const auto& expected = params["expected_name"];
        if (!expected.is_string() || !reference || !registry || !d.liveTrackName || !d.liveTrackNames ||
            !params.contains("project_ref") || !params["project_ref"].is_string())
            return exactRefusal();
        auto project = registry->resolveProjectReference(params["project_ref"].get<std::string>());
        if (!project || !project->descriptor.projectFilePath || !operationMayContinueWriting())
            return exactRefusal();
        // Taken before the write, because the proof afterwards compares the registry with this
        // state.
        auto snapshot = registry->snapshot();
        auto binding = registry->resolveBinding(reference->rawValue);
        const std::string expectedName = expected.get<std::string>();
        // The caller's name has to equal the recorded one: "bass" against a recorded "Bass" is
        // answered as stale before anything is written.
        if (!binding || binding->descriptor.trackName != expectedName) return staleRefusal(reference);
        routed["expected_name"] = expectedName;
        routed["expected_project_path"] = *project->descriptor.projectFilePath;
        expectation = Expectation{expectedName, snapshot};
    } else if (held) {
        // The caller named no old name here, so the registry supplies it and the held track
        // supplies its document path. Both go to the channel as the same guards the exact way
        // sends.
        auto binding = (reference && registry) ? registry->resolveBinding(reference->rawValue) : std::nullopt;
        auto path = AXTrackBinding::Binding::documentPath(*held);
        if (!binding || !path) return staleRefusal(reference);
        routed["expected_name"] = binding->descriptor.trackName;
        routed["expected_project_path"] = *path;
        expectation = Expectation{binding->descriptor.trackName, registry->snapshot()};
    }

    // The refusals above return before this point and so open no trace; from here on each return
    // goes through `finish`, which closes it.
    auto trace = CommandTraces::start(ToolID::logicTracks, command);
    auto finish = [&](ToolResult result) { return CommandTraces::finish(std::move(result), trace); };
    auto answer = OperationTraceWriteBoundaryArm::withArmed(
        trace, [&] { return routeRename(*d.router, held, params, index, routed); });

    if (!answer.isSuccess()) return finish(makeToolResult(answer.text, true));
    // A call that succeeded but reports itself unverified is still returned as an error.
    if (resultReportsUnverified(answer.text, false)) return finish(makeToolResult(answer.text, true));
    // With a bare index there is nothing to prove or rebind, so the answer goes back as it is and
    // the cache stays untouched.
    if (!expectation && !reference) return finish(makeToolResult(answer.text, false));

    if (expectation) {
        if (!confirmsGuardedRename(answer.text, expectation->expectedName, newName)) return finish(unconfirmed(answer.text));
        // Has to run before `rebindAfterRename` below, which updates the registry. A registry that
        // changed during the write can no longer vouch for the reference.
        if (registry->snapshot() != expectation->snapshot) return finish(unconfirmed(answer.text));
        if (!registry->resolveBinding(reference->rawValue)) return finish(unconfirmed(answer.text));
        // A result here is a refusal. Its own text is dropped, because the write has already been
        // routed and the caller needs the unconfirmed answer.
        if (TargetRefResolver::checkProjectRef(params, registry, "track.rename")) return finish(unconfirmed(answer.text));
        if (!operationMayContinueWriting()) return finish(unconfirmed(answer.text));
        // A held header is proved by itself, so another track may carry the same name. Without
        // one, the name must be unique to count as proof.
        bool shows = held ? boundHeaderShowsName(*held, newName)
                          : nameIsUniqueAtIndex(d.liveTrackName, index, newName, d.liveTrackNames);
        if (!shows) return finish(unconfirmed(answer.text));
    }

    // Publication: the live index and the one cache row, changed in the same visit that finds it so
    // that a poll landing meanwhile is never overwritten with an older list.
    std::int64_t liveIndex = index;
    if (held) {
        // The header may stand at another position by now, so the name is published under the
        // index read here and not the one the request resolved to.
        auto stable = held->stableHeaderIndex();
        if (!stable) return finish(unconfirmed(answer.text));
        liveIndex = *stable;
    }
    bool rowFound = false;
    if (d.editCachedTracks) {
        rowFound = d.editCachedTracks([&](std::vector<TrackState>& tracks) {
            std::optional<std::size_t> row;
            if (held) {
                auto positions = positionsBoundTo(tracks, 0, tracks.size(), *held);
                // No match or several leave `row` empty, so no row is changed on a guess.
                if (positions.size() == 1) row = positions.front();
            } else if (index >= 0 && index < static_cast<std::int64_t>(tracks.size())) {
                row = static_cast<std::size_t>(index);
            }
            if (!row) return false;
            auto& track = tracks[*row];
            track.name = newName;
            // These readbacks were stored before the rename, so they are cleared and not carried
            // over under the new name.
            track.selectionReadback = std::nullopt;
            track.hideButtonReadback = std::nullopt;
            track.liveIdentityBacked = true;
            return true;
        });
    }
    // A held track must find its row. With a bare index a miss is tolerated: index 7 in a cache of
    // 5 rows skips the row, and the registry is still rebound.
    if (held && !rowFound) return finish(unconfirmed(answer.text));

    // One descriptor feeds both the registry and the fingerprint in the answer, so the two agree
    // on index and name.
    TargetDescriptor descriptor;
    descriptor.trackIndex = liveIndex;
    descriptor.trackName = newName;
    if (registry && reference) registry->rebindAfterRename(reference->rawValue, descriptor);
    return finish(TargetRefResolver::attachTargetIdentity(makeToolResult(answer.text, false), reference,
                                                          descriptor.fingerprint(), true));
}

} // namespace Bodies
} // namespace corvane::TrackDispatcher
