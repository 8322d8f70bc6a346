/*
 * Supplies the parts of an export plan that follow from the requested kinds, derives the run id
 * from the request, and turns the finished plan into JSON text. The make functions take the same
 * list of kinds and split it the same way: "stem" adds the export-panel content, and one or more
 * other kinds add the bounce content once. They hold no shared state and do not depend on each
 * other's results, so the builder may call them in whatever order suits it. On the way out,
 * encoding starts at the plan record, whose conversion pulls in those of the nested records, and
 * the resulting document then goes through one writer that labels failures.
 */
#include "Corvane/Export/ProjectExportPlan.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>

#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

namespace {

// The comparison is exact, so a kind has to arrive in lower case as "stem" to count as one. An
// empty list yields false.
bool exportPlanHasKind(std::span<const std::string> kinds, std::string_view wanted) {
    return std::ranges::any_of(kinds, [&](const std::string& kind) { return kind == wanted; });
}

// False for an empty list as well as for a list holding only "stem", so in both cases the bounce
// content is left out. For {"bounce", "stem"} this and the stem test both hold, and the plan
// carries both parts.
bool exportPlanHasNonStemKind(std::span<const std::string> kinds) {
    return std::ranges::any_of(kinds, [](const std::string& kind) { return kind != "stem"; });
}

// The lambda takes unsigned char because std::tolower has undefined behaviour for negative values,
// which a byte above 127 becomes where char is signed.
std::string exportPlanLowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A step asks for L3 only when the table says so; anything lower, or an operation the table does not
// know, reads L2 so that the plan never under-states the confirmation.
std::string exportPlanConfirmationLevel(std::string_view command) {
    // The lookup may find nothing, so the null test has to stay ahead of the read of the
    // confirmation policy.
    const OperationSpec* spec = OperationRegistry::findSpec("logic_project", command);
    if (spec != nullptr && spec->confirmation == ConfirmationPolicy::l3) {
        return "L3";
    }
    return "L2";
}

}  // namespace

// Each byte is xored in before the multiplication, which is the order that makes this FNV-1a and
// not FNV-1. The product wraps modulo 2^64 by the rules of unsigned arithmetic, and the hash
// relies on that. Empty input returns the start value. Changing a constant or the order changes
// every run id made from the same request.
std::uint64_t exportFNV1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char byte : bytes) {
        // Without the cast a byte above 127 could be sign-extended where char is signed, flipping
        // the upper 56 bits and making the id depend on the platform.
        hash ^= static_cast<unsigned char>(byte);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// For root "/out", project "/a.logicx" and kinds {"Stem", "bounce", "stem"} the hashed text is
// "/out|/a.logicx|bounce|stem". Swapping two projects gives another text, while swapping or
// repeating kinds does not. The root and the paths are hashed as given, without standardising, so
// "/out" and "/out/" lead to different texts.
std::string ProjectExportPlan::makeRunID(std::string_view outputRoot, std::span<const std::string> projectPaths,
                                         std::span<const std::string> kinds) {
    // The set does two jobs: it drops repeats that differ only in case, and its iteration order
    // sorts the kinds.
    std::set<std::string> distinctKinds;
    for (const std::string& kind : kinds) {
        distinctKinds.insert(exportPlanLowered(kind));
    }
    std::string joined(outputRoot);
    for (const std::string& path : projectPaths) {
        joined += '|';
        joined += path;
    }
    for (const std::string& kind : distinctKinds) {
        joined += '|';
        joined += kind;
    }
    // Sixteen hexadecimal digits and the terminating null. The zero padding keeps the id at a
    // fixed length of 23 characters, "export-" included, even when the hash has leading zeros.
    char digits[17];
    // The cast makes the argument match %llx on platforms where std::uint64_t is unsigned long.
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(exportFNV1a64(joined)));
    return "export-" + std::string(digits);
}

