// The members of the resolve-and-verify routine: one thin entry per operation that fixes the
// routine's inputs and its refusal of a bad explicit index.

#include "Corvane/State/TargetRefResolver.hpp"

#include <nlohmann/json.hpp>

namespace corvane::TargetRefResolver {

namespace {

using nlohmann::json;

// Both orders give the same outcome, since the routine wants every key present to parse and agree;
// neither key wins over the other. Members copy these lists into their inputs.
const std::vector<std::string> indexOrTrack{"index", "track"};
const std::vector<std::string> trackOrIndex{"track", "index"};

// The track members: track references only, live names from the tracks tool, the hint with "≥".
Inputs trackInputs(std::string operation, std::vector<std::string> keys, std::string hint, LiveTrackName liveTrackName,
                   LiveTrackNames liveTrackNames) {
    // acceptedKinds stays absent, so the default kind, track, is the only one accepted. A plug-in
    // or Mixer strip reference given to a track member is therefore refused as stale.
    Inputs inputs;
    inputs.operation = std::move(operation);
    inputs.indexParameterKeys = std::move(keys);
    inputs.liveTrackName = std::move(liveTrackName);
    inputs.liveTrackNames = std::move(liveTrackNames);
    // The parameter operation was moved from above, so the capture copies inputs.operation
    // instead. Capturing by value also keeps the function valid after this local Inputs is
    // returned.
    inputs.indexRefusal = [hint = std::move(hint), operation = inputs.operation] {
        return indexRefusalResult(hint, json{{"operation", operation}});
    };
    return inputs;
}

// For "delete" this gives "delete requires explicit 'index' (Int ≥ 0)". The hint names only
// 'index', even for members that read "track" as well.
std::string explicitIndexHint(const std::string& command) { return command + " requires explicit 'index' (Int \u2265 0)"; }

Outcome trackMember(const json& params, TargetRegistry* registry, const CacheAccess& cache, const std::string& command,
                    std::vector<std::string> keys, LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    // The reported operation is the command with "track." before it, so "duplicate" becomes
    // "track.duplicate". The spelling matters beyond reporting: "track.rename" is the string the
    // routine compares to choose the retained-header road.
    return resolveAndVerify(params, registry, cache,
                            trackInputs("track." + command, std::move(keys), explicitIndexHint(command),
                                        std::move(liveTrackName), std::move(liveTrackNames)));
}

// The plug-in members: only "track" carries an index, no live names, the hint with ">=" and no extra keys.
Outcome pluginMember(const json& params, TargetRegistry* registry, const CacheAccess& cache, std::string operation,
                     std::vector<TargetKind> accepted, std::string hint) {
    Inputs inputs;
    inputs.operation = std::move(operation);
    // With "track" as the only key, an "index" in the request is not read at all: it neither
    // supplies the target nor conflicts with a reference.
    inputs.indexParameterKeys = {"track"};
    // Replaces the default kind, so a member that wants track references must list them itself.
    inputs.acceptedKinds = std::move(accepted);
    // The empty object means this refusal carries no "operation" key, unlike the one built by
    // trackInputs.
    inputs.indexRefusal = [hint = std::move(hint)] { return indexRefusalResult(hint, json::object()); };
    return resolveAndVerify(params, registry, cache, inputs);
}

Outcome pluginSetMember(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                        const std::string& command) {
    // Accepts either the track or an insert on it. Both kinds go through the routine's track road,
    // so an insert's track is also proved by its index and name in the cache. "insert_verified" is
    // reported as "logic_plugins.insert_verified".
    return pluginMember(params, registry, cache, "logic_plugins." + command,
                        {TargetKind::track, TargetKind::pluginInsert},
                        command + " requires explicit 'track' (Int >= 0)");
}

// The exact-strip Mixer members: a Mixer strip reference and nothing else. The Mixer tool admits only
// requests with a non-blank "target_ref"; one that arrives without the key is refused as stale rather
// than acted on by a bare index.
Outcome mixerStripMember(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                         const std::string& command) {
    // indexRefusal is left unset on purpose of the routine's rule: with no such function it gives
    // the stale refusal to a request without "target_ref". Setting one here would open the
    // bare-index road to these members. The live-name readers are unset too, as the strip road
    // calls neither.
    Inputs inputs;
    inputs.operation = "mixer." + command;
    inputs.acceptedKinds = std::vector{TargetKind::mixerStrip};
    // These keys are listed so that they can be refused: the strip road rejects a request that
    // holds any of them beside its reference, whatever the value.
    inputs.indexParameterKeys = indexOrTrack;
    return resolveAndVerify(params, registry, cache, inputs);
}

// Volume, pan and the verified output change: a track or strip reference, or an index under "track"
// then "index"; the hint with ">=" and no extra keys.
Outcome mixerTrackOrStripMember(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                const std::string& command, std::string hint, LiveTrackName liveTrackName,
                                LiveTrackNames liveTrackNames) {
    Inputs inputs;
    inputs.operation = "mixer." + command;
    inputs.indexParameterKeys = trackOrIndex;
    // The kind of the reference decides how an index beside it is treated. With a track reference
    // bound to 4, "track": 4 agrees and passes; with a strip reference the same key is refused.
    inputs.acceptedKinds = std::vector{TargetKind::track, TargetKind::mixerStrip};
    // Used only when a track reference is given; the strip road and the bare-index road finish
    // without calling them.
    inputs.liveTrackName = std::move(liveTrackName);
    inputs.liveTrackNames = std::move(liveTrackNames);
    inputs.indexRefusal = [hint = std::move(hint)] { return indexRefusalResult(hint, json::object()); };
    return resolveAndVerify(params, registry, cache, inputs);
}

// For "set_pan" this gives "set_pan requires explicit 'track' or non-conflicting 'index' (Int >=
// 0)". The second half covers two keys that disagree, which end in the same refusal as a missing
// index.
std::string mixerIndexHint(const std::string& command) {
    return command + " requires explicit 'track' or non-conflicting 'index' (Int >= 0)";
}

} // namespace

// The live names are compared only when the request has a "target_ref". With a bare index the
// routine checks project_ref and returns the number, so the caller gets no reference or binding to
// prove the track by.
Outcome resolveForTrackDelete(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return trackMember(params, registry, cache, "delete", indexOrTrack, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

Outcome resolveForTrackDuplicate(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                 LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return trackMember(params, registry, cache, "duplicate", indexOrTrack, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

// The command must stay "rename" for the retained-header road to be chosen. On that road the
// header's own name is read and the two readers are not called; they serve references whose
// binding has no physical track.
Outcome resolveForTrackRename(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return trackMember(params, registry, cache, "rename", indexOrTrack, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

Outcome resolveForTrackSelect(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    // Built without trackMember because the hint does not follow the common pattern. It mentions
    // 'name', but that key is not read here: a request with only a name gets this refusal.
    auto inputs = trackInputs("track.select", indexOrTrack, "select requires 'index' or 'name' param",
                              std::move(liveTrackName), std::move(liveTrackNames));
    return resolveAndVerify(params, registry, cache, inputs);
}

Outcome resolveForTrackIndexOperation(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                      LiveTrackName liveTrackName, LiveTrackNames liveTrackNames,
                                      const std::string& command, const std::string& operation) {
    // The operation is taken as given rather than built from the command, since the two differ:
    // "mute" is reported as "track.set_mute", while its hint begins with "mute".
    auto inputs = trackInputs(operation, indexOrTrack, explicitIndexHint(command), std::move(liveTrackName),
                              std::move(liveTrackNames));
    return resolveAndVerify(params, registry, cache, inputs);
}

Outcome resolveForTrackArmOnly(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                               LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return trackMember(params, registry, cache, "arm_only", indexOrTrack, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

Outcome resolveForTrackSetAutomation(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                     LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return trackMember(params, registry, cache, "set_automation", indexOrTrack, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

Outcome resolveForTrackSetInstrument(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                     LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    // Only "index" is read, so a "track" key has no effect: {"track": 3} alone is refused for want
    // of an index, and {"index": 1, "track": 3} gives 1 without a conflict.
    return trackMember(params, registry, cache, "set_instrument", {"index"}, std::move(liveTrackName),
                       std::move(liveTrackNames));
}

Outcome resolveForPluginGetParamVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                         const std::string& operation) {
    // The operation goes in unprefixed, unlike the setting members, and a track reference is
    // refused as stale because only inserts are accepted. The hint stays the same whichever
    // verified read passes its name.
    return pluginMember(params, registry, cache, operation, {TargetKind::pluginInsert},
                        "get_param_verified requires target_ref");
}

Outcome resolveForPluginSetParamVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return pluginSetMember(params, registry, cache, "set_param_verified");
}

Outcome resolveForPluginSetEQBandVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return pluginSetMember(params, registry, cache, "set_eq_band_verified");
}

Outcome resolveForPluginInsertVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return pluginSetMember(params, registry, cache, "insert_verified");
}

Outcome resolveForMixerSetSendLevelVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return mixerStripMember(params, registry, cache, "set_send_level_verified");
}

Outcome resolveForMixerSetSendBypassVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                             const std::string& command) {
    // The command is not checked against a list; it goes straight into the reported name, as in
    // "mixer.get_send_bypass_verified".
    return mixerStripMember(params, registry, cache, command);
}

Outcome resolveForMixerSetSendModeVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return mixerStripMember(params, registry, cache, "set_send_mode_verified");
}

Outcome resolveForMixerSetSendOutputVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return mixerStripMember(params, registry, cache, "set_send_output_verified");
}

Outcome resolveForMixerSetInputBusVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache) {
    return mixerStripMember(params, registry, cache, "set_input_bus_verified");
}

Outcome resolveForMixerReadVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                    const std::string& command) {
    // Reads pass the same proofs as the changes above, including the second project path
    // comparison, so a value is not reported for a strip of another project.
    return mixerStripMember(params, registry, cache, command);
}

Outcome resolveForMixerSetVolume(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                 LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    // The command is given twice, once for the reported operation and once for the hint, and the
    // two must be kept the same.
    return mixerTrackOrStripMember(params, registry, cache, "set_volume", mixerIndexHint("set_volume"),
                                   std::move(liveTrackName), std::move(liveTrackNames));
}

Outcome resolveForMixerSetPan(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    return mixerTrackOrStripMember(params, registry, cache, "set_pan", mixerIndexHint("set_pan"),
                                   std::move(liveTrackName), std::move(liveTrackNames));
}

Outcome resolveForMixerSetOutputVerified(const json& params, TargetRegistry* registry, const CacheAccess& cache,
                                         LiveTrackName liveTrackName, LiveTrackNames liveTrackNames) {
    // Extends the common hint, so it ends "(Int >= 0), or a 'target_ref'". The addition changes
    // the wording only; the accepted kinds and keys are those of volume and pan.
    return mixerTrackOrStripMember(params, registry, cache, "set_output_verified",
                                   mixerIndexHint("set_output_verified") + std::string(", or a 'target_ref'"),
                                   std::move(liveTrackName), std::move(liveTrackNames));
}

} // namespace corvane::TargetRefResolver
