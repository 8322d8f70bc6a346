// Control bar and transport bar discovery, the transport state read, the activity observation,
// the control finders and the control value reads.
#include "LookupFixture.hpp"

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include "Support/GateHoldingRequest.hpp"

namespace corvane {
namespace {
using namespace AXLogicProElements;
using platform::AXError;
using testing::LookupFixture;

// A main window with Logic Pro's control bar: transport check boxes, a tempo slider and the
// Playhead Position group. Pressing Play starts the transport and moves the playhead.
struct ControlBarFixture : LookupFixture {
    // The handles stay public so that a test can compare a finder's result with the very element
    // built here, and so that the press handler can change their values later.
    AXElement window, bar, play, record, cycle, metronome, stop, tempo, playhead, barSlider, beatSlider, divisionSlider,
        tickSlider, timeText, keyPopup;

    // A check box carries its on or off state as an integer AXValue, 0 or 1, which is what the
    // transport reads turn into a boolean.
    AXElement box(const std::string& label, int value) {
        return node("AXCheckBox", {{"AXDescription", label}, {"AXValue", value}});
    }
    // The range 1 to 9999 is there beside the value, yet the position reads expect the raw number:
    // a Bar of 3 must come out as 3, not as a fraction of the range.
    AXElement slider(const std::string& label, double value) {
        return node("AXSlider", {{"AXDescription", label}, {"AXValue", value}, {"AXMinValue", 1.0}, {"AXMaxValue", 9999.0}});
    }