// Returns one to three steps in the order they have to happen: open, then bounce, then stems. The
// index goes into the ids, so project 0 gets "project_0_open" and ids stay distinct across the
// projects of a plan. Several non-stem kinds still share a single bounce step.
std::vector<ProjectExportWorkflowStep> ProjectExportPlan::makeWorkflowSteps(std::int64_t projectIndex,
                                                                            std::span<const std::string> kinds) {
    const std::string prefix = "project_" + std::to_string(projectIndex);
    std::vector<ProjectExportWorkflowStep> steps;
    // The initialisers are positional: id, title, tool, command, mutates, executed, confirmation
    // level, stop conditions. The two flags sit side by side as plain bools, so reordering those
    // fields in the struct would swap their meaning without a compile error. Executed is false
    // because a plan only describes work.
    steps.push_back({prefix + "_open", "Open project after confirming expected path", "logic_project", "open", true,
                     false, exportPlanConfirmationLevel("open"),
                     {"wrong_project_observed", "open_failed", "ambiguous_save_state"}});
    if (exportPlanHasNonStemKind(kinds)) {
        steps.push_back({prefix + "_bounce_export", "Trigger approved bounce/export operation", "logic_project",
                         "bounce", true, false, exportPlanConfirmationLevel("bounce"),
                         {"missing_output", "stale_output", "overwrite_risk"}});
    }
    if (exportPlanHasKind(kinds, "stem")) {
        // The command stays empty because no standalone one exists, which also drops the "command"
        // key from the JSON. The confirmation level is therefore looked up for export_run, the
        // command that performs the stem phase.
        steps.push_back({prefix + "_stem_export",
                         "Run the per-track export-panel phase inside export_run (no standalone stem command)",
                         "logic_project", std::nullopt, true, false, exportPlanConfirmationLevel("export_run"),
                         {"destination_not_visible_in_export_browser", "missing_output",
                          "unbound_stem_subject_result", "overwrite_risk"}});
    }
    return steps;
}

// Returns a single confirmation that covers the whole batch. "open" is listed for every request;
// kinds {"bounce", "stem"} give {"open", "bounce", "export_run"}, while {"stem"} alone gives
// {"open", "export_run"}.
std::vector<ProjectExportConfirmation> ProjectExportPlan::makeConfirmations(std::span<const std::string> kinds) {
    ProjectExportConfirmation confirmation;
    confirmation.level = "L2";
    confirmation.requiredFor.push_back("open");
    if (exportPlanHasNonStemKind(kinds)) {
        confirmation.requiredFor.push_back("bounce");
    }
    if (exportPlanHasKind(kinds, "stem")) {
        confirmation.requiredFor.push_back("export_run");
    }
    confirmation.message =
        "Batch export execution must confirm every project open and each selected export boundary before mutation.";
    return {confirmation};
}

// The cloud entry is part of every plan. The resume entry appears only with stems, since resuming
// needs file names that are known beforehand.
std::vector<ProjectExportBlockedStep> ProjectExportPlan::makeBlockedSteps(std::span<const std::string> kinds) {
    std::vector<ProjectExportBlockedStep> steps;
    steps.push_back({"cloud_delivery", "Cloud upload, email, and external sharing are explicitly out of scope.",
                     "Write artifacts only under the approved local output root."});
    if (exportPlanHasKind(kinds, "stem")) {
        steps.push_back({"export_resume",
                         "Stem filenames are assigned by Logic after export, so existing artifact identity cannot be "
                         "established before a run.",
                         "Re-run stem export into a clean destination; partial stem export cannot be resumed."});
    }
    return steps;
}

