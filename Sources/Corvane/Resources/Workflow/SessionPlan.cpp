/*
 * Converts a session plan and its nested records to and from JSON. nlohmann finds these function
 * pairs by argument type, so writing the whole plan also runs the writers for its sections,
 * chords, tracks and steps. Each reader builds a complete new record from named fields and then
 * assigns it. The key texts are the only link between a writer and its reader, so a renamed key
 * must change in both.
 */
#include "Corvane/Resources/Workflow/SessionPlan.hpp"

#include "Corvane/Resources/Workflow/StrictJSONFields.hpp"

namespace corvane {

using json = nlohmann::json;
using namespace strictjson;
using Texts = std::vector<std::string>;

void to_json(json& j, const SessionParsedIntent& v) {
    // A braced list becomes an object only while each entry is a pair that starts with a string;
    // one entry of another shape would turn the whole value into an array.
    j = json{{"tempo_bpm", v.tempoBPM}, {"key", v.key},       {"scale", v.scale},
             {"time_signature", v.timeSignature}, {"genre", v.genre}, {"mood", v.mood},
             {"total_bars", v.totalBars}, {"confidence", v.confidence}};
}
void from_json(const json& j, SessionParsedIntent& v) {
    // The fields are given by position, so their order must follow the record's members and not
    // the order of the keys in the writer. The new record is complete before the assignment, so if
    // reading a field throws, v keeps its old value.
    v = SessionParsedIntent{integer(j, "tempo_bpm"),  text(j, "key"),          text(j, "scale"),
                            text(j, "time_signature"), text(j, "genre"),        list<std::string>(j, "mood"),
                            integer(j, "total_bars"),  textMap(j, "confidence")};
}

void to_json(json& j, const SessionInstrumentCatalogStatus& v) {
    j = json{{"status", v.status},
             {"available_resources", v.availableResources},
             {"missing_resources", v.missingResources},
             {"message", v.message}};
}
void from_json(const json& j, SessionInstrumentCatalogStatus& v) {
    // The two resource lists have the same type, so swapping them would still compile and would
    // report missing resources as available.
    v = SessionInstrumentCatalogStatus{text(j, "status"), list<std::string>(j, "available_resources"),
                                       list<std::string>(j, "missing_resources"), text(j, "message")};
}

// The end of a section is not written; a reader gets it from start and length, as 5 and 8 end on
// bar 12.
void to_json(json& j, const SessionSectionPlan& v) {
    j = json{{"id", v.id},
             {"label", v.label},
             {"start_bar", v.startBar},
             {"length_bars", v.lengthBars},
             {"intent", v.intent},
             {"provenance", v.provenance}};
}
void from_json(const json& j, SessionSectionPlan& v) {
    // Start and length are both integers, so the compiler does not notice if they change places.
    v = SessionSectionPlan{text(j, "id"),     text(j, "label"), integer(j, "start_bar"), integer(j, "length_bars"),
                           text(j, "intent"), text(j, "provenance")};
}

// The planner writes one entry per bar with duration_bars 1, so a 16-bar plan has 16 entries here.
void to_json(json& j, const SessionChordPlan& v) {
    j = json{{"bar", v.bar},
             {"chord", v.chord},
             {"roman_numeral", v.romanNumeral},
             {"duration_bars", v.durationBars},
             {"provenance", v.provenance}};
}
void from_json(const json& j, SessionChordPlan& v) {
    v = SessionChordPlan{integer(j, "bar"), text(j, "chord"), text(j, "roman_numeral"), integer(j, "duration_bars"),
                         text(j, "provenance")};
}

void to_json(json& j, const SessionTrackPlan& v) {
    j = json{{"id", v.id},
             {"role", v.role},
             {"suggested_instrument", v.suggestedInstrument},
             {"suggestion_source", v.suggestionSource},
             {"confidence", v.confidence},
             {"proposed_track_type", v.proposedTrackType},
             {"reason", v.reason},
             {"limitations", v.limitations}};
    // Has to follow the assignment to j, which replaces the whole value and would discard a member
    // added earlier. The guitar role is one case that has no catalogue resource.
    putOptional(j, "catalog_resource", v.catalogResource);
}
void from_json(const json& j, SessionTrackPlan& v) {
    // The optional resource is sixth here although the writer adds it last: this list follows the
    // members, while nlohmann's default object keeps its keys sorted whatever the order of
    // insertion.
    v = SessionTrackPlan{text(j, "id"),
                         text(j, "role"),
                         text(j, "suggested_instrument"),
                         text(j, "suggestion_source"),
                         text(j, "confidence"),
                         optionalText(j, "catalog_resource"),
                         text(j, "proposed_track_type"),
                         text(j, "reason"),
                         list<std::string>(j, "limitations")};
}

// The four optional members are added once the object exists, and the reader takes the same four
// through optionalText.
void to_json(json& j, const SessionPlanWorkflowStep& v) {
    j = json{{"id", v.id},
             {"title", v.title},
             {"params", v.params},
             {"mutates", v.mutates},
             {"executed", v.executed},
             {"expected_response_fields", v.expectedResponseFields},
             {"rationale", v.rationale}};
    putOptional(j, "tool", v.tool);
    putOptional(j, "command", v.command);
    putOptional(j, "resource", v.resource);
    putOptional(j, "requires_confirmation_level", v.requiresConfirmationLevel);
}
void from_json(const json& j, SessionPlanWorkflowStep& v) {
    // tool, command and resource stand next to each other with one type, as do mutates and
    // executed, so only their order here ties each key to its member.
    v = SessionPlanWorkflowStep{text(j, "id"),
                                text(j, "title"),
                                optionalText(j, "tool"),
                                optionalText(j, "command"),
                                optionalText(j, "resource"),
                                textMap(j, "params"),
                                flag(j, "mutates"),
                                flag(j, "executed"),
                                optionalText(j, "requires_confirmation_level"),
                                list<std::string>(j, "expected_response_fields"),
                                text(j, "rationale")};
}

void to_json(json& j, const SessionUnsupportedStep& v) {
    j = json{{"operation", v.operation}, {"reason", v.reason}, {"safe_alternative", v.safeAlternative}};
}
// All three fields are texts, so a wrong order would compile and show the reason as the operation.
void from_json(const json& j, SessionUnsupportedStep& v) {
    v = SessionUnsupportedStep{text(j, "operation"), text(j, "reason"), text(j, "safe_alternative")};
}

void to_json(json& j, const SessionPlanConfirmation& v) {
    j = json{{"level", v.level}, {"required_for", v.requiredFor}, {"message", v.message}};
}
// Level and message are both texts with the list between them; the order follows the members.
void from_json(const json& j, SessionPlanConfirmation& v) {
    v = SessionPlanConfirmation{text(j, "level"), list<std::string>(j, "required_for"), text(j, "message")};
}

void to_json(json& j, const SessionToolSurfaceValidation& v) {
    j = json{{"is_valid", v.isValid}, {"checked_commands", v.checkedCommands}, {"issues", v.issues}};
}
// The flag and the issues are read as stored; the reader does not compare them with each other.
void from_json(const json& j, SessionToolSurfaceValidation& v) {
    v = SessionToolSurfaceValidation{flag(j, "is_valid"), list<std::string>(j, "checked_commands"),
                                     list<std::string>(j, "issues")};
}

// Describes one field of the plan by its source and confidence. The sections and chords use the
// key "provenance" for a plain text, while the plan uses it for a list of these records.
void to_json(json& j, const SessionPlanProvenance& v) {
    j = json{{"field", v.field}, {"source", v.source}, {"confidence", v.confidence}};
}
void from_json(const json& j, SessionPlanProvenance& v) {
    v = SessionPlanProvenance{text(j, "field"), text(j, "source"), text(j, "confidence")};
}

// Nested records and vectors of them go in directly, because nlohmann finds the writers above
// through the types' namespace. A new nested type needs its own pair of functions before it can be
// added here.
void to_json(json& j, const SessionPlan& v) {
    j = json{{"schema", v.schema},
             {"prompt", v.prompt},
             {"status", v.status},
             {"execution_mode", v.executionMode},
             {"parsed_intent", v.parsedIntent},
             {"instrument_catalog", v.instrumentCatalog},
             {"sections", v.sections},
             {"chord_plan", v.chordPlan},
             {"track_plan", v.trackPlan},
             {"workflow_steps", v.workflowSteps},
             {"unsupported_or_risky_steps", v.unsupportedOrRiskySteps},
             {"required_confirmations", v.requiredConfirmations},
             {"tool_surface_validation", v.toolSurfaceValidation},
             {"provenance", v.provenance},
             {"next_safe_action", v.nextSafeAction}};
}
void from_json(const json& j, SessionPlan& v) {
    // record is used for the three single objects and list for the arrays; the type in angle
    // brackets names the element, not the vector. Schema and status are read like other texts and
    // not checked here, so a caller that depends on their values has to test them itself.
    v = SessionPlan{text(j, "schema"),
                    text(j, "prompt"),
                    text(j, "status"),
                    text(j, "execution_mode"),
                    record<SessionParsedIntent>(j, "parsed_intent"),
                    record<SessionInstrumentCatalogStatus>(j, "instrument_catalog"),
                    list<SessionSectionPlan>(j, "sections"),
                    list<SessionChordPlan>(j, "chord_plan"),
                    list<SessionTrackPlan>(j, "track_plan"),
                    list<SessionPlanWorkflowStep>(j, "workflow_steps"),
                    list<SessionUnsupportedStep>(j, "unsupported_or_risky_steps"),
                    list<SessionPlanConfirmation>(j, "required_confirmations"),
                    record<SessionToolSurfaceValidation>(j, "tool_surface_validation"),
                    list<SessionPlanProvenance>(j, "provenance"),
                    text(j, "next_safe_action")};
}

} // namespace corvane
