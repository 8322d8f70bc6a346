/*
 * Checks the parameters of one Mixer command, resolves the strip where the command needs one, and
 * hands the checked values to a continuation that answers the result. Control enters at `handle`,
 * which checks the project reference and builds a `Command` for `dispatchCommand`; that picks the
 * gated path, the three resolved strip commands, or the plain ones. On the gated path the order is
 * fixed: parameter checks, then the gate, then resolution, then the continuation, so a malformed
 * request never takes the gate. The gate is the state shared between requests, and a scope holder
 * gives it back. `Runtime::live` wires the registry, cache, track names, gate and cancellation
 * that these steps read.
 */
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociationValues.hpp"
#include "Corvane/Accessibility/Mixer/Routing/MixerRoutingValues.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Corvane/Tools/Mixer/MixerDispatcherSteps.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Tools/Registry/ToolHandlerAdapters.hpp"
#include "Corvane/Core/Verified/VerifiedOpGate.hpp"

namespace corvane {

using nlohmann::json;
using namespace MixerSteps;

namespace {

// Releases the verified gate exactly once when the command's body is done, on every path out of it
// (answers, refusals and exceptions alike).
class GateHold {
  public:
    // Takes over a gate that is already acquired; it does not acquire one itself. Building it
    // without a successful `tryAcquire` first would release a gate that another command holds.
    explicit GateHold(VerifiedOpGate& gate) : gate_(gate) {}
    ~GateHold() { gate_.release(); }
    // A copy would release the same gate a second time when it is destroyed, possibly while the
    // next command is already holding it.
    GateHold(const GateHold&) = delete;
    GateHold& operator=(const GateHold&) = delete;

  private:
    // Held by reference, so the gate has to outlive the command.
    VerifiedOpGate& gate_;
};

// A runtime without its own gate falls back to the process-wide one, so leaving the pointer null
// does not switch the exclusion off. A runtime that sets a different gate is excluded only against
// users of that same gate.
VerifiedOpGate& gateOf(const MixerDispatcher::Runtime& runtime) {
    return runtime.gate ? *runtime.gate : VerifiedOpGate::shared();
}

ToolResult invalid(const std::string& message, json extra = json::object()) {
    return makeInvalidParamsResult(message, extra);
}

// Answered before anything is resolved or routed, which is why it can state `write_attempted` as
// false. `withHint` only decides whether the explanatory sentence is added; the error code and the
// operation are the same either way.
ToolResult gateBusy(const std::string& operation, bool withHint) {
    std::optional<std::string> hint;
    if (withHint) hint = "Another verified UI acquisition is in progress.";
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::verifiedOpInProgress, hint,
                                                        json{{"operation", operation}, {"write_attempted", false}}),
                          true);
}

// A missing or non-string reference fails in both modes. The modes differ on blank text: two
// spaces fail with `trim` and pass without it, while an empty string fails in both. This tests
// only that there is text; whether the reference names a strip is settled by the resolver.
bool isTargetRefText(const json& params, bool trim) {
    auto found = params.find("target_ref");
    if (found == params.end() || !found->is_string()) return false;
    const auto& text = found->get_ref<const std::string&>();
    return trim ? !trimWhitespaceAndNewlines(text).empty() : !text.empty();
}

// A send's census ordinal: a JSON integer of zero or more, nothing else. A text or a number with a
// fraction part ("1", " 1", 2.0) would reach the channel rewritten as a clean integer the channel
// itself would have refused in that form, so it is refused here by the same rule.
std::optional<std::int64_t> readOrdinal(const json& params) {
    auto found = params.find("ordinal");
    // The test is on the stored JSON type, before any conversion: 2 goes on, while 2.0 is stored
    // as a floating-point number and stops here although its value is whole.
    if (found == params.end() || !(found->is_number_integer() || found->is_number_unsigned())) return std::nullopt;
    auto ordinal = intFromParamValue(*found);
    if (!ordinal || *ordinal < 0) return std::nullopt;
    return ordinal;
}

