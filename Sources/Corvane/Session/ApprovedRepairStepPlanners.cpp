// The step objects of the routing goals a canonical plan lists: one per captured goal that changes
// something, with the rename step it waits for. Their bytes are part of the plan's digest, so a plan
// rebuilt from the same inputs has the same steps.

#include <algorithm>

#include "Corvane/Session/ApprovedRepairPlanners.hpp"

namespace corvane::ApprovedSessionRepair {

using nlohmann::json;

namespace {

// The pointer refers into capture.tracks, so it is valid only while the capture lives and that
// vector is unchanged. If several rows match, the first wins.
const TrackState* rowOfPairHeader(const Capture& capture, const SelectionPair& pair) {
    const auto row = std::find_if(capture.tracks.begin(), capture.tracks.end(),
                                  [&](const TrackState& track) { return trackRowHoldsPairHeader(track, pair); });
    return row == capture.tracks.end() ? nullptr : &*row;
}

} // namespace

// A row without a physical binding never matches.
bool trackRowHoldsPairHeader(const TrackState& row, const SelectionPair& pair) {
    return row.physicalBinding && row.physicalBinding->equals(pair.track);
}

// Also false when no row holds the pair's header, so a missing row adds no rename dependency.
bool outputNameChangeExpected(const ApprovedName& approved, const Capture& capture, const OutputTask& goal) {
    const auto* row = rowOfPairHeader(capture, goal.pair);
    return row && approved.name != row->name;
}

// Answers nothing when no goal is captured, when the input already has the desired bus, or when no
// row holds the pair's header.
std::optional<json> planInputAssignmentStep(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                            const Capture& capture, const Request& request,
                                            const UniqueCapturedTrackForName& renameCheck) {
    auto goal = captureInputTask(policy, approvedNames, capture, request, renameCheck);
    // Equal bus numbers, such as 3 before and 3 desired, need no step.
    if (!goal || goal->before == goal->desired) return std::nullopt;
    const auto* row = rowOfPairHeader(capture, goal->pair);
    if (!row) return std::nullopt;
    json dependencies = json::array();
    // A name the row already carries needs no waiting. With the row named "Audio 1", an approved
    // "Bass" for target "t1" adds "name_t1", while an approved "Audio 1" adds nothing.
    for (const auto& approved : approvedNames)
        if (approved.name != row->name) dependencies.push_back("name_" + approved.target);
    // Nested lists made up only of pairs that start with a string become JSON objects, as in
    // "before"; the flat list of strings under "required_invariants" stays an array.
    return json{{"id", "input_" + goal->handle},
                {"kind", "input_assignment"},
                {"target_ref", goal->reference.rawValue},
                {"mixer_ref", goal->mixerRef.rawValue},
                {"before", {{"kind", "bus"}, {"number", goal->before}}},
                {"after", {{"kind", "bus"}, {"number", goal->desired}}},
                {"dependencies", dependencies},
                {"blocked_reasons", json::array()},
                {"required_invariants",
                 {"captured_track_strip_pair", "original_input_control", "local_strip_footprint",
                  "checked_input_readback", "conditional_owned_input_inverse"}}};
}

// Before and desired are not compared here, so every goal that captureOutputTask answers becomes a
// step.
std::optional<json> planOutputStep(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                   const Capture& capture, const Request& request) {
    auto goal = captureOutputTask(policy, approvedNames, capture, request);
    if (!goal) return std::nullopt;
    json dependencies = json::array();
    // The empty test must come first, because front() on an empty vector is undefined. Only the
    // first approved name is looked at, and the dependency is named by the goal's handle.
    if (!approvedNames.empty() && outputNameChangeExpected(approvedNames.front(), capture, *goal))
        dependencies.push_back("name_" + goal->handle);
    return json{{"id", "output_" + goal->handle},
                {"kind", "local_output"},
                {"target_ref", goal->reference.rawValue},
                {"mixer_ref", goal->mixerRef.rawValue},
                {"before", goal->before.jsonObject()},
                {"after", goal->desired.jsonObject()},
                {"dependencies", dependencies},
                {"blocked_reasons", json::array()},
                {"required_invariants",
                 {"captured_track_strip_pair", "local_strip_footprint", "checked_output_readback",
                  "conditional_original_header_inverse"}}};
}

// Complements unchangedSendGoalID: for the same captured goal, a desired output equal to the
// present one yields an identifier there and no step here.
std::optional<json> planSendStep(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                 const Capture& capture, const Request& request,
                                 const UniqueCapturedTrackForName& renameCheck) {
    auto goal = captureSendTask(policy, approvedNames, capture, request, renameCheck);
    // A goal without a desired output is a removal and always gets a step. The presence test must
    // precede the dereference.
    if (!goal || (goal->desired && *goal->desired == goal->before)) return std::nullopt;
    json before = goal->before.jsonObject();
    // What the send capture required of the send before any step may exist.
    before["mode"] = "post_fader";
    // Level and bypass are written as constants, not read from the goal, and they appear only in
    // "before"; "after" holds just the desired output or "no_send".
    before["level_raw"] = 0;
    before["bypassed"] = false;
    json dependencies = json::array();
    // Any approved name adds the dependency; unlike the input and output steps, the row's present
    // name is not compared.
    if (!approvedNames.empty()) dependencies.push_back("name_" + goal->handle);
    return json{{"id", "send_" + goal->handle},
                {"kind", goal->desired ? "local_send_output" : "local_send_removal"},
                {"target_ref", goal->reference.rawValue},
                {"mixer_ref", goal->mixerRef.rawValue},
                {"observed_ordinal", goal->ordinal},
                {"before", before},
                {"after", goal->desired ? goal->desired->jsonObject() : json{{"kind", "no_send"}}},
                {"dependencies", dependencies},
                {"blocked_reasons", json::array()},
                {"required_invariants",
                 {"captured_track_strip_pair", "original_send_control", "checked_send_readback",
                  "conditional_owned_send_inverse"}}};
}

// Captures the goal again from the same inputs as planSendStep and answers its goalID only when
// nothing would change. A removal answers nothing, since it has no desired output to compare.
std::optional<std::string> unchangedSendGoalID(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                               const Capture& capture, const Request& request,
                                               const UniqueCapturedTrackForName& renameCheck) {
    auto goal = captureSendTask(policy, approvedNames, capture, request, renameCheck);
    if (!goal || !goal->desired || !(*goal->desired == goal->before)) return std::nullopt;
    return goal->goalID;
}

} // namespace corvane::ApprovedSessionRepair
