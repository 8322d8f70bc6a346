// Which send slot a send write owns and whether the rest of the Mixer stayed put: the strip's one
// occupied send, its sole empty slot, a recorded control still being the slot's, and the population
// and peer-census proofs of a send-mode change (a renewed strip standing in for the retired one); the
// footprints a written strip may show and the one send of a strip that carries exactly one.

#include <limits>

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Accessibility/Mixer/Routing/RoutingSendRecords.hpp"
#include "Corvane/Accessibility/Mixer/Routing/SendSlotReaders.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using AC = AccessibilityChannel;
using SendReaderCensus = std::vector<SendSlotObservation>;

// A strip's meaning comes from the order of its children: a slot button counts as one slot, and a
// pair followed by a knob as the next, so {button, pair, knob} gives slots 0 and 1.
struct SlotStrips : TreeFixture {
    AXElement slotButton() { return node("AXButton", {{"AXHelp", "Send slot: choose a destination."}}); }
    AXElement knob(double value = 64) {
        return node("AXSlider", {{"AXHelp", "Send Level knob: the level."},
                                 {"AXValue", AXValue(value)},
                                 {"AXValueDescription", AXValue("-3.0 dB")}});
    }
    AXElement pair(const std::string& bus = "Bus 3") {
        auto box = node("AXCheckBox", {{"AXValue", 1}});
        auto destination = node("AXButton", {{"AXTitle", bus}});
        return node("AXGroup", {{"AXDescription", bus}}, {box, destination});
    }
    AXElement strip(std::vector<AXElement> children) { return node("AXLayoutItem", {}, std::move(children)); }
    // One occupied send as Logic Pro shows it: the send slot (read as an empty slot), its pair and its
    // knob; the send is the census's second slot.
    AXElement sendStrip(double level = 64) { return strip({slotButton(), pair(), knob(level)}); }
};

