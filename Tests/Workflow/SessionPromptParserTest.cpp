/*
 * Exercises parseSessionIntent, which turns a free-text music prompt into tempo, key, scale, time
 * signature, genre, moods and length, each with a fallback when the prompt gives nothing usable.
 * Most tests loop over a local table of prompts and compare both the extracted value and its entry
 * in the confidence map, which says whether the value came from the prompt, a default or the
 * genre. The prompt is streamed into most failure messages so that the failing row can be found. A
 * few helpers the parser offers are also called directly.
 */
#include "Corvane/Resources/Workflow/SessionPromptParser.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Confidence = std::map<std::string, std::string>;

TEST(SessionPromptParser, WholeIntentOfATypicalPrompt) {
    // Two numbers appear here, and each must go to the unit beside it: 16 to the bars and 110 to
    // the tempo. No metre is named, so 4/4 is expected with the source "default".
    auto intent = parseSessionIntent("16-bar funk in E minor at 110 BPM");
    // The expected value is filled by position, so reordering the struct's fields breaks this
    // line. The empty braces are the mood list, which has no entry in the confidence map even
    // though the other six fields do.
    EXPECT_EQ(intent, (SessionParsedIntent{110, "E", "minor", "4/4", "funk", {}, 16,
                                           Confidence{{"genre", "prompt"},
                                                      {"key", "prompt"},
                                                      {"scale", "prompt"},
                                                      {"tempo_bpm", "prompt"},
                                                      {"time_signature", "default"},
                                                      {"total_bars", "prompt"}}}));
}

TEST(SessionPromptParser, TempoBoundsAndGenreDefaults) {
    struct Case {
        const char* prompt;
        std::int64_t tempo;
        const char* source;
        const char* genre;
    };
    // Tempos from 40 to 240 count, both ends included; 39 for house falls back to that genre's
    // 124. The first number with a unit decides: after 241 is refused, the later valid 120 is not
    // tried and techno's 140 is used. For "trap 140 bpms" the written and fallback tempos are both
    // 140, so the source column alone shows that "bpms" was not accepted. "12345 bpm" must not be
    // read from its last digits.
    for (const auto& c : std::vector<Case>{
             {"lofi beat at 300 bpm", 75, "genre_default", "lo-fi"},
             {"ambient pad", 80, "genre_default", "ambient"},
             {"something nice", 100, "genre_default", "unspecified"},
             {"12345 bpm", 100, "genre_default", "unspecified"},
             {"120bpm", 120, "prompt", "unspecified"},
             {"house at 40 BPM", 40, "prompt", "house"},
             {"house at 39 bpm", 124, "genre_default", "house"},
             {"techno 240 bpm", 240, "prompt", "techno"},
             {"techno 241 bpm then 120 bpm", 140, "genre_default", "techno"},
             {"trap 140 bpms", 140, "genre_default", "trap"},
         }) {
        auto intent = parseSessionIntent(c.prompt);
        EXPECT_EQ(intent.tempoBPM, c.tempo) << c.prompt;
        EXPECT_EQ(intent.confidence.at("tempo_bpm"), c.source) << c.prompt;
        EXPECT_EQ(intent.genre, c.genre) << c.prompt;
        // The genre's source follows from its value, so the table needs no extra column. The
        // std::string conversion matters, because comparing two const char pointers would compare
        // addresses and not text.
        EXPECT_EQ(intent.confidence.at("genre"), std::string(c.genre) == "unspecified" ? "default" : "prompt");
    }
}

TEST(SessionPromptParser, BarsDefaultAndRange) {
    struct Case {
        const char* prompt;
        std::int64_t bars;
        const char* source;
    };
    // The number may touch the word or be parted from it by a space or hyphen, and the word's case
    // is ignored. A length of 0 or 200 is dropped for the default 16 rather than clamped to the
    // nearest allowed value, while 1 and 128 are kept.
    for (const auto& c : std::vector<Case>{{"8-bar loop", 8, "prompt"},
                                           {"8 bars", 8, "prompt"},
                                           {"8bar", 8, "prompt"},
                                           {"1 bar", 1, "prompt"},
                                           {"128 Bars", 128, "prompt"},
                                           {"0 bars", 16, "default"},
                                           {"200 bars", 16, "default"},
                                           {"1000 bars", 16, "default"},
                                           {"barstool", 16, "default"},
                                           {"no length", 16, "default"}}) {
        auto intent = parseSessionIntent(c.prompt);
        EXPECT_EQ(intent.totalBars, c.bars) << c.prompt;
        EXPECT_EQ(intent.confidence.at("total_bars"), c.source) << c.prompt;
    }
}

