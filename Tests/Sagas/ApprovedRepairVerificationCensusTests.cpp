// The final verification's two reads on a simulated Logic Pro: the Mixer as a fresh verification
// navigation finds it under the Mixer goal's recorded transport, and the output goal's evidence,
// which alone records whether the approved output is in place.

#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/Plugins/PopupMenuSampling.hpp"
#include "Sagas/TrackOrderRig.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"

namespace corvane::testing::trackorder {
namespace {

using AC = AccessibilityChannel;

// The Mixer goal recorded with its transport, which the census is read under.
struct MixerCensusRepair : MixerGoalRepair {
    // Each pointer and optional is tested before the next one is followed. A failure is recorded
    // without ending the test, so the tests assert m.repair once more before they read.
    MixerCensusRepair() { EXPECT_TRUE(repair && repair->mixerTask && repair->mixerTask->binding.transport); }
    // Each call reads the simulated application anew through the rig's runtime, so a test can
    // read, change the model and read again on the same repair.
    std::optional<ASR::ApprovedRepair::VerificationMixerCensus> read() {
        return repair->readVerificationMixerCensus(rig.census.logic);
    }
    void mutate(const std::function<void(simlogic::Model&)>& change) { rig.census.sim.app().mutate(change); }
};

TEST(ApprovedRepairVerificationCensus, ReadsTheMixerAsItIsAndOnlyReads) {
    MixerCensusRepair m;
    ASSERT_TRUE(m.repair);
    // Taken after the fixture is built, so the comparison below leaves out whatever the setup
    // wrote and covers the one read in between.
    const auto writes = m.rig.census.writes();
    const auto hidden = m.read();
    ASSERT_TRUE(hidden);
    // A hidden Mixer is a successful answer with visible false and no element. That is not the
    // same as the empty optional, which means that a proof failed and nothing is known about the
    // Mixer.
    EXPECT_FALSE(hidden->visible);
    EXPECT_FALSE(hidden->mixer);
    EXPECT_EQ(m.rig.census.writes(), writes) << "the census only reads";

    m.mutate([](simlogic::Model& model) { model.windows.mixer = true; });
    const auto shown = m.read();
    ASSERT_TRUE(shown) << "the Mixer shown as the goal approved it";
    EXPECT_TRUE(shown->visible);
    ASSERT_TRUE(shown->mixer);
    // Compared with the simulated application's own element, so the census has to return the Mixer
    // itself and not merely some element.
    EXPECT_EQ(shown->mixer, m.rig.census.sim.app().element("mixer"));
}

TEST(ApprovedRepairVerificationCensus, EachFailedProofAnswersNothing) {
    using Bend = std::function<void(MixerCensusRepair&)>;
    // The rows fall into three kinds: the goal or its recorded transport is missing or altered,
    // the application has moved on, or the project epoch or the request no longer stands. Each one
    // alone is enough to leave the read without an answer.
    const std::vector<std::pair<const char*, Bend>> rows = {
        {"no Mixer goal", [](MixerCensusRepair& m) { m.repair->mixerTask.reset(); }},
        {"no transport recorded with the goal", [](MixerCensusRepair& m) { m.repair->mixerTask->binding.transport.reset(); }},
        {"another transport recorded",
         [](MixerCensusRepair& m) {
             auto& transport = *m.repair->mixerTask->binding.transport;
             // The recorded play control is replaced with the record control. A transport is still
             // present, unlike in the row before, but it no longer matches the one on screen, so
             // presence alone is not enough.
             transport.play = transport.record;
         }},
        {"Logic Pro playing", [](MixerCensusRepair& m) { m.mutate([](simlogic::Model& model) { model.transport.playing = true; }); }},
        {"Logic Pro recording",
         [](MixerCensusRepair& m) { m.mutate([](simlogic::Model& model) { model.transport.recording = true; }); }},
        {"the project reopened", [](MixerCensusRepair& m) { m.rig.registry->advanceProjectEpoch(); }},
        {"the request cancelled", [](MixerCensusRepair& m) { m.rig.census.request.requestCancellation(); }},
        {"focus moved into a track name field",
         [](MixerCensusRepair& m) { m.rig.census.sim.app().editTrackName("Alpha"); }},
    };
    for (const auto& [name, bend] : rows) {
        SCOPED_TRACE(name);
        MixerCensusRepair m;
        ASSERT_TRUE(m.repair);
        // Shows that the census answers for this very repair before the bend, so the failure that
        // follows has one cause.
        ASSERT_TRUE(m.read()) << "untouched";
        bend(m);
        EXPECT_FALSE(m.read());
    }
}

TEST(ApprovedRepairVerificationCensus, TheFocusRoleIsAskedOnlyOfAGoalThatChangesTheMixer) {
    // Focus on the main window, which is neither a group nor a list (nor a text being edited), as
    // the goal recorded it: the census refuses for a goal that shows the Mixer and reads for one that
    // leaves it as it was.
    for (const bool changes : {true, false}) {
        SCOPED_TRACE(changes ? "shows the Mixer" : "leaves the Mixer hidden");
        MixerCensusRepair m;
        ASSERT_TRUE(m.repair);
        ASSERT_TRUE(m.read()) << "focus where the census left it";
        m.mutate([](simlogic::Model& model) { model.ui.focusedField = "main"; });
        // The recorded focus is moved along with the live one. If they differed, the refusal could
        // come from the focus having moved, and the test would say nothing about the role of the
        // focused element.
        m.repair->mixerTask->binding.focus = m.rig.census.sim.app().element("main");
        // With desired equal to before, the goal no longer changes the Mixer, and the role of the
        // focus is not asked for. The focus itself is the same in both runs.
        if (!changes) m.repair->mixerTask->desired = m.repair->mixerTask->before;
        // The two runs must differ: no answer for the goal that shows the Mixer, an answer for the
        // one that leaves it hidden.
        EXPECT_EQ(m.read().has_value(), !changes);
    }
}

TEST(ApprovedRepairVerificationCensus, ASortGoalMustStillHoldItsOrder) {
    MixerCensusRepair m;
    ASSERT_TRUE(m.repair);
    // The sort goal starts with its flags clear, so the captured order is expected and the census
    // still answers. Marking the sort applied without moving a track then makes the shown order
    // the wrong one.
    m.addSortTask();
    EXPECT_TRUE(m.read()) << "the captured order holds";
    m.repair->sortAttempted = m.repair->sortApplied = true;
    EXPECT_FALSE(m.read()) << "the policy's order is expected and not shown";
}

// An output goal Bus 2 -> Bus 5 on the selected track's held pair, from a census in which every track
// is paired with its strip, with Aux 2 and Aux 5 receiving the two buses.
inline simlogic::Model busScene() {
    return assoctest::heldScene([](simlogic::Model& m) {
        for (const char* bus : {"2", "5"}) {
            simlogic::Track aux;
            aux.name = std::string("Aux ") + bus;
            aux.type = simlogic::TrackType::aux;
            m.tracks.push_back(aux);
        }
        // Routing is keyed by track id, so the two new aux tracks need their ids before the loop
        // below fills the map.
        m.assignIds();
        for (auto& t : m.tracks) {
            // Bass feeds Bus 2, which Aux 2 receives, and Aux 5 already listens on Bus 5. Both the
            // present output and the wanted one therefore have a receiver.
            if (t.name == "Bass") m.mixer.routing[t.id].output = "Bus 2";
            if (t.name == "Aux 2") m.mixer.routing[t.id].input = "Bus 2";
            if (t.name == "Aux 5") m.mixer.routing[t.id].input = "Bus 5";
        }
    });
}

// Takes the census, finds the selected track's pair, builds the repair around it and gives the
// plan its single output step. The constructor returns early when the census or the pair is
// missing, leaving repair and source empty, so the tests assert both before anything else.
struct OutputEvidenceRepair {
    TrackOrderRig rig{freshcensus::associationCaptureScene, busScene()};
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::optional<ASR::SelectionPair> source;

