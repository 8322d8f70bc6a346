// "track.set_mute", "track.set_solo" and "track.set_arm" through the router on a simulated Logic Pro
// on virtual time: nothing is touched when the button already shows the state, the press rung and
// the key rung land and say so, every guard refusal posts no key, and a toggle that never lands
// (or lands while the transport starts recording) is never State A and forbids a fallback.

#include "TracksFixture.hpp"

namespace corvane::trackstest {
namespace {

// Walks the ladder from doing nothing, through the button press, to the key. Each row arranges the
// simulator so that exactly one rung can succeed, and the reported action must name that rung.
TEST(HeaderButtons, LandsOnTheCheapestRungAndReportsIt) {
    struct Case {
        std::string name, op, part;
        bool startOn;
        bool ignorePressOnce;
        std::string action;
        std::vector<std::string> keys;
    };
    // The rows with a key swallow the first button press only. An empty key list demands that no
    // key was sent at all, so a press that works must not be followed by a needless key.
    const std::vector<Case> cases{
        {"already on", "track.set_mute", "mute", true, false, "no-op", {}},
        {"press", "track.set_mute", "mute", false, false, "press", {}},
        {"press solo", "track.set_solo", "solo", false, false, "press", {}},
        {"mute key", "track.set_mute", "mute", false, true, "keyboard-mute", {"key 46 down"}},
        {"solo key", "track.set_solo", "solo", false, true, "keyboard-solo", {"key 1 down"}},
        {"arm chord", "track.set_arm", "arm", false, true, "keyboard-arm", {"key 14 down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        const auto id = s.track(1).id;
        s.app().mutate([&](simlogic::Model& m) {
            // All three flags get the same start value, so a row needs no choice of its own for
            // the button it tests.
            for (auto& t : m.tracks)
                if (t.id == id) t.mute = t.solo = t.arm = c.startOn;
        });
        // The count of 1 uses up the swallowing on the first press, which is enough to push the
        // operation on to the key rung.
        if (c.ignorePressOnce) s.app().ignoreAction(s.key(1, c.part), "AXPress", 1);
        const auto pressesBefore = s.presses();
        auto r = s.route(c.op, {{"index", "1"}, {"enabled", "true"}});
        ASSERT_TRUE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "A");
        EXPECT_EQ(r["action"], c.action);
        EXPECT_EQ(r["observed"], true);
        EXPECT_EQ(r["track"], 1);
        EXPECT_EQ(r["verification_source"], "ax_value");
        // Compares the full list, so a second key down, which would toggle the button back, fails
        // the case.
        EXPECT_EQ(s.keysDown(), c.keys);
        auto t = s.track(1);
        EXPECT_TRUE(c.part == "mute" ? t.mute : c.part == "solo" ? t.solo : t.arm);
        // The button already shows the wanted state. A press would turn it off, so not even one is
        // allowed.
        if (c.action == "no-op") {
            EXPECT_EQ(s.presses(), pressesBefore);
        }
        // A key acts on the selected track and not on a given button, so the target must have been
        // selected for the key to reach it.
        if (!c.keys.empty()) {
            EXPECT_TRUE(t.selected) << "the key went to the exclusively selected track";
        }
    }
}

// Covers the off direction first and then texts that are neither true nor false. Those must be
// refused before anything is pressed, and not be read as off.
TEST(HeaderButtons, TurnsOffWithEnabledFalseAndRefusesOtherTexts) {
    SimTracks s;
    const auto id = s.track(0).id;
    s.app().mutate([&](simlogic::Model& m) {
        for (auto& t : m.tracks)
            if (t.id == id) t.mute = true;
    });
    auto off = s.route("track.set_mute", {{"index", "0"}, {"enabled", "false"}});
    EXPECT_EQ(off["state"], "A") << s.last.text;
    EXPECT_FALSE(s.track(0).mute);

    // Taken after the successful switch-off, so that its press is not held against the refused
    // calls.
    const auto presses = s.presses();
    // The empty text is refused too, although leaving the parameter out altogether means on, as
    // the tests further down rely on.
    for (std::string bad : {"TRUE", "1", "yes", ""}) {
        auto r = s.route("track.set_mute", {{"index", "0"}, {"enabled", bad}});
        EXPECT_FALSE(s.last.isSuccess()) << bad;
        EXPECT_EQ(r["error"], "invalid_params") << bad;
    }
    EXPECT_EQ(s.presses(), presses);
    EXPECT_FALSE(s.track(0).mute);
}

// Calls the channel's function directly instead of going through the router, so the plain message
// can be compared word for word.
TEST(HeaderButtons, BadIndexAnswersThePlainMessages) {
    SimTracks s;
    struct Case {
        ChannelParams params;
        std::string text;
    };
    // The first four rows fail because the index is not a whole number. The last two, -1 and 99,
    // are valid numbers and fail later, when no Mute button is found for them, so their message
    // names the track.
    const std::vector<Case> cases{
        {{}, "Missing or invalid 'index' parameter"},
        {{{"index", ""}}, "Missing or invalid 'index' parameter"},
        {{{"index", "one"}}, "Missing or invalid 'index' parameter"},
        {{{"index", "1.5"}}, "Missing or invalid 'index' parameter"},
        {{{"index", "-1"}}, "Cannot find Mute button on track -1"},
        {{{"index", "99"}}, "Cannot find Mute button on track 99"},
    };
    auto direct = s.channel->runtime().setTrackToggle;
    for (const auto& c : cases) {
        auto r = direct(c.params, "Mute");
        EXPECT_FALSE(r.isSuccess());
        EXPECT_EQ(r.text, c.text);
    }
    // Needs no baseline, as nothing in this test has a valid target and so the total stays at
    // zero.
    EXPECT_EQ(s.presses(), 0u);
}

// Makes the button press useless, so the key rung is reached, and then breaks one condition that a
// key needs. Each refusal must name its cause in a field of its own and leave the keyboard
// untouched.
TEST(HeaderButtons, EveryGuardRefusalPostsNoKey) {
    struct Case {
        std::string name, op, part;
        std::function<void(SimTracks&)> arrange;
        std::string error, extraKey, extraValue;
    };
    // The four arm rows break the key settings in different ways: a letter after the digits, one
    // unknown modifier beside a known one, a list with no modifier in it, and 65536, one above the
    // largest 16-bit number.
    const std::vector<Case> cases{
        {"text field focused", "track.set_mute", "mute",
         [](SimTracks& s) { ASSERT_TRUE(s.app().editTrackName("Keys")); }, "unsafe_focus_for_synthetic_key",
         "focus_guard", "AXTextField"},
        {"not frontmost", "track.set_solo", "solo",
         [](SimTracks& s) {
             // Both steps are needed. With another process in front but activation working, Logic
             // Pro could simply be brought forward again.
             s.host->desktop()->setActivationBehaviour(simlogic::ActivationBehaviour::fail);
             s.host->desktop()->setFrontmost(101);
         },
         "logic_not_frontmost", "frontmost_error", "logic_not_frontmost"},
        {"not exclusive", "track.set_mute", "mute",
         [](SimTracks& s) {
             // Makes the selection of another track unreadable. A failed read must not count as
             // deselected, because the key might then act on two tracks.
             auto other = s.app().element(s.key(0, ""));
             ASSERT_TRUE(other);
             s.host->tree()->forceStatus(
                 {platform::AXCall::copyAttributeValue, *other, "AXSelected", platform::AXError::cannotComplete, {}});
         },
         "selection_not_exclusive", "selection_error", "selection_not_exclusive"},
        {"bad key code", "track.set_arm", "arm",
         [](SimTracks& s) { s.environment["CORVANE_ARM_KEYCODE"] = " 14x "; }, "arm_key_config_invalid",
         "arm_key_config", "invalid"},
        {"bad modifier", "track.set_arm", "arm",
         [](SimTracks& s) { s.environment["CORVANE_ARM_KEY_MODIFIERS"] = "ctrl, Hyper"; }, "arm_key_config_invalid",
         "arm_key_config", "invalid"},
        {"bare key", "track.set_arm", "arm",
         [](SimTracks& s) { s.environment["CORVANE_ARM_KEY_MODIFIERS"] = " , "; }, "arm_key_config_invalid",
         "arm_key_config", "invalid"},
        {"out of range key", "track.set_arm", "arm",
         [](SimTracks& s) { s.environment["CORVANE_ARM_KEYCODE"] = "65536"; }, "arm_key_config_invalid",
         "arm_key_config", "invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        // The environment is changed first and the channel rebuilt afterwards, so that the new
        // channel works with the altered settings.
        c.arrange(s);
        s.rebuildChannel();
        // Without a count the press stays swallowed for the whole call, so the button can never
        // settle the matter before the guards are asked.
        s.app().ignoreAction(s.key(1, c.part), "AXPress");
        auto r = s.route(c.op, {{"index", "1"}});
        ASSERT_FALSE(s.last.isSuccess()) << s.last.text;
        EXPECT_EQ(r["state"], "C");
        EXPECT_EQ(r["error"], c.error);
        // The general error and this field are checked separately; for the arm rows the field says
        // invalid while the error names the key configuration.
        EXPECT_EQ(r[c.extraKey], c.extraValue);
        EXPECT_EQ(r["fallback_unsafe"], true) << "the press rung already ran";
        EXPECT_NE(r["hint"].get<std::string>().find("the key was NOT posted"), std::string::npos);
        EXPECT_TRUE(s.keysDown().empty());
    }
}

// All rungs run and none takes effect. The answer must be an error that forbids a fallback, since
// presses and keys have already gone out and a late one could still land.
TEST(HeaderButtons, NeverLandedIsNotStateAAndNamesAComposingInputSource) {
    struct Case {
        std::string name, op, part, inputSource;
        std::size_t keys;
        bool noteExpected;
    };
    // Each row must send three keys and no more. Only the Korean input source composes characters,
    // so only that row may carry the note about it.
    const std::vector<Case> cases{
        {"mute ignored", "track.set_mute", "mute", "com.apple.keylayout.US", 3, false},
        {"arm ignored", "track.set_arm", "arm", "com.apple.keylayout.US", 3, false},
        {"korean", "track.set_mute", "mute", "com.apple.inputmethod.Korean.2SetKorean", 3, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimTracks s;
        // Set before the call, because the input source decides whether the posted keys reach
        // Logic Pro as shortcuts.
        s.host->desktop()->setCurrentInputSource(c.inputSource);
        // The Korean case ignores only the press: the keys arrive as composed characters and miss.
        s.app().ignoreAction(s.key(1, c.part), "AXPress", c.noteExpected ? std::optional<int>(1) : std::nullopt);
        auto r = s.route(c.op, {{"index", "1"}});
        ASSERT_FALSE(s.last.isSuccess());
        EXPECT_EQ(r["state"], "C");
        EXPECT_EQ(r["error"], "ax_write_failed");
        EXPECT_EQ(r["fallback_unsafe"], true);
        EXPECT_EQ(s.keysDown().size(), c.keys);
        const std::string hint = r["hint"];
        // Checks presence and absence alike, so the note must not show up for a plain keyboard
        // layout either.
        EXPECT_EQ(hint.find("composes characters") != std::string::npos, c.noteExpected) << hint;
        auto t = s.track(1);
        EXPECT_FALSE(c.part == "mute" ? t.mute : t.arm);
    }
}

// Arming is tied to the transport: if recording has begun, or if that cannot be ruled out, the
// answer must not claim success, whatever the Arm button shows.
TEST(HeaderButtons, ArmFailsClosedOnTheTransport) {
    {
        SCOPED_TRACE("the chord starts recording");
        SimTracks s;
        s.app().mutate([](simlogic::Model& m) { m.ui.armKey = simlogic::InterfaceState::ArmKey::startsRecording; });
        // The swallowed press forces the chord, which in this scene starts recording instead of
        // arming.
        s.app().ignoreAction(s.key(1, "arm"), "AXPress");
        auto r = s.route("track.set_arm", {{"index", "1"}});
        EXPECT_EQ(r["error"], "ax_write_failed") << s.last.text;
        EXPECT_EQ(r["recording_started"], true);
        EXPECT_TRUE(s.model().transport.recording);
        EXPECT_EQ(s.keysDown().size(), 3u) << "three chords at most, none of which armed the track";
    }
    {
        SCOPED_TRACE("the Record button cannot be read after the press landed");
        SimTracks s;
        // The Arm press itself works here. Only the check of the transport afterwards fails, so
        // the track ends up armed while the answer is still an error.
        s.app().vanish("controlbar/record");
        auto r = s.route("track.set_arm", {{"index", "1"}});
        EXPECT_EQ(r["error"], "transport_state_unknown") << s.last.text;
        EXPECT_EQ(r["transport_state"], "unknown");
        EXPECT_TRUE(s.track(1).arm);
    }
}

TEST(HeaderButtons, LatePressLandsAsPressAndAValueOtherThanZeroOrOneIsUnknown) {
    {
        SCOPED_TRACE("the press shows after its budget but before the key rung");
        SimTracks s;
        s.app().ignoreAction(s.key(1, "mute"), "AXPress", 1);
        const auto id = s.track(1).id;
        // The router's own press is swallowed, and the mute is set 300000 microseconds, or 0.3
        // seconds, later as if that press had been slow. The value must be read once more before a
        // key goes out, since a key would then turn the mute off again.
        s.time->at(s.time->micros + 300000, [&s, id] {
            s.app().mutate([id](simlogic::Model& m) {
                for (auto& t : m.tracks)
                    if (t.id == id) t.mute = true;
            });
        });
        auto r = s.route("track.set_mute", {{"index", "1"}});
        EXPECT_EQ(r["state"], "A") << s.last.text;
        // A late landing is credited to the press, not to the key that was never posted.
        EXPECT_EQ(r["action"], "press");
        EXPECT_TRUE(s.keysDown().empty());
    }
    {
        SCOPED_TRACE("a Mute value of 2 is never read as on");
        SimTracks s;
        auto mute = s.app().element(s.key(1, "mute"));
        ASSERT_TRUE(mute);
        // Overrides only what the button reports and leaves the model alone. The reader is then
        // called directly and must give no value, as 2 is neither on nor off.
        s.host->tree()->setReadHandler(*mute, "AXValue", [] { return platform::AXValue(2); });
        EXPECT_EQ(AccessibilityChannel::readHeaderButtonValue(*mute, s.logic->ax), std::nullopt);
    }
}

} // namespace
} // namespace corvane::trackstest
