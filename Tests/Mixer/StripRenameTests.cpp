// "mixer.rename_exact" on a simulated host: the committed name read back byte for byte, refusals
// as a table of scenes and faults (State C before the first mouse-down, State B after it, as the
// application's event log shows), and the held strip's name-field click.

#include "MixerFixture.hpp"

#include "Corvane/Accessibility/WriteContinuation.hpp"
#include "Support/GateHoldingRequest.hpp"

namespace corvane::mixertest {
namespace {

// The tests compare the result's `hint` with these texts for equality, so a rewording in the
// channel has to be repeated here. The State C table expects kRow1 to kRow3, the State B table the
// other six.
const char* const kRow1 = "An observed physical Mixer source and valid exact name bytes are required.";
const char* const kRow2 = "The same physical source does not have the exact expected name.";
const char* const kRow3 =
    "Stopped transport, safe focus and the exact name field geometry must be observable.";
const char* const kRow4 = "The held name field or operation authority changed before editor acquisition.";
const char* const kRow5 = "The name-field click was not acknowledged.";
const char* const kRow7 = "Source custody changed while acquiring its editor.";
const char* const kRow8 = "No owned editable name field was observed; no value was written.";
const char* const kRow10 =
    "The attempted editor value was not independently readable under the same custody.";
const char* const kRow12 = "The committed name was not verified; do not retry or synthesize an inverse.";

// Runs one rename under a held binding and keeps the raw result in `last`, because the tests check
// its success flag as well as the parsed JSON body.
struct Rename : SimMixer {
    using SimMixer::SimMixer;
    ChannelResult last;
    json run(const ChannelParams& params, std::optional<AXMixerStripBinding::Binding> held,
             std::optional<AXMouseHelper::Runtime> poster = std::nullopt) {
        // The scope has to be alive while renameStripExact runs, as the held binding is not among
        // its arguments. Passing nullopt is how the "no held strip" row gets its refusal.
        AXMixerStripBinding::HeldBindingScope scope(std::move(held));
        last = AccessibilityChannel::renameStripExact(params, *logic, poster.value_or(mouse()),
                                                      [] { return true; });
        return body(last);
    }
};

TEST(StripRename, CommitsExactBytesThroughTheEditor) {
    Rename s;
    // Each \xC3\xA9 pair is one accented letter in UTF-8, and the name ends in a space. Trimming
    // or renormalising anywhere on the way to the track would therefore break the equality checks
    // below.
    const std::string name = "Bass \xC3\xA9t\xC3\xA9 ";
    auto r = s.run({{"name", name}, {"expected_name", "Bass"}}, s.bind("Bass"));
    ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
    EXPECT_EQ(r["state"], "A") << r.dump();
    EXPECT_EQ(r["observed"], name);
    EXPECT_EQ(r["before"], "Bass");
    EXPECT_EQ(r["verify_source"], "ax_same_physical_mixer_name");
    EXPECT_EQ(r["reread_required"], true);
    EXPECT_EQ(r["write_attempted"], true);
    EXPECT_EQ(r["coupling_qualified"], false);
    EXPECT_EQ(r["focus_restoration"], "not_restored");
    EXPECT_EQ(s.app().snapshot().tracks[0].name, name) << "byte for byte, trailing space kept";
    EXPECT_EQ(s.mouseEvents().size(), 4u) << "one double click: two downs and two ups";
    EXPECT_EQ(*s.sleptMicros, 40000u)
        << "the pause between the clicks; editor and commit seen on the first poll";

    // The same name again is a no-op that posts nothing.
    Rename n;
    auto noop = n.run({{"name", "Bass"}, {"expected_name", "Bass"}}, n.bind("Bass"));
    EXPECT_EQ(noop["state"], "A");
    EXPECT_EQ(noop["via"], "no-op");
    EXPECT_EQ(noop["write_attempted"], false);
    EXPECT_EQ(noop["focus_restoration"], "not_attempted");
    EXPECT_TRUE(n.mouseEvents().empty());
}

// Each row gets a fresh host and must be refused with no mouse event and no attribute write. State
// and error are the same for all rows, so the hint and `before` are what tell the causes apart.
TEST(StripRename, RefusalsBeforeAnyEvent) {
    struct Case {
        const char* name;
        ChannelParams params;
        std::function<void(simlogic::Model&)> scene;
        bool held;
        const char* hint;
        // The strip's name as the refusal reports it. It is null for the kRow1 rows and for the
        // blocking dialog; the other rows expect the name even though nothing was written.
        json before;
    };
    const ChannelParams ok{{"name", "Lead"}, {"expected_name", "Bass"}};
    // Builds a scene change that ties the fault to the first track. The id is read inside the
    // inner lambda because it is known only once the scene's model exists.
    auto withFault = [](simlogic::MixerFaultKind kind) {
        return [kind](simlogic::Model& m) { m.mixer.faults.push_back({kind, m.tracks[0].id}); };
    };
    // The parameter rows pin an exact key set: a third key is refused just like a missing one.
    // "Bass " against "Bass" shows that the comparison does not trim. "Cafe\xCC\x81" is an e plus
    // a combining accent while the track holds the single-character form, so the two look alike
    // but differ in bytes and must not match.
    const Case cases[] = {
        {"extra key",
         {{"name", "Lead"}, {"expected_name", "Bass"}, {"index", "0"}},
         {},
         true,
         kRow1,
         nullptr},
        {"missing key", {{"name", "Lead"}}, {}, true, kRow1, nullptr},
        {"empty name", {{"name", ""}, {"expected_name", "Bass"}}, {}, true, kRow1, nullptr},
        {"tab in name", {{"name", "Le\tad"}, {"expected_name", "Bass"}}, {}, true, kRow1, nullptr},
        {"129 characters",
         {{"name", std::string(129, 'x')}, {"expected_name", "Bass"}},
         {},
         true,
         kRow1,
         nullptr},
        {"no held strip", ok, {}, false, kRow1, nullptr},
        {"expected with a trailing space",
         {{"name", "Lead"}, {"expected_name", "Bass "}},
         {},
         true,
         kRow2,
         "Bass"},
        {"expected in another normalisation",
         {{"name", "Lead"}, {"expected_name", "Cafe\xCC\x81"}},
         [](simlogic::Model& m) { m.tracks[0].name = "Caf\xC3\xA9"; },
         true,
         kRow2,
         "Caf\xC3\xA9"},
        {"two Name fields", ok, withFault(simlogic::MixerFaultKind::duplicateNameField), true, kRow2, "Bass"},
        {"transport playing", ok, [](simlogic::Model& m) { m.transport.playing = true; }, true, kRow3,
         "Bass"},
        {"name field without width", ok, withFault(simlogic::MixerFaultKind::nameFieldZeroWidth), true, kRow3,
         "Bass"},
        {"focus in another text field", ok,
         [](simlogic::Model& m) {
             // Puts an edit in progress on the second track, not on the held strip. The expected
             // `before` is still "Bass", so this refusal comes with the strip's name already read.
             m.ui.focusedField = "track/" + std::to_string(m.tracks[1].id) + "/name";
             m.ui.editBuffer = m.tracks[1].name;
         },
         true, kRow3, "Bass"},
        {"blocking dialog", ok,
         [](simlogic::Model& m) {
             // With this dialog up the row expects kRow2 with a null `before`, unlike the other
             // kRow2 rows, which report the name they found.
             m.dialogs.push_back({0, {}, "Alert", true, {"OK"}, "OK", false, ""});
         },
         true, kRow2, nullptr},
    };
    for (const auto& c : cases) {
        Rename s(mixerScene(c.scene));
        std::optional<AXMixerStripBinding::Binding> held;
        // Binds by the first track's current name instead of a fixed "Bass", since the
        // normalisation row renames that track in its scene.
        if (c.held)
            held = s.bind(s.app().snapshot().tracks[0].name);
        // Cleared after binding, so that the write count checked at the end covers the rename
        // alone.
        s.tree().resetCalls();
        auto r = s.run(c.params, held);
        EXPECT_FALSE(s.last.isSuccess()) << c.name;
        EXPECT_EQ(r["state"], "C") << c.name << r.dump();
        EXPECT_EQ(r["error"], "stale_target_reference") << c.name;
        EXPECT_EQ(r["hint"], c.hint) << c.name;
        EXPECT_EQ(r["before"], c.before) << c.name;
        EXPECT_EQ(r["write_attempted"], false) << c.name;
        EXPECT_EQ(r["focus_restoration"], "not_attempted") << c.name;
        EXPECT_TRUE(s.mouseEvents().empty()) << c.name;
        EXPECT_EQ(s.tree().callCount(platform::AXCall::setAttributeValue), 0u) << c.name;
    }
}

// Once a mouse-down has been tried the result is State B, with `write_attempted` true, even where
// the track's name did not change. The rows stop the operation at successive stages, from the
// first click to the commit.
TEST(StripRename, RefusalsAfterTheFirstMouseDownAreStateB) {
    struct Case {
        const char* name;
        std::optional<simlogic::MixerFaultKind> fault;
        // Takes the fixture because the altered callbacks act on that row's own host. An empty
        // function means the fixture's normal mouse is used.
        std::function<AXMouseHelper::Runtime(Rename&)> poster;
        const char* hint;
        // Counts downs and ups together: 0 when the first down fails, 2 when the operation stops
        // between the clicks, 4 once the double click is complete.
        std::size_t mouseEvents;
    };
    // Keeps the live preparation and replaces just the down, so nothing reaches the event log. The
    // row still expects `write_attempted` to be true: a failed attempt counts as an attempt.
    auto failingDown = [](Rename& s) {
        auto m = s.mouse();
        auto live = m.prepareMouseClick;
        m.prepareMouseClick = [live](double x, double y, std::int64_t n) {
            auto p = live(x, y, n);
            if (p)
                p->postDown = [] { return false; };
            return p;
        };
        return m;
    };
    // Swaps the strip for a new one while click 2 is being prepared, after click 1 was posted in
    // full. The expected count of 2 holds only if custody is checked again between preparing a
    // click and posting it.
    auto replaceBetweenClicks = [](Rename& s) {
        auto m = s.mouse();
        auto live = m.prepareMouseClick;
        // The callback outlives this helper, so it keeps a pointer to the fixture. The fixture has
        // to outlive the poster, which the loop below ensures by declaring it first.
        auto* host = &s;
        m.prepareMouseClick = [live, host](double x, double y, std::int64_t n) {
            auto p = live(x, y, n);
            if (p && n == 2)
                host->app().replace(host->strip("Bass"));
            return p;
        };
        return m;
    };
    // The name field moves a quarter point, still under the pointer, just before click `n` is posted.
    auto nudgeBefore = [](std::int64_t click) {
        // Captures `click` by value because the returned lambda runs after nudgeBefore has
        // returned.
        return [click](Rename& s) {
            auto m = s.mouse();
            auto live = m.prepareMouseClick;
            auto* host = &s;
            m.prepareMouseClick = [live, host, click](double x, double y, std::int64_t n) {
                auto p = live(x, y, n);
                if (p && n == click)
                    host->app().mutate([](simlogic::Model& model) {
                        // A hit test at the pointer would still find the field after so small a
                        // move, so the refusal depends on comparing the geometry itself.
                        model.mixer.faults.push_back({simlogic::MixerFaultKind::nameFieldNudged, std::nullopt});
                    });
                return p;
            };
            return m;
        };
    };
    auto loseFocusWhilePolling = [](Rename& s) {
        auto m = s.mouse();
        auto* host = &s;
        m.sleepMicros = [host](std::uint32_t micros) {
            // 50000 is the editor poll's sleep and 40000 the pause between the clicks, so focus is
            // lost during polling and not between clicks. If the poll interval changes, this
            // condition stops matching and the row would end in kRow8 instead of kRow7.
            if (micros == 50000)
                host->app().setFrontmost(false);
        };
        return m;
    };
    using K = simlogic::MixerFaultKind;
    // The focus-loss row also uses editorNeverOpens: an editor found on the first poll would leave
    // no sleep in which to lose focus.
    const Case cases[] = {
        {"mouse-down not posted", std::nullopt, failingDown, kRow5, 0},
        {"strip replaced before the second click", std::nullopt, replaceBetweenClicks, kRow4, 2},
        {"name field nudged before the second click", std::nullopt, nudgeBefore(2), kRow4, 2},
        {"editor never opens", K::editorNeverOpens, {}, kRow8, 4},
        {"focus lost while acquiring", K::editorNeverOpens, loseFocusWhilePolling, kRow7, 4},
        {"editor ignores the value", K::editorIgnoresWrites, {}, kRow10, 4},
        {"Return ignored", K::editorIgnoresReturn, {}, kRow12, 4},
    };
    for (const auto& c : cases) {
        Rename s(mixerScene([&](simlogic::Model& m) {
            if (c.fault)
                m.mixer.faults.push_back({*c.fault, std::nullopt});
        }));
        auto held = s.bind("Bass");
        auto poster = c.poster ? std::optional(c.poster(s)) : std::nullopt;
        auto r = s.run({{"name", "Lead"}, {"expected_name", "Bass"}}, held, poster);
        // State B still carries the success flag, unlike State C, so a caller has to read `state`
        // to learn that the rename was not verified.
        EXPECT_TRUE(s.last.isSuccess()) << c.name;
        EXPECT_EQ(r["state"], "B") << c.name << r.dump();
        EXPECT_EQ(r["reason"], "readback_unavailable") << c.name;
        EXPECT_EQ(r["hint"], c.hint) << c.name;
        EXPECT_EQ(r["write_attempted"], true) << c.name;
        EXPECT_EQ(r["focus_restoration"], "not_restored") << c.name;
        EXPECT_EQ(r["before"], "Bass") << c.name;
        EXPECT_EQ(s.mouseEvents().size(), c.mouseEvents) << c.name;
        EXPECT_EQ(s.app().snapshot().tracks[0].name, "Bass") << c.name << ": nothing was committed";
    }
    // The editor that never opens is polled ten times, 50 ms apart.
    Rename slow(mixerScene([](simlogic::Model& m) {
        m.mixer.faults.push_back({K::editorNeverOpens, std::nullopt});
    }));
    slow.run({{"name", "Lead"}, {"expected_name", "Bass"}}, slow.bind("Bass"));
    // One click pause plus ten polls gives 40000 + 500000 = 540000 microseconds. Changing the
    // pause, the interval or the number of polls changes this sum.
    EXPECT_EQ(*slow.sleptMicros, 40000u + 10 * 50000u);
}

TEST(StripRename, ChannelRowRunsTheRenameWithHelpReadsRefused) {
    Rename s;
    auto ch = s.channel();
    // execute takes no binding, so the test opens the scope itself and keeps it open across the
    // call.
    AXMixerStripBinding::HeldBindingScope scope(s.bind("Bass"));
    auto r = body(ch->execute("mixer.rename_exact", {{"name", "Lead"}, {"expected_name", "Bass"}}));
    EXPECT_EQ(r["state"], "A") << r.dump();
    EXPECT_EQ(s.app().snapshot().tracks[0].name, "Lead");
    const auto calls = s.tree().calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const auto& c) { return c.name == "AXHelp"; }), 0)
        << "the channel's guard refuses every AXHelp read during the rename";
}

