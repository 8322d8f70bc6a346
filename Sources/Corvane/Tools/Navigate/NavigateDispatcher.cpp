/*
 * Answers the navigation tool's commands by turning each one into a routed channel operation and
 * judging the channel's reply. The handle method checks parameters first, starts a trace once
 * nothing can be refused any more, then routes and finishes the trace. Bar and marker moves share
 * moveTo, which reads the transport before and after the move to prove it. Going to a marker looks
 * it up in the cached list and leaves handle early, while creating one compares two fresh readings
 * of the Marker List. Those readings also refresh the cache that later lookups use.
 */
#include "Corvane/Tools/Navigate/NavigateDispatcher.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Tracks/TrackRenameRule.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using TraceIDOpt = std::optional<TraceID>;

// The refusal texts in handle spell this limit out as 250, so a change here must be repeated
// there.
constexpr std::size_t kMaxMarkerName = 250;

// The gate for handle: a name missing here is answered as unknown. A name added here without a
// branch in handle would pass every check and reach the router with an empty operation, so both
// must change together.
const std::vector<std::string>& commandOrder() {
    static const std::vector<std::string> commands = {"capture_markers", "goto_bar",     "goto_marker",
                                                      "create_marker",   "delete_marker", "rename_marker",
                                                      "zoom_to_fit",     "set_zoom",      "toggle_view"};
    return commands;
}

// Pairs each accepted view name with the operation that flips it. The names are repeated by hand
// in the refusal texts of handle and in the tool description. The mixer entry serves only the
// plain toggle; a request with 'visible' takes another operation and skips this table.
const std::vector<std::pair<std::string, std::string>>& viewOperations() {
    static const std::vector<std::pair<std::string, std::string>> views = {
        {"mixer", "view.toggle_mixer"},         {"piano_roll", "view.toggle_piano_roll"},
        {"score", "view.toggle_score_editor"},  {"step_editor", "view.toggle_step_editor"},
        {"library", "view.toggle_library"},     {"inspector", "view.toggle_inspector"},
        {"automation", "automation.toggle_view"}};
    return views;
}

// Builds an invalidParams error result. The operation field is added only when the caller passes
// one, so some refusals carry just the hint.
ToolResult refusal(const std::string& hint, const std::optional<std::string>& operation = std::nullopt) {
    if (!operation) return makeToolResult(HonestContract::encodeFailure(FailureError::invalidParams, hint), true);
    return makeToolResult(HonestContract::encodeFailure(FailureError::invalidParams, hint, {{"operation", *operation}}),
                          true);
}

// Tests for the key alone: a key whose value is null still counts as present. Params that are not
// an object hold no keys, which lets callers index with params[key] after a true answer.
bool navigateParamPresent(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// Unicode control (Cc) and format (Cf) characters; bytes that are not UTF-8 count as control too.
bool holdsControlCharacter(const std::string& text) {
    // The ICU macro works on signed 32-bit offsets, hence the casts of the length and the index.
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past the sequence it read and sets c negative for ill-formed bytes, so
        // the loop always advances and needs no increment of its own.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        if (c < 0) return true;
        auto type = u_charType(c);
        // For example, a line feed (U+000A) is a control character and a zero-width space (U+200B)
        // is a format character; either one fails the whole text.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) return true;
    }
    return false;
}

// An empty name passes this check, so callers that need a name must test for emptiness themselves,
// as rename_marker does.
bool acceptableMarkerName(const std::string& name) {
    return TrackDispatcher::graphemeCount(name) <= kMaxMarkerName && !holdsControlCharacter(name);
}

// A decimal integer with an optional sign, nothing else, within the integer range.
std::optional<long long> zoomInteger(const std::string& text) {
    // The sign is cut from a copy because the original text is read again at the end to restore
    // it.
    auto digits = text;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits = digits.substr(1);
    // Eighteen digits at most keeps the value below 10^18, which fits a long long, so the
    // conversion below cannot throw for overflow. A lone sign leaves no digits and is rejected
    // here.
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    long long value = std::stoll(digits);
    // "+5" gives 5 and "-3" gives -3, while "5.5" has already failed on the dot. The range 1..10
    // is left to the caller.
    return text[0] == '-' ? -value : value;
}

