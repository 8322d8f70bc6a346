// The evidence of a verified send level or send mode change: handed to a bound observer once, only
// after it proved current, and proved again afresh on every later read, where any change to the
// written strip, a peer strip, the Mixer's population or the knob makes it stale.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendModeRecords.hpp"
#include "SourceRenewal/RenewalFixture.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::renewaltest {
namespace {

namespace SW = SendLevelWrite;
using Observation = SW::ChangedSendLevelObservation;

// The selection-walk scene, scrolled home, with one send on Bass (to Bus 3, at -6.0) and one on Keys.
struct LevelObservedSim : RenewalSim {
    // Owned interface work runs inside a request that holds the mutation gate.
    corvane::testsupport::GateHoldingRequest request;
    std::optional<Pair> pair;
    // Knob position and level text are set separately in the simulation: 91 goes with -6.0 on
    // Bass, 2 with -95.0 on Keys. The pair is proved in the constructor body, by which time the
    // request member exists and holds the gate that the proof's interface work needs.
    LevelObservedSim()
        : RenewalSim(renewalScene([](simlogic::Model& m) {
              m.mixer.slots[m.trackByName("Bass")->id].sends = {simlogic::SimSend{"Bus 3", 91, "-6.0", false}};
              m.mixer.slots[m.trackByName("Keys")->id].sends = {simlogic::SimSend{"Bus 4", 2, "-95.0", false}};
              // Bass's knob in view, where a click at its centre lands on it.
              m.mixer.viewport.horizontal = 0;
              m.mixer.viewport.vertical = 0;
          })) {
        pair = provenPair("Bass");
        EXPECT_TRUE(pair);
    }
    // The send's ordinal is looked up in the census rather than assumed, so requests name the slot
    // as the interface numbers it. Without an occupied send the test fails and -1 is returned.
    std::int64_t ordinal() {
        auto census = AXLogicProElements::sendSlotCensus(pair->strip.strip, logic.ax);
        if (census)
            for (const auto& slot : *census)
                if (slot.state == SendSlotState::occupiedUnknownDestination) return slot.ordinal;
        ADD_FAILURE() << "no occupied send on Bass";
        return -1;
    }
    // Asks for -95.0 on the condition that the send currently reads -6. The strip binding is held
    // in both situations, while the selection pair is whatever the caller passes, so nullopt
    // isolates the effect of a missing pair. Text that is not JSON parses to a discarded value
    // instead of throwing.
    json write(const std::optional<Pair>& held) {
        AXMixerStripBinding::HeldBindingScope heldScope(pair->strip);
        AXMixerStripBinding::HeldSelectionPairScope pairScope(held);
        auto result = SW::setSendLevelVerified(
            {{"ordinal", std::to_string(ordinal())}, {"level_db", "-95.0"}, {"expected_current", "-6"}}, logic, mouse,
            [] { return true; });
        return json::parse(result.text, nullptr, false);
    }
    // One more audio track, so one more strip in the Mixer.
    void addStrip() {
        mutate([](simlogic::Model& m) {
            simlogic::Track t;
            t.name = "Extra";
            t.type = simlogic::TrackType::audio;
            m.tracks.push_back(t);
            m.assignIds();
        });
    }
    // Changes the first send slot of the named track directly in the model, past the write path
    // under test. The track must have an occupied first slot, because the optional is dereferenced
    // as it is; Bass and Keys both have one.
    void sendOf(const std::string& track, const std::function<void(simlogic::SimSend&)>& change) {
        sim.app().mutate([&](simlogic::Model& m) { change(*m.mixer.slots[m.trackByName(track)->id].sends[0]); });
    }
};

// Runs an observed write and keeps what the observer got, and whether it was current when it came.
struct ObservedWrite {
    std::vector<Observation> received;
    std::vector<bool> currentWhenReceived;
    json body;
};

// The observer is bound for the duration of the write, and the record is shared because the
// callback holds its own pointer to it and may be copied with the observer. The caller receives a
// copy of what had been recorded by the time the write returned.
ObservedWrite observedWrite(LevelObservedSim& f, const std::optional<Pair>& held) {
    auto kept = std::make_shared<ObservedWrite>();
    auto observer = std::make_shared<SW::ChangedSendLevelObserver>([kept](const Observation& o) {
        kept->received.push_back(o);
        // Read back inside the callback, which shows that the evidence was already current at the
        // handover and not just after the write had returned.
        kept->currentWhenReceived.push_back(SW::readChangedSendLevel(o));
    });
    SW::ChangedSendLevelObserverTaskLocal::Scope scope(observer);
    kept->body = f.write(held);
    return *kept;
}

// The level texts arrive normalised, -6 for -6.0 and -95 for -95.0. Peer footprints run parallel
// to the population, one census per strip at the same index, so the loop can find Bass by element
// and compare its entry with the slots in the snapshot.
TEST(ChangedSendLevel, AnObservedWriteHandsOverOneProvedObservation) {
    LevelObservedSim f;
    ASSERT_TRUE(f.pair);
    auto run = observedWrite(f, f.pair);
    EXPECT_EQ(run.body.value("state", ""), "A") << run.body.dump();
    ASSERT_EQ(run.received.size(), 1u) << "called exactly once";
    EXPECT_EQ(run.currentWhenReceived, std::vector<bool>{true});
    const auto& o = run.received.front();
    EXPECT_EQ(o.before, "-6");
    EXPECT_EQ(o.after, "-95");
    EXPECT_TRUE(o.snapshot.physical == f.pair->strip);
    EXPECT_EQ(o.peerFootprints.size(), o.snapshot.population.size());
    // The written strip's entry is its census after the write; Keys's is untouched.
    for (std::size_t i = 0; i < o.snapshot.population.size(); ++i)
        if (o.snapshot.population[i] == f.pair->strip.strip) {
            EXPECT_EQ(o.peerFootprints[i], o.snapshot.slots);
        }
}

// An observer raises the requirements: the same request is refused without the retained pair when
// someone is listening and accepted when nobody is. The refusal leaves the model at -6.0, which
// the second write depends on, since it states -6 as its expected current level.
TEST(ChangedSendLevel, AnObservedWriteWithoutTheRetainedPairPressesNothing) {
    LevelObservedSim f;
    ASSERT_TRUE(f.pair);
    auto run = observedWrite(f, std::nullopt);
    EXPECT_EQ(run.body.value("state", ""), "C") << run.body.dump();
    EXPECT_EQ(run.body.value("error", ""), "stale_snapshot");
    EXPECT_EQ(run.body.value("hint", ""), "Native level effect observation requires the retained original-header pair.");
    EXPECT_TRUE(run.received.empty());
    EXPECT_EQ(f.model().mixer.slots[f.trackId("Bass")].sends[0]->levelText, "-6.0");
    // Unobserved, the same request without the pair goes through.
    auto plain = f.write(std::nullopt);
    EXPECT_EQ(plain.value("state", ""), "A") << plain.dump();
}

// Having been proved once does not keep an observation current; readChangedSendLevel looks at the
// interface again. Cases alter either the simulated Mixer after the write or the observation's own
// fields, and in both ways a mismatch must turn the answer to false.
TEST(ChangedSendLevel, ReReadsAsATable) {
    struct Case {
        const char* name;
        std::function<void(LevelObservedSim&, Observation&)> change;
        bool current;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&, auto&) {}, true},
        {"before equal to after", [](auto&, Observation& o) { o.before = o.after; }, false},
        {"a peer's send level moved",
         [](LevelObservedSim& f, auto&) { f.sendOf("Keys", [](auto& s) { s.level = 3; }); }, false},
        {"a peer's send bypassed",
         [](LevelObservedSim& f, auto&) { f.sendOf("Keys", [](auto& s) { s.bypassed = true; }); }, false},
        {"the written knob moved by a hundredth",
         [](LevelObservedSim& f, auto&) { f.sendOf("Bass", [](auto& s) { s.level = 2.01; }); }, false},
        {"the written level shows another qualified level",
         [](LevelObservedSim& f, auto&) {
             // Position and text move together back to the values from before the write, so the
             // send is readable and consistent; it is stale because it no longer shows the level
             // recorded as after.
             f.sendOf("Bass", [](auto& s) {
                 s.level = 91;
                 s.levelText = "-6.0";
             });
         },
         false},
        {"a strip added to the Mixer",
         [](LevelObservedSim& f, auto&) { f.addStrip(); },
         false},
        {"the held association lost", [](auto&, Observation& o) { o.observation = nullptr; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObservedSim f;
        ASSERT_TRUE(f.pair);
        auto run = observedWrite(f, f.pair);
        ASSERT_EQ(run.received.size(), 1u) << run.body.dump();
        // A copy, so a case can edit the record without touching the one the observer kept.
        auto o = run.received.front();
        c.change(f, o);
        EXPECT_EQ(SW::readChangedSendLevel(o), c.current);
    }
}

namespace SM = SendModeObservations;
using ModeState = AC::SendModeState;
using Mode = AC::SendMode;

// The inputs of one mode publication for Bass's send, read from the interface as it stands.
struct ModeInputs {
    std::optional<Pair> original;
    AXLogicProElements::AssignedSendMenuControl control;
    AC::SendCensus footprint;
    std::optional<std::vector<AXElement>> population;
    std::optional<AC::PeerCensuses> peers;
    // Bus 3 is where the scene sends Bass. The modes below are supplied by hand and no mode is
    // written to the interface, so these tests cover publication and re-reading, not the change
    // itself.
    std::optional<OutputAssignment> destination = OutputAssignment::busNumber(3);
    std::optional<ModeState> before = ModeState{Mode::postFader, false, {}};
    std::optional<ModeState> after = ModeState{Mode::preFader, false, {}};

