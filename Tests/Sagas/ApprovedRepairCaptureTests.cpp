// The approved repair captured from a plan the project tool retained: each goal shape verifies and
// compiles to its exact saga plan; a retained text, inspection, cache or registry that moved in any way
// that matters answers no repair at all, without reading Logic Pro.

#include <functional>

#include "Sagas/ApprovedRepairRig.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;
using Bend = std::function<void(RetainedRepairRig&)>;

// Builds an expected saga step whose inverse is the same operation as the step itself. The inverse
// text is the key of the parameter that an undo would have to set back: "name" for a rename,
// "destination" for the input, output and send steps, and each caller passes a key that is also in
// its params.
SagaStep step(OperationID operation, std::optional<std::string> target, SagaParams params, std::string inverse) {
    std::optional<TargetReference> reference;
    if (target) reference = TargetReference{*target};
    return SagaStep{operation, reference, std::move(params), SagaExpectedInverse{operation, std::move(inverse)}};
}

// The object form of a bus as input and send steps carry it, so bus(2) is
// {"kind":"bus","number":2}. Output steps don't use it: their destination is canonical text such
// as "bus:5".
json bus(std::int64_t n) { return {{"kind", "bus"}, {"number", n}}; }

// ---- One retained plan per outcome ----

struct Outcome {
    const char* name;
    // Runs on a newly built rig before the plan is drawn, so what it sets becomes part of the
    // inspection and the request that the plan is made from.
    Bend bend;
    // Handed to draw as the requested names; an empty array asks for no name, and the repair then
    // holds no name goal.
    json names;
    // The expected saga steps, given the rig's references.
    std::function<std::vector<SagaStep>(const RetainedRepairRig&)> steps;
    // What the repair carries beside its plan.
    std::function<void(const ASR::ApprovedRepair&)> fields;
};

// Gtr is captured on Bus 1 and asked to move to Bus 2, which is where the step's expected_current
// 1 and destination 2 come from. The rig's main output starts as Bus 2, as the output-only row
// shows, and is set to the Stereo Output here; no output is requested, so no output task may
// appear.
void inputChange(RetainedRepairRig& r) {
    r.gtrInput("Bus 1", InputAssignment::bus(1));
    r.mainOutput(OutputAssignment::stereoOutput());
    r.sections["inputs"] = {{{"target", "a"}, {"bus", 2}}};
}

// Makes the first send slot occupied and asks for Bus 5 in place of Bus 2. The slot's own state
// says its destination is unknown, so the assignment Bus 2 is supplied by a separate checked
// output record for the same strip; the compiled step then expects Bus 2 as the current
// destination.
void sendChange(RetainedRepairRig& r) {
    auto control = std::make_shared<AXLogicProElements::AssignedSendMenuControl>();
    auto& slot = r.gtr().sendSlots->front();
    slot.state = SendSlotState::occupiedUnknownDestination;
    slot.levelRaw = 0.0;
    slot.bypassed = false;
    slot.destinationDisplay = "Bus 2";
    r.sync();
    control->ordinal = 0;
    // The ordinal has to agree everywhere: the slot is the front one, and the control, this
    // record, the request's observed_ordinal and the expected step all say 0. Changing the slot
    // under test means changing all of them together.
    r.fresh().checkedOutputs.push_back(SPO::HeldCheckedOutput{r.strip(0), OutputAssignment::busNumber(2), 0,
                                                              std::vector<std::string>{"Post Fader"}, std::nullopt,
                                                              std::nullopt, control});
    r.mainOutput(OutputAssignment::stereoOutput());
    r.sections["sends"] = {{{"target", "a"}, {"observed_ordinal", 0}, {"bus", 5}}};
}

