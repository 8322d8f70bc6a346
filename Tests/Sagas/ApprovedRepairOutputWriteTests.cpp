// The approved repair's held output write on a simulated Logic Pro: "mixer.set_output_verified" routed
// through the server's router on exactly Gtr's held strip and pair, under the repair and a write-boundary
// arm, with the repair's footprint hook bound as the output step binds it; virtual time.

#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Sagas/ApprovedOutputRig.hpp"

namespace corvane::approvedoutputtest {
namespace {

using simlogic::RoutingPopupFaultKind;
using testing::LogCapture;

const std::string kFootprintChanged =
    "The approved output's retained footprint changed; nothing was selected.";

// The body is parsed with exceptions off, so text that is not JSON gives a discarded value instead
// of a parse exception; the raw result stays beside it for the error flag.
struct Written {
    ToolResult result;
    json body;
    int hookCalls = 0;
    std::vector<std::string> presses; // the view keys of every element pressed, in order
};

// The dispatch with the repair's hook bound around it (counting its calls), the presses recorded.
Written dispatch(OutputRepairRig& rig, const OutputAssignment& destination,
                 const OutputAssignment& expected) {
    Written w;
    auto hook = rig.repair->outputWriteHook(*rig.pair, expected);
    // The wrapper counts into w by reference, so the binding that carries it must end before w is
    // returned; the inner block below sees to that.
    const ApprovedSessionRepair::OutputFootprintCheck counted = [&w, hook](const AXElement& element) {
        ++w.hookCalls;
        return hook(element);
    };
    auto tree = rig.sim.sim.host->tree();
    // Clearing the recorded calls first keeps presses made while the rig was set up out of this
    // dispatch's list.
    tree->resetCalls();
    tree->setCallRecording(true);
    {
        ApprovedSessionRepair::FootprintCheckBinding bound(counted);
        w.result = rig.repair->dispatchOutputWrite(*rig.pair, *rig.router, 0, destination, expected);
    }
    // Other actions and attribute reads are skipped. An element without a view key is kept as "?",
    // which is not the slot's key and so still counts as a pick.
    for (const auto& call : tree->calls())
        if (call.call == platform::AXCall::performAction && call.name == "AXPress")
            w.presses.push_back(rig.sim.sim.app().keyOf(call.element).value_or("?"));
    tree->setCallRecording(false);
    w.body = json::parse(w.result.text, nullptr, false);
    return w;
}

// Presses of a pop-up entry: every press but the output slot's.
std::size_t picks(const Written& w, const std::string& slotKey) {
    // For Bus 2 to Bus 5 the slot's press is left out and the press of the Bus 5 entry gives 1; a
    // refusal after the pop-up opened gives 0.
    return static_cast<std::size_t>(std::count_if(w.presses.begin(), w.presses.end(),
                                                  [&](const std::string& key) { return key != slotKey; }));
}

// The hook runs once in all four rows, also where the pick is ignored, so the footprint is judged
// while a refusal can still prevent the pick. A refusal is State C with Gtr left on Bus 2; a pick
// without effect is State B, already attempted.
TEST(ApprovedRepairOutputWrite, TheHeldWriteRunsUnderItsFootprint) {
    struct Row {
        const char* name;
        std::function<void(simlogic::Model&)> scene;
        std::function<void(OutputRepairRig&)> arm; // a hand edit armed before the dispatch
        std::string state;                         // the writer's State A, B or C
        std::size_t picks;
        std::string output;    // Gtr's output in the application afterwards
        std::string refusedAt; // the footprint's refusal stage; "": none
    };
    const std::vector<Row> rows = {
        {"Bus 2 to Bus 5", {}, {}, "A", 1, "Bus 5", ""},
        {"a peer's fader moved by hand once the pop-up opened",
         {},
         [](OutputRepairRig& r) {
             // The edit is keyed to Gtr's own output slot, so the peer moves after the repair took
             // its footprint and before an entry is chosen; the hook then has a real difference to
             // find.
             ASSERT_TRUE(r.sim.sim.app().armHandEdit(
                 {HandEdit::Kind::moveFader, "Aux 2", "", -20, r.stripKey("Gtr") + "/output", 1, 0}));
         },
         "C",
         0,
         "Bus 2",
         "protected_scalars_plugins_1"},
        {"a peer's send moved as the pop-up opened",
         [](simlogic::Model& m) {
             m.mixer.routingPopups.faults.push_back({RoutingPopupFaultKind::peerSendOnOpen, "", 0});
         },
         {},
         "C",
         0,
         "Bus 2",
         "encoded_values"},
        {"the application ignores the pick",
         [](simlogic::Model& m) {
             // The entry is pressed, hence one pick, yet the output stays Bus 2. The write counts
             // as attempted and the answer is no error.
             m.mixer.routingPopups.faults.push_back({RoutingPopupFaultKind::leafIgnored, "", 0});
         },
         {},
         "B",
         1,
         "Bus 2",
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig(outputScene(row.scene));
        ASSERT_TRUE(rig.repair);
        // An empty function throws when called, so rows without a hand edit must skip this.
        if (row.arm)
            row.arm(rig);
        LogCapture log;
        const auto w = dispatch(rig, kBus5, kBus2);
        EXPECT_EQ(w.hookCalls, 1);
        EXPECT_EQ(rig.outputOf("Gtr"), row.output);
        EXPECT_EQ(picks(w, rig.stripKey("Gtr") + "/output"), row.picks) << json(w.presses).dump();
        EXPECT_EQ(w.body.value("state", ""), row.state) << w.result.text;
        EXPECT_EQ(w.result.isError, row.state == "C") << "the error flag is the channel's";
        // A missing field reads as true, so State C has to say outright that nothing was
        // attempted.
        EXPECT_EQ(w.body.value("write_attempted", true), row.state != "C");
        EXPECT_EQ(w.body.value("hint", "") == kFootprintChanged, row.state == "C") << w.result.text;
        // With an empty stage the search is for the bare prefix, so rows A and B demand that no
        // footprint refusal was logged at any stage.
        EXPECT_EQ(log.contains("Canonical output footprint refused at " + row.refusedAt),
                  !row.refusedAt.empty());
        // Nothing the dispatch bound outlives it.
        EXPECT_FALSE(AXMixerStripBinding::heldBinding());
        EXPECT_FALSE(AXMixerStripBinding::heldSelectionPair());
        EXPECT_EQ(ApprovedSessionRepair::current(), nullptr);
        EXPECT_FALSE(OperationTraceWriteBoundaryArm::current());
    }
}

TEST(ApprovedRepairOutputWrite, AStereoOutputToNoOutputRepairWritesUnderItsOwnAuthority) {
    const auto stereo = OutputAssignment::stereoOutput();
    const auto none = OutputAssignment::noOutput();
    // Routing is keyed by track id, so Gtr is looked up by name first. The scene has to start on
    // Stereo Output because the dispatch below names that as the expected current output.
    OutputRepairRig rig(outputScene([](simlogic::Model& m) {
                            m.mixer.routing[m.trackByName("Gtr")->id].output = "Stereo Output";
                        }),
                        none);
    ASSERT_TRUE(rig.repair);
    const auto w = dispatch(rig, none, stereo);
    EXPECT_EQ(w.body.value("state", ""), "A") << w.result.text;
    EXPECT_FALSE(w.result.isError);
    EXPECT_EQ(w.hookCalls, 1);
    EXPECT_EQ(rig.outputOf("Gtr"), "No Output");
}

// The four values are bound just while the dispatch runs, so the hook copies them out from inside
// it and returns false, which ends the write in a refusal before a pick.
TEST(ApprovedRepairOutputWrite, TheRoutedParametersAndTheFourBoundValues) {
    struct Row {
        const char* name;
        std::optional<TraceID> trace; // the request's registered trace
    };
    for (const Row& row : {Row{"a registered trace", TraceID{"crvqx_0F6E4C2A-1B7D-4E55-9A31-2C8D7E6F5A40"}},
                           Row{"no registered trace", std::nullopt}}) {
        SCOPED_TRACE(row.name);
        OutputRepairRig rig;
        ASSERT_TRUE(rig.repair);
        if (row.trace)
            rig.sim.request.context()->registerTrace(*row.trace);
        // What the writer's hook sees while the pop-up is open, inside the routed operation.
        struct Seen {
            std::optional<AXMixerStripBinding::Binding> strip;
            std::optional<AXMixerStripBinding::HeldPair> pair;
            // Held as a bare address, to show that the bound record is the repair's own and not a
            // copy; the arm's shared pointer keeps the arm readable after its binding is gone.
            const ApprovedSessionRepair::Repair* repair = nullptr;
            std::shared_ptr<OperationTraceWriteBoundaryArm> arm;
        } seen;
        const ApprovedSessionRepair::OutputFootprintCheck hook = [&](const AXElement&) {
            seen = {AXMixerStripBinding::heldBinding(), AXMixerStripBinding::heldSelectionPair(),
                    ApprovedSessionRepair::current(), OperationTraceWriteBoundaryArm::current()};
            return false;
        };
        ToolResult result;
        LogCapture log;
        {
            ApprovedSessionRepair::FootprintCheckBinding bound(hook);
            result = rig.repair->dispatchOutputWrite(*rig.pair, *rig.router, 0, kBus5, kBus2);
        }
        const json body = json::parse(result.text, nullptr, false);
        EXPECT_TRUE(result.isError);
        EXPECT_EQ(body.value("hint", ""), kFootprintChanged);
        EXPECT_EQ(body["destination"], (json{{"kind", "bus"}, {"number", 5}})) << "routed as bus:5";
        EXPECT_EQ(body["mixer_strip_index"], 0);
        EXPECT_EQ(seen.strip, std::optional(rig.pair->strip));
        ASSERT_TRUE(seen.pair);
        EXPECT_TRUE(seen.pair->track.equals(rig.pair->track));
        EXPECT_EQ(seen.repair, &rig.repair->boundRecord());
        ASSERT_TRUE(seen.arm);
        // Without a registered trace both sides are empty, so the arm must exist yet carry no
        // trace id.
        EXPECT_EQ(seen.arm->traceID(), row.trace);
        EXPECT_TRUE(seen.arm->committed()) << "the router crossed the write boundary before the channel ran";
        EXPECT_FALSE(OperationTraceWriteBoundaryArm::current());
        EXPECT_EQ(ApprovedSessionRepair::current(), nullptr);
    }
}

// Gtr is on Bus 2, so an expected Stereo Output is stale. The refusal comes before the slot is
// opened: no hook call and no press. The destination is still echoed back, which shows that ports
// 3 and 4 survived the routing.
TEST(ApprovedRepairOutputWrite, APhysicalDestinationAndAWrongExpectedCurrentTravelAsText) {
    OutputRepairRig rig;
    ASSERT_TRUE(rig.repair);
    LogCapture log;
    const auto w = dispatch(rig, OutputAssignment::physicalPair(3, 4), OutputAssignment::stereoOutput());
    EXPECT_TRUE(w.result.isError);
    EXPECT_EQ(w.body.value("error", ""), "stale_snapshot") << w.result.text;
    EXPECT_EQ(w.body["expected_current"], (json{{"kind", "stereo_output"}}));
    EXPECT_EQ(w.body["destination"], (json{{"kind", "physical"}, {"ports", {3, 4}}})) << w.result.text;
    EXPECT_EQ(w.hookCalls, 0);
    EXPECT_TRUE(w.presses.empty());
}

} // namespace
} // namespace corvane::approvedoutputtest