// Routes with the write boundary armed for this trace. The lambda holds its arguments by
// reference, so it is meant to run only while this call lasts.
ChannelResult tracedRoute(const TraceIDOpt& trace, ChannelRouter& router, const std::string& operation,
                          const ChannelParams& params = {}) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return router.route(operation, params); });
}

// Treats a reply as an error only when the channel failed; a success that could not be verified
// still passes. Used for delete_marker and the plain view toggles.
ToolResult failureOnly(const ChannelResult& answer) { return makeToolResult(answer.text, !answer.isSuccess()); }
// Stricter than failureOnly: a successful reply whose text reports itself as unverified becomes an
// error too.
ToolResult failureOrUnverified(const ChannelResult& answer) {
    return makeToolResult(answer.text, !answer.isSuccess() || resultReportsUnverified(answer.text, false));
}

// The one path for playhead moves, used for bars and markers alike. The optional adjust step may
// rewrite the channel's reply before it is verified, which is how marker moves add their
// uncertainty fields.
ToolResult moveTo(const std::string& position, ChannelRouter& router, const TraceIDOpt& trace,
                  const NavigateDispatcher::Runtime& runtime,
                  const std::function<ChannelResult(ChannelResult)>& adjust = {}) {
    // The state must be read before the move is routed, since the final check is given it next to
    // the requested position.
    auto before = TransportDispatcher::readLiveTransportState(router, runtime.transport);
    // A refusal with empty text means there is no objection. With any other text the function
    // returns at once and nothing is routed.
    if (auto unchanged = TransportDispatcher::positionReadbackRefusal(position, before); !unchanged.text.empty())
        return unchanged;
    auto answer = tracedRoute(trace, router, "transport.goto_position", {{"position", position}});
    if (adjust) answer = adjust(std::move(answer));
    return TransportDispatcher::buildPositionVerifiedResult(answer, position, before, router, runtime.transport);
}

// The "observed_" prefix keeps what was read back apart from "requested_name", so a caller can see
// both when they differ.
json markerFields(const MarkerState& m) {
    return {{"observed_marker_id", m.id},
            {"observed_marker_name", m.name},
            {"observed_marker_position", m.position},
            {"observed_marker_position_source", std::string(rawValue(m.positionSource))}};
}

} // namespace

// Without a cache both marker functions stay empty, which is why gotoMarker and readMarkerList
// test them before calling.
NavigateDispatcher::Runtime NavigateDispatcher::Runtime::live(const HandlerDependencies& dependencies) {
    Runtime r;
    r.transport = TransportDispatcher::Runtime::live(dependencies);
    if (auto cache = dependencies.cache) {
        r.cachedMarkers = [cache] {
            // Returns a copy of the list made inside the isolated visit, so callers can walk it
            // without holding the cache.
            return cache->isolated([](StateCache::Isolated& s) { return s.markers; });
        };
        r.storeMarkers = [cache](const std::vector<MarkerState>& list) {
            cache->isolated([&](StateCache::Isolated& s) { s.updateMarkers(list); });
        };
    }
    return r;
}

// Built on the first call and shared afterwards. The text tells clients the ranges and command
// names that handle enforces, so a change to either belongs in both places.
const ToolDefinition& NavigateDispatcher::toolDefinition() {
    static const ToolDefinition definition = makeCuratedToolDefinition(
        "logic_navigate",
        "Navigation and markers in Logic Pro. Commands: goto_bar, goto_marker, capture_markers, create_marker, "
        "delete_marker, rename_marker, zoom_to_fit, set_zoom, toggle_view. BREAKING since v3.3.0: delete_marker / "
        "rename_marker require explicit `index` (Int \u2265 0) \u2014 pre-v3.3.0 missing `index` defaulted to 0 and "
        "silently mutated marker 0; rename_marker also rejects empty `name`. Params: goto_bar -> { bar: Int }; "
        "goto_marker -> { index: Int } or { name: String }; capture_markers -> {} (explicit opt-in capture that may "
        "temporarily open Marker List; State A requires capture and UI-restoration readback); create_marker -> { "
        "name: String }; rename_marker -> { index: Int (required, \u2265 0), name: String (required, non-empty) } "
        "(independent readback required for State A); delete_marker -> { index: Int (required, \u2265 0) }; set_zoom "
        "-> { level: String, axis?: String } (in|out|fit|1..10; axis defaults to horizontal; vertical changes track "
        "height and does not support fit); toggle_view -> { view: String, visible?: Bool } "
        "(mixer|piano_roll|score|step_editor|library|inspector|automation). visible is Mixer-only and requests its "
        "observed final visibility; omitted visible preserves the legacy blind toggle.",
        "Navigation command to execute");
    return definition;
}