// Up to four entries belong to the bounce route and one to the stem route, and appliesToCommands
// tells a reader which route each concerns. A stem-only request therefore lists none of the
// keyboard or Automation requirements, and an empty list of kinds yields no entries.
std::vector<ProjectExportPrecondition> ProjectExportPlan::makePreconditions(std::span<const std::string> kinds) {
    std::vector<ProjectExportPrecondition> preconditions;
    if (exportPlanHasNonStemKind(kinds)) {
        preconditions.push_back(
            {"automation_permission",
             {"bounce"},
             "The bounce/export step drives Logic Pro's Bounce dialog out-of-process: it issues Logic's default "
             "Bounce command (Cmd+B, or File > Bounce > Project or Section) and confirms the settings and save panel "
             "through System Events, so Automation approval for BOTH System Events and Logic Pro is required or the "
             "run fails at the bounce step. This does NOT require the MIDIKeyCommands manual MIDI-Learn binding: that "
             "channel is only a fallback route for the standalone project.bounce operation reported by logic_system "
             "health (whose primary route is also System Events), not this dialog-driven export path.",
             "Corvane --check-permissions"});
        preconditions.push_back(
            {"post_event_access",
             {"bounce"},
             "The Bounce settings and save panel (filename entry, destination navigation, and the confirm button) is "
             "driven with native CGEvent, which requires trusted PostEvent access (granted through the launcher "
             "app's Accessibility entry).",
             "Corvane doctor (permissions.post_event_access)"});
        preconditions.push_back(
            {"bounce_helper_available",
             {"bounce"},
             "The export step runs the bundled logic_bounce.py helper; it must resolve on the install share path, "
             "pass the ownership-trust check, and have a python3 interpreter available.",
             "Corvane doctor"});
        preconditions.push_back(
            {"input_source_available",
             {"bounce"},
             "The export step types the destination filename into Logic's Bounce/save panel with synthetic "
             "keystrokes, so the helper first switches the active keyboard input source to an ABC or US layout "
             "(com.apple.keylayout.ABC or com.apple.keylayout.US); one of those must be enabled in System Settings > "
             "Keyboard > Input Sources. If neither is enabled the helper FAILS CLOSED with input_source_switch_failed "
             "instead of continuing (a Mac with only a French/AZERTY source enabled hits this once the project has "
             "opened). Failing closed is correct because keystroke automation on a non-ABC/US layout would type the "
             "wrong characters into the filename.",
             "Corvane doctor (bundled logic_input_source.py helper)"});
    }
    if (exportPlanHasKind(kinds, "stem")) {
        preconditions.push_back(
            {"accessibility_export_panel",
             {"export_run"},
             "The stem phase is executed only inside logic_project export_run; there is no standalone stem command. "
             "It opens Logic's File > Export > All Tracks as Audio Files panel through Accessibility, selects an "
             "existing destination folder that is visible in the panel browser, requires the observed One File per "
             "Track value, and waits for the progress window to disappear. A dry plan validates only the filesystem "
             "directory: browser visibility is an execution-time precondition that can be observed only after the "
             "panel opens, where an unreachable folder is refused before Export is pressed. It does not use "
             "project.bounce or the keyboard-driven bounce helper. Eligible outputs are only top-level non-directory "
             "entries with suffix wav, wave, aif, aiff, aifc, m4a, or mp3; no output format is selected or promised "
             "by this driver.",
             "Corvane --check-permissions"});
    }
    return preconditions;
}

// These are names of checks for a later run to make on its output; nothing is checked here.
std::vector<std::string> ProjectExportPlan::baselineVerificationTexts() {
    return {"artifact_exists", "file_size_non_zero", "mtime_within_run_window", "path_under_output_root",
            "no_silent_overwrite"};
}

std::vector<std::string> ProjectExportPlan::enhancementPathTexts() {
    return {"After a real bounce/export, verify each produced artifact with logic_audio.analyze_file "
            "(corvane_audio_analysis.v1) for duration, non-silence, peak/clipping, sample-rate, channels, and "
            "honest loudness estimates."};
}

// An absent flag counts as false, so an artefact with a fixed file name need not set it. A plan
// without projects or artefacts gives false.
bool ProjectExportPlan::hasLateBoundArtifact() const {
    return std::ranges::any_of(projects, [](const ProjectExportPlanProject& project) {
        return std::ranges::any_of(project.expectedArtifacts, [](const ProjectExportPlanArtifact& artifact) {
            return artifact.filenamesLateBound.value_or(false);
        });
    });
}

// The library finds these overloads by argument-dependent lookup, so they have to stay in the
// namespace of the records. In the braces, a list whose elements are all pairs starting with a
// string becomes an object, not an array. The nested records come first so that each overload is
// already declared when an outer record needs it.
void to_json(nlohmann::json& json, const ProjectExportStemSubject& subject) {
    json = {{"index", subject.index}, {"name", subject.name}};
}

void to_json(nlohmann::json& json, const ProjectExportArtifactVerification& verification) {
    json = {{"exists", verification.exists},
            {"path_under_output_root", verification.pathUnderOutputRoot},
            {"would_overwrite", verification.wouldOverwrite},
            {"issues", verification.issues}};
    // The tests ask whether a value is present, not whether it is non-zero: a file of 0 bytes
    // still writes "file_size_bytes": 0, and an empty stem destination writes a count of 0. Only a
    // value that was never set loses its key.
    if (verification.fileSizeBytes) json["file_size_bytes"] = *verification.fileSizeBytes;
    if (verification.mtime) json["mtime"] = *verification.mtime;
    if (verification.existingAudioFileCount) json["existing_audio_file_count"] = *verification.existingAudioFileCount;
}