// A send resolves only when the strip has a single occupied slot and that slot has its group of
// controls. Anything ambiguous or unreadable has to give nothing, since a write aimed at a guessed
// slot could change the wrong send.
TEST(SendSlotOccupancy, TheStripsOneOccupiedSendWithItsOneControl) {
    struct Case {
        const char* name;
        std::function<AXElement(SlotStrips&)> build;
        std::optional<std::int64_t> ordinal; // of the resolved send, nothing when none resolves
    };
    // Ordinals count from zero over empty and occupied slots alike: {button, pair, knob} resolves
    // to 1, and a further button in front moves the same send to 2. A knob without a pair still
    // counts as occupied, so it keeps its neighbour from being the only send and cannot itself be
    // resolved.
    const std::vector<Case> cases = {
        {"one send, nothing else", [](SlotStrips& f) { return f.sendStrip(); }, 1},
        {"an empty slot, then the send",
         [](SlotStrips& f) { return f.strip({f.slotButton(), f.slotButton(), f.pair(), f.knob()}); }, 2},
        {"two occupied sends",
         [](SlotStrips& f) {
             return f.strip({f.slotButton(), f.pair(), f.knob(), f.slotButton(), f.pair("Bus 4"), f.knob()});
         },
         std::nullopt},
        {"two occupied, only one of them with a control",
         [](SlotStrips& f) { return f.strip({f.slotButton(), f.pair(), f.knob(), f.slotButton(), f.knob()}); },
         std::nullopt},
        {"an occupied send without a control", [](SlotStrips& f) { return f.strip({f.slotButton(), f.knob()}); },
         std::nullopt},
        {"no send slots at all", [](SlotStrips& f) { return f.strip({f.node("AXButton", {{"AXHelp", "Mute"}})}); },
         std::nullopt},
        {"one send and an unreadable slot",
         [](SlotStrips& f) {
             auto odd = f.knob();
             f.force(odd, "AXHelp", -25204);
             return f.strip({f.slotButton(), f.pair(), f.knob(), f.slotButton(), odd});
         },
         std::nullopt},
        {"a strip that cannot be read",
         [](SlotStrips& f) {
             auto s = f.sendStrip();
             f.force(s, "AXChildren", -25204);
             return s;
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SlotStrips f;
        auto strip = c.build(f);
        auto resolved = AC::resolveSendSlotOccupancy(strip, f.ax);
        ASSERT_EQ(resolved.has_value(), c.ordinal.has_value()) << c.name;
        if (!resolved) continue;
        EXPECT_EQ(resolved->control.ordinal, *c.ordinal) << c.name;
        EXPECT_EQ(resolved->census, E::sendSlotCensus(strip, f.ax).value_or(AC::SendCensus{})) << c.name;
    }
}

TEST(SendSlotOccupancy, RecordedControlOrEmptySlotStillOwned) {
    SlotStrips f;
    auto button = f.slotButton();
    auto lone = f.strip({button, f.node("AXStaticText")});
    auto empty = AC::classifySendSlotOccupancy(lone, f.ax);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->control, button);
    // The path runs from the control up to the strip, both ends included. The table below depends
    // on this, because a recorded path has to match in full.
    EXPECT_EQ(empty->sourcePath, (std::vector<AXElement>{button, lone}));
    EXPECT_FALSE(AC::classifySendSlotOccupancy(f.strip({button, f.slotButton()}), f.ax)) << "two empty slots";
    EXPECT_FALSE(AC::classifySendSlotOccupancy(f.sendStrip(), f.ax)) << "an occupied slot";

    auto strip = f.sendStrip();
    auto recorded = E::assignedSendControl(strip, 1, f.ax);
    ASSERT_TRUE(recorded);
    // Only the group differs from the real record, and the replacement group hangs in no strip, so
    // a refusal can come only from comparing that member.
    auto otherGroup = *recorded;
    otherGroup.group = f.pair();

    // `second` is a further control that has to match too when given; `empty` and `emptyPath`
    // count only when `recorded` is unset. With `recorded` set and the one-slot strip, the answer
    // is false even though the empty slot alone would pass.
    struct Case {
        const char* name;
        std::optional<E::AssignedSendMenuControl> recorded;
        std::optional<E::AssignedSendMenuControl> second;
        std::optional<AXElement> empty;
        std::vector<AXElement> emptyPath;
        AXElement strip;
        bool owned;
    };
    const std::vector<Case> cases = {
        {"the recorded control", recorded, std::nullopt, std::nullopt, {}, strip, true},
        {"recorded and second both the slot's", recorded, recorded, std::nullopt, {}, strip, true},
        {"a second control that differs", recorded, otherGroup, std::nullopt, {}, strip, false},
        {"the slot now shows another group", otherGroup, std::nullopt, std::nullopt, {}, strip, false},
        {"a recorded control wins over an empty one", recorded, std::nullopt, button, {button, lone}, lone, false},
        {"the recorded empty slot", std::nullopt, std::nullopt, button, {button, lone}, lone, true},
        {"the empty slot on another path", std::nullopt, std::nullopt, button, {button}, lone, false},
        {"the strip now shows two slots", std::nullopt, std::nullopt, button, {button, lone},
         f.strip({button, f.slotButton()}), false},
        {"nothing recorded", std::nullopt, std::nullopt, std::nullopt, {}, strip, false},
    };
    // Ordinal 1 goes in for each row, though the lone empty slot is ordinal 0. The row with the
    // recorded empty slot still holds, so that form is matched by element and path, not by
    // ordinal.
    for (const auto& c : cases)
        EXPECT_EQ(AC::sendSlotStillOwned(c.recorded, 1, c.strip, f.ax, c.second, c.empty, c.emptyPath), c.owned)
            << c.name;
}

// Three strips with one send each in a Mixer area; the middle one is the strip the request changes.
struct PeerMixer : SlotStrips {
    // Members initialize in declaration order, so `strips` has to stay above the three that take
    // their start value from it. The levels 10, 20 and 30 keep the censuses apart, so a mix-up
    // between strips would show.
    std::vector<AXElement> strips{sendStrip(10), sendStrip(20), sendStrip(30)};
    AXElement mixer = node("AXGroup", {{"AXIdentifier", "Mixer"}}, strips);
    std::vector<AXElement> population = strips;
    // The strips as recorded before the request, in the same order as `peerCensuses`; a mode
    // change cannot be proven without both.
    std::optional<std::vector<AXElement>> peerPopulation = strips;
    std::optional<AC::PeerCensuses> peerCensuses;
    std::optional<AXElement> renewed;
    PeerMixer() {
        AC::PeerCensuses censuses;
        for (const auto& s : strips) censuses.push_back(E::sendSlotCensus(s, ax).value_or(AC::SendCensus{}));
        peerCensuses = censuses;
    }
    // Updates the tree and the list together, because classifyAssignedSendSlot is handed the list
    // while reconcileSendSlotCensus is handed the Mixer element.
    void show(const std::vector<AXElement>& shown) {
        tree->setChildren(mixer, shown);
        population = shown;
    }
    // Index 2 is the knob in the {button, pair, knob} order of sendStrip, so this works only on
    // strips built that way.
    void setLevel(std::size_t strip, double value) {
        tree->setAttribute(tree->childrenOf(strips[strip])[2], "AXValue", AXValue(value));
    }
};

// Both functions judge the same Mixer. A mode change needs the population to match and the other
// strips' sends to be as recorded; without one, reconciliation still needs the population but
// ignores a peer's level.
TEST(SendSlotReconciliation, PopulationAndPeerCensusesAroundAModeChange) {
    struct Case {
        const char* name;
        bool modeChange;
        std::function<void(PeerMixer&)> change;
        bool holds;
    };
    // With setLevel(0, 11) strip 0 goes from its recorded 10 to 11 and the mode change is not
    // proven; setLevel(1, 21) touches the strip being changed, whose own level is left out of the
    // comparison. Dropping the last census leaves two records for three strips, which also
    // refuses.
    const std::vector<Case> cases = {
        {"mode change, nothing moved", true, [](PeerMixer&) {}, true},
        {"mode change, a peer's send level moved", true, [](PeerMixer& m) { m.setLevel(0, 11); }, false},
        {"mode change, the changed strip's own level moved", true, [](PeerMixer& m) { m.setLevel(1, 21); }, true},
        {"mode change, no peer records", true,
         [](PeerMixer& m) { m.peerPopulation.reset(); m.peerCensuses.reset(); }, false},
        {"mode change, a peer census missing", true, [](PeerMixer& m) { m.peerCensuses->pop_back(); }, false},
        {"mode change, a peer that cannot be read", true, [](PeerMixer& m) { m.force(m.strips[2], "AXChildren", -25204); },
         false},
        {"mode change, the Mixer gained a strip", true,
         [](PeerMixer& m) { m.show({m.strips[0], m.strips[1], m.strips[2], m.sendStrip()}); }, false},
        {"mode change, the strip renewed and shown renewed", true,
         [](PeerMixer& m) {
             // A renewed strip is accepted only when the Mixer shows it in place of the old
             // element; the next row sets `renewed` alone and is refused because the population
             // still holds strips[1].
             m.renewed = m.sendStrip(20);
             m.show({m.strips[0], *m.renewed, m.strips[2]});
         },
         true},
        {"mode change, renewed but the Mixer kept the old element", true,
         [](PeerMixer& m) { m.renewed = m.sendStrip(20); }, false},
        {"no mode change, no peer records", false,
         [](PeerMixer& m) { m.peerPopulation.reset(); m.peerCensuses.reset(); }, true},
        {"no mode change, a peer's level moved", false, [](PeerMixer& m) { m.setLevel(0, 11); }, true},
        {"no mode change, the Mixer lost a strip", false, [](PeerMixer& m) { m.show({m.strips[0], m.strips[1]}); },
         false},
    };
    for (const auto& c : cases) {
        PeerMixer m;
        AC::SendReplacement replacement;
        if (c.modeChange) replacement.modeChange = AC::SendModeChange{AC::SendMode::postFader, AC::SendMode::preFader};
        c.change(m);
        // Without a mode change the classification has nothing to prove, whatever the Mixer shows.
        EXPECT_EQ(AC::classifyAssignedSendSlot(m.population, m.renewed, replacement, m.peerPopulation, m.peerCensuses,
                                               m.strips[1], m.ax),
                  c.modeChange ? c.holds : true)
            << c.name;
        // The holder starts with the Mixer element, which none of the populations contains, so an
        // unwanted write or clear on failure cannot go unnoticed.
        const std::vector<AXElement> sentinel{m.mixer};
        auto holder = sentinel;
        const bool reconciled = AC::reconcileSendSlotCensus(m.mixer, m.strips[1], m.ax, m.strips,
                                                            m.renewed.value_or(m.strips[1]), replacement,
                                                            m.peerPopulation, m.peerCensuses, holder);
        EXPECT_EQ(reconciled, c.holds) << c.name;
        EXPECT_EQ(holder, reconciled ? m.population : sentinel) << c.name << ": the holder changes only on success";
    }
}

// Peer records and a mode change are left out, a combination that holds in the table above, so
// each refusal comes from the failed read alone. A second Mixer is built so that the first fault
// cannot cause the second refusal.
TEST(SendSlotReconciliation, UnreadableMixerRolesRefuse) {
    PeerMixer m;
    AC::SendReplacement replacement;
    std::vector<AXElement> holder;
    m.force(m.strips[0], "AXRole", -25204);
    EXPECT_FALSE(AC::reconcileSendSlotCensus(m.mixer, m.strips[1], m.ax, m.strips, m.strips[1], replacement,
                                             std::nullopt, std::nullopt, holder));
    PeerMixer n;
    n.force(n.mixer, "AXChildren", -25204);
    EXPECT_FALSE(AC::reconcileSendSlotCensus(n.mixer, n.strips[1], n.ax, n.strips, n.strips[1], replacement,
                                             std::nullopt, std::nullopt, holder));
    EXPECT_TRUE(holder.empty());
}

// A strip with one send reads as two records, an empty slot and an occupied one in either order,
// and that is the singleton shape. The empty shape is one empty record. The other counts and
// states in the table fit neither.
TEST(SendSlotFootprints, OnlyTheSingletonAndEmptyShapesAndMaskingOnlyTheDestinationText) {
    auto record = [](std::int64_t ordinal, SendSlotState state) {
        SendSlotObservation o;
        o.ordinal = ordinal;
        o.state = state;
        o.levelRaw = 64;
        o.destinationDisplay = "Bus 3";
        return o;
    };
    const auto empty = SendSlotState::observedEmpty, unknown = SendSlotState::occupiedUnknownDestination;
    struct Case {
        const char* name;
        SendReaderCensus census;
        bool singleton;
        bool emptyShape;
    };
    const std::vector<Case> cases = {
        {"slot then send", {record(0, empty), record(1, unknown)}, true, false},
        {"send then slot", {record(0, unknown), record(1, empty)}, true, false},
        {"two empty slots", {record(0, empty), record(1, empty)}, false, false},
        {"a known destination beside the unknown one", {record(0, unknown), record(1, SendSlotState::occupiedKnownDestination)}, false, false},
        {"an unreadable slot beside the send", {record(0, SendSlotState::unreadable), record(1, unknown)}, false, false},
        {"one empty slot", {record(0, empty)}, false, true},
        {"one send alone", {record(0, unknown)}, false, false},
        {"three records", {record(0, empty), record(1, unknown), record(2, empty)}, false, false},
        {"nothing", {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SendSlotReaders::isSingletonFootprint(c.census), c.singleton);
        EXPECT_EQ(SendSlotReaders::isEmptyFootprint(c.census), c.emptyShape);
    }

    // The two censuses differ only in record 1's text. The inequality check below makes sure of
    // it, since otherwise the masked comparison would pass without any masking.
    const SendReaderCensus before{record(0, empty), record(1, unknown)};
    auto changed = before;
    changed[1].destinationDisplay = "Bus 7";
    EXPECT_NE(before, changed);
    EXPECT_EQ(SendSlotReaders::maskSendSlotCensusControl(before, 1), SendSlotReaders::maskSendSlotCensusControl(changed, 1));
    EXPECT_NE(SendSlotReaders::maskSendSlotCensusControl(before, 0), SendSlotReaders::maskSendSlotCensusControl(changed, 0))
        << "only the given slot's text is blanked";
    EXPECT_EQ(SendSlotReaders::maskSendSlotCensusControl(before, 5), before) << "an ordinal no record carries";
    // `moved` differs from `before` in text, which the mask removes, and in level, 65 against 64,
    // which it must keep; so the inequality can only come from the level.
    auto moved = changed;
    moved[1].levelRaw = 65;
    EXPECT_NE(SendSlotReaders::maskSendSlotCensusControl(before, 1), SendSlotReaders::maskSendSlotCensusControl(moved, 1))
        << "the written slot's level still counts";
    EXPECT_TRUE(SendSlotReaders::maskSendSlotCensusControl({}, 1).empty());
}

// A control is given back only when the strip has one send, its bypass and level read as usable
// values, and the level stays the same between the census and the later read.
TEST(FreshSendControl, TheOneSendOfAStripWithExactlyOne) {
    struct Case {
        const char* name;
        std::function<AXElement(SlotStrips&)> build;
        bool found;
        std::function<void(SlotStrips&)> arrange = {};
    };
    const std::vector<Case> cases = {
        {"one send", [](SlotStrips& f) { return f.sendStrip(); }, true},
        {"two sends", [](SlotStrips& f) {
             return f.strip({f.slotButton(), f.pair(), f.knob(), f.slotButton(), f.pair("Bus 4"), f.knob()});
         }, false},
        {"an empty slot only", [](SlotStrips& f) { return f.strip({f.slotButton()}); }, false},
        {"a bypass whose state cannot be read",
         [](SlotStrips& f) {
             // Same group as pair() makes, except that the checkbox has no AXValue, so the missing
             // bypass state is the only cause of the refusal.
             auto box = f.node("AXCheckBox");
             auto destination = f.node("AXButton", {{"AXTitle", "Bus 3"}});
             return f.strip({f.slotButton(), f.node("AXGroup", {{"AXDescription", "Bus 3"}}, {box, destination}), f.knob()});
         },
         false},
        {"an infinite level", [](SlotStrips& f) { return f.sendStrip(std::numeric_limits<double>::infinity()); }, false},
        {"a knob whose value moves between the census and the read", [](SlotStrips& f) { return f.sendStrip(64); },
         false,
         [](SlotStrips& f) {
             // Every second read of an AXValue is off by a ten-thousandth.
             auto read = f.ax.attributeValueResult;
             // With the plural reader cleared, the knob's value has to come through the single
             // reader replaced below, where the shift is applied.
             f.ax.attributeValuesResult = nullptr;
             // The count sits behind a shared pointer so that copies of this function object go on
             // with one count.
             f.ax.attributeValueResult = [read, n = std::make_shared<int>(0)](const AXElement& e, std::string_view a) {
                 auto value = read(e, a);
                 // Only a number equal to 64 advances the count, so the checkbox's value of 1 does
                 // not shift which reads are altered. The first matching read gives 64 and the
                 // second 64.0001, a gap that only a strict comparison sees.
                 if (a == "AXValue" && value && *value && (*value)->isNumber() && *(*value)->number() == 64 &&
                     ++*n % 2 == 0)
                     return AXHelpers::ValueResult(std::optional(AXValue(64.0001)));
                 return value;
             };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SlotStrips f;
        auto strip = c.build(f);
        if (c.arrange) c.arrange(f);
        auto fresh = SendSlotReaders::readFreshSendControl(strip, f.ax);
        ASSERT_EQ(fresh.has_value(), c.found);
        if (!fresh) continue;
        EXPECT_EQ(fresh->control.ordinal, 1);
        EXPECT_TRUE(SendSlotReaders::isSingletonFootprint(fresh->footprint));
    }
}

} // namespace
} // namespace corvane::mixertest
