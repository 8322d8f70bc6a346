// The send-slot census on small element trees: the shapes it recognises, what each observation
// carries, its refusals (claims, unreadable roles and helps, runs that do not line up), the
// assigned control at an ordinal and the equality of two controls.

#include "MixerFixture.hpp"

#include <cmath>
#include <limits>

#include "Corvane/Accessibility/MemoizedReads.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;

// The help text marks a node as a slot button or a level knob: a button whose help is "Mute" adds
// nothing to a census. The tests rely on each builder call giving a node of its own.
struct Sends : TreeFixture {
    AXElement slotButton() { return node("AXButton", {{"AXHelp", "Send slot: choose a destination."}}); }
    // The value comes in as an AXValue so that a case can pass infinity or NaN. The defaults show
    // up in the expected strings as "64 -3.0 dB".
    AXElement knob(AXValue value = AXValue(64.0), std::string text = "-3.0 dB") {
        return node("AXSlider", {{"AXHelp", "Send Level knob: the level."},
                                 {"AXValue", value},
                                 {"AXValueDescription", AXValue(text)}});
    }
    // The check box has to stay the first child, because later tests take childrenOf(group)[0] as
    // the bypass control. A bypass of 1 reads as on and 0 as off; 2 leaves the bypass unknown.
    AXElement pair(std::string description = "Bus 3", int bypass = 1) {
        auto box = node("AXCheckBox", {{"AXValue", bypass}});
        auto destination = node("AXButton", {{"AXTitle", description}});
        return node("AXGroup", {{"AXDescription", description}}, {box, destination});
    }
    AXElement strip(std::vector<AXElement> children) { return node("AXLayoutItem", {}, std::move(children)); }
};

// "state level|- description|- bypass|- destination|-" per observation, ordinals checked apart.
std::string describeSendCensus(const std::optional<std::vector<SendSlotObservation>>& census) {
    // A refused census and a census without slots are different answers: the first has no value
    // and prints "refused", the second prints an empty string.
    if (!census)
        return "refused";
    std::string out;
    for (std::size_t i = 0; i < census->size(); ++i) {
        const auto& o = (*census)[i];
        EXPECT_EQ(o.ordinal, static_cast<std::int64_t>(i));
        // Any state other than the two named here prints as "unreadable".
        const char* state = o.state == SendSlotState::observedEmpty                ? "empty"
                            : o.state == SendSlotState::occupiedUnknownDestination ? "occupied"
                                                                                   : "unreadable";
        out += std::string(out.empty() ? "" : "; ") + state;
        // Only an occupied slot prints its details, so an expected "empty" or "unreadable" says
        // nothing about level, bypass or destination.
        if (o.state != SendSlotState::occupiedUnknownDestination)
            continue;
        // The cast drops the fraction, so 64.0 prints as 64. Infinity and NaN are expected to have
        // left levelRaw unset and print "-", which keeps them away from a cast that is undefined
        // for them.
        out += " " + (o.levelRaw ? std::to_string(static_cast<int>(*o.levelRaw)) : std::string("-"));
        out += " " + o.levelDescription.value_or("-");
        out += " " + (o.bypassed ? std::string(*o.bypassed ? "on" : "off") : std::string("-"));
        out += " " + o.destinationDisplay.value_or("-");
    }
    return out;
}

