/*
 * Builds the built-in workflow skills as plain data and supplies two lookup tables used to check
 * them. Each skill has its own factory, which fills a fresh WorkflowSkill and relies on check,
 * readStep and toolStep to lay out the nested records in the right member order.
 * builtInWorkflowSkills calls the factories and fixes their order. Nothing here talks to Logic or
 * runs a step. The factories do not validate what they write: tool names, commands, URIs and
 * confirmation levels are plain strings that must agree within a skill, and lintWorkflowSkills
 * reports where they do not. The two tables are function-local statics, built on first use and
 * then shared by reference.
 */
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

namespace {

using Texts = std::vector<std::string>;

// Puts the separator before each element except the first, so there is none at either end:
// {"schema", "steps"} with ", " gives "schema, steps". An empty list gives an empty string.
std::string joined(const Texts& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out += separator;
        out += texts[i];
    }
    return out;
}

WorkflowStateCheck check(std::string id, std::string resource, Texts fields, bool stopIfMissing) {
    // Must be built before the return statement. The braces there are evaluated left to right, so
    // by the time the last initializer ran, resource and fields would already have been moved
    // from.
    std::string description = "Read " + resource + " and require fields: " + joined(fields, ", ");
    return WorkflowStateCheck{std::move(id), std::move(resource), std::move(fields), stopIfMissing,
                              std::move(description)};
}

// Fills a step that reads a resource: tool, command and confirmation level stay empty and mutates
// is fixed to false, so the linter's tool and confirmation rules do not apply to it. The stop
// conditions are the same two for each read step. The initializers are positional, so a change to
// the member order of WorkflowStep has to be repeated here and in toolStep.
WorkflowStep readStep(std::string id, std::string title, std::string resource, Texts fields) {
    return WorkflowStep{std::move(id), std::move(title),  "resource_read", std::nullopt,
                        std::nullopt,  std::move(resource), false,         std::nullopt,
                        std::move(fields), Texts{"missing required field", "resource error"}};
}

// The counterpart of readStep: tool and command are set and the resource stays empty. The caller
// chooses the stop conditions, because they depend on the command. When mutates is true, level has
// to name a level that the skill also declares in requiredConfirmations together with this
// command; when it is false, callers here pass std::nullopt.
WorkflowStep toolStep(std::string id, std::string title, std::string tool, std::string command, bool mutates,
                      std::optional<std::string> level, Texts fields, Texts stops) {
    // Two optionals of the same type lie close together here: std::nullopt is the unused resource,
    // while level, after mutates, is the confirmation level. Swapping positions could still
    // compile and would turn a level into a resource URI.
    return WorkflowStep{std::move(id),      std::move(title), "tool_call",   std::move(tool), std::move(command),
                        std::nullopt,       mutates,          std::move(level), std::move(fields),
                        std::move(stops)};
}

