// The input step's baseline on the held scene: Bass's strip renewed through its original header is
// accepted only for the input task's own track; a rename still to run gets its coupled read renewed on
// it, a rename already made carries its owned inverse over, no name change needs only the track; the
// effective output goal records the renewal as its custody, and nothing is recorded on a refusal.

#include "Sagas/ApprovedRepairNameWorld.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using Renewal = AccessibilityChannel::OriginalHeaderSourceRenewal;

// Renews the pair from its own strip and runtime and hands back just the renewal, which may be
// empty, so callers assert it before dereferencing.
std::optional<Renewal> renewedThroughHeader(const HeldSelectionAssociation::Pair& pair) {
    return AccessibilityChannel::renewOriginalHeaderSourceForRoutingRead(pair, pair.strip, pair.track.runtime, true,
                                                                         true, std::nullopt, [](auto) {})
        .renewal;
}

// The input task of the track `reference` names, on `pair`.
ASR::InputTask inputTaskOn(const TargetReference& reference, const HeldSelectionAssociation::Pair& pair,
                           const SessionPopulationObservation::Capture& census) {
    // One reference serves as both track and strip. The goal goes from Bus 1 to Bus 2, and the
    // slot binding carries a default-constructed element, so the task has no real input control
    // behind it.
    return ASR::InputTask{reference, reference, pair, AXMixerInputSlotBinding{pair.strip, AXElement{}, "Bus 1"},
                          1, 2, OutputAssignment{}, census, "a"};
}

// The held scene after the repair's own rename of Bass to "Bass 2", with the rename's owned inverse.
struct RenamedWorldForInput : NameWorld {
    std::optional<ExactTrackNameAdapter::OwnedInverse> inverse;
    // This initializer runs before the constructor body, so the goal is made while the track is
    // still called Bass.
    ASR::NameGoal renamed = goal(0, "Bass", "Bass 2");
    RenamedWorldForInput() {
        // If the rename yields no inverse, the goal keeps its earlier reference, and the test
        // stops at its own assertion on the inverse.
        inverse = s.renamedUnderMirror();
        // The goal must take the inverse's target, because the test files the execution record
        // under the goal's reference and the repair has to find it there.
        if (inverse) renamed.reference = inverse->target;
    }
};

