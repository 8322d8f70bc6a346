// The captured population renewal of the Send goal and its companions on a simulated Logic Pro: each
// bent fact refuses at its own stage, with and without a source renewal held; a renewal restored against
// the original header is adopted only for the pair it was made for; the input read's refusal line; and
// the two acceptance tests the input read applies to a changed Send and to a source renewal.

#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

// The swap moves whole track records, so what the model keys by track id follows its track and
// just the order changes. Both names must exist: a missing one would make iter_swap dereference
// the end iterator.
void swapTracks(simlogic::Model& m, const std::string& a, const std::string& b) {
    auto at = [&m](const std::string& name) {
        return std::find_if(m.tracks.begin(), m.tracks.end(), [&](const simlogic::Track& t) { return t.name == name; });
    };
    std::iter_swap(at(a), at(b));
}

// The stage cell holds the last stage reached, and it ends as "current" exactly when the read
// succeeds. Apart from the two unchanged rows, each row bends one fact, so a wrong stage shows
// that the checks run in another order or that one is gone.
TEST(ApprovedRepairPopulationRenewal, EachBentFactRefusesAtItsStage) {
    struct Row {
        const char* name;
        bool renewed; // the source renewed through its original header and held in the renewal cell
        std::function<void(SendWorld&, Control&)> bend;
        std::string stage;
        // False keeps the association taken before the change, which is how the last row reaches
        // the original_read_scope stage.
        bool freshAssociation = true; // the input read takes its association after the change
    };
    const std::vector<Row> rows = {
        {"nothing moved", false, [](SendWorld&, Control&) {}, "current"},
        {"nothing moved, renewed", true, [](SendWorld&, Control&) {}, "current"},
        {"the request was cancelled", false, [](SendWorld& w, Control&) { w.sim.request.requestCancellation(); },
         "acquisition:cancelled"},
        {"the request lost its mutation gate", true, [](SendWorld& w, Control&) { w.sim.request.takeOverLease(); },
         "acquisition:ownershipLost"},
        {"the source strip rebuilt under the read", false, [](SendWorld& w, Control&) { w.sim.rebuildStrip("Gtr"); },
         "source_strip"},
        {"a Mixer with another strip count than captured", false,
         [](SendWorld& w, Control&) { w.task().capture.channelStrips.pop_back(); }, "complete_population"},
        {"another control captured", false, [](SendWorld& w, Control& c) { c.group = w.gtr->strip.strip; },
         "captured_control"},
        {"no assigned Send at the task's ordinal", false,
         [](SendWorld& w, Control&) {
             w.sim.sim.app().mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Gtr")->id].sends = {}; });
         },
         "captured_control"},
        {"the Mixer reordered", false,
         [](SendWorld& w, Control&) { w.sim.sim.app().mutate([](simlogic::Model& m) { swapTracks(m, "Aux 3", "Aux 5"); }); },
         "captured_population"},
        // The renewal's association proves its own strip census when the header is revalidated, so a
        // reordered Mixer refuses before the renewed population is compared.
        {"the Mixer reordered, renewed", true,
         [](SendWorld& w, Control&) { w.sim.sim.app().mutate([](simlogic::Model& m) { swapTracks(m, "Aux 3", "Aux 5"); }); },
         "source_header"},
        {"a captured strip without its binding", false,
         [](SendWorld& w, Control&) { w.recordOf(*w.pairOf("Keys")).physicalBinding.reset(); }, "captured_population"},
        {"another track selected since the association was taken", false,
         [](SendWorld& w, Control&) {
             w.sim.sim.app().mutate([](simlogic::Model& m) {
                 for (auto& t : m.tracks) t.selected = t.name == "Keys";
             });
         },
         "original_read_scope", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        // Nothing was rebuilt yet, so this renews an unchanged strip. Both cells are set together
        // so that the held renewal and the source pair name the same strip.
        if (row.renewed) {
            auto renewed = w.renewSource(*w.gtr);
            ASSERT_TRUE(renewed);
            *w.renewal = *renewed;
            *w.source = renewed->pair;
        }
        // The bend gets a copy of the captured control, so the row that changes its group leaves
        // the world's own control as it was.
        Control captured = *w.control;
        row.bend(w, captured);
        // Taken after the bend, the association already reflects a changed scene, so such a row
        // refuses on the captured facts and not because its association is outdated.
        if (row.freshAssociation) w.association = w.sim.acquire();
        auto stage = std::make_shared<std::string>("entry");
        EXPECT_EQ(w.population(stage, captured), row.stage == "current");
        EXPECT_EQ(*stage, row.stage);
        EXPECT_FALSE(w.pickedAMenuLeaf());
    }
}

// When the task's own strip was rebuilt and the source pair renewed onto it, the walk expects the
// renewed element in that place and the captured elements everywhere else.
TEST(ApprovedRepairPopulationRenewal, TheRenewedOwnStripIsExpectedInItsPlace) {
    SendWorld w;
    ASSERT_TRUE(w.repair);
    w.sim.rebuildStrip("Gtr");
    const auto renewed = w.renewSource(*w.gtr);
    ASSERT_TRUE(renewed);
    // If the strip had kept its element, the walk would pass without any substitution and the test
    // would prove nothing.
    ASSERT_FALSE(renewed->pair.strip == w.gtr->strip) << "the strip has a new element";
    *w.source = renewed->pair;
    // The association and the control are read again because the rebuild replaced the strip they
    // were taken from. The renewal cell is not filled here: the source pair alone carries the
    // renewed strip.
    w.association = w.sim.acquire();
    ASSERT_TRUE(w.association);
    const auto control = AXLogicProElements::assignedSendControl(renewed->pair.strip.strip, w.ordinal, w.sim.logic.ax);
    ASSERT_TRUE(control);
    auto stage = std::make_shared<std::string>();
    EXPECT_TRUE(w.population(stage, *control));
    EXPECT_EQ(*stage, "current");

    // Another strip rebuilt as well: its captured element is gone from its place.
    w.sim.rebuildStrip("Aux 3");
    // Gtr's strip is untouched by this second rebuild, so its control still holds and the refusal
    // moves to the population walk, which finds a foreign element in Aux 3's place.
    w.association = w.sim.acquire();
    ASSERT_TRUE(w.association);
    EXPECT_FALSE(w.population(stage, *control));
    EXPECT_EQ(*stage, "captured_population");
}

// Adoption fills three cells at once; a refusal leaves all three as they were. Each refused row
// swaps in one half of Keys' pair, so matching the header alone or the strip alone is not enough.
TEST(ApprovedRepairPopulationRenewal, ARestoredRenewalIsAdoptedOnlyForThePairItWasMadeFor) {
    SendWorld w;
    ASSERT_TRUE(w.repair);
    const auto renewed = w.renewSource(*w.gtr);
    ASSERT_TRUE(renewed);
    const auto keys = w.pairOf("Keys");
    ASSERT_TRUE(keys);
    struct Row {
        const char* name;
        Pair pair;
        bool adopted;
    };
    const std::vector<Row> rows = {
        {"the original pair", *w.gtr, true},
        {"another strip", Pair{w.gtr->track, keys->strip, w.gtr->source}, false},
        {"another header", Pair{keys->track, w.gtr->strip, w.gtr->source}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The source cell starts on Keys' pair, not Gtr's, so adoption is visible as a changed
        // strip and a refusal as an unchanged one.
        auto sourceCell = std::make_shared<Pair>(*keys);
        auto renewalCell = std::make_shared<std::optional<Renewal>>();
        auto sourceRenewalCell = std::make_shared<std::optional<Renewal>>();
        // Without this, a refusal could come from an outdated renewal instead of the mismatched
        // pair.
        ASSERT_TRUE(renewed->isCurrent(w.sim.logic)) << "the renewal itself is current";
        EXPECT_EQ(Repair::renewalMatchesOriginalHeader(*renewed, row.pair, *w.gtr, w.sim.logic, sourceCell, renewalCell,
                                                       sourceRenewalCell),
                  row.adopted);
        if (row.adopted) {
            ASSERT_TRUE(*renewalCell);
            ASSERT_TRUE(*sourceRenewalCell);
            EXPECT_TRUE(sourceCell->strip == (*renewalCell)->pair.strip);
            EXPECT_TRUE((*sourceRenewalCell)->pair.strip == (*renewalCell)->pair.strip);
            EXPECT_TRUE((*renewalCell)->original == w.gtr->strip);
        } else {
            EXPECT_TRUE(sourceCell->strip == keys->strip) << "nothing changes";
            EXPECT_FALSE(*renewalCell);
            EXPECT_FALSE(*sourceRenewalCell);
        }
    }
}

// The refusal is logged at info: a minimum level of 1 lets it through and 2 drops it. The success
// row stays at level 1, so there the suppression flag alone silences it.
TEST(ApprovedRepairPopulationRenewal, TheInputReadRefusalLineIsWrittenUnlessSuppressedOrBelowTheLevel) {
    struct Row {
        const char* name;
        bool suppressed;
        int level; // the logger's minimum level: 0 debug, 1 info, 2 warn, 3 error
        bool written;
    };
    const std::vector<Row> rows = {
        {"a refusal", false, 1, true},
        {"a success", true, 1, false},
        {"warn and above only", false, 2, false},
        {"errors only", false, 3, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        Log::overrideConfigurationForTesting(row.level, false);
        auto current = std::make_shared<std::string>("captured_population");
        // The second argument becomes the stage after "refused at" and the shared cell's text
        // becomes source_current, giving the line expected below.
        Repair::logSendInputReadRefusal(std::make_shared<bool>(row.suppressed), "receiver_5_assignment", current);
        const auto lines = messages(log, "Canonical Send input read refused at ");
        if (row.written) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0],
                      "Canonical Send input read refused at receiver_5_assignment, source_current=captured_population");
            // The category tag is not part of the text messages() returns, so it is looked for in
            // the raw line.
            EXPECT_NE(log.lines->front().find("[saga]"), std::string::npos) << log.lines->front();
        } else {
            EXPECT_TRUE(lines.empty());
        }
    }
}

