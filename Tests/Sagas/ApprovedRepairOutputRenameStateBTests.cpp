// The approved output step of a repair that also renames the track, on the held scene: Bass renamed
// to "Bass 2" by the repair's own name step, then its output moved from Stereo Output to Output 3-4
// by a pick that makes Logic Pro rebuild every other strip of the Mixer (Bass's own strip keeps its
// element). The step renews Bass's strip through its original header, reads the new output back
// natively and carries the rename's inverse over to the renewed strip. When that carry-over cannot
// prove the names (another track renamed by hand just then), the write stands, the step answers State
// B, stays attempted and unproven, the inverse keeps its old custody and the output's inverse is
// refused without a press; virtual time.

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Log.hpp"
#include "Sagas/ApprovedRepairNameWorld.hpp"
#include "UILookup/LookupFixture.hpp"

namespace corvane::testing {
namespace {

namespace ASR = ApprovedSessionRepair;
using AC = AccessibilityChannel;
using Pair = HeldSelectionAssociation::Pair;
using json = nlohmann::json;

const OutputAssignment kOutput34 = OutputAssignment::physicalPair(3, 4);

struct RenamedOutputWorld : NameWorld {
    ASR::NameGoal bass = goal(0, "Bass", "Bass 2");
    Pair pair = census.freshPopulation->selectionAssociations.at(0);
    std::shared_ptr<ASR::ApprovedRepair> approved;
    std::shared_ptr<ChannelRouter> router = std::make_shared<ChannelRouter>();
    bool ready = false;