    ControlBarFixture() {
        play = box("Play", 0);
        record = box("Record", 0);
        cycle = box("Cycle", 0);
        metronome = box("Metronome Click", 1);
        stop = node("AXButton", {{"AXDescription", "Stop"}});
        tempo = node("AXSlider", {{"AXDescription", "Tempo"}, {"AXValue", 96.0}, {"AXMinValue", 5.0}, {"AXMaxValue", 990.0}});
        barSlider = slider("Bar", 1);
        beatSlider = slider("Beat", 1);
        divisionSlider = slider("Division", 1);
        tickSlider = slider("Tick", 1);
        // The four position sliders sit inside a described group, so a reader has to reach them
        // through that group and not among the bar's direct children.
        playhead = node("AXGroup", {{"AXDescription", "Playhead Position"}}, {barSlider, beatSlider, divisionSlider, tickSlider});
        timeText = node("AXStaticText", {{"AXValue", "00:00:00.000"}});
        keyPopup = node("AXPopUpButton", {{"AXDescription", "Key Signature"}, {"AXValue", "C major"}});
        bar = node("AXGroup", {{"AXDescription", "Control Bar"}},
                   {play, record, cycle, metronome, stop, tempo, playhead, timeText, keyPopup});
        // An undescribed group stands between the window and the bar, so finding the bar takes a
        // real descent of two levels.
        window = node("AXWindow", {{"AXTitle", "Song - Tracks"}}, {node("AXGroup", {}, {bar})});
        windows({window});
        tree->setActions(play, {"AXPress"});
        // The handler captures this, so the fixture must stay at one address while the tree can
        // still run it; a copy would share the handler but leave it writing through the first
        // object's handles. Division and Tick are left at 1, which is why a press ends at position
        // 3.2.1.1.
        tree->setActionHandler(play, "AXPress", [this] {
            tree->setAttribute(play, "AXValue", AXValue(1));
            tree->setAttribute(barSlider, "AXValue", AXValue(3.0));
            tree->setAttribute(beatSlider, "AXValue", AXValue(2.0));
            tree->setAttribute(timeText, "AXValue", AXValue("00:00:04.000"));
            return AXError::success;
        });
    }
};

// Reads the same bar twice, before and after the press, so the second set of results can only come
// from the values the handler wrote. It also shows that the bar element found before the press
// remains usable after it.
TEST(TransportState, AfterPlayIsPressedReadsPlayingWithTempoAndPosition) {
    ControlBarFixture f;
    auto rt = f.runtime();
    auto bar = getControlBar(f.window, rt.ax);
    ASSERT_EQ(bar, f.bar);
    auto before = readTransportStateObserved(*bar, rt.ax);
    EXPECT_FALSE(before.state.isPlaying);
    // The plain flag and the observed one are checked together because isPlaying is false both for
    // a stopped transport and for one that was not seen; the optional tells the two apart.
    EXPECT_EQ(before.observedPlaying, std::optional<bool>(false));

    ASSERT_TRUE(rt.ax.performAction(f.play, "AXPress"));
    // A fixed clock is passed in so that lastUpdated can be compared for equality; with the
    // default clock the time would differ on each run.
    auto fixed = std::chrono::system_clock::time_point(std::chrono::seconds(1000));
    auto read = readTransportStateObserved(*bar, rt.ax, [fixed] { return fixed; });
    const auto& s = read.state;
    EXPECT_TRUE(s.isPlaying);
    EXPECT_EQ(read.observedPlaying, std::optional<bool>(true));
    EXPECT_FALSE(s.isRecording);
    EXPECT_EQ(read.observedRecording, std::optional<bool>(false));
    EXPECT_EQ(s.observedCycleEnabled, std::optional<bool>(false));
    EXPECT_EQ(s.isMetronomeEnabled, std::optional<bool>(true));
    EXPECT_DOUBLE_EQ(s.tempo, 96.0);
    EXPECT_EQ(s.position, "3.2.1.1");
    // This must be an ASSERT: the next line dereferences positionReadback, which is empty when no
    // position could be read.
    ASSERT_TRUE(s.positionReadback);
    EXPECT_EQ(s.positionReadback->observedComponents.size(), 4u);
    EXPECT_EQ(s.timePosition, "00:00:04.000");
    EXPECT_EQ(s.keySignature, "C major");
    EXPECT_EQ(s.lastUpdated, fixed);
}

TEST(TransportState, DefaultsWhenNothingIsSeen) {
    LookupFixture f;
    AXElement empty = f.node("AXGroup");
    auto read = readTransportStateObserved(empty, f.ax());
    EXPECT_FALSE(read.state.isPlaying);
    EXPECT_EQ(read.observedPlaying, std::nullopt);  // not observed, which is not "stopped"
    EXPECT_EQ(read.observedRecording, std::nullopt);
    EXPECT_EQ(read.state.observedCycleEnabled, std::nullopt);
    EXPECT_EQ(read.state.isMetronomeEnabled, std::nullopt);
    EXPECT_DOUBLE_EQ(read.state.tempo, 120.0);
    EXPECT_EQ(read.state.position, "1.1.1.1");
    EXPECT_FALSE(read.state.positionReadback);
    EXPECT_EQ(read.state.timePosition, "00:00:00.000");
    EXPECT_EQ(read.state.sampleRate, 44100);
    EXPECT_EQ(read.state.keySignature, std::nullopt);
}

// Each look-alike is switched on while the real Play and Cycle are off, so a loose substring match
// would flip a result to true. "Record Arm" has no real Record beside it, hence recording must
// come back as unobserved and not as false.
TEST(TransportState, LookAlikesNeverDecidePlayOrCycle) {
    LookupFixture f;
    auto on = [&](const std::string& label) { return f.node("AXCheckBox", {{"AXDescription", label}, {"AXValue", 1}}); };
    AXElement play = f.node("AXCheckBox", {{"AXDescription", "Play"}, {"AXValue", 0}});
    AXElement cycle = f.node("AXCheckBox", {{"AXDescription", "Cycle"}, {"AXValue", 0}});
    AXElement root = f.node("AXGroup", {}, {play, cycle, on("Catch Playhead"), on("Session Player"), on("Loop Browser"),
                                            on("Play from Selection Start"), on("Record Arm")});
    auto read = readTransportStateObserved(root, f.ax());
    EXPECT_FALSE(read.state.isPlaying);
    EXPECT_EQ(read.observedPlaying, std::optional<bool>(false));
    EXPECT_FALSE(read.state.isCycleEnabled);
    EXPECT_FALSE(read.state.isRecording);
    EXPECT_EQ(read.observedRecording, std::nullopt);
}

TEST(TransportState, TextsAndSliders) {
    LookupFixture f;
    // The description is added only when one is given, so an undescribed text lacks the attribute
    // altogether instead of holding an empty string.
    auto text = [&](const std::string& value, const std::string& description = "") {
        testing::Attrs a{{"AXValue", value}};
        if (!description.empty()) a["AXDescription"] = description;
        return f.node("AXStaticText", a);
    };
    {
        // The undescribed "3.2" follows a full position and must not replace it. Two time texts
        // compete as well, and the result is the later one in child order, 00:01:02:12.
        AXElement root = f.node("AXGroup", {}, {text("120.5 BPM", "Tempo"), text("3.2.1.120"), text("3.2"),
                                                text("00:01:02.500"), text("00:01:02:12")});
        auto s = readTransportState(root, f.ax());
        EXPECT_DOUBLE_EQ(s.tempo, 120.5);
        EXPECT_EQ(s.position, "3.2.1.120");
        EXPECT_EQ(s.timePosition, "00:01:02:12");
    }
    {
        // Two things change against the block above: the lower-case "bpm" is not taken as a tempo
        // here, so the default 120 stays, and a two-part position is accepted because its text is
        // described as "Position".
        AXElement root = f.node("AXGroup", {}, {text("120.5 bpm", "Tempo"), text("3.2", "Position")});
        auto s = readTransportState(root, f.ax());
        EXPECT_DOUBLE_EQ(s.tempo, 120.0);
        EXPECT_EQ(s.position, "3.2");
        EXPECT_EQ(s.positionReadback->observedComponents.size(), 2u);
    }
    {
        // Non-finite texts are no number: the tempo stays at its default, the bar is unread.
        AXElement bad = f.node("AXSlider", {{"AXDescription", "Bar"}, {"AXValue", "nan"}});
        // Beat is readable on purpose: a good Beat beside an unreadable Bar must still give no
        // position, since a position cannot start without its first component.
        AXElement beat = f.node("AXSlider", {{"AXDescription", "Beat"}, {"AXValue", 2.0}});
        // Both tempo sources are tried with bad input: "inf BPM" as a text, and a slider value in
        // hexadecimal float form whose exponent is far beyond what a double can hold, so it
        // overflows to infinity.
        AXElement root = f.node("AXGroup", {}, {text("inf BPM", "Tempo"),
                                                f.node("AXSlider", {{"AXDescription", "Tempo"}, {"AXValue", "0x1p99999"}}),
                                                f.node("AXGroup", {{"AXDescription", "Playhead Position"}}, {bad, beat})});
        auto s = readTransportState(root, f.ax());
        EXPECT_DOUBLE_EQ(s.tempo, 120.0);
        EXPECT_FALSE(s.positionReadback);
    }
    {
        AXElement root = f.node(
            "AXGroup", {},
            {f.node("AXGroup", {{"AXDescription", "playhead position"}},
                    {f.node("AXSlider", {{"AXDescription", "Bar"}, {"AXValue", 2.9}}),
                     f.node("AXSlider", {{"AXDescription", "Beat"}, {"AXValue", 3.0}}),
                     f.node("AXSlider", {{"AXDescription", "Tick"}, {"AXValue", 7.0}})})});
        // The group's lower-case description still matches. Bar 2.9 is cut to 2 and not rounded to
        // 3, and since Division is missing the position ends after Beat: Tick's 7 is dropped,
        // because "2.3.7" would pass it off as a division.
        auto s = readTransportState(root, f.ax());
        EXPECT_EQ(s.position, "2.3");
    }
}

TEST(TransportState, KeySignatureSearchRefusesAmbiguity) {
    LookupFixture f;
    auto popup = [&](const std::string& value) {
        return f.node("AXPopUpButton", {{"AXDescription", "Key Signature"}, {"AXValue", value}});
    };
    // The value comes back untrimmed, leading space included, while a value of spaces alone counts
    // as no key signature.
    EXPECT_EQ(readKeySignature(f.node("AXGroup", {}, {popup(" C major")}), f.ax()), " C major");
    EXPECT_EQ(readKeySignature(f.node("AXGroup", {}, {popup("  ")}), f.ax()), std::nullopt);
    EXPECT_EQ(readKeySignature(f.node("AXGroup", {}, {popup("C"), popup("D")}), f.ax()), std::nullopt);
    // Wrapping nine times makes a chain of ten groups, the innermost ten levels below the root.
    // The one popup is a direct child and easy to find, yet the search gives no answer, since a
    // branch this deep could hold a second popup.
    AXElement deep = f.node("AXGroup");
    for (int i = 0; i < 9; ++i) deep = f.node("AXGroup", {}, {deep});
    EXPECT_EQ(readKeySignature(f.node("AXGroup", {}, {popup("C"), deep}), f.ax()), std::nullopt);
    // Signed components parse, and with false as the second argument three components are enough
    // but two are not.
    EXPECT_TRUE(parsePositionText("+1.-2.3", false));
    EXPECT_FALSE(parsePositionText("1.2", false));
}

// ---------------------------------------------------------------------------------------------
// Control bar and transport bar

TEST(ControlBar, PrefersTheCheckBoxHolderAndRefusesTies) {
    // Both forms of the lookup must agree on these rules, so each case runs unbatched and batched;
    // the streamed flag names the form that failed.
    for (bool batched : {false, true}) {
        LookupFixture f;
        AXElement holder = f.node("AXGroup", {{"AXDescription", "CONTROL BAR"}}, {f.node("AXCheckBox")});
        AXElement other = f.node("AXGroup", {{"AXDescription", "Control Bar"}}, {f.node("AXButton")});
        // The leading space makes this description differ from "Control Bar". Were it trimmed
        // before the comparison, this group would tie with holder, as both own a check box, and
        // the first expectation would get nothing.
        AXElement spaced = f.node("AXGroup", {{"AXDescription", " Control Bar"}}, {f.node("AXCheckBox")});
        AXElement root = f.node("AXWindow", {}, {other, holder, spaced});
        EXPECT_EQ(getControlBar(root, f.ax(batched)), holder) << batched;
        AXElement two = f.node("AXWindow", {}, {f.node("AXGroup", {{"AXDescription", "Control Bar"}}, {f.node("AXCheckBox")}),
                                               f.node("AXGroup", {{"AXDescription", "Control Bar"}}, {f.node("AXCheckBox")})});
        EXPECT_EQ(getControlBar(two, f.ax(batched)), std::nullopt);
    }
    LookupFixture f;
    AXElement failing = f.node("AXGroup");
    AXElement match = f.node("AXGroup", {{"AXDescription", "Control Bar"}});
    AXElement root = f.node("AXWindow", {}, {failing, match});
    // A description that could not be read may have been "Control Bar" too, so a unique match
    // elsewhere is no longer proof and the lookup gives nothing.
    f.forceRead(failing, "AXDescription", AXError::cannotComplete);
    EXPECT_EQ(getControlBar(root, f.ax(true)), std::nullopt);
    // The forced error has to be cleared before the next one is set. With noValue the element is
    // known to have no description, so it drops out and match is found, although it holds no check
    // box: a lone candidate does not need one.
    f.tree->clearForcedStatuses();
    f.forceRead(failing, "AXDescription", AXError::noValue);
    EXPECT_EQ(getControlBar(root, f.ax(true)), match);

    // Batched: an inconclusive check-box test never counts as the absence of a check box.
    LookupFixture g;
    AXElement unreadable = g.node("AXGroup");
    AXElement m = g.node("AXGroup", {{"AXDescription", "Control Bar"}}, {g.node("AXButton"), unreadable});
    g.forceRead(unreadable, "AXRole", AXError::cannotComplete);
    // m is the single candidate, but whether it holds a check box stays open because one child's
    // role cannot be read, and that doubt alone is enough to refuse it.
    EXPECT_EQ(getControlBar(g.node("AXWindow", {}, {m}), g.ax(true)), std::nullopt);
}

TEST(TransportBar, RulesInOrderAndTheRefusalLogLine) {
    {
        LookupFixture f;
        AXElement toolbar = f.node("AXToolbar");
        // A toolbar directly under the window is accepted without any description or transport
        // control in it.
        f.windows({f.node("AXWindow", {}, {f.node("AXGroup"), toolbar})});
        EXPECT_EQ(getTransportBar(f.runtime()), toolbar);
    }
    {
        LookupFixture f;
        // The identifier stands in for a description here. Eight wrappers put the group nine
        // levels below the window, and the check asks just for some result, so it does not pin
        // down which element is returned.
        AXElement deep = f.node("AXGroup", {{"AXIdentifier", "Transport"}});
        for (int i = 0; i < 8; ++i) deep = f.node("AXGroup", {}, {deep});
        f.windows({f.node("AXWindow", {}, {deep})});
        EXPECT_TRUE(getTransportBar(f.runtime()));
    }
    {
        LookupFixture f;
        testing::LogCapture log;
        auto container = [&](const std::string& description, std::vector<AXElement> kids) {
            return f.node("AXGroup", {{"AXDescription", description}}, kids);
        };
        // Three descriptions contain the keyword, which gives the 3 in the log line. Left and
        // right each hold a transport control and survive narrowing, spare is empty and falls out,
        // which gives the 2. Two survivors are still a tie.
        AXElement left = container("Transport Left", {f.node("AXCheckBox", {{"AXDescription", "Play"}})});
        AXElement right = container("Transport Right", {f.node("AXButton", {{"AXDescription", "Stop"}})});
        AXElement spare = container("Transport Spare", {});
        f.windows({f.node("AXWindow", {}, {left, right, spare})});
        EXPECT_EQ(getTransportBar(f.runtime()), std::nullopt);
        EXPECT_TRUE(log.contains("getTransportBar: getControlBar did not identify one, 3 groups matched the keyword scan "
                                 "and 2 survived narrowing; refusing rather than picking one"));
    }
    {
        LookupFixture f;
        testing::LogCapture log;
        // Finding no candidate at all is an ordinary outcome and must stay silent; the log line is
        // kept for the case where candidates existed and none could be chosen.
        f.windows({f.node("AXWindow", {}, {f.node("AXGroup")})});
        EXPECT_EQ(getTransportBar(f.runtime()), std::nullopt);
        EXPECT_EQ(log.size(), 0u);
    }
}

TEST(TransportContainer, Evidence) {
    LookupFixture f;
    auto ax = f.ax();
    // The description alone is evidence enough here, as the group has no children.
    EXPECT_TRUE(looksLikeTransportContainer(f.node("AXGroup", {{"AXDescription", "Control Bar Transport"}}), ax));
    auto play = [&] { return f.node("AXCheckBox", {{"AXDescription", "Play"}}); };
    // Without a telling description the contents decide. Play with Stop passes, as does Play with
    // a tempo display, and a Tempo slider passes by itself; Play beside an unrelated text such as
    // "Track 1" does not.
    EXPECT_TRUE(looksLikeTransportContainer(f.node("AXGroup", {}, {play(), f.node("AXButton", {{"AXDescription", "Stop"}})}), ax));
    EXPECT_FALSE(looksLikeTransportContainer(f.node("AXGroup", {}, {play(), f.node("AXStaticText", {{"AXValue", "Track 1"}})}), ax));
    EXPECT_TRUE(looksLikeTransportContainer(f.node("AXGroup", {}, {play(), f.node("AXStaticText", {{"AXValue", "120.0000 bpm"}})}), ax));
    EXPECT_TRUE(looksLikeTransportContainer(f.node("AXGroup", {}, {f.node("AXSlider", {{"AXDescription", "Tempo"}})}), ax));

    std::set<std::string> kinds;
    // The function adds to the set it is given and returns nothing to check, so two look-alikes
    // can be tried in a row and one emptiness test covers both.
    classifyTransportControl(kinds, f.node("AXCheckBox", {{"AXDescription", "Catch Playhead"}}), ax);
    classifyTransportControl(kinds, f.node("AXCheckBox", {{"AXDescription", "Record Arm"}}), ax);
    EXPECT_TRUE(kinds.empty());
    // One control may stand for two kinds: "Play/Stop" adds both play and stop.
    classifyTransportControl(kinds, f.node("AXButton", {{"AXDescription", "Play/Stop"}}), ax);
    EXPECT_EQ(kinds, (std::set<std::string>{"play", "stop"}));
    // Since kinds accumulate, the set is emptied first; otherwise the play and stop entries would
    // remain and hide what the next call adds.
    kinds.clear();
    // "Record Arm" in one attribute was rejected above, but Record in the description with Arm in
    // the title still counts as record, so the two attributes must not be joined before the check.
    classifyTransportControl(kinds, f.node("AXButton", {{"AXDescription", "Record"}, {"AXTitle", "Arm"}}), ax);
    EXPECT_EQ(kinds, (std::set<std::string>{"record"}));

    auto display = [&](const std::string& value) { return isTransportDisplayText(f.node("AXStaticText", {{"AXValue", value}}), ax); };
    // Two dotted numbers are too weak to be a position display, since plain decimals look the
    // same; three are accepted. A time needs the ASCII colon: the full-width colon in the last
    // case is refused.
    EXPECT_FALSE(display("1.2"));
    EXPECT_TRUE(display("1.2.3"));
    EXPECT_TRUE(display("12:00"));
    EXPECT_FALSE(display("12\uFF1A00"));
}

// ---------------------------------------------------------------------------------------------
// Activity observation

TEST(TransportActivity, ObservesPlayAndRecord) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    ControlBarFixture f;
    f.set(f.play, "AXValue", AXValue(1));
    // The result has two layers. The outer one says whether the observation could be carried out,
    // the inner one whether it reached a clear answer, so both are asserted before the values are
    // used.
    auto observed = observeTransportActivity(f.window, f.runtime(), nullptr);
    ASSERT_TRUE(observed.has_value());
    ASSERT_TRUE(observed->has_value());
    EXPECT_EQ((*observed)->controlBar, f.bar);
    EXPECT_TRUE((*observed)->isPlaying);
    EXPECT_FALSE((*observed)->isRecording);

