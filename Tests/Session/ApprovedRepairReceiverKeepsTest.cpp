// The receiver-keep capture on hand-built captures: the keeps and their evidence rows of a steady
// capture, which labels count as an Aux strip, and every condition that makes the whole capture answer
// nothing rather than a partial keep.

#include <functional>

#include "Session/ApprovedRepairFixture.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;

// Holds the inputs that both entry points take: policy, rig, domains and navigation. A test bends
// a member first and calls keeps() or references() afterwards, since nothing is captured at
// construction.
struct KeepCase {
    ApprovedRepairRig rig;
    // The buses are asked for as 3, then 1, the same order in which the rig adds its strips, so a
    // result in bus order can only come from sorting.
    json sections = keepPolicySections({3, 1});
    bool navigation = true;
    std::optional<ProjectSessionAudit::IntentPolicy> parsed; // a policy the reader would refuse

    // A set `parsed` wins, and later changes to `sections` then have no effect. Otherwise the
    // sections are read anew on each call, which lets a test edit them after construction.
    ProjectSessionAudit::IntentPolicy policy() { return parsed ? *parsed : repairPolicy(sections); }
    std::optional<std::vector<ASR::ReceiverKeep>> keeps() {
        return ASR::captureReceiverKeeps(policy(), rig.capture, rig.domains, navigation);
    }
    // Flattens the answer to "bus:reference" texts in the order given, so bus 1 under mix_1
    // becomes "1:mix_1". A capture that answers nothing gives an empty list, which cannot match
    // the non-empty lists the tests expect.
    std::vector<std::string> references() {
        std::vector<std::string> out;
        if (auto captured = keeps())
            for (const auto& keep : *captured) out.push_back(std::to_string(keep.bus) + ":" + keep.reference.rawValue);
        return out;
    }
};

// Inheriting KeepCase gives each test a new rig and lets it use the members by their bare names.
struct ReceiverKeeps : ::testing::Test, KeepCase {};

TEST_F(ReceiverKeeps, KeptBusesComeOutInBusOrderWithTheirStripsAndEvidenceRows) {
    // Index 1 is "Aux 1", because the rig adds "Aux 3" first. The binding is copied here to name
    // that strip in the association below.
    const auto auxOne = *rig.capture.channelStrips[1].physicalBinding;
    SimScene scene;
    const auto header = scene.bind(0);
    // Only the Bus 1 strip gets a held association, so its keep must carry a pair while the keep
    // of Bus 3 must have none.
    rig.fresh().selectionAssociations = {{header, auxOne, "held_selection"}};
    auto captured = keeps();
    ASSERT_TRUE(captured);
    ASSERT_EQ(captured->size(), 2u);
    const auto& first = (*captured)[0];
    EXPECT_EQ(first.bus, 1);
    EXPECT_EQ(first.reference.rawValue, "mix_1");
    // The keep carries the capture's own slot and label bindings, compared whole rather than by
    // their text.
    EXPECT_EQ(first.input, *rig.capture.channelStrips[1].inputSlotBinding);
    EXPECT_EQ(first.label, *rig.capture.channelStrips[1].typeLabelBinding);
    EXPECT_EQ(first.presentation.window, rig.window);
    ASSERT_TRUE(first.pair) << "the one held pair of the strip";
    EXPECT_TRUE(first.pair->track.equals(header));
    EXPECT_EQ((*captured)[1].bus, 3);
    EXPECT_FALSE((*captured)[1].pair);

    // The evidence comes from a separate call on the same inputs, so both entry points are checked
    // against one steady capture.
    auto rows = ASR::receiverKeepEvidence(repairPolicy(sections), rig.capture, rig.domains, true);
    ASSERT_TRUE(rows);
    // Each row's node_id and target_ref both hold the Mixer reference. The label is the strip's
    // observed text, and the rows follow bus order like the keeps.
    const json expected = {
        {{"bus", 1},
         {"state", "observed"},
         {"scope", "approved_observed_receivers"},
         {"exhaustive", false},
         {"namespace_availability", "not_observed"},
         {"candidates", {{{"node_id", "mix_1"}, {"target_ref", "mix_1"}, {"observed_type_label", "Aux 1"}}}}},
        {{"bus", 3},
         {"state", "observed"},
         {"scope", "approved_observed_receivers"},
         {"exhaustive", false},
         {"namespace_availability", "not_observed"},
         {"candidates", {{{"node_id", "mix_3"}, {"target_ref", "mix_3"}, {"observed_type_label", "Aux 3"}}}}}};
    EXPECT_EQ(json(*rows), expected);
}