    OutputEvidenceRepair() {
        // Set before the census is taken, because the pairs searched below come from the
        // association part of the capture.
        rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations};
        if (!rig.take()) return;
        // Looks for the pair whose header is the one bound to a track that read back as selected.
        // The comparison with an optional holding true turns down an unknown selection as well as
        // a false one. The loops do not stop at a match, so a later match would replace an earlier
        // one.
        for (const auto& track : rig.capture->tracks)
            for (const auto& pair : rig.capture->freshPopulation->selectionAssociations)
                if (track.physicalBinding && pair.track.header == track.physicalBinding->header &&
                    track.selectionReadback == std::optional<bool>(true))
                    source = pair;
        if (!source) return;
        ASR::CompiledRepairInputs inputs;
        inputs.goals.projectRef = TargetReference{rig.projectRef()};
        inputs.goals.document = source->track.document;
        // The goal goes from Bus 2, the output busScene gives Bass, to Bus 5. The track and strip
        // references are plain literals, and the rename test names the same track reference.
        inputs.goals.output = ASR::OutputTask{TargetReference{"trk_source"}, TargetReference{"mix_source"}, *source,
                                              OutputAssignment::busNumber(2), OutputAssignment::busNumber(5),
                                              *rig.capture, "a"};
        inputs.services = {rig.cache, rig.registry, rig.journal};
        repair = ASR::makeApprovedRepair(std::move(inputs));
        // The step is derived from the repair's own output task, so it is the approved one by
        // construction, and a test that wants another step has to alter a copy.
        if (repair) repair->plan.steps = {ASR::outputSagaStep(*repair->outputTask)};
    }
    // Needs a repair whose plan holds its step, which is so whenever the constructor ran to its
    // end; front() has no meaning on an empty plan.
    const SagaStep& step() const { return repair->plan.steps.front(); }