    // 2 is neither on nor off. The read itself succeeds, so the outer layer holds a value, but the
    // inner one is empty and no playing state is claimed.
    f.set(f.play, "AXValue", AXValue(2));
    auto unknown = observeTransportActivity(f.window, f.runtime(), nullptr);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_FALSE(unknown->has_value());
}

TEST(TransportActivity, AmbiguityAndCheckpoints) {
    // Owned interface work, inside its gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    {
        ControlBarFixture f;
        // Record keeps its description and gains the title "Play", so title and description both
        // put a control forward for a role, and the observation withholds its answer instead of
        // taking the first.
        f.set(f.record, "AXTitle", AXValue("Play"));  // a second Play candidate
        auto r = observeTransportActivity(f.window, f.runtime(), nullptr);
        ASSERT_TRUE(r.has_value());
        EXPECT_FALSE(r->has_value());
    }
    {
        ControlBarFixture f;
        // A second request is opened inside the outer one and cancelled before the call, so the
        // observation must notice it and return an error, not an empty answer. The outer request
        // is left uncancelled for the next block.
        corvane::testsupport::GateHoldingRequest request;
        request.requestCancellation();
        auto r = observeTransportActivity(f.window, f.runtime(), nullptr);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), SessionPopulationObservation::AcquisitionError::cancelled);
    }
    {
        ControlBarFixture f;
        // The last argument is a callback that reports text editing in progress; returning true
        // must stop the observation with its own error, distinct from cancellation.
        auto r = observeTransportActivity(f.window, f.runtime(), nullptr, [] { return true; });
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), SessionPopulationObservation::AcquisitionError::textEditing);
    }
}