ToolResult NavigateDispatcher::handle(const std::string& command, const json& params, ChannelRouter& router,
                                      const Runtime& runtime) {
    const auto& commands = commandOrder();
    if (std::find(commands.begin(), commands.end(), command) == commands.end())
        return CommandTraces::unknownCommand(ToolID::logicNavigate, "navigate", command);
    // Leaves before the common path because it needs the cached markers; navigateToMarker starts
    // and finishes its own trace, so none may be started here.
    if (command == "goto_marker") return gotoMarker(command, params, router, runtime);

    // Validation: a refusal is answered before any trace or route.
    std::string operation;
    // The branches below only fill these variables; nothing is sent until all of them have passed.
    // Only goto_bar uses the position and only create_marker the marker name, while the other
    // commands use the operation with its routed parameters.
    ChannelParams routed;
    std::string position;
    std::optional<std::string> markerName;
    // Strict by default: a reply that reports itself unverified becomes an error. Branches whose
    // operation may succeed without proof switch this off.
    bool unverifiedIsError = true;
    if (command == "capture_markers") {
        operation = "nav.capture_markers";
    } else if (command == "goto_bar") {
        // Absence is checked apart from the value, so a forgotten 'bar' and a malformed one get
        // different hints.
        if (!navigateParamPresent(params, "bar")) return refusal("goto_bar requires explicit 'bar'");
        auto bar = readAliasedIntParam(params, {"bar"});
        if (!bar) return refusal("goto_bar 'bar' must be an integer in 1..9999");
        if (*bar < 1 || *bar > 9999) return refusal("goto_bar 'bar' must be in 1..9999 (got " + std::to_string(*bar) + ")");
        position = std::to_string(*bar) + ".1.1.1";
    } else if (command == "create_marker") {
        auto name = readAliasedStringParam(params, {"name"}, "");
        if (!acceptableMarkerName(name))
            return refusal("create_marker 'name' must be at most 250 characters and contain no control characters",
                           "nav.create_marker");
        // An empty name is treated as none: markerName stays unset, no name is routed, and
        // createMarker later accepts whatever name the new marker received.
        if (!name.empty()) markerName = name;
    } else if (command == "delete_marker" || command == "rename_marker") {
        // The operation follows from the command's own name, so "delete_marker" becomes
        // "nav.delete_marker". Renaming a command changes the route as well.
        operation = "nav." + command;
        auto index = readAliasedIntParam(params, {"index"});
        // A missing index is refused and never defaults to 0, as that would change the first
        // marker unasked.
        if (!index || *index < 0) return refusal(command + " requires explicit 'index' (Int \u2265 0)", operation);
        routed["index"] = std::to_string(*index);
        if (command == "rename_marker") {
            auto name = readAliasedStringParam(params, {"name"}, "");
            if (name.empty()) return refusal("rename_marker requires non-empty 'name'", operation);
            if (!acceptableMarkerName(name))
                return refusal("rename_marker 'name' must be at most 250 characters and contain no control characters",
                               operation);
            routed["name"] = name;
        } else {
            // A deletion that the channel reports as done but unverified is passed on as a
            // success, unlike a rename.
            unverifiedIsError = false;
        }
    } else if (command == "zoom_to_fit") {
        operation = "nav.zoom_to_fit";
    } else if (command == "set_zoom") {
        if (!navigateParamPresent(params, "level") && !navigateParamPresent(params, "direction"))
            return refusal("set_zoom requires explicit 'level' or 'direction'");
        // Horizontal holds unless 'axis' is given; the value must match exactly, with no folding
        // of case.
        std::string axis = "horizontal";
        if (navigateParamPresent(params, "axis")) {
            const auto& a = params["axis"];
            if (!a.is_string() || (a != "horizontal" && a != "vertical"))
                return refusal("set_zoom axis must be horizontal or vertical");
            axis = a.get<std::string>();
        }
        // A level that is not text (an object, an array, null) is refused rather than read as the
        // default, and so are two keys that disagree: neither may turn into zoom-to-fit.
        for (const char* key : {"level", "direction"})
            if (navigateParamPresent(params, key) && !params[key].is_string() && !params[key].is_number_integer())
                return refusal("set_zoom 'level' must be one of: in, out, fit, or integer 1..10");
        // The JSON values are compared as they stand, so the number 5 and the text "5" count as a
        // disagreement, while two equal values pass.
        if (navigateParamPresent(params, "level") && navigateParamPresent(params, "direction") && params["level"] != params["direction"])
            return refusal("set_zoom 'level' and 'direction' disagree; give one of them");
        auto text = readAliasedStringParam(params, {"level", "direction"}, "fit");
        std::optional<long long> level;
        // These are fixed levels on the 1..10 scale and not steps from the current zoom: asking
        // for "in" twice requests level 8 both times.
        if (text == "in") level = 8;
        else if (text == "out") level = 2;
        else if (text != "fit") {
            // Any other text must be a whole number. "7" gives level 7, while "0", "11" and "wide"
            // are refused.
            level = zoomInteger(text);
            if (!level || *level < 1 || *level > 10)
                return refusal("set_zoom 'level' must be one of: in, out, fit, or integer 1..10");
        }
        if (!level && axis == "vertical") return refusal("Vertical set_zoom supports in, out, or integer 1..10, not fit");
        // Only "fit" reaches this point without a level, and the vertical axis has been refused
        // above, so this is a horizontal fit.
        if (!level) {
            operation = "nav.zoom_to_fit";
        } else if (axis == "horizontal") {
            operation = "nav.set_zoom_level";
            routed["level"] = std::to_string(*level);
        } else {
            // The vertical route names its axis in the parameters, whereas the horizontal one
            // leaves it implied by the operation.
            operation = "nav.set_vertical_zoom_level";
            routed["level"] = std::to_string(*level);
            routed["axis"] = "vertical";
        }
    } else if (command == "toggle_view") {
        if (!navigateParamPresent(params, "view")) return refusal("toggle_view requires explicit 'view'");
        // A view that is not text is refused rather than read as the Mixer.
        if (!params["view"].is_string())
            return refusal("toggle_view 'view' must be a string: mixer, piano_roll, score, step_editor, library, "
                           "inspector, automation",
                           "nav.toggle_view");
        auto view = readAliasedStringParam(params, {"view"}, "mixer");
        if (navigateParamPresent(params, "visible")) {
            // The table below offers only blind toggles, so a wished-for final state is accepted
            // for the mixer alone.
            if (view != "mixer") return refusal("visible is supported only for the Mixer view");
            auto visible = readLiteralBoolParam(params, "visible");
            // Only a literal JSON boolean will do, so text such as "true" is refused and cannot be
            // taken for a wish to show the mixer.
            if (visible.kind != LiteralBoolRead::Kind::value) return refusal("visible must be a JSON boolean");
            // The strict handling of unverified replies stays on here, because the caller asked
            // for a definite final state.
            operation = "view.set_mixer_visibility";
            routed["visible"] = visible.value ? "true" : "false";
        } else {
            const auto& views = viewOperations();
            auto it = std::find_if(views.begin(), views.end(), [&](const auto& v) { return v.first == view; });
            if (it == views.end())
                return refusal("Unknown view: " + view +
                                   ". Available: mixer, piano_roll, score, step_editor, library, inspector, automation",
                               "nav.toggle_view");
            operation = it->second;
            // A plain toggle names no final state, so a reply without proof is not counted as a
            // failure.
            unverifiedIsError = false;
        }
    }

    // Every refusal in this method returns before this point. From here on each branch must set a
    // result and fall through to the finish call, so that the trace is closed.
    auto trace = CommandTraces::start(ToolID::logicNavigate, command);
    ToolResult result;
    if (command == "goto_bar") result = moveTo(position, router, trace, runtime);
    else if (command == "create_marker") result = createMarker(markerName, router, runtime, trace);
    else {
        auto answer = tracedRoute(trace, router, operation, routed);
        result = unverifiedIsError ? failureOrUnverified(answer) : failureOnly(answer);
    }
    return CommandTraces::finish(std::move(result), trace);
}