// The normaliser serves only as a yes or no test here. What is returned is the caller's own text,
// so the continuation receives the level as it was written and not in a normalised form.
std::optional<std::string> acceptedLevel(const json& params, const char* key) {
    auto found = params.find(key);
    if (found == params.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (!AccessibilityChannel::normalizeSemanticSendLevel(text)) return std::nullopt;
    return text;
}

// Works like `acceptedLevel`: the mode has to be one the channel recognises, and the original text
// is passed on. Absent, non-string and unknown values all give the same empty answer, so the
// caller has one message for all of them.
std::optional<std::string> acceptedMode(const json& params, const char* key) {
    auto found = params.find(key);
    if (found == params.end() || !found->is_string()) return std::nullopt;
    const auto& text = found->get_ref<const std::string&>();
    if (!AccessibilityChannel::sendModeFromRawValue(text)) return std::nullopt;
    return text;
}

// An assignment that is absent or failed to parse counts as not occupied, the same as an explicit
// no-output.
bool isOccupiedAssignment(const std::optional<OutputAssignment>& assignment) {
    return assignment && assignment->kind != OutputAssignment::Kind::noOutput;
}

// Compares the whole object, so {"kind": "no_send"} matches, while the same object with one more
// member, or the bare text "no_send", does not.
bool isKindOnly(const json& params, const char* key, const char* kind) {
    auto found = params.find(key);
    return found != params.end() && *found == json{{"kind", kind}};
}

// Runs a verified body with the gate held; the gate was taken by the caller.
template <class Resolve, class Body>
ToolResult runVerified(const Command& command, VerifiedOpGate& gate, Resolve&& resolve, Body&& body) {
    // Declared before resolution so that it covers both steps. The result is built before the
    // holder is destroyed, so the gate stays taken until the continuation has finished, and an
    // exception from either step releases it on the way to the catch in `handle`.
    GateHold hold(gate);
    // Resolving under the gate means that no other command using this gate can run between proving
    // the strip and acting on it.
    auto outcome = resolve();
    return body(outcome);
}

struct VerifiedRow {
    std::vector<std::string> keys;
    std::string message;
    bool hint = true;
};

// Rows 1 to 9: the checks, the gate, resolution and the body.
ToolResult dispatchVerified(const Command& c) {
    const json& p = c.params;
    // A borrowed pointer; the runtime's shared pointer keeps the registry alive for the call, and
    // it is null when the runtime has none.
    auto* registry = c.runtime.registry.get();
    const auto& cache = c.runtime.targetCache;
    auto& gate = gateOf(c.runtime);
    VerifiedValues values;
    // Joins the gate, the resolver and the continuation for every branch below. It captures
    // `values` by reference, which is sound because the whole run ends before this function
    // returns.
    auto take = [&](bool withHint, auto resolve, auto body) -> ToolResult {
        // The busy answer is returned before any holder exists, so a refused command does not
        // release the gate of the one that is running.
        if (!gate.tryAcquire()) return gateBusy(c.operation, withHint);
        return runVerified(c, gate, resolve, [&](const Outcome& outcome) { return body(c, outcome, values); });
    };
    const std::string& name = c.command;

    if (name == "set_send_level_verified") {
        const std::string message = "An exact physical Mixer target_ref, occupied census ordinal and qualified text "
                                    "levels (-95, -6, -\u221e, optionally .0) are required";
        if (!MixerDispatcher::hasOnlyAllowedKeys(p, MixerDispatcher::sendLevelAllowedKeys()) || !isTargetRefText(p, true))
            return invalid(message);
        auto ordinal = readOrdinal(p);
        auto level = acceptedLevel(p, "level_db");
        auto expected = acceptedLevel(p, "expected_current");
        // All three values are read before any is judged, and whichever is bad yields the same
        // message. Both the new level and the level believed to be current are required, so a
        // caller cannot leave out the expectation.
        if (!ordinal || !level || !expected) return invalid(message);
        values.ordinal = *ordinal;
        values.level = *level;
        values.expectedLevel = *expected;
        return take(false, [&] { return TargetRefResolver::resolveForMixerSetSendLevelVerified(p, registry, cache); },
                    continueSendLevel);
    }
    // Reading and setting the bypass share one branch, one resolver and one continuation. The
    // command name passed to the resolver, and the two extra keys allowed for the setter, are what
    // separate them here; the reader refuses `bypassed` as an unknown key.
    if (name == "get_send_bypass_verified" || name == "set_send_bypass_verified") {
        bool isSet = name == "set_send_bypass_verified";
        const std::string message = "An exact physical Mixer target_ref and occupied source-census ordinal are required";
        std::vector<std::string> keys = {"target_ref", "project_ref", "ordinal"};
        if (isSet) keys.insert(keys.end(), {"bypassed", "expected_current"});
        if (!MixerDispatcher::hasOnlyAllowedKeys(p, keys) || !isTargetRefText(p, true)) return invalid(message);
        auto ordinal = readOrdinal(p);
        if (!ordinal) return invalid(message);
        values.ordinal = *ordinal;
        // Text copies of the checked values, kept beside the typed ones: ordinal 3 is recorded as
        // "3". The setter adds its two Booleans below as "true" or "false".
        values.record = {{"ordinal", std::to_string(*ordinal)}};
        if (isSet) {
            auto bypassed = readLiteralBoolParam(p, "bypassed");
            auto expected = readLiteralBoolParam(p, "expected_current");
            // Requiring the `value` kind refuses an absent flag as well as a malformed one, so
            // neither is quietly taken as false.
            if (bypassed.kind != LiteralBoolRead::Kind::value || expected.kind != LiteralBoolRead::Kind::value)
                return invalid("bypassed and expected_current must be literal Booleans");
            values.record["bypassed"] = bypassed.value ? "true" : "false";
            values.record["expected_current"] = expected.value ? "true" : "false";
        }
        return take(false,
                    [&] { return TargetRefResolver::resolveForMixerSetSendBypassVerified(p, registry, cache, name); },
                    continueSendBypass);
    }
    if (name == "set_send_mode_verified") {
        const std::string message = "set_send_mode_verified requires an exact physical Mixer target_ref, source-census "
                                    "ordinal and explicit post_pan/post_fader/pre_fader mode and expected_current";
        if (!MixerDispatcher::hasOnlyAllowedKeys(p, MixerDispatcher::sendModeAllowedKeys()) || !isTargetRefText(p, true))
            return invalid(message);
        auto ordinal = readOrdinal(p);
        auto mode = acceptedMode(p, "mode");
        auto expected = acceptedMode(p, "expected_current");
        // The ordinal and both modes must be valid before any is stored; an absent
        // `expected_current` is refused just as an unknown mode is.
        if (!ordinal || !mode || !expected) return invalid(message);
        values.ordinal = *ordinal;
        values.mode = *mode;
        values.expectedMode = *expected;
        return take(true, [&] { return TargetRefResolver::resolveForMixerSetSendModeVerified(p, registry, cache); },
                    continueSendMode);
    }
    if (name == "set_send_output_verified") {
        const std::string message =
            "set_send_output_verified requires an exact physical Mixer target_ref and source-census ordinal: occupied "
            "physical/stereo/existing-bus replacement requires replace_existing:true; fresh sole-empty Stereo creation "
            "requires expected_current:no_send and replace_existing:false";
        // Three requests share this branch: replacing an occupied send, removing one (destination
        // `no_send`) and creating a first one. Removal is detected on the raw object, separately
        // from the parsed destination.
        bool removal = isKindOnly(p, "destination", "no_send");
        std::optional<OutputAssignment> destination;
        if (p.contains("destination")) destination = MixerDispatcher::readDestinationParam(p);
        auto replace = readLiteralBoolParam(p, "replace_existing");
        // Creation needs all three signs together: nothing expected now, `replace_existing` given
        // as a literal false, and Stereo as the destination. An unparsed destination is an empty
        // optional, which never equals the Stereo value, so the comparison also covers a missing
        // one.
        bool fresh = isKindOnly(p, "expected_current", "no_send") && replace.kind == LiteralBoolRead::Kind::value &&
                     !replace.value && destination == OutputAssignment::stereoOutput();
        std::optional<OutputAssignment> expected;
        if (p.contains("expected_current")) expected = MixerDispatcher::readExpectedCurrentParam(p);
        bool passes = MixerDispatcher::hasOnlyAllowedKeys(
                          p, {"target_ref", "project_ref", "ordinal", "destination", "expected_current", "replace_existing"}) &&
                      isTargetRefText(p, true);
        // The ordinal is read only after the keys and the reference have passed, and the next
        // statement folds its presence into `passes`. Dereferencing it further down relies on
        // that.
        auto ordinal = passes ? readOrdinal(p) : std::nullopt;
        // Example: destination `no_send`, a bus expected and `replace_existing` true gives removal
        // true and creation false, and passes because the expected side is occupied. With
        // `replace_existing` false the same request fails, since creation requires a Stereo
        // destination.
        passes = passes && ordinal && (fresh || MixerDispatcher::replaceExistingIsTrue(p)) && p.contains("destination") &&
                 (removal || isOccupiedAssignment(destination)) && (fresh || isOccupiedAssignment(expected));
        if (!passes) return invalid(message);
        values.ordinal = *ordinal;
        values.removal = removal;
        values.freshCreation = fresh;
        // Removal is stored as an explicit `NoSend`, whatever the parser made of the destination,
        // and creation does the same for the expected side. The two cannot both be set, because
        // creation requires Stereo as the destination.
        values.destination = removal ? SendDestination(NoSend{}) : SendDestination(destination);
        values.expected = fresh ? SendDestination(NoSend{}) : SendDestination(expected);
        return take(true, [&] { return TargetRefResolver::resolveForMixerSetSendOutputVerified(p, registry, cache); },
                    continueSendOutput);
    }
    if (name == "set_input_bus_verified") {
        const std::string message = "set_input_bus_verified requires only a physical Mixer target_ref, Bus 1..256 "
                                    "destination and expected_current, and replace_existing:true";
        // The reference is tested without trimming here, so any non-empty text gets through to the
        // resolver.
        if (!MixerDispatcher::hasOnlyAllowedKeys(p, {"target_ref", "project_ref", "destination", "expected_current",
                                                     "replace_existing"}) ||
            !isTargetRefText(p, false) || !MixerDispatcher::replaceExistingIsTrue(p))
            return invalid(message);
        auto destination = p.contains("destination") ? MixerDispatcher::readDestinationParam(p) : std::nullopt;
        auto expected = p.contains("expected_current") ? MixerDispatcher::readExpectedCurrentParam(p) : std::nullopt;
        // The input of a strip is set only from one bus to another.
        if (!destination || destination->kind != OutputAssignment::Kind::bus || !expected ||
            expected->kind != OutputAssignment::Kind::bus)
            return invalid(message);
        // The kind check above is what makes these two fields meaningful: only an assignment of
        // kind bus gets this far on either side.
        values.destinationBus = destination->bus;
        values.expectedBus = expected->bus;
        return take(true, [&] { return TargetRefResolver::resolveForMixerSetInputBusVerified(p, registry, cache); },
                    continueInputBus);
    }
    // The three verified reads.
    const std::string message =
        name + " requires a current physical Mixer target_ref; no track/index selectors or write inputs are accepted";
    // Reached by every gated name without a branch of its own. Only the send destination read
    // takes an ordinal, so the other two refuse that key as unknown.
    bool withOrdinal = name == "get_send_destination_verified";
    std::vector<std::string> keys = {"target_ref", "project_ref"};
    if (withOrdinal) keys.push_back("ordinal");
    if (!MixerDispatcher::hasOnlyAllowedKeys(p, keys) || !isTargetRefText(p, true)) return invalid(message);
    if (withOrdinal) {
        auto ordinal = readOrdinal(p);
        // A bad ordinal has its own message, which points to `send_slots`; bad keys or a bad
        // reference are answered with the general one above.
        if (!ordinal) return invalid("get_send_destination_verified requires a nonnegative integer ordinal from send_slots");
        values.ordinal = *ordinal;
        values.record = {{"ordinal", std::to_string(*ordinal)}};
    }
    return take(true, [&] { return TargetRefResolver::resolveForMixerReadVerified(p, registry, cache, name); },
                continueVerifiedRead);
}

// This set alone decides which commands go through `dispatchVerified`. A name added here without
// its own branch there would be treated as a verified read. `set_output_verified` is not in the
// set and is resolved in `dispatchCommand`.
bool isVerifiedCommand(const std::string& command) {
    static const std::set<std::string> verified = {
        "set_send_level_verified", "get_send_bypass_verified", "set_send_bypass_verified",
        "set_send_mode_verified",  "set_send_output_verified", "set_input_bus_verified",
        "get_output_verified",     "get_input_bus_verified",   "get_send_destination_verified"};
    return verified.contains(command);
}

std::string confirmationRequest(std::int64_t track, std::int64_t slot, const std::string& pluginName) {
    const auto* spec = OperationRegistry::findSpec("logic_mixer", "insert_plugin");
    // L3 only when the operation table has the command and marks it so; a missing row falls back
    // to L2.
    const std::string level = spec && spec->confirmation == ConfirmationPolicy::l3 ? "L3" : "L2";
    // For track 2, slot 0 and Gain the text is logic_mixer("insert_plugin", {"track": 2, "slot":
    // 0, "plugin_name": "Gain", "confirmed": true}). The name is inserted without escaping, so it
    // has to be the allowlisted canonical one; the finished call is escaped as a whole when it is
    // dumped below.
    const std::string call = "logic_mixer(\"insert_plugin\", {\"track\": " + std::to_string(track) +
                             ", \"slot\": " + std::to_string(slot) + ", \"plugin_name\": \"" + pluginName +
                             "\", \"confirmed\": true})";
    // Members in this fixed order (not sorted), so the request reads as a sentence.
    return "{\"confirmation_required\":true,\"command\":\"insert_plugin\",\"level\":" + json(level).dump() +
           ",\"message\":" +
           json("insert_plugin changes the channel strip insert chain. Re-call with confirmed:true to insert an "
                "allowlisted stock plugin.")
               .dump() +
           ",\"confirm_command\":" + json(call).dump() + "}";
}

// Everything is checked before confirmation is considered, so a caller is asked to confirm only a
// request that would otherwise be accepted, and the call it is told to repeat carries the resolved
// track, slot and canonical plugin name.
ToolResult dispatchInsertPlugin(const Command& c) {
    const json& p = c.params;
    auto track = readAliasedIntParam(p, {"track", "track_index", "index"});
    if (!track || *track < 0)
        return invalid("insert_plugin requires explicit non-conflicting 'track', 'track_index', or 'index' (Int >= 0)");
    auto slot = readAliasedIntParam(p, {"slot", "insert"});
    if (!slot || *slot < 0) return invalid("insert_plugin requires explicit non-conflicting 'slot' or 'insert' (Int >= 0)");
    auto requested = readAliasedStringParam(p, {"plugin_name", "plugin", "name"}, "");
    auto recipe = AccessibilityChannel::pluginCategoryPath(requested);
    if (!recipe) {
        return invalid("insert_plugin unsupported plugin '" + requested +
                           "'. Supported stock plugins: Gain, Compressor, Channel EQ",
                       json{{"operation", "mixer.insert_plugin"}});
    }
    auto confirmed = readLiteralBoolParam(p, "confirmed");
    // A malformed flag is an error, whereas an absent flag or a literal false leads to the
    // confirmation request. That request is returned with the failure flag false, and no trace is
    // started for it.
    if (confirmed.kind == LiteralBoolRead::Kind::invalid) return invalid("insert_plugin " + confirmed.message);
    if (confirmed.kind != LiteralBoolRead::Kind::value || !confirmed.value)
        return makeToolResult(confirmationRequest(*track, *slot, recipe->canonicalName), false);
    auto trace = CommandTraces::start(ToolID::logicMixer, c.command);
    return continueInsertPlugin(c, trace, *track, *slot, recipe->canonicalName);
}

ToolResult dispatchPluginParam(const Command& c) {
    const json& p = c.params;
    auto track = readAliasedIntParam(p, {"track"});
    if (!track || *track < 0) return invalid("set_plugin_param requires explicit 'track' (Int >= 0)");
    auto insert = readAliasedIntParam(p, {"insert"});
    if (!insert || *insert < 0)
        return invalid("set_plugin_param requires explicit 'insert' (Int >= 0; currently only 0 supported)");
    // Only insert 0 gets past this line, which is why the insert is not passed on to the
    // continuation.
    if (*insert != 0) return invalid("set_plugin_param currently supports only insert: 0 on the selected track via Scripter");
    auto param = readAliasedIntParam(p, {"param"});
    if (!param || *param < 0) return invalid("set_plugin_param requires explicit 'param' (Int >= 0)");
    auto value = readAliasedDoubleParam(p, {"value"});
    if (!value) return invalid("set_plugin_param requires explicit numeric 'value'");
    // Written as a negated range so that a NaN is refused too: it fails both comparisons, whereas
    // testing for below 0 or above 1 would let it through.
    if (!(*value >= 0.0 && *value <= 1.0))
        return invalid("set_plugin_param 'value' must be in 0.0...1.0 (got " + shortestDoubleText(*value) + ")");
    // Negative numbers were refused above, so 0 to 17 remain, 18 parameters in all; 18 itself is
    // refused.
    if (*param > 17)
        return invalid("set_plugin_param 'param' must be 0...17 (Scripter CC range); got " + std::to_string(*param));
    auto trace = CommandTraces::start(ToolID::logicMixer, c.command);
    return continuePluginParam(c, trace, *track, *param, *value);
}

// Tries the gated commands first, then the three that resolve a strip, then the names that are not
// exposed, then the plain ones. A name that matches nothing reaches the unknown-command answer at
// the end.
ToolResult dispatchCommand(const Command& c) {
    const std::string& name = c.command;
    const json& p = c.params;
    if (isVerifiedCommand(name)) return dispatchVerified(c);
    auto* registry = c.runtime.registry.get();
    if (name == "set_volume" || name == "set_pan" || name == "set_output_verified") {
        // Exactly one resolver runs, chosen by name, and the matching continuation receives its
        // outcome. No gate is taken at this level, and the value to be written has not been
        // checked yet, so that falls to the continuation.
        Outcome outcome = name == "set_volume"
                              ? TargetRefResolver::resolveForMixerSetVolume(p, registry, c.runtime.targetCache,
                                                                            c.runtime.liveTrackName,
                                                                            c.runtime.liveTrackNames)
                          : name == "set_pan"
                              ? TargetRefResolver::resolveForMixerSetPan(p, registry, c.runtime.targetCache,
                                                                         c.runtime.liveTrackName, c.runtime.liveTrackNames)
                              : TargetRefResolver::resolveForMixerSetOutputVerified(
                                    p, registry, c.runtime.targetCache, c.runtime.liveTrackName, c.runtime.liveTrackNames);
        if (name == "set_volume") return continueVolume(c, outcome);
        if (name == "set_pan") return continuePan(c, outcome);
        return continueOutput(c, outcome);
    }
    // This name and `bypass_plugin` are also in `unmappedCommands`. They have to be tested before
    // that set, or their specific reasons would be replaced by the general answer.
    if (name == "set_send") return makeNotExposedResult(c.operation, "targeted send/bus control is not yet deterministic");
    if (name == "bypass_plugin") {
        return makeNotExposedResult(c.operation, "no verified readback path for bypass writes yet; use set_plugin_param "
                                                 "via Scripter on the selected track instead");
    }
    if (MixerDispatcher::unmappedCommands().contains(name)) return makeNotExposedResult(c.operation);
    if (name == "set_master_volume") {
        auto volume = readAliasedDoubleParam(p, {"value", "volume"});
        if (!volume) return invalid("set_master_volume requires explicit numeric 'value' or 'volume'");
        // The same NaN-proof range form as for plug-in parameters: 0 and 1 are both accepted, 1.01
        // is not.
        if (!(*volume >= 0.0 && *volume <= 1.0))
            return invalid("set_master_volume 'value' must be in 0.0..1.0 (got " + shortestDoubleText(*volume) + ")");
        auto trace = CommandTraces::start(ToolID::logicMixer, name);
        return continueMasterVolume(c, trace, *volume);
    }
    if (name == "bank") {
        auto direction = readAliasedStringParam(p, {"direction"}, "");
        // A missing direction reads as empty text and is refused here, so there is no default
        // side. The match is exact: "Left" is refused.
        if (direction != "left" && direction != "right") {
            return invalid("bank requires 'direction' of exactly \"left\" or \"right\" (got \"" + direction + "\")",
                           json{{"operation", "mixer.bank"}});
        }
        std::int64_t count = 1;
        // Only a missing key gives the default of 1. A count that is present but unusable is
        // refused instead of replaced: 1 and 31 pass, 0 and 32 do not.
        if (p.contains("count")) {
            auto read = readAliasedIntParam(p, {"count"});
            if (!read || *read < 1 || *read > 31)
                return invalid("bank 'count' must be an Int in 1...31 (default 1 when omitted)",
                               json{{"operation", "mixer.bank"}});
            count = *read;
        }
        auto trace = CommandTraces::start(ToolID::logicMixer, name);
        return continueBank(c, trace, direction, count);
    }
    if (name == "insert_plugin") return dispatchInsertPlugin(c);
    if (name == "set_plugin_param") return dispatchPluginParam(c);
    return CommandTraces::unknownCommand(ToolID::logicMixer, "mixer", name);
}

// The state cache keeps its pairs in the census's own record; the held task-local takes the
// channel's. Same three fields.
std::optional<MixerDispatcher::HeldPair> asHeldPair(const std::optional<HeldSelectionAssociation::Pair>& pair) {
    if (!pair) return std::nullopt;
    return MixerDispatcher::HeldPair{pair->track, pair->strip, pair->source};
}

} // namespace

