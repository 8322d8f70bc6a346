// The rename's coupled mirror when its strip was reached again through its original track header:
// the renewal's association lists the Mixer as it stands, so strips compare by position, the
// renewal must stay current, and the preserved strip names are read from the association's strips.
// Every proof only reads: nothing is pressed, written or typed.

#include "Corvane/Sagas/ExactTrackName/ExactTrackNameRecords.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

namespace N = ExactTrackNameAdapter;

// Bass's strip rebuilt by Logic Pro and renewed through its header, with a mirror of the renewed pair
// whose other headers and strips carry no names yet (the capture reads them).
struct RenewedMirrorSim {
    RenewalSim sim;
    std::optional<Renewal> renewal;
    RenewedMirrorSim() {
        auto pair = sim.provenPair("Bass");
        if (!pair) return;
        sim.rebuildStrip("Bass");
        renewal = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, false, std::nullopt).renewal;
    }
    N::CoupledMirror unnamedMirror() {
        const auto rows = AXLogicProElements::readVerifiedTrackHeaders(sim.window(), sim.logic).rows;
        N::CoupledMirror m{renewal->pair, TargetReference{"mix_held"}, {}, {}, {}, std::nullopt, renewal,
                           std::nullopt};
        for (const auto& row : rows) {
            if (row == renewal->pair.track.header) continue;
            TrackState t;
            t.physicalBinding = AXTrackBinding::Binding::make(sim.window(), row, sim.document(), sim.logic, rows);
            m.preservedTracks.push_back(t);
        }
        for (const auto& strip : renewal->observation->strips) {
            if (strip == renewal->pair.strip.strip) continue;
            ChannelStripState c;
            c.physicalBinding = AXMixerStripBinding::Binding{sim.window(), renewal->pair.strip.mixer, strip,
                                                             sim.document()};
            m.preservedStrips.push_back(c);
        }
        return m;
    }
};

std::vector<std::string> renewedStripNames(const N::CoupledMirror& m) {
    std::vector<std::string> out;
    for (const auto& s : m.preservedStrips) out.push_back(s.name.value_or("(none)"));
    return out;
}

TEST(RenewedMirror, CapturedThroughTheRenewalWithTheAssociationsStripNamesByPosition) {
    RenewedMirrorSim r;
    ASSERT_TRUE(r.renewal);
    const auto unnamed = r.unnamedMirror();
    r.sim.clearCounts();
    auto mirror = N::captureUnderHelpReadGuard(unnamed);
    ASSERT_TRUE(mirror);
    EXPECT_EQ(renewedStripNames(*mirror), (std::vector<std::string>{"Keys", "Drums", "Lead"}));
    EXPECT_EQ(renewedStripNames(unnamed), (std::vector<std::string>{"(none)", "(none)", "(none)"}));
    auto names = mirror->readRenewedPreservedStripNames();
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, renewedStripNames(*mirror));
    EXPECT_TRUE(mirror->populationHolds(std::nullopt));
    EXPECT_TRUE(mirror->preservedNamesHold());
    EXPECT_TRUE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass", std::nullopt, std::nullopt));
    EXPECT_FALSE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass 2", std::nullopt, std::nullopt));
    EXPECT_TRUE(N::nameEffectHoldsUnderHelpReadGuard(*mirror, "Bass 2", std::string("Bass"), std::nullopt));
    EXPECT_EQ(r.sim.platformWrites(), 0u);
    EXPECT_EQ(r.sim.platformActions(), 0u);
    EXPECT_TRUE(r.sim.sim.app().receivedEvents().empty());

    // Without a renewal there is nothing to read the strips from.
    auto plain = *mirror;
    plain.renewal.reset();
    EXPECT_FALSE(plain.readRenewedPreservedStripNames());
}

TEST(RenewedMirror, EachChangeAfterTheCaptureFailsWhereTheRenewalSaysItMust) {
    struct Case {
        const char* name;
        std::function<void(RenewedMirrorSim&, N::CoupledMirror&)> change;
        bool population;
        bool names;
        bool effect; // the screen check for "Bass" in its renewal form
    };
    const std::vector<Case> cases{
        {"nothing changed", [](RenewedMirrorSim&, N::CoupledMirror&) {}, true, true, true},
        {"two strips changed places in the Mixer",
         [](RenewedMirrorSim& r, N::CoupledMirror&) {
             r.sim.mutate([](simlogic::Model& m) { std::swap(m.tracks[2], m.tracks[3]); });
         },
         // The association's strips keep their recorded order, so the names read through them hold.
         false, true, false},
        {"another strip shows a name of its own",
         [](RenewedMirrorSim& r, N::CoupledMirror&) {
             r.sim.mutate([](simlogic::Model& m) { m.trackByName("Drums")->stripName = "Drum Bus"; });
         },
         true, false, false},
        {"another application focused: the renewal is no longer current",
         [](RenewedMirrorSim& r, N::CoupledMirror&) {
             r.sim.sim.app().setFrontmost(false);
         },
         false, true, false},
        {"the renewal names another original header",
         [](RenewedMirrorSim& r, N::CoupledMirror& m) {
             const auto rows = AXLogicProElements::readVerifiedTrackHeaders(r.sim.window(), r.sim.logic).rows;
             m.renewal->originalTrack =
                 AXTrackBinding::Binding::make(r.sim.window(), r.sim.header("Keys"), r.sim.document(), r.sim.logic,
                                               rows);
         },
         true, true, false},
        {"a preserved strip without its binding",
         [](RenewedMirrorSim&, N::CoupledMirror& m) { m.preservedStrips[1].physicalBinding.reset(); },
         false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenewedMirrorSim r;
        ASSERT_TRUE(r.renewal);
        auto captured = N::captureUnderHelpReadGuard(r.unnamedMirror());
        ASSERT_TRUE(captured);
        auto mirror = *captured;
        c.change(r, mirror);
        r.sim.clearCounts();
        EXPECT_EQ(mirror.populationHolds(std::nullopt), c.population);
        EXPECT_EQ(mirror.preservedNamesHold(), c.names);
        EXPECT_EQ(N::nameEffectHoldsUnderHelpReadGuard(mirror, "Bass", std::nullopt, std::nullopt), c.effect);
        EXPECT_EQ(r.sim.platformWrites(), 0u);
        EXPECT_EQ(r.sim.platformActions(), 0u);
    }
}

TEST(RenewedMirror, AnOpenEditorLeavesTheRenewalsCurrencyUnasked) {
    RenewedMirrorSim r;
    ASSERT_TRUE(r.renewal);
    auto mirror = N::captureUnderHelpReadGuard(r.unnamedMirror());
    ASSERT_TRUE(mirror);
    // The editor took the focus the renewal recorded: without an editor the population fails on the
    // renewal alone, with one it still holds.
    r.sim.sim.app().setFrontmost(false);
    EXPECT_FALSE(mirror->populationHolds(std::nullopt));
    EXPECT_TRUE(mirror->populationHolds(r.sim.header("Bass")));
}

TEST(RenewedMirror, ACaptureRefusesWhenTheAssociationListsAStripTheMirrorDoesNot) {
    RenewedMirrorSim r;
    ASSERT_TRUE(r.renewal);
    auto unnamed = r.unnamedMirror();
    // The association lists one strip more than the pair and the preserved strips.
    unnamed.preservedStrips.pop_back();
    EXPECT_FALSE(N::captureUnderHelpReadGuard(unnamed));
    EXPECT_FALSE(unnamed.readRenewedPreservedStripNames());
}

} // namespace
} // namespace corvane::renewaltest
