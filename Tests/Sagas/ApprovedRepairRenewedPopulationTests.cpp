// The renewed branch of the Send goal's captured population renewal on a simulated Logic Pro: with
// the source renewed through its original header, the Mixer may still change between the source
// proofs and the population read. The renewal that stops holding then refuses at "read_renewal", a
// population that is no longer the renewal's at "renewed_population"; the change lands on the first
// read of the Mixer's children through the runtime the renewal is handed.

#include "Sagas/SendRenewalWorld.hpp"

namespace corvane::sendrenewaltest {
namespace {

// `logic`, with `before` run just before its first read of `mixer`'s children and `after` just after it.
AXLogicProElements::Runtime aroundFirstChildrenRead(AXLogicProElements::Runtime logic, const AXElement& mixer,
                                                    std::function<void()> before, std::function<void()> after) {
    auto fired = std::make_shared<bool>(false);
    auto around = [=](const AXElement& e, const auto& read) {
        const bool first = !*fired && e == mixer;
        if (first) {
            *fired = true;
            before();
        }
        auto answer = read();
        if (first && after) after();
        return answer;
    };
    auto& ax = logic.ax;
    if (ax.childrenResult)
        ax.childrenResult = [around, inner = ax.childrenResult](const AXElement& e) {
            return around(e, [&] { return inner(e); });
        };
    if (ax.attributeValueResult)
        ax.attributeValueResult = [around, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
            if (a != "AXChildren") return inner(e, a);
            return around(e, [&] { return inner(e, a); });
        };
    return logic;
}

void swapTracks(SendWorld& w, const std::string& a, const std::string& b) {
    w.sim.sim.app().mutate([&](simlogic::Model& m) {
        auto at = [&m](const std::string& name) {
            return std::find_if(m.tracks.begin(), m.tracks.end(),
                                [&](const simlogic::Track& t) { return t.name == name; });
        };
        std::iter_swap(at(a), at(b));
    });
}

TEST(ApprovedRepairRenewedPopulation, AChangeAfterTheSourceProofsRefusesAtItsRenewedStage) {
    struct Row {
        const char* name;
        std::function<void(SendWorld&)> change; // before the population read; none: nothing changes
        std::function<void(SendWorld&)> undo;   // right after it
        std::string stage;
    };
    const std::vector<Row> rows = {
        {"nothing changes", {}, {}, "current"},
        {"another application comes to the front",
         [](SendWorld& w) {
             const auto desktop = w.sim.sim.host->desktop();
             for (const auto& app : desktop->runningApplications())
                 if (app.pid != w.sim.sim.host->logic()->pid()) desktop->setFrontmost(app.pid);
         },
         {}, "read_renewal"},
        // The renewal's own census proof refuses a Mixer that stays changed: only a population read
        // that disagrees with the renewal reaches the last stage.
        {"Logic Pro rebuilds another strip", [](SendWorld& w) { w.sim.rebuildStrip("Aux 5"); }, {}, "read_renewal"},
        {"the population read while two strips trade places",
         [](SendWorld& w) { swapTracks(w, "Aux 3", "Aux 5"); }, [](SendWorld& w) { swapTracks(w, "Aux 3", "Aux 5"); },
         "renewed_population"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SendWorld w;
        ASSERT_TRUE(w.repair);
        auto renewed = w.renewSource(*w.gtr);
        ASSERT_TRUE(renewed);
        *w.renewal = *renewed;
        *w.source = renewed->pair;
        w.association = w.sim.acquire();
        auto logic = w.sim.logic;
        if (row.change)
            logic = aroundFirstChildrenRead(logic, w.gtr->strip.mixer, [&] { row.change(w); },
                                            [&] { if (row.undo) row.undo(w); });
        auto stage = std::make_shared<std::string>("entry");
        EXPECT_EQ(w.repair->renewCapturedPopulation(stage, w.source, w.renewal, w.association, logic, w.task(),
                                                    *w.control),
                  row.stage == "current");
        EXPECT_EQ(*stage, row.stage);
        EXPECT_FALSE(w.pickedAMenuLeaf());
    }
}

} // namespace
} // namespace corvane::sendrenewaltest