TEST(SendSlotCensus, ShapesAndWhatEachObservationCarries) {
    struct Case {
        const char* name;
        // A function rather than a finished element, since the nodes belong to a fixture that the
        // loop creates afresh for each case.
        std::function<AXElement(Sends&)> build;
        std::string expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A slot button directly before a knob is one occupied slot. Before a pair, the button counts
    // as an empty slot and the pair as the next one, so button, pair, knob gives two observations
    // with ordinals 0 and 1. A run of pairs needs a slot button before it and as many knobs after
    // it as it has pairs. With two pairs and two knobs the sends are reported but their levels
    // stay unset, while two pairs and one knob refuse the whole census.
    const Case cases[] = {
        {"nothing send-like", [](Sends& f) { return f.strip({f.node("AXButton", {{"AXHelp", "Mute"}})}); }, ""},
        {"a send slot followed by no knob",
         [](Sends& f) { return f.strip({f.slotButton(), f.node("AXStaticText")}); }, "empty"},
        {"a send slot directly followed by its knob",
         [](Sends& f) { return f.strip({f.slotButton(), f.knob()}); }, "occupied 64 -3.0 dB - -"},
        {"a pair and knob without a send slot before them",
         [](Sends& f) { return f.strip({f.pair(), f.knob()}); }, "occupied 64 -3.0 dB - -"},
        {"send slot, proven pair, knob",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 3", 1), f.knob()}); },
         "empty; occupied 64 -3.0 dB on Bus 3"},
        {"the same, not bypassed",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 3", 0), f.knob()}); },
         "empty; occupied 64 -3.0 dB off Bus 3"},
        {"a group described as the send button keeps its destination but not its bypass",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("  Send BUTTON ", 1), f.knob()}); },
         "empty; occupied 64 -3.0 dB -   Send BUTTON "},
        {"a bypass value other than 0 or 1",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 3", 2), f.knob()}); },
         "empty; occupied 64 -3.0 dB - Bus 3"},
        {"a knob of infinity and an empty value description",
         [inf](Sends& f) { return f.strip({f.slotButton(), f.knob(AXValue(inf), "")}); }, "occupied - - - -"},
        {"a knob of NaN", [nan](Sends& f) { return f.strip({f.slotButton(), f.knob(AXValue(nan))}); },
         "occupied - -3.0 dB - -"},
        {"a run of two sends has no levels",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 1", 0), f.pair("Bus 2", 1), f.knob(), f.knob()}); },
         "empty; occupied - - off Bus 1; occupied - - on Bus 2"},
        {"a run with one knob short",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 1"), f.pair("Bus 2"), f.knob()}); }, "refused"},
        {"a run after a send slot without a knob",
         [](Sends& f) { return f.strip({f.slotButton(), f.pair("Bus 1"), f.pair("Bus 2")}); }, "refused"},
        {"a run with a knob but no send slot before it",
         [](Sends& f) { return f.strip({f.pair("Bus 1"), f.pair("Bus 2"), f.knob(), f.knob()}); }, "refused"},
        {"children that are not a list of elements",
         [](Sends& f) {
             auto group = f.node("AXGroup");
             // The list holds a text where an element belongs. This refuses the whole census,
             // although the slot button before the group is readable.
             f.tree->setAttribute(group, "AXChildren", AXValue(AXValue::Array{AXValue("x")}));
             return f.strip({f.slotButton(), group});
         },
         "refused"},
        {"one knob backing two slots",
         [](Sends& f) {
             // The same element is placed twice among the children, so both slot buttons would
             // claim one knob.
             auto shared = f.knob();
             return f.strip({f.slotButton(), shared, f.slotButton(), shared});
         },
         "refused"},
    };
    for (const auto& c : cases) {
        Sends f;
        auto strip = c.build(f);
        // Both callbacks raise the one counter, so zero shows that neither the assigned nor the
        // empty observer ran.
        int observed = 0;
        auto census = E::sendSlotCensus(
            strip, f.ax, [&](const E::AssignedSendMenuControl&) { ++observed; },
            [&](const AXElement&, const std::vector<AXElement>&) { ++observed; });
        EXPECT_EQ(describeSendCensus(census), c.expected) << c.name;
        if (!census || census->empty()) {
            EXPECT_EQ(observed, 0) << c.name << ": a refused or empty census calls no observer";
        }
    }
}

TEST(SendSlotCensus, UnreadableRolesAndHelpsRefuseOrMarkTheSlot) {
    struct Case {
        const char* name;
        int target; // 0: the send slot button, 1: the entry after it
        std::string attribute;
        std::int32_t status;
        std::string expected;
    };
    // The outcome depends on which read fails. A role without a value only skips its node; with
    // the button skipped, the lone knob is no send and the census is empty. A role that fails to
    // read refuses everything. An unreadable help refuses at the button, but at the knob it marks
    // just that slot, because the button before it has already established that a slot is there.
    const Case cases[] = {
        {"the button's role cannot be read", 0, "AXRole", -25204, "refused"},
        {"the button's role has no value: it is passed over", 0, "AXRole", -25212, ""},
        {"the button's help is refused", 0, "AXHelp", -25204, "refused"},
        {"the knob's help cannot be read: that slot alone is unreadable", 1, "AXHelp", -25204, "unreadable"},
        {"the knob's role cannot be read", 1, "AXRole", -25204, "refused"},
    };
    for (const auto& c : cases) {
        Sends f;
        auto button = f.slotButton();
        auto knob = f.knob();
        auto strip = f.strip({button, knob});
        // The status is forced on one attribute of one node after the strip is built, so
        // everything else about the strip still reads normally.
        f.force(c.target == 0 ? button : knob, c.attribute, c.status);
        EXPECT_EQ(describeSendCensus(E::sendSlotCensus(strip, f.ax)), c.expected) << c.name;
    }
    // A role that is not text refuses.
    Sends h;
    auto odd = h.node("AXButton");
    // The number replaces the role given by node(). Unlike a role without a value, a role of the
    // wrong type does not let the node be passed over.
    h.tree->setAttribute(odd, "AXRole", AXValue(7));
    EXPECT_EQ(describeSendCensus(E::sendSlotCensus(h.strip({odd}), h.ax)), "refused");
}

