#pragma once

// Target resolution: turns a request's addressing (a "target_ref", or an explicit track index) into
// a verified current target, or into a finished refusal that the operation answers unchanged. A
// reference is not merely looked up: it is proved again against the registry, the state cache and
// the live interface, and any proof that fails refuses the request before anything is written.
//
// The one routine `resolveAndVerify` serves every operation; each operation enters through a member
// of its own (below) that fixes the routine's inputs. The routine belongs to no actor: it visits the
// registry and the cache one read at a time and holds neither across the interface reads between.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/State/TargetCacheAccess.hpp"
#include "Corvane/State/TargetReference.hpp"

namespace corvane {

class TargetRegistry;

namespace TargetRefResolver {

/// A verified target: the index to act on and, when a reference addressed it, that reference with the
/// binding of its first resolution (both present or both absent).
struct Resolved {
    std::int64_t index = 0;
    std::optional<TargetReference> reference;
    std::optional<TargetBinding> binding;
};

/// Success with the verified target, or failure with the refusal exactly as the client receives it.
class Outcome {
  public:
    static Outcome success(Resolved resolved) { return Outcome(std::move(resolved)); }
    static Outcome failure(ToolResult refusal) { return Outcome(std::move(refusal)); }
    bool isSuccess() const { return std::holds_alternative<Resolved>(value_); }
    const Resolved* resolved() const { return std::get_if<Resolved>(&value_); }
    const ToolResult* refusal() const { return std::get_if<ToolResult>(&value_); }