// Builds the production wiring. The functions stored here run later, during commands, so they
// capture their own copies of what they need and not this function's locals.
MixerDispatcher::Runtime MixerDispatcher::Runtime::live(const HandlerDependencies& dependencies) {
    Runtime runtime;
    runtime.registry = dependencies.targetRegistry;
    runtime.targetCache = dependencies.targetCache;
    // Without a state cache both association lookups stay empty function objects, and calling an
    // empty one throws, so users have to test them first.
    if (auto cache = dependencies.cache) {
        runtime.retainedSelectionPair = [cache](const std::string& reference, const StripBinding& strip,
                                                const TargetRegistrySnapshot& snapshot) -> std::optional<HeldPair> {
            // The lookup runs inside the cache's isolated section, and only the resulting pair is
            // converted outside it.
            return asHeldPair(cache->isolated([&](StateCache::Isolated& state) {
                return state.retainedSelectionPair(reference, strip, snapshot);
            }));
        };
        runtime.retainedSelectionPairForCapture = [cache](const std::string& reference, const AXTrackBinding::Binding& track,
                                                          const TargetRegistrySnapshot& snapshot) -> std::optional<HeldPair> {
            return asHeldPair(cache->isolated([&](StateCache::Isolated& state) {
                return state.retainedSelectionPairForTrack(reference, track, snapshot);
            }));
        };
    }
    auto names = ToolHandlerAdapters::trackNamesProvider(dependencies);
    runtime.liveTrackNames = names;
    // The header name at one index comes from the same all-headers read, so the two never disagree.
    runtime.liveTrackName = [names](std::int64_t index) -> std::optional<std::string> {
        auto all = names();
        // No track list and no such index give the same empty answer, so a caller of this function
        // cannot tell a failed read from an absent track.
        if (!all) return std::nullopt;
        auto found = all->find(index);
        if (found == all->end()) return std::nullopt;
        return found->second;
    };
    // Points at the process-wide gate without owning it; every live runtime therefore competes for
    // the same one.
    runtime.gate = &VerifiedOpGate::shared();
    runtime.isCancelled = [] { return SessionPopulationObservation::isCurrentTaskCancelled(); };
    return runtime;
}

