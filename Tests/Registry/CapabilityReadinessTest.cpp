/*
 * Checks how the state of each channel's prerequisites turns into one readiness grade for an
 * operation. plan() takes the reported check results and a set of checks still pending manual
 * setup, marks each candidate channel as open or blocked, and grades the result.
 * operationReadiness() does the grading on a candidate list alone, and readiness() reduces several
 * operation plans to one grade. The tests run plan() with empty, full and partly failing results,
 * then grade hand-made candidates directly.
 */
#include <gtest/gtest.h>

#include "Corvane/Channels/OperationCapabilityRegistry.hpp"

using namespace corvane;
namespace OCR = corvane::OperationCapabilityRegistry;
using R = OCR::OperationReadiness;
using B = OCR::CandidateBlock;

namespace {

OCR::CandidatePlan open(ChannelID channel) { return {channel, std::nullopt, std::nullopt}; }
OCR::CandidatePlan blocked(ChannelID channel, B block, std::string check) { return {channel, block, std::move(check)}; }

// The full set of passing results; tests copy it and change single entries, so each outcome can be
// traced to that change.
const OCR::CheckResults allPermissions = {{"permissions.accessibility", true},
                                          {"permissions.post_event_access", true},
                                          {"permissions.automation_logic_pro", true},
                                          {"logic.application_state", true}};

} // namespace

TEST(CapabilityReadiness, UnreportedChecksBlockTheChannelsThatHaveThem) {
    // With no results at all, a check counts as unknown and not as failed: the block is
    // prerequisiteUnknown, where a reported false gives missingPrerequisite. A channel without
    // prerequisites stays open.
    auto play = OCR::plan("transport.play", {}, {});
    for (const auto& candidate : play.candidates) {
        const auto& checks = OCR::prerequisiteChecks(candidate.channel);
        if (checks.empty()) {
            EXPECT_FALSE(candidate.block.has_value());
        } else {
            EXPECT_EQ(candidate.block, B::prerequisiteUnknown);
            EXPECT_EQ(candidate.blockingCheck, checks.front());
        }
    }
    EXPECT_EQ(play.readiness, R::unknownLiveVerifyRequired); // MCU and CoreMIDI remain
    EXPECT_EQ(OCR::plan("transport.set_tempo", {}, {}).readiness, R::notReady);
    // An operation the registry does not know gets the same grade as an empty candidate list, not
    // an error.
    EXPECT_EQ(OCR::plan("no.such_operation", {}, {}).readiness, R::notReady);
}

TEST(CapabilityReadiness, FirstFailingCheckDecidesAndPendingComesFirst) {
    auto ready = OCR::plan("project.open", allPermissions, {});
    EXPECT_EQ(ready.readiness, R::readyVerified);
    EXPECT_EQ(OCR::availableChannels(ready.candidates), std::vector<ChannelID>{ChannelID::appleScript});

    auto denied = allPermissions;
    denied["permissions.automation_logic_pro"] = false;
    // One check is now false and a later one unreported. The block must name the false one as
    // missing, so the unknown state of the second does not replace it.
    denied.erase("logic.application_state");
    auto refused = OCR::plan("project.open", denied, {});
    EXPECT_EQ(refused.readiness, R::notReady);
    EXPECT_EQ(refused.candidates, (std::vector{blocked(ChannelID::appleScript, B::missingPrerequisite,
                                                       "permissions.automation_logic_pro")}));
    EXPECT_TRUE(OCR::availableChannels(refused.candidates).empty());

    auto appClosed = allPermissions;
    appClosed["logic.application_state"] = false;
    for (const auto& candidate : OCR::plan("transport.play", appClosed, {}).candidates) {
        // The filter leaves out candidates such as MCU, which remain open without any reported
        // check.
        if (candidate.channel == ChannelID::accessibility || candidate.channel == ChannelID::cgEvent ||
            candidate.channel == ChannelID::appleScript) {
            EXPECT_EQ(candidate.blockingCheck, "logic.application_state");
        }
    }
    // The same check is reported as true and also listed as pending; pending wins.
    auto pending = OCR::plan("project.open", allPermissions, {"permissions.automation_logic_pro"});
    EXPECT_EQ(pending.candidates.front().block, B::awaitingManualSetup);
    EXPECT_EQ(pending.readiness, R::manualSetupRequired);
}

TEST(CapabilityReadiness, GradesFromCandidates) {
    // A pending setup outranks a missing permission in the grade. Once the second channel is open
    // the operation can run, but only as readyDegraded, since the first is still blocked.
    auto keyCmdPending = blocked(ChannelID::midiKeyCommands, B::awaitingManualSetup, "channels.keycmd_reference");
    EXPECT_EQ(OCR::operationReadiness({keyCmdPending, blocked(ChannelID::cgEvent, B::missingPrerequisite,
                                                              "permissions.post_event_access")}),
              R::manualSetupRequired);
    EXPECT_EQ(OCR::operationReadiness({keyCmdPending, open(ChannelID::cgEvent)}), R::readyDegraded);
    EXPECT_EQ(OCR::operationReadiness({open(ChannelID::mcu), open(ChannelID::accessibility)}), R::readyVerified);
    EXPECT_EQ(OCR::operationReadiness({open(ChannelID::scripter)}), R::unknownLiveVerifyRequired);
    EXPECT_EQ(OCR::operationReadiness({}), R::notReady);
}

TEST(CapabilityReadiness, CapabilitiesAndAggregate) {
    auto midi = OCR::plans("midi_import", {}, {});
    ASSERT_EQ(midi.size(), 1u);
    EXPECT_EQ(midi.front().operation, "midi.import_file");
    EXPECT_TRUE(OCR::plans("mixer_mcu", {}, {}).empty());
    // Aggregating no operations gives no grade, unlike an empty candidate list, which is notReady.
    EXPECT_FALSE(OCR::readiness({}).has_value());
    // One notReady operation is enough to bring the whole group down to notReady.
    std::vector<OCR::OperationPlan> mixed = {{"a", R::readyVerified, {}}, {"b", R::readyDegraded, {}}, {"c", R::notReady, {}}};
    EXPECT_EQ(OCR::readiness(mixed), R::notReady);
    EXPECT_EQ(OCR::plans("core_transport", allPermissions, {}).size(), 8u);
    EXPECT_EQ(OCR::rawValue(R::unknownLiveVerifyRequired), "unknown_live_verify_required");
    EXPECT_EQ(OCR::operationReadinessFromRawValue("not_ready"), R::notReady);
    // Raw values are matched exactly, so the capital letter makes this text unknown.
    EXPECT_FALSE(OCR::candidateBlockFromRawValue("Missing_prerequisite").has_value());
}
