// The record-arm chord the environment configures: defaults, accepted spellings, and every junk
// value refused by name rather than replaced by the default.

#include <gtest/gtest.h>

#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {
namespace {

using Chord = AccessibilityChannel::ArmChord;
using Error = AccessibilityChannel::ArmKeyConfigError;

// Unset variables give key 14 with 0x60000, and each variable is replaced independently. An empty
// value differs from an unset one: an empty key code is an error, while an empty modifier list
// means a chord without modifiers.
TEST(ArmChord, ParsesTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        std::optional<Chord> chord;
        std::optional<Error> error;
    };
    // Spaces and tabs around a key code are trimmed, a newline is not. Modifiers ignore case and
    // empty entries, and ctrl and control set the same bit, so naming both still gives 0x40000. An
    // unknown modifier is reported in lower case, and a bad key code is reported before a bad
    // modifier.
    const std::vector<Case> cases{
        {{}, Chord{14, 0x60000}, {}},
        {{{"CORVANE_ARM_KEYCODE", "  15\t"}}, Chord{15, 0x60000}, {}},
        {{{"CORVANE_ARM_KEYCODE", "+15"}}, Chord{15, 0x60000}, {}},
        {{{"CORVANE_ARM_KEYCODE", "-0"}}, Chord{0, 0x60000}, {}},
        {{{"CORVANE_ARM_KEYCODE", ""}}, {}, Error{Error::Kind::invalidKeyCode, ""}},
        {{{"CORVANE_ARM_KEYCODE", "-1"}}, {}, Error{Error::Kind::invalidKeyCode, "-1"}},
        {{{"CORVANE_ARM_KEYCODE", "65536"}}, {}, Error{Error::Kind::invalidKeyCode, "65536"}},
        {{{"CORVANE_ARM_KEYCODE", "0x0E"}}, {}, Error{Error::Kind::invalidKeyCode, "0x0E"}},
        {{{"CORVANE_ARM_KEYCODE", "15\n"}}, {}, Error{Error::Kind::invalidKeyCode, "15\n"}},
        {{{"CORVANE_ARM_KEY_MODIFIERS", ", ,Shift ,  CMD"}}, Chord{14, 0x120000}, {}},
        {{{"CORVANE_ARM_KEY_MODIFIERS", "ctrl,control"}}, Chord{14, 0x40000}, {}},
        {{{"CORVANE_ARM_KEY_MODIFIERS", "option"}}, Chord{14, 0x80000}, {}},
        {{{"CORVANE_ARM_KEY_MODIFIERS", ""}}, Chord{14, 0}, {}},
        {{{"CORVANE_ARM_KEY_MODIFIERS", "shift,Hyper"}}, {}, Error{Error::Kind::unknownModifier, "hyper"}},
        {{{"CORVANE_ARM_KEYCODE", "x"}, {"CORVANE_ARM_KEY_MODIFIERS", "hyper"}}, {},
         Error{Error::Kind::invalidKeyCode, "x"}},
    };
    for (const auto& c : cases) {
        auto parsed = AccessibilityChannel::armChordFromEnvironment(c.env);
        // A row must fill either chord or error, because the other branch dereferences error
        // unchecked.
        if (c.chord) {
            ASSERT_TRUE(parsed.has_value());
            EXPECT_EQ(*parsed, *c.chord);
        } else {
            ASSERT_FALSE(parsed.has_value());
            EXPECT_EQ(parsed.error(), *c.error);
        }
    }
}

TEST(ArmChord, ComposingInputSourceNote) {
    EXPECT_EQ(AccessibilityChannel::inputSourceComposingHint(std::nullopt), "");
    EXPECT_EQ(AccessibilityChannel::inputSourceComposingHint(std::string("com.apple.keylayout.ABC")), "");
    auto note = AccessibilityChannel::inputSourceComposingHint(std::string("com.apple.inputmethod.Korean.2SetKorean"));
    // The note starts with a space so it can follow another sentence; rfind from position 0 tests
    // for a prefix.
    EXPECT_EQ(note.rfind(" The active macOS input source is 'com.apple.inputmethod.Korean.2SetKorean'", 0), 0u);
}

} // namespace
} // namespace corvane