void to_json(nlohmann::json& json, const ProjectExportPlanArtifact& artifact) {
    json = {{"kind", artifact.kind},
            {"path", artifact.path},
            {"status", artifact.status},
            {"verification", artifact.verification},
            {"analysis", artifact.analysis}};
    // The same presence rule lets an empty subject list appear as [], which a reader can tell
    // apart from a bounce artefact that has no "subjects" key at all.
    if (artifact.destination) json["destination"] = *artifact.destination;
    if (artifact.subjects) json["subjects"] = *artifact.subjects;
    if (artifact.filenamesLateBound) json["filenames_late_bound"] = *artifact.filenamesLateBound;
    if (artifact.planningReason) json["planning_reason"] = *artifact.planningReason;
}

void to_json(nlohmann::json& json, const ProjectExportWorkflowStep& step) {
    json = {{"id", step.id},
            {"title", step.title},
            {"mutates", step.mutates},
            {"executed", step.executed},
            {"stop_conditions", step.stopConditions}};
    // Tool and command are independent, so the stem step writes its tool but no command.
    if (step.tool) json["tool"] = *step.tool;
    if (step.command) json["command"] = *step.command;
    if (step.requiresConfirmationLevel) json["requires_confirmation_level"] = *step.requiresConfirmationLevel;
}

// The artefact and step vectors are converted element by element through the overloads above, and
// empty vectors become empty arrays.
void to_json(nlohmann::json& json, const ProjectExportPlanProject& project) {
    json = {{"index", project.index},
            {"project_path", project.projectPath},
            {"display_name", project.displayName},
            {"validation_status", project.validationStatus},
            {"validation_issues", project.validationIssues},
            {"expected_artifacts", project.expectedArtifacts},
            {"workflow_steps", project.workflowSteps},
            {"manifest_status", project.manifestStatus}};
}

void to_json(nlohmann::json& json, const ProjectExportBlockedStep& step) {
    json = {{"operation", step.operation}, {"reason", step.reason}, {"safe_alternative", step.safeAlternative}};
}

void to_json(nlohmann::json& json, const ProjectExportConfirmation& confirmation) {
    json = {{"level", confirmation.level},
            {"required_for", confirmation.requiredFor},
            {"message", confirmation.message}};
}

void to_json(nlohmann::json& json, const ProjectExportPrecondition& precondition) {
    json = {{"requirement", precondition.requirement},
            {"applies_to_commands", precondition.appliesToCommands},
            {"detail", precondition.detail},
            {"verify_with", precondition.verifyWith}};
}

// The keys written here are the document's outward format and differ from the member names, as
// with runID and "run_id". A field added to the plan stays out of the text until it is listed here
// as well.
void to_json(nlohmann::json& json, const ProjectExportPlan& plan) {
    json = {{"schema", plan.schema},
            {"run_id", plan.runID},
            {"generated_at", plan.generatedAt},
            {"status", plan.status},
            {"execution_mode", plan.executionMode},
            {"output_root", plan.outputRoot},
            {"collision_policy", plan.collisionPolicy},
            {"naming_policy", plan.namingPolicy},
            {"project_count", plan.projectCount},
            {"projects", plan.projects},
            {"required_confirmations", plan.requiredConfirmations},
            {"unsupported_or_blocked_steps", plan.unsupportedOrBlockedSteps},
            {"execution_preconditions", plan.executionPreconditions},
            {"baseline_verification", plan.baselineVerification},
            {"enhancement_path", plan.enhancementPath},
            {"next_safe_action", plan.nextSafeAction}};
}

// Shared by callers with different records: the document arrives already converted, so its type is
// lost and the name has to be passed in for the error.
std::expected<std::string, JSONError> encodeExportDocument(const nlohmann::json& document, std::string_view typeName) {
    std::expected<std::string, JSONError> text = writeJSON(document, true);
    if (!text) {
        // The error is copied and only its typeName replaced, so whatever else the writer reported
        // reaches the caller unchanged.
        JSONError error = text.error();
        error.typeName = std::string(typeName);
        return std::unexpected(error);
    }
    return text;
}

std::expected<std::string, JSONError> encodeExportPlanJSONString(const ProjectExportPlan& plan) {
    // Building the JSON value runs the to_json overload for the plan, which the header does not
    // declare, so this function has to stay below it.
    return encodeExportDocument(nlohmann::json(plan), "ProjectExportPlan");
}

}  // namespace corvane
