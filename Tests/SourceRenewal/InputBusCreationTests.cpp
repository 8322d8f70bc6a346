// The creation-owned initialization of the verified input-bus write: a strip the server itself
// created keeps the physical input its creation left (Lead on Input 3 here, which its pop-up checks both
// at the top and in its Input submenu) until its first Bus is
// set under the creation's proof. The proof stands in for the caller's expected input, its checked
// reading for the before read, and it is proved again with the pop-up open before the leaf; the
// change it authorises is the one change whose "before" is a physical input that can be current.
// Against the simulated Logic Pro with the real routing pop-up engine, on virtual time.

#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"
#include "Corvane/Accessibility/Mixer/Routing/InputInitializationProof.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

using Observation = AC::ChangedInputObservation;
using Proof = OwnedAuxLifecycle::InputInitializationProof;

const std::vector<int> kCreationTimings{1500, 1000, 2000, 80};
const ChannelParams kFirstBus3{{"destination", "bus:3"}, {"replace_existing", "true"}};

struct CreatedStripRig {
    RenewalSim sim;
    std::optional<Pair> pair;
    std::vector<Observation> seen;
    std::vector<bool> menusAsked; // each time the creator is asked: whether with a pop-up menu

    CreatedStripRig()
        : sim(renewalScene([](simlogic::Model& m) {
              const auto lead = m.trackByName("Lead")->id;
              m.mixer.routing[lead].input = "Input 3";
              m.mixer.routing[lead].output = "Stereo Output";
              m.mixer.inputPopup.buses = 8;
          })) {
        pair = sim.provenPair("Lead");
        EXPECT_TRUE(pair);
    }
    // The proof the creation left: Lead's input as its checked reading showed it right after.
    Proof proof(std::function<bool(const std::optional<AXElement>&)> permits = {}) {
        AC::CheckedOutputReading checked;
        checked.result = R"({"state":"A","success":true})";
        checked.inputAssignment = InputAssignment::physical({3});
        auto [reading, control] = AXLogicProElements::readInputSlot(pair->strip.strip, sim.logic.ax);
        EXPECT_TRUE(control);
        if (control) checked.inputSlot = AXMixerInputSlotBinding{pair->strip, *control, reading.source};
        if (!permits) permits = [](const std::optional<AXElement>&) { return true; };
        return {"A1B2C3", *pair, InputAssignment::physical({3}), 3, checked,
                [this, permits](const std::optional<AXElement>& menu) {
                    menusAsked.push_back(menu.has_value());
                    return permits(menu);
                }};
    }
    json write(const ChannelParams& params, const Proof* creation, const Observation* inverse = nullptr) {
        AXMixerStripBinding::HeldBindingScope heldScope(pair->strip);
        AXMixerStripBinding::HeldSelectionPairScope pairScope(pair);
        InputBusWriteScope::Scope::Values values;
        values.observer = [this](const Observation& o) { seen.push_back(o); };
        InputBusWriteScope::Scope scope(std::move(values));
        auto result = AC::setInputBusVerified(params, sim.logic, kCreationTimings, inverse, creation);
        auto body = json::parse(result.text, nullptr, false);
        EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
        return body;
    }
    std::string input() {
        auto m = sim.model();
        return m.mixer.routing[m.trackByName("Lead")->id].input.value_or("");
    }
};

