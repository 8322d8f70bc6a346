// The routing goal captures and their step planners on hand-built captures: the output change table,
// the input goal's strip checks, the send goal's checks, the goal shapes a policy yields, and the step
// objects byte for byte.

#include <functional>

#include "Corvane/Accessibility/Mixer/MixerNavigation.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Session/RoutingGoalFixture.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;
using Bend = std::function<void(RoutingGoalRig&)>;

// Takes the base by value, so the caller's object stays as it was. Where both have a key, the one
// in fields wins.
json merged(json base, const json& fields) {
    base.update(fields);
    return base;
}
// An outputs section with one entry for target "a". The destination is either a bus member or an
// output member, merged into the entry beside the target.
json output(const json& destination) { return json::array({merged({{"target", "a"}}, destination)}); }

// ---- Output goal ----

TEST(ApprovedRepairOutputGoal, TheBeforeToDesiredTableDecides) {
    // Captures one output goal for each row, from the output read in the session and the one the
    // policy wants. The first rows vary that pair, the later ones keep a pair known to work and
    // disturb the conditions around it.
    struct Row {
        const char* name;
        OutputAssignment before;
        json destination;
        // Runs after the output and the policy section are set, so it can override either of them.
        Bend bend;
        bool captured;
    };
    // Shared by the rows that ask whether a pair of outputs tolerates an approved name or a listed
    // input beside it.
    const Bend none = [](RoutingGoalRig&) {};
    const Bend named = [](RoutingGoalRig& r) { r.names = {{"a", "Lead"}}; };
    const Bend inputListed = [](RoutingGoalRig& r) { r.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}}; };
    const json stereo = {{"output", {{"kind", "stereo_output"}}}};
    const json physical = {{"output", {{"kind", "physical"}, {"ports", {3, 4}}}}};
    // Bus 5 has a receiver and bus 4 has none, and that counts on both sides: 2 to 4 and 4 to
    // stereo are refused, 2 to 5 and 2 to stereo captured. Of the rows starting from no output,
    // only the one to the stereo output is captured. A physical pair to itself is captured, a bus
    // to itself is not. From "the saga feature off" on, the change is bus 2 to bus 5, already
    // captured in the first row, so the bend alone explains the refusal.
    const std::vector<Row> rows = {
        {"bus to a received bus", OutputAssignment::busNumber(2), {{"bus", 5}}, none, true},
        {"bus to a bus nobody receives", OutputAssignment::busNumber(2), {{"bus", 4}}, none, false},
        {"bus to the same bus", OutputAssignment::busNumber(2), {{"bus", 2}}, none, false},
        {"bus to a bus with a name", OutputAssignment::busNumber(2), {{"bus", 5}}, named, false},
        {"bus to a bus with an input listed", OutputAssignment::busNumber(2), {{"bus", 5}}, inputListed, false},
        {"bus to no output", OutputAssignment::busNumber(2), {{"output", "no_output"}}, none, false},
        {"bus to the stereo output", OutputAssignment::busNumber(2), stereo, none, true},
        {"a bus nobody receives to the stereo output", OutputAssignment::busNumber(4), stereo, none, false},
        {"bus to a physical pair", OutputAssignment::busNumber(2), physical, none, true},
        {"a physical pair to itself", OutputAssignment::physicalPair(3, 4), physical, none, true},
        {"a physical pair to the stereo output with a name", OutputAssignment::physicalPair(3, 4), stereo, named, true},
        {"a physical pair to no output", OutputAssignment::physicalPair(3, 4), {{"output", "no_output"}}, none, false},
        {"a physical pair to a received bus", OutputAssignment::physicalPair(3, 4), {{"bus", 5}}, none, true},
        {"the stereo output to no output", OutputAssignment::stereoOutput(), {{"output", "no_output"}}, none, true},
        {"the stereo output to no output with a name", OutputAssignment::stereoOutput(), {{"output", "no_output"}}, named,
         false},
        {"the stereo output to no output with an input listed", OutputAssignment::stereoOutput(),
         {{"output", "no_output"}}, inputListed, false},
        {"no output to the stereo output", OutputAssignment::noOutput(), stereo, none, true},
        {"no output to a received bus", OutputAssignment::noOutput(), {{"bus", 5}}, none, false},
        {"no output to a physical pair", OutputAssignment::noOutput(), physical, none, false},
        {"the saga feature off", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig&) { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }, false},
        {"a target given a Mixer reference", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) {
             // Goes through the adjust hook, which changes the policy object itself and not the
             // JSON sections it is made from.
             r.adjust = [](ProjectSessionAudit::IntentPolicy& p) { p.targets[0].mixerRef = TargetReference{"mix_G"}; };
         }, false},
        {"no navigation allowed", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.request.allowUINavigation = false; }, false},
        {"no routing domain", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.request.domains.pop_back(); }, false},
        {"two tracks read as selected", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.capture.tracks[1].selectionReadback = true; }, false},
        {"the target not the selected track", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) {
             // Both flags change, so exactly one track is still selected. That keeps this row
             // apart from the one with two selected tracks.
             r.capture.tracks[0].selectionReadback = false;
             r.capture.tracks[1].selectionReadback = true;
         },
         false},
        {"a strip not read cleanly", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.capture.channelStrips[2].pluginsFullyObserved = false; }, false},
        {"the interface not restored", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.fresh().uiEffects.restoration = "not_restored"; }, false},
        {"a stale project issuance", OutputAssignment::busNumber(2), {{"bus", 5}},
         [](RoutingGoalRig& r) { r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}}; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row. One row clears an environment variable for the whole process, so
        // later tests that expect a goal depend on the construction of a rig to set it again.
        RoutingGoalRig rig;
        rig.mainOutput(row.before);
        rig.sections["outputs"] = output(row.destination);
        row.bend(rig);
        auto goal = ASR::captureOutputTask(rig.policy(), rig.names, rig.capture, rig.request);
        // ASSERT leaves the whole test, so the rows after a wrong one do not run. The trace above
        // tells which row it was.
        ASSERT_EQ(goal.has_value(), row.captured);
        if (!goal) continue;
        // "before" must be what was read in the session, not what the policy asks for. The lines
        // below tie the goal to the track, its strip reference and the held strip element.
        EXPECT_EQ(goal->before, row.before);
        EXPECT_EQ(goal->reference.rawValue, "trk_G");
        EXPECT_EQ(goal->mixerRef.rawValue, "mix_G");
        EXPECT_EQ(goal->handle, "a");
        EXPECT_TRUE(goal->pair.strip.equals(rig.strip(0)));
    }
}

