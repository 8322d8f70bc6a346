// The probes the routing reads and send writes record around a press, and the result a routing
// operation answers once its target's context has ended.

#include "MixerFixture.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Mixer/Routing/RoutingEvidence.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane::mixertest {
namespace {

namespace R = RoutingEvidence;

// Strips with one bus send each: bypass box and destination button in a group, then the level knob.
struct EvidenceStrips : TreeFixture {
    // The order of the children is relied on by the cases below: slot button 0, group 1, level
    // knob 2, and inside the group bypass box 0, destination button 1. The level's text stays
    // "-3.0 dB" whatever level is passed, so the raw value is what tells two levels apart.
    AXElement send(const std::string& bus, double level, int bypass) {
        auto box = node("AXCheckBox", {{"AXValue", bypass}});
        auto destination = node("AXButton", {{"AXTitle", bus}});
        auto group = node("AXGroup", {{"AXDescription", bus}}, {box, destination});
        auto knob = node("AXSlider", {{"AXHelp", "Send Level knob: the level."},
                                      {"AXValue", AXValue(level)},
                                      {"AXValueDescription", AXValue("-3.0 dB")}});
        auto slot = node("AXButton", {{"AXHelp", "Send slot: choose a destination."}});
        return node("AXLayoutItem", {}, {slot, group, knob});
    }
};

// Fills in just the fields the comparisons need and leaves the destination text at its default, so
// that a case can change one field and know that nothing else differs.
SendSlotObservation observedSend(std::int64_t ordinal, double level, bool bypassed) {
    SendSlotObservation o;
    o.ordinal = ordinal;
    o.state = SendSlotState::occupiedUnknownDestination;
    o.levelRaw = level;
    o.bypassed = bypassed;
    return o;
}

TEST(SendCensusUnchanged, EveryStripMustStillShowItsHeldCensus) {
    struct Case {
        const char* name;
        // A case may alter the tree behind the strips, the list of strips or the held censuses,
        // which covers a change in the Mixer as well as missing evidence.
        std::function<void(EvidenceStrips&, std::vector<AXElement>& strips,
                           std::vector<std::optional<R::SendCensus>>& held)>
            change;
        bool unchanged;
    };
    // Whatever cannot be compared counts as changed: a census short, a strip short, a census never
    // taken or a strip that no longer reads. With no strips and no censuses there is nothing to
    // contradict, so the answer is unchanged.
    const std::vector<Case> cases = {
        {"nothing changed", [](auto&, auto&, auto&) {}, true},
        {"no strips at all", [](auto&, auto& strips, auto& held) { strips.clear(); held.clear(); }, true},
        {"a peer's send level moved", [](EvidenceStrips& f, auto& strips, auto&) {
             // Child 2 of the second strip is its level knob, moved here from 40 to 10.
             f.tree->setAttribute(f.tree->childrenOf(strips[1])[2], "AXValue", AXValue(10.0));
         }, false},
        {"a peer's send bypassed by hand", [](EvidenceStrips& f, auto& strips, auto&) {
             // Goes through the third strip's group to its bypass box and turns the value from 1
             // to 0; the level stays at 20.
             auto group = f.tree->childrenOf(strips[2])[1];
             f.tree->setAttribute(f.tree->childrenOf(group)[0], "AXValue", AXValue(0));
         }, false},
        {"two censuses held for three strips", [](auto&, auto&, auto& held) { held.pop_back(); }, false},
        {"a strip gone since the censuses", [](auto&, auto& strips, auto&) { strips.pop_back(); }, false},
        {"a census that could not be taken then", [](auto&, auto&, auto& held) { held[0].reset(); }, false},
        {"a strip that cannot be read now", [](EvidenceStrips& f, auto& strips, auto&) {
             f.force(strips[0], "AXChildren", -25204);
         }, false},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, because the changes write into the tree.
        EvidenceStrips f;
        std::vector<AXElement> strips{f.send("Bus 1", 64, 1), f.send("Bus 2", 40, 1), f.send("Bus 3", 20, 1)};
        // The censuses are taken before the change and compared with a new reading afterwards.
        // Each must hold two entries, though a strip carries just one assigned send, so the
        // precondition below fails if the layout built by the fixture is no longer understood.
        auto held = R::censusSendSlots(strips, f.ax);
        ASSERT_EQ(held.size(), 3u) << c.name;
        for (const auto& census : held) ASSERT_TRUE(census.has_value() && census->size() == 2) << c.name;
        c.change(f, strips, held);
        EXPECT_EQ(R::sendCensusUnchanged(strips, held, f.ax), c.unchanged) << c.name;
    }
}

TEST(SendCensusEquality, NaNLevelsDifferAndOnlyTheOwnBypassIsMasked) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const R::SendCensus base{observedSend(0, 64, true), observedSend(1, 40, false)};
    EXPECT_TRUE(R::sendCensusesEqual(base, base));
    auto withNaN = base;
    withNaN[0].levelRaw = nan;
    // NaN compares unequal to itself under IEEE rules. A level that is not a number can therefore
    // never serve as proof that nothing changed, even when both sides are the same object.
    EXPECT_FALSE(R::sendCensusesEqual(withNaN, withNaN)) << "a NaN level equals nothing, itself included";
    EXPECT_FALSE(R::sendCensusesEqual(base, R::SendCensus{base[0]})) << "a shorter census";

