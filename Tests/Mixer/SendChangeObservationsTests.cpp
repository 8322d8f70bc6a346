// The evidence a send write leaves on a strip it renewed through its original track header (a
// destination changed, a send removed, restored or created): current only while everything it names
// still reads as recorded, handed to a bound observer once and only after that proof, and a change
// carried over to a later renewal only when the strip's sends are back exactly as it left them.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendChangeObservers.hpp"
#include "SourceRenewal/RenewalFixture.hpp"

namespace corvane::renewaltest {
namespace {

namespace E = AXLogicProElements;
namespace SO = SendChangeObservers;
using Census = std::vector<SendSlotObservation>;

// Bus 3 is the send Bass starts with. It serves as the recorded destination in most records, and
// Bus 5 as a different bus to change to.
const auto sendBus3 = OutputAssignment::busNumber(3);
const auto sendBus5 = OutputAssignment::busNumber(5);
// Post-fader, no independent pan and no other checked title. A created send is current only in
// this mode, and the creation table breaks each of the three parts in turn.
const AC::SendModeState freshMode{AC::SendMode::postFader, false, {}};

// The renewal scene with one send on Bass (Bus 3 at -6.0) and one on Keys. A census reads a send as
// its slot button (observed empty) followed by the occupied slot; an empty slot as its button alone.
struct SendEvidenceSim : RenewalSim {
    // The level and its text are parameters so that CreatedSendSim can start from zero. Keys
    // always gets a send of its own, which gives the tests a peer strip whose census can change
    // without touching Bass.
    explicit SendEvidenceSim(double bassLevel = 91, const char* bassText = "-6.0")
        : RenewalSim(renewalScene([&](simlogic::Model& m) {
              m.mixer.slots[m.trackByName("Bass")->id].sends = {simlogic::SimSend{"Bus 3", bassLevel, bassText, false}};
              m.mixer.slots[m.trackByName("Keys")->id].sends = {simlogic::SimSend{"Bus 4", 2, "-95.0", false}};
          })) {}