// Keyboard focus on Bass's strip, the only selected track, so that a held association can be acquired.
simlogic::Model focusedBassScene() {
    return mixerScene([](simlogic::Model& m) {
        // Clears the selection on every track not named "Bass". The strip focus is left empty here
        // and is set by association() once the host is running.
        for (auto& t : m.tracks) t.selected = t.name == "Bass";
        m.mixer.focusedStrip = std::nullopt;
    });
}

// A held association acquired on the scene, or (for `held` false) one that was never acquired.
std::shared_ptr<AccessibilityChannel::HeldSelectionAssociation> association(SimMixer& s, bool held) {
    // Focus moves to Bass's strip in both variants, so the held and the unheld association differ
    // in nothing but the acquisition.
    s.app().mutate([&](simlogic::Model& m) { m.mixer.focusedStrip = s.track(m, "Bass")->id; });
    if (!held) return std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
    auto acquired = AccessibilityChannel::acquireHeldSelectionAssociation(s.window(), *s.logic, std::nullopt, false,
                                                                          nullptr, std::nullopt, nullptr, std::nullopt);
    // A fatal gtest assertion cannot be used in a function that returns a value. The failure is
    // recorded here, and an empty association is returned so that callers can dereference the
    // pointer.
    EXPECT_TRUE(acquired) << "the scene holds";
    return acquired ? acquired : std::make_shared<AccessibilityChannel::HeldSelectionAssociation>();
}

