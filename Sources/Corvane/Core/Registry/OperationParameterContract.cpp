/*
 * Builds and serves a table that tells, for an operation, which request parameters it reads and
 * which names it needs. A contract pairs a map of parameter rules with groups of names; the rules
 * come from a large literal table, from name lists that share a reason, and from small builders
 * for the export and track toggle operations. The first call to byOperation gathers them under
 * text ids, turns those ids into OperationID keys and keeps the result for the whole run, where
 * find looks them up. The builders run inside that first call, so none of them may call
 * byOperation or find.
 */
#include "Corvane/Core/Registry/OperationParameterContract.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <utility>

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

using Rules = std::map<std::string, ParamRule>;
using Groups = std::vector<std::vector<std::string>>;

// Indexed by the numeric value of ParamKind, so the order has to follow the enumerators. rawValue
// reads a text by position and paramKindFromRawValue turns a position back into a kind; swapping
// two entries would rename both kinds in both directions with no compile error. For example,
// "integer" sits at 0 and "booleanLike" at 5.
constexpr std::array<std::string_view, 10> kindTexts = {
    "integer", "number", "scalar", "string", "boolean", "booleanLike", "object", "listOrString", "array", "stringOrInteger",
};

// A duplicate key in a fixed table is a programming error; stop rather than keep a half-built table.
[[noreturn]] void duplicateKey(std::string_view table, std::string_view key) {
    // std::cerr writes its output after each operation, so the message is out before the abort,
    // which need not flush buffered streams.
    std::cerr << "duplicate key " << key << " in " << table << '\n';
    // An abort cannot be caught and runs no destructors, so callers need no path for a failed
    // build of the table.
    std::abort();
}

// The second map wins where both hold a name.
Rules joinRules(Rules first, const Rules& second) {
    // Assignment through operator[] both adds new names and replaces existing ones, which is what
    // lets the second map win; emplace or insert would keep the first map's rule instead. Joining
    // {index, track} with {target_ref, project_ref} gives four rules, as no name is shared.
    for (const auto& [name, rule] : second) first[name] = rule;
    // The parameter is the function's own copy, so returning it by name moves the map, and a
    // caller that passed an rvalue pays for no copy of the rules.
    return first;
}

// Makes one rule for each name, all with the same kind and reason, and differing just in the
// sample. A name missing from the sample map gets a rule without a sample, which is allowed; a
// name listed twice ends the program through duplicateKey. An empty sample map, as
// analyzeFileContract passes, therefore leaves every rule without a sample.
Rules rulesFromNames(const std::vector<std::string>& names, std::optional<ParamKind> kind, std::optional<std::string> reason,
                     const std::map<std::string, std::string>& samples) {
    Rules rules;
    for (const auto& name : names) {
        std::optional<std::string> sample;
        // find is used because the map is const and a missing sample is normal, so operator[] is
        // not available and at() would throw.
        if (auto it = samples.find(name); it != samples.end()) sample = it->second;
        // emplace reports false in its second member when the name is already there and leaves the
        // earlier rule in place, so the check catches a repeated name before the later rule is
        // silently lost.
        if (!rules.emplace(name, ParamRule{kind, sample, reason, std::nullopt}).second) duplicateKey("rule list", name);
    }
    return rules;
}

// Samples by parameter name, shared by the plugin operations whose rules come from untypedRules.
// Each is JSON text, not a bare value: "0" is the number zero, while a string carries its own
// escaped quotes, as in "\"Gain\"". A new string sample without the inner quotes would not be
// valid JSON. Because the map is keyed by name alone, a changed sample reaches every operation
// that lists that name; "track", for instance, is used by three of them.
const std::map<std::string, std::string>& untypedRuleSamples() {
    static const std::map<std::string, std::string> samples = {
        {"track", "0"},
        {"insert", "0"},
        {"slot", "0"},
        {"plugin", "\"Gain\""},
        {"plugin_id", "\"Gain\""},
        {"plugin_name", "\"Gain\""},
        {"param", "\"Gain\""},
        {"band", "\"Low Cut\""},
        {"parameter", "\"Frequency\""},
        {"value", "0"},
        {"unit", "\"Hz\""},
        {"mode", "\"duplicate_applyback\""},
        {"project_expected_path", "\"/tmp/crvq-957.logicx\""},
    };
    return samples;
}

// The fallback reason in untypedRules, given to names such as "track", "insert" and "value" that
// have neither an override nor an entry in untypedRuleReasons. It is a view of a literal, so it
// has to be copied into a std::string before it goes into a rule.
constexpr std::string_view reasonNotRead = "omitted when it does not read; the channel's step 1 then refuses a missing one";

// Reasons for the names whose handling differs from the fallback, again shared by every operation
// built with untypedRules. An operation that treats one of these names in its own way passes an
// override map instead of changing the text here, as the EQ band operation does for "unit".
const std::map<std::string, std::string>& untypedRuleReasons() {
    static const std::map<std::string, std::string> table = {
        {"mode", "only duplicate_applyback is taken; any other value, or none, is refused as unsupported_mode before anything is read"},
        {"project_expected_path", "required: refused as project_path_required when absent, then compared with Logic's front document"},
        {"unit", "optional; when absent the unit comes from the parameter's metadata"},
    };
    return table;
}

// Replaces the shared text for "unit" in one operation. The shared reason calls the unit optional,
// which fits plugins.set_param_verified, where "unit" is in no group; plugins.set_eq_band_verified
// lists "unit" as a group of its own, so its reason has to say that it is required. The text and
// the group must be changed together.
const std::map<std::string, std::string>& eqBandReasonOverrides() {
    static const std::map<std::string, std::string> table = {
        {"unit", "required for a named Channel EQ parameter: refused as invalid_params when absent"},
    };
    return table;
}

