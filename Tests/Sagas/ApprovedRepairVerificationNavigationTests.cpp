// The verification Mixer navigation of an approved Mixer visibility repair on a simulated Logic Pro:
// acquired only while the approved order, the project custody, Logic Pro's process, application and
// keyboard focus and the navigation's window, headers and selection are those of the capture; each
// condition bent alone. And the output source association, which only the output task's source asks for.

#include "Sagas/TrackOrderRig.hpp"
#include "SelectionAssociation/HeldSceneFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::trackorder {
namespace {

// acquire reads through the rig's own simulated Logic, so a change made to the rig between two
// calls is what the second call meets.
struct MixerRepair : MixerGoalRepair {
    std::shared_ptr<AccessibilityChannel::OwnedMixerObservationNavigation> acquire(bool skipJournalCheck = true) {
        return repair->acquireVerificationMixerNavigation(rig.census.logic, skipJournalCheck);
    }
};

TEST(ApprovedRepairVerificationNavigation, AcquiredWhereTheMixerGoalWasCaptured) {
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    // This is a reference into the repair's Mixer task, so it is good only while m.repair still
    // holds that task.
    const auto& baseline = *m.repair->mixerTask->binding.navigationBaseline->navigation;
    const auto writes = m.rig.census.writes(); // the census's own navigation
    auto navigation = m.acquire();
    ASSERT_TRUE(navigation);
    EXPECT_EQ(navigation->headers, baseline.headers);
    EXPECT_EQ(navigation->selected, baseline.selected);
    EXPECT_EQ(navigation->document, m.repair->document);
    EXPECT_EQ(m.rig.census.writes(), writes) << "acquisition only reads";
}

TEST(ApprovedRepairVerificationNavigation, EachConditionBentAloneLeavesNoNavigation) {
    using Bend = std::function<void(MixerRepair&)>;
    // A bend gets the whole fixture, so it can reach the recorded binding, the registry, the
    // journal or the simulation. A row that leaves out the last member skips the journal check.
    struct Row {
        const char* name;
        Bend bend;
        bool skipJournalCheck = true;
    };
    const std::vector<Row> rows = {
        {"focus moved into a track name field",
         [](MixerRepair& m) { m.rig.census.sim.app().editTrackName("Alpha"); }},
        {"a binding recorded without a process id", [](MixerRepair& m) { m.repair->mixerTask->binding.pid.reset(); }},
        {"another application element recorded",
         [](MixerRepair& m) { m.repair->mixerTask->binding.app = m.repair->mixerTask->binding.window; }},
        {"focus recorded on another element",
         [](MixerRepair& m) { m.repair->mixerTask->binding.focus = m.repair->mixerTask->binding.window; }},
        {"the project reopened", [](MixerRepair& m) { m.rig.registry->advanceProjectEpoch(); }},
        {"the saga asked to cancel, journal checked",
         [](MixerRepair& m) {
             // The untouched acquire has already passed with the journal checked and no saga
             // begun, so the refusal comes from what is journalled here. The plan is begun first
             // so that there is a saga to cancel.
             m.rig.journal->begin(m.repair->plan);
             m.rig.journal->requestCancellation("repair-1");
         },
         false},
        {"the request cancelled", [](MixerRepair& m) { m.rig.census.request.requestCancellation(); }},
        {"a track added", [](MixerRepair& m) {
             // The new track gives the live window a header that the captured list lacks, while
             // the recorded binding stays as it was.
             m.rig.census.sim.app().mutate([](simlogic::Model& model) {
                 simlogic::Track t;
                 t.name = "Delta";
                 model.tracks.push_back(t);
                 model.assignIds();
             });
         }},
        {"no Mixer goal", [](MixerRepair& m) { m.repair->mixerTask.reset(); }},
    };
    // A bend is not undone, so each row builds its own repair. The first acquire shows that the
    // same journal setting grants a navigation, which leaves the bend as the one cause of the
    // refusal.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MixerRepair m;
        ASSERT_TRUE(m.repair);
        ASSERT_TRUE(m.acquire(row.skipJournalCheck)) << "untouched";
        row.bend(m);
        EXPECT_FALSE(m.acquire(row.skipJournalCheck));
    }
    // This is the same cancellation as in the journal row above, but with the journal check
    // skipped: the saga's cancelled state alone must not block a navigation.
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    m.rig.journal->begin(m.repair->plan);
    m.rig.journal->requestCancellation("repair-1");
    EXPECT_TRUE(m.acquire(true)) << "the restoring checks skip the journal";
}

TEST(ApprovedRepairVerificationNavigation, WithASortTaskTheLiveOrderDecidesAndNothingIsTouched) {
    MixerRepair m;
    ASSERT_TRUE(m.repair);
    m.addSortTask();
    auto navigation = m.acquire();
    ASSERT_TRUE(navigation) << "the captured order holds";
    // The expected headers come from a fresh read of the track order, not from the Mixer baseline,
    // since with a sort task the live order is what counts.
    auto leaf = m.repair->readTrackLeafOrder();
    ASSERT_TRUE(leaf);
    std::vector<AXElement> headers;
    for (const auto& track : leaf->first) headers.push_back(track.physicalBinding->header);
    EXPECT_EQ(navigation->headers, headers);
    // The first navigation is let go so that the next acquire does not run while it is still held.
    navigation.reset();

    // Only the flags change and no track moves: the repair now believes its sort was applied,
    // while the window still shows the captured order.
    m.repair->sortAttempted = m.repair->sortApplied = true;
    const auto writes = m.rig.census.writes();
    EXPECT_FALSE(m.acquire()) << "the policy's order is expected and not shown";
    EXPECT_EQ(m.rig.census.writes(), writes);
}