TEST(SendSlotCensus, ObserversAndAssignedControls) {
    Sends f;
    auto button = f.slotButton();
    auto group = f.pair("Bus 3", 1);
    auto knob = f.knob();
    auto single = f.knob();
    // Five children make three slots: the button is ordinal 0, the pair with its knob ordinal 1,
    // and the last button with its knob ordinal 2. Ordinals count slots, not children.
    auto strip = f.strip({button, group, knob, f.slotButton(), single});
    std::vector<E::AssignedSendMenuControl> assigned;
    std::vector<std::vector<AXElement>> emptyPaths;
    auto census = E::sendSlotCensus(
        strip, f.ax, [&](const E::AssignedSendMenuControl& c) { assigned.push_back(c); },
        [&](const AXElement& control, const std::vector<AXElement>& path) {
            // A path runs upwards, from the control itself to the strip.
            EXPECT_EQ(control, path.front());
            emptyPaths.push_back(path);
        });
    ASSERT_EQ(describeSendCensus(census), "empty; occupied 64 -3.0 dB on Bus 3; occupied 64 -3.0 dB - -");
    // Two slots are occupied, but ordinal 2 is a bare button and knob, so only the pair at ordinal
    // 1 reaches the first observer. The assertion also protects the assigned[0] reads below.
    ASSERT_EQ(assigned.size(), 1u) << "a send without a proven pair has no control";
    EXPECT_EQ(assigned[0].ordinal, 1);
    EXPECT_EQ(assigned[0].group, group);
    EXPECT_EQ(assigned[0].level, std::optional(knob));
    EXPECT_EQ(assigned[0].parentProxy, strip);
    EXPECT_EQ(assigned[0].sourcePath, (std::vector<AXElement>{group, strip}));
    ASSERT_EQ(emptyPaths.size(), 1u);
    EXPECT_EQ(emptyPaths[0], (std::vector<AXElement>{button, strip}));

    // Looking a control up by its ordinal has to give the same control that the observer received
    // during the census.
    auto control = E::assignedSendControl(strip, 1, f.ax);
    ASSERT_TRUE(control);
    EXPECT_TRUE(E::AssignedSendMenuControl::equals(*control, assigned[0]));
    // -1 and 3 lie outside the three slots, 0 is empty, and 2 is occupied but has no pair, so none
    // of them has a control to return.
    for (std::int64_t ordinal : {-1, 0, 2, 3})
        EXPECT_FALSE(E::assignedSendControl(strip, ordinal, f.ax)) << ordinal;
    // The level takes part in equality: a control that has lost its knob no longer equals one that
    // has it.
    auto withoutLevel = *control;
    withoutLevel.level.reset();
    EXPECT_FALSE(E::AssignedSendMenuControl::equals(*control, withoutLevel));
    EXPECT_EQ(E::readSendBypassState(group, f.tree->childrenOf(group)[0], f.ax), std::optional(true));
    EXPECT_EQ(E::readSendBypassState(group, knob, f.ax), std::nullopt) << "not the group's check box";
}

// Inside a look shared with other readers, the reads the census makes twice to see a send hold (the
// bypass value, the knob's role after the group rule's, the path verified a second time) still reach
// the interface.
TEST(SendSlotCensus, ItsSecondReadsReachTheInterfaceInsideALook) {
    Sends f;
    auto group = f.pair("Bus 3", 1);
    auto knob = f.knob();
    auto strip = f.strip({f.slotButton(), group, knob});
    const auto box = f.tree->childrenOf(group)[0];
    // The census below reads through this look instead of f.ax, so a repeated read could be
    // answered from memory.
    AXHelpers::MemoizedReads look(f.ax);
    auto census = E::sendSlotCensus(strip, look.runtime());
    ASSERT_EQ(describeSendCensus(census), "empty; occupied 64 -3.0 dB on Bus 3");
    // The tree counts the calls that arrive at it. A read answered by the look leaves no trace
    // here, which is what makes these counts evidence.
    auto single = [&](const AXElement& e, const char* name) {
        return f.tree->callCount(platform::AXCall::copyAttributeValue, e, name);
    };
    // Lower bounds, so extra reads do not fail the test. The bypass value needs two arrivals,
    // because one would mean that the second reading came from memory.
    EXPECT_GE(single(box, "AXValue"), 2u) << "the bypass value, read again";
    EXPECT_GE(single(group, "AXChildren"), 1u) << "the pair's children, read again";
    EXPECT_GE(single(knob, "AXRole"), 1u) << "the knob's role, read again";
    EXPECT_GE(single(strip, "AXChildren"), 1u) << "the path, verified a second time";
}

} // namespace
} // namespace corvane::mixertest
