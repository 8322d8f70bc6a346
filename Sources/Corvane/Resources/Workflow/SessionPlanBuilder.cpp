/*
 * Turns a prompt into a complete session plan in one pass. The text is trimmed and parsed, the
 * intent drives the sections, chords and tracks, and the tracks are turned into proposed tool
 * calls. Those calls are then checked against the known command table and summed up as
 * confirmations, and the final status is read from the results. Each stage needs the output of the
 * one before, so the order in buildSessionPlan matters. The helpers keep no state of their own,
 * and the proposed calls are recorded as data, not made.
 */
#include "Corvane/Resources/Workflow/SessionPlanBuilder.hpp"

#include "Corvane/Resources/Workflow/SessionArrangement.hpp"
#include "Corvane/Resources/Workflow/SessionPromptParser.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillCatalog.hpp"
#include "Corvane/Resources/Workflow/WorkflowSkillLint.hpp"
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <algorithm>

namespace corvane {

namespace {

constexpr const char* readRationale = "Read-only context required before deciding whether to execute the plan.";
constexpr const char* tempoRationale = "Tempo write is proposed only; this resource does not call the tool.";
constexpr const char* createRationale = "Track creation is proposed only and requires user confirmation.";
constexpr const char* assignRationale =
    "Instrument assignment must be attempted only after resolving a valid library path.";
constexpr const char* importRationale =
    "This planner does not generate or import a MIDI file; it only proposes a later guarded step.";
constexpr const char* confirmationMessage = "Review the dry-run plan, target project, target tracks, generated "
                                            "MIDI, and readback expectations before any mutation.";

// The two entries with {id} are templates and the other two are plain URIs, which is why the
// status check looks in two sets.
constexpr const char* catalogueResources[] = {"logic://stock-instruments", "logic://session-players",
                                              "logic://stock-instruments/{id}", "logic://session-players/{id}"};

// Values go in by position, in the field order of SessionPlanWorkflowStep. Tool, command and
// confirmation level stay empty, which is how validateToolSurface and planRequiredConfirmations
// know to pass over a read.
SessionPlanWorkflowStep readStep(std::string id, std::string title, std::string resource,
                                 std::vector<std::string> fields) {
    return {std::move(id), std::move(title), std::nullopt, std::nullopt, std::move(resource), {}, false, false,
            std::nullopt,  std::move(fields), readRationale};
}

// Sets mutates to true, executed to false and the level to "L1" for each call. validateToolSurface
// reports a mutating step without a level and a step marked executed, so steps built here meet
// both rules.
SessionPlanWorkflowStep callStep(std::string id, std::string title, std::string tool, std::string command,
                                 std::map<std::string, std::string> params, std::vector<std::string> fields,
                                 std::string rationale) {
    return {std::move(id), std::move(title), std::move(tool), std::move(command), std::nullopt, std::move(params),
            true,          false,            "L1",            std::move(fields),  std::move(rationale)};
}

std::vector<SessionPlanProvenance> provenanceRows() {
    return {{"parsed_intent", "prompt_plus_heuristics", "mixed"},
            {"sections", "deterministic_arrangement_heuristic", "medium"},
            {"chord_plan", "diatonic_progression_heuristic", "medium"},
            {"workflow_steps", "current_mcp_public_command_census", "high"}};
}

SessionParsedIntent emptyPromptIntent() {
    SessionParsedIntent intent;
    intent.tempoBPM = 100;
    intent.key = "C";
    intent.scale = "minor";
    intent.timeSignature = "4/4";
    intent.genre = "unspecified";
    intent.totalBars = 8;
    for (const char* key : {"tempo_bpm", "key", "scale", "time_signature", "genre", "total_bars"})
        intent.confidence[key] = "default";
    return intent;
}

} // namespace

SessionUnsupportedStep declinedOperation(std::string_view operation) {
    if (operation == "execute_plan")
        return {"execute_plan", "This resource is planning-only and never calls mutating tools.",
                "Review the plan, then call individual MCP tools with explicit confirmations."};
    if (operation == "automatic_preset_loading")
        return {"automatic_preset_loading", "Arbitrary preset loading is not verified by this dry-run resource.",
                "Resolve a library path first, then use logic_tracks.set_instrument only after confirmation and "
                "readback planning."};
    if (operation == "third_party_plugin_or_instrument")
        return {"third_party_plugin_or_instrument",
                "This planner only references current Corvane public surfaces and does not recommend third-party "
                "plugins without catalog provenance.",
                "Use stock or manually verified instruments, or add a provenance-backed catalog first."};
    if (operation == "direct_chord_track_edit")
        return {"direct_chord_track_edit", "This MCP build does not expose direct Chord Track mutation.",
                "Use the chord_plan as planning metadata and write MIDI only after explicit confirmation."};
    // Reached for "empty_prompt" and for any name not matched above, so a new operation needs its
    // own branch to get its own text.
    return {"empty_prompt", "A non-empty musical prompt is required for session planning.",
            "Ask for a concrete idea such as '16-bar funk in E minor at 110 BPM'."};
}

SessionInstrumentCatalogStatus instrumentCatalogStatus(const std::set<std::string>& servable,
                                                       const std::set<std::string>& templates) {
    SessionInstrumentCatalogStatus status;
    // A URI counts as present when either set holds it. Both arms of the conditional are members
    // of status, so push_back changes the chosen list itself and not a copy.
    for (const char* uri : catalogueResources)
        (servable.contains(uri) || templates.contains(uri) ? status.availableResources : status.missingResources)
            .push_back(uri);
    // All four URIs must be found; with three present and one missing the status is already
    // degraded.
    if (status.missingResources.empty()) {
        status.status = "available";
        status.message = "Issue #31 instrument catalog resources are available for catalog-backed suggestions.";
    } else {
        status.status = "degraded_unavailable";
        status.message = "Issue #31 instrument catalog resources are not served by this build; suggestions are "
                         "heuristic and explicitly degraded.";
    }
    return status;
}

SessionInstrumentCatalogStatus instrumentCatalogStatus() {
    return instrumentCatalogStatus(servableResourceURIs(), resourceTemplateURIs());
}

// The caller must lowercase the text first, as the words are matched in lower case. They match
// anywhere in the text, and several hits still give a single row: "serum and kontakt" yields one
// entry.
std::vector<SessionUnsupportedStep> thirdPartyUnsupportedSteps(std::string_view lowercasedPrompt) {
    static const std::vector<std::string> words{"serum",     "kontakt",     "omnisphere", "vital",
                                                "fabfilter", "third-party", "third party"};
    if (containsAnyKeyword(lowercasedPrompt, words))
        return {declinedOperation("third_party_plugin_or_instrument")};
    return {};
}

// Gives four fixed steps, then one step for a drummer track or two for another track, then the
// MIDI import. One drummer and two other tracks make 4 + 1 + 4 + 1 = 10 steps. Step ids are built
// from track ids, so they are unique only if the track ids are.
std::vector<SessionPlanWorkflowStep> planSessionWorkflowSteps(const SessionParsedIntent& intent,
                                                              const std::vector<SessionTrackPlan>& tracks) {
    std::vector<SessionPlanWorkflowStep> steps{
        readStep("read_health", "Read MCP and Logic health", "logic://system/health", {"channels", "permissions"}),
        readStep("read_project", "Read current project metadata", "logic://project/info", {"data", "source"}),
        readStep("read_tracks", "Read current tracks before any optional mutation", "logic://tracks", {"data"}),
        callStep("propose_tempo", "Optionally set project tempo after plan review", "logic_transport", "set_tempo",
                 {{"tempo", std::to_string(intent.tempoBPM)}}, {"success", "verified"}, tempoRationale),
    };
    for (const auto& track : tracks) {
        // A drummer track gets no set_instrument step, so the loop moves on before the assignment
        // is added.
        if (track.proposedTrackType == "drummer") {
            steps.push_back(callStep("propose_create_" + track.id, "Optionally create " + track.role + " Drummer track",
                                     "logic_tracks", "create_drummer", {}, {"success", "verified", "created_track"},
                                     createRationale));
            continue;
        }
        steps.push_back(callStep("propose_create_" + track.id,
                                 "Optionally create " + track.role + " software instrument track", "logic_tracks",
                                 "create_instrument", {}, {"success", "verified", "created_track"}, createRationale));
        // The path parameter carries the suggested instrument text as it stands; nothing here
        // resolves it to a library path, as the attached rationale warns.
        steps.push_back(callStep("propose_assign_" + track.id, "Optionally assign " + track.suggestedInstrument,
                                 "logic_tracks", "set_instrument", {{"path", track.suggestedInstrument}},
                                 {"success", "verified"}, assignRationale));
    }
    steps.push_back(callStep("propose_import_midi", "Optionally import caller-generated MIDI after review",
                             "logic_midi", "import_file", {{"source", "caller_generated_smf"}, {"bar", "1"}},
                             {"success", "verified"}, importRationale));
    return steps;
}

// Collects every problem instead of stopping at the first, and lists issues in step order. One
// step can add up to three of them.
SessionToolSurfaceValidation validateToolSurface(const std::vector<SessionPlanWorkflowStep>& steps) {
    SessionToolSurfaceValidation validation;
    const auto& surface = knownToolCommands();
    for (const auto& step : steps) {
        // Read steps have no tool or command and are skipped, which also makes the dereferences
        // below valid.
        if (!step.tool || !step.command)
            continue;
        validation.checkedCommands.push_back(*step.tool + "." + *step.command);
        // The tool is looked up first and the command second; the end() test must come first
        // because row cannot be dereferenced when the tool is unknown.
        auto row = surface.find(*step.tool);
        if (row == surface.end() || !row->second.contains(*step.command))
            validation.issues.push_back("unknown public command: " + *step.tool + "." + *step.command);
        if (step.mutates && !step.requiresConfirmationLevel)
            validation.issues.push_back("mutating step " + step.id + " lacks confirmation metadata");
        if (step.executed)
            validation.issues.push_back("planning-only step " + step.id + " must not be marked executed");
    }
    // Sorting makes the list independent of step order but keeps repeats: two instrument tracks
    // give logic_tracks.create_instrument twice.
    std::ranges::sort(validation.checkedCommands);
    validation.isValid = validation.issues.empty();
    return validation;
}

// The set drops repeats and sorts the names, so a plan with a drummer and two instrument tracks
// gives create_drummer, create_instrument, import_file, set_instrument and set_tempo once each.
// The names carry no tool prefix, so equal command names from two tools would merge.
std::vector<SessionPlanConfirmation> planRequiredConfirmations(const std::vector<SessionPlanWorkflowStep>& steps) {
    std::set<std::string> commands;
    for (const auto& step : steps)
        if (step.mutates && step.requiresConfirmationLevel == std::optional<std::string>("L1") && step.command)
            commands.insert(*step.command);
    // With no mutating L1 call there is no row at all, rather than a row with an empty list.
    if (commands.empty())
        return {};
    return {{"L1", std::vector<std::string>(commands.begin(), commands.end()), confirmationMessage}};
}

// Takes the catalogue status as an argument, so a plan can be built for a given status without
// consulting the registration tables.
SessionPlan buildSessionPlan(std::string_view prompt, const SessionInstrumentCatalogStatus& catalogStatus) {
    SessionPlan plan;
    plan.schema = "corvane_session_plan.v1";
    plan.executionMode = "dry_run_only";
    plan.nextSafeAction = "review_plan";
    plan.provenance = provenanceRows();
    // Trimming comes before the emptiness tests, so a prompt of nothing but blanks is handled as
    // empty.
    plan.prompt = WorkflowText::trimmed(prompt);
    plan.instrumentCatalog = catalogStatus;
    const std::string lowered = WorkflowText::lowercased(plan.prompt);

    // An empty prompt still gets chords, tracks and steps from the default intent below; it is the
    // status that marks the plan as unsupported.
    if (plan.prompt.empty()) {
        plan.parsedIntent = emptyPromptIntent();
        plan.unsupportedOrRiskySteps = {declinedOperation("empty_prompt")};
        plan.sections = {{"section.loop", "Loop", 1, 8, "unspecified core groove", "heuristic"}};
    } else {
        plan.parsedIntent = parseSessionIntent(plan.prompt);
        // These two entries go into every plan with a non-empty prompt, and the status test at the
        // end counts on exactly two. Adding another fixed entry here means raising that number
        // too, or no plan would be "planned".
        plan.unsupportedOrRiskySteps = {declinedOperation("execute_plan"), declinedOperation("automatic_preset_loading")};
        for (auto& step : thirdPartyUnsupportedSteps(lowered))
            plan.unsupportedOrRiskySteps.push_back(std::move(step));
        // Searches the lowercased text, so "Chord Track" matches as well.
        if (lowered.find("chord track") != std::string::npos)
            plan.unsupportedOrRiskySteps.push_back(declinedOperation("direct_chord_track_edit"));
        plan.sections = planSessionSections(plan.parsedIntent.totalBars, plan.parsedIntent.genre);
    }
    // From here both branches share one path. Tracks must exist before the steps, and the steps
    // before the check and the confirmations that read them.
    plan.chordPlan = planSessionChords(plan.parsedIntent);
    plan.trackPlan = planSessionTracks(plan.prompt, plan.parsedIntent, catalogStatus.status);
    plan.workflowSteps = planSessionWorkflowSteps(plan.parsedIntent, plan.trackPlan);
    plan.toolSurfaceValidation = validateToolSurface(plan.workflowSteps);
    plan.requiredConfirmations = planRequiredConfirmations(plan.workflowSteps);

    // An empty prompt or a failed check outranks the rest. Otherwise "planned" needs an available
    // catalogue and just the two standing entries: naming a third-party plugin makes three
    // entries, so the plan is "degraded" even with a full catalogue.
    if (plan.prompt.empty())
        plan.status = "unsupported";
    else if (!plan.toolSurfaceValidation.isValid)
        plan.status = "unsupported";
    else
        plan.status = catalogStatus.status == "available" && plan.unsupportedOrRiskySteps.size() == 2 ? "planned"
                                                                                                       : "degraded";
    return plan;
}

SessionPlan buildSessionPlan(std::string_view prompt) { return buildSessionPlan(prompt, instrumentCatalogStatus()); }

} // namespace corvane