TEST(HeldStripNameFieldClick, PostsOneClickOnlyWhileEveryProofHolds) {
    corvane::testsupport::GateHoldingRequest request;
    struct Case {
        const char* name;
        // The references let a row alter the call's arguments as well as the host. Each row after
        // the first breaks one condition and leaves the rest as they were.
        std::function<void(SimMixer&, bool& held, bool& stop, std::string& expected, AXElement& focus)> change;
        bool posted;
    };
    const Case cases[] = {
        {"everything holds", [](auto&, bool&, bool&, std::string&, AXElement&) {}, true},
        {"nothing held", [](auto&, bool& held, bool&, std::string&, AXElement&) { held = false; }, false},
        {"stop predicate", [](auto&, bool&, bool& stop, std::string&, AXElement&) { stop = true; }, false},
        {"name differs by one byte", [](auto&, bool&, bool&, std::string& e, AXElement&) { e = "Bas"; }, false},
        {"another focus",
         [](SimMixer& s, bool&, bool&, std::string&, AXElement& f) { f = s.el(s.strip("Keys")); }, false},
        {"transport playing",
         [](SimMixer& s, bool&, bool&, std::string&, AXElement&) { s.app().transportCommand("play"); }, false},
        {"editor open",
         [](SimMixer& s, bool&, bool&, std::string&, AXElement&) {
             s.app().mutate([&](simlogic::Model& m) {
                 m.mixer.editingStrip = m.tracks[0].id;
                 m.mixer.editBuffer = "Bass";
             });
         },
         false},
    };
    for (const auto& c : cases) {
        SimMixer s(focusedBassScene());
        bool held = true;
        bool stop = false;
        std::string expected = "Bass";
        AXElement focus = s.el(s.strip("Bass"));
        // Acquired before the row's change, so the click has to notice the drift by itself;
        // nothing is refused at acquisition.
        auto held0 = association(s, true);
        c.change(s, held, stop, expected, focus);
        auto used = held ? held0 : association(s, false);
        ExactTrackNameAdapter::NameFocusTransport transport{s.mouse(), [] { return true; }};
        bool answer = AccessibilityChannel::clickHeldStripNameField(
            s.bind("Bass"), expected, focus, *s.logic, transport, [&] { return stop; }, *used,
            [] { return true; });
        EXPECT_EQ(answer, c.posted) << c.name;
        // Two events are one down and one up: this path posts a single click, where the rename
        // posts a double click.
        EXPECT_EQ(s.mouseEvents().size(), c.posted ? 2u : 0u) << c.name;
    }

    // A failed mouse-down is not followed by a mouse-up; a failed mouse-up answers false after the down.
    for (bool downFails : {true, false}) {
        SimMixer s(focusedBassScene());
        auto held = association(s, true);
        int downs = 0, ups = 0;
        auto mouse = s.mouse();
        // Replaces the whole prepared click, so the counters are the only record of what was
        // posted. The comma operator counts the call first and then yields its answer. With
        // downFails true the counts end at 1 and 0, with false at 1 and 1, and the click answers
        // false both times because the up fails too.
        mouse.prepareMouseClick = [&](double, double, std::int64_t) {
            return std::optional(AXMouseHelper::PreparedMouseClick{[&] { return ++downs, !downFails; },
                                                                   [&] { return ++ups, false; }});
        };
        ExactTrackNameAdapter::NameFocusTransport transport{mouse, [] { return true; }};
        EXPECT_FALSE(AccessibilityChannel::clickHeldStripNameField(
            s.bind("Bass"), "Bass", s.el(s.strip("Bass")), *s.logic, transport, {}, *held, [] { return true; }));
        EXPECT_EQ(downs, 1);
        EXPECT_EQ(ups, downFails ? 0 : 1);
    }
}

} // namespace
} // namespace corvane::mixertest
