// The verified send level write over the simulated Logic Pro: one occupied send of the held strip set
// through the knob's own numeric editor (a double click at the knob's centre, the caller's text put
// into the one field, Return) and read back from the same knob; refusals before any event as State C,
// refusals once the text was put into the field as State B; and the editor's faults.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Mixer/Routing/SendLevelRecords.hpp"
#include "Mixer/PopupSimFixture.hpp"

namespace corvane::mixertest {
namespace {

namespace SW = SendLevelWrite;
using simlogic::SendLevelEditorFault;

// Raw value and display text are seeded independently, so a scene has to pass a pair that belongs
// together: 91 with "-6.0", 2 with "-95.0", 0 with "-∞". The tests fill this struct both by
// position and with designated initialisers, so the order of the fields matters as much as their
// names.
struct LevelScene {
    double raw = 91;
    std::string text = "-6.0";
    std::vector<SendLevelEditorFault> faults = {};
    // Makes the first click on the knob move keyboard focus to the strip, which the write reports
    // under ui_effects as keyboard_focus, not_restored.
    bool focusStrip = false;
    bool playing = false;
};

// Src carries one send to Bus 3 at the given level; the census's occupied ordinal is found once.
struct LevelSim : PopupSim {
    // Stays -1 until the census lists an occupied slot; the constructor fails the test if none is
    // found.
    std::int64_t ordinal = -1;
    std::vector<std::string> fieldWrites; // every text put into an AXValue through the runtime

    // The order here matters: the send is put into the model first, then the strip is bound and
    // the census taken, so the census can see the send. The recording setter goes in last, so
    // fieldWrites holds only what the write under test puts into a field.
    explicit LevelSim(const LevelScene& scene = {}) : PopupSim(PopupScene{"Stereo Output", {}, scene.playing}) {
        s.app().mutate([&](simlogic::Model& m) {
            m.mixer.slots[m.tracks[0].id].sends = {simlogic::SimSend{"Bus 3", scene.raw, scene.text, false}};
            m.mixer.sendLevelEditor.faults = scene.faults;
            m.mixer.sendLevelEditor.focusStrip = scene.focusStrip;
        });
        source = s.bind("Src");
        auto census = AXLogicProElements::sendSlotCensus(source.strip, s.logic->ax);
        EXPECT_TRUE(census);
        if (census)
            for (const auto& slot : *census)
                if (slot.state == SendSlotState::occupiedUnknownDestination) ordinal = slot.ordinal;
        // A non-fatal check, because gtest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_GE(ordinal, 0);
        // The real setter is copied out before the member is replaced; calling the member from
        // inside the wrapper would recurse. The wrapper also captures this, so a LevelSim must
        // stay where it was built.
        auto set = s.logic->ax.setAttributeValue;
        s.logic->ax.setAttributeValue = [this, set](const AXElement& e, std::string_view a, const AXValue& v) {
            // Recorded before the real setter runs, so a text that the field ignores still counts
            // as written. Values that are not strings are passed on without being recorded.
            if (a == "AXValue" && v.string()) fieldWrites.push_back(*v.string());
            return set(e, a, v);
        };
    }