const ToolDefinition& MixerDispatcher::toolDefinition() {
    static const ToolDefinition definition =
        makeCuratedToolDefinition("logic_mixer", MixerSteps::toolDescription(), "Mixer command to execute");
    return definition;
}

const std::set<std::string>& MixerDispatcher::unmappedCommands() {
    static const std::set<std::string> commands = {"set_send",  "set_output",  "set_input",
                                                   "toggle_eq", "reset_strip", "bypass_plugin"};
    return commands;
}

ToolResult MixerDispatcher::handle(const std::string& command, const json& params, ChannelRouter& router,
                                   const Runtime& runtime) {
    const std::string operation = "mixer." + command;
    // Parameters that are not an object, such as null or an array, are treated as an empty object.
    // Commands with required values then refuse them through their usual messages.
    const json object = params.is_object() ? params : json::object();
    try {
        // The project reference is checked ahead of every command, including unknown and unexposed
        // ones, so its refusal takes precedence over theirs. It sits inside the try block, so an
        // exception thrown by the check is answered as well.
        if (auto refusal = TargetRefResolver::checkProjectRef(object, runtime.registry.get(), operation)) return *refusal;
        return dispatchCommand(Command{command, operation, object, router, runtime});
    } catch (const std::exception& error) {
        // Nothing may escape to the client; the gate is already released by its holder.
        // What reached Logic Pro before the failure is not known, so nothing is claimed about it.
        Log::error(operation + " stopped: " + error.what(), "mixer");
        // Unlike the busy answer, this one leaves out `write_attempted`, because the exception may
        // have come before or after the routed call.
        return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable,
                                                            std::string("The Mixer command stopped before it could "
                                                                        "read its outcome back: ") +
                                                                error.what(),
                                                            json{{"operation", operation}}),
                              true);
    }
}