// Finds the marker in the cached list and never reads the live one, so a marker missing from the
// cache is reported as not found even if the project has it.
ToolResult NavigateDispatcher::gotoMarker(const std::string& command, const json& params, ChannelRouter& router,
                                          const Runtime& runtime) {
    const auto markers = runtime.cachedMarkers ? runtime.cachedMarkers() : std::vector<MarkerState>{};
    const auto count = static_cast<std::int64_t>(markers.size());
    // An index takes priority over a name: once it is present the name is ignored, and a bad index
    // is refused without falling back to the name.
    if (navigateParamPresent(params, "index")) {
        auto index = readAliasedIntParam(params, {"index"});
        if (!index || *index < 0) return refusal("goto_marker 'index' must be an integer >= 0");
        // Compares the marker's own id, not its place in the list, so a list with gaps in its ids
        // still resolves correctly.
        for (const auto& m : markers)
            if (m.id == *index) return navigateToMarker(m, command, router, runtime);
        return makeToolResult(
            HonestContract::encodeFailure(
                FailureError::elementNotFound,
                "goto_marker: marker index " + std::to_string(*index) + " not found in cached marker list (count=" +
                    std::to_string(count) +
                    "). The marker list cache may be cold (poller hasn't refreshed, or the marker list window is closed "
                    "on Logic 12.2). Try `system.refresh_cache` and retry, or supply `name` instead. Pre-v3.4.0 this "
                    "fell back to the legacy CC 38 keycmd which silently advanced to the next marker \u2014 this "
                    "fallback is removed because it ignored the requested index.",
                {{"requested_index", std::to_string(*index)}, {"cached_marker_count", count}}),
            true);
    }
    auto name = readAliasedStringParam(params, {"name"}, "");
    if (name.empty()) return refusal("goto_marker requires 'index' or 'name' param", "nav.goto_marker");
    // The first hit in list order wins, even when a later marker would match the name more
    // exactly.
    for (const auto& m : markers)
        if (TextRules::containsIgnoringCase(m.name, name)) return navigateToMarker(m, command, router, runtime);
    return makeToolResult(HonestContract::encodeFailure(
                              FailureError::elementNotFound,
                              "goto_marker: no marker matching name '" + name + "' in cached list (count=" +
                                  std::to_string(count) + "). Try `system.refresh_cache` and retry.",
                              {{"requested_name", name}, {"cached_marker_count", count}}),
                          true);
}