    // Addresses the send by the ordinal the census found. An absent mouse is replaced by the
    // simulator's live one in runParams, so passing none here does not test a missing mouse.
    json run(const std::string& level, const std::string& expected, std::optional<AXMouseHelper::Runtime> mouse = {},
             bool canPost = true) {
        return runParams({{"ordinal", std::to_string(ordinal)}, {"level_db", level}, {"expected_current", expected}},
                         std::move(mouse), canPost);
    }
    json runParams(const ChannelParams& params, std::optional<AXMouseHelper::Runtime> mouse = {}, bool canPost = true,
                   bool withMouse = true) {
        // The strip stays held for the whole call and is let go on return; what the tests look at
        // afterwards comes from the simulator's model or its logs.
        AXMixerStripBinding::HeldBindingScope scope(source);
        if (!mouse && withMouse) mouse = s.mouse();
        auto result = SW::setSendLevelVerified(params, *s.logic, mouse, [canPost] { return canPost; });
        // Parsing is told not to throw, so a malformed answer becomes a discarded value and the
        // next check prints the raw text.
        auto body = json::parse(result.text, nullptr, false);
        EXPECT_TRUE(body.is_object()) << result.text;
        // State C travels as an error; A and B as a success.
        EXPECT_EQ(result.kind == ChannelResult::Kind::error, body.value("state", "") == "C") << body.dump();
        return body;
    }
    // Reads the model, not the accessibility tree, so it checks the result independently of the
    // code under test. The index is the model's own 0, not the census ordinal 1, and the slot is
    // dereferenced unchecked: the send must still exist.
    simlogic::SimSend send() { return *s.app().snapshot().mixer.slots[s.trackId("Src")].sends[0]; }
    bool editorOpen() { return s.app().snapshot().mixer.sendLevelEditor.track.has_value(); }
    // The 0 in the key is the simulator's send index. The census gives the same send ordinal 1,
    // because it lists the slot button first.
    std::string knobKey() { return s.strip("Src") + "/send/0/level"; }
};

// One hint serves every parameter refusal, so a bad ordinal or a stray key gets this text about
// levels too.
const char* const kQualified =
    "Only the qualified semantic Send levels -95, -6 and -\u221e (including .0 normalization) are supported.";

// Each refused case changes one parameter of a request that would otherwise succeed, so the
// refusal can only come from that change. The last two cases are accepted, which shows that the
// ordinal is read as a number while the levels are matched by their form.
TEST(SendLevelWrite, TextsOutsideTheQualifiedFormsAndStrayKeysAreRefusedWithNothingRead) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> change; // over ordinal 1 (the occupied one), "-95.0", "-6.0"
        bool refused;
    };
    // "-95.00" equals "-95.0" as a number and is still refused: at most one trailing ".0" is
    // allowed. "-12" is well formed but not one of the three levels. "+6" is put on
    // expected_current to show that the expectation is held to the same forms as the requested
    // level.
    const std::vector<Case> cases = {
        {"a target_ref beside the three keys", {{"target_ref", "mix_1"}}, true},
        {"a negative ordinal", {{"ordinal", "-1"}}, true},
        {"a letter ordinal", {{"ordinal", "a"}}, true},
        {"a fractional ordinal", {{"ordinal", "0.5"}}, true},
        {"a spaced ordinal", {{"ordinal", " 1"}}, true},
        {"-95.00", {{"level_db", "-95.00"}}, true},
        {"-inf", {{"level_db", "-inf"}}, true},
        {"the minus sign U+2212", {{"level_db", "\u221295"}}, true},
        {"-12", {{"level_db", "-12"}}, true},
        {"-6dB", {{"level_db", "-6dB"}}, true},
        {"+6", {{"expected_current", "+6"}}, true},
        {"a missing expected_current", {{"expected_current", ""}}, true},
        {"+1 is the ordinal 1", {{"ordinal", "+1"}}, false},
        {"01 is the ordinal 1", {{"ordinal", "01"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSim f;
        // Fatal, because "+1" and "01" are fixed texts: if the census numbered the send
        // differently, they would address another slot and the accepted cases would mean nothing.
        ASSERT_EQ(f.ordinal, 1) << "the cases address the send by 1 (the census lists its slot button first)";
        ChannelParams params{{"ordinal", "1"}, {"level_db", "-95.0"}, {"expected_current", "-6.0"}};
        // Assigning by key both replaces a default and adds a key that was not there, which is how
        // target_ref gets in.
        for (const auto& [k, v] : c.change) params[k] = v;
        // The change table can set keys but not remove them, so the missing-key case is made by
        // erasing the entry here.
        if (params["expected_current"].empty()) params.erase("expected_current");
        // Taken after construction, so whatever binding and census did is not blamed on the call.
        const auto before = f.actions();
        auto body = f.runParams(params);
        if (c.refused) {
            EXPECT_EQ(body.value("error", ""), "invalid_params") << body.dump();
            EXPECT_EQ(body.value("hint", ""), kQualified);
            EXPECT_EQ(f.actions(), before) << "nothing is opened before the parameters hold";
            EXPECT_TRUE(f.s.mouseEvents().empty());
            EXPECT_FALSE(body.contains("send_ordinal"));
        } else {
            EXPECT_EQ(body.value("state", ""), "A") << body.dump();
            EXPECT_EQ(body.value("send_ordinal", -1), 1);
        }
    }
}

// The request "-6", the expectation "-6.0" and the display "-6.0" are one level after
// normalisation, so there is nothing to write and the answer is State A with changed false.
TEST(SendLevelWrite, TheCurrentLevelIsVerifiedWithoutAClick) {
    LevelSim f;
    auto body = f.run("-6", "-6.0");
    EXPECT_EQ(body.value("state", ""), "A") << body.dump();
    // The fallback given to value() is the opposite of the expected result, here true against
    // false, so a missing key fails the check instead of passing unnoticed. The other boolean
    // checks do the same.
    EXPECT_EQ(body.value("changed", true), false);
    EXPECT_EQ(body.value("verify_source", ""), "ax_send_level_display");
    EXPECT_EQ(body.value("write_attempted", true), false);
    EXPECT_EQ(body.value("snapshot_atomic", true), false);
    EXPECT_EQ(body.value("before", ""), "-6.0") << "the display text, not the normalised form";
    // The destination is reported even though nothing was written: the route is checked on this
    // path too.
    EXPECT_EQ(body.value("checked_destination", json()), json({{"kind", "bus"}, {"number", 3}}));
    EXPECT_TRUE(f.s.mouseEvents().empty());
    EXPECT_TRUE(f.fieldWrites.empty());
    EXPECT_EQ(f.send().level, 91);
}

// The three cases cover each qualified level once as start and once as target. Each starts a new
// simulator seeded with its own raw value and text, so none depends on the one before it.
TEST(SendLevelWrite, TheEditorSetsTheLevelAndTheSameKnobReadsItBack) {
    struct Case {
        double raw;
        const char* from;
        const char* to;
        double rawAfter;
        const char* shownAfter;
    };
    // In the last case the caller types "-6", the knob then shows "-6.0" and the raw value becomes
    // 91: the typed text and the text read back may differ in form.
    const std::vector<Case> cases = {
        {91, "-6.0", "-95.0", 2, "-95.0"},
        {2, "-95.0", "-\u221e", 0, "-\u221e"},
        {0, "-\u221e", "-6", 91, "-6.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        LevelSim f({c.raw, c.from});
        auto body = f.run(c.to, c.from);
        EXPECT_EQ(body.value("state", ""), "A") << body.dump();
        EXPECT_EQ(body.value("changed", false), true);
        EXPECT_EQ(body.value("verify_source", ""), "ax_owned_send_numeric_editor");
        EXPECT_EQ(body.value("write_attempted", false), true);
        EXPECT_EQ(body.value("before", ""), c.from);
        // The answer carries the text the knob shows after the write, so for the typed "-6" it is
        // "-6.0".
        EXPECT_EQ(body.value("level_db", ""), c.shownAfter);
        EXPECT_EQ(body.value("level_raw", -1.0), c.rawAfter);
        EXPECT_FALSE(body.contains("ui_effects")) << "focus never left the window it started in";
        // One entry means one write: the text goes into the field once and is not normalised on
        // the way.
        EXPECT_EQ(f.fieldWrites, std::vector<std::string>{c.to}) << "the caller's text, exactly";
        EXPECT_EQ(f.send().level, c.rawAfter);
        EXPECT_EQ(f.send().levelText, c.shownAfter);
        EXPECT_FALSE(f.editorOpen());
        // One double click at the knob's centre: the knob is 16 points square.
        auto frame = AXLogicProElements::readFiniteFrame(f.s.el(f.knobKey()), f.s.logic->ax);
        ASSERT_TRUE(frame);
        // Built with the stream's default number format, which has to match the coordinates in the
        // event log. For a 16 point knob at 100,200 the text would be "108,208".
        std::ostringstream centre;
        centre << frame->x + frame->width / 2 << "," << frame->y + frame->height / 2;
        auto events = f.s.mouseEvents();
        // A double click is two presses and two releases. Entries 0 and 2 are the presses, and
        // their click counts 1 and 2 are what make it a double click. The size check is fatal
        // because those entries are indexed next.
        ASSERT_EQ(events.size(), 4u);
        EXPECT_NE(events[0].find(centre.str() + " clicks 1"), std::string::npos) << events[0];
        EXPECT_NE(events[2].find(centre.str() + " clicks 2"), std::string::npos) << events[2];
    }
}

// Every case asks for "-95.0" on a knob that shows another level, so none can end early as already
// correct. All of them must leave the event log, the field writes and the level as they were.
TEST(SendLevelWrite, RefusalsBeforeAnyEventAreStateC) {
    struct Case {
        const char* name;
        LevelScene scene;
        std::string expected;
        // Runs after the simulator is built, so an arranged disturbance affects only the write
        // under test and not the binding or the census.
        std::function<void(LevelSim&)> arrange;
        std::function<std::optional<AXMouseHelper::Runtime>(LevelSim&)> mouse;
        bool canPost;
        const char* error;
        const char* hint;
    };
    auto none = [](LevelSim&) {};
    auto live = [](LevelSim& f) -> std::optional<AXMouseHelper::Runtime> { return f.s.mouse(); };
    const std::vector<Case> cases = {
        {"a stale expected_current", {}, "-95", none, live, true, "stale_snapshot",
         "The expected semantic level or original source/focus changed."},
        {"a knob whose value moves on every read", {}, "-6.0",
         [](LevelSim& f) {
             // Every second read of the knob's value is off by a ten-thousandth: the census and the
             // knob never agree.
             auto knob = f.s.el(f.knobKey());
             auto read = f.s.logic->ax.attributeValueResult;
             ASSERT_TRUE(read);
             // The counter sits behind a shared pointer because the lambda is const and
             // std::function may copy it; all copies then share one count. Other elements and
             // attributes go to the real reader.
             f.s.logic->ax.attributeValueResult = [read, knob, n = std::make_shared<int>(0)](const AXElement& e,
                                                                                              std::string_view a) {
                 // The increment comes last in the condition, so only reads of this knob's AXValue
                 // are counted. Reads 1, 3 and 5 give the real 91, reads 2, 4 and 6 give 91.0001.
                 if (e == knob && a == "AXValue" && ++*n % 2 == 0)
                     return AXHelpers::ValueResult(std::optional(AXValue(91.0001)));
                 return read(e, a);
             };
         },
         live, true, "readback_unavailable",
         "The exact occupied knob, semantic display, checked route and protected state must all be observed."},
        {"playing", {.playing = true}, "-6.0", none, live, true, "readback_unavailable",
         "The exact occupied knob, semantic display, checked route and protected state must all be observed."},
        {"text focus", {}, "-6.0",
         [](LevelSim& f) {
             // Puts the first track's strip into text editing, a state in which the write has to
             // refuse before it touches the knob.
             f.s.app().mutate([&](simlogic::Model& m) { m.mixer.editingStrip = m.tracks[0].id; });
         },
         live, true, "readback_unavailable",
         "The exact occupied knob, semantic display, checked route and protected state must all be observed."},
        {"no mouse runtime", {}, "-6.0", none, [](LevelSim&) { return std::optional<AXMouseHelper::Runtime>(); },
         true, "unsupported_state", "A stopped, owned exact-knob numeric editor transport is required."},
        {"events may not be posted", {}, "-6.0", none, live, false, "unsupported_state",
         "A stopped, owned exact-knob numeric editor transport is required."},
        {"the knob not hit at its centre", {}, "-6.0",
         [](LevelSim& f) {
             auto other = f.s.el(f.s.strip("Src"));
             // Any hit test now answers with the strip instead of the knob. The knob's frame is
             // unchanged, so only the comparison of the hit element can cause the refusal.
             f.s.logic->ax.elementAtPosition = [other](const AXElement&, double, double) {
                 return AXHelpers::Result<std::optional<AXElement>>(std::optional(other));
             };
         },
         live, true, "stale_snapshot", "The exact knob frame, hit or custody changed before editor acquisition."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSim f(c.scene);
        c.arrange(f);
        AXMixerStripBinding::HeldBindingScope scope(f.source);
        auto mouse = c.mouse(f);
        // Called directly and not through run(), which would put the live mouse in place of the
        // missing one.
        auto result = SW::setSendLevelVerified(
            {{"ordinal", std::to_string(f.ordinal)}, {"level_db", "-95.0"}, {"expected_current", c.expected}},
            *f.s.logic, mouse, [p = c.canPost] { return p; });
        auto body = json::parse(result.text, nullptr, false);
        EXPECT_EQ(body.value("state", ""), "C") << body.dump();
        EXPECT_EQ(body.value("error", ""), c.error) << body.dump();
        EXPECT_EQ(body.value("hint", ""), c.hint);
        EXPECT_EQ(body.value("write_attempted", true), false);
        EXPECT_TRUE(f.s.mouseEvents().empty());
        EXPECT_TRUE(f.fieldWrites.empty());
        EXPECT_EQ(f.send().level, c.scene.raw) << "the level is untouched";
    }
}

// The line between the two states is the moment the text is put into the field. Up to then a fault
// is State C with write_attempted false; from then on it is State B with write_attempted true,
// even if the field kept its old value.
TEST(SendLevelWrite, EditorFaultsEndAsStateCBeforeTheTextAndStateBAfterIt) {
    struct Case {
        const char* name;
        LevelScene scene;
        std::function<AXMouseHelper::Runtime(LevelSim&)> mouse;
        const char* state;
        const char* error; // C's code; B's reason
        const char* hint;
        // 4 means the double click was completed; 2 means the sequence stopped after the first
        // press and release.
        std::size_t mouseEvents;
        // What the simulator really shows at the end. It can differ from
        // numeric_editor_may_be_open in the answer, which is only a caution: when no editor opens,
        // the answer still says true after the completed double click, while this is false.
        bool editorLeftOpen;
        std::function<void(const json&)> more = {};
    };
    auto live = [](LevelSim& f) { return f.s.mouse(); };
    const std::vector<Case> cases = {
        // The uncommitted editor is abandoned with Escape (its focused field would refuse every later
        // Mixer read), and the window is reported among the changes, restored unless focus moved too.
        {"the field keeps its old value", {.faults = {SendLevelEditorFault::keepsOldValue}}, live, "B",
         "readback_unavailable", "The owned editor value setter was not independently observed.", 4, false,
         [](const json& b) {
             EXPECT_EQ(b.value("numeric_editor_may_be_open", true), false);
             ASSERT_TRUE(b.contains("ui_effects"));
             EXPECT_EQ(b["ui_effects"]["changed"], json({"numeric_editor_window"}));
             EXPECT_EQ(b["ui_effects"]["restoration"], "restored");
         }},
        {"the field keeps its old value after the first click focused the strip",
         {.faults = {SendLevelEditorFault::keepsOldValue}, .focusStrip = true}, live, "B", "readback_unavailable",
         "The owned editor value setter was not independently observed.", 4, false,
         [](const json& b) {
             EXPECT_EQ(b.value("numeric_editor_may_be_open", true), false);
             ASSERT_TRUE(b.contains("ui_effects"));
             // The list is compared in order, keyboard focus before the editor window. Since focus
             // moved as well, restoration is not_restored although the editor itself was closed.
             EXPECT_EQ(b["ui_effects"]["changed"], json({"keyboard_focus", "numeric_editor_window"}));
             EXPECT_EQ(b["ui_effects"]["restoration"], "not_restored");
         }},
        {"no editor opens", {.faults = {SendLevelEditorFault::noEditor}}, live, "C", "readback_unavailable",
         "The acquired numeric editor window and unique field were not proved.", 4, false,
         [](const json& b) { EXPECT_EQ(b.value("numeric_editor_may_be_open", false), true); }},
        {"an editor with two fields", {.faults = {SendLevelEditorFault::twoFields}}, live, "C", "readback_unavailable",
         "The acquired numeric editor window and unique field were not proved.", 4, true,
         [](const json& b) {
             // With two fields the right one cannot be told apart, so no text is written, no
             // Escape is sent and the editor stays open; the answer has to say so.
             EXPECT_EQ(b.value("numeric_editor_may_be_open", false), true);
             ASSERT_TRUE(b.contains("ui_effects"));
             EXPECT_EQ(b["ui_effects"]["changed"], json({"numeric_editor_window"}));
             EXPECT_EQ(b["ui_effects"]["restoration"], "not_restored");
         }},
        {"the knob moves between the clicks", {.faults = {SendLevelEditorFault::knobMoves}}, live, "C",
         "stale_snapshot", "The exact knob frame, hit or custody changed before editor acquisition.", 2, false},
        {"play starts as the editor opens", {.faults = {SendLevelEditorFault::playOnOpen}}, live, "C",
         "stale_snapshot", "The deciding exact editor field or expected level changed.", 4, true,
         [](const json& b) { EXPECT_EQ(b.value("numeric_editor_may_be_open", false), true); }},
        {"a mouse-up that fails once",
         {},
         [](LevelSim& f) {
             auto m = f.s.mouse();
             auto live = m.prepareMouseClick;
             // The flag is shared by every click this runtime prepares, so exactly one release
             // fails in the whole run. A flag per click would also fail the second click's
             // release.
             m.prepareMouseClick = [live, failed = std::make_shared<bool>(false)](double x, double y, std::int64_t n) {
                 auto click = live(x, y, n);
                 if (click) {
                     auto up = click->postUp;
                     click->postUp = [up, failed] {
                         // Sets the flag and returns false in one expression, without calling the
                         // real release. The log therefore holds the first press and the retried
                         // release, two events, and the second click is never begun.
                         if (!*failed) return !(*failed = true); // the first release is not accepted
                         return up();
                     };
                 }
                 return click;
             };
             return m;
         },
         "C", "readback_unavailable", "Numeric editor paired release was not accepted.", 2, false,
         [](const json& b) { EXPECT_EQ(b.value("mouse_up_retry_released", false), true); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelSim f(c.scene);
        auto body = f.run("-95.0", "-6", c.mouse(f));
        EXPECT_EQ(body.value("state", ""), c.state) << body.dump();
        // The code travels under "reason" in State B and under "error" in State C, so the table's
        // single column is compared with a different key for each.
        if (std::string(c.state) == "B") {
            EXPECT_EQ(body.value("reason", ""), c.error);
            EXPECT_EQ(body.value("write_attempted", false), true);
        } else {
            EXPECT_EQ(body.value("error", ""), c.error);
            EXPECT_EQ(body.value("write_attempted", true), false);
        }
        EXPECT_EQ(body.value("hint", ""), c.hint);
        EXPECT_EQ(f.s.mouseEvents().size(), c.mouseEvents);
        EXPECT_EQ(f.editorOpen(), c.editorLeftOpen);
        EXPECT_EQ(f.send().level, 91) << "no fault lets the level change";
        // Escape only ever to Logic Pro's process, and only to abandon an editor whose text did not take.
        std::vector<std::string> escapes;
        // Looks through everything posted to the desktop, not only what reached Logic Pro, so an
        // Escape sent through the event tap or to another process would show up under its own
        // label.
        for (const auto& posted : f.s.host->desktop()->postedEvents())
            if (const auto* key = std::get_if<platform::KeyboardEvent>(&posted.event); key && key->virtualKey == 53)
                escapes.push_back(posted.tap ? "tap" : posted.pid == f.s.app().pid() ? "logic" : "elsewhere");
        const bool abandoned = std::string(c.state) == "B";
        // State B expects exactly two events with this key, both sent to Logic Pro's process.
        // State C expects none, even in the cases where the editor stays open.
        const std::vector<std::string> expectedEscapes =
            abandoned ? std::vector<std::string>{"logic", "logic"} : std::vector<std::string>{};
        EXPECT_EQ(escapes, expectedEscapes);
        // Cases without extra checks leave this empty, and calling an empty std::function throws.
        if (c.more) c.more(body);
    }
}

// Focus moving to the strip between the clicks does not stop the write. It succeeds, and the
// answer lists the change as not restored, since focus is not put back.
TEST(SendLevelWrite, AFirstClickThatFocusesTheStripIsReportedAndAccepted) {
    LevelSim f({.focusStrip = true});
    auto body = f.run("-95", "-6.0");
    EXPECT_EQ(body.value("state", ""), "A") << body.dump();
    ASSERT_TRUE(body.contains("ui_effects"));
    EXPECT_EQ(body["ui_effects"]["changed"], json({"keyboard_focus"}));
    EXPECT_EQ(body["ui_effects"]["restoration"], "not_restored");
    EXPECT_EQ(f.send().levelText, "-95.0");
}

// Goes through the channel's execute, where the caller passes no mouse. The four events in the
// simulator's log show that the channel supplied its own and completed the double click.
TEST(SendLevelWrite, TheChannelRowPassesItsObservationMouse) {
    LevelSim f;
    auto channel = f.s.channel();
    // Held by the test itself, since run() and its scope are not used here.
    AXMixerStripBinding::HeldBindingScope scope(f.source);
    auto result = channel->execute("mixer.set_send_level_verified",
                                   {{"ordinal", std::to_string(f.ordinal)}, {"level_db", "-95.0"},
                                    {"expected_current", "-6.0"}});
    auto body = json::parse(result.text, nullptr, false);
    EXPECT_EQ(body.value("state", ""), "A") << result.text;
    EXPECT_EQ(f.send().levelText, "-95.0");
    EXPECT_EQ(f.s.mouseEvents().size(), 4u);
}

} // namespace
} // namespace corvane::mixertest
