// The two header checks of a Controls-view access on a simulated Logic Pro: the read check accepts
// the held window among others, the view-switch check wants it alone; a changed slot fails both; a
// failed view-switch check latches; a write is never rechecked.

#include <gtest/gtest.h>

#include "ControlsView/ControlsViewFixture.hpp"
#include "Corvane/Accessibility/Plugins/ControlsViewHeaderChecks.hpp"

namespace corvane::controlsviewtest {
namespace {

using namespace VerifiedPluginChecks;

TEST(ControlsViewHeaderChecks, ReadCheckAndViewSwitchCheckDiffer) {
    struct Case {
        const char* name;
        std::function<void(ControlsSim&)> change;
        bool controlsView, viewSwitch;
    };
    const std::vector<Case> cases = {
        {"nothing changed", {}, true, true},
        {"a second window with the same title", [](ControlsSim& s) { s.openEditor(compressor); }, true, false},
        {"slot now another plug-in",
         [](ControlsSim& s) {
             s.app().mutate([t = s.trackId()](simlogic::Model& m) { m.mixer.slots[t].inserts[compressor].name = "Gain"; });
         },
         false, false},
        {"track renamed",
         [](ControlsSim& s) { s.app().mutate([](simlogic::Model& m) { m.tracks[0].name = "Lead"; }); }, false, false},
        {"editor closed", [](ControlsSim& s) { s.app().mutate([](simlogic::Model& m) { m.mixer.editors.clear(); }); },
         false, false},
    };
    for (const auto& c : cases) {
        ControlsSim sim;
        const auto window = sim.el(sim.openEditor(compressor));
        const auto held = sim.held(compressor, kCompressor);
        if (c.change) c.change(sim);
        EXPECT_EQ(controlsViewHeaderStillBound([] { return true; }, held, window, sim.logic), c.controlsView) << c.name;
        bool ended = false;
        auto read = VerifiedParameterAccess::read([] { return true; });
        EXPECT_EQ(viewSwitchHeaderStillBound(read, ended, held, window, sim.logic), c.viewSwitch) << c.name;
        EXPECT_EQ(ended, !c.viewSwitch) << c.name;
    }
}

TEST(ControlsViewHeaderChecks, FailedViewSwitchCheckLatchesAndWritesPass) {
    ControlsSim sim;
    const auto window = sim.el(sim.openEditor(compressor));
    const auto held = sim.held(compressor, kCompressor);
    bool current = false;
    auto read = VerifiedParameterAccess::read([&] { return current; });
    bool ended = false;
    EXPECT_FALSE(viewSwitchHeaderStillBound(read, ended, held, window, sim.logic));
    EXPECT_TRUE(ended);
    current = true; // recovered, but a lost context stays lost
    EXPECT_FALSE(viewSwitchHeaderStillBound(read, ended, held, window, sim.logic));
    EXPECT_FALSE(controlsViewHeaderStillBound([] { return false; }, held, window, sim.logic));
    EXPECT_TRUE(viewSwitchHeaderStillBound(VerifiedParameterAccess::write(), ended, held, window, sim.logic));
}

} // namespace
} // namespace corvane::controlsviewtest