// Has no kind and no sample, just the reason. The literal rows in fixedEntries, such as
// mixer.set_volume and tracks.rename, spell out the same sentence instead of calling this
// function, so a new wording has to be made in both places to stay the same for all operations.
ParamRule targetRule() { return ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}; }
// Like targetRule, this text is also written out in the literal rows of fixedEntries. The rule
// goes wherever a target reference is taken through targetAndProject, but the contracts built that
// way leave "project_ref" out of their groups, so it is described without being needed.
ParamRule projectRule() { return ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}; }
// Used for plugins.insert_verified. The tracks rows for delete, duplicate and set_instrument also
// have an "expected_name", but with another reason: there the name is not read beside a
// target_ref, while here a text value beside one is refused. The two must not be merged.
ParamRule expectedNameRule() {
    return ParamRule{std::nullopt, "\"Track 1\"", "corroborates a bare track index, which is refused without it (index_binding_corroboration_required); a text value beside a target_ref is refused as invalid_params (two bindings)", std::nullopt};
}

// Returns a fresh map on each call, so a caller may move it or add to it. It is passed as the
// second map of joinRules, where it would win over a rule of the same name; the present callers
// have neither name in their first map.
Rules targetAndProject() { return {{"target_ref", targetRule()}, {"project_ref", projectRule()}}; }

// Gives 23 rules: the 21 threshold names below, which share one reason, plus "output_root" and
// "path". The group list is empty, which agrees with the reason given for "path": a missing path
// is analyzed and reported as not existing instead of being refused.
OperationParameterContract analyzeFileContract() {
    // Long and short spellings are listed as separate names, for example "max_peak_dbfs" beside
    // "maximum_peak_dbfs", and each gets its own rule. A new limit with two spellings needs both
    // in this list; a spelling repeated by mistake stops the program in rulesFromNames.
    const std::vector<std::string> thresholds = {
        "expected_channel_count",         "expected_duration_seconds",     "expected_sample_rate",
        "max_decoded_frames",             "max_duration_drift_seconds",    "max_input_duration_seconds",
        "max_input_file_size_bytes",      "max_peak_dbfs",                 "max_silence_ratio",
        "maximum_decoded_frames",         "maximum_duration_drift_seconds", "maximum_input_duration_seconds",
        "maximum_input_file_size_bytes",  "maximum_peak_dbfs",             "maximum_silence_ratio",
        "min_duration_seconds",           "min_file_size_bytes",           "minimum_duration_seconds",
        "minimum_file_size_bytes",        "near_silence_dbfs",             "near_silence_threshold_dbfs",
    };
    Rules rules = rulesFromNames(thresholds, std::nullopt, "a value that does not read as a number leaves the policy's default", {});
    // These two names are joined on afterwards because their reasons differ from the shared one.
    // Moving the map in and assigning the result back avoids copying the 21 rules already made.
    rules = joinRules(std::move(rules),
                      {{"output_root", ParamRule{std::nullopt, std::nullopt, "a value that is not a string is kept as a path no confinement accepts, refused later as unsafe_path", std::nullopt}},
                       {"path", ParamRule{std::nullopt, std::nullopt, "read as text; a missing or unreadable path is analyzed and reported as not existing, not refused", std::nullopt}}});
    return {std::move(rules), {}};
}

// Serves three operations that differ in one rule. The argument is the command without its
// "project." prefix, which byOperation adds when it stores the result; passing the full id would
// miss the comparison below and leave "confirmed" out.
OperationParameterContract exportContract(std::string_view name) {
    // Covers five of the ten keys, so names such as "kind" and "collision_policy" get rules
    // without a sample. The map is static and is built once although the function is called three
    // times.
    static const std::map<std::string, std::string> exportPlanSamples = {
        {"path", "\"/tmp/crvq-957.logicx\""},
        {"project", "\"/tmp/crvq-957.logicx\""},
        {"projects", "[\"/tmp/crvq-957.logicx\"]"},
        {"output_root", "\"/tmp/crvq-957-out\""},
        {"outputRoot", "\"/tmp/crvq-957-out\""},
    };
    const std::vector<std::string> keys = {"artifact", "artifacts", "collision_policy", "kind", "naming_policy",
                                           "outputRoot", "output_root", "path", "project", "projects"};
    Rules rules = rulesFromNames(keys, std::nullopt, "checked by ProjectExportPlanner.plan, whose refusals are not yet recorded by kind", exportPlanSamples);
    // Planning takes no "confirmed", so export_plan ends with ten rules while export_run and
    // export_resume end with eleven. The added rule has a kind and no reason, unlike the ten
    // others, and it is in no group, so leaving it out does not break the contract's groups.
    if (name == "export_run" || name == "export_resume") {
        rules["confirmed"] = ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt};
    }
    // Two groups of alternative spellings: the project may come as "projects", "project" or
    // "path", and the output folder as "output_root" or "outputRoot". The five names in these
    // groups are the same five that have samples above.
    return {std::move(rules), {{"projects", "project", "path"}, {"output_root", "outputRoot"}}};
}