// Adds the two uncertainty fields to a reply. Text that is not a JSON object, or an object with
// "success" set to false, comes back unchanged, so a failure is not dressed with position details.
std::string NavigateDispatcher::annotateMarkerPositionUncertainty(const std::string& text, PositionSource source) {
    auto object = parseJSONObject(text);
    if (!object) return text;
    if (auto s = object->find("success"); s != object->end() && s->is_boolean() && !s->get<bool>()) return text;
    return HonestContract::mergeFields(
        json{{"marker_position_uncertain", true}, {"marker_position_source", std::string(rawValue(source))}}, text);
}

ToolResult NavigateDispatcher::navigateToMarker(const MarkerState& marker, const std::string& command,
                                                ChannelRouter& router, const Runtime& runtime) {
    // Checked before the trace starts, so this refusal leaves no trace and moves nothing.
    if (marker.position == "unreadable")
        return makeToolResult("goto_marker: the marker '" + marker.name +
                                  "' has no position this build could read from the Marker List, so there is nothing "
                                  "to navigate to. Its position_source is '" +
                                  std::string(rawValue(marker.positionSource)) +
                                  "'. Refusing rather than moving the playhead to a guess.",
                              true);
    auto trace = CommandTraces::start(ToolID::logicNavigate, command);
    std::function<ChannelResult(ChannelResult)> adjust;
    // A position from the parser needs no caveat. For any other source the adjust step marks the
    // reply, and it holds its own copy of the source.
    if (marker.positionSource != PositionSource::parser)
        adjust = [source = marker.positionSource](ChannelResult answer) {
            answer.text = annotateMarkerPositionUncertainty(answer.text, source);
            return answer;
        };
    return CommandTraces::finish(moveTo(marker.position, router, trace, runtime, adjust), trace);
}