    // Gathers the control, the strip's own census, the population and the peer censuses from one
    // unchanged scene, so they agree with one another. Peers are appended in population order,
    // which keeps both lists matched by index; a failed read becomes an empty census.
    explicit ModeInputs(LevelObservedSim& f) : original(f.pair) {
        const auto& ax = f.logic.ax;
        auto found = AXLogicProElements::assignedSendControl(f.pair->strip.strip, f.ordinal(), ax);
        EXPECT_TRUE(found);
        if (found) control = *found;
        footprint = AXLogicProElements::sendSlotCensus(f.pair->strip.strip, ax).value_or(AC::SendCensus{});
        population = readCompleteMixerStrips(f.pair->strip.mixer, ax);
        EXPECT_TRUE(population);
        AC::PeerCensuses all;
        for (const auto& strip : population.value_or(std::vector<AXElement>{}))
            all.push_back(AXLogicProElements::sendSlotCensus(strip, ax).value_or(AC::SendCensus{}));
        peers = all;
    }
    bool publish(const AXLogicProElements::Runtime& runtime) const {
        return SM::publishChangedSendMode(original, std::nullopt, control, footprint, population, peers, destination,
                                          before, after, runtime);
    }
};

TEST(ChangedSendMode, WithoutAnObserverNothingIsReadAndNothingIsMissing) {
    LevelObservedSim f;
    ASSERT_TRUE(f.pair);
    // The constructor has already read the interface while proving the pair, so the counter is
    // reset to measure this call alone. Publication returns true although the inputs are absent:
    // with nobody listening there is nothing to prove.
    f.clearCounts();
    EXPECT_TRUE(SM::publishChangedSendMode(std::nullopt, std::nullopt, {}, {}, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt, f.observed));
    EXPECT_EQ(*f.reads, 0);
}

// Each case starts from a complete set and removes or alters one thing. The transition matters as
// well as the values: post-fader to pre-fader is published, whereas pre-fader to post-pan is
// refused although both modes are present. A refusal must also leave the observer uncalled.
TEST(ChangedSendMode, PublicationNeedsEveryInputAndHandsOverOneCurrentObservation) {
    struct Case {
        const char* name;
        std::function<void(ModeInputs&)> drop;
        bool published;
    };
    const std::vector<Case> cases = {
        {"everything", [](auto&) {}, true},
        {"no original pair", [](ModeInputs& in) { in.original.reset(); }, false},
        {"no population", [](ModeInputs& in) { in.population.reset(); }, false},
        {"no peer footprints", [](ModeInputs& in) { in.peers.reset(); }, false},
        {"no checked destination", [](ModeInputs& in) { in.destination.reset(); }, false},
        {"no mode before", [](ModeInputs& in) { in.before.reset(); }, false},
        {"no mode after", [](ModeInputs& in) { in.after.reset(); }, false},
        {"pre-fader to post-pan", [](ModeInputs& in) { in.before->mode = Mode::preFader; in.after->mode = Mode::postPan; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObservedSim f;
        ASSERT_TRUE(f.pair);
        ModeInputs in(f);
        c.drop(in);
        auto received = std::make_shared<std::vector<SM::ChangedSendModeObservation>>();
        auto observer = std::make_shared<SM::ChangedSendModeObserver>(
            [received](const SM::ChangedSendModeObservation& o) { received->push_back(o); });
        SM::ChangedSendModeObserverTaskLocal::Scope scope(observer);
        EXPECT_EQ(in.publish(f.logic), c.published);
        ASSERT_EQ(received->size(), c.published ? 1u : 0u);
        if (c.published) {
            EXPECT_TRUE(SM::readChangedSendMode(f.logic, received->front()));
        }
    }
}

// Edits to the record test the rules between the two modes: they must differ, form an accepted
// transition, and agree on independent pan and the other checks. Edits to the scene test the
// comparison with the live Mixer, where even the written send's level must stand still.
TEST(ChangedSendMode, ReReadsAsATable) {
    struct Case {
        const char* name;
        std::function<void(LevelObservedSim&, SM::ChangedSendModeObservation&)> change;
        bool current;
    };
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&, auto&) {}, true},
        {"post-pan to post-fader", [](auto&, SM::ChangedSendModeObservation& o) {
             o.before.mode = Mode::postPan;
             o.after.mode = Mode::postFader;
         }, true},
        {"the same mode before and after", [](auto&, SM::ChangedSendModeObservation& o) { o.after = o.before; }, false},
        {"pre-fader to post-pan", [](auto&, SM::ChangedSendModeObservation& o) {
             o.before.mode = Mode::preFader;
             o.after.mode = Mode::postPan;
         }, false},
        {"independent pan differing", [](auto&, SM::ChangedSendModeObservation& o) { o.after.independentPan = true; },
         false},
        {"other checks differing", [](auto&, SM::ChangedSendModeObservation& o) { o.after.otherChecks = {"Mute"}; },
         false},
        {"the send's level moved", [](LevelObservedSim& f, auto&) { f.sendOf("Bass", [](auto& s) { s.level = 91.5; }); },
         false},
        {"a peer's send changed", [](LevelObservedSim& f, auto&) { f.sendOf("Keys", [](auto& s) { s.bypassed = true; }); },
         false},
        {"another strip as current without a renewal",
         [](LevelObservedSim& f, SM::ChangedSendModeObservation& o) {
             // The replacement strip is itself proved and live, so what fails is its difference
             // from the strip the evidence was taken on, not its readability.
             auto keys = f.provenPair("Keys");
             ASSERT_TRUE(keys);
             o.current.strip = keys->strip;
         },
         false},
        {"a strip added to the Mixer",
         [](LevelObservedSim& f, auto&) { f.addStrip(); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelObservedSim f;
        ASSERT_TRUE(f.pair);
        ModeInputs in(f);
        auto kept = std::make_shared<std::optional<SM::ChangedSendModeObservation>>();
        auto observer = std::make_shared<SM::ChangedSendModeObserver>(
            [kept](const SM::ChangedSendModeObservation& o) { *kept = o; });
        SM::ChangedSendModeObserverTaskLocal::Scope scope(observer);
        ASSERT_TRUE(in.publish(f.logic));
        ASSERT_TRUE(kept->has_value());
        auto o = **kept;
        c.change(f, o);
        EXPECT_EQ(SM::readChangedSendMode(f.logic, o), c.current);
    }
}

} // namespace
} // namespace corvane::renewaltest
