// A send's bypass snapshot re-proven against the simulated Logic Pro: before the press everything
// must be as captured; after it only the send's own bypass may differ, and the focus may have moved
// onto its check box.

#include "MixerFixture.hpp"
#include "MixerSlotsFixture.hpp"

#include "Corvane/Accessibility/AcquisitionCheckpoint.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;

// The Vocal strip's one send (Bus 1, not bypassed; the census's second slot after the send slot),
// captured.
struct BypassSnapshotSim {
    // Owned interface work runs inside a request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    // Built after the request and destroyed before it, since members follow declaration order, so
    // the gate is held for as long as the simulator lives.
    SimMixer s{slotsScene()};
    AC::SendBypassSnapshot snapshot;

    // Fills the snapshot field by field from one untouched scene. A failed read leaves an empty
    // census or a null focus, and the table test asserts against both before it judges a case.
    BypassSnapshotSim() {
        snapshot.physical = s.bind("Vocal");
        const auto& ax = s.logic->ax;
        auto control = E::assignedSendControl(snapshot.physical.strip, 1, ax);
        EXPECT_TRUE(control);
        if (control) snapshot.control = *control;
        snapshot.slots = E::sendSlotCensus(snapshot.physical.strip, ax).value_or(AC::SendCensus{});
        snapshot.population = E::filterLayoutItems(*E::readChildren(snapshot.physical.mixer, ax), ax).items;
        auto app = ax.axApp(s.app().pid());
        snapshot.focus = AXHelpers::readElementAttribute(app, "AXFocusedUIElement", ax).value_or(AXElement());
        // The fallback is the opposite of the scene's state: were the check box unreadable, the
        // snapshot would hold true for an active send and the check at capture would fail.
        snapshot.value = E::readSendBypassState(snapshot.control.group, snapshot.control.bypass, ax).value_or(true);
        snapshot.assignment = OutputAssignment::busNumber(1);
    }
    // Edits the first track's send in the model itself, so a change reaches the check without a
    // press or a pop-up.
    void sends(const std::function<void(simlogic::SimSend&)>& change) {
        s.app().mutate([&](simlogic::Model& m) { change(*m.mixer.slots[m.tracks[0].id].sends[0]); });
    }
};

TEST(SendBypassSnapshot, BeforeThePressAllOfItAfterItAllButTheOwnBypass) {
    struct Case {
        const char* name;
        std::function<void(BypassSnapshotSim&)> change;
        bool currentBefore; // the flag clear
        bool currentAfter;  // the flag set
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&) {}, true, true},
        {"the send bypassed", [](BypassSnapshotSim& f) { f.sends([](auto& send) { send.bypassed = true; }); }, false,
         true},
        {"the send's level moved", [](BypassSnapshotSim& f) { f.sends([](auto& send) { send.level = 40; }); }, false,
         false},
        {"the focus on the send's check box",
         [](BypassSnapshotSim& f) {
             // The send's own check box passes as the focus with the flag clear too, so both
             // columns are true here.
             auto key = f.s.app().keyOf(f.snapshot.control.bypass);
             ASSERT_TRUE(key);
             f.s.app().mutate([&](simlogic::Model& m) { m.ui.focusedField = *key; });
         },
         true, true},
        {"the focus on another element",
         [](BypassSnapshotSim& f) {
             // The group belongs to the same send control, yet it is neither the captured focus
             // nor the check box, so being close to the box is not enough.
             auto key = f.s.app().keyOf(f.snapshot.control.group);
             ASSERT_TRUE(key);
             f.s.app().mutate([&](simlogic::Model& m) { m.ui.focusedField = *key; });
         },
         false, false},
        {"the Mixer gained a strip",
         [](BypassSnapshotSim& f) {
             // The send stays untouched here; the Mixer's captured population no longer matches,
             // and the flag does not excuse that.
             f.s.app().mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "Late";
                 t.type = simlogic::TrackType::audio;
                 m.tracks.push_back(t);
                 m.assignIds();
             });
         },
         false, false},
        {"another application in front",
         [](BypassSnapshotSim& f) { f.s.logic->focusedApplicationPID = [] { return std::optional<std::int32_t>(77); }; },
         false, false},
    };
    for (const auto& c : cases) {
        BypassSnapshotSim f;
        ASSERT_FALSE(f.snapshot.slots.empty()) << c.name;
        ASSERT_FALSE(f.snapshot.focus.isNull()) << c.name;
        // Proves that the unchanged snapshot is accepted first, so a false after the change comes
        // from the change and not from a bad capture.
        ASSERT_TRUE(AC::sendBypassSnapshotStillCurrent(f.snapshot, *f.s.logic, false)) << c.name << ": at capture";
        c.change(f);
        EXPECT_EQ(AC::sendBypassSnapshotStillCurrent(f.snapshot, *f.s.logic, false), c.currentBefore) << c.name;
        EXPECT_EQ(AC::sendBypassSnapshotStillCurrent(f.snapshot, *f.s.logic, true), c.currentAfter) << c.name;
    }
}

TEST(SendBypassSnapshot, AStoppedRequestProvesNothing) {
    BypassSnapshotSim f;
    // Created after the capture, so the fixture's reads ran under a live request; the scene is
    // unchanged, and the false comes from the cancellation alone.
    corvane::testsupport::GateHoldingRequest stopped;
    stopped.requestCancellation();
    EXPECT_FALSE(AC::sendBypassSnapshotStillCurrent(f.snapshot, *f.s.logic, false));
}

} // namespace
} // namespace corvane::mixertest
