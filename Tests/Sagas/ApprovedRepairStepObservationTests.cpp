// What the saga executor observes of an approved repair's goal steps on a simulated Logic Pro: a
// changing name goal's step as the track's name read through what the goal's step recorded, any
// other admitted step as the Mixer's visibility, named by the sort's project once the sort recorded
// one. A failed proof, an unadmitted step or a record that proves nothing answers nothing.

#include "Sagas/ApprovedRepairNameWorld.hpp"
#include "Sagas/TrackOrderRig.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
namespace N = ExactTrackNameAdapter;
using nlohmann::json;

// The step targets the goal's reference, the same one whose raw value keys nameExecutions, so a
// step and its record meet on it. The name is passed apart from the goal so that the restoring
// name, or one the goal does not approve, can be tried too.
SagaStep renameStep(const ASR::NameGoal& goal, const std::string& name) {
    return SagaStep{OperationID::tracksRename, goal.reference, {{"name", name}}, {OperationID::tracksRename, "name"}};
}

// The held scene with Bass renamed "Bass 2" under the repair's own mirror.
struct RenamedNameWorld : NameWorld {
    // Filled in the constructor body, after the base has built the scene that the rename runs on.
    // It can stay empty, so the test asserts both it and its mirror before using them.
    std::optional<N::OwnedInverse> inverse;
    RenamedNameWorld() { inverse = s.renamedUnderMirror(); }
};

TEST(ApprovedRepairStepObservation, ANameGoalsStepIsTheTrackNameReadThroughItsRecord) {
    struct Row {
        const char* name;
        bool renamedFirst;    // Bass was renamed "Bass 2" by the repair's own mirror
        const char* stepName; // the step's "name"; nullptr: the goal's approved name
        // Runs once the repair is built and before the observation. An empty function leaves the
        // scene and the repair as they were built.
        std::function<void(NameWorld&, ASR::ApprovedRepair&, const ASR::NameGoal&, const std::optional<N::OwnedInverse>&)>
            bend;
        std::optional<std::string> observed; // none: no observation
    };
    using Fill = std::function<void(ASR::NameExecution&, const std::optional<N::OwnedInverse>&)>;
    // Makes a bend that files an execution under the goal's reference, starting from the empty
    // one, so a row sets just the fields it is about. The fill is captured by value because the
    // returned function outlives this call.
    const auto record = [](Fill fill) {
        return [fill](NameWorld&, ASR::ApprovedRepair& repair, const ASR::NameGoal& goal,
                      const std::optional<N::OwnedInverse>& inverse) {
            auto execution = ASR::ApprovedRepair::emptyNameExecution();
            fill(execution, inverse);
            repair.nameExecutions[goal.reference.rawValue] = execution;
        };
    };
    // The expected value follows the header and not the step: in the first row the step asks for
    // "Bass 2" while the header still shows "Bass", so "Bass" is observed. The restoring step
    // "Bass" gives the same answer, since both of the goal's names are admitted.
    const std::vector<Row> rows = {
        {"not run yet: the name the header shows, proved by the census", false, nullptr, {}, "Bass"},
        {"not run yet, the restoring step", false, "Bass", {}, "Bass"},
        {"recorded, not run, without a captured read", false, nullptr,
         record([](ASR::NameExecution&, const std::optional<N::OwnedInverse>&) {}), "Bass"},
        {"the rename ran and owns its inverse", true, nullptr,
         record([](ASR::NameExecution& e, const std::optional<N::OwnedInverse>& inverse) {
             // Both fields are needed. The next row sets ran alone over the same renamed header,
             // and although the header shows "Bass 2" there too, nothing is observed, because no
             // inverse ties the track to the repair.
             e.ran = true;
             e.inverse = inverse;
         }),
         "Bass 2"},
        {"ran with neither an owned nor a restored inverse, restoring step", true, "Bass",
         record([](ASR::NameExecution& e, const std::optional<N::OwnedInverse>&) { e.ran = true; }), std::nullopt},
        {"a name the goal does not approve is not admitted", false, "Other", {}, std::nullopt},
        {"the project reopened", false, nullptr,
         [](NameWorld& w, ASR::ApprovedRepair&, const ASR::NameGoal&, const std::optional<N::OwnedInverse>&) { w.s.registry->advanceProjectEpoch(); },
         std::nullopt},
        {"the header renamed by hand: the observation reports what it shows", false, nullptr,
         [](NameWorld& w, ASR::ApprovedRepair&, const ASR::NameGoal&, const std::optional<N::OwnedInverse>&) {
             // "Sub" is neither the goal's old name nor its approved one, yet it is reported,
             // since the change is on the goal's own track. The next row renames Drums instead,
             // which takes away the census that proves which track is which.
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Bass")->name = "Sub"; });
         },
         "Sub"},
        {"another header renamed by hand: the census proves nothing", false, nullptr,
         [](NameWorld& w, ASR::ApprovedRepair&, const ASR::NameGoal&, const std::optional<N::OwnedInverse>&) {
             w.s.mutate([](simlogic::Model& m) { m.trackByName("Drums")->name = "Kit"; });
         },
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NameWorld> world;
        std::optional<N::OwnedInverse> inverse;
        if (row.renamedFirst) {
            auto renamed = std::make_unique<RenamedNameWorld>();
            ASSERT_TRUE(renamed->inverse && renamed->inverse->mirror);
            // Copied out before the move, because the NameWorld pointer that takes over the scene
            // no longer reaches the derived member.
            inverse = renamed->inverse;
            world = std::move(renamed);
        } else {
            world = std::make_unique<NameWorld>();
        }
        auto goal = world->goal(0, "Bass", "Bass 2");
        // After a real rename the inverse knows its own target. The goal takes that reference over
        // before the repair is built, so that the goal, the step, the record's key and the inverse
        // all name one target.
        if (inverse) goal.reference = inverse->target;
        auto repair = world->repair({goal}, true);
        ASSERT_TRUE(repair);
        if (row.bend) row.bend(*world, *repair, goal, inverse);
        // The counts start over here, so the zero expected below covers the observation alone and
        // not the rename or the edits made while setting up.
        world->s.clearCounts();
        const auto observed =
            repair->observeGoalStep(renameStep(goal, row.stepName ? row.stepName : goal.name), world->s.logic);
        EXPECT_EQ(world->s.platformWrites() + world->s.platformActions(), 0u) << "observing presses nothing";
        // Asserted rather than expected: once both sides agree on presence, the check on observed
        // is enough to dereference row.observed as well.
        ASSERT_EQ(observed.has_value(), row.observed.has_value());
        if (!observed) continue;
        EXPECT_EQ(observed->value, json(*row.observed));
        // The index in this text and in read->trackIndex is the one the goal was built with, 0 for
        // Bass. The evidence text stays the same whatever name was read; the name itself is in
        // value and in read->observed.
        EXPECT_EQ(observed->evidence, "ax_live tracks[0].name (track_name)");
        ASSERT_TRUE(observed->read);
        EXPECT_EQ(observed->read->readSource, SagaReadSource::axTrackName);
        EXPECT_EQ(observed->read->trackIndex, 0);
        EXPECT_EQ(observed->read->projectReference, repair->projectRef.rawValue);
        EXPECT_EQ(observed->read->field, "name");
        EXPECT_EQ(observed->read->observed, json(*row.observed));
        EXPECT_FALSE(observed->read->hostDisplay);
        EXPECT_FALSE(observed->read->sampledAt.empty());
    }
}

using trackorder::MixerGoalRepair;

TEST(ApprovedRepairStepObservation, TheMixerStepIsTheMixersVisibilityUnderTheProjectItNames) {
    MixerGoalRepair m;
    ASSERT_TRUE(m.repair);
    // The step asks for a shown Mixer, but the simulated one is hidden, so the value expected
    // below is false: the observation reports the state found and not the state wanted.
    const auto step = ASR::mixerSagaStep(true, m.repair->projectRef);
    ASSERT_TRUE(m.repair->admitsStep(step));
    const auto& logic = m.rig.census.logic;

    const auto hidden = m.repair->observeGoalStep(step, logic);
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->value, json(false));
    EXPECT_EQ(hidden->evidence, "ax_live project[" + m.repair->projectRef.rawValue + "].mixer_visible (mixer_visibility)");
    ASSERT_TRUE(hidden->read);
    EXPECT_EQ(hidden->read->readSource, SagaReadSource::axProjectMixerVisibility);
    EXPECT_FALSE(hidden->read->trackIndex);
    EXPECT_EQ(hidden->read->field, "mixer_visible");
    EXPECT_EQ(hidden->read->observed, json(false));

    // The Mixer is opened in the model directly, with no step run. The restoring step, which asks
    // for false, must then report true.
    m.rig.census.sim.app().mutate([](simlogic::Model& model) { model.windows.mixer = true; });
    const auto shown = m.repair->observeGoalStep(ASR::mixerSagaStep(false, m.repair->projectRef), logic);
    ASSERT_TRUE(shown) << "the restoring step is observed the same way";
    EXPECT_EQ(shown->value, json(true));
}