// The bus comes from the checked input and the label only decides whether a strip counts. "Aux 7"
// receiving Bus 3 is therefore kept, while a leading zero, a trailing letter or another word drops
// it. The extra receiver mix_9 keeps Bus 3 served in those rows; without it the bus would have no
// receiver and the whole capture would answer nothing.
TEST_F(ReceiverKeeps, TheLabelMustReadAuxAndANumberButNeedNotNameTheBus) {
    // A second receiver of Bus 3 shows which strips count: the first strip's label is bent.
    rig.addAux("Aux 9", 3, "mix_9");
    struct Row {
        const char* label;
        std::vector<std::string> keeps;
    };
    for (const Row& row : {Row{"Aux 7", {"1:mix_1", "3:mix_3", "3:mix_9"}}, Row{"Aux 07", {"1:mix_1", "3:mix_9"}},
                           Row{"Aux 7a", {"1:mix_1", "3:mix_9"}}, Row{"Audio 3", {"1:mix_1", "3:mix_9"}}}) {
        SCOPED_TRACE(row.label);
        // Each relabelling overwrites the previous one in the capture and the fresh read, so one
        // rig can serve every row.
        rig.relabel(0, row.label);
        EXPECT_EQ(references(), row.keeps);
    }
}

// The strip with mix_b is captured before the one with mix_a, so capture order would give b, a.
// The expected a, b shows that the reference text decides within one bus.
TEST_F(ReceiverKeeps, KeepsOfOneBusAreOrderedByReferenceText) {
    rig.capture.mixerReferences->at(0) = TargetReference{"mix_b"};
    rig.addAux("Aux 4", 3, "mix_a");
    EXPECT_EQ(references(), (std::vector<std::string>{"1:mix_1", "3:mix_a", "3:mix_b"}));
}