// ---------------------------------------------------------------------------------------------
// Finders and value reads

TEST(TransportFinders, ButtonsSlidersAndLabelledBoxes) {
    LookupFixture f;
    AXElement described = f.node("AXButton", {{"AXDescription", "Play"}});
    AXElement titled = f.node("AXButton", {{"AXTitle", "Play"}});
    // The button with the description comes first and lies higher in the tree, the one with the
    // title is nested deeper. The finder still returns the titled one, so a title match outranks a
    // description match whatever the order.
    AXElement toolbar = f.node("AXToolbar", {}, {described, f.node("AXGroup", {}, {titled})});
    AXElement tempo = f.node("AXSlider", {{"AXDescription", "TEMPO"}});
    f.windows({f.node("AXWindow", {}, {toolbar, f.node("AXGroup", {}, {tempo})})});
    auto rt = f.runtime();
    EXPECT_EQ(findTransportButtonByDescription("Play", rt), titled);
    // Button labels are compared with regard to case, while the slider's "TEMPO" on the next line
    // is matched without it. That slider lies outside the toolbar, so its search is not limited to
    // the transport bar.
    EXPECT_EQ(findTransportButtonByDescription("play", rt), std::nullopt);
    EXPECT_EQ(findControlBarSlider(rt), tempo);

    // The two boxes carry opposite values so that the state read reveals which one was used: true
    // can only come from b, the titled box, even though a comes first.
    AXElement a = f.node("AXCheckBox", {{"AXDescription", "Cycle"}, {"AXValue", 0}});
    AXElement b = f.node("AXCheckBox", {{"AXTitle", "Cycle"}, {"AXValue", 1}});
    EXPECT_EQ(findLabeledControl({a, b}, AXLocalePolicy::transportCycleLabel(), rt), b);
    EXPECT_EQ(readLabeledCheckboxState({a, b}, AXLocalePolicy::transportCycleLabel(), rt), std::optional<bool>(true));
    AXElement two = f.node("AXCheckBox", {{"AXTitle", "Cycle"}, {"AXValue", 2}});
    EXPECT_EQ(readLabeledCheckboxState({two}, AXLocalePolicy::transportCycleLabel(), rt), std::nullopt);
}