// Reads the live Marker List through the router. A failed route, invalid JSON or a record that
// does not decode all give nullopt, which differs from an empty list: that is a valid reading of
// zero markers.
std::optional<std::vector<MarkerState>> NavigateDispatcher::readMarkerList(ChannelRouter& router, const Runtime& runtime) {
    auto answer = router.route("nav.get_markers", {});
    if (!answer.isSuccess()) return std::nullopt;
    // With exceptions turned off, malformed text yields a discarded value, which is tested next.
    auto parsed = json::parse(answer.text, nullptr, false);
    if (parsed.is_discarded()) return std::nullopt;
    auto list = decodeRecord<std::vector<MarkerState>>(parsed);
    if (!list) return std::nullopt;
    // The cache is replaced only after a full decode, so a bad reading leaves the earlier list in
    // place.
    if (runtime.storeMarkers) runtime.storeMarkers(*list);
    return *list;
}

// Returns the first marker in the later list that has no partner in the earlier one. Ids are left
// out of the comparison, so markers that were only renumbered still pair up.
std::optional<MarkerState> NavigateDispatcher::findNewMarker(const std::vector<MarkerState>& after,
                                                             const std::vector<MarkerState>& before) {
    // Each earlier marker may be matched once, which keeps duplicates countable: with two
    // identical markers before and three after, the first two pair off and the third is returned
    // as new.
    std::vector<bool> used(before.size(), false);
    for (const auto& a : after) {
        bool partnered = false;
        for (std::size_t i = 0; i < before.size(); ++i) {
            const auto& b = before[i];
            if (used[i] || b.name != a.name || b.position != a.position || b.positionSource != a.positionSource) continue;
            used[i] = true;
            partnered = true;
            break;
        }
        if (!partnered) return a;
    }
    return std::nullopt;
}

// Opens the Marker List, reads it, creates the marker and, if the channel could not vouch for the
// result, reads the list again to prove it. The trace is finished by handle, not here.
ToolResult NavigateDispatcher::createMarker(const std::optional<std::string>& name, ChannelRouter& router,
                                            const Runtime& runtime, const TraceIDOpt& trace) {
    auto opened = tracedRoute(trace, router, "nav.open_marker_list");
    if (!opened.isSuccess()) return makeToolResult(opened.text, true);
    // Must come before the creation, or the new marker would be in both readings and could not be
    // told apart. A failed reading does not stop the creation; it only rules out the later
    // comparison.
    auto before = readMarkerList(router, runtime);
    ChannelParams params;
    if (name) params["name"] = *name;
    auto created = router.route("nav.create_marker", params);
    if (!created.isSuccess()) return makeToolResult(created.text, true);
    // A success that does not report itself as unverified is returned as it is, without a second
    // reading.
    if (!resultReportsUnverified(created.text, false)) return makeToolResult(created.text, false);
    // Used when either reading is missing: the channel's unverified reply is returned as an error,
    // naming the source that a caller can check.
    auto withSource = [&] {
        return makeToolResult(HonestContract::mergeFields(json{{"verification_source", "logic://markers"}}, created.text),
                              true);
    };
    if (!before) return withSource();
    auto after = readMarkerList(router, runtime);
    if (!after) return withSource();
    // Starts from the channel's own payload, so its details survive beside the counts; keys set
    // below replace any of the same name.
    json fields = extractResultPayload(created.text);
    fields["verification_source"] = "logic://markers";
    fields["marker_count_before"] = before->size();
    fields["marker_count_after"] = after->size();
    if (name) fields["requested_name"] = *name;
    auto fresh = findNewMarker(*after, *before);
    if (fresh) fields.update(markerFields(*fresh));
    // All three conditions are needed. Had a marker merely been renamed, it would look new while
    // the count stayed at, say, 4 and 4, and that proves no creation. A requested name must match
    // exactly.
    if (fresh && after->size() > before->size() && (!name || fresh->name == *name))
        return makeToolResult(HonestContract::encodeVerified(fields), false);
    // The fields go along even without proof, so the caller can see the counts and any new marker
    // that was found.
    return makeToolResult(HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, fields),
                          true);
}

} // namespace corvane