// The parser's explanation is dropped, so a missing destination and a malformed one look the same
// to the caller, which answers with its own command-wide message.
std::optional<OutputAssignment> MixerDispatcher::readDestinationParam(const json& params) {
    if (!params.is_object() || !params.contains("destination")) return std::nullopt;
    auto parsed = parseDestination(params["destination"], "destination");
    return parsed ? std::optional(*parsed) : std::nullopt;
}

std::optional<OutputAssignment> MixerDispatcher::readExpectedCurrentParam(const json& params) {
    if (!params.is_object() || !params.contains("expected_current")) return std::nullopt;
    auto parsed = parseDestination(params["expected_current"], "expected_current");
    return parsed ? std::optional(*parsed) : std::nullopt;
}

// An absent, malformed or false value all give false, so replacing something always takes an
// explicit consent.
bool MixerDispatcher::replaceExistingIsTrue(const json& params) {
    auto read = readLiteralBoolParam(params, "replace_existing");
    return read.kind == LiteralBoolRead::Kind::value && read.value;
}

// The pair's `source` is left out of the comparison: two pairs for the same strip and track match
// even if they were obtained differently.
bool MixerDispatcher::pairsMatch(const HeldPair& a, const HeldPair& b) {
    return a.strip.equals(b.strip) && a.track.equals(b.track);
}

