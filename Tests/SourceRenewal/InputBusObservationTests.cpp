// The verified input-bus write on a held pair (Lead, reading Bus 2 with Stereo Output): the change
// observation a bound observer receives and when it stops being current, the inverse it authorizes,
// and a receiver strip that Logic Pro rebuilds with the press. Against the simulated Logic Pro with
// the real routing pop-up engine, on virtual time.

#include "Corvane/Accessibility/Mixer/Routing/ChangedInputObservation.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

using Observation = AC::ChangedInputObservation;

const std::vector<int> kInputTimings{1500, 1000, 2000, 80};
// The starting scene routes Lead from Bus 2, so "expected_current" agrees with the strip on the
// first write. kLeadBackTo2 swaps the two numbers and therefore fits only once this change has
// landed.
const ChannelParams kLeadTo3{{"destination", "bus:3"}, {"expected_current", "bus:2"}, {"replace_existing", "true"}};
const ChannelParams kLeadBackTo2{{"destination", "bus:2"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}};

// renewalScene assigns the track ids and sets Lead's input before it runs this callback, so the
// routing lookup by id already resolves. The caller's change runs last and can override anything
// set here, including the eight buses that the destinations used below (2, 3 and 5) fall within.
simlogic::Model inputScene(const std::function<void(simlogic::Model&)>& change = {}) {
    return renewalScene([&](simlogic::Model& m) {
        m.mixer.routing[m.trackByName("Lead")->id].output = "Stereo Output";
        m.mixer.inputPopup.buses = 8;
        if (change) change(m);
    });
}

// Holds one simulated session, the pair proven for Lead before any write, and the observations
// delivered so far. The pair is never refreshed, so after a rebuild it still names the strip that
// was there at the start; the rebuild test relies on that.
struct InputWriteRig {
    RenewalSim sim;
    std::optional<Pair> pair;
    std::vector<Observation> seen;

    explicit InputWriteRig(simlogic::Model m = inputScene()) : sim(std::move(m)) {
        pair = sim.provenPair("Lead");
        // Nonfatal because GoogleTest's fatal assertions cannot be used in a constructor. Each
        // test therefore asserts rig.pair itself before relying on it.
        EXPECT_TRUE(pair);
    }
    // Performs one verified write with the held strip, the pair and the observer bound by scope
    // objects. They are locals, so they must be declared before the call and stay alive until it
    // returns. Passing an inverse submits an earlier observation as the authority for the write;
    // observe = false leaves the observer unset, so seen does not grow.
    json write(const ChannelParams& params, const Observation* inverse = nullptr, bool observe = true) {
        std::optional<AXMixerStripBinding::Binding> held;
        if (pair) held = pair->strip;
        AXMixerStripBinding::HeldBindingScope heldScope(held);
        AXMixerStripBinding::HeldSelectionPairScope pairScope(pair);
        InputBusWriteScope::Scope::Values values;
        if (observe) values.observer = [this](const Observation& o) { seen.push_back(o); };
        InputBusWriteScope::Scope scope(std::move(values));
        auto result = AC::setInputBusVerified(params, sim.logic, kInputTimings, inverse);
        auto body = json::parse(result.text, nullptr, false);
        // Cross-checks every write made through the rig: the result's own success flag must agree
        // with the "success" field in its JSON, and a missing field counts as false.
        EXPECT_EQ(result.isSuccess(), body.value("success", false)) << result.text;
        return body;
    }
    // Reads the simulated model instead of the write's response, so a response claiming a change
    // that never landed is caught. A track with no input gives an empty string.
    std::string input(const std::string& track = "Lead") {
        auto m = sim.model();
        return m.mixer.routing[m.trackByName(track)->id].input.value_or("");
    }
};

TEST(InputBusObservation, ABoundObserverGetsOneCurrentObservation) {
    InputWriteRig rig;
    ASSERT_TRUE(rig.pair);
    auto body = rig.write(kLeadTo3);
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_EQ(rig.input(), "Bus 3");
    ASSERT_EQ(rig.seen.size(), 1u);
    const auto& o = rig.seen.front();
    // The two ends have different types: before is a full assignment, since the replaced input
    // need not be a bus, while after is a bare bus number.
    EXPECT_EQ(o.before, InputAssignment::bus(2));
    EXPECT_EQ(o.after, 3);
    EXPECT_EQ(o.sink, OutputAssignment::stereoOutput());
    EXPECT_EQ(o.control.source, "Bus 3");
    EXPECT_TRUE(o.current.strip == rig.pair->strip);
    EXPECT_EQ(o.population.size(), rig.sim.model().tracks.size());
    EXPECT_TRUE(o.isCurrent());
    auto retained = o.currentCheckedReading();
    ASSERT_TRUE(retained);
    EXPECT_EQ(retained->inputAssignment, InputAssignment::bus(3));

    // A write that fails to verify delivers nothing.
    InputWriteRig ignored(inputScene([](simlogic::Model& m) {
        // The pick is ignored, so the slot still reads Bus 2 when Bus 3 is expected. The write
        // ends in State B and the observer is not called.
        m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::leafIgnored};
    }));
    auto mismatch = ignored.write(kLeadTo3);
    EXPECT_EQ(mismatch["state"], "B") << mismatch.dump();
    EXPECT_TRUE(ignored.seen.empty());
}

