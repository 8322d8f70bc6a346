// Insert slots on small element trees: the empty-slot decision and its geometry, occupied slots
// and their names and bypass states, the structural pass (screen order, the instrument slot under
// a MIDI-effect slot, and any doubt making every slot unclassified), and the plug-in slot states
// the inventory stores.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;
using Status = E::SlotReadStatus;

// Builds small strips of simulated elements, runs the insert-slot reader on them and compares the
// result as one line of text per case. Inserts makes the buttons and groups a strip is composed
// of, placed by their top edge, and describe turns the slots read into text. The first three tests
// pass a list of children straight to the reader. The last starts from a whole strip element and
// also checks the observation flag written into the channel strip state.
struct Inserts : TreeFixture {
    // The default x and width put slots in one column, so cases normally vary just the top edge
    // and the height.
    std::map<std::string, AXValue> frame(double y, double height = 18, double x = 10, double width = 48) {
        return {{"AXPosition", AXValue(AXPoint{x, y})}, {"AXSize", AXValue(AXSize{width, height})}};
    }
    // Height and description are parameters because either can rule a slot out: 10 points is too
    // low while 12 is enough, and "Send" is refused at the full 18.
    AXElement emptySlot(double y, double height = 18, std::string description = "audio plug-in") {
        auto a = frame(y, height);
        a["AXDescription"] = AXValue(description);
        return node("AXButton", a);
    }
    // Carries no description, so only its geometry and its neighbours can make it a slot.
    AXElement plainButton(double y) { return node("AXButton", frame(y)); }
    // A group described by the plug-in's name, holding a bypass check box and two buttons. A box
    // value of 0 reads as off and 1 as on.
    AXElement occupied(double y, std::string name, AXValue bypass = AXValue(0), bool labelled = true) {
        auto box = node("AXCheckBox", {{"AXValue", bypass}});
        // Set afterwards so that an unlabelled box lacks the attribute altogether instead of
        // having an empty one.
        if (labelled)
            tree->setAttribute(box, "AXDescription", AXValue("bypass"));
        auto open = node("AXButton", {{"AXDescription", AXValue("open")}});
        auto list = node("AXButton", {{"AXDescription", AXValue("list")}});
        auto a = frame(y);
        a["AXDescription"] = AXValue(name);
        return node("AXGroup", a, {box, open, list});
    }
    // Recognised by its help text. It is 16 points high, so one placed at 80 ends at 96, just
    // above an instrument at 98.
    AXElement midiSlot(double y) {
        auto a = frame(y, 16, 10, 40);
        a["AXHelp"] = AXValue("MIDI Effect slot: add a MIDI effect.");
        return node("AXButton", a);
    }
    // Two points high, it fills the gap between slots: after a slot from 98 to 116, a separator at
    // 118 ends at 120, where the next slot starts.
    AXElement separator(double y) { return node("AXButton", frame(y, 2)); }
};

// "status:name:bypass" per slot, in list order, with each index checked against its position.
std::string describe(const std::vector<E::PluginInsertSlot>& slots) {
    std::string out;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        // Checked here so that each test using this helper also covers the numbering.
        EXPECT_EQ(slots[i].index, static_cast<std::int64_t>(i));
        // An occupied slot that is not bypassed gives "ok:Gain:off". A missing name or bypass
        // prints as a dash, which keeps an unknown bypass apart from off, and no slots give an
        // empty string.
        out += (out.empty() ? "" : " ") + E::slotReadStatusText(slots[i].readStatus) + ":" +
               slots[i].name.value_or("-") + ":" +
               (slots[i].isBypassed ? (*slots[i].isBypassed ? "on" : "off") : "-");
    }
    return out;
}

TEST(InsertSlots, EmptySlotDecisionAndColumnGeometry) {
    struct Case {
        const char* name;
        // Takes the fixture because the elements must be created in the tree of the case's own
        // fixture, which exists only once the loop reaches the case.
        std::function<std::vector<AXElement>(Inserts&)> children;
        std::string expected;
    };
    const Case cases[] = {
        {"no children", [](Inserts&) { return std::vector<AXElement>{}; }, ""},
        {"a labelled empty slot", [](Inserts& f) { return std::vector{f.emptySlot(100)}; }, "empty:-:-"},
        {"a labelled button 10 points high is never a slot",
         [](Inserts& f) { return std::vector{f.emptySlot(100, 10)}; }, ""},
        {"12 points high can be", [](Inserts& f) { return std::vector{f.emptySlot(100, 12)}; }, "empty:-:-"},
        {"a send button is no slot", [](Inserts& f) { return std::vector{f.emptySlot(100, 18, "Send")}; }, ""},
        {"two alike unlabelled buttons are no slots",
         [](Inserts& f) { return std::vector{f.plainButton(100), f.plainButton(120)}; }, ""},
        {"a third alike button makes a column",
         [](Inserts& f) { return std::vector{f.plainButton(100), f.plainButton(120), f.plainButton(140)}; },
         "empty:-:- empty:-:- empty:-:-"},
        {"an occupied row of the same geometry next to one",
         [](Inserts& f) { return std::vector{f.occupied(80, "Gain"), f.plainButton(100)}; },
         "ok:Gain:off empty:-:-"},
    };
    for (const auto& c : cases) {
        Inserts f;
        EXPECT_EQ(describe(E::readPluginInsertSlots(c.children(f), f.ax)), c.expected) << c.name;
    }
}

