// The routing stage of the fresh population read when a strip's input read renewed its retired
// source: Logic Pro rebuilds Bass's strip during the read, the scripted verified read renews it
// through its original header and reads the renewed strip's input, and the re-read accepts the
// population through that renewal. The cache boundary handed on with the associations is taken again
// after such a read, since the renewal changed what the retained pairs name.

#include "Corvane/Accessibility/Population/FreshPopulation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputAssignmentLabels.hpp"
#include "Corvane/Core/Host/LogicProjectFileReader.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

namespace FP = FreshPopulation;
using SessionPopulationObservation::Domain;

// The production channel over the renewal scene, with the test's verified routing read.
std::shared_ptr<AccessibilityChannel> renewedRoutingChannel(RenewalSim& sim,
                                                            AC::RoutingPopupExecutor script) {
    AC::Runtime::LiveInputs in;
    in.accessibility = sim.sim.host->accessibility();
    in.events = sim.sim.host->events();
    in.windowList = sim.sim.host->windowList();
    in.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(sim.logic);
    in.sleepMicros = [t = sim.sim.time](std::uint32_t us) { t->sleep(us); };
    auto runtime = AC::Runtime::live(in);
    runtime.checkedRoutingPopup = std::move(script);
    return std::make_shared<AccessibilityChannel>(runtime);
}

TEST(SourceRenewal, ARoutingReadThatRenewedASourceTakesItsCaptureBoundaryAgain) {
    for (bool renews : {true, false}) {
        SCOPED_TRACE(renews ? "Bass's strip rebuilt and renewed" : "no renewal");
        RenewalSim sim(renewalScene([](simlogic::Model& m) {
            m.mixer.routing[m.trackByName("Bass")->id].input = "Bus 3";
        }));
        auto held = sim.acquire(); // the read's association, focus on Bass's strip
        ASSERT_TRUE(held);
        auto pair = sim.provenPair("Bass");
        ASSERT_TRUE(pair);

        int renewalsMade = 0;
        auto script = [&](const AC::RoutingPopupRead& read)
            -> std::expected<AC::CheckedOutputReading, SessionPopulationObservation::PopulationReadError> {
            AC::CheckedOutputReading reading;
            reading.result = R"({"navigation_attempted":false})";
            const auto strip = AXMixerStripBinding::heldBinding();
            if (!read.isInput || !strip || !(*strip == pair->strip))
                return reading; // every other pop-up: nothing opened, nothing proven
            reading.result =
                R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"restored"})";
            if (renews) {
                // Focus went with the renewed source, so only the renewal shows it put back.
                reading.result =
                    R"({"navigation_attempted":true,"popup_menu_state":"closed","focus_restoration":"moved"})";
                sim.rebuildStrip("Bass");
                auto answer = AC::renewOriginalHeaderSourceForRoutingRead(*pair, pair->strip, sim.logic, true, false,
                                                                          std::nullopt, {});
                if (!answer.renewal)
                    return reading;
                ++renewalsMade;
                auto [slot, button] = AXLogicProElements::readInputSlot(answer.renewal->pair.strip.strip, sim.logic.ax);
                if (!button)
                    return reading;
                reading.inputSlot = AXMixerInputSlotBinding{answer.renewal->pair.strip, *button, slot.source};
                reading.inputRenewal = std::make_shared<const Renewal>(*answer.renewal);
            }
            reading.inputAssignment = InputAssignment::bus(3);
            return reading;
        };
        auto channel = renewedRoutingChannel(sim, script);

        const SessionPopulationObservation::Request request{SessionPopulationObservation::Scope::wholeProject,
                                                            {Domain::strips, Domain::routing}, true, std::nullopt};
        const auto never = [] { return false; };
        const auto files = LogicProjectFileReader::Runtime::live([] { return std::nullopt; });
        auto census = FP::readProjectIdentity(*channel, {request, files, nullptr, {}, never, never, {}});
        ASSERT_TRUE(census);
        ASSERT_TRUE(census->stable);
        census->selectionAssociations = {*pair};
        CacheCaptureBoundary associationBoundary;
        associationBoundary.occlusionRevision = 1;
        census->associationReadbackBoundary = associationBoundary;

        int captures = 0;
        FP::RoutingInputs in;
        in.request = request;
        in.association = held;
        in.shouldYield = never;
        in.referenceIsCurrent = [] { return true; };
        in.projectFileReader = files;
        in.captureBoundary = [&captures] {
            ++captures;
            CacheCaptureBoundary after;
            after.occlusionRevision = 2;
            return after;
        };
        FP::SourceRenewalPtr kept;
        in.renewalCell = &kept;
        LogCapture log;
        auto routed = FP::readPopulationRouting(*channel, *census, in);
        ASSERT_TRUE(routed);
        EXPECT_TRUE(routed->stable) << routed->uiEffects.reason.value_or("-");
        EXPECT_FALSE(log.contains("Routing population refused: "));
        EXPECT_EQ(renewalsMade, renews ? 1 : 0);
        ASSERT_EQ(routed->checkedInputs.size(), 1u);
        ASSERT_TRUE(routed->associationReadbackBoundary);
        if (renews) {
            EXPECT_EQ(captures, 1);
            EXPECT_EQ(routed->associationReadbackBoundary->occlusionRevision, 2u)
                << "the boundary taken after the renewal, not the one read with the associations";
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->pair.strip.strip, sim.strip("Bass"));
            EXPECT_EQ(routed->checkedInputs.front().receiver, kept->pair.strip);
            ASSERT_EQ(routed->selectionAssociations.size(), 1u);
            EXPECT_EQ(routed->selectionAssociations.front().strip, kept->pair.strip)
                << "the retained pair is the renewal's";
        } else {
            EXPECT_EQ(captures, 0);
            EXPECT_EQ(routed->associationReadbackBoundary->occlusionRevision, 1u);
            EXPECT_FALSE(kept);
            EXPECT_EQ(routed->checkedInputs.front().receiver, pair->strip);
        }
    }
}

} // namespace
} // namespace corvane::renewaltest