// The four names by which the toggle operations find their track: "index" and "track" as integers,
// "target_ref" and "project_ref" as untyped references. The callers put the first three in one
// group as alternatives; "project_ref" goes with them and does not identify a track by itself.
Rules trackBindingRules() {
    Rules rules = {
        {"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
        {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
    };
    return joinRules(std::move(rules), targetAndProject());
}

// Five rules: the four binding rules and "enabled". The value is booleanLike, so the schema takes
// a JSON boolean, a string or an integer. "enabled" is not in the group list, so the contract
// describes it without marking it as needed. byOperation stores a separate copy for mute, solo and
// arm.
OperationParameterContract toggleContract() {
    Rules rules = trackBindingRules();
    rules["enabled"] = ParamRule{ParamKind::booleanLike, "true", std::nullopt, std::nullopt};
    return {std::move(rules), {{"index", "track", "target_ref"}}};
}

// The same binding and the same single group as toggleContract, but with no "enabled" rule, since
// this operation has no state parameter.
OperationParameterContract armOnlyContract() { return {trackBindingRules(), {{"index", "track", "target_ref"}}}; }

// Contracts under their text ids, as a list and not a map, so that two entries with the same id
// both survive until byOperation sees them and stops. A map built from the same literals would
// quietly keep one. The export and toggle operations are not here; byOperation adds them from
// their own builders.
std::vector<std::pair<std::string, OperationParameterContract>> fixedEntries() {
    using C = OperationParameterContract;
    // A rule holds, in order, a kind, a sample as JSON text, a reason and a list of texts such as
    // "left" and "right". Each row gives either a kind or a reason, never both: a reason explains
    // handling that a kind alone would not show. After the rules come the groups. Names in one
    // group are alternatives, as "bpm" and "tempo" are, while "start" and "end" stand in separate
    // groups. A plus sign joins names that go together, as in "category+preset". Parameter names
    // must be unique within a row, because std::map keeps the first of two equal keys without a
    // warning.
    std::vector<std::pair<std::string, OperationParameterContract>> entries = {
        {"transport.set_tempo", {{{"bpm", ParamRule{ParamKind::number, "120", std::nullopt, std::nullopt}},
           {"tempo", ParamRule{ParamKind::number, "120", std::nullopt, std::nullopt}}}, {{"bpm", "tempo"}}}},
        {"transport.goto_position", {{{"bar", ParamRule{ParamKind::integer, "9", std::nullopt, std::nullopt}},
           {"position", ParamRule{std::nullopt, "\"9.1.1.1\"", "read as text with 1.1.1.1 as the default, so an object or array goes to bar 1", std::nullopt}}}, {{"bar", "position"}}}},
        {"transport.set_cycle_range", {{{"start", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"end", ParamRule{ParamKind::integer, "4", std::nullopt, std::nullopt}}}, {{"start"}, {"end"}}}},
        {"mixer.set_volume", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"value", ParamRule{ParamKind::number, "0.5", std::nullopt, std::nullopt}},
           {"volume", ParamRule{ParamKind::number, "0.5", std::nullopt, std::nullopt}}}, {{"index", "track", "target_ref"}, {"value", "volume"}}}},
        {"mixer.set_pan", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"value", ParamRule{ParamKind::number, "0", std::nullopt, std::nullopt}},
           {"pan", ParamRule{ParamKind::number, "0", std::nullopt, std::nullopt}}}, {{"index", "track", "target_ref"}, {"value", "pan"}}}},
        {"mixer.set_master_volume", {{{"value", ParamRule{ParamKind::number, "0.5", std::nullopt, std::nullopt}},
           {"volume", ParamRule{ParamKind::number, "0.5", std::nullopt, std::nullopt}}}, {{"value", "volume"}}}},
        {"mixer.bank", {{{"direction", ParamRule{ParamKind::scalar, "\"right\"", std::nullopt, std::vector<std::string>{"left", "right"}}},
           {"count", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}}}, {{"direction"}}}},
        {"mixer.insert_plugin", {{{"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track_index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"slot", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"insert", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"plugin_name", ParamRule{std::nullopt, "\"Gain\"", "read as text; one alias that does not read as text is skipped for the next", std::nullopt}},
           {"plugin", ParamRule{std::nullopt, "\"Gain\"", "read as text; one alias that does not read as text is skipped for the next", std::nullopt}},
           {"name", ParamRule{std::nullopt, "\"Gain\"", "read as text; one alias that does not read as text is skipped for the next", std::nullopt}},
           {"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}},
           {"configuration", ParamRule{std::nullopt, std::nullopt, "read as text and checked by the channel against the strip's menu", std::nullopt}},
           {"channel_configuration", ParamRule{std::nullopt, std::nullopt, "read as text and checked by the channel against the strip's menu", std::nullopt}}}, {{"track", "track_index", "index"}, {"slot", "insert"}, {"plugin_name", "plugin", "name"}}}},
        {"mixer.set_plugin_param", {{{"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"insert", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"param", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"value", ParamRule{ParamKind::number, "0.5", std::nullopt, std::nullopt}}}, {{"track"}, {"insert"}, {"param"}, {"value"}}}},
        {"mixer.set_output_verified", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"destination", ParamRule{ParamKind::object, "{\"kind\":\"bus\",\"number\":1}", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::object, "{\"kind\":\"bus\",\"number\":2}", std::nullopt, std::nullopt}}}, {{"index", "track", "target_ref"}, {"destination"}}}},
        {"mixer.get_output_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}}}, {{"target_ref"}}}},
        {"mixer.get_input_bus_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}}}, {{"target_ref"}}}},
        {"mixer.set_input_bus_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"destination", ParamRule{ParamKind::object, "{\"kind\":\"bus\",\"number\":1}", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::object, "{\"kind\":\"bus\",\"number\":256}", std::nullopt, std::nullopt}},
           {"replace_existing", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"destination"}, {"expected_current"}, {"replace_existing"}}}},
        {"mixer.get_send_destination_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}}}},
        {"mixer.get_send_bypass_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}}}},
        {"mixer.set_send_bypass_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"bypassed", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}, {"bypassed"}, {"expected_current"}}}},
        {"mixer.set_send_level_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"level_db", ParamRule{ParamKind::string, "\"-6\"", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::string, "\"-∞\"", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}, {"level_db"}, {"expected_current"}}}},
        {"mixer.set_send_mode_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"mode", ParamRule{ParamKind::string, "\"pre_fader\"", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::string, "\"post_fader\"", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}, {"mode"}, {"expected_current"}}}},
        {"mixer.set_send_output_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"mix_crvq_contract_291\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"ordinal", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"destination", ParamRule{ParamKind::object, "{\"kind\":\"physical\",\"ports\":[3,4]}", std::nullopt, std::nullopt}},
           {"expected_current", ParamRule{ParamKind::object, "{\"kind\":\"stereo_output\"}", std::nullopt, std::nullopt}},
           {"replace_existing", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"ordinal"}, {"destination"}, {"expected_current"}, {"replace_existing"}}}},
        {"navigate.goto_bar", {{{"bar", ParamRule{ParamKind::integer, "9", std::nullopt, std::nullopt}}}, {{"bar"}}}},
        {"navigate.goto_marker", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"name", ParamRule{std::nullopt, "\"Verse\"", "read as text, and not read at all when an index is given", std::nullopt}}}, {{"index", "name"}}}},
        {"navigate.create_marker", {{{"name", ParamRule{std::nullopt, std::nullopt, "read as text; a value that does not read as text leaves the marker to be named by Logic", std::nullopt}}}, {}}},
        {"navigate.delete_marker", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}}}, {{"index"}}}},
        {"navigate.rename_marker", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"name", ParamRule{ParamKind::scalar, "\"Verse\"", std::nullopt, std::nullopt}}}, {{"index"}, {"name"}}}},
        {"navigate.set_zoom", {{{"axis", ParamRule{ParamKind::string, "\"horizontal\"", std::nullopt, std::vector<std::string>{"horizontal", "vertical"}}},
           {"level", ParamRule{std::nullopt, "\"8\"", "read as text with fit as the default; vertical fit is refused", std::nullopt}},
           {"direction", ParamRule{std::nullopt, "\"8\"", "read as text with fit as the default; vertical fit is refused", std::nullopt}}}, {{"level", "direction"}}}},
        {"navigate.toggle_view", {{{"view", ParamRule{std::nullopt, "\"mixer\"", "read as text with mixer as the default", std::nullopt}},
           {"visible", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}}}, {{"view"}}}},
        {"audio.analyze_spectrum", {{{"path", ParamRule{std::nullopt, "\"/tmp/crvq-957-no-such-file.wav\"", "read as text; the analyzer refuses a path it cannot open", std::nullopt}},
           {"target_curve", ParamRule{ParamKind::array, "[{\"center_hz\":20.0,\"energy_dbfs\":-40.0},{\"center_hz\":20000.0,\"energy_dbfs\":-10.0}]", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"audio.compare_spectra", {{{"comparison_mode", ParamRule{ParamKind::string, "\"absolute\"", std::nullopt, std::vector<std::string>{"absolute", "spectral_shape"}}},
           {"before_path", ParamRule{std::nullopt, "\"/tmp/crvq-957-no-such-file.wav\"", "read as text; the analyzer refuses a path it cannot open", std::nullopt}},
           {"after_path", ParamRule{std::nullopt, "\"/tmp/crvq-957-no-such-file.wav\"", "read as text; the analyzer refuses a path it cannot open", std::nullopt}},
           {"output_root", ParamRule{std::nullopt, std::nullopt, "a value that is not a string is kept as a path no confinement accepts, refused later as unsafe_path", std::nullopt}}}, {{"before_path"}, {"after_path"}}}},
        {"audio.recommend_eq", {{{"path", ParamRule{std::nullopt, "\"/tmp/crvq-957-no-such-file.wav\"", "read as text; the analyzer refuses a path it cannot open", std::nullopt}},
           {"minimum_level", ParamRule{ParamKind::number, "0.6", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"system.help", {{{"category", ParamRule{std::nullopt, std::nullopt, "a value that is not a string skips the unknown-category refusal and returns the full help", std::nullopt}}}, {}}},
        {"system.list_recent_traces", {{{"limit", ParamRule{ParamKind::integer, "5", std::nullopt, std::nullopt}}}, {}}},
        {"system.get_trace", {{{"trace_id", ParamRule{ParamKind::string, "\"crvqx_00000000-0000-0000-0000-000000000957\"", std::nullopt, std::nullopt}}}, {{"trace_id"}}}},
        {"system.clear_traces", {{{"confirmed", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}}}, {{"confirmed"}}}},
        {"system.export_support_bundle", {{{"dir", ParamRule{ParamKind::string, "\"crvq-957-bundle\"", std::nullopt, std::nullopt}}}, {}}},
        {"system.setup_arm_key", {{{"consent", ParamRule{std::nullopt, std::nullopt, "only the string \"true\" consents; any other value, a JSON true included, reads as no consent", std::nullopt}}}, {}}},
        {"system.setup_control_surface", {{{"consent", ParamRule{std::nullopt, std::nullopt, "only the string \"true\" consents; any other value, a JSON true included, reads as no consent", std::nullopt}}}, {}}},
        {"system.saga_preflight", {{{"idempotency_key", ParamRule{ParamKind::string, "\"k-957\"", std::nullopt, std::nullopt}},
           {"steps", ParamRule{ParamKind::array, "[]", std::nullopt, std::nullopt}}}, {{"idempotency_key"}, {"steps"}}}},
        {"system.saga_execute", {{{"idempotency_key", ParamRule{ParamKind::string, "\"k-957\"", std::nullopt, std::nullopt}},
           {"steps", ParamRule{ParamKind::array, "[]", std::nullopt, std::nullopt}},
           {"confirmed_plan_hash", ParamRule{ParamKind::string, "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"", std::nullopt, std::nullopt}}}, {{"idempotency_key"}, {"steps"}}}},
        {"system.saga_status", {{{"idempotency_key", ParamRule{ParamKind::string, "\"k-957\"", std::nullopt, std::nullopt}}}, {{"idempotency_key"}}}},
        {"system.saga_cancel", {{{"idempotency_key", ParamRule{ParamKind::string, "\"k-957\"", std::nullopt, std::nullopt}}}, {{"idempotency_key"}}}},
        {"plugins.get_inventory", {{{"index", ParamRule{std::nullopt, "0", "omitted when it does not read as an integer; the channel then refuses the request", std::nullopt}},
           {"track", ParamRule{std::nullopt, "0", "omitted when it does not read as an integer; the channel then refuses the request", std::nullopt}},
           {"track_index", ParamRule{std::nullopt, "0", "omitted when it does not read as an integer; the channel then refuses the request", std::nullopt}},
           {"reveal_mixer", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {{"index", "track", "track_index"}}}},
        {"plugins.get_param_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"ins_crvq_contract_955\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"param", ParamRule{ParamKind::string, "\"threshold\"", std::nullopt, std::nullopt}},
           {"unit", ParamRule{ParamKind::string, "\"normalized\"", std::nullopt, std::nullopt}},
           {"plugin", ParamRule{ParamKind::string, "\"Compressor\"", std::nullopt, std::nullopt}},
           {"plugin_id", ParamRule{ParamKind::string, "\"logic.stock.effect.compressor\"", std::nullopt, std::nullopt}},
           {"plugin_name", ParamRule{ParamKind::string, "\"Compressor\"", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"insert", ParamRule{ParamKind::integer, "6", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"param"}}}},
        {"plugins.get_channel_eq_state_verified", {{{"target_ref", ParamRule{ParamKind::string, "\"ins_crvq_contract_301\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"plugin", ParamRule{ParamKind::string, "\"Channel EQ\"", std::nullopt, std::nullopt}},
           {"plugin_id", ParamRule{ParamKind::string, "\"logic.stock.effect.channel_eq\"", std::nullopt, std::nullopt}},
           {"plugin_name", ParamRule{ParamKind::string, "\"Channel EQ\"", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"insert", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"project_expected_path", ParamRule{ParamKind::string, "\"/tmp/crvq-301.logicx\"", std::nullopt, std::nullopt}}}, {{"target_ref"}}}},
        {"plugins.plan_parameter_changes", {{{"target_ref", ParamRule{ParamKind::string, "\"ins_crvq_contract_955\"", std::nullopt, std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"changes", ParamRule{ParamKind::array, "[{\"param\":\"threshold\",\"value\":38,\"unit\":\"normalized\"}]", std::nullopt, std::nullopt}},
           {"plugin", ParamRule{ParamKind::string, "\"Compressor\"", std::nullopt, std::nullopt}},
           {"plugin_id", ParamRule{ParamKind::string, "\"logic.stock.effect.compressor\"", std::nullopt, std::nullopt}},
           {"plugin_name", ParamRule{ParamKind::string, "\"Compressor\"", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"insert", ParamRule{ParamKind::integer, "6", std::nullopt, std::nullopt}}}, {{"target_ref"}, {"changes"}}}},
        {"edit.quantize", {{{"value", ParamRule{ParamKind::string, "\"1/16\"", std::nullopt, std::vector<std::string>{"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/16T"}}},
           {"grid", ParamRule{ParamKind::string, "\"1/16\"", std::nullopt, std::vector<std::string>{"1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/4T", "1/8T", "1/16T"}}}}, {{"value", "grid"}}}},
        {"project.bounce", {{{"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {}}},
        {"project.quit", {{{"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {}}},
        {"project.close", {{{"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}},
           {"saving", ParamRule{std::nullopt, std::nullopt, "read as text with yes as the default", std::nullopt}}}, {}}},
        {"project.open", {{{"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}},
           {"path", ParamRule{ParamKind::scalar, "\"/tmp/crvq-957.logicx\"", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"project.save_as", {{{"confirmed", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}},
           {"path", ParamRule{ParamKind::scalar, "\"/tmp/crvq-957.logicx\"", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"project.cleanup_apply", {{{"confirmed", ParamRule{ParamKind::boolean, "true", std::nullopt, std::nullopt}},
           {"step_id", ParamRule{std::nullopt, "\"s1\"", "read as text; one alias that does not read as text is skipped for the other", std::nullopt}},
           {"stepId", ParamRule{std::nullopt, "\"s1\"", "read as text; one alias that does not read as text is skipped for the other", std::nullopt}},
           {"name", ParamRule{std::nullopt, std::nullopt, "read as text when names is absent", std::nullopt}},
           {"new_name", ParamRule{std::nullopt, std::nullopt, "read as text when names is absent", std::nullopt}},
           {"names", ParamRule{std::nullopt, std::nullopt, "an array of strings or comma-separated text; checked against the plan step", std::nullopt}}}, {{"step_id", "stepId"}, {"confirmed"}}}},
        {"project.inspect_session", {{{"snapshot_id", ParamRule{std::nullopt, std::nullopt, "a value that is not a string is read as no snapshot", std::nullopt}},
           {"allow_ui_navigation", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}},
           {"scope", ParamRule{std::nullopt, std::nullopt, "checked by the inspection request's own parse", std::nullopt}},
           {"domains", ParamRule{std::nullopt, std::nullopt, "checked by the inspection request's own parse", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}}}, {}}},
        {"project.plan_session_repair", {{{"plan_id", ParamRule{std::nullopt, "\"plan-957\"", "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"digest", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"snapshot_id", ParamRule{std::nullopt, "\"snapshot-957\"", "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"policy", ParamRule{std::nullopt, "{}", "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"names", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"on_ambiguity", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"allow_create_aux", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"allow_stack_membership_change", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}},
           {"allow_replace_send", ParamRule{std::nullopt, std::nullopt, "checked by the repair planner's own parse, which refuses combinations as well as types", std::nullopt}}}, {{"plan_id", "snapshot_id+policy"}}}},
        {"project.apply_session_repair", {{{"plan_id", ParamRule{std::nullopt, "\"plan_unavailable\"", "checked against the retained canonical plan", std::nullopt}},
           {"digest", ParamRule{std::nullopt, "\"0000000000000000000000000000000000000000000000000000000000000000\"", "checked against the exact retained digest", std::nullopt}},
           {"confirmed", ParamRule{std::nullopt, "true", "must be exactly true before execution", std::nullopt}},
           {"idempotency_key", ParamRule{std::nullopt, "\"repair-957\"", "checked by the Saga wire key parser", std::nullopt}}}, {{"plan_id"}, {"digest"}, {"confirmed"}, {"idempotency_key"}}}},
        {"midi.send_note", {{{"note", ParamRule{ParamKind::integer, "60", std::nullopt, std::nullopt}},
           {"velocity", ParamRule{ParamKind::integer, "100", std::nullopt, std::nullopt}},
           {"duration_ms", ParamRule{ParamKind::integer, "200", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"note"}}}},
        {"midi.send_chord", {{{"notes", ParamRule{ParamKind::listOrString, "[60,64]", std::nullopt, std::nullopt}},
           {"velocity", ParamRule{ParamKind::integer, "100", std::nullopt, std::nullopt}},
           {"duration_ms", ParamRule{ParamKind::integer, "200", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"notes"}}}},
        {"midi.send_cc", {{{"controller", ParamRule{ParamKind::integer, "7", std::nullopt, std::nullopt}},
           {"value", ParamRule{ParamKind::integer, "100", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"controller"}, {"value"}}}},
        {"midi.send_program_change", {{{"program", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"program"}}}},
        {"midi.send_pitch_bend", {{{"value", ParamRule{ParamKind::integer, "8192", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"value"}}}},
        {"midi.send_aftertouch", {{{"value", ParamRule{ParamKind::integer, "64", std::nullopt, std::nullopt}},
           {"channel", ParamRule{ParamKind::integer, "1", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"value"}}}},
        {"midi.send_sysex", {{{"bytes", ParamRule{std::nullopt, "[240,126,247]", "an array of bytes or hex text; a value of another type is skipped for data", std::nullopt}},
           {"data", ParamRule{std::nullopt, "\"F0 7E F7\"", "hex text only, and not read when bytes is given", std::nullopt}}}, {{"bytes", "data"}}}},
        {"midi.play_sequence", {{{"notes", ParamRule{ParamKind::string, "\"60,0,200\"", std::nullopt, std::nullopt}},
           {"port", ParamRule{ParamKind::string, "\"midi\"", std::nullopt, std::vector<std::string>{"keycmd", "midi"}}}}, {{"notes"}}}},
        {"midi.step_input", {{{"note", ParamRule{ParamKind::integer, "60", std::nullopt, std::nullopt}},
           {"duration", ParamRule{ParamKind::stringOrInteger, "\"1/8\"", std::nullopt, std::nullopt}}}, {{"note"}, {"duration"}}}},
        {"midi.mmc_locate", {{{"bar", ParamRule{ParamKind::integer, "9", std::nullopt, std::nullopt}},
           {"time", ParamRule{std::nullopt, "\"00:00:01:00\"", "not read when a bar is given; alone, a value that is not HH:MM:SS:FF text is refused", std::nullopt}}}, {{"bar", "time"}}}},
        {"midi.import_file", {{{"path", ParamRule{ParamKind::string, "\"/tmp/crvq-957.mid\"", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"midi.export_track_midi", {{{"project_ref", ParamRule{ParamKind::string, "\"prj_00000000-0000-0000-0000-000000000001\"", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{ParamKind::string, "\"trk_00000000-0000-0000-0000-000000000002\"", std::nullopt, std::nullopt}},
           {"path", ParamRule{ParamKind::string, "\"/tmp/crvq-track.mid\"", std::nullopt, std::nullopt}},
           {"allow_temporary_track_rename", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {{"project_ref"}, {"target_ref"}, {"path"}}}},
        {"midi.read_track_notes", {{{"project_ref", ParamRule{ParamKind::string, "\"prj_00000000-0000-0000-0000-000000000001\"", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{ParamKind::string, "\"trk_00000000-0000-0000-0000-000000000002\"", std::nullopt, std::nullopt}},
           {"allow_temporary_track_rename", ParamRule{ParamKind::boolean, "false", std::nullopt, std::nullopt}}}, {{"project_ref"}, {"target_ref"}}}},
        {"midi.create_virtual_port", {{{"name", ParamRule{std::nullopt, std::nullopt, "read as text with Virtual Port as the default", std::nullopt}}}, {}}},
        {"tracks.select", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"name", ParamRule{std::nullopt, "\"Track 1\"", "read as text, and not read at all when an index is given", std::nullopt}}}, {{"index", "track", "name", "target_ref"}}}},
        {"tracks.delete", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"expected_name", ParamRule{std::nullopt, "\"Track 1\"", "compared with the track at the index; not read when a target_ref is given", std::nullopt}}}, {{"index", "track", "target_ref"}, {"expected_name", "target_ref"}}}},
        {"tracks.duplicate", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"expected_name", ParamRule{std::nullopt, "\"Track 1\"", "compared with the track at the index; not read when a target_ref is given", std::nullopt}}}, {{"index", "track", "target_ref"}, {"expected_name", "target_ref"}}}},
        {"tracks.rename", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"name", ParamRule{ParamKind::scalar, "\"Lead\"", std::nullopt, std::nullopt}}}, {{"index", "track", "target_ref"}, {"name"}}}},
        {"tracks.set_automation", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"track", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"mode", ParamRule{ParamKind::scalar, "\"read\"", std::nullopt, std::vector<std::string>{"read", "write", "touch", "latch", "trim"}}}}, {{"index", "track", "target_ref"}, {"mode"}}}},
        {"tracks.set_instrument", {{{"index", ParamRule{ParamKind::integer, "0", std::nullopt, std::nullopt}},
           {"target_ref", ParamRule{std::nullopt, std::nullopt, "a stable target reference is resolved against the target registry; a stale or ill-formed one answers stale_target_reference", std::nullopt}},
           {"project_ref", ParamRule{std::nullopt, std::nullopt, "the project reference is compared with the open project; a mismatch answers its own refusal", std::nullopt}},
           {"expected_name", ParamRule{std::nullopt, "\"Track 1\"", "compared with the track at the index; not read when a target_ref is given", std::nullopt}},
           {"path", ParamRule{std::nullopt, "\"Bass/Electric Bass\"", "read as text, and not needed when category and preset are given", std::nullopt}},
           {"category", ParamRule{std::nullopt, "\"Bass\"", "read as text, and not needed when a path is given", std::nullopt}},
           {"preset", ParamRule{std::nullopt, "\"Electric Bass\"", "read as text, and not needed when a path is given", std::nullopt}}}, {{"index", "target_ref"}, {"path", "category+preset"}, {"expected_name", "target_ref"}}}},
        {"tracks.resolve_path", {{{"path", ParamRule{ParamKind::scalar, "\"Bass/Electric Bass\"", std::nullopt, std::nullopt}}}, {{"path"}}}},
        {"tracks.scan_library", {{{"mode", ParamRule{std::nullopt, std::nullopt, "read as text; an empty mode leaves the channel's default", std::nullopt}}}, {}}},
        {"tracks.scan_plugin_presets", {{{"submenuOpenDelayMs", ParamRule{ParamKind::integer, "250", std::nullopt, std::nullopt}}}, {}}},
        {"tracks.record_sequence", {{{"bar", ParamRule{ParamKind::integer, "9", std::nullopt, std::nullopt}},
           {"notes", ParamRule{ParamKind::string, "\"60:0:480\"", std::nullopt, std::nullopt}},
           {"tempo", ParamRule{ParamKind::number, "120", std::nullopt, std::nullopt}},
           {"instrument", ParamRule{std::nullopt, std::nullopt, "read and reported back as ignored; it never selects an instrument", std::nullopt}},
           {"instrument_path", ParamRule{std::nullopt, std::nullopt, "read and reported back as ignored; it never selects an instrument", std::nullopt}}}, {{"notes"}}}},
        {"tracks.sort_verified", {{{"criterion", ParamRule{ParamKind::scalar, "\"midi_channel\"", std::nullopt, std::vector<std::string>{"midi_channel", "audio_channel", "output_channel", "instrument_name", "track_name", "used", "creation_date"}}},
           {"expected_order", ParamRule{ParamKind::array, "[\"trk:1\"]", std::nullopt, std::nullopt}},
           {"confirmed", ParamRule{std::nullopt, std::nullopt, "read only after expected_order resolves to live tracks", std::nullopt}}}, {{"criterion"}, {"expected_order"}}}},
    };
    // The contracts from here on are appended because they are computed from name lists and
    // helpers and not written out rule by rule. They pass through the same duplicate check in
    // byOperation as the literal rows.
    entries.emplace_back("audio.analyze_file", analyzeFileContract());
    // Eleven rules: eight untyped names, then "expected_name", "target_ref" and "project_ref".
    // "target_ref" is in three of the six groups, so one reference stands in for the track, the
    // insert position and the expected name. A request with "target_ref", "plugin", "mode" and
    // "project_expected_path" touches all six groups, while one that starts from a bare track also
    // needs "insert" or "slot" and "expected_name".
    entries.emplace_back(
        "plugins.insert_verified",
        C{joinRules(C::untypedRules({"insert", "slot", "plugin", "plugin_id", "plugin_name", "mode",
                                     "project_expected_path", "track"},
                                    {}),
                    joinRules({{"expected_name", expectedNameRule()}}, targetAndProject())),
          {{"track", "target_ref"},
           {"insert", "slot", "target_ref"},
           {"plugin", "plugin_id", "plugin_name"},
           {"expected_name", "target_ref"},
           {"mode"},
           {"project_expected_path"}}});
    // Ten rules and eight groups. "target_ref" stands in for both "track" and "insert"; the six
    // other groups hold one name each and have no alternative. Passing eqBandReasonOverrides
    // changes the reason for "unit" alone, and "mode" and "project_expected_path" keep their
    // shared reasons. There is no plugin name here, unlike in the two contracts beside it.
    entries.emplace_back(
        "plugins.set_eq_band_verified",
        C{joinRules(C::untypedRules({"band", "insert", "mode", "parameter", "project_expected_path", "track", "unit",
                                     "value"},
                                    eqBandReasonOverrides()),
                    targetAndProject()),
          {{"track", "target_ref"},
           {"insert", "target_ref"},
           {"band"},
           {"parameter"},
           {"value"},
           {"unit"},
           {"mode"},
           {"project_expected_path"}}});
    // Twelve rules and seven groups. With no overrides, "unit" keeps the shared reason that calls
    // it optional, and so it is missing from the groups on purpose. The plugin may be named in
    // three ways, but "target_ref" is not one of them: a request that uses a reference still needs
    // one of the plugin names.
    entries.emplace_back(
        "plugins.set_param_verified",
        C{joinRules(C::untypedRules({"insert", "mode", "param", "plugin", "plugin_id", "plugin_name",
                                     "project_expected_path", "track", "unit", "value"},
                                    {}),
                    targetAndProject()),
          {{"track", "target_ref"},
           {"insert", "target_ref"},
           {"plugin", "plugin_id", "plugin_name"},
           {"param"},
           {"value"},
           {"mode"},
           {"project_expected_path"}}});
    return entries;
}

} // namespace

// The inverse of paramKindFromRawValue for the kinds in the table. A number cast from outside the
// enum makes at() throw std::out_of_range.
std::string_view rawValue(ParamKind kind) { return kindTexts.at(static_cast<std::size_t>(kind)); }

// A linear scan is enough for ten short texts. The match is exact and case-sensitive, so "number"
// gives the kind at position 1, while "Number" or an empty text gives no kind.
std::optional<ParamKind> paramKindFromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < kindTexts.size(); ++i) {
        // The position found is the enumerator's number, which is why kindTexts must stay in the
        // order of ParamKind.
        if (kindTexts[i] == text) return static_cast<ParamKind>(i);
    }
    return std::nullopt;
}

// Gives the JSON Schema part that describes a kind's JSON type. It checks types alone: limits,
// sets of accepted words and the reading of numeric text are not expressed here, so a value that
// passes the schema can still be refused later. The switch has no default, so a compiler that
// warns about missing enumerators can point here when a kind is added.
nlohmann::json schemaFragment(ParamKind kind) {
    using nlohmann::json;
    switch (kind) {
    // Text is accepted beside the number, so both 9 and "9" pass. So does "abc", as the fragment
    // does not ask that the string hold digits. A boolean, null, array or object does not match.
    case ParamKind::integer: return json{{"anyOf", json::array({json{{"type", "integer"}}, json{{"type", "string"}}})}};
    // Differs from integer in taking fractions: 0.5 passes here and fails there. Whole numbers
    // pass as well, because JSON Schema counts an integer as a number.
    case ParamKind::number: return json{{"anyOf", json::array({json{{"type", "number"}}, json{{"type", "string"}}})}};
    // Accepts a single value of three JSON types, so "right", 5 and true all match, while null,
    // arrays and objects do not.
    case ParamKind::scalar: return json{{"type", json::array({"string", "number", "boolean"})}};
    case ParamKind::string: return json{{"type", "string"}};
    // Strict on purpose of the kind: just a JSON true or false matches. The string "true" fails
    // here but passes as booleanLike below.
    case ParamKind::boolean: return json{{"type", "boolean"}};
    // The looser form of boolean: true, "true" and 1 all match, but 0.5 does not, because integer
    // is listed and not number.
    case ParamKind::booleanLike: return json{{"type", json::array({"boolean", "string", "integer"})}};
    case ParamKind::object: return json{{"type", "object"}};
    // Covers a parameter that may be a list or one text, such as the notes of midi.send_chord with
    // the sample [60,64]. The types of the list's elements are not described.
    case ParamKind::listOrString: return json{{"type", json::array({"array", "string"})}};
    case ParamKind::array: return json{{"type", "array"}};
    // Matches the same values as the integer kind but in another form, one type list instead of
    // anyOf with two parts. Code that compares fragments as JSON will see them as different.
    case ParamKind::stringOrInteger: return json{{"type", json::array({"string", "integer"})}};
    }
    // Reached for a number that is no enumerator. An empty object is a valid JSON Schema that
    // accepts any value, so such a kind puts no limit on the parameter.
    return json::object();
}

// Makes rules without a kind, each with a reason and, where one is known, a sample. The reason is
// chosen in a fixed order: the caller's override, then the shared text for the name, then
// reasonNotRead. For "unit" this gives the required text when the EQ overrides are passed and the
// optional text with an empty map; "track" falls through to the last. Override keys that are not
// among the names have no effect.
std::map<std::string, ParamRule>
OperationParameterContract::untypedRules(const std::vector<std::string>& names,
                                         const std::map<std::string, std::string>& reasonOverrides) {
    Rules rules;
    for (const auto& name : names) {
        // Stays empty for a name outside untypedRuleSamples; that is not an error, and the rule is
        // made without a sample.
        std::optional<std::string> sample;
        if (auto it = untypedRuleSamples().find(name); it != untypedRuleSamples().end()) sample = it->second;
        // Starts with the fallback so that the two lookups below have to act just when they find
        // something, and every rule ends up with a reason. The explicit construction is needed
        // because a string_view does not convert to std::string by itself.
        std::string reason(reasonNotRead);
        // The override has to be tried before the shared table. With the order reversed, the
        // "unit" override would never be used, since the shared table has a text for "unit" too.
        if (auto it = reasonOverrides.find(name); it != reasonOverrides.end()) {
            reason = it->second;
        } else if (auto shared = untypedRuleReasons().find(name); shared != untypedRuleReasons().end()) {
            reason = shared->second;
        }
        // A name given twice in a caller's list is refused here and not merged, because the second
        // rule would be the same as the first and the repeat most likely stands where another name
        // was meant.
        if (!rules.emplace(name, ParamRule{std::nullopt, sample, reason, std::nullopt}).second) {
            duplicateKey("untyped rules", name);
        }
    }
    return rules;
}

// Returns the one shared table. It is built on the first call and then stays unchanged, so
// references and pointers into it remain valid for the rest of the run. Initialization of a local
// static is thread-safe, so concurrent first callers wait for one build. Operations without
// parameters to describe, such as transport.play, have no entry.
const std::map<OperationID, OperationParameterContract>& OperationParameterContract::byOperation() {
    static const std::map<OperationID, OperationParameterContract> table = [] {
        // Collects under text ids first, because the sources name operations by text; the change
        // to OperationID happens once, at the end.
        std::map<std::string, OperationParameterContract> byText;
        // The vector returned by fixedEntries is a temporary that the loop keeps alive until it
        // ends, so the contracts can be moved out of it instead of copied.
        for (auto& [id, contract] : fixedEntries()) {
            // Two entries with the same id end the program. The moved contract may be gone by
            // then, but the id is untouched and can still be printed.
            if (!byText.emplace(id, std::move(contract)).second) duplicateKey("contract table", id);
        }
        for (std::string_view name : {"export_plan", "export_run", "export_resume"}) {
            // Plain assignment, without the duplicate check used above: a literal row added under
            // one of these ids would be replaced by the built contract with no message. These
            // operations should therefore stay out of fixedEntries.
            byText["project." + std::string(name)] = exportContract(name);
        }
        // Each id receives its own contract from a separate call, so the three share no storage.
        // As with the exports, assignment would replace a literal row of the same id.
        for (std::string_view id : {"tracks.mute", "tracks.solo", "tracks.arm"}) byText[std::string(id)] = toggleContract();
        byText["tracks.arm_only"] = armOnlyContract();

        // Ordered by the enum's number and not by text, so walking the result follows the
        // declaration order of OperationID: transport.set_tempo comes before mixer.set_volume,
        // although byText holds them the other way round.
        std::map<OperationID, OperationParameterContract> keyed;
        for (auto& [text, contract] : byText) {
            // The text must match an operation exactly. An id that matches none is left out of the
            // table without a message, so after adding a row, check that find returns it. No two
            // texts give the same id, so emplace always finds its key free.
            if (auto id = operationIDFromRawValue(text)) keyed.emplace(*id, std::move(contract));
        }
        return keyed;
    }();
    return table;
}

// Returns a borrowed pointer into the shared table, which the caller must not delete and may keep.
// A null result means that the operation has no contract in the table, as for edit.undo, and
// callers have to handle it before reading rules or groups. That differs from a contract with
// rules and no groups, as for system.help.
const OperationParameterContract* OperationParameterContract::find(OperationID id) {
    const auto& table = byOperation();
    // The table is const, so a lookup cannot add an empty contract for an operation that has none.
    auto it = table.find(id);
    return it == table.end() ? nullptr : &it->second;
}

} // namespace corvane