    struct Case {
        const char* name;
        std::function<void(R::SendCensus&)> change;
        // Expected answer when the bypass of send 0 is left out of the comparison; the other
        // fields of that send and the whole of send 1 still count.
        bool equalBesidesBypassOfSend0;
    };
    // The mask covers a bypass that has become unreadable as well as one that has flipped. It does
    // not stretch to send 1, to the level (64 to 63 is enough to differ) or to an added entry.
    const std::vector<Case> cases = {
        {"own send's bypass pressed", [](auto& c) { c[0].bypassed = false; }, true},
        {"own send's bypass unreadable now", [](auto& c) { c[0].bypassed.reset(); }, true},
        {"another send's bypass changed", [](auto& c) { c[1].bypassed = true; }, false},
        {"own send's level changed", [](auto& c) { c[0].levelRaw = 63; }, false},
        {"own send's level NaN", [nan](auto& c) { c[0].levelRaw = nan; }, false},
        {"a send added", [](auto& c) { c.push_back(observedSend(2, 0, false)); }, false},
        {"own send's destination text changed", [](auto& c) { c[0].destinationDisplay = "Bus 9"; }, false},
    };
    for (const auto& c : cases) {
        auto after = base;
        c.change(after);
        EXPECT_EQ(R::sendCensusesEqualBesidesBypass(base, after, 0), c.equalBesidesBypassOfSend0) << c.name;
        // Full equality fails in all the rows, so where the masked comparison answers true, it is
        // the mask that makes the difference.
        EXPECT_FALSE(R::sendCensusesEqual(base, after)) << c.name;
    }
}

TEST(DestinationChangeTest, WhatTheMenuCanTellAboutAChange) {
    const auto bus3 = OutputAssignment::busNumber(3);
    const auto bus4 = OutputAssignment::busNumber(4);
    const auto phys12 = OutputAssignment::physicalPair(1, 2);
    const auto phys34 = OutputAssignment::physicalPair(3, 4);
    const auto stereo = OutputAssignment::stereoOutput();
    const auto none = OutputAssignment::noOutput();
    struct Case {
        OutputAssignment observed;
        OutputAssignment destination;
        // True means that a change would be visible in the menu. False does not mean that the two
        // assignments are the same.
        bool differs;
    };
    // True needs two different buses, or stereo on one side with a bus or a physical pair on the
    // other. Outputs 1-2 against 3-4 give false although they are different pairs, as does a bus
    // against a physical pair, and no output gives false against everything listed.
    const std::vector<Case> cases = {
        {bus3, bus3, false},    {bus3, bus4, true},      {bus3, phys12, false},  {bus3, stereo, true},
        {bus3, none, false},    {phys12, bus3, false},   {phys12, phys34, false}, {phys12, stereo, true},
        {phys12, none, false},  {stereo, bus3, true},    {stereo, phys12, true}, {stereo, stereo, false},
        {stereo, none, false},  {none, bus3, false},     {none, phys12, false},  {none, stereo, false},
        {none, none, false},
    };
    // The expected value is wrapped in an optional because false is a real answer here, distinct
    // from the empty result checked below.
    for (const auto& c : cases)
        EXPECT_EQ(R::destinationChangeTest(c.observed, c.destination), std::optional(c.differs))
            << c.observed.canonicalText() << " -> " << c.destination.canonicalText();
    // If either side is unknown there is no answer at all, so a caller cannot take missing
    // knowledge for "no difference".
    EXPECT_FALSE(R::destinationChangeTest(std::nullopt, bus3).has_value());
    EXPECT_FALSE(R::destinationChangeTest(bus3, std::nullopt).has_value());
}