// ---- Input goal ----

struct InputCase : RoutingGoalRig {
    // The smallest situation that yields an input goal: the track listens to bus 1, plays to the
    // stereo output, and the policy wants bus 2. Bends start from here.
    InputCase() {
        gtrInput("Bus 1", InputAssignment::bus(1));
        mainOutput(OutputAssignment::stereoOutput());
        sections["inputs"] = {{{"target", "a"}, {"bus", 2}}};
    }
    // Builds the policy from the sections at the time of the call, so edits made after
    // construction, or between two calls, take effect.
    std::optional<ASR::InputTask> goal() { return ASR::captureInputTask(policy(), names, capture, request, renameCheck); }
};

// Checks which sessions are quiet enough for an input change. Sends count differently depending on
// where they sit and on whether the input moves or stays on its bus.
TEST(ApprovedRepairInputGoal, OnlyAStripReadCleanlyWithAQuietSessionMovesItsInput) {
    struct Row {
        const char* name;
        std::function<void(InputCase&)> bend;
        bool captured;
    };
    // Occupies the first send slot of strip 1, not of the track's own strip. Level, description,
    // bypass and display are all filled in, so the slot counts as fully read and a row can then
    // take one of them away.
    auto occupyAux = [](InputCase& c) {
        auto& slot = c.capture.channelStrips[1].sendSlots->front();
        slot.state = SendSlotState::occupiedUnknownDestination;
        slot.levelRaw = 0.5;
        slot.levelDescription = "-6 dB";
        slot.bypassed = false;
        slot.destinationDisplay = "Bus 7";
    };
    // A wanted bus of 256 is captured like bus 2, so the number asked for is not judged at this
    // stage. The same occupied send elsewhere refuses the goal while the input moves from 1 to 2
    // and is accepted while it stays on 1.
    const std::vector<Row> rows = {
        {"an input change", [](InputCase&) {}, true},
        {"an input bus out of range", [](InputCase& c) { c.sections["inputs"][0]["bus"] = 256; }, true},
        {"a track whose output is a bus", [](InputCase& c) { c.mainOutput(OutputAssignment::busNumber(2)); }, false},
        {"a track whose output is no output", [](InputCase& c) { c.mainOutput(OutputAssignment::noOutput()); }, false},
        {"an input that is not a bus",
         [](InputCase& c) { c.gtrInput("Input 1", InputAssignment::physical({1})); }, false},
        {"an occupied send elsewhere while the input changes", occupyAux, false},
        {"an occupied send elsewhere while the input stays",
         [occupyAux](InputCase& c) {
             occupyAux(c);
             // Bus 1 is what the track already listens to, so the goal is captured with nothing to
             // change.
             c.sections["inputs"][0]["bus"] = 1;
         },
         true},
        {"an occupied send elsewhere without a level description",
         [occupyAux](InputCase& c) {
             occupyAux(c);
             // Must follow occupyAux, which would fill the description in again.
             c.capture.channelStrips[1].sendSlots->front().levelDescription.reset();
             c.sections["inputs"][0]["bus"] = 1;
         },
         false},
        {"an occupied send on the track's own strip while the input stays",
         [](InputCase& c) {
             // On the track's own strip an occupied send refuses the goal even with the input
             // staying on bus 1, unlike the same slot on strip 1.
             auto& slot = c.gtr().sendSlots->front();
             slot.state = SendSlotState::occupiedUnknownDestination;
             slot.levelRaw = 0.5;
             slot.levelDescription = "-6 dB";
             slot.bypassed = false;
             slot.destinationDisplay = "Bus 7";
             c.sections["inputs"][0]["bus"] = 1;
         },
         false},
        {"an unreadable input slot elsewhere",
         [](InputCase& c) { c.capture.channelStrips[2].inputObservation = InputSlotObservation{}; }, false},
        {"an approved name equal to the track's name", [](InputCase& c) { c.names = {{"a", "Gtr"}}; }, true},
        {"an approved rename the verified rename accepts", [](InputCase& c) { c.names = {{"a", "Lead"}}; }, true},
        {"an approved rename the verified rename refuses",
         [](InputCase& c) {
             c.names = {{"a", "Lead"}};
             // Replaces the check the rig supplies. The previous row has the same approved name
             // and the rig's own check, so the answer alone turns the result.
             c.renameCheck = [](const auto&, const auto&) { return false; };
         },
         false},
        {"an approved name of another target", [](InputCase& c) { c.names = {{"b", "Gtr"}}; }, false},
        {"two inputs listed",
         [](InputCase& c) {
             // The second input needs a declared target to refer to, so both sections grow. The
             // goal is then refused for having two inputs, not for an unknown handle.
             c.sections["targets"].push_back({{"handle", "b"}, {"track_ref", "trk_2"}});
             c.sections["inputs"].push_back({{"target", "b"}, {"bus", 3}});
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        InputCase c;
        row.bend(c);
        auto goal = c.goal();
        ASSERT_EQ(goal.has_value(), row.captured);
        if (!goal) continue;
        // Holds for the captured rows alike, since none of them changes the input that was read,
        // only the one wanted.
        EXPECT_EQ(goal->before, 1);
        EXPECT_EQ(goal->sink, OutputAssignment::stereoOutput());
        // The goal must hold the binding of this very input slot, because a later step acts on
        // that control.
        EXPECT_EQ(goal->control, *c.gtr().inputSlotBinding);
    }
}

// An input and an output may be listed together only if the input stays and the output really
// changes. The three calls reuse one case and change one side at a time.
TEST(ApprovedRepairInputGoal, AnOutputBesideAnUnchangedInputMustChangeFromTheSink) {
    InputCase c;
    // Equal to the bus already read, so the input is merely confirmed and the output may move from
    // stereo to the pair 3 and 4.
    c.sections["inputs"][0]["bus"] = 1;
    c.sections["outputs"] = output({{"output", {{"kind", "physical"}, {"ports", {3, 4}}}}});
    EXPECT_TRUE(c.goal()) << "stereo output to a physical pair, input kept on bus 1";
    c.sections["inputs"][0]["bus"] = 2;
    EXPECT_FALSE(c.goal()) << "an input change beside an output";
    // Put back to bus 1 so that the last refusal comes from the output, which asks for the stereo
    // output the track already has.
    c.sections["inputs"][0]["bus"] = 1;
    c.sections["outputs"] = output({{"output", {{"kind", "stereo_output"}}}});
    EXPECT_FALSE(c.goal()) << "an output that does not change";
}

// ---- Send goal ----

// Gtr's send slot 0 on Bus 2, level 0, not bypassed, post-fader; slot 1 empty.
struct SendCase : RoutingGoalRig {
    // Shared between the case and the read stored in the report, so a bend can change the ordinal
    // through the case after the read has been stored.
    std::shared_ptr<AXLogicProElements::AssignedSendMenuControl> control =
        std::make_shared<AXLogicProElements::AssignedSendMenuControl>();
    // Builds the one send that can be captured. The slot gives state, level and bypass; its
    // destination counts as unknown until the checked read added below supplies it.
    SendCase() {
        auto& slot = gtr().sendSlots->front();
        slot.state = SendSlotState::occupiedUnknownDestination;
        slot.levelRaw = 0.0;
        slot.bypassed = false;
        slot.destinationDisplay = "Bus 2";
        sync();
        control->ordinal = 0;
        // The 0 after the assignment is the send ordinal. It is what tells this read from a main
        // output's, and sendRead searches for it.
        fresh().checkedOutputs.push_back(SPO::HeldCheckedOutput{strip(0), OutputAssignment::busNumber(2), 0,
                                                                std::vector<std::string>{"Post Fader"}, std::nullopt,
                                                                std::nullopt, control});
        mainOutput(OutputAssignment::stereoOutput());
        sections["sends"] = {{{"target", "a"}, {"observed_ordinal", 0}, {"bus", 5}}};
    }
    // Returns the read itself, so a bend edits it in place. Not finding one means the case was
    // built wrongly, hence an exception and not an empty result.
    SPO::HeldCheckedOutput& sendRead() {
        for (auto& o : fresh().checkedOutputs)
            if (o.sendOrdinal) return o;
        throw std::logic_error("no send read");
    }
    std::optional<ASR::SendTask> goal() { return ASR::captureSendTask(policy(), names, capture, request, renameCheck); }
};

// Starts from a send that is captured and disturbs one condition in most rows. Where a row
// combines several edits, they are needed to reach a situation that is allowed or refused as a
// whole.
TEST(ApprovedRepairSendGoal, OnlyOneQuietPostFaderSendIsCaptured) {
    struct Row {
        const char* name;
        std::function<void(SendCase&)> bend;
        bool captured;
    };
    // Makes a bend that replaces the sends section with one entry for slot 0. The fields are
    // captured by value because the bend outlives the argument it was made from.
    auto send = [](const json& fields) {
        return [fields](SendCase& c) {
            c.sections["sends"] = json::array({merged({{"target", "a"}, {"observed_ordinal", 0}}, fields)});
        };
    };
    // Changes only the assignment in the checked read. The slot goes on displaying "Bus 2", so a
    // changed result shows that the checked read decides.
    auto before = [](OutputAssignment assignment) { return [assignment](SendCase& c) { c.sendRead().assignment = assignment; }; };
    // The level must be exactly 0, as 0.0001 is already refused, and bypass must be read as off,
    // not merely unread. The strip needs two slots with one of them occupied. The checked titles
    // must be a single post-fader title, in English or Korean; one more title beside it refuses
    // the goal. A send read on bus 0 or bus 257 is refused, and a send already on the wanted bus
    // is captured, which leaves it to the planner to find nothing to do.
    const std::vector<Row> rows = {
        {"bus 2 to a received bus 5", [](SendCase&) {}, true},
        {"the saga feature off", [](SendCase&) { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }, false},
        {"two approved names", [](SendCase& c) { c.names = {{"a", "x"}, {"a", "y"}}; }, false},
        {"two sends",
         [](SendCase& c) { c.sections["sends"].push_back({{"target", "a"}, {"observed_ordinal", 1}, {"bus", 5}}); }, false},
        {"a physical-slot selector",
         [](SendCase& c) { c.sections["sends"] = {{{"target", "a"}, {"physical_slot", 0}, {"bus", 5}}}; }, false},
        {"an output beside the send", [](SendCase& c) { c.sections["outputs"] = output({{"bus", 5}}); }, false},
        {"an input listed and a bus destination",
         [](SendCase& c) { c.sections["inputs"] = {{{"target", "a"}, {"bus", 1}}}; }, false},
        {"an input listed and a physical destination from the stereo output",
         [send, before](SendCase& c) {
             // A listed input beside a bus destination is refused in the row above. Here the
             // destination is a physical pair and the send is read on the stereo output, and with
             // both in place the listed input is accepted.
             c.sections["inputs"] = {{{"target", "a"}, {"bus", 1}}};
             send({{"output", {{"kind", "physical"}, {"ports", {3, 4}}}}})(c);
             before(OutputAssignment::stereoOutput())(c);
         },
         true},
        {"a bus nobody receives", send({{"bus", 4}}), false},
        {"the send already on the bus", send({{"bus", 2}}), true},
        {"the send from bus 0", [before](SendCase& c) { before(OutputAssignment::busNumber(0))(c); }, false},
        {"the send from bus 257", [before](SendCase& c) { before(OutputAssignment::busNumber(257))(c); }, false},
        {"a removal of a bus send", send({{"remove", true}}), false},
        {"a removal of a stereo-output send",
         [send, before](SendCase& c) {
             // The same removal is refused while the send is on a bus. The read has to change as
             // well for it to be captured.
             send({{"remove", true}})(c);
             before(OutputAssignment::stereoOutput())(c);
         },
         true},
        {"a level of 0.0001", [](SendCase& c) { c.gtr().sendSlots->front().levelRaw = 0.0001; }, false},
        {"an unknown bypass", [](SendCase& c) { c.gtr().sendSlots->front().bypassed.reset(); }, false},
        {"bypassed", [](SendCase& c) { c.gtr().sendSlots->front().bypassed = true; }, false},
        {"three slots", [](SendCase& c) { c.gtr().sendSlots->push_back(c.gtr().sendSlots->back()); }, false},
        {"one slot", [](SendCase& c) { c.gtr().sendSlots->pop_back(); }, false},
        {"two occupied slots",
         [](SendCase& c) { c.gtr().sendSlots->back() = c.gtr().sendSlots->front(); }, false},
        {"Post Fader and one more title",
         [](SendCase& c) { c.sendRead().sendNonRoutingChecks = std::vector<std::string>{"Post Fader", "Mute"}; }, false},
        {"the Korean post-fader title",
         [](SendCase& c) { c.sendRead().sendNonRoutingChecks = std::vector<std::string>{"포스트 페이더"}; }, true},
        {"a pre-fader send",
         [](SendCase& c) { c.sendRead().sendNonRoutingChecks = std::vector<std::string>{"Pre Fader"}; }, false},
        {"no send control", [](SendCase& c) { c.sendRead().sendControl = nullptr; }, false},
        {"a send control of another slot", [](SendCase& c) { c.control->ordinal = 1; }, false},
        {"an approved rename with a bus change", [](SendCase& c) { c.names = {{"a", "Lead"}}; }, true},
        {"an approved name equal to the track's", [](SendCase& c) { c.names = {{"a", "Gtr"}}; }, false},
        {"an approved name of another target", [](SendCase& c) { c.names = {{"b", "Lead"}}; }, false},
        {"an occluded census",
         [](SendCase& c) {
             // Both boundaries are set alike, so they still agree and the occlusion itself is the
             // cause. The next row tests boundaries that disagree.
             c.capture.before.axOccluded = true;
             c.capture.after.axOccluded = true;
         },
         false},
        {"boundaries that differ", [](SendCase& c) { c.capture.after.occlusionRevision = 9; }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, for the same reason as in the output table: the row with the
        // feature off clears a process-wide variable, and captured rows follow it.
        SendCase c;
        row.bend(c);
        auto goal = c.goal();
        ASSERT_EQ(goal.has_value(), row.captured);
        if (!goal) continue;
        // Built from the handle and the ordinal, "a" and 0, so it stays the same whichever
        // destination is wanted.
        EXPECT_EQ(goal->goalID, "send.target.a.ordinal.0");
        EXPECT_EQ(goal->ordinal, 0);
        // The footprint covers the whole strip, the empty slot 1 included, so a change in a slot
        // the goal does not touch can be noticed too.
        EXPECT_EQ(goal->footprint, *c.gtr().sendSlots);
    }
}

// ---- Step planners ----

TEST(ApprovedRepairStepPlanners, StepsAreWrittenByteForByte) {
    RoutingGoalRig rig;
    rig.sections["outputs"] = output({{"bus", 5}});
    auto step = ASR::planOutputStep(rig.policy(), rig.names, rig.capture, rig.request);
    ASSERT_TRUE(step);
    // Object keys come out in alphabetical order at each depth, while required_invariants keeps
    // the order the planner gave it.
    EXPECT_EQ(*writeJSON(*step, true),
              R"({"after":{"kind":"bus","number":5},"before":{"kind":"bus","number":2},"blocked_reasons":[],)"
              R"("dependencies":[],"id":"output_a","kind":"local_output","mixer_ref":"mix_G",)"
              R"("required_invariants":["captured_track_strip_pair","local_strip_footprint","checked_output_readback",)"
              R"("conditional_original_header_inverse"],"target_ref":"trk_G"})");

    SendCase send;
    // The send step names its slot by observed_ordinal and records level, bypass and mode in
    // "before", which the output step has no need of.
    auto sendStep = ASR::planSendStep(send.policy(), send.names, send.capture, send.request, send.renameCheck);
    ASSERT_TRUE(sendStep);
    // The level was set as 0.0 and has to be written as 0; the comparison covers the form of
    // numbers as well.
    EXPECT_EQ(*writeJSON(*sendStep, true),
              R"({"after":{"kind":"bus","number":5},"before":{"bypassed":false,"kind":"bus","level_raw":0,)"
              R"("mode":"post_fader","number":2},"blocked_reasons":[],"dependencies":[],"id":"send_a",)"
              R"("kind":"local_send_output","mixer_ref":"mix_G","observed_ordinal":0,"required_invariants":)"
              R"(["captured_track_strip_pair","original_send_control","checked_send_readback",)"
              R"("conditional_owned_send_inverse"],"target_ref":"trk_G"})");
    // planSendStep and unchangedSendGoalID complement each other. A send from bus 2 to 5 gives a
    // step and no id; once the policy wants bus 2, it gives the id and no step.
    EXPECT_FALSE(ASR::unchangedSendGoalID(send.policy(), send.names, send.capture, send.request, send.renameCheck));
    send.sections["sends"][0]["bus"] = 2;
    EXPECT_FALSE(ASR::planSendStep(send.policy(), send.names, send.capture, send.request, send.renameCheck));
    EXPECT_EQ(ASR::unchangedSendGoalID(send.policy(), send.names, send.capture, send.request, send.renameCheck),
              "send.target.a.ordinal.0");
    // The bus is taken out first, so the entry asks for a removal and nothing else.
    send.sections["sends"][0].erase("bus");
    send.sections["sends"][0]["remove"] = true;
    // Needed for the removal to be captured at all, since a send read on a bus refuses it.
    send.sendRead().assignment = OutputAssignment::stereoOutput();
    auto removal = ASR::planSendStep(send.policy(), send.names, send.capture, send.request, send.renameCheck);
    ASSERT_TRUE(removal);
    EXPECT_EQ((*removal)["kind"], "local_send_removal");
    // A removal has no destination to write, so "after" holds a kind of its own.
    EXPECT_EQ((*removal)["after"], (json{{"kind", "no_send"}}));

    InputCase input;
    // The input planner takes the rename check as the send planner does; the output planner is
    // called without one.
    auto inputStep = ASR::planInputAssignmentStep(input.policy(), input.names, input.capture, input.request,
                                                  input.renameCheck);
    ASSERT_TRUE(inputStep);
    EXPECT_EQ(*writeJSON(*inputStep, true),
              R"({"after":{"kind":"bus","number":2},"before":{"kind":"bus","number":1},"blocked_reasons":[],)"
              R"("dependencies":[],"id":"input_a","kind":"input_assignment","mixer_ref":"mix_G",)"
              R"("required_invariants":["captured_track_strip_pair","original_input_control","local_strip_footprint",)"
              R"("checked_input_readback","conditional_owned_input_inverse"],"target_ref":"trk_G"})");
    // The capture still yields a goal for an equal bus, as the input table shows, so it is the
    // planner that drops the step.
    input.sections["inputs"][0]["bus"] = 1;
    EXPECT_FALSE(ASR::planInputAssignmentStep(input.policy(), input.names, input.capture, input.request,
                                              input.renameCheck))
        << "equal buses: the goal is met";
}

// A routing step waits for the rename of its target when there is one. Whether there is one
// depends on the bytes of the two names and not on how they look.
TEST(ApprovedRepairStepPlanners, ARenameDependencyOnlyWhenTheNameDiffersByteForByte) {
    // Both display the same word. In UTF-8 the first ends in the two bytes C3 A9, the second in 65
    // CC 81, so a comparison that normalises would call them equal and lose the dependency.
    const std::string composed = "Caf\u00e9", decomposed = "Cafe\u0301";
    struct Row {
        const char* name;
        std::string current;
        std::string approved;
        json dependencies;
    };
    // "name_a" is the id of the rename step for handle "a". The third row expects it although the
    // two names cannot be told apart on screen.
    for (const Row& row : {Row{"the same name", "Gtr", "Gtr", json::array()},
                           Row{"a rename", "Gtr", "Lead", json({"name_a"})},
                           Row{"only canonically equal", composed, decomposed, json({"name_a"})}}) {
        SCOPED_TRACE(row.name);
        InputCase input;
        input.capture.tracks[0].name = row.current;
        input.sync();
        input.names = {{"a", row.approved}};
        auto inputStep = ASR::planInputAssignmentStep(input.policy(), input.names, input.capture, input.request,
                                                      input.renameCheck);
        ASSERT_TRUE(inputStep);
        EXPECT_EQ((*inputStep)["dependencies"], row.dependencies);

        RoutingGoalRig rig;
        rig.capture.tracks[0].name = row.current;
        // A physical pair to the stereo output is chosen because it may stand beside an approved
        // name. The rig's bus 2 to bus 5 would be refused as soon as a name is given.
        rig.mainOutput(OutputAssignment::physicalPair(1, 2));
        rig.sections["outputs"] = output({{"output", {{"kind", "stereo_output"}}}});
        rig.names = {{"a", row.approved}};
        auto outputStep = ASR::planOutputStep(rig.policy(), rig.names, rig.capture, rig.request);
        ASSERT_TRUE(outputStep);
        // Both planners are held to the same expectation, so they cannot drift apart in how they
        // compare names.
        EXPECT_EQ((*outputStep)["dependencies"], row.dependencies);
    }
}

// ---- Goal shapes ----

TEST(ApprovedRepairGoalCapture, APolicyYieldsOneShapeOrNothing) {
    // Looks at the combined result: which of output, input, send and names are filled for a given
    // policy. A part that is asked for and cannot be captured voids the whole result instead of
    // being left out.
    struct Row {
        const char* name;
        Bend bend;
        std::function<bool(const ASR::CapturedGoals&)> shape; // nullptr: nothing
    };
    const std::vector<Row> rows = {
        {"an output change",
         [](RoutingGoalRig& r) { r.sections["outputs"] = output({{"bus", 5}}); },
         [](const ASR::CapturedGoals& g) { return g.output && !g.input && !g.send && g.names.empty(); }},
        {"an output that cannot be captured",
         [](RoutingGoalRig& r) { r.sections["outputs"] = output({{"bus", 4}}); }, nullptr},
        {"an input listed but not captured",
         [](RoutingGoalRig& r) { r.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}}; }, nullptr},
        {"an input change",
         [](RoutingGoalRig& r) {
             // The previous row asks for the same input without these two lines and gets nothing.
             // The track has to listen to a bus and play to the stereo output first.
             r.gtrInput("Bus 1", InputAssignment::bus(1));
             r.mainOutput(OutputAssignment::stereoOutput());
             r.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}};
         },
         [](const ASR::CapturedGoals& g) { return g.input && !g.output && g.document == g.input->pair.track.document; }},
        {"an input kept beside an output change",
         [](RoutingGoalRig& r) {
             // The wanted bus equals the one read, which is what lets the output change beside it.
             r.gtrInput("Bus 1", InputAssignment::bus(1));
             r.mainOutput(OutputAssignment::stereoOutput());
             r.sections["inputs"] = {{{"target", "a"}, {"bus", 1}}};
             r.sections["outputs"] = output({{"output", {{"kind", "physical"}, {"ports", {3, 4}}}}});
         },
         [](const ASR::CapturedGoals& g) { return g.input && g.output; }},
        {"names left as they are",
         [](RoutingGoalRig& r) { r.names = {{"a", "Gtr"}}; },
         [](const ASR::CapturedGoals& g) { return g.names.size() == 1 && !g.renameCapture && !g.selectionOrigin; }},
        {"one rename",
         [](RoutingGoalRig& r) { r.names = {{"a", "Lead"}}; },
         [](const ASR::CapturedGoals& g) {
             // A real rename fills renameCapture; the row above, where the approved name is
             // already in place, has the name entry without it. selectionOrigin stays empty here
             // and is filled in the row with two renames.
             return g.names.size() == 1 && g.names[0].before == "Gtr" && g.renameCapture && !g.selectionOrigin;
         }},
        {"a rename with an output change",
         [](RoutingGoalRig& r) {
             // The rig's default bus output would not allow a rename beside a move to another bus,
             // so the track is put on a physical pair first.
             r.mainOutput(OutputAssignment::physicalPair(1, 2));
             r.sections["outputs"] = output({{"output", {{"kind", "stereo_output"}}}});
             r.names = {{"a", "Lead"}};
         },
         [](const ASR::CapturedGoals& g) { return g.names.size() == 1 && g.output; }},
        {"two renames with one track selected",
         [](RoutingGoalRig& r) {
             // The second target makes two renames. The goal then records the selection it started
             // from, which works only because a single track is selected.
             r.sections["targets"].push_back({{"handle", "b"}, {"track_ref", "trk_2"}});
             r.names = {{"a", "Lead"}, {"b", "FX"}};
         },
         [](const ASR::CapturedGoals& g) { return g.names.size() == 2 && g.selectionOrigin; }},
        {"two renames with two tracks selected",
         [](RoutingGoalRig& r) {
             r.sections["targets"].push_back({{"handle", "b"}, {"track_ref", "trk_2"}});
             r.names = {{"a", "Lead"}, {"b", "FX"}};
             // With two tracks selected there is no single origin, and the same two renames yield
             // nothing.
             r.capture.tracks[1].selectionReadback = true;
         },
         nullptr},
        {"a rename the verified rename refuses",
         [](RoutingGoalRig& r) {
             r.names = {{"a", "Lead"}};
             r.renameCheck = [](const auto&, const auto&) { return false; };
         },
         nullptr},
        {"a policy naming no project",
         [](RoutingGoalRig& r) {
             // Erased from the sections, so it is gone from the policy and from the document,
             // which is assembled after the bend.
             r.sections.erase("project_ref");
             r.names = {{"a", "Lead"}};
         },
         nullptr},
        {"a stale project issuance",
         [](RoutingGoalRig& r) {
             // The approved name is the current one, so nothing would change, and the goals are
             // still refused: the project's identity has to be fresh even then.
             r.capture.projectIssuance = ProjectIssuance{ProjectIssuance::Stale{}};
             r.names = {{"a", "Gtr"}};
         },
         nullptr},
        {"a name for only one of two targets",
         [](RoutingGoalRig& r) {
             // Names are given for all targets or not at all. With "b" declared and unnamed, the
             // rename of "a" is not captured alone.
             r.sections["targets"].push_back({{"handle", "b"}, {"track_ref", "trk_2"}});
             r.names = {{"a", "Lead"}};
         },
         nullptr},
        {"nothing asked at all", [](RoutingGoalRig& r) { r.sections["targets"] = json::array(); }, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoutingGoalRig rig;
        row.bend(rig);
        // Put together after the bend so that the document and the policy built from the rig
        // describe the same sections.
        json document = {{"schema", "corvane_repair_policy.v1"}};
        document.update(rig.sections);
        auto goals =
            ASR::captureGoalsFromPopulation(rig.policy(), document, rig.names, rig.capture, rig.request, rig.renameCheck);
        ASSERT_EQ(goals.has_value(), row.shape != nullptr);
        // Also protects the call below: an empty std::function would throw if it were called.
        if (!goals) continue;
        EXPECT_TRUE(row.shape(*goals));
        EXPECT_EQ(goals->projectRef.rawValue, "prj_1");
    }
}