    // The source's output through the verified output read, with its pair held for the read.
    ASR::ApprovedRepair::CanonicalOutputReader nativeRead() {
        // Nothing is read until the returned function is called, so it sees the output of that
        // moment. It captures this and must not outlive the fixture.
        return [this]() -> std::optional<OutputAssignment> {
            // Both scopes are locals of the reader and last until it returns, so the strip and its
            // pair are still held while the popup read below runs.
            AXMixerStripBinding::HeldBindingScope strip(source->strip);
            AXMixerStripBinding::HeldSelectionPairScope pair(*source);
            auto read = AC::routingToolRead({AC::RoutingReadRequest::Kind::stripOutput, 0},
                                            std::make_shared<const AXLogicProElements::Runtime>(rig.census.logic),
                                            {1500, 1000, 2000, 80}, {});
            return AC::runCheckedRoutingPopup(read).assignment;
        };
    }
    // The approved output written through the channel's verified output write, the source held.
    json write(const std::string& destination, const std::string& expected) {
        AXMixerStripBinding::HeldBindingScope strip(source->strip);
        AXMixerStripBinding::HeldSelectionPairScope pair(*source);
        // The write names the output it expects to find as well as the one it wants, so the caller
        // has to know the present state, bus:2 in the one test that writes.
        auto result = AC::setOutputVerified({{"index", "0"}, {"destination", destination}, {"expected_current", expected}},
                                            rig.census.logic, {1500, 1000, 2000, 80},
                                            VerifiedPluginChecks::samplePopupMenuState);
        return json::parse(result.text, nullptr, false);
    }
    // Looks in the simulated model and not through the repair, as an independent check on a write.
    // The track is found by name and its output by id. An unset output gives an empty string, and
    // a missing track gives a text that equals no output.
    std::string shownOutput() {
        const auto model = rig.census.model();
        for (const auto& t : model.tracks)
            if (t.name == "Bass") return model.mixer.routing.at(t.id).output.value_or("");
        return "<no Bass>";
    }
};

TEST(ApprovedRepairOutputEvidence, AfterTheWriteTheAppliedOutputIsRecordedWithItsEvidence) {
    OutputEvidenceRepair o;
    ASSERT_TRUE(o.repair && o.source);
    const auto written = o.write("bus:5", "bus:2");
    ASSERT_EQ(written.value("state", ""), "A") << written.dump();
    ASSERT_EQ(o.shownOutput(), "Bus 5");
    // Set by hand because the write went straight through the channel and not through the repair.
    // The evidence read then sets outputApplied, since an attempt is recorded and Bus 5 is shown.
    o.repair->outputAttempted = true;

    const auto observed = o.repair->readOutputGoalEvidence(o.step(), o.nativeRead());
    ASSERT_TRUE(observed);
    EXPECT_TRUE(o.repair->outputApplied);
    EXPECT_EQ(observed->value, json("bus:5"));
    ASSERT_TRUE(observed->read);
    const auto& evidence = *observed->read;
    EXPECT_EQ(evidence.readSource, SagaReadSource::axOutputMenuCheckmark);
    EXPECT_EQ(evidence.field, "output");
    EXPECT_EQ(evidence.observed, json("bus:5"));
    EXPECT_EQ(evidence.projectReference, std::optional(o.rig.projectRef()));
    EXPECT_EQ(evidence.trackIndex, o.source->track.stableHeaderIndex());
    // Two empty optionals would compare equal in the check above, so the presence of an index is
    // checked on its own.
    EXPECT_TRUE(evidence.trackIndex);
    EXPECT_FALSE(evidence.hostDisplay);
    EXPECT_EQ(observed->evidence, evidence.locator());
    EXPECT_EQ(observed->toJSON()["read"]["read_source"], "ax_output_menu_checkmark") << observed->toJSON().dump();
}

TEST(ApprovedRepairOutputEvidence, AppliedOnlyForAnAttemptedWriteThatShowsTheDesiredOutput) {
    struct Row {
        const char* name;
        const char* shown; // set by hand, no write of the repair
        bool attempted;
        bool renames;
        bool applied;
    };
    // Both conditions are needed. Bus 5 without an attempt does not count as applied, an attempt
    // that left Bus 2 does not either, and only the last row has both.
    const std::vector<Row> rows = {
        {"Bus 5 shows, no write attempted", "Bus 5", false, false, false},
        {"attempted, still Bus 2", "Bus 2", true, false, false},
        {"attempted, Bus 5 shows", "Bus 5", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputEvidenceRepair o;
        ASSERT_TRUE(o.repair && o.source);
        o.rig.census.sim.app().mutate([&](simlogic::Model& m) {
            for (auto& t : m.tracks)
                if (t.name == "Bass") m.mixer.routing[t.id].output = row.shown;
        });
        o.repair->outputAttempted = row.attempted;
        // Starts at the opposite of the expected value, so the read has to write the flag in both
        // directions. In the second row it goes in as true and must come out false.
        o.repair->outputApplied = !row.applied;
        const auto observed = o.repair->readOutputGoalEvidence(o.step(), o.nativeRead());
        ASSERT_TRUE(observed);
        EXPECT_EQ(o.repair->outputApplied, row.applied);
        // The expected value is the shown label in its canonical form, "Bus 5" as "bus:5", whether
        // or not the output counts as applied.
        EXPECT_EQ(observed->value, json(OutputAssignment::parseDisplayLabel(row.shown)->canonicalText()));
    }
}

TEST(ApprovedRepairOutputEvidence, ARenameInThePlanLeavesTheAppliedFlagToTheOutputStep) {
    OutputEvidenceRepair o;
    ASSERT_TRUE(o.repair && o.source);
    // A changing name goal: the rename capture present and a goal whose name differs.
    o.repair->nameGoals = {ASR::NameGoal{TargetReference{"trk_source"}, std::nullopt, "Bass", "Bass DI", o.source->track}};
    o.repair->renameCapture = *o.rig.capture;
    // Makes sure the goal counts as a changing one; without that the flag would follow the
    // ordinary rule and the loop would test something else.
    ASSERT_FALSE(o.repair->changingNameGoals().empty());
    for (const bool applied : {true, false}) {
        // In the first run the flag is true with no attempt recorded. The rule of the test above
        // would clear it there, so its staying true shows that the read left it alone.
        o.repair->outputAttempted = !applied;
        o.repair->outputApplied = applied;
        ASSERT_TRUE(o.repair->readOutputGoalEvidence(o.step(), o.nativeRead()));
        EXPECT_EQ(o.repair->outputApplied, applied) << "untouched";
    }
}

TEST(ApprovedRepairOutputEvidence, NothingWithoutAnAdmittedStepAnOutputGoalOrAReading) {
    {
        OutputEvidenceRepair o;
        ASSERT_TRUE(o.repair && o.source);
        auto other = o.step();
        // The destination alone differs from the approved bus:5. The reader passed along is a
        // working one, so the refusal comes from the step.
        other.params["destination"] = "bus:6";
        o.repair->outputAttempted = true;
        EXPECT_FALSE(o.repair->readOutputGoalEvidence(other, o.nativeRead())) << "not the approved step";
        // Here the step is approved and the reader runs but returns nothing; the next check passes
        // no reader at all. Neither may lead to an answer.
        EXPECT_FALSE(o.repair->readOutputGoalEvidence(o.step(), [] { return std::nullopt; })) << "no reading";
        EXPECT_FALSE(o.repair->readOutputGoalEvidence(o.step(), {})) << "no reader";
        // The plan keeps its step, so o.step() still returns the approved one. The goal is removed
        // last because the checks before it depend on it.
        o.repair->outputTask.reset();
        EXPECT_FALSE(o.repair->readOutputGoalEvidence(o.step(), o.nativeRead())) << "no output goal";
    }
    {
        // The source header gone: the evidence still answers, without a track index.
        OutputEvidenceRepair o;
        ASSERT_TRUE(o.repair && o.source);
        // The output is read while Bass is still there and handed back by a fixed reader after its
        // removal. The missing header can then affect the track index alone and not the value.
        const auto read = o.nativeRead()();
        ASSERT_TRUE(read);
        o.rig.census.sim.app().mutate([](simlogic::Model& m) {
            std::erase_if(m.tracks, [](const simlogic::Track& t) { return t.name == "Bass"; });
        });
        const auto observed = o.repair->readOutputGoalEvidence(o.step(), [read] { return read; });
        ASSERT_TRUE(observed);
        ASSERT_TRUE(observed->read);
        EXPECT_FALSE(observed->read->trackIndex);
        // No write took place in this block, so the value is still the output Bass started with.
        EXPECT_EQ(observed->value, json("bus:2"));
    }
}

} // namespace
} // namespace corvane::testing::trackorder
