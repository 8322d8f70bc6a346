#pragma once

// The approved repair's goal captures from one census population and the step planners of the canonical
// plan built on them. Each capture accepts only one narrow, freshly and completely observed situation and
// answers nothing otherwise; the planners turn a captured goal into its step object. All are pure: the
// same policy, names, capture and request always give the same goals and steps, so a plan rebuilt from a
// retained inspection can be compared with the approved one. Whether the verified rename could carry out
// a rename against the capture is handed in.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Session/ApprovedRepairGoals.hpp"
#include "Corvane/Session/RepairPlanning.hpp"

namespace corvane::ApprovedSessionRepair {

using ProjectSessionAudit::ApprovedName;
using ProjectSessionAudit::IntentPolicy;
using ProjectSessionAudit::UniqueCapturedTrackForName;
using SessionPopulationObservation::Capture;
using SessionPopulationObservation::Request;

// ---- Input and output goals ----

std::optional<InputTask> captureInputTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                          const Capture& capture, const Request& request,
                                          const UniqueCapturedTrackForName& renameCheck);
std::optional<OutputTask> captureOutputTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                            const Capture& capture, const Request& request);

// Whether one captured strip was read well enough for an input goal from `before` to `desired`; occupied
// sends elsewhere are allowed only while the input and every name stay as they are.
bool stripAllowsInputGoal(const ChannelStripState& strip, std::int64_t before, std::int64_t desired,
                          const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                          const TrackState& selectedRow, const SelectionPair& pair, const Capture& capture);
bool sendSlotAllowsInputGoal(const SendSlotObservation& slot, bool occupiedAllowed);
// Every approved name equals the row's name byte for byte; true for none.
bool namesKeepRowName(const std::vector<ApprovedName>& approvedNames, const TrackState& row);

// ---- Send goal ----

std::optional<SendTask> captureSendTask(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                        const Capture& capture, const Request& request,
                                        const UniqueCapturedTrackForName& renameCheck);
// The strip at `index` (in range) is the pair's strip: same elements, same document bytes.
bool stripIndexHoldsPairStrip(std::size_t index, const Capture& capture, const SelectionPair& pair);

// ---- Step planners ----

std::optional<nlohmann::json> planInputAssignmentStep(const IntentPolicy& policy,
                                                      const std::vector<ApprovedName>& approvedNames,
                                                      const Capture& capture, const Request& request,
                                                      const UniqueCapturedTrackForName& renameCheck);
std::optional<nlohmann::json> planOutputStep(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                             const Capture& capture, const Request& request);
std::optional<nlohmann::json> planSendStep(const IntentPolicy& policy, const std::vector<ApprovedName>& approvedNames,
                                           const Capture& capture, const Request& request,
                                           const UniqueCapturedTrackForName& renameCheck);
// The goal id of a send goal whose approved destination already holds.
std::optional<std::string> unchangedSendGoalID(const IntentPolicy& policy,
                                               const std::vector<ApprovedName>& approvedNames, const Capture& capture,
                                               const Request& request, const UniqueCapturedTrackForName& renameCheck);
bool trackRowHoldsPairHeader(const TrackState& row, const SelectionPair& pair);
// The first row holding the goal's header exists and its name differs from the approved one byte for byte.
bool outputNameChangeExpected(const ApprovedName& approved, const Capture& capture, const OutputTask& goal);

// ---- Goal capture ----

// The one goal shape an approved policy yields against the capture, or nothing.
std::optional<CapturedGoals> captureGoalsFromPopulation(const IntentPolicy& policy, const nlohmann::json& policyJSON,
                                                        const std::vector<ApprovedName>& approvedNames,
                                                        const Capture& capture, const Request& request,
                                                        const UniqueCapturedTrackForName& renameCheck);

} // namespace corvane::ApprovedSessionRepair
