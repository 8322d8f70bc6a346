// The proof that a strip's input change is the initialisation its creator authorised: every check,
// and that the first failing one decides.

#include "Corvane/Tools/Mixer/OwnedAuxLifecycle.hpp"
#include "State/TargetFixtures.hpp"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using OwnedAuxLifecycle::InputInitializationProof;

struct ProofRig {
    SimScene scene;
    AXMixerStripBinding::Binding strip = mixerStrip(*scene.tree, "file:///home/user/Music/Demo.logicx/");
    InputInitializationProof valid() {
        OwnedAuxLifecycle::CheckedOutputReading checked;
        checked.inputAssignment = InputAssignment::physical({1, 2});
        checked.inputSlot = AXMixerInputSlotBinding{strip, scene.tree->createElement(7, "AXButton"), "Input 1-2"};
        InputInitializationProof proof{"A1B2", {scene.bind(0), strip, "creation"}, InputAssignment::physical({1, 2}), 5,
                                       checked, [](const std::optional<AXElement>&) { return true; }};
        return proof;
    }
};

TEST(InputInitializationProof, VerifiesOnlyWhenEveryCheckHolds) {
    struct Case {
        std::string name;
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
        {"renewal current",
         [](auto&, auto& proof, auto&) { proof.checked.inputRenewal = OwnedAuxLifecycle::SourceRenewal{[](auto&, auto&) { return true; }}; },
         true},
        {"renewal ended",
         [](auto&, auto& proof, auto&) { proof.checked.inputRenewal = OwnedAuxLifecycle::SourceRenewal{[](auto&, auto&) { return false; }}; },
         false},
        {"creator withholds", [](auto&, auto& proof, auto&) { proof.permitting = [](auto&) { return false; }; }, false},
        {"no permission given", [](auto&, auto& proof, auto&) { proof.permitting = nullptr; }, false},
    };
    for (const auto& c : cases) {
        ProofRig rig;
        auto proof = rig.valid();
        auto addressed = rig.strip;
        c.change(rig, proof, addressed);
        EXPECT_EQ(proof.verify(addressed, std::nullopt), c.verifies) << c.name;
    }
}

TEST(InputInitializationProof, TheFirstFailingCheckStopsTheRest) {
    ProofRig rig;
    auto proof = rig.valid();
    int renewalCalls = 0, permissionCalls = 0;
    proof.checked.inputRenewal = OwnedAuxLifecycle::SourceRenewal{[&](auto&, auto&) { return ++renewalCalls, true; }};
    proof.permitting = [&](const std::optional<AXElement>&) { return ++permissionCalls, true; };
    proof.checked.inputSlot.reset(); // check 5 fails
    EXPECT_FALSE(proof.verify(rig.strip, std::nullopt));
    EXPECT_EQ(renewalCalls + permissionCalls, 0);
    proof = rig.valid();
    proof.checked.inputRenewal = OwnedAuxLifecycle::SourceRenewal{[&](auto&, auto&) { return ++renewalCalls, false; }};
    proof.permitting = [&](const std::optional<AXElement>&) { return ++permissionCalls, true; };
    EXPECT_FALSE(proof.verify(rig.strip, std::nullopt));
    EXPECT_EQ(renewalCalls, 1);
    EXPECT_EQ(permissionCalls, 0);
}

} // namespace
} // namespace corvane::testing