// The changed-Send observation of Gtr's send moved from Bus 3 to Bus 5, made on the live strip.
Repair::Change changedSend(SendWorld& w, const Renewal& source) {
    // The slots are read live while the two Bus checks, 3 before and 5 after, are filled in as
    // constants, so no Send is moved to build this. The rows below therefore start from a
    // footprint equal to the live strip.
    const auto census = AXLogicProElements::sendSlotCensus(source.pair.strip.strip, w.sim.logic.ax);
    const auto control = AXLogicProElements::assignedSendControl(source.pair.strip.strip, w.ordinal, w.sim.logic.ax);
    // EXPECT is used because ASSERT cannot return from a function with a result; a failed read
    // therefore goes on with the empty fallbacks below.
    EXPECT_TRUE(census && control);
    const auto children = AXLogicProElements::readChildren(source.pair.strip.mixer, w.sim.logic.ax);
    auto strips = children ? AXLogicProElements::filterLayoutItems(*children, w.sim.logic.ax).items
                           : std::vector<AXElement>{};
    return Repair::Change{source,
                          control.value_or(Control{}),
                          census.value_or(std::vector<SendSlotObservation>{}),
                          OutputAssignment::busNumber(3),
                          OutputAssignment::busNumber(5),
                          {"Post Fader"},
                          strips};
}