// Each row gets its own rig, is bent, drawn into a retained plan and captured as a repair, and the
// repair's whole saga plan is compared with one written out by hand. The row's last function then
// checks the tasks and goals that the saga plan itself does not show.
TEST(ApprovedRepairCapture, EachOutcomeCompilesToItsExactSagaPlan) {
    const std::vector<Outcome> outcomes = {
        {"input only", inputChange, json::array(),
         [](const RetainedRepairRig& r) {
             return std::vector<SagaStep>{step(OperationID::mixerSetInputBusVerified, r.trackRefs[0],
                                               {{"destination", bus(2)},
                                                {"expected_current", bus(1)},
                                                {"replace_existing", true},
                                                {"project_ref", r.projectRef}},
                                               "destination")};
         },
         [](const ASR::ApprovedRepair& a) {
             EXPECT_TRUE(a.inputTask && !a.outputTask && !a.sendTask && !a.mixerTask && !a.sortTask);
             EXPECT_FALSE(a.renameCapture);
         }},
        {"send only", sendChange, json::array(),
         [](const RetainedRepairRig& r) {
             // A send step is addressed by the strip's Mixer reference, while input, output and
             // rename steps use the track reference. The ordinal picks the slot on that strip.
             return std::vector<SagaStep>{step(OperationID::mixerSetSendOutputVerified, r.mixerRefs[0],
                                               {{"ordinal", 0},
                                                {"destination", bus(5)},
                                                {"expected_current", bus(2)},
                                                {"replace_existing", true},
                                                {"project_ref", r.projectRef}},
                                               "destination")};
         },
         [](const ASR::ApprovedRepair& a) {
             EXPECT_TRUE(a.sendTask && !a.outputTask && !a.inputTask && a.nameGoals.empty());
         }},
        {"output only", [](RetainedRepairRig& r) { r.sections["outputs"] = outputTo({{"bus", 5}}); }, json::array(),
         [](const RetainedRepairRig& r) {
             // The output step holds nothing but the new destination. The output it replaces is
             // kept in the repair's output task as `before`, which the next function checks.
             return std::vector<SagaStep>{
                 step(OperationID::mixerSetOutputVerified, r.trackRefs[0], {{"destination", "bus:5"}}, "destination")};
         },
         [](const ASR::ApprovedRepair& a) {
             // An ASSERT in this function guards the dereferences below it, but returns from the
             // function alone: the loop over the outcomes goes on to the next row.
             ASSERT_TRUE(a.outputTask);
             EXPECT_EQ(a.outputTask->before, OutputAssignment::busNumber(2));
             EXPECT_FALSE(a.sendTask);
             // Both ends of the change count as canonical buses: the captured Bus 2 and the
             // requested Bus 5.
             EXPECT_EQ(ASR::ApprovedRepair::canonicalBusNumbers(*a.outputTask), (std::vector<std::int64_t>{2, 5}));
         }},
        {"rename chain with an output change",
         [](RetainedRepairRig& r) {
             // The physical pair 1 and 2 is not taken as already being the Stereo Output: the
             // expected plan still has a step that sets it.
             r.mainOutput(OutputAssignment::physicalPair(1, 2));
             r.sections["outputs"] = outputTo({{"output", {{"kind", "stereo_output"}}}});
         },
         json::array({{{"target", "a"}, {"name", "Lead"}}}),
         [](const RetainedRepairRig& r) {
             // Order matters in this comparison: the rename comes first and the output change
             // second, both through the same track reference, which therefore has to stay usable
             // after the name has changed.
             return std::vector<SagaStep>{
                 step(OperationID::tracksRename, r.trackRefs[0], {{"name", "Lead"}}, "name"),
                 step(OperationID::mixerSetOutputVerified, r.trackRefs[0], {{"destination", "stereo_output"}},
                      "destination")};
         },
         [](const ASR::ApprovedRepair& a) {
             ASSERT_EQ(a.nameGoals.size(), 1u);
             EXPECT_EQ(a.nameGoals[0].before, "Gtr");
             EXPECT_TRUE(a.renameCapture && a.outputTask && !a.mixerTask && !a.sortTask);
             EXPECT_EQ(a.changingNameGoals().size(), 1u);
         }},
        {"no-op keeping the name", [](RetainedRepairRig&) {}, json::array({{{"target", "a"}, {"name", "Gtr"}}}),
         [](const RetainedRepairRig&) { return std::vector<SagaStep>{}; },
         [](const ASR::ApprovedRepair& a) {
             // Asking for the name the track already has keeps a name goal but no changing one.
             // The plan has zero steps and still has to be executable and give a repair.
             EXPECT_EQ(a.nameGoals.size(), 1u);
             EXPECT_TRUE(a.changingNameGoals().empty());
             EXPECT_TRUE(a.receiverKeeps.empty());
             EXPECT_FALSE(a.outputTask || a.inputTask || a.sendTask || a.mixerTask);
         }},
    };
    for (const auto& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        RetainedRepairRig rig;
        outcome.bend(rig);
        const auto plan = rig.draw(outcome.names);
        // The default of false makes a plan without the member fail here as well, and the plan's
        // text is printed to show why it was not executable.
        ASSERT_EQ(plan.value("executable", false), true) << plan.dump();
        const auto repair = rig.captureRepair();
        ASSERT_TRUE(repair) << plan.dump();
        // The plan id and digest are taken from the plan just drawn, so the comparison ties the
        // repair to that very plan; "repair-1" is the idempotency key the captured repair must
        // carry.
        SagaPlan expected{outcome.steps(rig), "repair-1", plan["plan_id"].get<std::string>(),
                          plan["digest"].get<std::string>()};
        EXPECT_EQ(repair->plan, expected) << repair->plan.toJSON().dump();
        EXPECT_EQ(repair->projectRef, TargetReference{rig.projectRef});
        // The cache and the registry count project epochs separately, and the repair keeps one
        // from each. Both must be those of the inspection the plan was drawn from.
        EXPECT_EQ(repair->cacheProjectEpoch, rig.capture.projectEpoch);
        EXPECT_EQ(repair->registryProjectEpoch, rig.capture.targetSnapshot->projectEpoch);
        EXPECT_EQ(repair->cache, rig.cache);
        // Capturing only prepares: nothing has run, no write has been attempted and no visibility
        // change is owned yet.
        EXPECT_FALSE(repair->ran || repair->outputAttempted || repair->sortAttempted || repair->ownedVisibility);
        EXPECT_TRUE(repair->nameExecutions.empty());
        // The repair must admit every step it compiled itself. For the no-op this loop has nothing
        // to check.
        for (const auto& compiled : repair->plan.steps) EXPECT_TRUE(repair->admitsStep(compiled));
        outcome.fields(*repair);
    }
}

} // namespace
} // namespace corvane::testing