// Runs the same construction with 16 and 17 names. The success at 16 shows that the setup is
// sound, so the count alone explains the refusal at 17.
TEST(ApprovedRepairGoalCapture, SeventeenChangingNamesAreTooMany) {
    for (int count : {16, 17}) {
        SCOPED_TRACE(count);
        RoutingGoalRig rig;
        // Drops the rig's own target, so the number of targets equals count.
        rig.sections["targets"] = json::array();
        for (int i = 0; i < count; ++i) {
            const std::string ref = "trk_N" + std::to_string(i);
            // Each track gets a strip reference of its own; a shared one would make the pairing
            // ambiguous.
            rig.addTrack("T" + std::to_string(i), ref, false, "Input 1", InputAssignment::physical({1}),
                         "mix_N" + std::to_string(i));
            rig.sections["targets"].push_back({{"handle", "n" + std::to_string(i)}, {"track_ref", ref}});
            // "T0" becomes "New 0" and so on, so all the names really change and count towards the
            // limit.
            rig.names.push_back({"n" + std::to_string(i), "New " + std::to_string(i)});
        }
        // Orders the names by target as text, which is not the order of the loop: "n10" comes
        // before "n2".
        std::sort(rig.names.begin(), rig.names.end(),
                  [](const auto& a, const auto& b) { return a.target < b.target; });
        json document = {{"schema", "corvane_repair_policy.v1"}};
        document.update(rig.sections);
        auto goals =
            ASR::captureGoalsFromPopulation(rig.policy(), document, rig.names, rig.capture, rig.request, rig.renameCheck);
        EXPECT_EQ(goals.has_value(), count == 16);
    }
}

