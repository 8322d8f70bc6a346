// The sort goal capture on a hand-built whole-project capture of two tracks (Bass = trk_A, Keys =
// trk_B, both headers of the simulated arrange window) with the transport stopped: one row per
// condition, each bent alone, and the task a steady capture answers.

#include <functional>

#include "Session/ApprovedRepairFixture.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using nlohmann::json;

// Builds a policy that asks for a sort and nothing else, since a rename or a receiver beside the
// sort makes the capture answer nothing. Only the expected order varies between tests.
json sortSections(const json& order) {
    return {{"project_ref", "prj_1"},
            {"presentation",
             {{"sort", {{"criterion", "track_name"}, {"expected_order", order}, {"inverse_criterion", "creation_date"}}}}}};
}

// Joins the report rig's capture to the headers of a simulated arrange window and makes everything
// agree, so that an unbent case yields a task. The flag is the first member, so it is set before
// the others are built and cleared after they are gone.
struct SortCase {
    SagaFlagOn flag;
    ReportRig rig;
    SimScene scene;
    SPO::Capture& capture = rig.capture;
    SPO::Request request;
    // The order asked for is the reverse of the captured trk_A, trk_B, so the task's expected
    // order and its order before the sort can be told apart.
    json sections = sortSections({"trk_B", "trk_A"});
    std::vector<ProjectSessionAudit::ApprovedName> names;

    SortCase() {
        request.domains = {SPO::Domain::tracks};
        capture.tracks[0].physicalBinding = scene.bind(0);
        capture.tracks[1].physicalBinding = scene.bind(1);
        // The value must be known to be false: an unset stack state is refused just as a true one
        // is.
        capture.tracks[1].isStackHeader = false;
        auto& fresh = *capture.freshPopulation;
        // The copy is taken after the bindings and the stack state are set. Made earlier, the
        // fresh read would hold tracks that differ from the capture's.
        fresh.tracks = capture.tracks;
        fresh.uiEffects.restoration = "restored";
        // The locale is given here and in the binding below, and the two must match or no task is
        // given.
        fresh.presentationObservation->uiLocale = "en_US";
        SPO::PresentationBinding binding;
        // Window and document come from the same scene that bound the track headers, which is what
        // makes the tracks belong to this presentation.
        binding.window = scene.main();
        binding.document = scene.document();
        binding.transport = SPO::PresentationBinding::Transport{rig.tree.createElement(7, "AXGroup"),
                                                                rig.tree.createElement(7, "AXButton"),
                                                                rig.tree.createElement(7, "AXButton"), false, false};
        binding.pid = 1234;
        binding.app = rig.tree.createElement(7, "AXApplication");
        binding.uiLocale = "en_US";
        // The binding is stored by value once it is complete, so later changes must go through
        // `fresh().presentationBinding`.
        fresh.presentationBinding = binding;
    }
    SPO::FreshPopulation& fresh() { return *capture.freshPopulation; }
    // The policy is built from `sections` on each call, so bends of the sections, names, capture
    // or request all take effect when made before it.
    std::optional<ASR::SortTask> task() { return ASR::captureSortTask(repairPolicy(sections), names, capture, request); }
};

TEST(ApprovedRepairSortCapture, ASteadyWholeProjectReadGivesTheTask) {
    SortCase c;
    auto task = c.task();
    // The message recomputes the report's track coverage, because partial coverage is one of the
    // conditions that prevent a task.
    ASSERT_TRUE(task) << "coverage " << static_cast<int>(SPO::makeReport(c.request, c.capture).tracks.coverage);
    EXPECT_EQ(task->policy.expectedOrder, (std::vector<std::string>{"trk_B", "trk_A"}));
    EXPECT_EQ(task->policy.inverseCriterion, TrackSortCriterion::creationDate);
    EXPECT_EQ(task->before, (std::vector<std::string>{"trk_A", "trk_B"})) << "issued references, captured order";
    ASSERT_EQ(task->rows.size(), 2u);
    EXPECT_EQ(task->rows[1].name, "Keys");
    EXPECT_EQ(task->binding.window, c.scene.main());
    // The task carries the registry state it was captured under, and a capture without a registry
    // snapshot gives no task.
    EXPECT_EQ(task->snapshot.projectEpoch, 3u);
    EXPECT_EQ(task->snapshot.topologyGeneration, 5u);
}