// Each case gets a fresh rig, a real write to Bus 3 and a single change, either to the copied
// observation or to the simulated application. Because the observation was current just before,
// the refusal can only come from that change. For example, setting after to 2 makes it equal to
// the Bus 2 it replaced, which is no longer a change.
TEST(InputBusObservation, EachCurrencyStepFailsAlone) {
    struct Case {
        const char* name;
        std::function<void(RenewalSim&, Observation&)> change;
    };
    const std::vector<Case> cases = {
        {"No Input before", [](RenewalSim&, Observation& o) { o.before = InputAssignment::noInput(); }},
        {"a physical input before", [](RenewalSim&, Observation& o) { o.before = InputAssignment::physical({1, 2}); }},
        {"after equal to before", [](RenewalSim&, Observation& o) { o.after = 2; }},
        {"after 257", [](RenewalSim&, Observation& o) { o.after = 257; }},
        {"before Bus 0", [](RenewalSim&, Observation& o) { o.before = InputAssignment::bus(0); }},
        {"another focus", [](RenewalSim& s, Observation& o) { o.focus = s.header("Bass"); }},
        {"another sink", [](RenewalSim&, Observation& o) { o.sink = OutputAssignment::physicalPair(1, 2); }},
        {"one strip fewer in the population", [](RenewalSim&, Observation& o) { o.population.pop_back(); }},
        {"the population reordered",
         [](RenewalSim&, Observation& o) { std::swap(o.population.front(), o.population.back()); }},
        {"another original strip", [](RenewalSim& s, Observation& o) { o.original.strip.strip = s.element(s.stripKey("Bass")); }},
        {"playing", [](RenewalSim& s, Observation&) { s.mutate([](simlogic::Model& m) { m.transport.playing = true; }); }},
        {"a send filled",
         [](RenewalSim& s, Observation&) {
             // Input and output both stay as they were; a newly filled send is enough to end
             // currency.
             s.mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Lead")->id].sends = {simlogic::SimSend{"Bus 8", 0, "", false}}; });
         }},
        {"the output moved",
         [](RenewalSim& s, Observation&) {
             s.mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Lead")->id].output = "Bus 1"; });
         }},
        {"the input changed behind it",
         [](RenewalSim& s, Observation&) {
             // The observation still says 3 while the live slot now says Bus 5.
             s.mutate([](simlogic::Model& m) { m.mixer.routing[m.trackByName("Lead")->id].input = "Bus 5"; });
         }},
        {"a strip added",
         [](RenewalSim& s, Observation&) {
             s.mutate([](simlogic::Model& m) {
                 simlogic::Track t;
                 t.name = "New";
                 t.type = simlogic::TrackType::aux;
                 m.tracks.push_back(t);
                 // The added track needs an id because the mixer's routing and slots are looked up
                 // by track id. The model then has one track more than the recorded population.
                 m.assignIds();
             });
         }},
        {"the input pop-up open",
         [](RenewalSim& s, Observation&) {
             s.mutate([](simlogic::Model& m) {
                 m.mixer.inputPopup.hidesFocusedWindow = true;
                 m.mixer.inputPopup.openOn = m.trackByName("Lead")->id;
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputWriteRig rig;
        ASSERT_TRUE(rig.pair);
        auto body = rig.write(kLeadTo3);
        ASSERT_EQ(rig.seen.size(), 1u) << body.dump();
        // A copy, so cases that edit the observation leave the delivered one in rig.seen
        // untouched.
        auto o = rig.seen.front();
        ASSERT_TRUE(o.isCurrent()) << "current before the change";
        c.change(rig.sim, o);
        EXPECT_FALSE(o.isCurrent());
        EXPECT_FALSE(o.currentCheckedReading());
    }

    // The retained reading must still show the changed-to bus, even while the observation is current.
    InputWriteRig rig;
    ASSERT_TRUE(rig.pair);
    rig.write(kLeadTo3);
    ASSERT_EQ(rig.seen.size(), 1u);
    auto o = rig.seen.front();
    // Only the retained reading is altered; after remains 3. isCurrent() does not notice the
    // disagreement, but currentCheckedReading() returns nothing for 4 against 3, so code that
    // needs the reading must test that result and not isCurrent() alone.
    o.checkedAfter.inputAssignment = InputAssignment::bus(4);
    EXPECT_TRUE(o.isCurrent());
    EXPECT_FALSE(o.currentCheckedReading());
}

// The steps on the main rig depend on their order: the refused write to Bus 5 must leave the input
// at Bus 3 and the observation current, because the final inverse uses that same observation.
TEST(InputBusObservation, TheInverseIsAuthorizedOnlyByACurrentObservation) {
    InputWriteRig rig;
    ASSERT_TRUE(rig.pair);
    rig.write(kLeadTo3);
    ASSERT_EQ(rig.seen.size(), 1u);
    const auto observation = rig.seen.front();

    // A stale observation: the strip gained a send after the change. Refused before any pop-up opens.
    {
        // A separate rig, so the added send does not spoil the observation kept for the later
        // steps.
        InputWriteRig stale;
        ASSERT_TRUE(stale.pair);
        stale.write(kLeadTo3);
        ASSERT_EQ(stale.seen.size(), 1u);
        const auto old = stale.seen.front();
        stale.sim.mutate([](simlogic::Model& m) { m.mixer.slots[m.trackByName("Lead")->id].sends = {simlogic::SimSend{"Bus 8", 0, "", false}}; });
        // Counted after the first write, which performs actions of its own, so an equal count
        // later shows that the refused inverse added none.
        const auto actions = stale.sim.platformCalls(platform::AXCall::performAction);
        // The request itself is right, Bus 3 back to Bus 2, which leaves the outdated observation
        // as the only ground for refusal.
        auto body = stale.write(kLeadBackTo2, &old, false);
        EXPECT_EQ(body["state"], "C") << body.dump();
        EXPECT_EQ(body["error"], "stale_target_reference");
        EXPECT_EQ(body["hint"], "The original changed input no longer authorizes this inverse.");
        EXPECT_EQ(stale.sim.platformCalls(platform::AXCall::performAction), actions) << "nothing pressed";
        EXPECT_EQ(stale.input(), "Bus 3");
    }
    // An inverse to a bus other than the one the change replaced.
    auto other = rig.write({{"destination", "bus:5"}, {"expected_current", "bus:3"}, {"replace_existing", "true"}},
                           &observation, false);
    // Here the observation is current and "expected_current" matches, but the destination is 5
    // while the observation's before is Bus 2.
    EXPECT_EQ(other["hint"], "The original changed input no longer authorizes this inverse.") << other.dump();
    EXPECT_EQ(rig.input(), "Bus 3");

    // The current observation: the input goes back, on the retained reading instead of a fresh one.
    auto back = rig.write(kLeadBackTo2, &observation, false);
    EXPECT_EQ(back["state"], "A") << back.dump();
    EXPECT_TRUE(back.contains("retained_before_acquisition"));
    EXPECT_FALSE(back.contains("before_acquisition"));
    EXPECT_EQ(back["after"], json({{"kind", "bus"}, {"number", 2}}));
    EXPECT_EQ(rig.input(), "Bus 2");
}

// The pick takes effect, but the strip element is replaced with it, so the held binding no longer
// names a live strip. The write still reaches State A by finding the strip again through its track
// header.
TEST(InputBusObservation, ARebuiltReceiverIsRenewedThroughItsHeader) {
    InputWriteRig rig(inputScene([](simlogic::Model& m) {
        m.mixer.inputPopup.faults = {simlogic::InputPopupFaultKind::stripRebuilt};
    }));
    ASSERT_TRUE(rig.pair);
    auto body = rig.write(kLeadTo3);
    EXPECT_EQ(body["state"], "A") << body.dump();
    EXPECT_EQ(rig.input(), "Bus 3");
    EXPECT_EQ(body["write_attempted"], true);
    ASSERT_TRUE(body.contains("ui_effects")) << body.dump();
    EXPECT_EQ(body["ui_effects"]["navigation_performed"], true);
    EXPECT_FALSE(body["ui_effects"].contains("reason"));
    // The caller's reference was made for the replaced strip, so success comes with a demand to
    // read it again.
    EXPECT_EQ(body["reference_reread_required"], true);
    EXPECT_EQ(body["source_renewal"], rig.pair->source);
    EXPECT_EQ(body["after"], json({{"kind", "bus"}, {"number", 3}}));
    ASSERT_TRUE(body.contains("after_acquisition"));
    EXPECT_EQ(body["after_acquisition"]["state"], "A") << "the independent read";
    ASSERT_EQ(rig.seen.size(), 1u);
    EXPECT_TRUE(rig.seen.front().renewal) << "the observation carries the renewal in force";
    // The observation has to name the new element; in the plain write above, the same comparison
    // with the held strip is true.
    EXPECT_FALSE(rig.seen.front().current.strip == rig.pair->strip) << "the rebuilt strip, not the retired one";
}

} // namespace
} // namespace corvane::renewaltest
