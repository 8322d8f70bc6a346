// The `logic_tracks` entry: the checks every call passes in order (project reference, single binding,
// the blocking-dialog preflight of the tool form) and the command switch with its own parameter checks,
// target bindings and traces. The bodies live beside this file.

#include <mutex>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/TrackTargetBinding.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcher.hpp"
#include "Corvane/Tools/Tracks/TrackDispatcherBodies.hpp"

namespace corvane::TrackDispatcher {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// Tests presence, not value, so a key holding null counts as given. The type check lets params be
// something other than an object.
bool has(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// A command the registry does not know, or one without a binding policy, gives nothing, and the
// binding check in handle receives that as it is.
std::optional<IndexBindingPolicy> indexBindingOf(const std::string& command) {
    const auto* spec = OperationRegistry::findSpec("logic_tracks", command);
    return spec ? spec->indexBinding : std::nullopt;
}

// The channel's text goes out unchanged; only the error flag is derived, from whether the call
// succeeded.
ToolResult libraryResult(const ChannelResult& answer) { return makeToolResult(answer.text, !answer.isSuccess()); }

// The selectors are tried in a fixed order: target_ref, then index or track, then name. With {
// index: 2, name: "Bass" } the index decides and the name is not read here. Once a selector is
// present, a bad value in it is refused and does not fall through to the next one.
ToolResult selectSwitch(const std::string& command, const json& params, const Dependencies& d) {
    // The full params go to the resolver, so an index sent along with the reference is still
    // available to it. The outcome, good or bad, is left to the body to answer.
    if (has(params, "target_ref")) {
        auto outcome = TargetRefResolver::resolveForTrackSelect(params, d.targetRegistry.get(), d.targetCache,
                                                                d.liveTrackName, d.liveTrackNames);
        return Bodies::selectByReference(command, d, outcome);
    }
    if (has(params, "index") || has(params, "track")) {
        auto index = readAliasedIntParam(params, {"index", "track"});
        if (!index) {
            return makeToolResult(
                HonestContract::encodeFailure(FailureError::invalidParams,
                                              "select 'index' must be a non-negative integer (non-numeric or missing "
                                              "value rejected)",
                                              json{{"operation", "track.select"}}),
                true);
        }
        // A negative number is a readable integer and passes the check above, so it needs its own
        // refusal, which can name the value received.
        if (*index < 0) {
            return makeInvalidParamsResult("select 'index' must be \u2265 0 (got " + std::to_string(*index) +
                                               ") \u2014 Logic doesn't have negative track indices",
                                           {{"operation", "track.select"}});
        }
        // The trace for this form starts after the index has passed its checks, so the parameter
        // refusals above start none.
        return Bodies::selectByIndex(command, d, *index, CommandTraces::start(ToolID::logicTracks, command));
    }
    auto name = readAliasedStringParam(params, {"name"}, "");
    // A missing name and an empty one are treated alike, since both arrive here as an empty
    // string.
    if (name.empty())
        return makeInvalidParamsResult("select requires 'index' or 'name' param", {{"operation", "track.select"}});
    return Bodies::selectByName(command, d, name);
}

// Criterion and order are both checked before any reference is resolved. These refusals carry
// write_attempted false, which tells the caller that the project was not touched.
ToolResult sortSwitch(const std::string& command, const json& params, const Dependencies& d) {
    auto criterion = TrackSortCriteria::fromRawValue(readAliasedStringParam(params, {"criterion"}, ""));
    if (!criterion) {
        std::string list;
        // The list is built from the same set of criteria the code defines, so a new criterion
        // appears in this message without an edit here.
        for (auto c : TrackSortCriteria::all()) list += (list.empty() ? "" : ", ") + std::string(TrackSortCriteria::rawValue(c));
        return makeInvalidParamsResult("sort_verified 'criterion' must be one of " + list,
                                       {{"operation", "track.sort_verified"},
                                        {"reason", "unknown_sort_criterion"},
                                        {"write_attempted", false}});
    }
    // Parsing looks at the form of the list alone; whether its references belong to known tracks
    // is the task of the resolution below.
    auto order = parseExpectedOrder(params);
    if (!order) {
        return makeInvalidParamsResult("sort_verified requires expected_order as a non-empty array of unique track_ref "
                                       "values",
                                       {{"operation", "track.sort_verified"},
                                        {"reason", "expected_order_invalid"},
                                        {"write_attempted", false}});
    }
    // The resolution is not judged here. The body receives it together with the order as given, so
    // it has both at hand for its own answer.
    auto resolution = resolveExpectedOrder(*order, d.targetRegistry.get());
    return Bodies::sortVerified(command, params, d, *criterion, *order, resolution);
}

// Each command is tested in turn and whatever is left is treated as scan_plugin_presets. A command
// added to the caller's list therefore needs its own branch above that part, or it would start a
// preset scan.
ToolResult libraryCommand(const std::string& command, const json& params, const Dependencies& d) {
    // handle has already refused a missing router, so this dereference relies on being reached
    // through it.
    auto& router = *d.router;
    if (command == "resolve_path") {
        auto path = readAliasedStringParam(params, {"path"}, "");
        if (path.empty())
            return makeInvalidParamsResult("Missing 'path' parameter; resolve_path requires 'path' parameter",
                                           {{"operation", "library.resolve_path"}});
        // The path is passed on as the caller's text; the channel classifies it and never trusts it.
        return libraryResult(router.route("library.resolve_path", {{"path", path}}));
    }
    if (command == "list_library" || command == "library") {
        // In this function the dialog check sits in the branches, because resolving a path and
        // scanning the disk run without it.
        if (Bodies::dialogShown(d)) return Bodies::dialogRefusal(d, "library.list");
        return libraryResult(router.route("library.list", {}));
    }
    if (command == "scan_library") {
        // Lowercasing first means "Disk" and "DISK" are accepted as disk, and the channel gets the
        // lowercase form.
        auto mode = TextRules::lowercased(readAliasedStringParam(params, {"mode"}, ""));
        ChannelParams routed;
        if (!mode.empty()) {
            if (mode != "ax" && mode != "disk" && mode != "both")
                return makeInvalidParamsResult("scan_library 'mode' must be one of: ax, disk, both", json::object());
            // Set only when the caller gave a mode. Without one the parameters stay empty and the
            // default is left to the channel.
            routed["mode"] = mode;
        }
        // Only ax and both work on the live panel, where an open dialog would be in the way. A
        // disk scan, or a call with no mode, goes on without this check.
        if ((mode == "ax" || mode == "both") && Bodies::dialogShown(d))
            return Bodies::dialogRefusal(d, "library.scan_all");
        return libraryResult(router.route("library.scan_all", routed));
    }
    // scan_plugin_presets
    std::int64_t delay = 250;
    // The default of 250 applies only when the key is absent. A value that is present but is no
    // integer is refused rather than replaced by the default.
    if (has(params, "submenuOpenDelayMs")) {
        auto read = readAliasedIntParam(params, {"submenuOpenDelayMs"});
        // Both ends are allowed: 0 and 5000 pass, -1 and 5001 are refused.
        if (!read || *read < 0 || *read > 5000)
            return makeInvalidParamsResult("scan_plugin_presets 'submenuOpenDelayMs' must be an integer in 0..5000",
                                           json::object());
        delay = *read;
    }
    if (Bodies::dialogShown(d)) return Bodies::dialogRefusal(d, "plugin.scan_presets");
    // The channel takes its parameters as text, so a delay of 250 is sent as "250".
    return libraryResult(router.route("plugin.scan_presets", {{"submenuOpenDelayMs", std::to_string(delay)}}));
}

// Maps a command to its body. Where a command works on a referenced track, the resolver runs first
// as part of the argument list, and its outcome is handed over even if it failed, so the bodies
// must examine it before they act. Each command has its own resolver, so one must not be swapped
// for another.
ToolResult commandSwitch(const std::string& command, const json& params, const Dependencies& d) {
    // This pointer may be null when there is no registry; it is passed to the resolvers in that
    // state.
    auto* registry = d.targetRegistry.get();
    if (command == "select") return selectSwitch(command, params, d);
    // The four kinds share one body, which tells them apart by the command name. They take no
    // parameters, so there is nothing to check before the trace starts.
    if (command == "create_audio" || command == "create_instrument" || command == "create_drummer" ||
        command == "create_external_midi")
        return Bodies::create(command, d, CommandTraces::start(ToolID::logicTracks, command));
    if (command == "delete")
        return Bodies::deleteOrDuplicate(command, params, d,
                                         TargetRefResolver::resolveForTrackDelete(params, registry, d.targetCache,
                                                                                  d.liveTrackName, d.liveTrackNames));
    if (command == "duplicate")
        return Bodies::deleteOrDuplicate(command, params, d,
                                         TargetRefResolver::resolveForTrackDuplicate(
                                             params, registry, d.targetCache, d.liveTrackName, d.liveTrackNames));
    if (command == "rename")
        return Bodies::rename(command, params, d,
                              TargetRefResolver::resolveForTrackRename(params, registry, d.targetCache,
                                                                       d.liveTrackName, d.liveTrackNames));
    // The operation name is dereferenced without a test, so routedOperationName must keep an entry
    // for each of these three commands.
    if (command == "mute" || command == "solo" || command == "arm")
        return Bodies::toggle(command, *routedOperationName(command), params, d);
    // The trace starts before the parameters are looked at, so the body can also close it on a
    // refusal.
    if (command == "record_sequence")
        return Bodies::recordSequence(command, params, d, CommandTraces::start(ToolID::logicTracks, command));
    if (command == "arm_only")
        return Bodies::armOnly(command, params, d,
                               TargetRefResolver::resolveForTrackArmOnly(params, registry, d.targetCache,
                                                                         d.liveTrackName, d.liveTrackNames));
    // The command is known but deliberately answered as not exposed, which tells a caller
    // something other than the unknown command answer at the end.
    if (command == "set_color") return makeNotExposedResult("track.set_color");
    if (command == "sort_verified") return sortSwitch(command, params, d);
    if (command == "set_automation")
        return Bodies::setAutomation(command, params, d,
                                     TargetRefResolver::resolveForTrackSetAutomation(
                                         params, registry, d.targetCache, d.liveTrackName, d.liveTrackNames));
    if (command == "set_instrument")
        return Bodies::setInstrument(command, params, d,
                                     TargetRefResolver::resolveForTrackSetInstrument(
                                         params, registry, d.targetCache, d.liveTrackName, d.liveTrackNames));
    // This list must match the branches of libraryCommand, whose last part accepts whatever
    // reaches it.
    if (command == "resolve_path" || command == "list_library" || command == "library" || command == "scan_library" ||
        command == "scan_plugin_presets")
        return libraryCommand(command, params, d);
    // An unknown command gets here only after passing the checks in handle, so a bad project
    // reference is reported before a misspelled command.
    return CommandTraces::unknownCommand(ToolID::logicTracks, "track", command);
}

} // namespace

// For calls made from within the server, where the check of the tool form should not be repeated.
// The copy loses its dialog probe while the original keeps it.
Dependencies Dependencies::internal() const {
    Dependencies copy = *this;
    copy.dialogPresent = {};
    return copy;
}

// The order of the checks decides which error a caller sees when several apply: the project
// reference, then conflicting or missing target bindings, then the router, then an open dialog.
// Nothing is routed until all of them have passed.
ToolResult handle(const std::string& command, const json& params, const Dependencies& d) {
    // The checks report under this name for every command, so a library command appears here as
    // track.scan_library although its route is library.scan_all.
    const std::string checkName = "track." + command;
    if (auto refusal = TargetRefResolver::checkProjectRef(params, d.targetRegistry.get(), checkName)) return *refusal;
    if (auto refusal = TrackTargetBinding::checkSingleTargetBinding(indexBindingOf(command), checkName, params))
        return *refusal;
    // Comes before the command switch because the code behind it dereferences the router. The
    // answer states that no write was attempted.
    if (!d.router) {
        return makeToolResult(HonestContract::encodeFailure(FailureError::notImplemented,
                                                            "The logic_tracks dispatcher has no channel router; "
                                                            "nothing was sent to Logic Pro.",
                                                            json{{"write_attempted", false}}),
                              true);
    }
    // The dialog is looked for only when the command has a routed operation name, which the
    // refusal needs. Commands without one skip this step, and the library commands have a check of
    // their own.
    if (auto operation = routedOperationName(command); operation && Bodies::dialogShown(d)) {
        // This trace exists for the refusal alone. When no dialog is shown, the command's own
        // branch starts its trace, so one call does not open two.
        auto trace = CommandTraces::start(ToolID::logicTracks, command);
        return CommandTraces::finish(Bodies::dialogRefusal(d, *operation), trace);
    }
    return commandSwitch(command, params, d);
}

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const ToolDefinition& toolDefinition() {
    // The pieces of text are joined by the language with nothing between them, and many break in
    // the middle of a word, as in "creat" and "e_external_midi". An edit must keep the spaces at
    // the ends of the pieces as they are. The text also states limits that code elsewhere applies,
    // such as the trim and touch modes or the default bar, so both have to change together.
    static const ToolDefinition definition = makeCuratedToolDefinition("logic_tracks", std::string(
        R"TXT(Track actions in Logic Pro. Commands: select, create_audio, create_instrument, create_drummer, creat)TXT"
        R"TXT(e_external_midi, delete, duplicate, rename, mute, solo, arm, arm_only, record_sequence, sort_verifie)TXT"
        R"TXT(d, set_automation, set_instrument, list_library, scan_library, resolve_path, scan_plugin_presets. Pa)TXT"
        R"TXT(rams: select -> { index: Int } or { name: String }; rename -> { name: String, index: Int (≥0) } or, )TXT"
        R"TXT(by default (disable with CORVANE_ADR002_TARGET_REF=0), { name: String, target_ref: String, index?: I)TXT"
        R"TXT(nt }; when the kill-switch is set, supplying target_ref fails closed with target_ref_unavailable; om)TXT"
        R"TXT(it it to use index; mute/solo/arm/arm_only/set_automation/set_instrument ALL require explicit { inde)TXT"
        R"TXT(x: Int (≥0) }; mute/solo/arm -> also { enabled: Bool }; arm_only disarms all others + arms target, r)TXT"
        R"TXT(eturns error on partial disarm failure; record_sequence -> { bar?: Int (default 1), notes: "pitch,of)TXT"
        R"TXT(fsetMs,durMs[,vel[,ch]];..." (BREAKING since v3.1.6: optional `ch` field is 1-based, range 1..16 — p)TXT"
        R"TXT(re-v3.1.6 was 0-based; whole-parse-fail on any invalid segment; SMF end <= 3,600,000 ms), tempo?: Fl)TXT"
        R"TXT(oat } SMF-import path: generates a Standard MIDI File server-side, forces playhead to bar 1, imports)TXT"
        R"TXT( via AX menu — byte-exact timing, creates a new track each call, then verifies the imported region b)TXT"
        R"TXT(y AX readback. Successful responses include `created_track`, `target_track_index`, `target_track_nam)TXT"
        R"TXT(e`, `region_name`, `start_bar`, `end_bar`, `note_count`, and `verify_source`; structured error JSON )TXT"
        R"TXT(distinguishes `import_failure`, `audibility_unverified`, `import_unverified`, `wrong_track_import`, )TXT"
        R"TXT(`timing_mismatch`, and `unreadable_readback`. sort_verified -> { criterion: midi_channel|audio_chann)TXT"
        R"TXT(el|output_channel|instrument_name|track_name|used|creation_date, expected_order: [unique track_ref v)TXT"
        R"TXT(alues from logic://tracks], confirmed: true }; the caller supplies the complete reference order impl)TXT"
        R"TXT(ied by the requested criterion so the after-read can reject a wrong sort rather than treating any or)TXT"
        R"TXT(der change as success. A correctly already-sorted project remains State B because a no-op cannot pro)TXT"
        R"TXT(ve the menu command ran. If Logic imports GM Device / External MIDI lanes, record_sequence fails clo)TXT"
        R"TXT(sed instead of promoting region readback to audible success. v3.0.8 REMOVED the internal instrument )TXT"
        R"TXT(auto-load: response always carries `"instrument":"not-attempted"`; callers that want a specific patc)TXT"
        R"TXT(h must follow up with explicit `set_instrument` on a Software Instrument track. The legacy `instrume)TXT"
        R"TXT(nt_path` param is accepted for wire compat but ignored (surfaces as `"ignored:<path>"` in the respon)TXT"
        R"TXT(se) — see CHANGELOG v3.0.8 for why the inline auto-load was unsafe (could load the wrong track's pat)TXT"
        R"TXT(ch, corrupting a pre-existing track); create_* -> {}; delete/duplicate -> { index: Int, expected_nam)TXT"
        R"TXT(e: String } (PRD-007 index binding: delete, duplicate and set_instrument are `corroborated` — a bare)TXT"
        R"TXT( index is REFUSED with index_binding_corroboration_required; supply expected_name (the track name yo)TXT"
        R"TXT(u expect at that index, corroborated against the live header and required to be unique) or a target_)TXT"
        R"TXT(ref instead; expected_name + target_ref together is invalid_params; every binding failure is pre-wri)TXT"
        R"TXT(te with write_attempted:false); set_automation -> { mode: read|write|touch|latch|trim } (independent)TXT"
        R"TXT( readback required for State A); set_instrument -> { path: String, expected_name: String } or { cate)TXT"
        R"TXT(gory: String, preset: String, expected_name: String } — path mode preferred and only `resolve_path` )TXT"
        R"TXT(results with kind=`leaf` and loadable=true are valid apply candidates; scan_library -> { mode?: "ax")TXT"
        R"TXT(|"disk"|"both" } (default disk — dedupes user and app-bundle Instrument `.patch` candidates with Pan)TXT"
        R"TXT(el-taxonomy remap; ax is the legacy live Library Panel scan; both returns diff summary); resolve_pat)TXT"
        R"TXT(h -> { path: String } cache-backed read-only classifier returning kind/source/loadable; scan_plugin_)TXT"
        R"TXT(presets -> { submenuOpenDelayMs?: Int }. ADR-002 (on by default; disable with CORVANE_ADR002_TARGET_)TXT"
        R"TXT(REF=0): select, delete, duplicate, mute, solo, arm, arm_only, set_automation, and set_instrument ALS)TXT"
        R"TXT(O accept a session-stable { target_ref: String } (a trk_… value from the logic://tracks resource) in)TXT"
        R"TXT( place of the explicit index; when both target_ref and index are supplied they must agree or the op )TXT"
        R"TXT(fails closed (stale_target_reference); when the kill-switch is set, any supplied target_ref fails cl)TXT"
        R"TXT(osed with target_ref_unavailable; omit target_ref to use the explicit index path.)TXT"), "Track command to execute");
    return definition;
}

// Taken from the registry once, at the first call; a later change to the registry would not show
// up here.
const std::set<std::string>& mappedCommands() {
    static const std::set<std::string> commands = OperationRegistry::commandsForTool(ToolID::logicTracks);
    return commands;
}

// Must stay in step with commandSwitch, which answers set_color itself as not exposed instead of
// carrying it out.
const std::set<std::string>& unmappedCommands() {
    static const std::set<std::string> commands = {"set_color"};
    return commands;
}

} // namespace corvane::TrackDispatcher