namespace corvane::testing {
namespace {

// ---- What answers no repair ----

TEST(ApprovedRepairCapture, AMovedPlanInspectionCacheOrRegistryAnswersNothingWithoutReadingLogicPro) {
    struct Refusal {
        const char* name;
        // A null value selects the output-only plan, which is why most rows pass nullptr; an array
        // selects a plan with those names and no output request.
        json names; // the no-op keeping the name when given, else the output-only plan
        // Bends the world after planning; answers the digest the request names.
        std::function<std::string(RetainedRepairRig&)> bend;
    };
    const auto digestOf = [](RetainedRepairRig& r) { return r.plan["digest"].get<std::string>(); };
    // Swaps one character and keeps the length: a '0' at index 10 becomes '1', anything else
    // becomes '0', so the result always differs from the input.
    const auto oneDigitOff = [](std::string digest) {
        digest[10] = digest[10] == '0' ? '1' : '0';
        return digest;
    };
    const std::vector<Refusal> refusals = {
        {"the request's digest one digit off", nullptr, [&](RetainedRepairRig& r) { return oneDigitOff(digestOf(r)); }},
        {"the retained digest one digit off in record and text", nullptr,
         [&](RetainedRepairRig& r) {
             // The new digest goes into the retained text, the cache record and the request alike,
             // so all three agree with each other. What is left to refuse is that the digest no
             // longer fits the plan's contents.
             const auto changed = oneDigitOff(digestOf(r));
             r.rewrite([&](json& plan) { plan["digest"] = changed; }, false);
             r.cache->isolated([&](StateCache::Isolated& state) {
                 for (auto& retained : state.repairPlans) retained.plan.digest = changed;
             });
             return changed;
         }},
        {"a member changed under the approved digest", nullptr,
         [&](RetainedRepairRig& r) {
             r.rewrite([](json& plan) { plan["note"] = "changed"; }, false);
             return digestOf(r);
         }},
        {"executable false", nullptr, [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["executable"] = false; }); }},
        {"executable as text", nullptr, [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["executable"] = "true"; }); }},
        {"one preview element changed", nullptr,
         [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["preview"][0]["dependencies"] = {"x"}; }); }},
        {"one findings element", nullptr,
         [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["findings"] = json::array({json::object()}); }); }},
        {"questions missing", nullptr, [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p.erase("questions"); }); }},
        {"the approved policy refused by the parser", nullptr,
         [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["approved_policy"]["schema"] = "other"; }); }},
        {"an unchanged task listed twice", json::array({{{"target", "a"}, {"name", "Gtr"}}}),
         [](RetainedRepairRig& r) {
             // Two plain strings in braces make a JSON array here, not a key with its value, so
             // the task name really is listed twice.
             return r.rewrite([](json& p) { p["unchanged_tasks"] = {"name_a", "name_a"}; });
         }},
        {"an unchanged task missing", json::array({{{"target", "a"}, {"name", "Gtr"}}}),
         [](RetainedRepairRig& r) { return r.rewrite([](json& p) { p["unchanged_tasks"] = json::array(); }); }},
        {"a step beside the retained one", nullptr,
         [](RetainedRepairRig& r) {
             // The preview is set equal to the lengthened steps, so the two still agree and the
             // refusal cannot come from a difference between them.
             return r.rewrite([](json& p) {
                 p["steps"].push_back(p["steps"][0]);
                 p["preview"] = p["steps"];
             });
         }},
        {"the inspection expired", nullptr,
         [&](RetainedRepairRig& r) {
             *r.clock += std::chrono::seconds(61);
             // Plan and digest are untouched in this row; the rig's clock alone went forward, by
             // 61 seconds, which is enough to expire the inspection.
             return digestOf(r);
         }},
        {"the project reopened", nullptr,
         [&](RetainedRepairRig& r) {
             // This resets the project in the cache, whereas the last row moves the registry's own
             // epoch. Either one moving by itself must be enough to refuse.
             r.cache->isolated([](StateCache::Isolated& state) { state.resetProject(); });
             return digestOf(r);
         }},
        {"the cache occluded", nullptr,
         [&](RetainedRepairRig& r) {
             r.cache->isolated([](StateCache::Isolated& state) { state.axOccluded = true; });
             return digestOf(r);
         }},
        {"the document lost", nullptr,
         [&](RetainedRepairRig& r) {
             r.cache->isolated([](StateCache::Isolated& state) { state.hasDocument = false; });
             return digestOf(r);
         }},
        {"a track deleted after planning", nullptr,
         [&](RetainedRepairRig& r) {
             // The deletion is represented by the registry's topology generation moving on; the
             // rig's capture and cache are left as they were.
             r.registry->advanceTopologyGeneration();
             return digestOf(r);
         }},
        {"a new registry epoch", nullptr,
         [&](RetainedRepairRig& r) {
             r.registry->advanceProjectEpoch();
             return digestOf(r);
         }},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        RetainedRepairRig rig;
        // The sections have to be filled before draw, since the plan is made from them.
        if (refusal.names.is_null()) rig.sections["outputs"] = outputTo({{"bus", 5}});
        rig.draw(refusal.names.is_null() ? json::array() : refusal.names);
        // A control for the row: the same plan gives a repair before the bend, so the refusal
        // below is due to the bend and not to a plan that never verified.
        ASSERT_TRUE(rig.captureRepair()) << "the plan verifies before it is bent";
        const auto digest = refusal.bend(rig);
        // Cleared after both the first capture and the bend, so the count below covers the refused
        // capture alone.
        rig.tree.resetCalls();
        EXPECT_FALSE(rig.captureWithDigest(digest));
        EXPECT_EQ(rig.tree.totalCalls(), 0u) << "Logic Pro is never read";
    }
}