// Showing or hiding the Mixer is a goal by itself. It tolerates names that stay as they are, but
// no rename, and needs a complete record of how to get back to the present view.
TEST(ApprovedRepairGoalCapture, MixerVisibilityNeedsExactlyItsKeyAndAStoppedTransport) {
    struct Row {
        const char* name;
        // Receives the document as well as the rig, because one row adds a key that the policy's
        // sections do not have.
        std::function<void(RoutingGoalRig&, json&)> bend;
        bool captured;
    };
    const std::vector<Row> rows = {
        {"hiding the shown Mixer", [](RoutingGoalRig&, json&) {}, true},
        {"with names left as they are",
         [](RoutingGoalRig& r, json&) {
             // The empty target list set below is replaced here so that the name has a target to
             // belong to.
             r.sections["targets"] = {{{"handle", "a"}, {"track_ref", "trk_G"}}};
             r.names = {{"a", "Gtr"}};
         },
         true},
        {"while playing",
         [](RoutingGoalRig& r, json&) { r.fresh().presentationObservation->isPlaying = true; }, false},
        {"presentation with a second key",
         [](RoutingGoalRig&, json& document) { document["presentation"]["x"] = 1; }, false},
        {"a focus that cannot be restored",
         [](RoutingGoalRig& r, json&) { r.fresh().presentationBinding->finalVisibilityFocusQualified = false; }, false},
        {"no navigation baseline",
         [](RoutingGoalRig& r, json&) { r.fresh().presentationBinding->navigationBaseline = nullptr; }, false},
        {"a rename beside it",
         [](RoutingGoalRig& r, json&) {
             // The same target as in the accepted row above; only the approved name differs from
             // the current one.
             r.sections["targets"] = {{{"handle", "a"}, {"track_ref", "trk_G"}}};
             r.names = {{"a", "Lead"}};
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoutingGoalRig rig;
        rig.sections["targets"] = json::array();
        // The rig shows the Mixer, so false asks for a change.
        rig.sections["presentation"] = {{"mixer_visible", false}};
        // Filled in completely, so the first row is captured. The rows then take away single
        // parts, such as the navigation baseline or the qualified focus.
        SPO::PresentationBinding binding;
        binding.window = rig.window;
        binding.document = rig.document;
        binding.navigationBaseline = std::make_shared<SPO::MixerNavigationBaseline>();
        binding.transport = SPO::PresentationBinding::Transport{rig.window, rig.window, rig.window, false, false};
        binding.pid = 1;
        binding.app = rig.window;
        binding.focus = rig.tree.createElement(9, "AXTextField");
        binding.finalVisibilityFocusQualified = true;
        // Stored before the bend runs, because the bends reach into the stored copy; later changes
        // to the local variable would have no effect.
        rig.fresh().presentationBinding = binding;
        json document = {{"schema", "corvane_repair_policy.v1"}};
        document.update(rig.sections);
        // Here the document is built before the bend, unlike in the shape test, since the bend may
        // edit it.
        row.bend(rig, document);
        // Only the targets are carried over again. A bend may have changed them in the sections,
        // but repeating the full update would overwrite the extra presentation key that one row
        // adds.
        document.update({{"targets", rig.sections["targets"]}});
        auto goals =
            ASR::captureGoalsFromPopulation(rig.policy(), document, rig.names, rig.capture, rig.request, rig.renameCheck);
        ASSERT_EQ(goals.has_value(), row.captured);
        if (!goals) continue;
        // The goal keeps both states, shown before and hidden after, so the change can be undone
        // from the goal alone.
        ASSERT_TRUE(goals->mixer);
        EXPECT_TRUE(goals->mixer->before);
        EXPECT_FALSE(goals->mixer->desired);
        // Names that stay as they are remain part of the goal: one in the row that gives a name,
        // none in the first.
        EXPECT_EQ(goals->names.size(), rig.names.size());
    }
}

} // namespace
} // namespace corvane::testing