// Acceptance needs the change, the task and the request to agree at once: Bus 3 before, Bus 5
// after, Bus 5 desired and asked for, the same control, unchanged other slots and a current
// renewal. Every row after the first two breaks one of these.
TEST(ApprovedRepairPopulationRenewal, AChangedSendIsAcceptedOnlyAsTheTaskDesiresIt) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&, Repair::Change&, OutputAssignment& destination)> bend;
        bool accepted;
    };
    // The task's own slot is expected to change, so a differing display there is masked, while in
    // the other slot a new display or level refuses.
    const std::vector<Row> rows = {
        {"as observed", [](SendWorld&, Repair::Change&, OutputAssignment&) {}, true},
        {"the task's own slot differs (masked)",
         [](SendWorld& w, Repair::Change& c, OutputAssignment&) { c.footprint[w.ownSlot()].destinationDisplay = "Bus 5"; }, true},
        {"another slot differs",
         [](SendWorld& w, Repair::Change& c, OutputAssignment&) { c.footprint[w.otherSlot()].destinationDisplay = "Bus 8"; }, false},
        {"another slot's level differs",
         [](SendWorld& w, Repair::Change& c, OutputAssignment&) { c.footprint[w.otherSlot()].levelRaw = 0.5; }, false},
        {"the task without a desired destination",
         [](SendWorld& w, Repair::Change&, OutputAssignment&) { w.task().desired.reset(); }, false},
        {"the task desires another destination",
         [](SendWorld& w, Repair::Change&, OutputAssignment&) { w.task().desired = OutputAssignment::busNumber(6); },
         false},
        {"another destination asked for",
         [](SendWorld&, Repair::Change&, OutputAssignment& d) { d = OutputAssignment::busNumber(6); }, false},
        {"checked before another Bus",
         [](SendWorld&, Repair::Change& c, OutputAssignment&) { c.checkedBefore = OutputAssignment::busNumber(4); },
         false},
        {"checked after another Bus",
         [](SendWorld&, Repair::Change& c, OutputAssignment&) { c.checkedAfter = OutputAssignment::busNumber(4); },
         false},
        {"another control", [](SendWorld& w, Repair::Change& c, OutputAssignment&) { c.control.list = w.gtr->strip.strip; },
         false},
        {"no longer current",
         [](SendWorld& w, Repair::Change&, OutputAssignment&) { w.sim.rebuildStrip("Gtr"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        const auto renewed = w.renewSource(*w.gtr);
        ASSERT_TRUE(renewed);
        auto change = changedSend(w, *renewed);
        // Two slots are needed: the task's own, which is masked, and another that must match.
        ASSERT_EQ(change.footprint.size(), 2u);
        // Copied before the bend, so the row that alters the change's control makes the two
        // differ.
        auto control = change.control;
        OutputAssignment destination = OutputAssignment::busNumber(5);
        row.bend(w, change, destination);
        EXPECT_EQ(Repair::acceptsChangedSendObservation(change, renewed->pair, control, w.task(), destination),
                  row.accepted);
    }
}

// A renewal passes when the read used its exact pair, the task was planned on its header and its
// strip is still live. Track and strip are compared separately: the second and third rows replace
// one half each with that of Keys.
TEST(ApprovedRepairPopulationRenewal, ASourceRenewalIsAcceptedOnlyForTheReadsPairAndThePlannedHeader) {
    struct Row {
        const char* name;
        std::function<Pair(SendWorld&, const Renewal&)> readPair;
        std::function<void(SendWorld&)> bend;
        bool accepted;
    };
    const std::vector<Row> rows = {
        {"the read's pair", [](SendWorld&, const Renewal& r) { return r.pair; }, [](SendWorld&) {}, true},
        {"another strip in the read",
         [](SendWorld& w, const Renewal& r) { return Pair{r.pair.track, w.pairOf("Keys")->strip, r.pair.source}; },
         [](SendWorld&) {}, false},
        {"another header in the read",
         [](SendWorld& w, const Renewal& r) { return Pair{w.pairOf("Keys")->track, r.pair.strip, r.pair.source}; },
         [](SendWorld&) {}, false},
        {"planned on another header", [](SendWorld&, const Renewal& r) { return r.pair; },
         [](SendWorld& w) { w.task().pair.track = w.pairOf("Keys")->track; }, false},
        {"no longer current", [](SendWorld&, const Renewal& r) { return r.pair; },
         [](SendWorld& w) { w.sim.rebuildStrip("Gtr"); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        const auto renewed = w.renewSource(*w.gtr);
        ASSERT_TRUE(renewed);
        // The pair is copied before the bend, so after Gtr's rebuild it still equals the renewal's
        // pair and the refusal rests on currency alone.
        const Pair pair = row.readPair(w, *renewed);
        row.bend(w);
        EXPECT_EQ(Repair::acceptsSourceRenewal(*renewed, pair, w.task()), row.accepted);
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
