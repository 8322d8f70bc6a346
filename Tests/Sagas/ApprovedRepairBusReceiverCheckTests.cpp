// The receiver half of the canonical Bus prerequisites (Sagas/BusPrerequisiteWorld.hpp), with the world
// changed at a chosen point of the check through the world's read hook: the project custody lost
// once Aux 2's receiver read is over, Aux 2's input control replaced between the search that previewed
// it and the read's press, and a receiver renewal (Logic Pro rebuilds each strip as its input pop-up
// is cancelled) that can or cannot prove its restoration.

#include "Sagas/BusPrerequisiteWorld.hpp"

namespace corvane::bustest {
namespace {

std::optional<Pair> walkedPair(BusWorld& w, const std::string& track) {
    for (const auto& p : w.pairs)
        if (p.track.header == w.sim.header(track)) return p;
    ADD_FAILURE() << "no pair for " << track;
    return std::nullopt;
}

// Arms the world's read hook: `change` runs once, at the first read made while (`during`) or after
// (otherwise) the receiver read of `track`'s strip holds that strip.
std::shared_ptr<bool> changeAroundReceiverRead(BusWorld& w, const std::string& track, bool during,
                                               std::function<void()> change) {
    const auto strip = walkedPair(w, track);
    auto fired = std::make_shared<bool>(false);
    if (!strip) return fired;
    auto inside = std::make_shared<bool>(false);
    *w.onRead = [element = strip->strip.strip, inside, fired, during, change = std::move(change)] {
        if (*fired) return;
        const auto held = AXMixerStripBinding::heldBinding();
        const bool holding = held && held->strip == element;
        if (holding) *inside = true;
        if ((during && holding) || (!during && *inside && !held)) {
            *fired = true;
            change();
        }
    };
    return fired;
}

void rebuildOnEveryCancel(BusWorld& w) {
    w.sim.sim.app().mutate(
        [](simlogic::Model& m) { m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuiltOnCancel}; });
}

TEST(ApprovedRepairBusReceivers, CustodyLostAfterTheFirstReceiverRefusesBeforeTheSecondIsRead) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    const auto fired = changeAroundReceiverRead(w, "Aux 2", false, [&w] {
        w.cache->isolated([](StateCache::Isolated& state) {
            ProjectInfo info;
            info.name = "Song";
            info.filePath = "/Users/me/Music/Other.logicx";
            state.updateProject(info);
        });
    });
    StderrLog log("info");
    EXPECT_FALSE(w.check());
    const auto err = log.take();
    EXPECT_TRUE(*fired);
    const auto refusals = linesContaining(err, kRefused);
    ASSERT_EQ(refusals.size(), 1u) << err;
    EXPECT_NE(refusals[0].find(kRefused + "final_project"), std::string::npos) << refusals[0];
    EXPECT_TRUE(linesContaining(err, "Canonical Bus receiver read: ").empty()) << "Aux 2's read itself held";
    // Gtr's input, then Aux 2's; Aux 5's receiver is never read.
    EXPECT_EQ(w.pressed(), (std::vector<std::string>{w.inputKey("Gtr"), w.inputKey("Aux 2")}));
    EXPECT_FALSE(w.pickedAMenuLeaf());
    EXPECT_EQ(w.output("Gtr"), "Bus 2");
}