TEST(ApprovedRepairStepObservation, AMixerObservationThatCannotBeProvenOrAStepNotAdmittedAnswersNothing) {
    using Bend = std::function<SagaStep(MixerGoalRepair&)>;
    // Builds the approved step from the repair's own project reference, so in the rows that return
    // it unchanged the step is still the admitted one and the refusal comes from the bend.
    const auto mixer = [](MixerGoalRepair& m) { return ASR::mixerSagaStep(true, m.repair->projectRef); };
    const std::vector<std::pair<const char*, Bend>> rows = {
        {"another project", [](MixerGoalRepair&) { return ASR::mixerSagaStep(true, TargetReference{"project-x"}); }},
        {"another view",
         [mixer](MixerGoalRepair& m) {
             // Starts from the admitted step and alters one parameter, which shows that the step's
             // parameters are compared and not just its operation and target.
             auto step = mixer(m);
             step.params["view"] = "arrange";
             return step;
         }},
        {"the project reopened",
         [mixer](MixerGoalRepair& m) {
             m.rig.registry->advanceProjectEpoch();
             return mixer(m);
         }},
        {"focus in a track name field",
         [mixer](MixerGoalRepair& m) {
             m.rig.census.sim.app().editTrackName("Alpha");
             return mixer(m);
         }},
        {"no Mixer goal",
         [mixer](MixerGoalRepair& m) {
             // The step is still the one approved; what goes is the goal behind it, without which
             // there is nothing to admit the step against.
             auto step = mixer(m);
             m.repair->mixerTask.reset();
             return step;
         }},
    };
    for (const auto& [name, bend] : rows) {
        SCOPED_TRACE(name);
        MixerGoalRepair m;
        ASSERT_TRUE(m.repair);
        // The same repair answers before the bend, so the missing answer afterwards can be laid to
        // the bend alone. A new rig per row keeps one bend from reaching the next.
        ASSERT_TRUE(m.repair->observeGoalStep(mixer(m), m.rig.census.logic)) << "untouched";
        const auto step = bend(m);
        EXPECT_FALSE(m.repair->observeGoalStep(step, m.rig.census.logic));
    }
}

} // namespace
} // namespace corvane::testing
