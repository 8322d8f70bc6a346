// The approved sort's order reads on a simulated Logic Pro: the leaf order in the captured references,
// what ends it (each change since the capture bent alone), the order against the sort's state, the
// order as saga evidence, and the native sort dispatched with the repair bound, which the channel lets
// press only while the recorded leaf order is the live one.

#include "Sagas/TrackOrderRig.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::testing::trackorder {
namespace {

// The path whose AXPress count tells whether the sort was pressed. It spells the English menu
// titles, so it fits rigs built with the default language, as both blocks of the dispatch test
// are.
const char* const kSortItem = "menubar/Track/menu/Sort Tracks by/menu/Track Name";

// The plan's one step: the sort to Alpha, Bravo, Charlie.
struct SortedRepair {
    TrackOrderRig rig;
    // A reference into rig, so rig has to be declared first. Cancelling it or taking its lease
    // over acts on the very request that the census and the repair work under.
    testsupport::GateHoldingRequest& request = rig.census.request; // the request the census ran in
    std::shared_ptr<ASR::ApprovedRepair> repair;
    std::vector<std::string> captured; // Charlie, Alpha, Bravo
    std::vector<std::string> sorted;   // Alpha, Bravo, Charlie

    explicit SortedRepair(const std::string& language = "en") {
        // The language is set before the plan is drawn, so the capture is taken in it. Switching
        // the language after the capture ends the order read, as a row further down shows.
        rig.census.sim.app().setLanguage(language);
        EXPECT_TRUE(rig.drawSort("track_name", {"Alpha", "Bravo", "Charlie"}));
        repair = rig.repair();
        // A constructor cannot use the ASSERT macros, so a failure here is recorded and
        // construction goes on. That is why the tests assert s.repair again before they
        // dereference it.
        EXPECT_TRUE(repair && repair->sortTask) << rig.plan.dump();
        // Both lists look up the same three references and differ in order alone, so comparing a
        // read with one or the other tells a reordering apart from a change of identity.
        for (const char* name : {"Charlie", "Alpha", "Bravo"}) captured.push_back(rig.reference(name));
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) sorted.push_back(rig.reference(name));
    }
    // Drops the rows and keeps the references. A failed read stays an empty optional and is not
    // turned into an empty list, so it cannot pass for a project without tracks.
    std::optional<std::vector<std::string>> order() {
        auto read = repair->readTrackLeafOrder();
        if (!read) return std::nullopt;
        return read->second;
    }
};

TEST(ApprovedRepairTrackOrder, TheLeafOrderIsReadInTheCapturedReferences) {
    for (const char* language : {"en", "ko"}) {
        SCOPED_TRACE(language);
        SortedRepair s(language);
        ASSERT_TRUE(s.repair);
        // The pair holds the rows first and their references second, both in the order shown:
        // first[0], Charlie, goes with captured[0].
        auto read = s.repair->readTrackLeafOrder();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->second, s.captured);
        ASSERT_EQ(read->first.size(), 3u);
        EXPECT_EQ(read->first[0].name, "Charlie");
        EXPECT_EQ(read->first[2].name, "Bravo");
        EXPECT_TRUE(s.repair->sortOrderHolds());
        EXPECT_TRUE(s.repair->checkProjectCustody(false)) << "the package's document URL ends in a slash";
    }
}