TEST(ControlValues, CheckBoxStates) {
    LookupFixture f;
    // The result nests an optional state inside the outcome of the read, so the expectations below
    // dereference once to reach the state.
    auto state = [&](AXValue v) {
        AXElement e = f.node("AXCheckBox", {{"AXValue", v}});
        return readCheckboxState(e, f.ax());
    };
    EXPECT_EQ(*state(AXValue(2)), std::nullopt);
    // Text values are trimmed and compared without regard to case, but the vocabulary is narrow:
    // "TRUE" and "1" are understood, "yes" is not.
    EXPECT_EQ(*state(AXValue(" TRUE ")), std::optional<bool>(true));
    EXPECT_EQ(*state(AXValue(" 1 ")), std::optional<bool>(true));
    EXPECT_EQ(*state(AXValue("yes")), std::nullopt);
    EXPECT_EQ(*state(AXValue(false)), std::optional<bool>(false));
    // An absent value is a successful read with no state in it. Only when the read is made to fail
    // with cannotComplete does the outer layer become empty, so callers can tell "no value" from
    // "could not ask".
    AXElement missing = f.node("AXCheckBox");
    EXPECT_EQ(*readCheckboxState(missing, f.ax()), std::nullopt);
    f.forceRead(missing, "AXValue", AXError::cannotComplete);
    EXPECT_FALSE(readCheckboxState(missing, f.ax()).has_value());
}

