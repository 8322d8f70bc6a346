#pragma once

// The `logic_tracks` tool: one entry that checks the project reference, the single binding and (on the
// tool path) a blocking dialog, then a fixed chain of commands, each with its own parameter checks,
// its target binding and its body. Every body reaches Logic Pro only through the channel router with
// text parameters, judges the channel's answer, and keeps issued target references honest when the
// track list moves. Nothing here throws to its caller: every refusal is a tool result.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/LookupRecords.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"
#include "Corvane/Accessibility/Tracks/TrackSortExpectedTrack.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/ToolResult.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"
#include "Corvane/State/TargetRefResolver.hpp"

namespace corvane {

class ChannelRouter;
class TargetRegistry;
struct HandlerDependencies;

namespace TrackDispatcher {

using TrackState = AXLogicProElements::TrackState;
using TraceIDOpt = std::optional<TraceID>;

/// What a call reaches: the router, the cache (its track list is `targetCache.tracks`), the target
/// registry and the live readers.
/// The internal form is the same with `dialogPresent` empty.
struct Dependencies {
    std::shared_ptr<ChannelRouter> router;
    TargetRefResolver::CacheAccess targetCache;
    std::shared_ptr<TargetRegistry> targetRegistry;
    /// Empty: no blocking-dialog gate (the internal form).
    std::function<bool()> dialogPresent;
    /// The refusal while a blocking dialog is shown; built from the live window census when empty.
    std::function<ToolResult(const std::string& operation)> blockingDialogRefusal;
    TargetRefResolver::LiveTrackName liveTrackName;
    TargetRefResolver::LiveTrackNames liveTrackNames;
    /// Applies an edit to the cache's track list in one visit; the list is stored only when the edit
    /// answers true. Answers what the edit answered (false when there is no cache).
    std::function<bool(const std::function<bool(std::vector<TrackState>&)>& edit)> editCachedTracks;
    /// The record_sequence body (its own checks, staging, import and read-back); empty in a build that
    /// does not carry it, where the command is refused before anything is sent.
    std::function<ToolResult(const nlohmann::json& params, const std::optional<TraceID>& trace)> recordSequence;

    static Dependencies live(const HandlerDependencies& dependencies);
    /// The same services without the dialog gate.
    Dependencies internal() const;
};

/// The tool form (and, with `dialogPresent` empty, the internal form).
ToolResult handle(const std::string& command, const nlohmann::json& params, const Dependencies& dependencies);

const ToolDefinition& toolDefinition();
/// Every live track header's trimmed name by index, or nothing when the headers or any one name
/// cannot be read. The tools that corroborate a bare index read the names this way.
std::optional<TargetRefResolver::TrackNames> readLiveHeaderNames();
const std::set<std::string>& mappedCommands();
const std::set<std::string>& unmappedCommands();

// ---- Vocabulary and adapters ----

/// "track." and the command for the commands that write through a channel operation of their own name.
std::optional<std::string> operationIDForCommand(std::string_view command);
/// The operation a command routes (mute is "track.set_mute"); nothing for the Library commands,
/// set_color and unknown texts.
std::optional<std::string> routedOperationName(std::string_view command);

/// Error: no. Not a JSON object, or no "success": yes. Otherwise "verified" true or 1.
bool isConfirmedResult(const ChannelResult& result);
/// The strict form used where a plain text cannot stand for a proof: a JSON object whose "verified"
/// is true (or 1).
bool isVerifiedResult(const ChannelResult& result);

ChannelResult routeSelect(ChannelRouter& router, std::int64_t index);
ChannelResult routeTrackCommand(ChannelRouter& router, const std::string& command);
ChannelResult routeIndexedEnabled(ChannelRouter& router, const std::string& operation, std::int64_t index,
                                  bool enabled);
ChannelResult routeSetAutomation(ChannelRouter& router, std::int64_t index, const std::string& mode);
ChannelResult routeSetInstrument(ChannelRouter& router, const ChannelParams& params);
ChannelResult routeSortVerified(ChannelRouter& router, TrackSortCriterion criterion, const std::string& expectedOrder);
/// Binds the held header, the index override (only when the request named "index" or "track") and the
/// binding-only flag (a held header and no "expected_name") around the one route of "track.rename".
ChannelResult routeRename(ChannelRouter& router, const std::optional<AXTrackBinding::Binding>& boundHeader,
                          const nlohmann::json& rawParams, std::int64_t resolvedIndex, const ChannelParams& params);

/// The tracks whose name contains the query, case-insensitively, in list order.
std::vector<TrackState> tracksMatchingName(const std::vector<TrackState>& tracks, const std::string& query);
/// Positions in [begin, end) whose track holds a binding equal to `binding`, ascending.
std::vector<std::size_t> positionsBoundTo(const std::vector<TrackState>& tracks, std::size_t begin, std::size_t end,
                                          const AXTrackBinding::Binding& binding);

// ---- Exclusive arm ----

struct ArmOnlyOutcome {
    std::vector<std::int64_t> disarmed;
    std::vector<std::int64_t> unverified;
    std::vector<std::int64_t> failed;
    ChannelResult armResult = ChannelResult::error("");
};
/// Disarms every other armed track of the snapshot one at a time (strictly confirmed or not), then arms
/// the target whatever the disarms gave.
ArmOnlyOutcome routeArmOnly(ChannelRouter& router, const std::vector<TrackState>& tracks, std::int64_t target);
nlohmann::json armOnlyEvidence(std::int64_t target, const ChannelResult& armResult, bool armedSuccess, bool verified,
                               const std::vector<std::int64_t>& disarmed, const std::vector<std::int64_t>& unverified,
                               const std::vector<std::int64_t>& failed);
bool isReadbackMismatch(std::string_view text);

// ---- Expected order of a verified sort ----

struct ExpectedOrderResolution {
    enum class Kind { resolved, unresolved, registryUnavailable };
    Kind kind = Kind::registryUnavailable;
    std::vector<TrackSortExpectedTrack> resolved;
    std::vector<std::string> unresolved;
};
std::optional<std::vector<std::string>> parseExpectedOrder(const nlohmann::json& params);
ExpectedOrderResolution resolveExpectedOrder(const std::vector<std::string>& references, TargetRegistry* registry);
std::optional<std::string> encodeExpectedOrder(const std::vector<TrackSortExpectedTrack>& tracks);
/// Decoding by key; every object needs "track_ref", "before_index" and "before_name" of their types.
std::optional<std::vector<TrackSortExpectedTrack>> decodeExpectedOrder(std::string_view text);

// ---- Rename checks ----

bool nameIsUniqueAtIndex(const TargetRefResolver::LiveTrackName& liveTrackName, std::int64_t index,
                         const std::string& name, const TargetRefResolver::LiveTrackNames& liveTrackNames);
bool boundHeaderShowsName(const AXTrackBinding::Binding& binding, const std::string& name);
nlohmann::json renameEvidenceFields(const nlohmann::json& result);

/// An empty list when more than two rows all carry names ending in a colon (field labels, not tracks).
std::vector<TrackState> discardColonLabelRows(std::vector<TrackState> rows);

} // namespace TrackDispatcher
} // namespace corvane
