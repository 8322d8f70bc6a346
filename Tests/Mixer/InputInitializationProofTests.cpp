// The proof that a strip's input change is the initialisation its creator authorised: every check,
// and that the first failing one decides.

#include "Corvane/Accessibility/Mixer/Routing/InputInitializationProof.hpp"
#include "Corvane/Accessibility/Mixer/Routing/OriginalHeaderSourceRenewal.hpp"
#include "SourceRenewal/RenewalFixture.hpp"
#include "State/TargetFixtures.hpp"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using OwnedAuxLifecycle::InputInitializationProof;

// Builds a proof that passes, breaks one thing at a time and checks what verify answers. ProofRig
// supplies the simulated scene, a strip binding and the passing proof, and the first test applies
// one change per case before verifying. A counter in the permission callback shows what a plain
// true or false cannot: whether the creator was reached at all. RenewedProofSim repeats this for a
// reading that carries a renewal, where the proof is bound to the renewed pair.
struct ProofRig {
    SimScene scene;
    AXMixerStripBinding::Binding strip = mixerStrip(*scene.tree, "file://" + simlogic::demoProjectPath() + "/");
    // The proof's own assignment and the checked reading name the same physical pair, and the
    // slot's owner is the strip held in the proof's pair. These agreements are what the cases
    // below break.
    InputInitializationProof valid() {
        AccessibilityChannel::CheckedOutputReading checked;
        // Channel order counts: a reading of {2, 1} against this {1, 2} is refused.
        checked.inputAssignment = InputAssignment::physical({1, 2});
        checked.inputSlot = AXMixerInputSlotBinding{strip, scene.tree->createElement(7, "AXButton"), "Input 1-2"};
        // The permission ignores its argument and agrees, so a refusal comes from whatever the
        // case changed.
        InputInitializationProof proof{"A1B2", {scene.bind(0), strip, "creation"}, InputAssignment::physical({1, 2}), 5,
                                       checked, [](const std::optional<AXElement>&) { return true; }};
        return proof;
    }
};

TEST(InputInitializationProof, VerifiesOnlyWhenEveryCheckHolds) {
    struct Case {
        std::string name;
        // The three arguments reach different sides of the comparison: the live scene, the
        // evidence held in the proof, and the binding handed to verify.
        std::function<void(ProofRig&, InputInitializationProof&, AXMixerStripBinding::Binding&)> change;
        bool verifies;
    };
    const Case cases[] = {
        {"all hold, no renewal", [](auto&, auto&, auto&) {}, true},
        {"another document", [](auto&, auto&, auto& strip) { strip.document = "file:///other.logicx/"; }, false},
        {"another strip element", [](auto& rig, auto&, auto& strip) { strip.strip = rig.scene.tree->createElement(7, "AXGroup"); }, false},
        {"header gone",
         [](auto& rig, auto&, auto&) { rig.scene.logic->mutate([](simlogic::Model& m) { m.tracks.erase(m.tracks.begin()); }); },
         false},
        {"bus before", [](auto&, auto& proof, auto&) { proof.before = InputAssignment::bus(3); }, false},
        {"no input before", [](auto&, auto& proof, auto&) { proof.before = InputAssignment::noInput(); }, false},
        {"checked reading differs", [](auto&, auto& proof, auto&) { proof.checked.inputAssignment = InputAssignment::physical({2, 1}); }, false},
        {"no checked reading", [](auto&, auto& proof, auto&) { proof.checked.inputAssignment.reset(); }, false},
        {"no input slot", [](auto&, auto& proof, auto&) { proof.checked.inputSlot.reset(); }, false},
        {"slot of another strip",
         [](auto& rig, auto& proof, auto&) { proof.checked.inputSlot->owner.strip = rig.scene.tree->createElement(7, "AXGroup"); },
         false},
        {"creator withholds", [](auto&, auto& proof, auto&) { proof.permitting = [](auto&) { return false; }; }, false},
        {"no permission given", [](auto&, auto& proof, auto&) { proof.permitting = nullptr; }, false},
    };
    for (const auto& c : cases) {
        // A fresh rig per case, because "header gone" erases a track from the model and later
        // cases would inherit the loss.
        ProofRig rig;
        auto proof = rig.valid();
        // A copy, so changing the addressed strip leaves the proof's own binding as it was and the
        // two disagree.
        auto addressed = rig.strip;
        // The change comes after the proof was built, so the erased track is one whose header the
        // proof had already bound.
        c.change(rig, proof, addressed);
        EXPECT_EQ(proof.verify(addressed, std::nullopt), c.verifies) << c.name;
    }
}

TEST(InputInitializationProof, TheFirstFailingCheckStopsTheRest) {
    ProofRig rig;
    auto proof = rig.valid();
    int permissionCalls = 0;
    // Counts the call, then agrees, so this callback cannot be the cause of a false result.
    proof.permitting = [&](const std::optional<AXElement>&) { return ++permissionCalls, true; };
    proof.checked.inputSlot.reset(); // the slot check fails before the creator is asked
    EXPECT_FALSE(proof.verify(rig.strip, std::nullopt));
    EXPECT_EQ(permissionCalls, 0);
}

} // namespace
} // namespace corvane::testing

namespace corvane::renewaltest {
namespace {

// A created strip whose checked reading had to renew its source: the proof holds only while that
// renewal is current, and the creator is asked only after it proved current.
struct RenewedProofSim {
    RenewalSim sim;
    // Both stay empty if the pair was not proven, so the test's one assertion on the renewal
    // covers either failure.
    std::optional<Pair> pair;
    std::optional<Renewal> renewal;
    RenewedProofSim() {
        pair = sim.provenPair("Bass");
        if (!pair) return;
        renewal = AC::renewOriginalHeaderSource(*pair, pair->strip, sim.logic, true, std::nullopt, std::nullopt).renewal;
    }
    // Needs a renewal to be present, as it is dereferenced unchecked. The returned proof keeps a
    // reference to the counter, which must outlive it.
    OwnedAuxLifecycle::InputInitializationProof proof(int& permissionCalls) const {
        // The proof holds the renewed pair, so verify has to be given that pair's strip.
        const auto& renewed = renewal->pair;
        AC::CheckedOutputReading checked;
        checked.inputAssignment = InputAssignment::physical({1, 2});
        checked.inputSlot = AXMixerInputSlotBinding{renewed.strip, renewed.strip.strip, "Input 1-2"};
        checked.inputRenewal = std::make_shared<const Renewal>(*renewal);
        return {"A1B2", renewed, InputAssignment::physical({1, 2}), 5, checked,
                [&permissionCalls](const std::optional<AXElement>&) { return ++permissionCalls, true; }};
    }
};

TEST(InputInitializationProof, TheCheckedReadingsRenewalMustStillBeCurrent) {
    RenewedProofSim f;
    ASSERT_TRUE(f.renewal);
    int calls = 0;
    auto proof = f.proof(calls);
    EXPECT_TRUE(proof.verify(f.renewal->pair.strip, std::nullopt));
    EXPECT_EQ(calls, 1);

    // The renewal's original window no longer shows its document: not current, and the creator is
    // not asked.
    auto stale = *f.renewal;
    // Only this copy changes. The strip, assignment and slot stay those that just verified, which
    // leaves the renewal as the sole reason for refusal.
    stale.original.document += "-other";
    proof.checked.inputRenewal = std::make_shared<const Renewal>(stale);
    // Cleared so that the single call from the successful verify is not counted against the stale
    // one.
    calls = 0;
    EXPECT_FALSE(proof.verify(f.renewal->pair.strip, std::nullopt));
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace corvane::renewaltest