// Rewrites the retained text with the top-level keys in reverse order and an indent of three,
// leaving every value alone. The stored digest still has to match, so it cannot depend on key
// order or white space.
TEST(ApprovedRepairCapture, TheDigestIsOfTheValueNotOfItsText) {
    RetainedRepairRig rig;
    rig.sections["outputs"] = outputTo({{"bus", 5}});
    rig.draw();
    rig.cache->isolated([&](StateCache::Isolated& state) {
        for (auto& retained : state.repairPlans) {
            const json object = json::parse(retained.plan.json);
            // A plain json object sorts its keys, which would undo the reversal; ordered_json
            // keeps them in the order they are inserted.
            nlohmann::ordered_json reordered;
            for (auto it = object.rbegin(); it != object.rend(); ++it) reordered[it.key()] = *it;
            retained.plan.json = reordered.dump(3);
            // Proves that the text really was laid out anew, with a top-level key on its own line
            // behind three spaces. Without it the test could pass on unchanged text.
            ASSERT_NE(retained.plan.json.find("\n   \"steps\""), std::string::npos);
        }
    });
    EXPECT_TRUE(rig.captureRepair());
    // A new revision of a section within the same project epoch is no move.
    rig.cache->isolated([](StateCache::Isolated& state) { state.bumpSectionRevision(CacheSectionID::tracks); });
    // Capturing again from the same retained plan works too, so a capture does not use the plan
    // up.
    EXPECT_TRUE(rig.captureRepair());
}