// The starting setup is one that is accepted: a pending rename of Bass, an input task on Bass and
// Bass's own renewal. A case then bends one part of it, so a refusal can be traced to that part.
TEST(ApprovedRepairInputBaseline, ARenameStillToRunHasItsCoupledReadRenewedOnTheInputTrack) {
    struct Case {
        const char* label;
        // Bends the goals, the repair and the renewal before the call.
        std::function<void(NameWorld&, std::vector<ASR::NameGoal>&, bool& renames, bool& input, Renewal&)> bend;
        bool answer;
    };
    const std::vector<Case> cases = {
        {"the input track's own renewal", {}, true},
        {"a renewal made for another track",
         [](NameWorld& w, auto&, auto&, auto&, Renewal& r) { r.originalTrack = w.header(1); }, false},
        {"two changing name goals",
         [](NameWorld& w, std::vector<ASR::NameGoal>& goals, auto&, auto&, auto&) {
             // The Bass goal stays in the list, so the refusal comes from having a second changing
             // name and not from a missing first one.
             goals.push_back(w.goal(1, "Keys", "Keys 2"));
         },
         false},
        {"a changing name goal on another track",
         [](NameWorld& w, std::vector<ASR::NameGoal>& goals, auto&, auto&, auto&) { goals = {w.goal(1, "Keys", "Keys 2")}; },
         false},
        {"no input task", [](auto&, auto&, auto&, bool& input, auto&) { input = false; }, false},
        {"no rename capture: no name changes, the track alone decides",
         [](auto&, auto&, bool& renames, auto&, auto&) { renames = false; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new world is built per case, since a bend may change goals or the renewal and the call
        // writes into the repair.
        NameWorld w;
        const auto& pair = w.census.freshPopulation->selectionAssociations.at(0);
        auto renewal = renewedThroughHeader(pair);
        ASSERT_TRUE(renewal) << "Bass's strip is renewed through its header";
        std::vector<ASR::NameGoal> goals{w.goal(0, "Bass", "Bass 2")};
        bool renames = true, input = true;
        // The first case has an empty function, which would throw if called.
        if (c.bend) c.bend(w, goals, renames, input, *renewal);
        auto repair = w.repair(goals, renames);
        ASSERT_TRUE(repair);
        // This goal is made just for its reference, which must equal the one held by the Bass
        // goal: it is the key for the lookup in nameExecutions below.
        const auto reference = w.goal(0, "Bass", "Bass").reference;
        if (input) repair->inputTask = inputTaskOn(reference, pair, w.census);
        // Acceptance and capture are separate outcomes. Without the rename capture the call still
        // answers true, but no coupled read is expected.
        const bool capturing = renames && input;
        EXPECT_EQ(repair->captureInputStepBaseline(*renewal), c.answer);
        const auto record = repair->nameExecutions.find(reference.rawValue);
        // The record may be absent altogether, so the iterator is tested before its capturedRead
        // is looked at.
        const bool captured = record != repair->nameExecutions.end() && record->second.capturedRead;
        EXPECT_EQ(captured, c.answer && capturing);
        if (captured) {
            // The captured read has to rest on the renewed strip and aim at the new name;
            // otherwise the later rename would start from the earlier reading.
            ASSERT_TRUE(record->second.capturedRead->mirror.renewal);
            EXPECT_TRUE(record->second.capturedRead->mirror.renewal->pair.strip.equals(renewal->pair.strip));
            EXPECT_EQ(record->second.capturedRead->action.desiredAfter, "Bass 2");
            EXPECT_FALSE(record->second.ran) << "created empty, not run";
        }
        // With a changing name the input strip's own output is the effective output goal.
        const bool outputCustody = c.answer && capturing;
        // Pair, renewal and proof are set together or not at all. No output task is given here, so
        // the custody comes from the changing name alone.
        EXPECT_EQ(repair->outputPair.has_value(), outputCustody);
        EXPECT_EQ(repair->outputRenewal.has_value(), outputCustody);
        EXPECT_EQ(repair->outputProof != nullptr, outputCustody);
        if (outputCustody) {
            EXPECT_TRUE(repair->outputPair->strip.equals(renewal->pair.strip));
            // The proof is the renewal's own observation, not one taken afresh.
            EXPECT_EQ(repair->outputProof, renewal->observation);
        }
    }
}

TEST(ApprovedRepairInputBaseline, ARenameAlreadyMadeCarriesItsInverseOverAndTheOutputTakesTheRenewal) {
    struct Case {
        const char* label;
        bool anotherTrack;
        bool outputTask;
        bool answer;
    };
    const Case cases[] = {
        {"the renamed track's renewal", false, false, true},
        {"the renamed track's renewal with an output goal", false, true, true},
        {"another track's renewal", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RenamedWorldForInput w;
        ASSERT_TRUE(w.inverse && w.inverse->mirror);
        // The renewal starts from the pair kept in the inverse's mirror, which ties it to the
        // state after the rename rather than to the census.
        const auto original = w.inverse->mirror->pair;
        auto renewal = AccessibilityChannel::renewOriginalHeaderSource(original, original.strip, original.track.runtime,
                                                                       true, true, std::nullopt)
                           .renewal;
        ASSERT_TRUE(renewal);
        // Just the original track is swapped while the renewed strip stays right, so the refusal
        // shows that the track itself is compared.
        if (c.anotherTrack) renewal->originalTrack = w.header(1);
        auto repair = w.repair({w.renamed}, true);
        ASSERT_TRUE(repair);
        // Builds by hand the state a finished rename leaves: marked as run, holding its inverse,
        // with no captured read. It is filed under the reference the goal now carries.
        auto record = ASR::ApprovedRepair::emptyNameExecution();
        record.ran = true;
        record.inverse = w.inverse;
        repair->nameExecutions[w.renamed.reference.rawValue] = record;
        repair->inputTask = inputTaskOn(w.renamed.reference, original, w.census);
        if (c.outputTask)
            repair->outputTask = ASR::OutputTask{w.renamed.reference, w.renamed.reference, original, {}, {}, w.census, "a"};
        EXPECT_EQ(repair->captureInputStepBaseline(*renewal), c.answer);
        const auto& stored = repair->nameExecutions.at(w.renamed.reference.rawValue);
        EXPECT_FALSE(stored.capturedRead) << "a rename that ran is never captured again";
        ASSERT_TRUE(stored.inverse && stored.inverse->mirror);
        // On acceptance the renewal is written into the stored inverse's mirror, so a later undo
        // can work from the renewed strip. On refusal the mirror stays without one.
        EXPECT_EQ(stored.inverse->mirror->renewal.has_value(), c.answer);
        // The expectation follows the answer and not outputTask: with a changing name, the output
        // pair is recorded even when no output goal was given.
        EXPECT_EQ(repair->outputPair.has_value(), c.answer);
        if (c.answer) {
            EXPECT_TRUE(repair->outputPair->strip.equals(renewal->pair.strip));
        }
    }
}

TEST(ApprovedRepairInputBaseline, WithoutANameChangeOnlyTheTrackIsCheckedAndNoOutputGoalRecordsNothing) {
    struct Case {
        const char* label;
        bool anotherTrack;
        bool outputTask;
        bool answer;
        // Kept apart from the answer because the first case is accepted and still records nothing.
        bool recorded;
    };
    const Case cases[] = {
        {"the input track, no output goal", false, false, true, false},
        {"the input track with an output goal", false, true, true, true},
        {"another track's renewal", true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        NameWorld w;
        const auto& pair = w.census.freshPopulation->selectionAssociations.at(0);
        auto renewal = renewedThroughHeader(pair);
        ASSERT_TRUE(renewal);
        if (c.anotherTrack) renewal->originalTrack = w.header(1);
        // Going from "Bass" to "Bass" is a goal without a change, so no rename is pending even
        // though the repair is made with rename capture on.
        const auto kept = w.goal(0, "Bass", "Bass");
        auto repair = w.repair({kept}, true);
        ASSERT_TRUE(repair);
        repair->inputTask = inputTaskOn(kept.reference, pair, w.census);
        if (c.outputTask) repair->outputTask = ASR::OutputTask{kept.reference, kept.reference, pair, {}, {}, w.census, "a"};
        EXPECT_EQ(repair->captureInputStepBaseline(*renewal), c.answer);
        // Holds for accepted and refused cases alike: an unchanged name must not leave even an
        // empty execution record behind.
        EXPECT_TRUE(repair->nameExecutions.empty()) << "no record made";
        // Without a changing name, custody needs both the right track and an output task. The
        // third case has the task but another track, so it records nothing.
        EXPECT_EQ(repair->outputPair.has_value(), c.recorded);
        EXPECT_EQ(repair->outputRenewal.has_value(), c.recorded);
    }
}

} // namespace
} // namespace corvane::testing