TEST(RoutingProbes, ModesKeysAndElementCounts) {
    using Mode = AccessibilityChannel::SendMode;
    EXPECT_FALSE(R::sendModeChangeDiffers(Mode::preFader, Mode::preFader));
    EXPECT_TRUE(R::sendModeChangeDiffers(Mode::preFader, Mode::postFader));
    EXPECT_TRUE(R::sendModeChangeDiffers(Mode::postPan, Mode::postFader));

    // The list says which keys may appear, not which must: an empty parameter set passes, while
    // one key outside the list refuses the whole set.
    const std::vector<std::string> allowed{"ordinal", "expected_current"};
    EXPECT_TRUE(R::parameterKeysAllowed({}, allowed));
    EXPECT_TRUE(R::parameterKeysAllowed({{"ordinal", "1"}}, allowed));
    EXPECT_FALSE(R::parameterKeysAllowed({{"ordinal", "1"}, {"target_ref", "t"}}, allowed));
    EXPECT_FALSE(R::parameterKeysAllowed({{"Ordinal", "1"}}, allowed)) << "keys compare exactly";

    TreeFixture f;
    auto a = f.node("AXButton");
    auto b = f.node("AXButton");
    // Repeated entries are counted separately, giving 2 for a, b, a. Both nodes are plain
    // AXButtons without attributes, so the match rests on the identity of the element and not on
    // what it shows.
    EXPECT_EQ(R::elementsEqualTo({a, b, a}, a).size(), 2u);
    EXPECT_EQ(R::elementsEqualTo({b}, a).size(), 0u);
}