TEST(InputBusCreation, TheFirstBusReplacesTheInputTheCreationLeft) {
    CreatedStripRig rig;
    ASSERT_TRUE(rig.pair);
    const auto proof = rig.proof();
    auto body = rig.write(kFirstBus3, &proof);
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_EQ(body["creation_owned_initialization"], true);
    EXPECT_EQ(body["initial_input"], "physical([3])");
    EXPECT_FALSE(body.contains("before")) << "no bus before";
    EXPECT_TRUE(body.contains("retained_created_input_acquisition"));
    EXPECT_FALSE(body.contains("before_acquisition")) << "the creation's reading, not a fresh one";
    EXPECT_EQ(body["after"], json({{"kind", "bus"}, {"number", 3}}));
    EXPECT_EQ(body["changed"], true);
    EXPECT_EQ(rig.input(), "Bus 3");
    // Asked at the authority, again before acquisition, and with the pop-up open before the leaf.
    EXPECT_EQ(rig.menusAsked, (std::vector<bool>{false, false, true}));

    // The one observation the change delivers is current, and only with its creation behind it.
    ASSERT_EQ(rig.seen.size(), 1u);
    const auto& o = rig.seen.front();
    EXPECT_EQ(o.before, InputAssignment::physical({3}));
    ASSERT_TRUE(o.creation);
    EXPECT_TRUE(o.isCurrent());
    struct Case {
        const char* name;
        std::function<void(Observation&)> change;
    };
    const std::vector<Case> stale = {
        {"no creation behind it", [](Observation& x) { x.creation.reset(); }},
        {"the creation authorised another bus", [](Observation& x) { x.creation->destination = 4; }},
        {"the creation left another input", [](Observation& x) { x.creation->before = InputAssignment::physical({4}); }},
        {"the creation was of another strip", [&](Observation& x) { x.creation->pair.strip.strip = rig.sim.strip("Bass"); }},
        {"a bus before, with a creation", [](Observation& x) { x.before = InputAssignment::bus(2); }},
    };
    for (const auto& c : stale) {
        auto copy = o;
        c.change(copy);
        EXPECT_FALSE(copy.isCurrent()) << c.name;
    }
}

TEST(InputBusCreation, RefusalsOfTheCreationAuthorityPressNothing) {
    const std::string notAuthorized = "The original creation does not authorize this exact initialization.";
    struct Case {
        const char* name;
        ChannelParams params;
        std::function<bool(const std::optional<AXElement>&, int asked)> permits;
        std::string code;
        std::string hint;
    };
    auto always = [](const std::optional<AXElement>&, int) { return true; };
    const std::vector<Case> cases = {
        {"an expected_current given", {{"destination", "bus:3"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}},
         always, "stale_target_reference", notAuthorized},
        {"another destination than the creation's", {{"destination", "bus:4"}, {"replace_existing", "true"}}, always,
         "stale_target_reference", notAuthorized},
        {"the creator withholds", kFirstBus3, [](const auto&, int) { return false; }, "stale_target_reference",
         notAuthorized},
        {"the creator withdraws after the authority", kFirstBus3, [](const auto&, int asked) { return asked == 0; },
         "stale_target_reference", "The actual created input observation is no longer current."},
        {"the creator withholds the open pop-up", kFirstBus3,
         [](const std::optional<AXElement>& menu, int) { return !menu; }, "stale_target_reference",
         "Original source/menu action custody changed; nothing was selected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreatedStripRig rig;
        ASSERT_TRUE(rig.pair);
        int asked = 0;
        const auto proof = rig.proof([&](const std::optional<AXElement>& menu) { return c.permits(menu, asked++); });
        auto body = rig.write(c.params, &proof);
        EXPECT_EQ(body["state"], "C") << body.dump();
        EXPECT_EQ(body["error"], c.code);
        EXPECT_EQ(body["hint"], c.hint);
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_EQ(rig.input(), "Input 3");
        EXPECT_TRUE(rig.seen.empty());
        EXPECT_TRUE(rig.sim.model().mixer.inputPopup.openOn == std::nullopt) << "no pop-up left open";
    }

    // With a change observation beside it, the creation authorises nothing.
    CreatedStripRig rig;
    ASSERT_TRUE(rig.pair);
    const auto proof = rig.proof();
    ASSERT_EQ(rig.write(kFirstBus3, &proof)["state"], "A");
    ASSERT_EQ(rig.seen.size(), 1u);
    const auto observation = rig.seen.front();
    auto both = rig.write({{"destination", "bus:3"}, {"replace_existing", "true"}}, &proof, &observation);
    EXPECT_EQ(both["hint"], notAuthorized) << both.dump();

    // The strip's input no longer the one the creation left: refused with the pop-up open.
    CreatedStripRig moved;
    ASSERT_TRUE(moved.pair);
    const auto kept = moved.proof();
    moved.sim.mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Lead")->id].input = "Input 4"; });
    auto body = moved.write(kFirstBus3, &kept);
    EXPECT_EQ(body["state"], "C") << body.dump();
    EXPECT_EQ(moved.input(), "Input 4");
}

} // namespace
} // namespace corvane::renewaltest