// Contains resource reads only, so it needs no confirmation entries. logic_system is allowed
// although no step calls it; the linter checks that an allowed tool exists, not that it is used.
WorkflowSkill readinessProject() {
    WorkflowSkill s;
    s.id = "logic.workflow.readiness.project";
    s.title = "Project Readiness Check";
    s.intent = "Confirm Logic Pro, MCP resources, project state, tracks, transport, and mixer provenance before "
               "creative work.";
    s.scope = "Read-only diagnostics; does not mutate project state.";
    s.prerequisites = {"Logic Pro running", "MCP server reachable", "Accessibility permissions checked"};
    s.allowedTools = {"logic_system"};
    s.allowedResources = {"logic://system/health", "logic://project/info", "logic://transport/state",
                          "logic://tracks", "logic://mixer"};
    // Only the health check sets stopIfMissing; project and tracks are marked as tolerable gaps,
    // so a diagnosis can still be made when no project data is there.
    s.stateChecks = {check("health", "logic://system/health", {"channels", "cache"}, true),
                     check("project", "logic://project/info", {"data"}, false),
                     check("tracks", "logic://tracks", {"data"}, false)};
    // The health step asks for channels and permissions while the health check above asks for
    // channels and cache. The two lists are independent even though they name the same URI, so
    // changing one does not change the other.
    s.steps = {readStep("health", "Read system health", "logic://system/health", {"channels", "permissions"}),
               readStep("project", "Read project info", "logic://project/info", {"data", "source"}),
               readStep("mixer", "Read mixer provenance", "logic://mixer", {"data_source", "strips"})};
    // The three members are the evidence to collect, the fields to inspect and the live evidence
    // file. The last may stay empty here because the skill's evidence level is deterministic; the
    // linter requires it only for liveVerified.
    s.verification = {{"resource_json"}, {"validation_status"}, std::nullopt};
    s.failureModes = {"Logic not running", "AX occluded", "mixer_not_visible"};
    s.rollbackOrRecovery = "No rollback required; read-only workflow.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.limitations = {"Does not open Logic or create a project."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

// Mixes resource reads with tool calls but stays read-only, because both toolStep calls pass
// mutates as false. A single mutating step would conflict with the readOnly kind set at the end
// and be reported as mutation_kind_mismatch.
WorkflowSkill auditCleanupPlan() {
    WorkflowSkill s;
    s.id = "logic.workflow.project.audit_cleanup_plan";
    s.title = "Project Audit And Cleanup Plan";
    s.intent = "Inspect a messy Logic session, identify deterministic risks, and produce a serializable cleanup "
               "plan before any mutation.";
    s.scope = "Read-only audit and planning; no cleanup step is executed by this workflow.";
    s.prerequisites = {"Open project when available", "Project/tracks/resources readable",
                       "Caller reviews cleanup plan before any mutation"};
    s.allowedTools = {"logic_project"};
    s.allowedResources = {"logic://project/audit", "logic://project/cleanup-plan", "logic://project/info",
                          "logic://tracks",        "logic://mixer",                "logic://markers",
                          "logic://transport/state"};
    // Both checks set stopIfMissing, since the audit and the plan are the whole product of this
    // skill and there is nothing useful left without them.
    s.stateChecks = {check("audit", "logic://project/audit", {"schema", "findings", "cleanup_plan"}, true),
                     check("cleanup_plan", "logic://project/cleanup-plan", {"schema", "steps"}, true)};
    // The two reads come first and the two logic_project calls offer the same data by another
    // route. Those calls carry no confirmation level, which is accepted because the linter asks
    // for one only on mutating steps. Their commands, audit and cleanup_plan, still have to be
    // public commands of logic_project.
    s.steps = {readStep("read_audit", "Read evidence-backed project/session audit", "logic://project/audit",
                        {"schema", "status", "findings", "cleanup_plan"}),
               readStep("read_cleanup_plan", "Read serializable cleanup plan", "logic://project/cleanup-plan",
                        {"schema", "steps"}),
               toolStep("audit_command", "Optionally fetch the same audit through logic_project", "logic_project",
                        "audit", false, std::nullopt, {"schema", "findings", "cleanup_plan"},
                        {"audit status failed"}),
               toolStep("cleanup_plan_command", "Optionally fetch the same cleanup plan through logic_project",
                        "logic_project", "cleanup_plan", false, std::nullopt, {"schema", "steps"},
                        {"cleanup plan missing"})};
    s.verification = {{"project_audit_json", "cleanup_plan_json"}, {"schema", "findings", "steps"}, std::nullopt};
    s.failureModes = {"project identity ambiguous", "track inventory unavailable", "mixer inventory stale",
                      "AX occluded", "cleanup plan contains unsupported mutation steps"};
    s.rollbackOrRecovery = "No rollback required; the workflow is read-only and stops before cleanup mutation.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.limitations = {"Does not delete, hide, rename, mute, solo, arm, or create markers.",
                     "Mutating plan steps require a future caller to request explicit confirmation and verify "
                     "readback one step at a time.",
                     "Does not score mix quality or musical intent."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

// A guarded mutation framed by two reads: tracks before the write, regions after it. The tool, the
// command, the L1 level and the confirmation entry depend on each other, so a change to the write
// step usually needs a matching change in requiredConfirmations.
WorkflowSkill midiIdeaSketch() {
    WorkflowSkill s;
    s.id = "logic.workflow.midi.idea_sketch";
    s.title = "MIDI Idea Sketch";
    s.intent = "Create or import a small MIDI idea only after the target track and project state are explicit.";
    s.scope = "May write MIDI to a caller-specified target after confirmation; never guesses track 0.";
    s.prerequisites = {"Open project", "Explicit target track", "User confirmation for MIDI mutation"};
    // Both tools are needed for the confirmation entry below. Its commands are checked against the
    // combined commands of the allowed tools: import_file is called through logic_midi, and
    // record_sequence belongs to logic_tracks.
    s.allowedTools = {"logic_tracks", "logic_midi"};
    s.allowedResources = {"logic://tracks", "logic://tracks/{index}/regions", "logic://project/info"};
    // Lists record_sequence as well as import_file, although only import_file appears as a step,
    // so the alternative write is covered by the same confirmation. The linter needs the step's
    // command to be in this list but does not need each listed command to have a step.
    s.requiredConfirmations = {{"L1",
                                {"import_file", "record_sequence"},
                                "Confirm target track and MIDI content before writing."}};
    // The regions URI keeps its {index} placeholder, so it has to be known as a template. The
    // check has an empty field list and does not stop the workflow, so it records the state before
    // the write without demanding a particular shape.
    s.stateChecks = {check("tracks", "logic://tracks", {"data"}, true),
                     check("regions_before", "logic://tracks/{index}/regions", {}, false)};
    // The order carries the proof: the region read has to come after the import, or there would be
    // no later state to compare with regions_before. Its empty field list passes the linter only
    // because this exact URI is exempt from step_missing_success_fields.
    s.steps = {readStep("read_tracks", "Read tracks before target selection", "logic://tracks", {"data"}),
               toolStep("write_midi", "Import MIDI file for the explicit target", "logic_midi", "import_file", true,
                        "L1", {"success", "verified"}, {"unverified target", "invalid channel"}),
               readStep("regions_after", "Read regions after write", "logic://tracks/{index}/regions", {})};
    s.verification = {{"before_regions", "after_regions", "tool_envelope"}, {"region_count_delta", "verified"},
                      std::nullopt};
    s.failureModes = {"target track missing", "selection unverified", "MIDI import rejected",
                      "post-write region readback unavailable"};
    s.rollbackOrRecovery =
        "Manual recovery: undo in Logic if write succeeded but follow-up verification is inconclusive.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    // Has to stay false while evidenceLevel is deterministic. A mutating skill that is
    // production-ready without liveVerified evidence is reported as
    // production_mutation_without_live_evidence.
    s.productionReady = false;
    s.limitations = {"Not production-ready until a scoped live mutation run is recorded.",
                     "logic_tracks record_sequence is the alternative guarded write for captured sequences; it "
                     "carries the same L1 confirmation requirement."};
    s.mutationKind = WorkflowMutationKind::guardedMutation;
    return s;
}

// Counts as a guarded mutation even though the write is described as optional: the linter looks at
// the mutates flag of the steps, not at their titles. Removing the write step would therefore also
// mean changing mutationKind to readOnly.
WorkflowSkill arrangementMarkerPlan() {
    WorkflowSkill s;
    s.id = "logic.workflow.arrangement.marker_plan";
    s.title = "Arrangement Marker Plan";
    s.intent = "Plan and verify marker positions without relying on stale parser assumptions.";
    s.scope = "Read-first marker planning; mutation remains guarded and optional.";
    s.prerequisites = {"Open project", "Marker resource readable"};
    s.allowedTools = {"logic_navigate"};
    s.allowedResources = {"logic://markers", "logic://transport/state"};
    // One L1 entry covers both commands. create_marker must stay in it because the optional_write
    // step uses that command at level L1; rename_marker has no step of its own here.
    s.requiredConfirmations = {
        {"L1", {"create_marker", "rename_marker"}, "Confirm marker names and positions before writing."}};
    // Not marked as stopIfMissing, unlike the tracks check in midiIdeaSketch, so missing marker
    // data does not by itself end the planning.
    s.stateChecks = {check("markers", "logic://markers", {"data"}, false)};
    // Reads the markers before offering the write, so the caller has the existing positions at
    // hand when asked to confirm a new one.
    s.steps = {readStep("read_markers", "Read current markers", "logic://markers", {"data"}),
               toolStep("optional_write", "Optionally create a marker at the playhead", "logic_navigate",
                        "create_marker", true, "L1", {"success", "verified"},
                        {"unsupported marker mutation", "position parse failure"})};
    s.verification = {{"marker_resource_before_after"}, {"canonical_position", "verified"}, std::nullopt};
    s.failureModes = {"marker resource unavailable", "position parser rejects input",
                      "post-write readback unavailable"};
    s.rollbackOrRecovery = "Manual recovery in Logic marker list.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = false;
    s.limitations = {
        "delete_marker uses the Marker List's exact Edit > Delete menu when its localized controls are available; "
        "otherwise it refuses without issuing a deletion, and reports success only from settled Marker List "
        "survivor readback. Indexed goto_marker remains keycmd-only (manual MIDI Learn required; see the "
        "key-command section of SETUP.md)."};
    s.mutationKind = WorkflowMutationKind::guardedMutation;
    return s;
}

// Brackets one fader write between a read of the whole mixer and a read of the target strip. The
// earlier read also supplies the old value that the manual recovery text depends on, so it cannot
// be moved after the write.
WorkflowSkill mixerGainStagingPrep() {
    WorkflowSkill s;
    s.id = "logic.workflow.mixer.gain_staging_prep";
    s.title = "Gain Staging And Mixer Prep";
    s.intent =
        "Prepare safe gain-staging recommendations using mixer provenance and explicit target verification.";
    s.scope = "May call mixer writes only when target and readback conditions are explicit.";
    s.prerequisites = {"Mixer resource readable", "Explicit track list", "User confirmation for mixer mutations"};
    s.allowedTools = {"logic_mixer"};
    s.allowedResources = {"logic://mixer", "logic://mixer/{strip}", "logic://tracks"};
    // set_pan is confirmed here without having a step, like record_sequence in midiIdeaSketch.
    // Both commands have to be public commands of logic_mixer, the only allowed tool, or the entry
    // is reported as unknown_command.
    s.requiredConfirmations = {
        {"L1", {"set_volume", "set_pan"}, "Confirm track index and target value before mixer write."}};
    // Both checks stop the workflow when data is missing, because a write needs a known track as
    // well as a readable mixer state.
    s.stateChecks = {check("mixer", "logic://mixer", {"data_source", "strips"}, true),
                     check("tracks", "logic://tracks", {"data"}, true)};
    // data_source is requested before and after the write, so the caller can tell where each
    // reading came from before comparing them. The write step also asks for reason, besides
    // success and verified, so an unverified result can be explained.
    s.steps = {readStep("read_mixer", "Read mixer provenance", "logic://mixer",
                        {"data_source", "mcu_connected", "strips"}),
               toolStep("optional_level_write", "Optionally write volume with explicit track", "logic_mixer",
                        "set_volume", true, "L1", {"success", "verified", "reason"},
                        {"target unverified", "readback unavailable"}),
               readStep("read_strip_after", "Read target strip after write", "logic://mixer/{strip}",
                        {"data_source", "strip"})};
    s.verification = {{"mixer_before_after", "honest_contract_envelope"}, {"verified", "data_source"},
                      std::nullopt};
    s.failureModes = {"mixer_not_visible", "cache_stale", "track selection unverified", "echo timeout"};
    s.rollbackOrRecovery = "Manual recovery: restore previous fader/pan value from before evidence.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = false;
    s.limitations = {"Stops instead of writing when provenance is insufficient.",
                     "set_pan is a relative V-Pot write on the MCU path (pan_write_mode: relative_vpot); do not "
                     "treat it as an absolute target setter."};
    s.mutationKind = WorkflowMutationKind::guardedMutation;
    return s;
}

// The one skill here with neither allowed tools nor a tool step: its whole work is a single
// resource read. With no allowed tools the set of usable commands is empty, so adding a
// confirmation entry would also require adding the tool that owns its command.
WorkflowSkill compositionSessionPlan() {
    WorkflowSkill s;
    s.id = "logic.workflow.composition.session_plan";
    s.title = "Planning-Only Composition Session Plan";
    s.intent = "Turn a natural-language musical prompt into a structured, non-mutating Logic session plan.";
    s.scope = "Dry-run resource read only; proposes later MCP steps but never executes tools.";
    s.prerequisites = {"Natural-language musical prompt", "Client reviews plan before any mutation"};
    // The same templated URI appears in the allowed resources, the state check and the step, and
    // the linter resolves each one separately. No dependsOn entry is set to vouch for it, so it
    // has to be found among the servable resources or templates.
    s.allowedResources = {"logic://workflow-plans/session?prompt={prompt}"};
    s.stateChecks = {check("session_plan", "logic://workflow-plans/session?prompt={prompt}",
                           {"schema", "parsed_intent", "workflow_steps"}, true)};
    // Asks for more fields than the state check: sections, chord_plan and track_plan are wanted in
    // the answer, but their absence is not among the conditions of the check.
    s.steps = {readStep("read_session_plan", "Generate dry-run session plan from prompt",
                        "logic://workflow-plans/session?prompt={prompt}",
                        {"schema", "parsed_intent", "sections", "chord_plan", "track_plan", "workflow_steps"})};
    s.verification = {{"resource_json", "tool_surface_validation", "executed_false_on_all_steps"},
                      {"schema", "status", "tool_surface_validation", "next_safe_action"},
                      std::nullopt};
    s.failureModes = {"empty prompt", "unsupported prompt request", "degraded instrument catalog dependency",
                      "invalid proposed command census"};
    s.rollbackOrRecovery =
        "No rollback required; planning resource is read-only and reports proposed steps with executed:false.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.limitations = {"Does not create projects, tracks, regions, MIDI files, or audio.",
                     "Instrument suggestions are catalog-backed when the stock-instruments/session-players "
                     "resources are served (default in this build); some roles (e.g. guitar) have no "
                     "catalog-backed stock patch and fall back to a manual Library suggestion.",
                     "Musical choices are heuristic planning aids, not verified musical truth."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

// Plans from the catalogue with reads alone, narrowing from the whole catalogue to a search and
// then to the mixer slots. No allowed tools are set, so there is no command through which the plan
// could be carried out within this skill.
WorkflowSkill stockChainPlan() {
    WorkflowSkill s;
    s.id = "logic.workflow.plugins.stock_chain_plan";
    s.title = "Stock Plugin Chain Planning";
    s.intent = "Plan stock plugin chains from verified catalog metadata without claiming insertion success.";
    s.scope = "Planning-only in this release; no plugin insertion is executed.";
    s.prerequisites = {"Stock plugin catalog resource readable",
                       "Mixer slot state available if planning against a track"};
    s.allowedResources = {"logic://stock-plugins", "logic://stock-plugins/{id}",
                          "logic://stock-plugins/search?query={query}", "logic://mixer"};
    // The catalogue is essential and stops the workflow when absent. The mixer is not, since a
    // chain can be planned without a particular track.
    s.stateChecks = {check("catalog", "logic://stock-plugins", {"entries", "validation"}, true),
                     check("mixer", "logic://mixer", {"strips"}, false)};
    s.steps = {readStep("read_catalog", "Read stock plugin catalog", "logic://stock-plugins",
                        {"entries", "validation"}),
               readStep("search_catalog", "Search catalog for user intent",
                        "logic://stock-plugins/search?query={query}", {"entries"}),
               readStep("read_mixer_slots", "Read mixer slot state before planning insert order", "logic://mixer",
                        {"strips"})};
    s.verification = {{"catalog_entry_truth_labels", "slot_state"}, {"availability_state", "limitations"},
                      std::nullopt};
    s.failureModes = {"catalog validation failed", "no verified or labelled candidate",
                      "mixer slot state unavailable"};
    s.rollbackOrRecovery = "No rollback required; planning-only workflow.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.dependsOn = {"logic://stock-plugins"};
    s.limitations = {"Does not insert plugins; clients must not treat inferred entries as verified."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

// The only built-in skill that is both mutating and production-ready. That pairing rests on three
// values that have to change together: liveVerified as evidence level, a non-empty evidence file
// in verification, and productionReady. Dropping the evidence level to deterministic would make
// the linter report the skill.
WorkflowSkill stockInsertGainLiveVerified() {
    WorkflowSkill s;
    s.id = "logic.workflow.plugins.stock_insert_gain_live_verified";
    s.title = "Live-Verified Gain Insert";
    s.intent = "Insert Logic's stock Gain plugin only after catalog lookup, explicit track/slot confirmation, "
               "empty-slot checks, and AX slot readback.";
    s.scope = "Guarded mutation for the allowlisted stock Gain plugin; never replaces an occupied slot.";
    s.prerequisites = {"Logic Pro 12.2-compatible project is open", "Mixer is visible to Accessibility",
                       "Target track and insert slot are explicit",
                       "Caller accepts L2 confirmation for insert-chain mutation"};
    s.allowedTools = {"logic_mixer"};
    s.allowedResources = {"logic://stock-plugins/{id}", "logic://mixer", "logic://mixer/{strip}"};
    // Uses L2 where the other mutating skills use L1. The level string has to equal the one in the
    // confirmed_insert_gain step; with L1 in one place and L2 in the other, the step would count
    // as not covered.
    s.requiredConfirmations = {
        {"L2",
         {"insert_plugin"},
         "Confirm target track, slot, and stock Gain insertion before mutating the insert chain."}};
    // The first URI names one concrete catalogue entry, while allowedResources holds only the {id}
    // template. It can resolve through that template or through the dependsOn root below. The
    // strip check does not stop the workflow, but the catalogue and mixer checks do.
    s.stateChecks = {
        check("gain_catalog", "logic://stock-plugins/logic.stock.effect.gain", {"entry", "validation"}, true),
        check("mixer", "logic://mixer", {"strips", "data_source"}, true),
        check("target_strip", "logic://mixer/{strip}", {"strip"}, false)};
    // Catalogue and slots are read first so that an unknown plugin or an occupied slot is seen
    // before anything changes. The strip read comes last to observe the result independently of
    // the insert call's own reply.
    s.steps = {readStep("read_gain_catalog", "Read stock Gain catalog entry",
                        "logic://stock-plugins/logic.stock.effect.gain", {"entry", "validation"}),
               readStep("read_mixer_slots", "Read mixer slot state", "logic://mixer", {"strips", "data_source"}),
               toolStep("confirmed_insert_gain", "Insert stock Gain into an explicit empty slot", "logic_mixer",
                        "insert_plugin", true, "L2", {"success", "verified", "observed_plugin_name", "verify_source"},
                        {"confirmation missing", "slot_occupied", "readback unavailable", "readback mismatch"}),
               readStep("read_strip_after_insert", "Read target strip after insert", "logic://mixer/{strip}",
                        {"strip"})};
    // The third member must be non-empty here because evidenceLevel is liveVerified. The linter
    // checks only that a name is given; it does not open the file.
    s.verification = {{"catalog_entry", "confirmation_required_gate", "ax_plugin_slot_readback"},
                      {"verified", "observed_plugin_name", "verify_source"},
                      "CHANGELOG.md"};
    s.failureModes = {"catalog validation failed", "mixer_not_visible",         "target track out of range",
                      "slot_occupied",             "plugin menu selection failed", "AX slot readback unavailable"};
    s.rollbackOrRecovery = "If readback fails after a write attempt, production insert_plugin attempts Logic undo "
                           "and returns rollback evidence; otherwise manual undo in Logic is the recovery path.";
    s.evidenceLevel = WorkflowEvidenceLevel::liveVerified;
    s.productionReady = true;
    s.dependsOn = {"logic://stock-plugins"};
    s.limitations = {"Live evidence is scoped to the existing Logic Pro 12.2 verification run; clients must still "
                     "require current-session confirmation and readback.",
                     "Only Gain, Compressor, and Channel EQ are allowlisted by the underlying tool; this workflow "
                     "specializes Gain."};
    s.mutationKind = WorkflowMutationKind::guardedMutation;
    return s;
}

// Allows logic_project and logic_transport but calls neither: the steps are three resource reads.
// If a bounce command were ever added as a mutating step, the skill would also need a confirmation
// entry and the guardedMutation kind.
WorkflowSkill bounceReadiness() {
    WorkflowSkill s;
    s.id = "logic.workflow.bounce.readiness";
    s.title = "Bounce Readiness Checklist";
    s.intent = "Check project state before manual bounce/export.";
    s.scope = "Read-only checklist; export remains manual unless a future tool explicitly supports it.";
    s.prerequisites = {"Open project", "Project info readable"};
    s.allowedTools = {"logic_project", "logic_transport"};
    s.allowedResources = {"logic://project/info", "logic://transport/state", "logic://tracks", "logic://mixer"};
    // Project and transport data are required, while a missing track list is tolerated, so the
    // checklist can still report what it knows.
    s.stateChecks = {check("project", "logic://project/info", {"data"}, true),
                     check("transport", "logic://transport/state", {"data"}, true),
                     check("tracks", "logic://tracks", {"data"}, false)};
    s.steps = {readStep("read_project", "Read project metadata", "logic://project/info", {"data", "source"}),
               readStep("read_transport", "Read cycle and playhead state", "logic://transport/state", {"data"}),
               readStep("read_tracks", "Read track mute/solo/arm state", "logic://tracks", {"data"})};
    s.verification = {{"resource_json"}, {"project_name", "cycle_state", "track_states"}, std::nullopt};
    s.failureModes = {"project info unavailable", "tracks stale", "mixer provenance insufficient"};
    s.rollbackOrRecovery = "No rollback required; read-only workflow.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.limitations = {"Does not perform a bounce/export."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

// The reverse of the read-only resource skills: one tool call and no resources or state checks at
// all. The linter accepts this, since it has no rule that demands either list.
WorkflowSkill exportBatchPlan() {
    WorkflowSkill s;
    s.id = "logic.workflow.export.batch_plan";
    s.title = "Batch Export Manifest Plan";
    s.intent = "Generate a dry-run batch export manifest before any Logic project is opened, bounced, or closed.";
    s.scope = "Read-only planning; returns expected artifact paths, verification gates, and blocked execution "
              "steps.";
    s.prerequisites = {"Explicit .logicx project paths", "Absolute local output root",
                       "Caller accepts dry-run-only execution"};
    s.allowedTools = {"logic_project"};
    // mutates is false, so no level is given and no confirmation entry is needed. The field
    // required_confirmations is part of the tool's response and has nothing to do with this
    // skill's own requiredConfirmations.
    s.steps = {toolStep("plan_exports", "Build export manifest plan without touching Logic", "logic_project",
                        "export_plan", false, std::nullopt,
                        {"schema", "projects", "baseline_verification", "required_confirmations"},
                        {"invalid project path", "output root rejected", "collision risk reported"})};
    s.verification = {{"export_manifest_json"},
                      {"schema", "execution_mode", "projects", "unsupported_or_blocked_steps"},
                      std::nullopt};
    s.failureModes = {"project path missing or not absolute .logicx", "output root is relative or unsafe",
                      "planned artifact already exists under fail_if_exists",
                      "requested artifact kind is unsupported"};
    s.rollbackOrRecovery =
        "No rollback required; export_plan is dry-run-only and does not write manifests or audio.";
    s.evidenceLevel = WorkflowEvidenceLevel::deterministic;
    s.productionReady = true;
    s.limitations = {"Does not open Logic, bounce, resume, or write manifests.",
                     "Post-export audio analysis is available via logic_audio.analyze_file but is intentionally "
                     "not auto-chained by this dry-run planner.",
                     "Cloud upload, email, and external delivery are out of scope."};
    s.mutationKind = WorkflowMutationKind::readOnly;
    return s;
}

} // namespace

// The order matters to readers of lint results, which name skills by zero-based position:
// workflows[2] is midiIdeaSketch. Inserting a skill in the middle shifts the paths of those after
// it. A new factory has no effect until it is added to this list.
std::vector<WorkflowSkill> builtInWorkflowSkills() {
    return {readinessProject(),       auditCleanupPlan(), midiIdeaSketch(),
            arrangementMarkerPlan(),  mixerGainStagingPrep(), compositionSessionPlan(),
            stockChainPlan(),         stockInsertGainLiveVerified(), bounceReadiness(),
            exportBatchPlan()};
}

// Derived from the operation registry, so a command added or removed there needs no edit here. The
// returned reference points to a static and stays valid after the call, so callers need not copy
// the map.
const std::map<std::string, std::set<std::string>>& knownToolCommands() {
    // The lambda runs once, on the first call, and the language makes that initialization
    // thread-safe. Later changes to the registry's specs would not show up in the table.
    static const auto table = [] {
        std::map<std::string, std::set<std::string>> out;
        // Groups the flat list of specs by tool: the first spec of a tool creates its set, later
        // ones add to it, and repeated commands collapse into one. A tool without specs has no
        // entry.
        for (const auto& spec : OperationRegistry::specs())
            out[std::string(rawValue(spec.tool))].insert(spec.command);
        return out;
    }();
    return table;
}

// The single list of accepted levels, used by the linter both to test a level and to word its
// error message. Adding one here extends both.
const std::set<std::string>& knownConfirmationLevels() {
    static const std::set<std::string> levels{"L1", "L2"};
    return levels;
}

} // namespace corvane