// Each row states whether a task is still expected, because two of the changes are accepted:
// Korean labels, and an expected order equal to the captured one. An order that changes nothing is
// therefore not refused at this stage.
TEST(ApprovedRepairSortCapture, EachConditionBentAloneDecides) {
    using Bend = std::function<void(SortCase&)>;
    struct Row {
        const char* name;
        Bend bend;
        bool task;
    };
    const std::vector<Row> rows = {
        {"the saga feature off", [](SortCase&) { ::unsetenv("CORVANE_ADR004_MUTATION_SAGA"); }, false},
        {"a rename besides the sort", [](SortCase& c) { c.names = {{"a", "Lead"}}; }, false},
        {"a receiver besides the sort",
         [](SortCase& c) { c.sections["receivers"] = {{{"bus", 1}, {"aux", "keep"}}}; }, false},
        {"the selection scope", [](SortCase& c) { c.request.scope = SPO::Scope::selection; }, false},
        {"an extra domain", [](SortCase& c) { c.request.domains.push_back(SPO::Domain::strips); }, false},
        {"the cache moved", [](SortCase& c) { c.capture.after.occlusionRevision += 1; }, false},
        {"no registry snapshot", [](SortCase& c) { c.capture.targetSnapshot.reset(); }, false},
        {"another project", [](SortCase& c) { c.sections["project_ref"] = "prj_2"; }, false},
        {"the live population moved", [](SortCase& c) { c.fresh().stable = false; }, false},
        {"hidden tracks not known to be shown", [](SortCase& c) { c.fresh().hiddenTracksShown.reset(); }, false},
        {"partial coverage", [](SortCase& c) { c.capture.fileTrackCount = 3; }, false},
        {"a stack header", [](SortCase& c) { c.capture.tracks[0].isStackHeader = true; }, false},
        {"a stack state unknown", [](SortCase& c) { c.capture.tracks[1].isStackHeader.reset(); }, false},
        {"equal names",
         [](SortCase& c) {
             // Both tracks are now named "Bass", in the capture and in the fresh read, so the
             // refusal comes from the equal names and not from two reads that differ.
             c.capture.tracks[1].name = "Bass";
             c.fresh().tracks = c.capture.tracks;
         },
         false},
        {"no presentation", [](SortCase& c) { c.fresh().presentationBinding.reset(); }, false},
        {"playing",
         [](SortCase& c) {
             // Playing is set in the binding's transport and in the observation, which keeps the
             // two consistent. The next row shows that recording seen in the observation alone is
             // already enough to refuse.
             c.fresh().presentationBinding->transport->isPlaying = true;
             c.fresh().presentationObservation->isPlaying = true;
         },
         false},
        {"recording observed", [](SortCase& c) { c.fresh().presentationObservation->isRecording = true; }, false},
        {"no process id", [](SortCase& c) { c.fresh().presentationBinding->pid.reset(); }, false},
        {"mixed locales", [](SortCase& c) { c.fresh().presentationObservation->uiLocale = "ko_KR"; }, false},
        {"a locale without Sort Tracks By labels",
         [](SortCase& c) {
             // Both places get the same locale, so this is not the mixed-locale case; the missing
             // menu labels decide.
             c.fresh().presentationObservation->uiLocale = "de_DE";
             c.fresh().presentationBinding->uiLocale = "de_DE";
         },
         false},
        {"Korean labels",
         [](SortCase& c) {
             // This bend has the same shape as the German one but is accepted, so what counts is
             // having labels for the locale, not the locale being English.
             c.fresh().presentationObservation->uiLocale = "ko_KR";
             c.fresh().presentationBinding->uiLocale = "ko_KR";
         },
         true},
        {"an order naming a reference not issued", [](SortCase& c) { c.sections = sortSections({"trk_B", "trk_C"}); },
         false},
        {"an order omitting one", [](SortCase& c) { c.sections = sortSections({"trk_B"}); }, false},
        {"the captured order itself", [](SortCase& c) { c.sections = sortSections({"trk_A", "trk_B"}); }, true},
        {"a track without an issued reference",
         [](SortCase& c) { c.capture.issued->byRow[1] = std::nullopt; }, false},
        {"a header of another window",
         [](SortCase& c) { c.fresh().presentationBinding->window = c.rig.tree.createElement(7, "AXWindow"); }, false},
        {"a header whose exposure ended",
         [](SortCase& c) {
             // The reference matters: the exposure has to land in the capture's own track, not in
             // a copy.
             auto& binding = *c.capture.tracks[0].physicalBinding;
             binding.exposure = std::make_shared<AXTrackBinding::Exposure>(
                 binding.header, c.rig.tree.createElement(7, "AXDisclosureTriangle"), c.scene.runtime(),
                 std::vector<AXElement>{binding.header});
             // The header, window and document are untouched. Ending the exposure is what
             // withdraws the binding, so a matching header alone does not suffice.
             binding.exposure->end();
         },
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new case per row undoes the last bend and sets the saga variable again after the
        // previous case cleared it.
        SortCase c;
        row.bend(c);
        EXPECT_EQ(c.task().has_value(), row.task);
    }
}

TEST(ApprovedRepairSortCapture, TracksBelongOnlyToTheirOwnPresentation) {
    SortCase c;
    const auto& binding = *c.fresh().presentationBinding;
    EXPECT_TRUE(ASR::tracksBelongToPresentation(c.capture.tracks, binding));
    // `auto` drops the reference, so this is a copy and appending to its document leaves the
    // fixture's binding as it was.
    auto other = binding;
    other.document += "#";
    EXPECT_FALSE(ASR::tracksBelongToPresentation(c.capture.tracks, other)) << "documents compare byte for byte";
    auto unbound = c.capture.tracks;
    // Track 0 keeps its binding, so one unbound track is enough for the whole list not to belong.
    unbound[1].physicalBinding.reset();
    EXPECT_FALSE(ASR::tracksBelongToPresentation(unbound, binding));
}

} // namespace
} // namespace corvane::testing
