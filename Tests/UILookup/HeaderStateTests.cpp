// Header name reads, track type classification, toggles, automation mode and the state record.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXTrackBinding.hpp"

#include <gtest/gtest.h>
#include "Support/GateHoldingRequest.hpp"

namespace corvane {
namespace {
using namespace AXLogicProElements;
using platform::AXError;
using testing::LookupFixture;

TEST(HeaderNames, FieldsStaticTextsQuotesAndTitles) {
    LookupFixture f;
    auto ax = f.ax();
    // The strict read has two layers: the outer one fails when a read is refused, and the inner
    // optional is empty when the reads worked but gave no usable name. The star below removes only
    // the outer layer.
    auto strict = [&](const AXElement& h) { return readTrackHeaderName(h, ax); };

    // A description of "0" is passed over and the field's value is used instead.
    AXElement zeroThenValue = f.node("AXLayoutItem", {}, {f.node("AXTextField", {{"AXDescription", "0"}, {"AXValue", "Bass"}})});
    EXPECT_EQ(*strict(zeroThenValue), "Bass");
    EXPECT_EQ(readTrackNameTolerant(zeroThenValue, ax).name, "Bass");

    // The strict read compares the texts as they stand, so the trailing space makes them disagree
    // and leaves no name. The tolerant read still answers Bass.
    AXElement disagree = f.node("AXLayoutItem", {}, {f.node("AXTextField", {{"AXValue", "Bass"}}),
                                                     f.node("AXTextField", {{"AXValue", "Bass "}})});
    EXPECT_EQ(*strict(disagree), std::nullopt);
    EXPECT_EQ(readTrackNameTolerant(disagree, ax).name, "Bass");

    // Spaces around a name are kept, so a caller that compares names must expect them.
    AXElement padded = f.node("AXLayoutItem", {}, {f.node("AXTextField", {{"AXValue", "  Lead  "}})});
    EXPECT_EQ(*strict(padded), "  Lead  ");

    // Without a text field, the part of the description between quotes serves as the name, for
    // curly, single and double quotes alike.
    for (const char* d : {"Track \u2018Drums\u2019", "Track 'Drums'", "Track \"Drums\""}) {
        AXElement quoted = f.node("AXLayoutItem", {{"AXDescription", d}});
        EXPECT_EQ(*strict(quoted), "Drums") << d;
    }
    AXElement blankQuotes = f.node("AXLayoutItem", {{"AXDescription", "Track ' '"}});
    EXPECT_EQ(*strict(blankQuotes), std::nullopt);
    // Untitled is a stand-by text for a header without a name. Only found tells it from a track
    // that really has that name.
    auto tolerant = readTrackNameTolerant(blankQuotes, ax);
    EXPECT_EQ(tolerant.name, "Untitled");
    EXPECT_FALSE(tolerant.found);

    // A "0" counts as a name in a static text but not in a text field, which is why the two
    // headers below differ in role alone.
    AXElement zeroStatic = f.node("AXLayoutItem", {}, {f.node("AXStaticText", {{"AXValue", "0"}})});
    EXPECT_EQ(*strict(zeroStatic), "0");
    EXPECT_EQ(readTrackNameTolerant(zeroStatic, ax).name, "0");
    AXElement zeroField = f.node("AXLayoutItem", {}, {f.node("AXTextField", {{"AXValue", "0"}})});
    EXPECT_EQ(*strict(zeroField), std::nullopt);
}

TEST(HeaderNames, StrictReadFailsOnAnyRefusedRead) {
    LookupFixture f;
    AXElement failing = f.node("AXTextField", {{"AXValue", "Keys"}});
    AXElement good = f.node("AXTextField", {{"AXValue", "Bass"}});
    AXElement header = f.node("AXLayoutItem", {}, {good, failing});
    // Only the title of one field is refused. Its value, Keys, and the other field are readable,
    // yet the strict read must fail as a whole instead of answering from the part it could see.
    f.forceRead(failing, "AXTitle", AXError::cannotComplete);
    for (bool batched : {false, true}) {
        auto read = readTrackHeaderName(header, f.ax(batched));
        ASSERT_FALSE(read.has_value()) << batched;
        // The raw number of kAXErrorCannotComplete: the caller receives the platform's own error
        // and not a general failure.
        EXPECT_EQ(read.error().raw, -25204);
    }
    EXPECT_EQ(readTrackNameTolerant(header, f.ax()).name, "Bass");

    AXElement noKids = f.node("AXLayoutItem", {{"AXTitle", "Title Name"}});
    // Having no value for the children is treated as having no children, not as a refused read, so
    // the search goes on to the header's own title.
    f.forceRead(noKids, "AXChildren", AXError::noValue);
    EXPECT_EQ(*readTrackHeaderName(noKids, f.ax()), "Title Name");
}

TEST(TrackType, ClassifiedFromTheHeaderWords) {
    LookupFixture f;
    auto ax = f.ax();
    // Puts the name field in front of the extra children, so that it is the header's first child.
    auto header = [&](const std::string& name, const std::string& description, std::vector<AXElement> extra = {}) {
        extra.insert(extra.begin(), f.node("AXTextField", {{"AXValue", name}}));
        return f.node("AXLayoutItem", {{"AXDescription", description}}, extra);
    };
    // The words GM Device win over Audio, whether they stand in the name or in the description,
    // and case does not matter.
    EXPECT_EQ(classifyTrackType(header(" GM Device 3 ", "Audio Track"), ax), TrackType::externalMIDI);
    EXPECT_EQ(classifyTrackType(header("Bass", "Audio Track"), ax), TrackType::audio);
    EXPECT_EQ(classifyTrackType(header("Bass", "Audio Track, gm device"), ax), TrackType::externalMIDI);
    // Audio and Instrument point to different types, and a contradiction gives unknown instead of
    // a preference for one.
    EXPECT_EQ(classifyTrackType(header("Bass", "Audio Instrument"), ax), TrackType::unknown);
    EXPECT_EQ(classifyTrackType(header("Audio", "Track \u2018Audio\u2019"), ax), TrackType::unknown);
    // The quoted part is left out before the words are judged. What remains is Track and
    // Instrument; with the quoted Audio included, this would be the same contradiction as Audio
    // Instrument above.
    EXPECT_EQ(classifyTrackType(header("Keys", "Track 'Audio Keys' Instrument"), ax), TrackType::softwareInstrument);
    EXPECT_EQ(classifyTrackType(f.node("AXLayoutItem"), ax), TrackType::unknown);
    // A text equal to the name does not count; a one-letter name keeps such texts.
    EXPECT_EQ(classifyTrackType(header("Bus", "", {f.node("AXStaticText", {{"AXTitle", "bus"}})}), ax), TrackType::unknown);

    // The name field and two buttons give the walk more elements than it may visit before the stop
    // below.
    AXElement h = header("Bass", "Audio Track", {f.node("AXButton"), f.node("AXButton")});
    int calls = 0;
    f.tree->resetCalls();
    // The callback is asked again and again during the walk and says stop on its third call. The
    // empty result means the walk was broken off, which is not the same as the type unknown.
    EXPECT_EQ(classifyTrackType(h, ax, nullptr, [&] { return ++calls == 3; }), std::nullopt);
    size_t helpReads = 0;
    for (const auto& c : f.tree->calls())
        if (c.name == "AXHelp") ++helpReads;
    // Two checks let the walk continue and two AXHelp reads were made; the third check ended it
    // before another.
    EXPECT_EQ(helpReads, 2u);
    corvane::testsupport::GateHoldingRequest cancelled;
    // The request is cancelled before the call. The checkpointed form is given no callback here
    // and has to notice the cancellation by itself.
    cancelled.requestCancellation();
    EXPECT_EQ(classifyTrackTypeCheckpointed(h, ax), std::nullopt);
}

TEST(HeaderToggles, LabelSetsButtonsFirstAndPlainKeys) {
    LookupFixture f;
    auto ax = f.ax();
    AXElement muteBox = f.node("AXCheckBox", {{"AXDescription", "Track Mute"}, {"AXValue", 0}});
    AXElement muteButton = f.node("AXButton", {{"AXDescription", "mute"}, {"AXValue", 1}});
    // The checkbox comes first and says 0, the button second and says 1. The answer true shows
    // that buttons are searched before checkboxes, whatever their order among the children.
    AXElement header = f.node("AXLayoutItem", {}, {muteBox, muteButton});
    EXPECT_EQ(readHeaderToggle(header, "Mute", ax), std::optional<bool>(true));
    AXElement onlyBox = f.node("AXLayoutItem", {}, {f.node("AXCheckBox", {{"AXDescription", "MUTE"}, {"AXValue", 1}})});
    EXPECT_EQ(readHeaderToggle(onlyBox, "Mute", ax), std::optional<bool>(true));
    EXPECT_EQ(readHeaderToggle(onlyBox, "mute", ax), std::optional<bool>(true));
    // A missing control gives an empty answer, not false, so a caller can tell an unknown state
    // from a switch that is off.
    EXPECT_EQ(readHeaderToggle(onlyBox, "Solo", ax), std::nullopt);
    // The selection must be a real boolean; the text "1" is not converted.
    AXElement selectedText = f.node("AXLayoutItem", {{"AXSelected", "1"}});
    EXPECT_EQ(readSelected(selectedText, ax), std::nullopt);
    AXElement selected = f.node("AXLayoutItem", {{"AXSelected", true}});
    EXPECT_EQ(readSelected(selected, ax), std::optional<bool>(true));
}

TEST(HeaderAutomation, WholeWordsInOneAutomationGroup) {
    LookupFixture f;
    auto ax = f.ax();
    auto header = [&](std::vector<AXElement> groups) { return f.node("AXLayoutItem", {}, groups); };
    // An empty value leaves AXValue out altogether, so such a group has only its description to
    // read the mode from.
    auto group = [&](const std::string& description, const std::string& value = "") {
        testing::Attrs a{{"AXDescription", description}};
        if (!value.empty()) a["AXValue"] = value;
        return f.node("AXGroup", a);
    };
    EXPECT_EQ(readAutomationMode(header({group("Automation: Latch")}), ax), AutomationMode::latch);
    // The description says Read and the value says Latch, so no mode is returned.
    EXPECT_EQ(readAutomationMode(header({group("Automation: Read", "Latch")}), ax), std::nullopt);
    // Relatch contains latch but is a different word, and only whole words count.
    EXPECT_EQ(readAutomationMode(header({group("Automation", "Relatch")}), ax), std::nullopt);
    // Two automation groups leave the mode open even though they agree.
    EXPECT_EQ(readAutomationMode(header({group("Automation: Read"), group("Automation: Read")}), ax), std::nullopt);
    EXPECT_TRUE(isAutomationGroup(group("  Automation  "), ax, nullptr));
    EXPECT_TRUE(isAutomationGroup(group("Automation Latch"), ax, nullptr));
    // Automation has to be the first word and to stand alone: a longer word starting with it fails
    // here, and a word in front of it fails in the next check.
    EXPECT_FALSE(isAutomationGroup(group("Automationmode"), ax, nullptr));
    EXPECT_FALSE(isAutomationGroup(group("Track Automation"), ax, nullptr));
    // The right description is not enough; the element must also have the group role.
    EXPECT_FALSE(isAutomationGroup(f.node("AXButton", {{"AXDescription", "Automation"}}), ax, nullptr));
}

TEST(HeaderState, TheWholeRecord) {
    LookupFixture f;
    // The header has no control for input monitoring, so that field must stay empty, while Solo
    // with the value 0 must read as false.
    AXElement header = f.node(
        "AXLayoutItem", {{"AXDescription", "Audio Track \u201cBass\u201d"}, {"AXSelected", true}},
        {f.node("AXTextField", {{"AXValue", "Bass"}}), f.node("AXCheckBox", {{"AXDescription", "Mute"}, {"AXValue", 1}}),
         f.node("AXCheckBox", {{"AXDescription", "Solo"}, {"AXValue", 0}}),
         f.node("AXCheckBox", {{"AXDescription", "Record Enable"}, {"AXValue", 1}}),
         f.node("AXGroup", {{"AXDescription", "Automation"}, {"AXValue", "Touch"}})});
    auto s = readTrackHeaderState(header, 4, f.ax());
    // The id is the number passed in, not something read from the header.
    EXPECT_EQ(s.id, 4);
    EXPECT_EQ(s.name, "Bass");
    EXPECT_TRUE(s.liveIdentityBacked);
    EXPECT_EQ(s.type, TrackType::audio);
    EXPECT_EQ(s.isMuted, std::optional<bool>(true));
    EXPECT_EQ(s.isSoloed, std::optional<bool>(false));
    EXPECT_EQ(s.isArmed, std::optional<bool>(true));
    EXPECT_EQ(s.isInputMonitoring, std::nullopt);
    EXPECT_TRUE(s.isSelected);
    // Nothing in this header gives a volume or a pan, so both are plain zeros here and not
    // measured values.
    EXPECT_EQ(s.volume, 0.0);
    EXPECT_EQ(s.pan, 0.0);
    EXPECT_EQ(s.automationMode, AutomationMode::touch);
    // With no disclosure triangle among the children the answer is a definite false, not an empty
    // one.
    EXPECT_EQ(s.isStackHeader, std::optional<bool>(false));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Calls the visitors directly, without a walk, to show which reports end an exposure and which
// leave it alone.
TEST(HeaderWalkVisitors, ReportRolesAndChildrenToTheExposure) {
    using namespace AXLogicProElements;
    testing::LookupFixture f;
    AXElement triangle = f.node("AXDisclosureTriangle");
    AXElement header = f.node("AXLayoutItem", {}, {triangle});
    auto exposure = std::make_shared<AXTrackBinding::Exposure>(header, triangle, f.runtime(), std::vector<AXElement>{header});
    std::vector<AXElement> boxes;
    AXElement box = f.node("AXCheckBox");
    // Without an exposure the visitor only collects: an element with the checkbox role is added to
    // boxes.
    checkboxRoleVisitor(box, std::string("AXCheckBox"), nullptr, boxes);
    checkboxRoleVisitor(box, std::nullopt, exposure, boxes);
    // The second call had no role to go by, so it added nothing. It did not end the exposure
    // either, because the box is not the triangle the exposure was built with.
    EXPECT_EQ(boxes, std::vector<AXElement>{box});
    EXPECT_FALSE(exposure->ended());
    // The triangle is still listed among the header's children, so this report agrees with what
    // was recorded.
    exposureChildrenVisitor(header, {triangle}, exposure);
    EXPECT_FALSE(exposure->ended());
    // The recorded triangle reported without a readable role: the exposure is lost.
    checkboxRoleVisitor(triangle, std::nullopt, exposure, boxes);
    EXPECT_TRUE(exposure->observedLoss());
    EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace
}  // namespace corvane