TEST(ApprovedRepairTrackOrder, EachChangeSinceTheCaptureEndsTheRead) {
    using Bend = std::function<void(SortedRepair&)>;
    const auto model = [](std::function<void(simlogic::Model&)> change) {
        return [change](SortedRepair& s) { s.rig.census.sim.app().mutate(change); };
    };
    struct Row {
        const char* name;
        Bend bend;
    };
    // No row moves a track, so what ends the read is the change itself and not a new order. Names,
    // mute state and the number of tracks count as much as the transport, the language and the
    // request.
    const std::vector<Row> rows = {
        {"playing", model([](simlogic::Model& m) { m.transport.playing = true; })},
        {"recording", model([](simlogic::Model& m) { m.transport.recording = true; })},
        {"a track renamed", model([](simlogic::Model& m) { m.tracks[1].name = "Alpine"; })},
        {"two tracks of one name", model([](simlogic::Model& m) { m.tracks[1].name = "Bravo"; })},
        {"a track muted", model([](simlogic::Model& m) { m.tracks[2].mute = true; })},
        {"a track added", model([](simlogic::Model& m) {
             // Delta joins at the end, which leaves the three captured tracks in their places; one
             // more track is enough to end the read. The ids are assigned after the push so that
             // the new track gets one too.
             simlogic::Track t;
             t.name = "Delta";
             m.tracks.push_back(t);
             m.assignIds();
         })},
        {"another interface language", [](SortedRepair& s) { s.rig.census.sim.app().setLanguage("ko"); }},
        {"the request cancelled", [](SortedRepair& s) { s.request.requestCancellation(); }},
        {"the mutation gate taken over", [](SortedRepair& s) { s.request.takeOverLease(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SortedRepair s;
        ASSERT_TRUE(s.repair);
        ASSERT_TRUE(s.order()) << "untouched";
        row.bend(s);
        EXPECT_FALSE(s.order());
        // No sort was attempted, so the captured order is the one expected, and the tracks still
        // stand in it. The answer is false because an order that cannot be read does not count as
        // holding.
        EXPECT_FALSE(s.repair->sortOrderHolds());
    }
}

// Logic Pro's project chooser beside the project: the window that shows the tracks stays the main window,
// so the chooser guard lets the read go on.
TEST(ApprovedRepairTrackOrder, TheProjectChooserBesideTheProjectWindowLeavesTheReadAlone) {
    SortedRepair s;
    ASSERT_TRUE(s.repair);
    s.rig.census.sim.app().mutate([](simlogic::Model& m) { m.trackRename.projectChooser = true; });
    EXPECT_EQ(s.order(), s.captured);
}

TEST(ApprovedRepairTrackOrder, TheOrderHoldsAsTheSortStateExpects) {
    SortedRepair s;
    ASSERT_TRUE(s.repair);
    auto& repair = *s.repair;
    EXPECT_TRUE(repair.sortOrderHolds()) << "not attempted: the captured order";
    repair.sortAttempted = true;
    EXPECT_FALSE(repair.sortOrderHolds()) << "attempted, not applied: no order is expected";

    // Sorted by name through the tracks tool, not by the repair.
    repair.sortAttempted = false;
    // This moves the simulated tracks while the repair's flags stay clear. The live order becomes
    // Alpha, Bravo, Charlie but the repair still expects Charlie, Alpha, Bravo, so the read
    // succeeds while sortOrderHolds is false.
    const auto answer = s.rig.tracksTool()(
        "sort_verified", {{"criterion", "track_name"}, {"expected_order", s.sorted}, {"confirmed", true}});
    ASSERT_FALSE(answer.isError) << answer.text;
    ASSERT_EQ(s.rig.shownOrder(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    EXPECT_EQ(s.order(), s.sorted) << "the same captured rows in their new places";
    EXPECT_FALSE(repair.sortOrderHolds());
    // The flags are set by hand to stand for a sort the repair carried out. Attempted alone
    // expected no order above; attempted and applied together expect the sorted one, which is what
    // the tracks now show.
    repair.sortAttempted = repair.sortApplied = true;
    EXPECT_TRUE(repair.sortOrderHolds()) << "applied: the policy's order";
    // Only the flag changes and no undo is run, so the tracks stay sorted while the captured order
    // is expected again.
    repair.sortInverseConsumed = true;
    EXPECT_FALSE(repair.sortOrderHolds()) << "undone: the captured order again";
}

TEST(ApprovedRepairTrackOrder, TheEvidenceIsTheOrderAsJSONTextWithFractionalSeconds) {
    SortedRepair s;
    ASSERT_TRUE(s.repair);
    auto& repair = *s.repair;
    ASSERT_EQ(repair.plan.steps.size(), 1u);
    const auto step = repair.plan.steps.front();
    auto evidence = repair.readTrackOrderEvidence(step);
    ASSERT_TRUE(evidence);
    // The value is the array dumped to a string, not a JSON array. A comparison with
    // json(s.captured) would therefore fail even with the right order.
    const json text = json(s.captured).dump();
    EXPECT_EQ(evidence->value, text);
    ASSERT_TRUE(evidence->read);
    const auto& read = *evidence->read;
    EXPECT_EQ(read.readSource, SagaReadSource::axTrackOrder);
    EXPECT_EQ(read.field, "track_order_json");
    EXPECT_EQ(read.observed, text);
    EXPECT_FALSE(read.trackIndex);
    EXPECT_FALSE(read.hostDisplay);
    EXPECT_EQ(read.projectReference, s.rig.projectRef());
    // The stamp is compared exactly, which needs a fixed sample time in the rig, and the quarter
    // second has to survive the formatting as .250.
    EXPECT_EQ(read.sampledAt, "2023-11-14T22:13:20.250Z");
    EXPECT_EQ(evidence->evidence, read.locator());

    auto other = step;
    other.params["criterion"] = "creation_date";
    EXPECT_FALSE(repair.readTrackOrderEvidence(other)) << "a step the repair does not admit";
    repair.sortAttempted = true;
    EXPECT_FALSE(repair.readTrackOrderEvidence(step)) << "attempted, not applied";
    // Cleared again so that the refusal below comes from the registry's generation and not from
    // the half-finished sort.
    repair.sortAttempted = false;
    s.rig.registry->advanceTopologyGeneration();
    EXPECT_FALSE(repair.readTrackOrderEvidence(step)) << "the registry past the sort's snapshot";
}

TEST(ApprovedRepairTrackOrder, TheNativeSortPressesOnlyWhileTheRecordedLeafOrderIsLive) {
    {
        SortedRepair s;
        ASSERT_TRUE(s.repair);
        // The recorded order says sorted while the live one is still Charlie, Alpha, Bravo. Both
        // blocks pass the same criterion and the same wanted order, so the recorded leaf order
        // alone decides between refusal and press.
        s.repair->sortLeafOrder = s.sorted;
        const auto answer = s.repair->dispatchNativeSort(TrackSortCriterion::trackName, s.sorted, s.rig.tracksTool());
        EXPECT_TRUE(answer.isError) << answer.text;
        EXPECT_NE(answer.text.find("approved_sort_scope"), std::string::npos) << answer.text;
        // The error text alone would not show that the refusal came before the press; the count of
        // zero and the unchanged order do.
        EXPECT_EQ(s.rig.census.actions(kSortItem, "AXPress"), 0u);
        EXPECT_EQ(s.rig.shownOrder(), (std::vector<std::string>{"Charlie", "Alpha", "Bravo"}));
        EXPECT_EQ(ASR::current(), nullptr) << "the repair is bound for the dispatch only";
    }
    {
        SortedRepair s;
        ASSERT_TRUE(s.repair);
        // Now the recorded order equals the live one, Charlie, Alpha, Bravo, so the press is let
        // through once and the tracks end up as Alpha, Bravo, Charlie.
        s.repair->sortLeafOrder = s.captured;
        const auto answer = s.repair->dispatchNativeSort(TrackSortCriterion::trackName, s.sorted, s.rig.tracksTool());
        ASSERT_FALSE(answer.isError) << answer.text;
        EXPECT_EQ(json::parse(answer.text).value("state", ""), "A") << answer.text;
        EXPECT_EQ(s.rig.census.actions(kSortItem, "AXPress"), 1u);
        EXPECT_EQ(s.rig.shownOrder(), (std::vector<std::string>{"Alpha", "Bravo", "Charlie"}));
    }
}

} // namespace
} // namespace corvane::testing::trackorder