TEST(RoutingProbes, ReadStatusesOfRolesAndChildren) {
    TreeFixture f;
    auto child = f.node("AXButton");
    auto plain = f.node("AXGroup", {}, {child});
    auto failing = f.node("AXGroup");
    f.force(failing, "AXRole", -25204);
    f.force(failing, "AXChildren", -25204);
    auto single = f.node("AXGroup");
    // Answers the children read with one bare element instead of a list: the read succeeds, but
    // its value has the wrong shape.
    f.tree->setReadHandler(single, "AXChildren",
                           [child] { return std::expected<AXValue, platform::AXError>(AXValue(child)); });
    auto empty = f.node("AXGroup");
    // A children read that succeeds without a value (the in-memory backend itself answers -25212).
    auto ax = f.ax;
    // The direct children reader is removed so that the children status has to come through the
    // attribute reader replaced next.
    ax.childrenResult = nullptr;
    // Wraps a copy of the original reader and answers for a single case, the children of the empty
    // group, with success and no value. Other reads pass through unchanged, which the last check
    // confirms with the bare-element group.
    ax.attributeValueResult = [inner = f.ax.attributeValueResult, empty](const AXElement& e,
                                                                         std::string_view a) -> AXHelpers::ValueResult {
        if (e == empty && a == "AXChildren") return std::optional<AXValue>{};
        return inner(e, a);
    };

    EXPECT_EQ(R::roleReadStatus(plain, f.ax), 0);
    EXPECT_EQ(R::roleReadStatus(failing, f.ax), -25204);
    EXPECT_EQ(R::childrenReadStatus(plain, f.ax), 0);
    EXPECT_EQ(R::childrenReadStatus(failing, f.ax), -25204);
    // Three outcomes stay apart: 0 for a read that worked, the platform's own code such as -25204
    // for one that failed, and the smallest 32-bit integer for a value that is no list. Success
    // without a value counts as 0.
    EXPECT_EQ(R::childrenReadStatus(single, f.ax), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(R::childrenReadStatus(empty, ax), 0);
    EXPECT_EQ(R::childrenReadStatus(single, ax), std::numeric_limits<std::int32_t>::min());
}

TEST(RoutingProbes, LabelledSendAnchorsOnlyWithAControl) {
    TreeFixture f;
    auto strip = f.node("AXLayoutItem");
    // Without a control there are no anchors, not even the strip, although the strip is known.
    EXPECT_FALSE(R::routingReadbackIfPresent(std::nullopt, strip).has_value());
    AXLogicProElements::AssignedSendMenuControl control;
    control.group = f.node("AXGroup");
    control.list = f.node("AXButton");
    control.bypass = f.node("AXCheckBox");
    auto anchors = R::routingReadbackIfPresent(control, strip);
    ASSERT_TRUE(anchors.has_value());
    ASSERT_EQ(anchors->size(), 4u);
    // The anchors are compared as an ordered list, so the names and their sequence are both part
    // of the contract: strip, group, list, bypass.
    const std::vector<std::pair<std::string, AXElement>> expected{
        {"strip", strip}, {"send_group", control.group}, {"send_list", control.list}, {"send_bypass", control.bypass}};
    EXPECT_EQ(*anchors, expected);
}

TEST(CanonicalRoutingOutput, WithholdsTheValueAndKeepsWhatWasDone) {
    using nlohmann::json;
    const std::string operation = "mixer.get_send_destination_verified";
    struct Case {
        const char* name;
        std::string text;
        // Keys laid over the standard failure. They may also replace one of its values, as
        // write_attempted does when it turns from false to true.
        json expectedExtra; // the keys beyond the failure's own
    };
    // The rows show what survives. UI effects, the popup state and the send ordinal are kept,
    // whereas success, state and the checked destination of a State A read are dropped, and the
    // operation "x" gives way to the caller's. write_attempted becomes true just for the boolean
    // true, not for the text "true". An array keeps nothing, even with a known key inside it.
    const std::vector<Case> cases = {
        {"not JSON", "no json {", json::object()},
        {"an array", R"([{"popup_menu_state":"closed"}])", json::object()},
        {"a State A read", R"({"success":true,"state":"A","popup_menu_state":"closed","checked_destination":"bus:3"})",
         json{{"popup_menu_state", "closed"}}},
        {"nested effects kept whole",
         R"({"ui_effects":{"pressed":["send 1"],"restored":{"focus":true}},"send_ordinal":1,"operation":"x"})",
         json{{"ui_effects", {{"pressed", {"send 1"}}, {"restored", {{"focus", true}}}}}, {"send_ordinal", 1}}},
        {"a write that reached Logic Pro", R"({"write_attempted":true,"popup_press_succeeded":true})",
         json{{"write_attempted", true}, {"popup_press_succeeded", true}}},
        {"a write not made", R"({"write_attempted":false})", json::object()},
        {"a text that says true", R"({"write_attempted":"true"})", json::object()},
    };
    for (const auto& c : cases) {
        auto result = AccessibilityChannel::canonicalRoutingOutput(c.text, operation);
        EXPECT_TRUE(result.isError) << c.name;
        // Parsing with exceptions turned off yields a discarded value for bad text, so a broken
        // answer fails the next assertion with the case's name instead of throwing out of the
        // test.
        auto body = json::parse(result.text, nullptr, false);
        ASSERT_TRUE(body.is_object()) << c.name;
        json expected{{"success", false},
                      {"state", "C"},
                      {"error", "stale_target_reference"},
                      {"hint", "The original target/project context ended; the output is withheld and known UI "
                               "effects are preserved."},
                      {"operation", operation},
                      {"write_attempted", false}};
        // update overwrites keys that are already there, which is how the row with a completed
        // write replaces the default false.
        expected.update(c.expectedExtra);
        // The whole object is compared, so a withheld value that slipped through as an additional
        // key would fail the case.
        EXPECT_EQ(body, expected) << c.name;
    }
}

} // namespace
} // namespace corvane::mixertest