// Every row bends one fact of the capture, the policy or the request; each answers nothing at all.
TEST_F(ReceiverKeeps, AnyFailedConditionAnswersNothing) {
    using Bend = std::function<void(KeepCase&)>;
    struct Row {
        const char* name;
        Bend bend;
    };
    // Where a bend changes something held in two places, it usually changes both, so that the row
    // tests the named condition and not a disagreement between the two reads.
    const std::vector<Row> rows = {
        {"the saga feature off", [](KeepCase&) { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }},
        {"a target besides the receivers",
         [](KeepCase& t) { t.sections["targets"] = {{{"handle", "a"}, {"track_ref", "trk_A"}}}; }},
        {"a track sort",
         [](KeepCase& t) {
             t.sections["presentation"] = {{"sort", {{"criterion", "track_name"}, {"expected_order", {"trk_A"}},
                                                     {"inverse_criterion", "track_name"}}}};
         }},
        {"Mixer visibility", [](KeepCase& t) { t.sections["presentation"] = {{"mixer_visible", true}}; }},
        {"a receiver that is not kept",
         [](KeepCase& t) { t.sections["receivers"].push_back({{"bus", 5}, {"aux", "new"}}); }},
        {"no project reference in the policy", [](KeepCase& t) { t.sections.erase("project_ref"); }},
        {"another project", [](KeepCase& t) { t.sections["project_ref"] = "prj_2"; }},
        {"no navigation allowed", [](KeepCase& t) { t.navigation = false; }},
        {"no routing domain",
         [](KeepCase& t) { t.rig.domains = {SPO::Domain::tracks, SPO::Domain::strips}; }},
        {"the cache moved", [](KeepCase& t) { t.rig.capture.after.occlusionRevision += 1; }},
        {"occluded",
         [](KeepCase& t) {
             // Occlusion is set at both ends of the capture, so the ends still agree and the row
             // differs from the one where the cache moved.
             t.rig.capture.before.axOccluded = true;
             t.rig.capture.after.axOccluded = true;
         }},
        {"another project was requested", [](KeepCase& t) { t.rig.capture.requestedProjectMatches = false; }},
        {"no project issued",
         [](KeepCase& t) { t.rig.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}}; }},
        {"Mixer references withdrawn", [](KeepCase& t) { t.rig.capture.mixerReferences.reset(); }},
        {"the live population moved", [](KeepCase& t) { t.rig.fresh().stable = false; }},
        {"the interface not restored", [](KeepCase& t) { t.rig.fresh().uiEffects.restoration = "not_restored"; }},
        {"no presentation", [](KeepCase& t) { t.rig.fresh().presentationBinding.reset(); }},
        {"the presentation shows another document",
         [](KeepCase& t) { t.rig.fresh().presentationBinding->document = "file:///Users/me/Other.logicx"; }},
        {"the presentation holds no Mixer", [](KeepCase& t) { t.rig.fresh().presentationBinding->mixer.reset(); }},
        {"a kept bus outside 1 to 256",
         [](KeepCase& t) {
             // The policy is read first and bus 257 is then put into the result, because the
             // reader would refuse it. The strip receiving Bus 257 is added so that a missing
             // receiver cannot be the cause.
             t.parsed = repairPolicy(t.sections);
             t.parsed->receivers[257] = ProjectSessionAudit::IntentReceiver::keep;
             t.rig.addAux("Aux 9", 257, "mix_9");
         }},
        {"a kept bus nobody receives",
         [](KeepCase& t) { t.sections["receivers"].push_back({{"bus", 2}, {"aux", "keep"}}); }},
        {"two checked inputs for one receiver",
         [](KeepCase& t) {
             // addAux already recorded a checked input of Bus 3 for this strip. The second one
             // agrees with it, so the row shows that even two equal proofs are refused.
             t.rig.fresh().checkedInputs.push_back(
                 SPO::HeldCheckedInput{*t.rig.capture.channelStrips[0].physicalBinding, InputAssignment::bus(3)});
         }},
        {"a receiver whose slot reads unreadable",
         [](KeepCase& t) {
             // A default observation stands for an unreadable slot. The strips are then copied to
             // the fresh read, as in the next two rows, to keep both reads alike.
             t.rig.capture.channelStrips[0].inputObservation = InputSlotObservation{};
             t.rig.fresh().strips = t.rig.capture.channelStrips;
         }},
        {"a receiver whose slot shows no slot",
         [](KeepCase& t) {
             t.rig.capture.channelStrips[0].inputObservation =
                 InputSlotObservation{InputSlotObservation::State::noSlot, std::nullopt};
             t.rig.fresh().strips = t.rig.capture.channelStrips;
         }},
        {"a slot text one byte off the observation",
         [](KeepCase& t) {
             // The slot binding still holds "Bus 3" while the observation now ends in a space. The
             // texts are compared exactly, without trimming.
             t.rig.capture.channelStrips[0].inputObservation->source = "Bus 3 ";
             t.rig.fresh().strips = t.rig.capture.channelStrips;
         }},
        {"a receiver the fresh read does not hold", [](KeepCase& t) { t.rig.fresh().strips->pop_back(); }},
        {"a receiver without a Mixer reference",
         [](KeepCase& t) { t.rig.capture.mixerReferences->at(1) = std::nullopt; }},
        {"two receivers under one reference",
         [](KeepCase& t) { t.rig.capture.mixerReferences->at(1) = TargetReference{"mix_3"}; }},
        {"a receiver in another window",
         [](KeepCase& t) { t.rig.fresh().presentationBinding->window = t.rig.tree.createElement(7, "AXWindow"); }},
    };
    // This must run before the loop. The saga variable belongs to the whole process, and each
    // row's case unsets it when destroyed, so the fixture's own capture no longer has the feature
    // on after the first row.
    ASSERT_TRUE(keeps()) << "the unbent capture keeps both receivers";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new case per row keeps bends from adding up, and its constructor sets the saga
        // variable again after the previous case unset it.
        KeepCase bent;
        row.bend(bent);
        EXPECT_FALSE(bent.keeps());
        // The evidence call must refuse under the same conditions as the capture, so it is given
        // the same bent inputs.
        EXPECT_FALSE(ASR::receiverKeepEvidence(bent.policy(), bent.rig.capture, bent.rig.domains, bent.navigation));
    }
}

// With no keeps for bus 4, the row is still written with state "observed" and an empty candidate
// array, rather than being left out or given another state.
TEST(ReceiverObservationRow, ABusWithoutAKeepHasNoCandidates) {
    const auto row = ApprovedSessionRepair::receiverObservation(4, {});
    EXPECT_EQ(row, (json{{"bus", 4},
                         {"state", "observed"},
                         {"scope", "approved_observed_receivers"},
                         {"exhaustive", false},
                         {"namespace_availability", "not_observed"},
                         {"candidates", json::array()}}));
}

} // namespace
} // namespace corvane::testing