TEST(SessionPromptParser, KeysAndScales) {
    struct Case {
        const char* prompt;
        const char* key;
        const char* scale;
        bool fromPrompt;
    };
    // Key and scale are read as a pair or not at all, so a bad scale word also discards the key.
    // "in C Major" yields minor, which shows that a capitalised scale word is not matched, while
    // the key letter may have either case and is returned in upper case. One space, tab or hyphen
    // may stand between key and scale, but not two spaces. "begin g major" fails because "in" has
    // to be a word of its own.
    for (const auto& c : std::vector<Case>{{"in E minor", "E", "minor", true},
                                           {"In C Major", "C", "minor", false},
                                           {"in C Major", "C", "minor", false},
                                           {"in bb min", "Bb", "minor", true},
                                           {"in d-maj", "D", "major", true},
                                           {"in f# major", "F#", "major", true},
                                           {"in e♭ major", "Eb", "major", true},
                                           {"in A  minor", "C", "minor", false},
                                           {"in H minor", "C", "minor", false},
                                           {"in g majestic", "C", "minor", false},
                                           {"begin g major", "C", "minor", false},
                                           {"riff in\tA minor", "A", "minor", true}}) {
        auto intent = parseSessionIntent(c.prompt);
        EXPECT_EQ(intent.key, c.key) << c.prompt;
        EXPECT_EQ(intent.scale, c.scale) << c.prompt;
        const char* source = c.fromPrompt ? "prompt" : "default";
        EXPECT_EQ(intent.confidence.at("key"), source) << c.prompt;
        EXPECT_EQ(intent.confidence.at("scale"), source) << c.prompt;
    }
}

TEST(SessionPromptParser, TimeSignatures) {
    struct Case {
        const char* prompt;
        const char* signature;
        bool fromPrompt;
    };
    // An accepted signature is kept as written, so "06/08" is not shortened to 6/8. "123/4" must
    // fall back to 4/4 rather than be read as 23/4 from its tail.
    for (const auto& c : std::vector<Case>{{"a waltz in 3/4", "3/4", true},
                                           {"in 7/8 please", "7/8", true},
                                           {"06/08", "06/08", true},
                                           {"12/16", "12/16", true},
                                           {"3/5", "4/4", false},
                                           {"0/4", "4/4", false},
                                           {"5/32", "4/4", false},
                                           {"123/4", "4/4", false},
                                           {"no metre", "4/4", false}}) {
        auto intent = parseSessionIntent(c.prompt);
        EXPECT_EQ(intent.timeSignature, c.signature) << c.prompt;
        EXPECT_EQ(intent.confidence.at("time_signature"), c.fromPrompt ? "prompt" : "default") << c.prompt;
    }
    // The validator is called directly for malformed shapes: a missing lower number and a second
    // slash are refused.
    EXPECT_FALSE(isValidTimeSignature("3/"));
    EXPECT_FALSE(isValidTimeSignature("3/4/4"));
    EXPECT_TRUE(isValidTimeSignature("1/1"));
}

TEST(SessionPromptParser, GenreOrderMoodsAndWordTables) {
    struct Case {
        const char* prompt;
        const char* genre;
        std::vector<std::string> moods;
    };
    // Genre words also match inside longer words, so "popular" gives pop, whereas moods need whole
    // words and "darker" gives none. "jazz pop" gives pop although jazz is written first. Moods
    // come back in a fixed order and without repeats: "dreamy, dark and warm" becomes dark, warm,
    // dreamy.
    for (const auto& c : std::vector<Case>{{"jazz pop", "pop", {}},
                                           {"pop trap", "pop", {}},
                                           {"film noir techno", "cinematic", {}},
                                           {"popular", "pop", {}},
                                           {"rescue", "cinematic", {}},
                                           {"Boom Bap", "hip hop", {}},
                                           {"darker", "unspecified", {}},
                                           {"dreamy, dark and warm", "unspecified", {"dark", "warm", "dreamy"}},
                                           {"DARK dark Minimal", "unspecified", {"dark", "minimal"}}}) {
        auto intent = parseSessionIntent(c.prompt);
        EXPECT_EQ(intent.genre, c.genre) << c.prompt;
        EXPECT_EQ(intent.mood, c.moods) << c.prompt;
    }
    // The tempo lookup is case-sensitive. It expects the lower-case name the parser returns, and
    // "Hip Hop" gets 100, the same tempo as an unspecified genre.
    EXPECT_EQ(genreDefaultTempo("hip hop"), 88);
    EXPECT_EQ(genreDefaultTempo("Hip Hop"), 100);
    std::vector<std::string> list{"a"};
    appendUnique(list, "a");
    appendUnique(list, "b");
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(SessionPromptParser, AnyLengthOrScriptParses) {
    // A run this long would expose a matcher whose stack use grows with the length of its input.
    const std::string long_(20000, 'x');
    for (const std::string& prompt : {long_ + " 90 bpm", std::string("东京の夜 ٩٠ bpm в ре миноре"), std::string("🎹🎸 8 bars"),
                                     std::string("ÉTÉ in c# minor")}) {
        auto intent = parseSessionIntent(prompt);
        // These prompts mix scripts, non-ASCII digits and emoji, so the loop asks just for a
        // complete result: six confidence entries and a tempo not below the lower bound. Exact
        // values follow below for the three prompts that contain readable ASCII parts.
        EXPECT_EQ(intent.confidence.size(), 6u);
        EXPECT_GE(intent.tempoBPM, 40);
    }
    EXPECT_EQ(parseSessionIntent(long_ + " 90 bpm").tempoBPM, 90);
    EXPECT_EQ(parseSessionIntent("ÉTÉ in c# minor").key, "C#");
    EXPECT_EQ(parseSessionIntent("🎹🎸 8 bars").totalBars, 8);
}

} // namespace
} // namespace corvane