TEST(ControlValues, NumbersRangesAndTaper) {
    LookupFixture f;
    auto fader = [&](AXValue v, double min, double max) {
        return f.node("AXSlider", {{"AXValue", v}, {"AXMinValue", min}, {"AXMaxValue", max}});
    };
    // The range 0 to 233 is read through a curve: 113 gives 0.6 where a straight line would give
    // about 0.485, and 25 gives 0.2 instead of about 0.107. The ends stay at exactly 0 and 1.
    EXPECT_NEAR(*readNumericValue(fader(113, 0, 233), f.ax()), 0.6, 1e-12);
    EXPECT_NEAR(*readNumericValue(fader(25, 0, 233), f.ax()), 0.2, 1e-12);
    EXPECT_EQ(*readNumericValue(fader(0, 0, 233), f.ax()), 0.0);
    EXPECT_EQ(*readNumericValue(fader(233, 0, 233), f.ax()), 1.0);
    // Other ranges are linear between their ends: 1 in 0 to 2 is halfway, and so is 0 in -10 to
    // 10, where the value minus the minimum is 10 out of 20.
    EXPECT_EQ(*readNumericValue(fader(1, 0, 2), f.ax()), 0.5);
    EXPECT_EQ(*readNumericValue(fader(0, -10, 10), f.ax()), 0.5);
    // With no range to scale by, the raw value is clamped to 0 to 1, so 5 becomes 1 and -3 becomes
    // 0.
    EXPECT_EQ(*readNumericValue(f.node("AXSlider", {{"AXValue", 5}}), f.ax()), 1.0);
    EXPECT_EQ(*readNumericValue(f.node("AXSlider", {{"AXValue", -3}}), f.ax()), 0.0);
    EXPECT_EQ(readDoubleValue(f.node("AXSlider", {{"AXValue", "1.5"}}), f.ax()), 1.5);
    // A numeric text must be a number from its first character to its last: a leading space or a
    // trailing unit makes it unreadable, with no fallback to the part that would parse.
    EXPECT_EQ(readDoubleValue(f.node("AXSlider", {{"AXValue", " 1.5"}}), f.ax()), std::nullopt);
    EXPECT_EQ(readDoubleValue(f.node("AXSlider", {{"AXValue", "1.5 dB"}}), f.ax()), std::nullopt);
    EXPECT_EQ(readDoubleValue(f.node("AXSlider", {{"AXValue", "nan"}}), f.ax()), std::nullopt);
    // NaN is refused as a real number as well as in text form; since NaN compares unequal to
    // everything, letting it through would upset later range checks.
    EXPECT_EQ(readDoubleValue(f.node("AXSlider", {{"AXValue", std::nan("")}}), f.ax()), std::nullopt);
    EXPECT_EQ(readNumericValue(f.node("AXSlider", {{"AXValue", "-inf"}}), f.ax()), std::nullopt);
    // Both ends must be numbers: the text "1" is not converted here, although a numeric text is
    // accepted as a value by readDoubleValue.
    EXPECT_EQ(readValueRange(f.node("AXSlider", {{"AXMinValue", 0.0}, {"AXMaxValue", "1"}}), f.ax()), std::nullopt);
    // Each side of zero is scaled by its own end: -32 against -64 is exactly -0.5 and 63 against
    // 63 is 1. Scaling around the midpoint of -0.5 would give about -0.496 for the first.
    EXPECT_EQ(*readSliderValue(fader(-32, -64, 63), f.ax()), -0.5);
    EXPECT_EQ(*readSliderValue(fader(63, -64, 63), f.ax()), 1.0);
    EXPECT_NEAR(*readSliderValue(fader(64, 0, 127), f.ax()), 64.0 / 127.0, 1e-12);
}