// A repair whose output goal's source is the selected track's held pair, from a census in which every
// track is paired with its strip (the Mixer shown and following the selection).
struct OutputSourceRepair {
    TrackOrderRig rig{freshcensus::associationCaptureScene, assoctest::heldScene()};
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::vector<ASR::SelectionPair> pairs;

    // The selected track's pair first, then the others.
    OutputSourceRepair() {
        // All three domains are needed: tracks give the headers and the selection, and
        // associations give the pairs matched to them. If the census fails, repair stays null and
        // each test stops at its ASSERT.
        rig.request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations};
        if (!rig.take()) return;
        // Inserting the selected track's pair at the front and the rest at the back gives, for
        // tracks A, B, C with B selected, first A, then B A, then B A C. A selection that could
        // not be read counts as not selected.
        for (const auto& track : rig.capture->tracks)
            for (const auto& pair : rig.capture->freshPopulation->selectionAssociations)
                if (track.physicalBinding && pair.track.header == track.physicalBinding->header)
                    pairs.insert(track.selectionReadback == std::optional<bool>(true) ? pairs.begin() : pairs.end(), pair);
        const std::size_t source = 0;
        // The tests use pairs[1] as the track that is not the source, so one pair is not enough.
        if (pairs.size() < 2) return;
        ASR::CompiledRepairInputs inputs;
        inputs.goals.projectRef = TargetReference{rig.projectRef()};
        inputs.goals.document = pairs[source].track.document;
        inputs.goals.output = ASR::OutputTask{TargetReference{"trk_source"}, TargetReference{"mix_source"},
                                              pairs[source], OutputAssignment::stereoOutput(),
                                              OutputAssignment::busNumber(2), *rig.capture, "a"};
        inputs.services = {rig.cache, rig.registry, rig.journal};
        repair = ASR::makeApprovedRepair(std::move(inputs));
    }
};

TEST(ApprovedRepairOutputSource, OnlyTheOutputTasksSourceHeaderIsHeldAndProven) {
    {
        // Each block builds its own scene, because the later ones overwrite fields of the repair.
        OutputSourceRepair o;
        ASSERT_TRUE(o.repair) << o.pairs.size() << " pairs";
        const auto writes = o.rig.census.writes();
        auto association = o.repair->acquireOutputSourceAssociation(o.pairs[0].track);
        ASSERT_TRUE(association);
        // originalIndex is a position in the association's own header list, and it must land on
        // the source track.
        EXPECT_EQ(association->headers[association->originalIndex], o.pairs[0].track.header);
        EXPECT_EQ(association->mixer, o.pairs[0].strip.mixer);
        EXPECT_EQ(std::count(association->strips.begin(), association->strips.end(), o.pairs[0].strip.strip), 1);
        // The second pair is a genuine one from the same census, so the refusal is about which
        // header the task names and not about a bad binding.
        EXPECT_FALSE(o.repair->acquireOutputSourceAssociation(o.pairs[1].track)) << "another track's header";
        EXPECT_EQ(o.rig.census.writes(), writes) << "acquisition only reads";
    }
    {
        OutputSourceRepair o;
        ASSERT_TRUE(o.repair);
        // Only the repair's document changes; the pair handed in still carries the one that the
        // census read.
        o.repair->document = "file:///home/user/Music/Other.logicx";
        EXPECT_FALSE(o.repair->acquireOutputSourceAssociation(o.pairs[0].track)) << "another document";
    }
    {
        // The task names another track's strip for the source header.
        OutputSourceRepair o;
        ASSERT_TRUE(o.repair);
        // Only the strip half is replaced, so the header asked for still matches the task's.
        o.repair->outputTask->pair.strip = o.pairs[1].strip;
        EXPECT_TRUE(o.repair->acquireOutputSourceAssociation(o.pairs[0].track))
            << "that strip is listed once among the held strips too";
        // A track header stands in for the strip element, so the count among the Mixer's strips
        // drops from one to zero.
        o.repair->outputTask->pair.strip.strip = o.pairs[0].track.header;
        EXPECT_FALSE(o.repair->acquireOutputSourceAssociation(o.pairs[0].track)) << "a strip the Mixer does not list";
        // The task and the request now name the same pair, so the header check passes and the
        // selection is what remains to refuse it.
        o.repair->outputTask->pair = o.pairs[1];
        EXPECT_FALSE(o.repair->acquireOutputSourceAssociation(o.pairs[1].track))
            << "a source that is not the selected track";
    }
}

} // namespace
} // namespace corvane::testing::trackorder