// Name and bypass are judged separately. "Read", "Automation: Touch", the generic slot label and
// an empty text are refused as names, yet their bypass is still reported. Conversely, a box value
// of 2 loses the bypass but keeps the name.
TEST(InsertSlots, OccupiedSlotsNamesAndBypass) {
    struct Case {
        std::string description;
        AXValue bypass;
        bool labelled;
        std::string expected;
    };
    const Case cases[] = {
        {"Channel EQ", AXValue(0), true, "ok:Channel EQ:off empty:-:-"},
        {"  Compressor\n", AXValue(1), true, "ok:Compressor:on empty:-:-"},
        {"Read", AXValue(0), true, "unreadable:-:off empty:-:-"},
        {"Automation: Touch", AXValue(0), true, "unreadable:-:off empty:-:-"},
        {"audio plug-in", AXValue(0), true, "unreadable:-:off empty:-:-"},
        {"", AXValue(0), true, "unreadable:-:off empty:-:-"},
        {"Gain", AXValue(2), true, "ok:Gain:- empty:-:-"},
        {"Gain", AXValue("true"), false, "ok:Gain:on empty:-:-"}, // the first check box, unlabelled
    };
    for (const auto& c : cases) {
        Inserts f;
        // The empty slot below shows that a refused name affects its own slot alone and does not
        // make the neighbour unclassified.
        auto children = std::vector{f.occupied(100, c.description, c.bypass, c.labelled), f.emptySlot(120)};
        EXPECT_EQ(describe(E::readPluginInsertSlots(children, f.ax)), c.expected) << c.description;
    }
}

// Doubt replaces the status of the slots but keeps names and bypass states. With tops at 120.5 and
// 120 the list stays in children order, so the empty slot comes first and Gain still reads as off.
TEST(InsertSlots, StructuralPassOrdersSlotsAndLeavesTheInstrumentOut) {
    struct Case {
        const char* name;
        std::function<std::vector<AXElement>(Inserts&)> children;
        std::string expected;
    };
    const Case cases[] = {
        {"children out of screen order are sorted",
         [](Inserts& f) { return std::vector{f.emptySlot(140), f.occupied(120, "Gain")}; }, "ok:Gain:off empty:-:-"},
        {"tops half a point apart: every slot unclassified, in children order",
         [](Inserts& f) { return std::vector{f.emptySlot(120.5), f.occupied(120, "Gain")}; },
         "unclassified:-:- unclassified:Gain:off"},
        {"a position that is no point: the order cannot be proven",
         [](Inserts& f) {
             auto g = f.occupied(100, "Gain");
             // Text in place of a point. The slot itself is still recognised by its contents, and
             // only its place in the order is lost.
             f.tree->setAttribute(g, "AXPosition", AXValue("10,100"));
             return std::vector{g, f.emptySlot(120)};
         },
         "unclassified:Gain:off unclassified:-:-"},
        {"a single slot without frame and without MIDI-effect slot is kept",
         [](Inserts& f) {
             auto g = f.occupied(0, "Gain");
             // Removes the position that the helper had set. With one slot there is no order to
             // prove, so the missing frame does no harm here, unlike in the case above.
             f.tree->setAttribute(g, "AXPosition", AXValue());
             return std::vector{g};
         },
         "ok:Gain:off"},
        {"instrument under the MIDI-effect slot is left out",
         [](Inserts& f) {
             // Alchemy at 98 has the MIDI-effect slot above it and no separator, while Gain at 120
             // follows the separator at 118. That leaves one candidate for the instrument, and it
             // is dropped from the list. Without the separators, as in a later case, both occupied
             // slots qualify and neither can be chosen.
             return std::vector{f.midiSlot(80), f.occupied(98, "Alchemy"), f.separator(118), f.occupied(120, "Gain"),
                                f.separator(140), f.emptySlot(142)};
         },
         "ok:Gain:off empty:-:-"},
        {"the instrument alone gives an empty list",
         [](Inserts& f) { return std::vector{f.midiSlot(80), f.occupied(98, "Alchemy")}; }, ""},
        {"two occupied slots not under separators: no single instrument",
         [](Inserts& f) { return std::vector{f.midiSlot(80), f.occupied(98, "Alchemy"), f.occupied(120, "Gain")}; },
         "unclassified:Alchemy:off unclassified:Gain:off"},
        {"two children carry the MIDI-effect help",
         [](Inserts& f) { return std::vector{f.midiSlot(60), f.midiSlot(80), f.occupied(98, "Alchemy")}; },
         "unclassified:Alchemy:off"},
        {"the instrument above the MIDI-effect slot",
         [](Inserts& f) { return std::vector{f.occupied(60, "Alchemy"), f.midiSlot(80), f.emptySlot(120)}; },
         "unclassified:Alchemy:off unclassified:-:-"},
    };
    for (const auto& c : cases) {
        Inserts f;
        EXPECT_EQ(describe(E::readPluginInsertSlots(c.children(f), f.ax)), c.expected) << c.name;
    }
    Inserts f;
    auto refused = f.midiSlot(80);
    // The help text is present on the element but reading it returns an error, so the search
    // cannot tell whether this is the slot it wants.
    f.force(refused, "AXHelp", -25204);
    EXPECT_EQ(E::findMidiEffectSlotFrame({refused}, f.ax).kind, E::MidiEffectSlotSearch::Kind::unreadable)
        << "a failed help read is no finding of absence";
    // The stored text differs from the enumerator's name: "ok" parses to occupiedReadable, while
    // the name itself is rejected.
    EXPECT_EQ(E::slotReadStatusFromText("ok"), std::optional(Status::occupiedReadable));
    EXPECT_EQ(E::slotReadStatusFromText("occupiedReadable"), std::nullopt);
}

