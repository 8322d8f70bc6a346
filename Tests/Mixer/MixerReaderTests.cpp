// A strip's controls and texts: the selectors, the slider classification, the fader and pan
// lookups (plain and strict, strip and header), the name read, the slots and their walk.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/Mixer/MixerControlLog.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane::mixertest {
namespace {

namespace E = AXLogicProElements;

// A slider with just the given attributes; an empty map makes one that carries no hint of what it
// controls.
AXElement slider(TreeFixture& f, std::map<std::string, AXValue> attributes) {
    return f.node("AXSlider", attributes);
}

// Collects log lines while it is in scope. The sink captures this object's address, so an instance
// must stay where it was built.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // Both log memories are cleared first, so a message that an earlier test already caused is
        // not held back in this one.
        Log::resetRateTableForTesting();
        E::forgetMixerControlLogForTesting();
        Log::overrideConfigurationForTesting(0, false);
        Log::setSinkForTesting([this](std::string_view line) { lines.emplace_back(line); });
    }
    ~LogCapture() {
        // The sink goes first, so no later line can be written into the vector that is about to be
        // destroyed.
        Log::setSinkForTesting({});
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
    }
    // Looks for a substring, so tests need not spell out whatever else the logger puts on the
    // line.
    bool has(const std::string& text) const {
        for (const auto& l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST(MixerSelectors, SliderClassificationAndSelectors) {
    TreeFixture f;
    struct Case {
        std::map<std::string, AXValue> attributes;
        // The first two are the verdict of the classification, the last two whether each selector
        // accepts the slider. They are listed apart because the two mechanisms disagree on some
        // rows.
        bool volume, pan, volumeSelector, panSelector;
    };
    // A slider with the range 0 to 127 and no text gets no identity from either mechanism. Help
    // naming a send level or a zoom keeps the classification from saying pan or volume, while the
    // selector still matches on the word alone.
    const Case cases[] = {
        {{{"AXDescription", "Volume"}}, true, false, true, false},
        {{{"AXHelp", "The channel strip fader"}}, true, false, true, false},
        {{{"AXDescription", "Pan"}, {"AXMinValue", 0}, {"AXMaxValue", 127}}, false, true, false, true},
        {{{"AXDescription", "Pan"}}, false, true, false, true},
        {{{"AXMinValue", 0}, {"AXMaxValue", 127}}, false, false, false, false},
        {{{"AXTitle", "Volume"}}, true, false, false, false}, // the selector does not read titles
        {{{"AXHelp", "Send Level knob pan"}}, false, false, false, true},
        {{{"AXHelp", "Horizontal Zoom volume"}}, false, false, true, false},
        {{{"AXDescription", "볼륨"}}, true, false, true, false},
    };
    for (const auto& c : cases) {
        auto s = slider(f, c.attributes);
        auto k = E::classifyStripSlider(s, f.ax);
        EXPECT_EQ(k.isVolume, c.volume) << k.text;
        EXPECT_EQ(k.isPan, c.pan) << k.text;
        // One candidate goes in, so a size of 1 means the selector accepted it and 0 that it did
        // not.
        EXPECT_EQ(E::resolveVolumeFaderSelector({s}, f.ax).size(), c.volumeSelector ? 1u : 0u) << k.text;
        EXPECT_EQ(E::resolvePanControlSelector({s}, f.ax).size(), c.panSelector ? 1u : 0u) << k.text;
    }
}

TEST(MixerControls, StripVolumeAndPanPlainAndStrict) {
    TreeFixture f;
    auto volume = slider(f, {{"AXDescription", "Volume"}});
    auto pan = slider(f, {{"AXDescription", "Pan"}});
    auto strip = f.node("AXLayoutItem", {}, {volume, pan});
    // On an unambiguous strip both forms must agree; the refusals further down then show where
    // they part.
    for (bool strict : {false, true}) {
        EXPECT_EQ(E::findVolumeFader(strip, f.ax, strict), volume);
        EXPECT_EQ(E::findPanControl(strip, f.ax, strict), pan);
    }
    LogCapture log;
    // Both sliders match on their help text, so the lookup has two equal candidates and must give
    // none.
    auto twoFaders =
        f.node("AXLayoutItem", {}, {slider(f, {{"AXHelp", "fader"}}), slider(f, {{"AXHelp", "fader"}})});
    EXPECT_FALSE(E::findVolumeFader(twoFaders, f.ax, false));
    EXPECT_TRUE(
        log.has("findVolumeFader: 2 sliders satisfy the volume selector; refusing rather than returning the "
                "first in tree order"));
    // None of the three carries a text or range, so no selector can match and just the fallback
    // rules are left.
    auto three = std::vector<AXElement>{slider(f, {}), slider(f, {}), slider(f, {})};
    auto silent = f.node("AXLayoutItem", {}, three);
    EXPECT_FALSE(E::findVolumeFader(silent, f.ax, false));
    EXPECT_TRUE(
        log.has("findVolumeFader: no slider among 3 satisfies the volume selector; refusing rather than "
                "falling back to position 0"));
    // Positions count from 0, so the fallback picks the second of the three sliders.
    EXPECT_EQ(E::findPanControl(silent, f.ax, false), three[1]) << "plain pan falls back to position 1";
    EXPECT_TRUE(
        log.has("findPanControl: no slider described as a pan control among 3; falling back to position 1"));
    EXPECT_FALSE(E::findPanControl(silent, f.ax, true)) << "strict pan never falls back";
    // Comparing the line count catches a message of whatever wording, which a text search would
    // miss.
    const auto before = log.lines.size();
    EXPECT_FALSE(E::findVolumeFader(f.node("AXLayoutItem"), f.ax, false));
    EXPECT_EQ(log.lines.size(), before) << "no slider at all logs nothing";

    // Strict elimination: two sliders, one volume; the other unless it is a send or zoom control.
    auto other = slider(f, {});
    EXPECT_EQ(E::findPanControl(f.node("AXLayoutItem", {}, {volume, other}), f.ax, true), other);
    // Its description marks it as a zoom control, so elimination may not take it although it is
    // the one slider left beside the volume.
    auto zoom = slider(f, {{"AXDescription", "zoom"}});
    EXPECT_FALSE(E::findPanControl(f.node("AXLayoutItem", {}, {volume, zoom}), f.ax, true));
}

// Each strip holds one volume slider that the plain form finds, plus one spot that cannot be read
// in full. The strict form must refuse, since something unread could be a second match.
TEST(MixerControls, StrictFormRefusesUnreadableSubtrees) {
    struct Case {
        const char* name;
        std::function<AXElement(TreeFixture&)> strip;
    };
    const Case cases[] = {
        {"depth-4 element with children",
         [](TreeFixture& f) {
             // This group and its button are wrapped three times. Under the strip the wrappers sit
             // at depths 1, 2 and 3, this group at 4 and the button at 5, so the group at depth 4
             // still has a child to visit.
             AXElement e = f.node("AXGroup", {}, {f.node("AXButton")});
             for (int i = 0; i < 3; ++i)
                 e = f.node("AXGroup", {}, {e});
             return f.node("AXLayoutItem", {}, {e, f.node("AXSlider", {{"AXDescription", "Volume"}})});
         }},
        {"unreadable role",
         [](TreeFixture& f) {
             auto bad = f.node("AXButton");
             // An element without a readable role might be a slider, so strict lookup cannot leave
             // it out of the count.
             f.force(bad, "AXRole", -25204);
             return f.node("AXLayoutItem", {}, {bad, f.node("AXSlider", {{"AXDescription", "Volume"}})});
         }},
        {"failed attribute read while scoring",
         [](TreeFixture& f) {
             auto s = f.node("AXSlider", {{"AXDescription", "Volume"}});
             // Here the slider is recognisable by role and description, but one of the attributes
             // read for scoring fails, which is enough for the strict form to refuse.
             f.force(s, "AXRoleDescription", -25204);
             return f.node("AXLayoutItem", {}, {s});
         }},
    };
    for (const auto& c : cases) {
        TreeFixture f;
        auto strip = c.strip(f);
        EXPECT_FALSE(E::findVolumeFader(strip, f.ax, true)) << c.name;
        EXPECT_TRUE(E::findVolumeFader(strip, f.ax, false))
            << c.name << ": the plain form drops what it cannot read";
    }
}

TEST(MixerControls, HeaderPanLookup) {
    TreeFixture f;
    LogCapture log;
    auto pan127 = slider(f, {{"AXDescription", "Pan"}, {"AXMinValue", 0}, {"AXMaxValue", 127}});
    auto pan100 = slider(f, {{"AXDescription", "Pan"}, {"AXMinValue", 0}, {"AXMaxValue", 100}});
    // Both sliders are described as pan; the range 0 to 127 decides between them, as the other one
    // ends at 100.
    EXPECT_EQ(E::findPanControlInHeader(f.node("AXLayoutItem", {}, {pan127, pan100}), f.ax, nullptr), pan127);
    // The twin matches in description and in range, so neither test separates the two. This gives
    // the "2 and 2" in the expected message.
    auto twin = slider(f, {{"AXDescription", "Pan"}, {"AXMinValue", 0}, {"AXMaxValue", 127}});
    EXPECT_FALSE(E::findPanControlInHeader(f.node("AXLayoutItem", {}, {pan127, twin}), f.ax, nullptr));
    EXPECT_TRUE(
        log.has("findPanControlInHeader: 2 sliders carry a pan identity and 2 carry the measured range; "
                "refusing rather than picking one"));
    auto volume = slider(f, {{"AXDescription", "Volume"}});
    // It has the measured range but no pan description. With two sliders and one known as volume,
    // the remaining one is taken as pan.
    auto bare = slider(f, {{"AXMinValue", 0}, {"AXMaxValue", 127}});
    EXPECT_EQ(E::findPanControlInHeader(f.node("AXLayoutItem", {}, {volume, bare}), f.ax, nullptr), bare);
    EXPECT_TRUE(
        log.has("findPanControlInHeader: no slider among 2 carries a pan identity; selecting by elimination "
                "against the volume fader"));
    // A third slider leaves two unnamed candidates beside the volume, so elimination no longer
    // points to a single one and the lookup refuses, even though one of them has the measured
    // range.
    EXPECT_FALSE(
        E::findPanControlInHeader(f.node("AXLayoutItem", {}, {volume, bare, slider(f, {})}), f.ax, nullptr));
    EXPECT_TRUE(
        log.has("findPanControlInHeader: elimination needs two sliders and one volume identity (3 sliders, 1 "
                "volume); refusing"));
}

TEST(MixerControls, PositionsOutOfRange) {
    SimMixer s;
    // The headers are counted separately from the strips, because the two lists come from
    // different places and their bounds need not agree.
    const int headers = static_cast<int>(E::layoutItemsOfContainer(*s.logic).size());
    // Taken from the scene rather than from a strip lookup, so the bound does not rest on the code
    // under test.
    const int strips = static_cast<int>(s.app().snapshot().tracks.size());
    // These are the nearest invalid positions on either side: with n headers the valid ones run
    // from 0 to n - 1.
    for (int position : {-1, headers}) {
        EXPECT_FALSE(E::volumeFaderOfTrackHeader(position, *s.logic)) << position;
        EXPECT_FALSE(E::panControlOfTrackHeader(position, *s.logic)) << position;
    }
    for (int position : {-1, strips}) {
        EXPECT_FALSE(E::volumeFaderOfStrip(position, *s.logic)) << position;
        EXPECT_FALSE(E::panControlOfStrip(position, *s.logic)) << position;
    }
    // Compares with the exact element of the scene, so a lookup that is one position off fails
    // even though it finds a fader.
    EXPECT_EQ(E::volumeFaderOfStrip(1, *s.logic), s.el(s.strip("Keys") + "/volume"));
    EXPECT_EQ(E::panControlOfStrip(1, *s.logic), s.el(s.strip("Keys") + "/pan"));
    // Position 0 shows that the refusals above come from the bounds and not from headers that have
    // no controls.
    EXPECT_TRUE(E::volumeFaderOfTrackHeader(0, *s.logic));
    EXPECT_TRUE(E::panControlOfTrackHeader(0, *s.logic));
}

TEST(MixerStripName, ReadTwiceAndProved) {
    struct Case {
        const char* name;
        std::function<AXElement(TreeFixture&)> strip;
        std::optional<std::string> expected;
    };
    // Describes the text as a track name unless told otherwise, so each case below departs from
    // the plain one in a single respect.
    auto text = [](TreeFixture& f, AXValue value, AXValue description = AXValue("Track Name")) {
        return f.node("AXStaticText", {{"AXDescription", description}, {"AXValue", value}});
    };
    const Case cases[] = {
        {"plain", [&](TreeFixture& f) { return f.node("AXLayoutItem", {}, {text(f, "Bass")}); }, "Bass"},
        {"spaces kept", [&](TreeFixture& f) { return f.node("AXLayoutItem", {}, {text(f, " Bass ")}); },
         " Bass "},
        {"blank", [&](TreeFixture& f) { return f.node("AXLayoutItem", {}, {text(f, " \n")}); }, std::nullopt},
        {"two texts",
         [&](TreeFixture& f) {
             // Two described texts leave no ground for choosing, so the reader gives no name
             // instead of the first one.
             return f.node("AXLayoutItem", {}, {text(f, "A"), text(f, "B")});
         },
         std::nullopt},
        {"second text undescribed",
         [&](TreeFixture& f) {
             // A blank description does not take the second text out of the running; the strip
             // still counts as having two candidates.
             return f.node("AXLayoutItem", {}, {text(f, "A"), text(f, "B", AXValue(" "))});
         },
         std::nullopt},
        {"number value", [&](TreeFixture& f) { return f.node("AXLayoutItem", {}, {text(f, 3)}); },
         std::nullopt},
        {"unreadable role",
         [&](TreeFixture& f) {
             auto b = f.node("AXButton");
             // The button could be a second text for all the reader can tell, so the good name
             // beside it is not proved.
             f.force(b, "AXRole", -25204);
             return f.node("AXLayoutItem", {}, {text(f, "Bass"), b});
         },
         std::nullopt},
        {"no children value",
         [&](TreeFixture& f) {
             auto s = f.node("AXLayoutItem", {}, {text(f, "Bass")});
             // The text is attached to the strip, but the child list itself cannot be read. That
             // must come out as no name.
             f.force(s, "AXChildren", -25212);
             return s;
         },
         std::nullopt},
        {"second read differs in normalisation",
         [&](TreeFixture& f) {
             // The two readings look the same on screen but differ in bytes: here the accented
             // letter is one code point, five bytes for the word, and on later reads it is e plus
             // a combining accent, six bytes. A comparison that treats canonically equal texts as
             // equal would wrongly accept them.
             auto t = text(f, "Caf\xC3\xA9");
             // Shared ownership keeps the flag alive inside the handler after this lambda has
             // returned.
             auto first = std::make_shared<bool>(true);
             f.tree->setReadHandler(t, "AXValue", [first]() -> std::expected<AXValue, platform::AXError> {
                 // Remembers the old state before clearing the flag, so just the first read
                 // returns the composed form.
                 bool was = *first;
                 *first = false;
                 return AXValue(was ? "Caf\xC3\xA9" : "Cafe\xCC\x81");
             });
             return f.node("AXLayoutItem", {}, {t});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        TreeFixture f;
        auto strip = c.strip(f);
        auto read = E::readStripName(strip, f.ax);
        EXPECT_EQ(read ? std::optional(read->name) : std::nullopt, c.expected) << c.name;
    }
    // A text whose parent is not the strip.
    TreeFixture f;
    // The order of building matters here: the strip takes the text as its child first, and the
    // group made afterwards becomes its parent.
    auto t = text(f, "Bass");
    auto strip = f.node("AXLayoutItem", {}, {t});
    f.node("AXGroup", {}, {t}); // re-parented under another element
    // The name must be confirmed from the text's side as well; being listed among the strip's
    // children is not enough.
    EXPECT_FALSE(E::readStripName(strip, f.ax));
}

TEST(MixerSlots, OutputAndInputReadings) {
    using R = E::InputSlotReading;
    auto button = [](TreeFixture& f, const char* help, AXValue description, AXValue title = AXValue()) {
        std::map<std::string, AXValue> a{{"AXHelp", AXValue(help)}, {"AXDescription", description}};
        // A null title is left out of the map, so the button has no title attribute at all rather
        // than one holding null.
        if (!title.isNull())
            a["AXTitle"] = title;
        return f.node("AXButton", a);
    };
    struct Case {
        const char* name;
        std::function<std::vector<AXElement>(TreeFixture&)> children;
        std::optional<std::string> output;
        R input;
    };
    // Slots are recognised by help text, with case and surrounding words ignored, and the button's
    // description supplies the value. On the input side "no slot" is a firm answer, while
    // "unreadable" means that a slot may be there but cannot be settled.
    const Case cases[] = {
        {"output only",
         [&](TreeFixture& f) { return std::vector{button(f, "Output slot: route", "Stereo Output")}; },
         "Stereo Output", R::noSlot()},
        {"both slots",
         [&](TreeFixture& f) {
             return std::vector{button(f, "Input slot", "Input 1"), button(f, "OUTPUT SLOT here", "Bus 2")};
         },
         "Bus 2", R::sourceText("Input 1")},
        {"two output slots",
         [&](TreeFixture& f) {
             // Two output slots make the output ambiguous. The input answer stays "no slot",
             // because both buttons are plainly identified as something else.
             return std::vector{button(f, "Output slot", "A"), button(f, "Output slot", "B")};
         },
         std::nullopt, R::noSlot()},
        {"empty output description",
         [&](TreeFixture& f) { return std::vector{button(f, "Output slot", "")}; }, std::nullopt,
         R::noSlot()},
        {"input and output help on one button",
         [&](TreeFixture& f) { return std::vector{button(f, "input slot and output slot", "Input 3")}; },
         "Input 3", R::sourceText("Input 3")},
        {"a bus-like button without slot help",
         [&](TreeFixture& f) {
             // The input slot is readable, yet the second button looks like routing and has no
             // help to say which side it belongs to, so the input reading as a whole becomes
             // unreadable.
             return std::vector{button(f, "Input slot", "Input 1"), button(f, "", "Bus 4")};
         },
         std::nullopt, R::unreadable()},
        {"a button titled Input",
         [&](TreeFixture& f) { return std::vector{button(f, "", AXValue(), AXValue(" input "))}; },
         std::nullopt, R::unreadable()},
        {"no descendants", [](TreeFixture&) { return std::vector<AXElement>{}; }, std::nullopt, R::noSlot()},
        {"refused help",
         [&](TreeFixture& f) {
             auto b = button(f, "Output slot", "Stereo Output");
             // Without its help the button can be neither an output nor ruled out as an input, so
             // both answers are lost although its description is still readable.
             f.force(b, "AXHelp", -25204);
             return std::vector{b};
         },
         std::nullopt, R::unreadable()},
        {"depth-4 element with children",
         [&](TreeFixture& f) {
             // The same nesting as in the strict fader case: a group at depth 4 still has a button
             // at depth 5. A perfectly good output slot beside it does not rescue the reading.
             AXElement e = f.node("AXGroup", {}, {f.node("AXButton")});
             for (int i = 0; i < 3; ++i)
                 e = f.node("AXGroup", {}, {e});
             return std::vector{e, button(f, "Output slot", "Stereo Output")};
         },
         std::nullopt, R::unreadable()},
    };
    for (const auto& c : cases) {
        TreeFixture f;
        auto strip = f.node("AXLayoutItem", {}, c.children(f));
        EXPECT_EQ(E::outputSlotDescription(strip, f.ax), c.output) << c.name;
        auto [reading, control] = E::readInputSlot(strip, f.ax);
        EXPECT_EQ(reading, c.input) << c.name;
        // The control comes back exactly when a source text was read, so callers get no element to
        // act on for the other two readings.
        EXPECT_EQ(control.has_value(), reading.kind == R::Kind::source) << c.name;
    }
}

TEST(MixerSlots, BindingEqualityAndOutputClasses) {
    SimMixer s;
    auto owner = s.bind("Bass");
    AXMixerInputSlotBinding a{owner, s.el(s.strip("Bass") + "/input"), "Input 1"};
    // Starts as an exact copy, and each change below touches one field, so a failed comparison
    // points to that field.
    auto b = a;
    EXPECT_TRUE(a.equals(b));
    b.source = "Input 2";
    EXPECT_FALSE(a.equals(b));
    // Restores the source text first; otherwise the next check would pass on the leftover
    // difference and prove nothing about the document.
    b = a;
    // Adds a lone combining accent to the document text, which shows that equality reaches into
    // the owning strip binding and notices a difference of two bytes.
    b.owner.document = owner.document + "\xCC\x81";
    EXPECT_FALSE(a.equals(b));

    struct Case {
        const char* text;
        const char* kind;
    };
    // " bus12 " shows that case, outer spaces and the gap before the number do not matter, while
    // zero or a trailing letter spoils a bus name. "Ausgang 3" shows that a localised output name
    // is recognised, and an input name is left unclassified.
    const Case cases[] = {{"Bus 3", "bus"},
                          {" bus12 ", "bus"},
                          {"Bus 0", "unclassified"},
                          {"Bus 3a", "unclassified"},
                          {"No Output", "no_output"},
                          {"Stereo Output", "physical_output"},
                          {"Output 1-2", "physical_output"},
                          {"Ausgang 3", "physical_output"},
                          {"Input 1", "unclassified"}};
    for (const auto& c : cases)
        EXPECT_EQ(wireString(RoutingGraph::classifyOutputSlotDescription(c.text).kind), c.kind) << c.text;

    // The simulated strips read back their slots.
    auto [reading, control] = E::readInputSlot(s.el(s.strip("Bass")), s.logic->ax);
    // Bass has an input slot and Keys has none, so the simulated scene covers a source as well as
    // a firm "no slot".
    EXPECT_EQ(reading, E::InputSlotReading::sourceText("Input 1"));
    EXPECT_EQ(E::readInputSlot(s.el(s.strip("Keys")), s.logic->ax).first, E::InputSlotReading::noSlot());
    EXPECT_EQ(E::outputSlotDescription(s.el(s.strip("Keys")), s.logic->ax), "Stereo Output");
    EXPECT_EQ(E::readStripName(s.el(s.strip("Keys")), s.logic->ax)->name, "Keys");
}

} // namespace
} // namespace corvane::mixertest

namespace corvane::mixertest {
namespace {

TEST(MixerMalformedValues, AreUnknownOrARefusalNeverACrash) {
    SimMixer s(mixerScene([](simlogic::Model& m) {
        // The fault is tied to the first track, which the checks below reach by the name "Bass"
        // and the write by index 0.
        m.mixer.faults.push_back({simlogic::MixerFaultKind::childrenMalformed, m.tracks[0].id});
    }));
    const auto strip = s.el(s.strip("Bass"));
    EXPECT_FALSE(E::readStripName(strip, s.logic->ax));
    // Must be "unreadable" and not "no slot": a child list that makes no sense says nothing about
    // whether a slot exists.
    EXPECT_EQ(E::readInputSlot(strip, s.logic->ax).first, E::InputSlotReading::unreadable());
    EXPECT_FALSE(E::findOutputSlot(strip, s.logic->ax));
    EXPECT_FALSE(E::findVolumeFader(strip, s.logic->ax, true));
    EXPECT_FALSE(E::readChildren(strip, s.logic->ax));

    auto held = s.bind("Bass");
    // Has to stay alive across the call below, which is expected to work on this held strip; the
    // hint in its answer speaks of the referenced strip.
    AXMixerStripBinding::HeldBindingScope scope(held);
    // Index and value are both well formed, so the refusal has to come from the strip's unreadable
    // children and not from the arguments.
    auto r = body(AccessibilityChannel::setStripSliderValue(
        {{"index", "0"}, {"value", "0.5"}}, AccessibilityChannel::MixerTarget::volume, *s.logic));
    EXPECT_EQ(r["error"], "element_not_found");
    EXPECT_EQ(r["hint"], "The referenced physical Mixer strip exposes no volume control.");

    // A fader whose value is text that is no number reads as unknown.
    TreeFixture f;
    // The range is valid and just the value is text, so a missing result can be put down to the
    // value alone.
    auto fader = f.node("AXSlider", {{"AXValue", "loud"}, {"AXMinValue", 0}, {"AXMaxValue", 233}});
    // Setting the element reader is enough, because the fader is handed over directly and no
    // position has to be looked up.
    AXLogicProElements::Runtime rt;
    rt.ax = f.ax;
    EXPECT_FALSE(AccessibilityChannel::readRawStripControl(std::nullopt, rt, false, fader));
    // With the range 0 to 233 passed in, scaling would be possible; the text value must still end
    // in no result rather than in a made-up 0.
    EXPECT_FALSE(AccessibilityChannel::readNormalizedStripControl(std::nullopt, rt, false, fader, 0, 233));
}

} // namespace
} // namespace corvane::mixertest
