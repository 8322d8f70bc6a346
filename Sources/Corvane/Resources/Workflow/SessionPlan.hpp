/*
 * Holds the data that the session planner fills and hands out as JSON. SessionPlan is the root and
 * owns the other values outright, so a copied plan shares nothing. The parsed intent feeds the
 * sections, chords and tracks; the tracks feed the workflow steps; and the steps feed the tool
 * surface check and the confirmations. The types enforce none of these links, so code that changes
 * a step must derive the last two again. Equality compares field by field, and each type has a
 * pair of JSON conversions.
 */
#pragma once

// The dry-run session plan: what a free-text musical prompt asked for, an arrangement, a chord loop,
// suggested tracks, the calls a client could make afterwards, what the plan declines and its own
// check of those calls. Plain values; nothing here executes or stores anything.

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct SessionParsedIntent {
    std::int64_t tempoBPM = 0;
    std::string key;
    std::string scale;
    std::string timeSignature;
    std::string genre;
    std::vector<std::string> mood;
    std::int64_t totalBars = 0;
    // Keyed by snake_case names such as "tempo_bpm" and "total_bars", with the values "prompt",
    // "default" or, for tempo, "genre_default". Mood gets no entry, even when words were found.
    std::map<std::string, std::string> confidence;
    friend bool operator==(const SessionParsedIntent&, const SessionParsedIntent&) = default;
};

struct SessionInstrumentCatalogStatus {
    // "available" or "degraded_unavailable"; the plan builder compares this text, so a changed
    // spelling changes the plan's status.
    std::string status;
    std::vector<std::string> availableResources;
    std::vector<std::string> missingResources;
    std::string message;
    friend bool operator==(const SessionInstrumentCatalogStatus&, const SessionInstrumentCatalogStatus&) = default;
};

struct SessionSectionPlan {
    std::string id;
    std::string label;
    // Counted from 1: the loop for an empty prompt starts at bar 1 with length 8 and so covers
    // bars 1 to 8.
    std::int64_t startBar = 0;
    std::int64_t lengthBars = 0;
    std::string intent;
    std::string provenance;
    friend bool operator==(const SessionSectionPlan&, const SessionSectionPlan&) = default;
};

struct SessionChordPlan {
    std::int64_t bar = 0;
    std::string chord;
    std::string romanNumeral;
    std::int64_t durationBars = 1;
    std::string provenance;
    friend bool operator==(const SessionChordPlan&, const SessionChordPlan&) = default;
};

struct SessionTrackPlan {
    std::string id;
    std::string role;
    std::string suggestedInstrument;
    std::string suggestionSource;
    std::string confidence;
    std::optional<std::string> catalogResource;
    // "drummer" leads to a single create_drummer call; other values lead to create_instrument
    // followed by set_instrument.
    std::string proposedTrackType;
    std::string reason;
    std::vector<std::string> limitations;
    friend bool operator==(const SessionTrackPlan&, const SessionTrackPlan&) = default;
};

// The builder fills this by position, so the field order is part of the contract. The two
// neighbouring bools could be swapped without a compile error.
struct SessionPlanWorkflowStep {
    std::string id;
    std::string title;
    // Tool and command are set together for a proposed call, with resource empty; a read step has
    // it the other way round.
    std::optional<std::string> tool;
    std::optional<std::string> command;
    std::optional<std::string> resource;
    std::map<std::string, std::string> params;
    bool mutates = false;
    bool executed = false;
    std::optional<std::string> requiresConfirmationLevel;
    std::vector<std::string> expectedResponseFields;
    std::string rationale;
    friend bool operator==(const SessionPlanWorkflowStep&, const SessionPlanWorkflowStep&) = default;
};

struct SessionUnsupportedStep {
    std::string operation;
    std::string reason;
    std::string safeAlternative;
    friend bool operator==(const SessionUnsupportedStep&, const SessionUnsupportedStep&) = default;
};

struct SessionPlanConfirmation {
    std::string level;
    std::vector<std::string> requiredFor;
    std::string message;
    friend bool operator==(const SessionPlanConfirmation&, const SessionPlanConfirmation&) = default;
};

struct SessionToolSurfaceValidation {
    bool isValid = true;
    // Sorted "tool.command" names with repeats kept, one entry for each checked step.
    std::vector<std::string> checkedCommands;
    std::vector<std::string> issues;
    friend bool operator==(const SessionToolSurfaceValidation&, const SessionToolSurfaceValidation&) = default;
};

struct SessionPlanProvenance {
    std::string field;
    std::string source;
    std::string confidence;
    friend bool operator==(const SessionPlanProvenance&, const SessionPlanProvenance&) = default;
};

struct SessionPlan {
    std::string schema;
    std::string prompt;
    // "planned", "degraded" or "unsupported".
    std::string status;
    std::string executionMode;
    SessionParsedIntent parsedIntent;
    SessionInstrumentCatalogStatus instrumentCatalog;
    std::vector<SessionSectionPlan> sections;
    std::vector<SessionChordPlan> chordPlan;
    std::vector<SessionTrackPlan> trackPlan;
    std::vector<SessionPlanWorkflowStep> workflowSteps;
    // The builder decides between "planned" and "degraded" partly by the number of entries here.
    std::vector<SessionUnsupportedStep> unsupportedOrRiskySteps;
    std::vector<SessionPlanConfirmation> requiredConfirmations;
    SessionToolSurfaceValidation toolSurfaceValidation;
    std::vector<SessionPlanProvenance> provenance;
    std::string nextSafeAction;
    friend bool operator==(const SessionPlan&, const SessionPlan&) = default;
};

// Declares the conversions inside the namespace of the types, where nlohmann's argument-dependent
// lookup finds them. References are enough for a declaration, so the light json_fwd header will
// do. A new plan type needs its own line below.
#define CORVANE_SESSION_PLAN_JSON(Type)                                                                           \
    void to_json(nlohmann::json& j, const Type& value);                                                        \
    void from_json(const nlohmann::json& j, Type& value);
CORVANE_SESSION_PLAN_JSON(SessionParsedIntent)
CORVANE_SESSION_PLAN_JSON(SessionInstrumentCatalogStatus)
CORVANE_SESSION_PLAN_JSON(SessionSectionPlan)
CORVANE_SESSION_PLAN_JSON(SessionChordPlan)
CORVANE_SESSION_PLAN_JSON(SessionTrackPlan)
CORVANE_SESSION_PLAN_JSON(SessionPlanWorkflowStep)
CORVANE_SESSION_PLAN_JSON(SessionUnsupportedStep)
CORVANE_SESSION_PLAN_JSON(SessionPlanConfirmation)
CORVANE_SESSION_PLAN_JSON(SessionToolSurfaceValidation)
CORVANE_SESSION_PLAN_JSON(SessionPlanProvenance)
CORVANE_SESSION_PLAN_JSON(SessionPlan)
#undef CORVANE_SESSION_PLAN_JSON

} // namespace corvane