// The bank branch compares these two words itself and does not read this list, so a new direction
// has to be added in both places.
const std::vector<std::string>& MixerDispatcher::bankDirections() {
    static const std::vector<std::string> directions = {"left", "right"};
    return directions;
}

// Taken from the operation table, not from the branches above: adding a branch to
// `dispatchCommand` does not make its name appear here.
const std::set<std::string>& MixerDispatcher::handledCommands() {
    static const std::set<std::string> commands = OperationRegistry::commandsForTool(ToolID::logicMixer);
    return commands;
}

bool MixerDispatcher::hasOnlyAllowedKeys(const json& params, const std::vector<std::string>& allowed) {
    // Passing a non-object is harmless to the gated commands, because the reference check that
    // goes with this one finds no `target_ref` in it and refuses.
    if (!params.is_object()) return true; // no keys to refuse
    for (const auto& item : params.items())
        if (std::find(allowed.begin(), allowed.end(), item.key()) == allowed.end()) return false;
    return true;
}

const std::vector<std::string>& MixerDispatcher::sendLevelAllowedKeys() {
    static const std::vector<std::string> keys = {"target_ref", "project_ref", "ordinal", "level_db", "expected_current"};
    return keys;
}

const std::vector<std::string>& MixerDispatcher::sendModeAllowedKeys() {
    static const std::vector<std::string> keys = {"target_ref", "project_ref", "ordinal", "mode", "expected_current"};
    return keys;
}

} // namespace corvane
