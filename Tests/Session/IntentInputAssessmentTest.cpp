// The input finding follows the capture's own chain: issued reference, captured track, one selection
// association to one Mixer strip, and that strip's checked Input-menu reading. A missing or doubled link
// is "unverified", never a verdict.

#include <functional>

#include <gtest/gtest.h>

#include "Session/IntentAssessmentFixture.hpp"

using namespace corvane;
using namespace corvane::ProjectSessionAudit;
using namespace corvane::testing;

namespace {

// A row says how to disturb an otherwise compliant rig and which finding must come out. The rows
// describe differences from the rig's defaults, so changing those defaults shifts the meaning of
// the rows too.
struct InputCase {
    const char* name;
    // Runs on a rig built for that row, so its changes cannot reach another row. An empty lambda
    // leaves the compliant state.
    std::function<void(InputRig&)> bend;
    // std::nullopt lets the chain be followed. A pair of status and reason settles the finding
    // first: the PreconditionFailed row leaves the rig untouched and still expects unverified,
    // with no track index and no reading.
    IntentPrecondition precondition;
    IntentStatus status;
    std::vector<std::string> reasons;
    // Marks how far the chain got. Rows that break before the track is resolved expect
    // std::nullopt; a missing association or reading breaks later and keeps index 0.
    std::optional<std::int64_t> trackIndex;
    // Filled for the compliant and violation rows alone; an unverified row must not carry a
    // reading along.
    std::optional<nlohmann::json> observed;
};

class InputTable : public ::testing::TestWithParam<InputCase> {};

TEST_P(InputTable, FollowsTheCapturedChain) {
    const auto& row = GetParam();
    InputRig rig;
    row.bend(rig);
    // The request stays at bus 4 for handle lead on trk_A whatever the row does. A rig holding bus
    // 3 or physical ports 1 and 2 is thus a violation with an empty reason list, and the reading
    // shows what differs.
    auto finding = assessInput("lead", 4, "trk_A", row.precondition, rig.capture);
    EXPECT_EQ(finding.status, row.status);
    EXPECT_EQ(finding.reasons, row.reasons);
    EXPECT_EQ(finding.target.trackIndex, row.trackIndex);
    EXPECT_EQ(finding.observed, row.observed);
    // These two hold for each row: even an unverified finding keeps the id built from the handle
    // and the input that was asked for.
    EXPECT_EQ(finding.id, "input.target.lead");
    EXPECT_EQ(finding.expected, (IntentInput{"lead", 4}));
}

// These constants stand above kInputCases because namespace-scope objects in one translation unit
// are initialized in order of definition, and the table copies them while it is built.
const nlohmann::json kBus4{{"kind", "bus"}, {"number", 4}, {"source", "ax_input_menu_checkmark"}};
const std::string kAssociation{kCapturedInputAssociationUnverified};
const std::string kUnavailable{kCheckedInputUnavailable};

const InputCase kInputCases[] = {
    {"Compliant", [](InputRig&) {}, std::nullopt, IntentStatus::compliant, {}, 0, kBus4},
    {"OtherBus", [](InputRig& r) { r.heldInput(InputAssignment::bus(3)); }, std::nullopt, IntentStatus::violation, {}, 0,
     nlohmann::json{{"kind", "bus"}, {"number", 3}, {"source", "ax_input_menu_checkmark"}}},
    {"PhysicalInput", [](InputRig& r) { r.heldInput(InputAssignment::physical({1, 2})); }, std::nullopt,
     IntentStatus::violation, {}, 0,
     nlohmann::json{{"kind", "physical"}, {"ports", {1, 2}}, {"source", "ax_input_menu_checkmark"}}},
    {"PreconditionFailed", [](InputRig&) {}, std::pair{IntentStatus::unverified, IntentReason::cacheMovedDuringCapture},
     IntentStatus::unverified, {"cache_moved_during_capture"}, std::nullopt, std::nullopt},
    {"ReferencesUnavailable", [](InputRig& r) { r.capture.referencesEnabled = false; }, std::nullopt,
     IntentStatus::unverified, {"references_unavailable"}, std::nullopt, std::nullopt},
    {"NoIssuedReferences", [](InputRig& r) { r.capture.issued.reset(); }, std::nullopt, IntentStatus::unverified,
     {"target_snapshot_stale"}, std::nullopt, std::nullopt},
    {"StripReferencesStillToIssue", [](InputRig& r) { r.capture.mixerReferences.reset(); }, std::nullopt,
     IntentStatus::unverified, {"target_snapshot_stale"}, std::nullopt, std::nullopt},
    {"TargetNotInSnapshot", [](InputRig& r) { r.capture.issued->byTrackIndex.erase(0); }, std::nullopt,
     IntentStatus::outsideScope, {"target_not_in_snapshot"}, std::nullopt, std::nullopt},
    {"TargetAmbiguous", [](InputRig& r) { r.capture.issued->byTrackIndex[7] = TargetReference{"trk_A"}; }, std::nullopt,
     IntentStatus::unverified, {"target_ambiguous_in_snapshot"}, std::nullopt, std::nullopt},
    {"NoFreshPopulation", [](InputRig& r) { r.capture.freshPopulation.reset(); }, std::nullopt, IntentStatus::unverified,
     {kAssociation}, std::nullopt, std::nullopt},
    {"FreshPopulationMoved", [](InputRig& r) { r.report.fresh().stable = false; }, std::nullopt, IntentStatus::unverified,
     {kAssociation}, std::nullopt, std::nullopt},
    {"TrackWithoutBinding", [](InputRig& r) { r.capture.tracks[0].physicalBinding.reset(); }, std::nullopt,
     IntentStatus::unverified, {kAssociation}, std::nullopt, std::nullopt},
    {"TrackListedTwice", [](InputRig& r) { r.capture.tracks[1].id = 0; }, std::nullopt, IntentStatus::unverified,
     {kAssociation}, std::nullopt, std::nullopt},
    {"NoAssociation", [](InputRig& r) { r.report.fresh().selectionAssociations.clear(); }, std::nullopt,
     IntentStatus::unverified, {kAssociation}, 0, std::nullopt},
    {"TwoAssociationsToOneStrip",
     [](InputRig& r) {
         // The new entry pairs scene.bind(1) with the strip binding the rig already uses. The
         // strip then has two candidates, so the finding stays unverified but keeps track index 0.
         r.report.fresh().selectionAssociations.push_back({r.scene.bind(1), r.report.bound, "held_selection"});
     },
     std::nullopt, IntentStatus::unverified, {kAssociation}, 0, std::nullopt},
    {"StripNotCaptured", [](InputRig& r) { r.capture.channelStrips[0].physicalBinding.reset(); }, std::nullopt,
     IntentStatus::unverified, {kUnavailable}, 0, std::nullopt},
    {"InputReadingUnavailable", [](InputRig& r) { r.report.fresh().checkedInputs.clear(); }, std::nullopt,
     IntentStatus::unverified, {kUnavailable}, 0, std::nullopt},
    {"CacheMovedDuringCapture", [](InputRig& r) { r.capture.after.occlusionRevision += 1; }, std::nullopt,
     IntentStatus::unverified, {kUnavailable}, 0, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Input, InputTable, ::testing::ValuesIn(kInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