TEST(ApprovedRepairBusReceivers, AReceiverControlReplacedAfterItsPreviewIsNotReadAsTheReceiver) {
    BusWorld w;
    ASSERT_TRUE(w.repair);
    const auto before = simlogic::dumpScene(w.sim.model());
    const auto fired = changeAroundReceiverRead(w, "Aux 2", true, [&w] {
        EXPECT_TRUE(w.sim.sim.app().replace(w.inputKey("Aux 2")));
    });
    StderrLog log("info");
    EXPECT_FALSE(w.check());
    const auto err = log.take();
    EXPECT_TRUE(*fired);
    const auto refusals = linesContaining(err, kRefused);
    ASSERT_EQ(refusals.size(), 1u) << err;
    EXPECT_NE(refusals[0].find(kRefused + "receiver_checked_read"), std::string::npos) << refusals[0];
    // The read refuses the control it finds in place of the one previewed: it presses nothing.
    EXPECT_EQ(linesContaining(err, "Canonical Bus receiver read: ").size(), 1u) << err;
    EXPECT_EQ(
        linesContaining(err, "Canonical Bus receiver read: assignment_present=false,slot_present=false,renewed=false").size(),
        1u)
        << err;
    EXPECT_EQ(w.pressed(), std::vector<std::string>{w.inputKey("Gtr")});
    EXPECT_EQ(w.input("Aux 2"), "Bus 2");
    EXPECT_EQ(simlogic::dumpScene(w.sim.model()), before) << "nothing picked";
}

TEST(ApprovedRepairBusReceivers, AReceiverRenewalIsAdoptedOnlyWhenItProvesItsRestoration) {
    struct Row {
        const char* name;
        // Run once Aux 2's receiver read is over, before its renewal is verified.
        std::function<void(BusWorld&)> change;
        const char* stage; // nullptr: the prerequisites hold
    };
    const std::vector<Row> rows = {
        {"the renewal still current", {}, nullptr},
        {"the selection moved to Keys by hand",
         [](BusWorld& w) {
             w.sim.sim.app().mutate([](simlogic::Model& m) {
                 for (auto& t : m.tracks) t.selected = t.name == "Keys";
             });
         },
         "receiver_original_header_renewal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BusWorld w;
        ASSERT_TRUE(w.repair);
        rebuildOnEveryCancel(w);
        std::optional<AccessibilityChannel::OriginalHeaderSourceRenewal> sourceRenewal;
        // The source read's renewal, adopted before the receivers are searched.
        const auto fired = changeAroundReceiverRead(w, "Aux 2", false, [&w, &row, &sourceRenewal] {
            sourceRenewal = w.repair->outputRenewal;
            if (row.change) row.change(w);
        });
        StderrLog log("info");
        const bool holds = w.check();
        const auto err = log.take();
        EXPECT_TRUE(*fired);
        EXPECT_EQ(holds, row.stage == nullptr) << err;
        const auto refusals = linesContaining(err, kRefused);
        ASSERT_TRUE(sourceRenewal) << "the source was renewed and adopted first";
        ASSERT_TRUE(w.repair->outputRenewal);
        if (row.stage) {
            ASSERT_EQ(refusals.size(), 1u) << err;
            EXPECT_NE(refusals[0].find(kRefused + row.stage), std::string::npos) << refusals[0];
            EXPECT_EQ(w.pressed().size(), 2u) << "Aux 5's receiver is never read";
            // Not adopted: the output custody is still the source read's renewal.
            EXPECT_TRUE(w.repair->outputRenewal->pair.strip == sourceRenewal->pair.strip);
            EXPECT_EQ(w.repair->outputRenewal->observation, sourceRenewal->observation);
            EXPECT_EQ(w.repair->outputProof, sourceRenewal->observation);
        } else {
            EXPECT_TRUE(refusals.empty()) << err;
            EXPECT_EQ(w.pressed().size(), 3u);
            // Adopted: the renewal that Aux 2's read made, proven for Gtr's original pair.
            EXPECT_NE(w.repair->outputRenewal->observation, sourceRenewal->observation);
            EXPECT_TRUE(w.repair->outputRenewal->original == w.gtr->strip);
            EXPECT_TRUE(w.repair->outputRenewal->originalTrack.equals(w.gtr->track));
            ASSERT_TRUE(w.repair->outputPair);
            EXPECT_TRUE(w.repair->outputPair->strip == w.repair->outputRenewal->pair.strip);
            EXPECT_EQ(w.repair->outputProof, w.repair->outputRenewal->observation);
        }
        EXPECT_EQ(w.input("Aux 2"), "Bus 2");
        EXPECT_EQ(w.output("Gtr"), "Bus 2");
    }
}

} // namespace
} // namespace corvane::bustest