// Two results are told apart. The list may be empty, meaning no plug-in was listed, or absent,
// meaning no answer. The flag is true, false or left unset, and it stays unset when the children
// could not be read at all.
TEST(InsertSlots, PluginSlotStatesAndFullObservation) {
    struct Case {
        const char* name;
        std::function<AXElement(Inserts&)> strip;
        std::string plugins; // "index:name:bypass" or "absent"
        std::optional<bool> fully;
    };
    // The function under test reads the children from the strip, so they are wrapped in a parent
    // element here.
    auto strip = [](Inserts& f, std::vector<AXElement> c) { return f.node("AXLayoutItem", {}, std::move(c)); };
    const Case cases[] = {
        {"no children", [&](Inserts& f) { return strip(f, {}); }, "", true},
        {"a readable plug-in over an empty slot",
         [&](Inserts& f) { return strip(f, {f.occupied(100, "Gain"), f.emptySlot(120)}); }, "0:Gain:off", true},
        {"indexes keep the slot positions",
         [&](Inserts& f) { return strip(f, {f.emptySlot(100), f.occupied(120, "Gain", AXValue(1))}); }, "1:Gain:on",
         true},
        {"a bypass that does not read enters as not bypassed",
         [&](Inserts& f) { return strip(f, {f.occupied(100, "Gain", AXValue("maybe")), f.emptySlot(120)}); },
         "0:Gain:off", false},
        {"an unreadable name is left out",
         [&](Inserts& f) { return strip(f, {f.occupied(100, "Read"), f.emptySlot(120)}); }, "", false},
        {"an unconfirmed order answers absent",
         [&](Inserts& f) { return strip(f, {f.emptySlot(120.5), f.occupied(120, "Gain")}); }, "absent", false},
        {"children that fail leave the record untouched",
         [&](Inserts& f) {
             auto s = strip(f, {f.occupied(100, "Gain")});
             // Fails the read of the children on this strip only. Gain does exist beneath it, so
             // an empty list would be a false finding.
             f.tree->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, s, "AXChildren",
                                                          platform::AXError::cannotComplete, std::nullopt});
             return s;
         },
         "absent", std::nullopt},
        {"children that are not elements leave the record untouched",
         [&](Inserts& f) {
             auto s = strip(f, {});
             // Here the read succeeds but yields a string instead of an element. It is handled
             // like a failed read, not like the strip without children, which gives an empty list
             // and true.
             f.tree->setAttribute(s, "AXChildren", AXValue(AXValue::Array{AXValue("x")}));
             return s;
         },
         "absent", std::nullopt},
    };
    for (const auto& c : cases) {
        Inserts f;
        // Starts without a value in the flag, which is how the last two cases can see that nothing
        // was written.
        ChannelStripState state;
        auto plugins = E::pluginSlotStates(c.strip(f), f.ax, state);
        // Decided before the loop, because an absent list and an empty one both add no text.
        std::string text = plugins ? "" : "absent";
        // The stored index is printed, not the loop position: with an empty slot first, Gain is
        // the sole entry and still reads "1:Gain:on".
        for (const auto& p : plugins.value_or(std::vector<PluginSlotState>{}))
            text += (text.empty() ? "" : " ") + std::to_string(p.index) + ":" + p.name + ":" +
                    (p.isBypassed ? "on" : "off");
        EXPECT_EQ(text, c.plugins) << c.name;
        // Compared separately from the text because the list can look complete when the flag is
        // false: a bypass value of "maybe" still yields "0:Gain:off".
        EXPECT_EQ(state.pluginsFullyObserved, c.fully) << c.name;
    }
}

} // namespace
} // namespace corvane::mixertest