    // A renewal of `track`'s strip through its header, its strip kept.
    std::optional<Renewal> renew(const std::string& track) {
        // No proven pair means no renewal. The tests assert the result before they dereference it.
        auto pair = provenPair(track);
        if (!pair) return std::nullopt;
        return AC::renewOriginalHeaderSource(*pair, pair->strip, logic, false, std::nullopt, std::nullopt).renewal;
    }
    // A refused census comes back as an empty one, so sendOn then finds no send instead of
    // failing.
    Census census(const Renewal& r) { return E::sendSlotCensus(r.pair.strip.strip, logic.ax).value_or(Census{}); }
    // All strips of the Mixer in the order they are read. The records keep this list as their
    // population, and both its members and their order count.
    std::vector<AXElement> strips(const Renewal& r) {
        return readCompleteMixerStrips(r.pair.strip.mixer, logic.ax).value_or(std::vector<AXElement>{});
    }
    std::vector<Census> allCensuses(const Renewal& r) {
        std::vector<Census> all;
        for (const auto& strip : strips(r)) all.push_back(E::sendSlotCensus(strip, logic.ax).value_or(Census{}));
        return all;
    }
    // Takes the first occupied slot. With the starting scene that is ordinal 1, since ordinal 0 is
    // the slot button, observed as empty.
    std::optional<E::AssignedSendMenuControl> sendOn(const Renewal& r) {
        for (const auto& slot : census(r))
            if (slot.state == SendSlotState::occupiedUnknownDestination)
                return E::assignedSendControl(r.pair.strip.strip, slot.ordinal, logic.ax);
        return std::nullopt;
    }
    // Changes the send in the track's first slot in place. The slot must be filled, because the
    // optional is dereferenced; to fill or empty a slot, use sendsOf.
    void sendOf(const std::string& track, const std::function<void(simlogic::SimSend&)>& change) {
        mutate([&](simlogic::Model& m) { change(*m.mixer.slots[m.trackByName(track)->id].sends[0]); });
    }
    // Replaces the track's whole list of sends. An entry of std::nullopt is an empty slot, so
    // {std::nullopt} leaves one slot with nothing in it.
    void sendsOf(const std::string& track, std::vector<std::optional<simlogic::SimSend>> sends) {
        mutate([&](simlogic::Model& m) { m.mixer.slots[m.trackByName(track)->id].sends = sends; });
    }
    void addStrip() {
        mutate([](simlogic::Model& m) {
            simlogic::Track t;
            t.name = "Extra";
            t.type = simlogic::TrackType::audio;
            m.tracks.push_back(t);
            // The new track is added without an id of its own, so the ids are assigned once it is
            // in the list.
            m.assignIds();
        });
    }
    // Reads the scene at the moment of the call, so a later model change makes the record and the
    // interface differ. The strip must have a send, as sendOn is dereferenced. The values follow
    // the record's field order, with the destination before the change (Bus 4) ahead of the one
    // after it (Bus 3).
    AC::ChangedSendObservation changed(const Renewal& r) {
        return {r, *sendOn(r), census(r), OutputAssignment::busNumber(4), sendBus3, {"Post Fader"}, strips(r)};
    }
};

// A change to the evidence or to the interface after the evidence was taken.
using Stale = std::function<void(SendEvidenceSim&, Renewal&)>;
const Stale nothing = [](SendEvidenceSim&, Renewal&) {};
// This and the next edit damage the record, while stripAdded and peerLevelMoved change the model
// under it. The tests therefore pass the record's own source, so that the damage lands in the
// evidence being judged.
const Stale renewalLost = [](SendEvidenceSim&, Renewal& r) { r.original.document += "-other"; };
const Stale associationLost = [](SendEvidenceSim&, Renewal& r) { r.observation->lost = true; };
const Stale stripAdded = [](SendEvidenceSim& f, Renewal&) { f.addStrip(); };
const Stale peerLevelMoved = [](SendEvidenceSim& f, Renewal&) { f.sendOf("Keys", [](auto& s) { s.level = 3; }); };

TEST(SendChangeObservation, ChangedSendCurrencyAsATable) {
    struct Case {
        const char* name;
        Stale stale;
        std::function<void(AC::ChangedSendObservation&)> edit;
        bool current;
    };
    auto none = [](AC::ChangedSendObservation&) {};
    // The slot's destination text may differ, but its level, bypass and occupancy may not: 90
    // against the recorded 91 is enough to refuse. The ordinal must point into the footprint,
    // which has two entries, so 2 is one past its end. The population is compared in order, so
    // swapping two strips refuses although the same strips are there.
    const std::vector<Case> cases = {
        {"nothing changed", nothing, none, true},
        {"only the changed slot's destination text differs",
         [](SendEvidenceSim& f, Renewal&) { f.sendOf("Bass", [](auto& s) { s.destination = "Bus 7"; }); }, none, true},
        {"a peer's census changed (not this record's concern)", peerLevelMoved, none, true},
        {"the renewal lost", renewalLost, none, false},
        {"the association lost", associationLost, none, false},
        // The renewal does not look at the focused element; the association does, and its guard then
        // refuses the census's help reads.
        {"keyboard focus moved to another strip",
         [](SendEvidenceSim& f, Renewal&) {
             f.mutate([](simlogic::Model& m) { m.mixer.focusedStrip = m.trackByName("Keys")->id; });
         },
         none, false},
        {"a second track header selected",
         [](SendEvidenceSim& f, Renewal&) {
             f.mutate([](simlogic::Model& m) { m.trackByName("Keys")->selected = true; });
         },
         none, false},
        {"the send's level differs", [](SendEvidenceSim& f, Renewal&) { f.sendOf("Bass", [](auto& s) { s.level = 90; }); },
         none, false},
        {"the send bypassed", [](SendEvidenceSim& f, Renewal&) { f.sendOf("Bass", [](auto& s) { s.bypassed = true; }); },
         none, false},
        {"the send removed", [](SendEvidenceSim& f, Renewal&) { f.sendsOf("Bass", {std::nullopt}); }, none, false},
        {"a second send on the strip",
         [](SendEvidenceSim& f, Renewal&) {
             // The first entry repeats the recorded send exactly, so the added slot is the only
             // difference.
             f.sendsOf("Bass", {simlogic::SimSend{"Bus 3", 91, "-6.0", false}, simlogic::SimSend{"Bus 2", 0, "0.0", false}});
         },
         none, false},
        {"a strip added to the Mixer", stripAdded, none, false},
        {"the control's ordinal past the census", nothing, [](auto& o) { o.control.ordinal = 2; }, false},
        {"a negative ordinal", nothing, [](auto& o) { o.control.ordinal = -1; }, false},
        {"the strips in another order", nothing, [](auto& o) { std::swap(o.population[0], o.population[1]); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendEvidenceSim f;
        auto r = f.renew("Bass");
        ASSERT_TRUE(r);
        // changed() dereferences sendOn, so the send has to be proven here first.
        ASSERT_TRUE(f.sendOn(*r));
        auto o = f.changed(*r);
        // Ordinal 0 is the empty slot button and ordinal 1 the send. The out-of-range ordinal in
        // the table relies on this size.
        ASSERT_EQ(o.footprint.size(), 2u) << "one send and one empty slot";
        // The stale step gets o.source and not *r, because the record holds its own copy of the
        // renewal.
        c.stale(f, o.source);
        c.edit(o);
        EXPECT_EQ(o.isCurrent(f.logic), c.current);
    }
}

// Its help reads run under a guard of its own, below the caller's: a caller whose guard already
// refuses makes the census unreadable, so the change is not current.
TEST(SendChangeObservation, ChangedSendReadsHelpUnderItsOwnGuardBelowTheCallers) {
    SendEvidenceSim f;
    auto r = f.renew("Bass");
    ASSERT_TRUE(r);
    auto o = f.changed(*r);
    {
        // The predicate answers whether to stop, so false admits the help reads. The enclosing
        // block ends this binding before the refusing guard is bound.
        AXHelpers::HelpReadGuardBinding admitting(std::make_shared<AXHelpers::HelpReadGuard>([] { return false; }, true));
        EXPECT_TRUE(o.isCurrent(f.logic));
    }
    // Held in a variable so that the guard can be asked afterwards whether it refused, and
    // compared with the one then bound.
    auto stopping = std::make_shared<AXHelpers::HelpReadGuard>([] { return true; }, true);
    AXHelpers::HelpReadGuardBinding bound(stopping);
    EXPECT_FALSE(o.isCurrent(f.logic));
    EXPECT_TRUE(stopping->refused()) << "the caller's stop latches its own guard";
    EXPECT_EQ(AXHelpers::currentHelpReadGuard(), stopping) << "the caller's guard is bound again after";
}

TEST(SendChangeObservation, RemovedAndRestoredSendCurrencyAsATable) {
    struct Case {
        const char* name;
        Stale stale;
        bool current;
    };
    // Bass's slot taken the other way: filled when empty, emptied when filled.
    const Stale occupancyFlipped = [](SendEvidenceSim& f, Renewal&) {
        // Looks at the model to decide, so one stale step serves both scenes below: it fills the
        // removal's empty slot and empties the slot of the restored send.
        const bool empty = !f.model().mixer.slots[f.trackId("Bass")].sends[0].has_value();
        if (empty)
            f.sendsOf("Bass", {simlogic::SimSend{"Bus 1", 0, "0.0", false}});
        else
            f.sendsOf("Bass", {std::nullopt});
    };
    // A changed peer leaves both kinds of record current, in contrast to a created send, whose
    // record covers the peers as well.
    const std::vector<Case> cases = {
        {"nothing changed", nothing, true},
        {"the renewal lost", renewalLost, false},
        {"a strip added to the Mixer", stripAdded, false},
        {"a peer's census changed", peerLevelMoved, true},
        {"the slot's occupancy flipped", occupancyFlipped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed: Bass's one empty slot, as a removal left it.
        SendEvidenceSim removal;
        // The slot is emptied before the renewal, so that the renewal and the classification both
        // see the strip as a removal leaves it.
        removal.sendsOf("Bass", {std::nullopt});
        auto emptied = removal.renew("Bass");
        ASSERT_TRUE(emptied);
        auto empty = AC::classifySendSlotOccupancy(emptied->pair.strip.strip, removal.logic.ax);
        ASSERT_TRUE(empty);
        // Left at its defaults: whether a removal is current does not depend on the census record
        // of the removed send. That record matters when a removal is matched with a creation.
        SendSlotObservation before;
        AC::RemovedSendObservation removed{*emptied, *empty, before, sendBus3, {"Post Fader"}, removal.strips(*emptied)};
        c.stale(removal, removed.source);
        EXPECT_EQ(removed.isCurrent(removal.logic), c.current) << "removed";
        // Restored: Bass's send, as an inverse put it back.
        SendEvidenceSim inverse;
        auto restoredOn = inverse.renew("Bass");
        ASSERT_TRUE(restoredOn);
        AC::RestoredSendObservation restored{*restoredOn, *inverse.sendOn(*restoredOn), inverse.strips(*restoredOn)};
        c.stale(inverse, restored.source);
        EXPECT_EQ(restored.isCurrent(inverse.logic), c.current) << "restored";
    }
    SendEvidenceSim f;
    f.sendsOf("Bass", {std::nullopt});
    auto emptied = f.renew("Bass");
    ASSERT_TRUE(emptied);
    auto empty = AC::classifySendSlotOccupancy(emptied->pair.strip.strip, f.logic.ax);
    ASSERT_TRUE(empty);
    AC::RemovedSendObservation removed{*emptied, *empty, {}, sendBus3, {}, f.strips(*emptied)};
    // Only the end of the path is cut off. The control is the same and the slot is still empty,
    // yet the record is refused, so the path is part of the proof.
    removed.empty.sourcePath.pop_back();
    EXPECT_FALSE(removed.isCurrent(f.logic)) << "the empty control on another path";
}

// A send created on Bass's empty slot at level zero.
struct CreatedSendSim : SendEvidenceSim {
    // The census of every strip before the creation. It stays empty if the first renewal fails,
    // which the creation table checks for.
    std::vector<Census> before;
    std::optional<Renewal> renewal;
    // The order matters: empty the slot, renew, take the earlier censuses, fill the slot, renew
    // again. Taking the censuses after the fill would record the created send as if it had been
    // there before.
    CreatedSendSim() : SendEvidenceSim(0, "0.0") {
        sendsOf("Bass", {std::nullopt});
        auto first = renew("Bass");
        if (first) before = allCensuses(*first);
        sendsOf("Bass", {simlogic::SimSend{"Stereo Out", 0, "0.0", false}});
        renewal = renew("Bass");
    }
    // Needs a renewal and a send on it, as both are dereferenced. The population and the later
    // censuses are read now, while `before` comes from the constructor.
    AC::CreatedSendObservation created() {
        return {*renewal, *sendOn(*renewal), census(*renewal), {"Post Fader"}, freshMode, strips(*renewal),
                before,   allCensuses(*renewal)};
    }
};

TEST(SendChangeObservation, CreatedSendCurrencyAsATable) {
    struct Case {
        const char* name;
        Stale stale;
        std::function<void(AC::CreatedSendObservation&)> edit;
        bool current;
    };
    auto none = [](AC::CreatedSendObservation&) {};
    // Here the peers count: moving the level on Keys from 2 to 3 refuses, although Bass is
    // untouched. The level allows no tolerance, so 0.0001 against the recorded 0 refuses. It must
    // also be present in the footprint, and the control must name its knob; a record without
    // either is refused even while the interface shows the send unchanged.
    const std::vector<Case> cases = {
        {"as created", nothing, none, true},
        {"a peer's census changed", peerLevelMoved, none, false},
        {"the renewal lost", renewalLost, none, false},
        {"mode not post-fader", nothing, [](auto& o) { o.mode.mode = AC::SendMode::preFader; }, false},
        {"post-fader with independent pan", nothing, [](auto& o) { o.mode.independentPan = true; }, false},
        {"post-fader with another checked title", nothing, [](auto& o) { o.mode.otherChecks = {"Mono"}; }, false},
        {"the knob at 0.0001", [](SendEvidenceSim& f, Renewal&) { f.sendOf("Bass", [](auto& s) { s.level = 0.0001; }); },
         none, false},
        {"no recorded level", nothing,
         [](auto& o) { o.footprint[static_cast<std::size_t>(o.control.ordinal)].levelRaw.reset(); }, false},
        {"bypassed", [](SendEvidenceSim& f, Renewal&) { f.sendOf("Bass", [](auto& s) { s.bypassed = true; }); }, none,
         false},
        {"one more strip in the Mixer", stripAdded, none, false},
        {"no level knob recorded", nothing, [](auto& o) { o.control.level.reset(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreatedSendSim f;
        ASSERT_TRUE(f.renewal);
        ASSERT_TRUE(f.sendOn(*f.renewal));
        auto o = f.created();
        ASSERT_FALSE(o.beforePeers.empty());
        c.stale(f, o.source);
        c.edit(o);
        EXPECT_EQ(o.isCurrent(f.logic), c.current);
    }
}

TEST(SendChangeObservation, ARemovalUndoesExactlyItsCreation) {
    struct Case {
        const char* name;
        // Runs after the slot is emptied and before the strip is renewed, so the renewal and the
        // removal record already see its effect.
        std::function<void(CreatedSendSim&)> beforeRemoval;
        std::function<void(AC::RemovedSendObservation&)> edit;
        bool undone;
    };
    auto none = [](AC::RemovedSendObservation&) {};
    // A removal undoes the creation only if it removed the same send: checked as the Stereo
    // Output, with "Post Fader" as its checked title and the created census record, whose level is
    // 0 and not 91. The peers must read as they did before the creation, so Keys at 3 instead of 2
    // refuses. A rebuilt Bass strip is accepted, because the renewal leads from the created send's
    // strip to the new one.
    const std::vector<Case> cases = {
        {"the created send removed", [](CreatedSendSim&) {}, none, true},
        {"its checked destination was Bus 3", [](CreatedSendSim&) {},
         [](auto& r) { r.checkedDestination = OutputAssignment::busNumber(3); }, false},
        {"other checked titles", [](CreatedSendSim&) {}, [](auto& r) { r.nonRoutingChecks = {"Pre Fader"}; }, false},
        {"another census record removed", [](CreatedSendSim&) {}, [](auto& r) { r.before.levelRaw = 91; }, false},
        {"a peer no longer as before the creation",
         [](CreatedSendSim& f) { f.sendOf("Keys", [](auto& s) { s.level = 3; }); }, none, false},
        {"the strip rebuilt by the removal", [](CreatedSendSim& f) { f.rebuildStrip("Bass"); }, none, true},
        {"renewed from another strip", [](CreatedSendSim&) {}, [](auto& r) { r.source.original.strip = r.empty.control; },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreatedSendSim f;
        ASSERT_TRUE(f.renewal);
        // Built while the send still exists; once the slot is emptied, sendOn would have nothing
        // to return.
        auto created = f.created();
        // The census entry of the created send, handed to the removal as the record of what it
        // removed. With the ordinal at 1, it is the second footprint entry.
        const auto record = created.footprint[static_cast<std::size_t>(created.control.ordinal)];
        f.sendsOf("Bass", {std::nullopt});
        c.beforeRemoval(f);
        // The renewal starts from the pair in the creation's record and not from a newly proven
        // one, which ties the removal to the strip that the send was created on.
        auto pair = created.source.pair;
        auto answer = AC::renewOriginalHeaderSource(pair, pair.strip, f.logic, true, std::nullopt, std::nullopt);
        ASSERT_TRUE(answer.renewal);
        auto empty = AC::classifySendSlotOccupancy(answer.renewal->pair.strip.strip, f.logic.ax);
        ASSERT_TRUE(empty);
        // As built, this record agrees with the creation in every respect, so each edit in the
        // table introduces a single disagreement.
        AC::RemovedSendObservation removed{*answer.renewal, *empty, record, OutputAssignment::stereoOutput(),
                                           {"Post Fader"}, f.strips(*answer.renewal)};
        c.edit(removed);
        EXPECT_EQ(created.isUndoneByRemoval(removed, f.logic), c.undone);
    }
}

TEST(SendChangeObservation, ABoundObserverIsCalledOnceOnlyAfterProof) {
    struct Case {
        const char* name;
        Stale stale;
        bool delivered;
    };
    const std::vector<Case> cases = {
        {"current", nothing, true},
        {"the renewal lost", renewalLost, false},
        {"a strip added", stripAdded, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CreatedSendSim f;
        ASSERT_TRUE(f.renewal);
        auto created = f.created();
        // Both records describe the same send on Bass. The removal needs an empty slot and
        // therefore gets a scene of its own.
        auto changed = f.changed(*f.renewal);
        SendEvidenceSim removal;
        removal.sendsOf("Bass", {std::nullopt});
        auto emptied = removal.renew("Bass");
        ASSERT_TRUE(emptied);
        auto empty = AC::classifySendSlotOccupancy(emptied->pair.strip.strip, removal.logic.ax);
        ASSERT_TRUE(empty);
        AC::RemovedSendObservation removed{*emptied, *empty, {}, sendBus3, {}, removal.strips(*emptied)};
        // Each record carries its own source, so each is made stale separately. With stripAdded
        // this adds two strips to the first scene, which refuses just as one would.
        c.stale(f, created.source);
        c.stale(f, changed.source);
        c.stale(removal, removed.source);
        // A call with a current record adds 1 and a call with an outdated one adds 100. A total of
        // 1 therefore proves a single call with a record that still held inside the observer.
        int createdCalls = 0, changedCalls = 0, removedCalls = 0;
        // The three scopes keep their observers bound until the end of this pass of the loop, so
        // the publish calls below find them, and the next case starts without them.
        SO::CreatedSendObserverTaskLocal::Scope a(std::make_shared<SO::CreatedSendObserver>(
            [&](const AC::CreatedSendObservation& o) { createdCalls += o.isCurrent(f.logic) ? 1 : 100; }));
        SO::ChangedSendObserverTaskLocal::Scope b(std::make_shared<SO::ChangedSendObserver>(
            [&](const AC::ChangedSendObservation& o) { changedCalls += o.isCurrent(f.logic) ? 1 : 100; }));
        SO::RemovedSendObserverTaskLocal::Scope d(std::make_shared<SO::RemovedSendObserver>(
            [&](const AC::RemovedSendObservation& o) { removedCalls += o.isCurrent(removal.logic) ? 1 : 100; }));
        // With an observer bound, the result tells whether the record was proven and delivered:
        // true for the current case, false for both stale ones.
        EXPECT_EQ(SO::publishCreatedSend(created, f.logic), c.delivered);
        EXPECT_EQ(SO::publishChangedSend(changed, f.logic), c.delivered);
        EXPECT_EQ(SO::publishRemovedSend(removed, removal.logic), c.delivered);
        const int once = c.delivered ? 1 : 0;
        EXPECT_EQ(createdCalls, once);
        EXPECT_EQ(changedCalls, once);
        EXPECT_EQ(removedCalls, once);
    }
    // Unbound, nothing is read and nothing is missing.
    CreatedSendSim f;
    ASSERT_TRUE(f.renewal);
    auto created = f.created();
    // Building the record has read the scene, so the counts are reset just before the calls under
    // test.
    f.clearCounts();
    // Without an observer the answer is true, so a caller does not mistake having nobody to tell
    // for a failed proof.
    EXPECT_TRUE(SO::publishCreatedSend(created, f.observed));
    // changed() reads the scene through `logic`, while publishing is given `observed`. The count
    // must stay at zero, so it covers the reads of publishing alone.
    EXPECT_TRUE(SO::publishChangedSend(f.changed(*f.renewal), f.observed));
    EXPECT_EQ(*f.reads, 0);
}

TEST(SendChangeObservation, ACarryOverNeedsTheSendsBackAsTheChangeLeftThem) {
    struct Case {
        const char* name;
        OutputAssignment before, after;
        std::function<void(SendEvidenceSim&)> later; // between the change and the new renewal
        // Works on what was read after the new renewal, just before the check. `later` changes the
        // scene itself, so its effect is already in those readings.
        std::function<void(SendEvidenceSim&, Renewal&, E::AssignedSendMenuControl&, Census&)> edit;
        bool carried;
    };
    auto same = [](SendEvidenceSim&) {};
    auto asRead = [](SendEvidenceSim&, Renewal&, E::AssignedSendMenuControl&, Census&) {};
    const auto stereo = OutputAssignment::stereoOutput();
    const auto physical = OutputAssignment::physicalPair(1, 2);
    // The destination before the change must be a bus, and the one after it a different bus or the
    // Stereo Output. Physical pairs and no output are not carried over. The sends must read as
    // recorded except for the destination text: "Bus 9" passes, while level 90 against 91 does
    // not. The new renewal must have restored its association and must lead back to the same
    // original strip and the same track header.
    const std::vector<Case> cases = {
        {"bus 3 to bus 5", sendBus3, sendBus5, same, asRead, true},
        {"bus 3 to the Stereo Output", sendBus3, stereo, same, asRead, true},
        {"the Stereo Output to a bus", stereo, sendBus3, same, asRead, false},
        {"from a physical pair", physical, sendBus3, same, asRead, false},
        {"bus 3 to a physical pair", sendBus3, physical, same, asRead, false},
        {"bus 3 to no output", sendBus3, OutputAssignment::noOutput(), same, asRead, false},
        {"bus 3 to bus 3", sendBus3, sendBus3, same, asRead, false},
        {"only the destination text differs", sendBus3, sendBus5,
         [](SendEvidenceSim& f) { f.sendOf("Bass", [](auto& s) { s.destination = "Bus 9"; }); }, asRead, true},
        {"the level differs", sendBus3, sendBus5, [](SendEvidenceSim& f) { f.sendOf("Bass", [](auto& s) { s.level = 90; }); },
         asRead, false},
        {"a second send appeared", sendBus3, sendBus5,
         [](SendEvidenceSim& f) {
             f.sendsOf("Bass", {simlogic::SimSend{"Bus 3", 91, "-6.0", false}, simlogic::SimSend{"Bus 2", 0, "0.0", false}});
         },
         asRead, false},
        {"the association did not restore", sendBus3, sendBus5, same,
         [](SendEvidenceSim&, Renewal& r, auto&, auto&) { r.observation->effects.restoration = "not_restored"; }, false},
        {"a renewal of another original strip", sendBus3, sendBus5, same,
         [](SendEvidenceSim& f, Renewal& r, auto&, auto&) { r.original.strip = f.strip("Keys"); }, false},
        {"a renewal through another track header", sendBus3, sendBus5, same,
         [](SendEvidenceSim& f, Renewal& r, auto&, auto&) { r.originalTrack.header = f.header("Keys"); }, false},
        {"another control ordinal", sendBus3, sendBus5, same,
         [](SendEvidenceSim&, Renewal&, E::AssignedSendMenuControl& c, auto&) { c.ordinal = 0; }, false},
        {"the changed slot now of known destination", sendBus3, sendBus5, same,
         [](SendEvidenceSim&, Renewal&, auto&, Census& census) {
             // Changes only the state of the occupied slot. Its level, bypass and text still match
             // the earlier footprint, so the state alone causes the refusal.
             for (auto& slot : census)
                 if (slot.state == SendSlotState::occupiedUnknownDestination)
                     slot.state = SendSlotState::occupiedKnownDestination;
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendEvidenceSim f;
        auto first = f.renew("Bass");
        ASSERT_TRUE(first);
        // Recorded before `later` runs, so it holds the sends as the change left them. Only the
        // two destinations are then replaced by those of the case.
        auto earlier = f.changed(*first);
        earlier.checkedBefore = c.before;
        earlier.checkedAfter = c.after;
        c.later(f);
        // A second renewal of the same header. The control and the census are read from it, so
        // they show the scene as it is after `later`.
        auto again = f.renew("Bass");
        ASSERT_TRUE(again);
        auto control = f.sendOn(*again);
        ASSERT_TRUE(control);
        auto census = f.census(*again);
        c.edit(f, *again, *control, census);
        auto carried = earlier.verifySendSlotsRestored(*again, *control, census, f.logic);
        // Stops the case when the answer is not the expected one, before the carried record is
        // looked into.
        ASSERT_EQ(carried.has_value(), c.carried);
        if (carried) {
            // The carried record stands on the new renewal, with its pair, census and strips, and
            // keeps the two destinations of the earlier change. In the case where the text became
            // "Bus 9" the two censuses differ, so the footprint comparison shows that the new one
            // was taken.
            EXPECT_TRUE(carried->source.pair.strip == again->pair.strip);
            EXPECT_EQ(carried->footprint, census);
            EXPECT_TRUE(carried->checkedBefore == c.before && carried->checkedAfter == c.after);
            EXPECT_EQ(carried->population, again->observation->strips);
        }
    }
}

} // namespace
} // namespace corvane::renewaltest