    RenamedOutputWorld()
        : NameWorld(assoctest::heldScene([](simlogic::Model& m) {
              m.mixer.routing[m.trackByName("Bass")->id].output = "Stereo Output";
              simlogic::RoutingPopupFault rebuilt;
              rebuilt.kind = simlogic::RoutingPopupFaultKind::peerStripsRebuilt;
              m.mixer.routingPopups.faults = {rebuilt};
          })) {
        AC::Runtime::LiveInputs in;
        in.accessibility = s.sim.host->accessibility();
        in.events = s.sim.host->events();
        in.windowList = s.sim.host->windowList();
        in.logicRuntime = std::make_shared<AXLogicProElements::Runtime>(s.logic);
        in.sleepMicros = [t = s.sim.time](std::uint32_t us) { t->sleep(us); };
        router->registerChannel(std::make_shared<AccessibilityChannel>(AC::Runtime::live(in), AC::builtInHandlers()));
        approved = repair({bass}, true);
        approved->nameStepServices.trackRename = s.services().trackRename;
        approved->nameStepServices.settleSleep = [](std::chrono::milliseconds) {};
        approved->outputProof = s.acquire();
        approved->document = s.document();
        const auto footprint = readFootprint();
        if (!footprint) return;
        approved->outputTask = ASR::OutputTask{bass.reference, *census.mixerReferences->at(0), pair,
                                               OutputAssignment::stereoOutput(), kOutput34, *footprint, "a"};
        ready = true;
    }
    // Every header and strip as the footprint's own readers see them: the repair's capture before it ran.
    std::optional<SessionPopulationObservation::Capture> readFootprint() {
        const auto& proof = approved->outputProof;
        if (!proof) return std::nullopt;
        auto tracks = AC::readHeaderTrackStates(proof->headers, pair.track.window, pair.track.runtime,
                                                pair.track.exposure, false, {})
                          .first;
        auto children = AXLogicProElements::readChildren(pair.strip.mixer, s.logic.ax);
        if (!tracks || !children) return std::nullopt;
        auto items = AXLogicProElements::filterLayoutItems(*children, s.logic.ax);
        auto strips = AC::readStripStates(items.items, pair.track.runtime, pair.strip.window, pair.strip.mixer, true,
                                          true, true);
        if (!strips || strips->size() != tracks->size()) return std::nullopt;
        auto c = census;
        c.tracks = *tracks;
        c.channelStrips = *strips;
        return c;
    }
    // The repair's output step toward `destination`, as the plan and its compensation carry it.
    SagaStep outputStep(const OutputAssignment& destination) const {
        SagaStep step;
        step.operationID = OperationID::mixerSetOutputVerified;
        step.targetRef = bass.reference;
        step.params["destination"] = destination.canonicalText();
        step.expectedInverse.operationID = OperationID::mixerSetOutputVerified;
        step.expectedInverse.valueParameter = "destination";
        return step;
    }
    std::string outputOf(const std::string& track) {
        auto m = s.model();
        return m.mixer.routing.at(m.trackByName(track)->id).output.value_or("");
    }
    std::vector<AXElement> stripElements() {
        auto children = AXLogicProElements::readChildren(pair.strip.mixer, s.logic.ax);
        return children ? AXLogicProElements::filterLayoutItems(*children, s.logic.ax).items : std::vector<AXElement>{};
    }
};

// `runtime` with `hook` run once, before the first attribute read through it.
AXLogicProElements::Runtime onFirstAttributeRead(AXLogicProElements::Runtime runtime, std::function<void()> hook) {
    auto fired = std::make_shared<bool>(false);
    auto once = [fired, hook] {
        if (!std::exchange(*fired, true)) hook();
    };
    auto& ax = runtime.ax;
    if (ax.attributeValue)
        ax.attributeValue = [once, inner = ax.attributeValue](const AXElement& e, std::string_view a) {
            once();
            return inner(e, a);
        };
    if (ax.attributeValueResult)
        ax.attributeValueResult = [once, inner = ax.attributeValueResult](const AXElement& e, std::string_view a) {
            once();
            return inner(e, a);
        };
    if (ax.attributeValuesResult)
        ax.attributeValuesResult = [once, inner = ax.attributeValuesResult](const AXElement& e,
                                                                          const std::vector<std::string>& a) {
            once();
            return inner(e, a);
        };
    return runtime;
}

TEST(ApprovedRepairOutputRenameStateB, AnInverseThatCannotBeCarriedOverToTheRenewedStripIsAnsweredStateB) {
    struct Row {
        const char* name;
        bool renamedByHand; // Keys renamed as the step starts carrying the inverse over
    };
    const Row rows[] = {
        {"the inverse carried over to the renewed strip", false},
        {"another track renamed by hand as the inverse is carried over", true},
    };
    const json stateB = {{"reason", "readback_unavailable"}, {"state", "B"},           {"success", true},
                         {"verified", false},                {"write_attempted", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RenamedOutputWorld w;
        ASSERT_TRUE(w.ready);
        auto& repair = *w.approved;
        const auto renamed = repair.executeNameStep(ASR::nameGoalSteps({w.bass}).front(), std::nullopt);
        ASSERT_FALSE(renamed.isError) << renamed.text;
        auto& record = repair.nameExecutions[w.bass.reference.rawValue];
        ASSERT_TRUE(record.inverse && record.inverse->mirror);
        ASSERT_FALSE(record.inverse->mirror->renewal);
        // After the rename only the carry-over reads through the rename's own record: a hand edit timed
        // on that record's first read lands once the new output was read back, before the names are proven.
        std::optional<bool> landedAfterRenewal;
        if (row.renamedByHand) {
            auto& runtime = record.inverse->mirror->pair.track.runtime;
            runtime = onFirstAttributeRead(runtime, [&w, &repair, &landedAfterRenewal] {
                landedAfterRenewal = repair.outputAttempted && repair.outputRenewal.has_value();
                w.s.mutate([](simlogic::Model& m) { m.trackByName("Keys")->name = "Keys X"; });
            });
        }
        const auto before = w.stripElements();
        ASSERT_FALSE(before.empty());
        LogCapture log;
        const auto answer = repair.executeOutputGoalStep(w.outputStep(kOutput34), *w.router);
        const auto body = json::parse(answer.text, nullptr, false);
        EXPECT_EQ(w.outputOf("Bass 2"), "Output 3-4") << "the pick reached Logic Pro";
        EXPECT_TRUE(repair.outputAttempted);
        // Logic Pro rebuilt the other strips, not Bass's: the step renewed the strip it still held.
        const auto after = w.stripElements();
        ASSERT_EQ(after.size(), before.size());
        EXPECT_TRUE(after.front() == before.front());
        EXPECT_FALSE(after.back() == before.back());
        ASSERT_TRUE(repair.outputRenewal && repair.outputPair);
        EXPECT_TRUE(repair.outputPair->strip.equals(w.pair.strip));
        ASSERT_TRUE(record.inverse && record.inverse->mirror);
        if (!row.renamedByHand) {
            EXPECT_FALSE(answer.isError) << answer.text;
            EXPECT_EQ(body.value("state", ""), "A") << answer.text;
            EXPECT_TRUE(repair.outputApplied) << "with a rename the step proves the goal itself";
            ASSERT_TRUE(record.inverse->mirror->renewal) << "the inverse follows the renewed strip";
            EXPECT_TRUE(record.inverse->mirror->renewal->pair.strip.equals(repair.outputPair->strip));
            EXPECT_FALSE(log.contains("Owned name renewal refused"));
            continue;
        }
        EXPECT_EQ(landedAfterRenewal, std::optional<bool>(true));
        EXPECT_TRUE(answer.isError);
        EXPECT_EQ(body, stateB) << answer.text;
        EXPECT_TRUE(log.contains("Owned name renewal refused: checkpoint=renewed_names_or_registry,"));
        EXPECT_FALSE(repair.outputApplied);
        EXPECT_FALSE(record.inverse->mirror->renewal) << "the inverse keeps the custody it had";

        // The unproven forward write gets no inverse, and nothing is pressed for it.
        const auto tree = w.s.sim.host->tree();
        const auto pressed = tree->callCount(platform::AXCall::performAction);
        const auto back = repair.executeOutputGoalStep(w.outputStep(OutputAssignment::stereoOutput()), *w.router);
        const auto refused = json::parse(back.text, nullptr, false);
        EXPECT_EQ(refused.value("error", ""), "stale_target_reference") << back.text;
        EXPECT_EQ(refused.value("write_attempted", true), false) << back.text;
        EXPECT_EQ(tree->callCount(platform::AXCall::performAction), pressed);
        EXPECT_EQ(w.outputOf("Bass 2"), "Output 3-4");
        EXPECT_FALSE(repair.outputInverseConsumed);
    }
}

} // namespace
} // namespace corvane::testing