  private:
    explicit Outcome(std::variant<Resolved, ToolResult> value) : value_(std::move(value)) {}
    std::variant<Resolved, ToolResult> value_;
};

using TrackNames = std::map<std::int64_t, std::string>;
/// The trimmed name of the live track header at an index; nothing when out of range or unreadable.
using LiveTrackName = std::function<std::optional<std::string>(std::int64_t index)>;
/// The names of all live track headers by index; nothing when any of them cannot be read.
using LiveTrackNames = std::function<std::optional<TrackNames>()>;

/// What one member fixes of the routine.
struct Inputs {
    /// Reported under "operation" in every refusal; "track.rename" also selects the retained-header road.
    std::string operation;
    /// The keys that may carry an explicit track index, in the order they are read.
    std::vector<std::string> indexParameterKeys;
    TargetKind defaultKind = TargetKind::track;
    /// The binding kinds accepted; absent means only `defaultKind`.
    std::optional<std::vector<TargetKind>> acceptedKinds;
    LiveTrackName liveTrackName;
    LiveTrackNames liveTrackNames;
    /// Awaited once on each re-verifying road, before the reference is proved a second time.
    std::function<void()> beforeReverification;
    /// The member's refusal of a missing, unreadable, conflicting or negative explicit index. Absent: the
    /// member takes no bare index, and a request without "target_ref" gets the stale refusal.
    std::function<ToolResult()> indexRefusal;
};

/// The routine. Never throws; writes nothing to Logic Pro, the registry or the cache. On the track road
/// a success records "target.resolved" on the current operation trace.
Outcome resolveAndVerify(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                         const Inputs& inputs);

// Refusals (State C, error flag set, "write_attempted": false unless noted).

/// "target_ref is stale or does not identify the requested current track" (or another hint).
ToolResult staleReferenceResult(const std::string& targetRef, const std::string& operation,
                                const std::string& hint = "target_ref is stale or does not identify the requested "
                                                          "current track");
ToolResult staleProjectRefResult(const std::optional<std::string>& projectRef, const std::string& operation);
ToolResult projectRefUnavailableResult(const std::optional<std::string>& projectRef, const std::string& operation);
ToolResult resolverUnavailableResult(const std::optional<std::string>& targetRef, const std::string& operation);
/// The invalid_params refusal of a member's explicit index, with the member's extra keys (no
/// "write_attempted").
ToolResult indexRefusalResult(const std::string& hint, const nlohmann::json& extraKeys);

/// Nothing when the request holds no "project_ref" or it still names the recorded open project;
/// otherwise the project refusal. Without a registry every "project_ref" is unavailable.
std::optional<ToolResult> checkProjectRef(const nlohmann::json& params, TargetRegistry* registry,
                                          const std::string& operation);

/// The refusal of the live track-name check: a mismatch (stale_target_reference) when
/// `ambiguousIndices` is empty, else the ambiguous-name refusal (ambiguous_target_name).
ToolResult liveTrackNameRefusal(const std::optional<std::string>& targetRef, const std::string& operation,
                                std::int64_t index, const std::string& expectedName,
                                const std::optional<std::string>& observedName,
                                const std::vector<std::int64_t>& ambiguousIndices);
/// Proves that the live header at `index` still shows `expectedName` and no other header does. Passes
/// when neither reader is given; never passes on a single-header read alone.
std::optional<ToolResult> verifyLiveTrackName(const std::optional<std::string>& targetRef, const std::string& operation,
                                              std::int64_t index, const std::string& expectedName,
                                              const LiveTrackName& liveTrackName,
                                              const LiveTrackNames& liveTrackNames);

/// A State A result gains "target_ref" (and "target_fingerprint", and with `includeTrackRef` "track_ref");
/// every other result, or one without a reference, comes back unchanged.
ToolResult attachTargetIdentity(const ToolResult& result, const std::optional<TargetReference>& reference,
                                const std::optional<std::string>& fingerprint, bool includeTrackRef);

// Members of the tracks tool.
Outcome resolveForTrackDelete(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForTrackDuplicate(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                                 LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForTrackRename(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForTrackSelect(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
/// "mute", "solo" and "arm" with their operation ("track.set_mute", "track.set_solo", "track.set_arm").
Outcome resolveForTrackIndexOperation(const nlohmann::json& params, TargetRegistry* registry,
                                      const CacheAccess& cache, LiveTrackName liveTrackName,
                                      LiveTrackNames liveTrackNames, const std::string& command,
                                      const std::string& operation);
Outcome resolveForTrackArmOnly(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                               LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForTrackSetAutomation(const nlohmann::json& params, TargetRegistry* registry,
                                     const CacheAccess& cache, LiveTrackName liveTrackName,
                                     LiveTrackNames liveTrackNames);
Outcome resolveForTrackSetInstrument(const nlohmann::json& params, TargetRegistry* registry,
                                     const CacheAccess& cache, LiveTrackName liveTrackName,
                                     LiveTrackNames liveTrackNames);

// Members of the plug-ins tool (no live-name readers). The verified reads share the first and name
// their own operation in its refusals.
Outcome resolveForPluginGetParamVerified(const nlohmann::json& params, TargetRegistry* registry,
                                         const CacheAccess& cache,
                                         const std::string& operation = "get_param_verified");
Outcome resolveForPluginSetParamVerified(const nlohmann::json& params, TargetRegistry* registry,
                                         const CacheAccess& cache);
Outcome resolveForPluginSetEQBandVerified(const nlohmann::json& params, TargetRegistry* registry,
                                          const CacheAccess& cache);
Outcome resolveForPluginInsertVerified(const nlohmann::json& params, TargetRegistry* registry,
                                       const CacheAccess& cache);

// Members of the Mixer tool. The exact-strip members accept only a Mixer strip reference and never an
// explicit index; `command` is the Mixer command ("get_output_verified"), reported as "mixer.<command>".
Outcome resolveForMixerSetSendLevelVerified(const nlohmann::json& params, TargetRegistry* registry,
                                            const CacheAccess& cache);
/// "get_send_bypass_verified" and "set_send_bypass_verified".
Outcome resolveForMixerSetSendBypassVerified(const nlohmann::json& params, TargetRegistry* registry,
                                             const CacheAccess& cache, const std::string& command);
Outcome resolveForMixerSetSendModeVerified(const nlohmann::json& params, TargetRegistry* registry,
                                           const CacheAccess& cache);
Outcome resolveForMixerSetSendOutputVerified(const nlohmann::json& params, TargetRegistry* registry,
                                             const CacheAccess& cache);
Outcome resolveForMixerSetInputBusVerified(const nlohmann::json& params, TargetRegistry* registry,
                                           const CacheAccess& cache);
/// "get_output_verified", "get_input_bus_verified" and "get_send_destination_verified".
Outcome resolveForMixerReadVerified(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                                    const std::string& command);
// Track or strip reference, or an explicit index under "track" then "index".
Outcome resolveForMixerSetVolume(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                                 LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForMixerSetPan(const nlohmann::json& params, TargetRegistry* registry, const CacheAccess& cache,
                              LiveTrackName liveTrackName, LiveTrackNames liveTrackNames);
Outcome resolveForMixerSetOutputVerified(const nlohmann::json& params, TargetRegistry* registry,
                                         const CacheAccess& cache, LiveTrackName liveTrackName,
                                         LiveTrackNames liveTrackNames);

} // namespace TargetRefResolver
} // namespace corvane