TEST(ApprovedRepairCapture, BadRetainedTextAnswersNothing) {
    // The first text does not parse; the others do, but are not an object or lack all the plan's
    // members. Each must give an empty answer rather than an exception, which would fail the test.
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"not JSON", "{"}, {"an array", "[]"}, {"a string", "\"plan\""}, {"an empty object", "{}"}};
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        RetainedRepairRig rig;
        rig.sections["outputs"] = outputTo({{"bus", 5}});
        rig.draw();
        rig.cache->isolated([&](StateCache::Isolated& state) {
            for (auto& retained : state.repairPlans) retained.plan.json = text;
        });
        EXPECT_FALSE(rig.captureRepair());
    }
}

// ---- Re-resolution ----

TEST(ApprovedRepairCapture, TaskPairsResolveToTheCapturedHeaderAndStripOnly) {
    RetainedRepairRig rig;
    const auto pair = rig.pair();
    const TargetReference track{rig.trackRefs[0]}, strip{rig.mixerRefs[0]};
    // The matching pair is accepted first; each refusal below then differs from it in one argument
    // or one field, so it shows which part was checked.
    EXPECT_TRUE(ASR::reverifyTaskPair(track, strip, pair, *rig.registry));
    EXPECT_FALSE(ASR::reverifyTaskPair(strip, strip, pair, *rig.registry)) << "a track reference naming a strip";
    EXPECT_FALSE(ASR::reverifyTaskPair(track, track, pair, *rig.registry)) << "a Mixer reference naming a track";
    EXPECT_FALSE(ASR::reverifyTaskPair(TargetReference{rig.trackRefs[1]}, strip, pair, *rig.registry));
    auto otherStrip = pair;
    otherStrip.strip = rig.strip(1);
    EXPECT_FALSE(ASR::reverifyTaskPair(track, strip, otherStrip, *rig.registry));
    auto otherDocument = pair;
    // Only the strip's document changes while the track's stays, so the strip's own document has
    // to be checked too.
    otherDocument.strip.document += "#2";
    EXPECT_FALSE(ASR::reverifyTaskPair(track, strip, otherDocument, *rig.registry));

    // A header replaced since the capture: the reference names the new header only.
    ASR::NameGoal goal{track, strip, "Gtr", "Lead", rig.capture.tracks[0].physicalBinding.value()};
    EXPECT_TRUE(ASR::reverifyNameGoal(goal, *rig.registry));
    // The reference and both names stay the same; the goal now holds a header other than the one
    // the registry gives for that reference, and that alone must refuse it.
    goal.binding = rig.makeHeader();
    EXPECT_FALSE(ASR::reverifyNameGoal(goal, *rig.registry));
    goal.reference = strip;
    EXPECT_FALSE(ASR::reverifyNameGoal(goal, *rig.registry)) << "a name goal's reference naming a strip";
}

} // namespace
} // namespace corvane::testing