TEST(ControlValues, HeaderPanThroughTheStripFinder) {
    LookupFixture f;
    AXElement pan = f.node("AXSlider", {{"AXValue", 0}, {"AXMinValue", -64}, {"AXMaxValue", 63}});
    AXElement header = f.node("AXLayoutItem", {}, {pan});
    EXPECT_EQ(readNormalizedSliderValue(header, f.ax()), 0.0);  // no finder: unreadable reads 0
    // The finders are installed through a free function, so they outlast this fixture. This one
    // ignores its arguments and hands back pan for whatever header it is asked about.
    installStripControlFinders([pan](const AXElement&, const AXHelpers::Runtime&, const auto&) { return std::optional(pan); },
                               {});
    // This read scales around the middle of the range, unlike readSliderValue. For -64 to 63 the
    // middle is -0.5 and the half width 63.5, so a raw 0 gives 0.5 / 63.5, about 0.0079, and -64
    // gives exactly -1.
    EXPECT_NEAR(readNormalizedSliderValue(header, f.ax()), 0.5 / 63.5, 1e-12);
    f.set(pan, "AXValue", AXValue(-64));
    EXPECT_EQ(readNormalizedSliderValue(header, f.ax()), -1.0);
    // Resetting the finders keeps later tests from receiving this test's pan element. The checks
    // above are EXPECTs, which do not return on failure, so this line is still reached when one
    // fails.
    installStripControlFinders({}, {});
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(TransportFinders, MainWindowCheckBoxNeedsOneControlBar) {
    using namespace AXLogicProElements;
    testing::LookupFixture f;
    auto bar = [&] {
        return f.node("AXGroup", {{"AXDescription", "Control Bar"}},
                      {f.node("AXCheckBox", {{"AXDescription", "Cycle"}, {"AXValue", 1}})});
    };
    f.windows({f.node("AXWindow", {}, {bar()})});
    EXPECT_EQ(readMainWindowCheckboxState(AXLocalePolicy::transportCycleLabel(), f.runtime()), std::optional<bool>(true));
    testing::LookupFixture g;
    // Both bars hold a Cycle box that is on, so either would give the same answer. The read still
    // returns nothing, because it depends on one identified bar and not on agreement between
    // candidates.
    auto twin = [&] {
        return g.node("AXGroup", {{"AXDescription", "Control Bar"}},
                      {g.node("AXCheckBox", {{"AXDescription", "Cycle"}, {"AXValue", 1}})});
    };
    g.windows({g.node("AXWindow", {}, {twin(), twin()})});
    EXPECT_EQ(readMainWindowCheckboxState(AXLocalePolicy::transportCycleLabel(), g.runtime()), std::nullopt);
}

// Record's read is answered what Play's read just found of the window and its control bar: the pair
// costs at most one call more than Play's read alone (Record's value). A caller may leave Record out.
TEST(TransportFinders, PlayAndRecordAreReadInOneLook) {
    using namespace AXLogicProElements;
    for (bool batched : {false, true}) {
        SCOPED_TRACE(batched);
        ControlBarFixture f;
        // The counter is cleared before each measured read, so that calls made by earlier steps do
        // not enter the comparison.
        f.tree->resetCalls();
        EXPECT_EQ(readMainWindowCheckboxState(AXLocalePolicy::transportPlayLabel(), f.runtime(batched)),
                  std::optional<bool>(false));
        const auto playAlone = f.tree->totalCalls();
        f.tree->resetCalls();
        auto both = readMainWindowPlayAndRecord(f.runtime(batched));
        EXPECT_EQ(both.play, std::optional<bool>(false));
        EXPECT_EQ(both.record, std::optional<bool>(false));
        EXPECT_LE(f.tree->totalCalls(), playAlone + 1);

        f.tree->setAttribute(f.play, "AXValue", AXValue(1));
        f.tree->resetCalls();
        // The callback receives Play's state and decides whether Record is read at all. Play is
        // now on, so p == false does not hold and Record is skipped.
        auto playing = readMainWindowPlayAndRecord(f.runtime(batched), [](const TriState& p) { return p == false; });
        EXPECT_EQ(playing.play, std::optional<bool>(true));
        EXPECT_EQ(playing.record, std::nullopt) << "not read";
        // An empty record result could also come from a read that failed, so the call count is
        // what proves that Record's value was not requested.
        EXPECT_EQ(f.tree->callCount(platform::AXCall::copyAttributeValue, f.record, "AXValue"), 0u);
    }
}

TEST(ControlBar, DepthBoundsOfTheTwoForms) {
    using namespace AXLogicProElements;
    testing::LookupFixture f;
    AXElement bar = f.node("AXGroup", {{"AXDescription", "Control Bar"}});
    AXElement nested = bar;
    // Eight wrappers around the bar plus the window above them make the nine levels; one wrapper
    // fewer would bring the bar within reach of the plain walk.
    for (int i = 0; i < 8; ++i) nested = f.node("AXGroup", {}, {nested});
    AXElement root = f.node("AXWindow", {}, {nested});
    // The bar sits nine levels below the root: beyond the plain walk's eight.
    EXPECT_EQ(getControlBar(root, f.ax(false)), std::nullopt);
    EXPECT_EQ(getControlBar(root, f.ax(true)), bar);
    AXElement deep = f.node("AXGroup");
    AXElement chain = deep;
    // The chain ends up 34 groups long. The bar is a direct child of the window, yet the batched
    // form returns nothing, so its greater reach has a limit too, and going past it spoils the
    // whole lookup and not just that branch.
    for (int i = 0; i < 33; ++i) chain = f.node("AXGroup", {}, {chain});
    AXElement tooDeep = f.node("AXWindow", {}, {f.node("AXGroup", {{"AXDescription", "Control Bar"}}), chain});
    EXPECT_EQ(getControlBar(tooDeep, f.ax(true)), std::nullopt);
}

}  // namespace
}  // namespace corvane
