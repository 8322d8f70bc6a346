#pragma once

// The `logic_mixer` tool: every Mixer command becomes one checked, routed channel operation. Plain
// strip writes (volume, pan, master volume, banking, plug-in insert and parameter) are checked and
// routed; the nine verified routing commands (outputs, input buses, send levels, modes, bypass and
// destinations) must address one exact retained Mixer strip, run one at a time under the process's
// `VerifiedOpGate`, and hand the Accessibility operation that strip (and its track association) for
// the span of the routed call only.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/State/TargetRefResolver.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OutputAssignment.hpp"

namespace corvane {

class ChannelRouter;
class TargetRegistry;
class VerifiedOpGate;
struct HandlerDependencies;

class MixerDispatcher {
  public:
    using StripBinding = AXMixerStripBinding::Binding;
    using HeldPair = AXMixerStripBinding::HeldPair;

    /// What the dispatcher reads besides the router: the registry and cache sections target resolution
    /// proves references against, the retained track-to-strip associations, the live track names, the
    /// shared gate and the request's cancellation.
    struct Runtime {
        std::shared_ptr<TargetRegistry> registry;
        TargetRefResolver::CacheAccess targetCache;
        /// The association retained for (Mixer strip reference, strip, registry snapshot), if any.
        std::function<std::optional<HeldPair>(const std::string& reference, const StripBinding& strip,
                                              const TargetRegistrySnapshot& snapshot)>
            retainedSelectionPair;
        /// The association retained for (track reference, track header, registry snapshot), if any.
        std::function<std::optional<HeldPair>(const std::string& reference, const AXTrackBinding::Binding& track,
                                              const TargetRegistrySnapshot& snapshot)>
            retainedSelectionPairForCapture;
        TargetRefResolver::LiveTrackName liveTrackName;
        TargetRefResolver::LiveTrackNames liveTrackNames;
        VerifiedOpGate* gate = nullptr;
        /// Whether the request was cancelled; a verified read re-proves this after reading.
        std::function<bool()> isCancelled;

        static Runtime live(const HandlerDependencies& dependencies);
    };

    /// The definition tools/list publishes, built once.
    static const ToolDefinition& toolDefinition();
    /// The six legacy command names, answered only as not exposed.
    static const std::set<std::string>& unmappedCommands();

    /// Runs one Mixer command. Never throws; always answers a tool result.
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router,
                             const Runtime& runtime);

    /// A destination object under `key` ("destination", "expected_current") as an assignment, or the
    /// message naming what is wrong with it.
    static std::expected<OutputAssignment, std::string> parseDestination(const nlohmann::json& value,
                                                                         const std::string& key) {
        return OutputAssignment::parseDestination(value, key);
    }
    static std::optional<OutputAssignment> readDestinationParam(const nlohmann::json& params);
    static std::optional<OutputAssignment> readExpectedCurrentParam(const nlohmann::json& params);
    /// True only for a literal Boolean true under "replace_existing".
    static bool replaceExistingIsTrue(const nlohmann::json& params);
    /// An integer, or a double that is integral and inside the signed 64-bit range.
    static std::optional<std::int64_t> intFromValue(const nlohmann::json& value) {
        return OutputAssignment::integerFromValue(value);
    }
    /// Same strip binding and the same track binding.
    static bool pairsMatch(const HeldPair& a, const HeldPair& b);

    /// "left" then "right".
    static const std::vector<std::string>& bankDirections();
    /// The command of every operation-table row of `logic_mixer`, built once.
    static const std::set<std::string>& handledCommands();
    /// True when every key of `params` equals one of `allowed` exactly (an empty object passes).
    /// Values are never looked at.
    static bool hasOnlyAllowedKeys(const nlohmann::json& params, const std::vector<std::string>& allowed);
    static const std::vector<std::string>& sendLevelAllowedKeys();
    static const std::vector<std::string>& sendModeAllowedKeys();
};

} // namespace corvane
