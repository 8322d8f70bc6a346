// The oracles of the system, plugins, audio, edit and project operations, and the rules of the three
// system answers that are prose rather than JSON.

#include "Corvane/Qualification/Oracles/OracleRules.hpp"
#include "Corvane/Qualification/Oracles/OracleTables.hpp"
#include "Corvane/Qualification/Oracles/OracleText.hpp"

#include <array>

namespace corvane {

namespace OracleRules {

// Cuts the body into lines, then looks up each required prefix and compares the rest of that line
// with the legal labels. Lines may come in any order and extra lines are ignored, but one missing
// prefix or one unknown label fails the whole body. "NOT GRANTED" passes just as "granted" does:
// the rule judges the form of the report, not whether the permissions are held.
bool systemPermissions(std::string_view response, std::string_view) {
    if (!isValidUTF8(response)) return false;
    std::vector<std::string_view> lines;
    // Empty lines are dropped. For "a\n\nb", size 4, start runs 0, 2, 3 and the lines kept are "a"
    // and "b". With no newline left, end becomes the size, so the next start is 5 and the loop
    // ends.
    for (std::size_t start = 0; start <= response.size();) {
        std::size_t end = response.find('\n', start);
        if (end == std::string_view::npos) end = response.size();
        if (end > start) lines.push_back(response.substr(start, end - start));
        start = end + 1;
    }
    static constexpr std::array<std::string_view, 4> prefixes{"Accessibility: ", "Automation (Logic Pro): ",
                                                              "Automation (System Events): ", "PostEvent (CGEvent): "};
    // Labels are matched whole, so the form with the bracketed note needs its own entry beside the
    // plain "NOT VERIFIABLE", and a trailing space makes a label illegal.
    static constexpr std::array<std::string_view, 4> labels{"granted", "NOT GRANTED", "NOT VERIFIABLE",
                                                            "NOT VERIFIABLE (Logic Pro not running)"};
    for (auto prefix : prefixes) {
        // Null means that no line had the prefix. The pointer goes to an element of lines, which
        // is not changed after the split, so it stays valid.
        const std::string_view* found = nullptr;
        for (const auto& line : lines)
            if (line.starts_with(prefix)) {
                found = &line;
                // The first matching line decides; a later line with the same prefix is not read,
                // even if its label differs.
                break;
            }
        if (!found) return false;
        auto label = found->substr(prefix.size());
        bool legal = false;
        for (auto candidate : labels) legal = legal || label == candidate;
        if (!legal) return false;
    }
    return true;
}

// Both sentences are accepted alike, so a pass does not tell a finished refresh from one that was
// merely triggered. A change to the handler's wording has to be made here too.
bool systemRefreshCache(std::string_view response, std::string_view) {
    return OracleText::trimmedBodyIsOneOf(response, {"State refresh completed via AX fallback poller.",
                                                     "State refresh triggered. Cache will be updated on next poll cycle."});
}

// The heading must open the body with nothing before it, each listed command must appear, and the
// category line must be present with its names in this order. The commands themselves may come in
// any order.
bool systemHelp(std::string_view response, std::string_view) {
    if (!isValidUTF8(response) || !response.starts_with("logic_system commands:")) return false;
    // Extra commands in the help text do not fail the rule; a listed one that leaves the help text
    // does, until it is removed here.
    static constexpr std::array<std::string_view, 11> commands{
        "health",       "permissions",  "refresh_cache", "list_recent_traces", "get_trace", "clear_traces",
        "saga_preflight", "saga_execute", "saga_status",   "saga_cancel",        "help"};
    for (auto command : commands) {
        // Two spellings cover two layouts: a command indented at the start of a line, or one
        // further along a line with two spaces before it and one after. For "help" these are "\n
        // help" and "  help ".
        std::string atLineStart = "\n  " + std::string(command);
        std::string spaced = "  " + std::string(command) + " ";
        if (response.find(atLineStart) == std::string_view::npos && response.find(spaced) == std::string_view::npos)
            return false;
    }
    return response.find("Categories: transport, tracks, mixer, midi, edit, navigate, project, audio, plugins, system") !=
           std::string_view::npos;
}

} // namespace OracleRules

namespace OracleTables {

// Builds the rows one by one and returns them by value. Each begins with the operation's name.
// Answers that flat field checks can describe use declarative or afterStateAVerified with a
// constraint list; prose, bare literals and answers with conditional fields can use customOracle
// with a reason and a rule function. Field names are dotted paths in which a number picks an array
// element, so "traces.0.trace_id" is the trace_id of the first trace.
std::vector<OperationOracle> systemPluginsAudioEditProject() {
    using namespace OracleConstraints;
    using T = JSONType;
    std::vector<OperationOracle> rows;

    rows.push_back(customOracle(
        "system.permissions",
        "The handler returns PermissionChecker.summary — human-readable prose, not JSON. There is no key-addressable field to "
        "bind a constraint to, so the rule asserts the four required permission lines and their legal state labels.",
        OracleRules::systemPermissions));
    rows.push_back(customOracle(
        "system.refresh_cache",
        "The handler returns a bare prose sentence, not JSON. Its legal bodies are a closed two-element set that no key can "
        "bind an enumMember to, so the rule enumerates them.",
        OracleRules::systemRefreshCache));
    // nonEmptyArray backs the traces.0 paths, which address nothing in an empty array. Only the
    // first trace is described.
    rows.push_back(declarative("system.list_recent_traces",
                               {typedField("traces", T::array), nonEmptyArray("traces"), typedField("traces.0.trace_id", T::string),
                                typedField("traces.0.operation_id", T::string), numericRange("traces.0.phase_count", 1, 100000)}));
    // operation_id is fixed, so a well-formed trace of an operation other than system.saga_execute
    // does not match. The first event may carry any listed phase; the row does not require a trace
    // to start with request.received.
    rows.push_back(declarative(
        "system.get_trace",
        {typedField("trace_id", T::string), valueEquals("operation_id", "system.saga_execute"), nonEmptyArray("events"),
         enumMember("events.0.phase",
                    {"request.received", "input.validated", "target.resolved", "mutation_gate.wait_started", "mutation_gate.acquired",
                     "route.evaluated", "channel.started", "write_boundary.crossed", "script_segment.completed", "channel.completed",
                     "verification.poll", "verification.completed", "compensation.started", "result.emitted"})}));
    rows.push_back(declarative("system.clear_traces", {valueEquals("success", true), typedField("receipt_path", T::string),
                                                       numericRange("cleared_trace_count", 0, 100000)}));
    rows.push_back(afterStateAVerified("system.export_support_bundle",
                                       {nonEmptyArray("files"), typedField("bundle_path", T::string),
                                        typedField("files.0.name", T::string), typedField("files.0.sha256", T::string)}));
    rows.push_back(customOracle(
        "system.help",
        "The handler returns a formatted help document, not JSON. What matters is that the probe's category \"system\" was "
        "honoured and that the section documents the real logic_system surface.",
        OracleRules::systemHelp));
    // A preflight must report zero writes. ok and issues are typed but not pinned to a value, so a
    // preflight that finds problems is still a valid answer.
    rows.push_back(declarative("system.saga_preflight",
                               {valueEquals("writes_performed", 0), valueEquals("journal_scope", "session"),
                                valueEquals("journal_persistence", "cleared_on_server_session_end"),
                                valueEquals("journal_survives_process_restart", false), typedField("ok", T::boolean),
                                typedField("issues", T::array)}));
    // journal_survives_process_restart is fixed to false in each saga row, so a caller cannot
    // count on the journal after a restart. Only "completed" passes here, even when all the other
    // fields are in place.
    rows.push_back(afterStateAVerified("system.saga_execute",
                                       {valueEquals("journal_scope", "session"), valueEquals("journal_survives_process_restart", false),
                                        valueEquals("saga_state", "completed"), typedField("idempotency_key", T::string),
                                        typedField("steps", T::array), typedField("state_history", T::array)}));
    // Unlike execute and cancel, a status query is valid at several points of a saga's life, so a
    // set of states is accepted. The status is nested inside record.
    rows.push_back(declarative("system.saga_status",
                               {valueEquals("journal_scope", "session"), valueEquals("journal_survives_process_restart", false),
                                typedField("idempotency_key", T::string),
                                enumMember("record.status", {"in_progress", "cancellation_requested", "cancelled", "completed"})}));
    rows.push_back(afterStateAVerified("system.saga_cancel",
                                       {valueEquals("journal_scope", "session"), valueEquals("journal_survives_process_restart", false),
                                        valueEquals("status", "cancelled"), typedField("idempotency_key", T::string),
                                        typedField("outcome", T::object)}));
    rows.push_back(afterStateAVerified("system.setup_arm_key", {valueEquals("command", "Toggle Track Record Enable"),
                                                                typedField("chord", T::string), typedField("write_source", T::string)}));

    rows.push_back(declarative("plugins.get_inventory", {valueEquals("hc_schema", 2), valueEquals("state", "A"),
                                                         numericRange("track", 0, 10000), typedField("plugins", T::array)}));
    // The fourth argument, given on the three custom plugins rows and on no other custom row here,
    // says that no independent readback exists to validate against. A pass therefore speaks for
    // the response contract alone.
    rows.push_back(customOracle(
        "plugins.get_param_verified",
        "The catalog determines the raw unit and Boolean-versus-number representation; a single fixed numeric constraint would "
        "reject supported checkboxes or admit a Boolean slider. The rule checks the single-parameter response contract, not "
        "independent native qualification.",
        OracleRules::pluginsGetParamVerified,
        semanticValidatorUnavailable("The single-parameter response and paired host AX reads do not supply independent typed "
                                     "plugin-parameter readback")));
    rows.push_back(customOracle(
        "plugins.plan_parameter_changes",
        "Requested-subset entries carry conditional Boolean/numeric before-values and exact deltas; flat constraints cannot "
        "check their correspondence. The rule checks the plan protocol, not native or provider qualification.",
        OracleRules::pluginsPlanParameterChanges,
        semanticValidatorUnavailable("Parameter-plan bookends reuse the B0 host reader; no independent typed supported-subset "
                                     "readback is available")));
    rows.push_back(customOracle(
        "plugins.get_channel_eq_state_verified",
        "Eight ordered bands require raw numeric fields with actual host displays, Cut slope choices, Boolean band enables and "
        "explicit non-applicable fields. Plug-in bypass is separate and conditional; the rule validates the declared "
        "non-atomic response contract, not independent native qualification.",
        OracleRules::pluginsGetChannelEQStateVerified,
        semanticValidatorUnavailable("The eight-band response and its host AX observations do not supply independent typed "
                                     "plugin-state readback")));
    // A percentage value and a checkbox report different fields, hence the two alternatives;
    // fields common to both stay outside anyOf. In the first, the response carries its own
    // tolerance: requested 0.50 and observed 0.51 agree with a tolerance of 0.02, but not with
    // 0.005. In the second, the type checks matter because equality alone would also hold for two
    // equal strings.
    rows.push_back(afterStateAVerified(
        "plugins.set_param_verified",
        {valueEquals("hc_schema", 2), valueEquals("operation", "logic_plugins.set_param_verified"),
         anyOf({{valueEquals("write_source", "ax_plugin_window"), valueEquals("verify_source", "ax_plugin_window"),
                 valueEquals("display_unit", "%"),
                 numericNear("observed_normalized", "requested_normalized", NearnessBound::field("tolerance"))},
                {valueEquals("write_source", "ax_controls_view_checkbox"), valueEquals("verify_source", "ax_controls_view_checkbox"),
                 typedField("requested_boolean", T::boolean), typedField("observed_boolean", T::boolean),
                 fieldsEqual("requested_boolean", "observed_boolean")}}),
         typedField("target_identity", T::object), typedField("param", T::string)}));
    // Ties the target to what was observed: plug-in id and insert position must both match, so the
    // right plug-in in slot 3 fails when the target named slot 2.
    rows.push_back(afterStateAVerified("plugins.insert_verified",
                                       {valueEquals("hc_schema", 2), valueEquals("operation", "logic_plugins.insert_verified"),
                                        valueEquals("verify_source", "ax_plugin_inventory"),
                                        fieldsEqual("target_identity.plugin_id", "observed_plugin_id"),
                                        fieldsEqual("target_identity.insert", "observed_slot"), typedField("write_source", T::string)}));

    // "warn" is accepted beside "pass", so an analysis with reservations is still a valid answer.
    // The duration limit of 86400 seconds is 24 hours.
    rows.push_back(declarative("audio.analyze_file",
                               {valueEquals("schema", "corvane_audio_analysis.v1"), enumMember("verification.status", {"pass", "warn"}),
                                typedField("verification.reasons", T::array), typedField("exists", T::boolean),
                                numericRange("duration_seconds", 0, 86400), numericRange("sample_rate", 0, 768000),
                                numericRange("channel_count", 0, 512), numericRange("peak_dbfs", -200, 0),
                                numericRange("silence_ratio", 0, 1)}));
    // Shared by the two spectrum rows below, so a new channel mode is added once and both accept
    // it.
    const std::vector<std::string> channelModes{"mono", "stereo_energy_average", "multichannel_energy_average"};
    // bands must hold an element because bands.0 is addressed, while resonances and frequencyPeaks
    // may be empty. "unknown" is a legal classification, not a failure.
    rows.push_back(declarative(
        "audio.analyze_spectrum",
        {typedField("analysisRef", T::string), typedField("artifactFingerprint", T::string), typedField("sampleRate", T::number),
         typedField("channelCount", T::number), typedField("durationSeconds", T::number), typedField("windowsAnalyzed", T::number),
         enumMember("channelMode", channelModes), valueEquals("complete", true), nonEmptyArray("bands"),
         numericRange("bands.0.centerHz", 20, 20000), typedField("bands.0.energyDb", T::number), typedField("resonances", T::array),
         typedField("frequencyPeaks", T::array), enumMember("classification", {"vocal", "drums", "bass", "fullMix", "unknown"}),
         numericRange("levelConfidence", 0, 1)}));
    rows.push_back(customOracle(
        "audio.recommend_eq",
        "EQRecommendationOutcome has TWO success branches and the handler returns both without isError: a recommendation, or a "
        "safe refusal carrying a reason. Declining is part of the contract, and the constraint model has no implication case.",
        OracleRules::audioRecommendEQ));
    // Both sides must have been measured alike: sample rate, channel count, channel mode and
    // policy are checked on before, and fieldsEqual carries the check over to after. So 48000
    // against 44100 fails. Fingerprint, duration and window count are typed on each side but not
    // compared, so two different files can be used. The top-level complete may be false although
    // each side must be complete.
    rows.push_back(declarative(
        "audio.compare_spectra",
        {valueEquals("before.complete", true), valueEquals("after.complete", true), typedField("before.artifactFingerprint", T::string),
         typedField("after.artifactFingerprint", T::string), typedField("before.sampleRate", T::number),
         fieldsEqual("before.sampleRate", "after.sampleRate"), typedField("before.channelCount", T::number),
         fieldsEqual("before.channelCount", "after.channelCount"), enumMember("before.channelMode", channelModes),
         fieldsEqual("before.channelMode", "after.channelMode"), typedField("before.analysisPolicy", T::object),
         fieldsEqual("before.analysisPolicy", "after.analysisPolicy"), typedField("before.durationSeconds", T::number),
         typedField("after.durationSeconds", T::number), typedField("before.windowsAnalyzed", T::number),
         typedField("after.windowsAnalyzed", T::number), typedField("complete", T::boolean), nonEmptyArray("bands"),
         numericRange("bands.0.centerHz", 20, 20000), nonEmptyArray("limitations")}));

    // Either direction passes, false to true or true to false. An unchanged value fails, so a
    // toggle without effect is not taken for success.
    rows.push_back(afterStateAVerified("edit.toggle_step_input", {valueEquals("operation", "edit.toggle_step_input"),
                                                                  valueEquals("via", "window-menu"),
                                                                  booleanFlipped("observed_open", "previous_open")}));
    // observed and requested repeat post_start_bar and playhead_bar and must equal them, while
    // those two may lie slightly apart. With the playhead at 17, a region that starts at 17.5
    // passes and one at 19 fails. Name and track index must be the same before and after, so a
    // region that lands on another track fails.
    rows.push_back(afterStateAVerified("edit.move_to_playhead",
                                       {fieldsEqual("region_name", "post_region_name"), fieldsEqual("pre_track_index", "post_track_index"),
                                        fieldsEqual("observed", "post_start_bar"), fieldsEqual("requested", "playhead_bar"),
                                        numericNear("post_start_bar", "playhead_bar", NearnessBound::absolute(1)),
                                        typedField("via", T::string)}));

    rows.push_back(afterStateAVerified("project.save", {valueEquals("operation", "project.save"), valueEquals("method", "applescript"),
                                                        valueEquals("verify_source", "file_mtime"), typedField("document_path", T::string),
                                                        typedField("observed_mtime", T::string)}));
    // The list is empty, so this row has no field checks beyond what afterStateAVerified itself
    // brings.
    rows.push_back(afterStateAVerified("project.save_as", {}));
    // Success means that the dialog is open and nothing more: bounce_fired must be false, so an
    // answer that reports a started bounce fails.
    rows.push_back(afterStateAVerified("project.bounce",
                                       {valueEquals("operation", "project.bounce"), valueEquals("requested", "bounce_dialog_open"),
                                        valueEquals("observed", "bounce_dialog_open"), valueEquals("dialog_opened", true),
                                        valueEquals("bounce_fired", false), valueEquals("via", "file-menu")}));
    rows.push_back(customOracle("project.is_running",
                                "The whole body is a bare scalar literal — true or false — with no key to address. The contract "
                                "is byte-exact: exactly one of the two literals.",
                                OracleRules::projectIsRunning));
    rows.push_back(customOracle("project.get_regions",
                                "complete is CONDITIONAL, not invariant: the scope is \"whole_arrangement\" when the read is "
                                "complete and \"visible_arrange_area\" otherwise, and both branches are the contract.",
                                OracleRules::projectGetRegions));
    rows.push_back(declarative("project.export_plan",
                               {valueEquals("schema", "corvane_export_manifest.v1"), valueEquals("execution_mode", "dry_run_only"),
                                valueEquals("next_safe_action", "review_export_plan"), enumMember("status", {"planned", "degraded"}),
                                numericRange("project_count", 0, 100000), typedField("projects", T::array)}));
    // Run and resume share this list and differ only in mode, so an edit here changes both rows.
    // At least one artifact is required and none may be failed or uncertain: a run of 5 with 1
    // failed does not pass. nonEmptyArray backs the projects.0 path.
    const auto exportRun = [](const char* mode) {
        return OracleConstraintList{valueEquals("schema", "corvane_export_run.v1"), valueEquals("mode", mode),
                                    valueEquals("confirmed", true), valueEquals("status", "completed"),
                                    valueEquals("artifacts_uncertain", 0), valueEquals("artifacts_failed", 0),
                                    numericRange("artifacts_total", 1, 100000), nonEmptyArray("projects"),
                                    typedField("projects.0.artifacts", T::array)};
    };
    rows.push_back(declarative("project.export_run", exportRun("run")));
    rows.push_back(declarative("project.export_resume", exportRun("resume")));
    // "failed" is a legal status because the row judges the form of the audit report, not the
    // health of the project.
    rows.push_back(declarative("project.audit", {valueEquals("schema", "corvane_project_audit.v1"), valueEquals("read_only", true),
                                                 enumMember("status", {"ok", "degraded", "failed"}),
                                                 numericRange("project.track_count", 0, 10000), typedField("findings", T::array),
                                                 typedField("evidence", T::object)}));
    // source_audit_schema must be the same string as the schema in the project.audit row above; a
    // new audit schema means changing both.
    rows.push_back(declarative("project.cleanup_plan",
                               {valueEquals("schema", "corvane_project_cleanup_plan.v1"),
                                valueEquals("source_audit_schema", "corvane_project_audit.v1"), valueEquals("read_only", true),
                                valueEquals("requires_plan_confirmation", true), enumMember("status", {"ok", "degraded", "failed"}),
                                typedField("steps", T::array)}));
    // A partial inspection is acceptable if it says so: overall.complete may be false, and
    // coverage may be "unavailable" or "unstable".
    rows.push_back(declarative("project.inspect_session",
                               {valueEquals("schema", "corvane_session_population.v1"), valueEquals("read_only", true),
                                typedField("overall.complete", T::boolean),
                                enumMember("tracks.coverage", {"complete", "partial", "unavailable", "unstable"})}));
    // executable is typed only, so a plan that cannot be carried out is a valid answer too.
    rows.push_back(declarative("project.plan_session_repair",
                               {valueEquals("schema", "corvane_session_repair_plan.v1"), valueEquals("read_only", true),
                                valueEquals("requires_plan_confirmation", true), typedField("executable", T::boolean)}));
    // A completed repair has two forms. Either steps has entries, or it is empty and the answer
    // must report no write attempted or performed and show evidence instead. nonEmptyArray is
    // needed beside arrayElements, which has nothing to test in an empty array. Each evidence
    // entry holds two live reads of a track name that must agree: "Bass" and "Bass" pass, "Bass"
    // and "Drums" do not. The fields outside anyOf bind both forms.
    rows.push_back(afterStateAVerified(
        "project.apply_session_repair",
        {valueEquals("journal_scope", "session"), valueEquals("journal_survives_process_restart", false),
         valueEquals("saga_state", "completed"), typedField("plan_id", T::string), typedField("digest", T::string),
         typedField("idempotency_key", T::string),
         anyOf({{nonEmptyArray("steps")},
                {emptyArray("steps"), valueEquals("write_attempted", false), valueEquals("writes_performed", 0),
                 nonEmptyArray("goal_evidence"),
                 arrayElements("goal_evidence",
                               {typedField("target_ref", T::string), valueEquals("before.read_source", "ax_track_name"),
                                valueEquals("before.provenance", "live_independent"), valueEquals("before.field", "name"),
                                typedField("before.observed", T::string), valueEquals("read.read_source", "ax_track_name"),
                                valueEquals("read.provenance", "live_independent"), valueEquals("read.field", "name"),
                                typedField("read.observed", T::string), utf8StringsEqual("before.observed", "read.observed")})}}),
         typedField("state_history", T::array)}));
    // Tool and command are fixed, so an answer from a cleanup step other than a track rename does
    // not match. At least one track index and one applied entry are required, which rules out
    // success with nothing done.
    rows.push_back(afterStateAVerified("project.cleanup_apply",
                                       {valueEquals("op", "project.cleanup_apply"), valueEquals("tool", "logic_tracks"),
                                        valueEquals("command", "rename"), valueEquals("verify_source", "track.rename ax_readback"),
                                        nonEmptyArray("target_track_indices"), nonEmptyArray("applied"),
                                        typedField("step_id", T::string)}));
    return rows;
}

} // namespace OracleTables

} // namespace corvane
