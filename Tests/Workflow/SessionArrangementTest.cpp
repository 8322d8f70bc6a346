/*
 * Pins the planners that turn a parsed prompt into sections, bar-by-bar chords, track roles and
 * instrument suggestions. Tables of inputs run through them and most results are compared as whole
 * lists, so order counts as much as content. The closing test joins two sides: it takes the
 * catalogue URIs that the track planner suggests and looks them up in the catalogue snapshots,
 * which catches an id or display name changed on one side only. The tests share no state and can
 * run in any order.
 */
#include "Corvane/Core/Catalogs/StockInstrumentCatalog.hpp"
#include "Corvane/Resources/Workflow/SessionArrangement.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// A section reduced to what the layout table checks. The defaulted equality lets whole vectors be
// compared in one expectation; labels, intents and provenance are left out and checked separately.
struct Span {
    std::string id;
    std::int64_t start;
    std::int64_t length;
    friend bool operator==(const Span&, const Span&) = default;
};

// Keeps the planner's order, so a comparison also catches swapped, missing or extra sections.
std::vector<Span> spans(const std::vector<SessionSectionPlan>& sections) {
    std::vector<Span> out;
    for (const auto& s : sections)
        out.push_back({s.id, s.startBar, s.lengthBars});
    return out;
}

TEST(SessionArrangement, SectionsCoverEveryBarCount) {
    struct Case {
        std::int64_t bars;
        std::vector<Span> expected;
    };
    // Lengths 8, 16 and 32 have layouts of their own, and a single bar is one loop. The other
    // lengths here are cut into four-bar blocks with the remainder last: 10 bars give 4 + 4 + 2,
    // starting at bars 1, 5 and 9.
    const std::vector<Case> cases{
        {1, {{"section.loop", 1, 1}}},
        {8, {{"section.loop", 1, 8}}},
        {10, {{"section.part_1", 1, 4}, {"section.part_2", 5, 4}, {"section.part_3", 9, 2}}},
        {16, {{"section.intro", 1, 4}, {"section.a", 5, 8}, {"section.turnaround", 13, 4}}},
        {17,
         {{"section.part_1", 1, 4},
          {"section.part_2", 5, 4},
          {"section.part_3", 9, 4},
          {"section.part_4", 13, 4},
          {"section.part_5", 17, 1}}},
        {32,
         {{"section.intro", 1, 4},
          {"section.a", 5, 8},
          {"section.b", 13, 8},
          {"section.build", 21, 8},
          {"section.outro", 29, 4}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(spans(planSessionSections(c.bars, "funk")), c.expected) << c.bars;

    // Every count from 1 to 128 is covered without gap or overlap.
    for (std::int64_t bars = 1; bars <= 128; ++bars) {
        // The first bar not yet covered. A section must start exactly there; for 10 bars the value
        // moves 1, 5, 9, 11 and ends one past the last bar. An empty plan fails too, since the
        // value would stay at 1.
        std::int64_t next = 1;
        for (const auto& s : planSessionSections(bars, "x")) {
            EXPECT_EQ(s.startBar, next) << bars;
            EXPECT_EQ(s.provenance, "heuristic");
            next += s.lengthBars;
        }
        EXPECT_EQ(next, bars + 1) << bars;
    }
    auto lofi = planSessionSections(8, "lo-fi");
    EXPECT_EQ(lofi[0].intent, "lo-fi core groove");
    EXPECT_EQ(lofi[0].label, "Loop");
    // Seven full blocks fill 28 bars, so the eighth starts at bar 29 and holds the last 3.
    auto blocks = planSessionSections(31, "x");
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(blocks.back().lengthBars, 3);
    EXPECT_EQ(blocks.back().label, "Part 8");
    EXPECT_EQ(blocks.back().intent, "Four-bar phrase block");
    // 128 - 100 leaves 28 bars in front, room for seven four-bar blocks, so a long tail goes into
    // the last section instead of into further blocks.
    EXPECT_EQ(planSessionSections(128, "x").back().lengthBars, 100);
    EXPECT_EQ(planSessionSections(16, "x")[2].intent, "Variation or fill leading back to loop");
}

TEST(SessionArrangement, ChordSpellingWithFlatsAndSharps) {
    using Loop = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* key;
        const char* scale;
        Loop expected;
    };
    // The minor loop steps 0, 8, 3 and 10 semitones from the root and the major loop 0, 7, 9 and
    // 5, modulo 12: E is 4, and 4 + 8 wraps to 0, which is C. F major and the keys written with a
    // flat use flat names, while C minor gets sharps such as G#. Dorian takes the minor loop.
    for (const auto& c : std::vector<Case>{
             {"E", "minor", {{"Em", "i"}, {"C", "VI"}, {"G", "III"}, {"D", "VII"}}},
             {"F", "major", {{"F", "I"}, {"C", "V"}, {"Dm", "vi"}, {"Bb", "IV"}}},
             {"Bb", "major", {{"Bb", "I"}, {"F", "V"}, {"Gm", "vi"}, {"Eb", "IV"}}},
             {"C", "minor", {{"Cm", "i"}, {"G#", "VI"}, {"D#", "III"}, {"A#", "VII"}}},
             {"F#", "major", {{"F#", "I"}, {"C#", "V"}, {"D#m", "vi"}, {"B", "IV"}}},
             {"Db", "dorian", {{"Dbm", "i"}, {"A", "VI"}, {"E", "III"}, {"B", "VII"}}},
         })
        EXPECT_EQ(diatonicLoop(c.key, c.scale), c.expected) << c.key << " " << c.scale;
    // Input may be lower case and may use the Unicode flat sign. Results wrap both ways: Cb is 11,
    // and one up gives 12, so C; B# is 0, and one down gives -1, so B.
    EXPECT_EQ(transposeNote("e♭", 2), "F");
    EXPECT_EQ(transposeNote("cb", 1), "C");
    EXPECT_EQ(transposeNote("H", 2), "D"); // unknown names count as C
    EXPECT_EQ(transposeNote("B#", -1), "B");
}

TEST(SessionArrangement, ChordPlanRepeatsTheLoopPerBar) {
    // Filled by position, so the values must follow the declaration order of the struct; the 6 is
    // the bar count. Six bars run past the four-chord loop, so index 4 is the root chord again and
    // index 5 repeats index 1.
    SessionParsedIntent intent{100, "A", "minor", "4/4", "x", {}, 6, {}};
    auto chords = planSessionChords(intent);
    ASSERT_EQ(chords.size(), 6u);
    EXPECT_EQ(chords[4].chord, "Am");
    EXPECT_EQ(chords[5].chord, chords[1].chord);
    EXPECT_EQ(chords[5].bar, 6);
    EXPECT_EQ(chords[5].durationBars, 1);
    EXPECT_EQ(chords[5].provenance, "heuristic_minor_diatonic_loop");
}

TEST(SessionArrangement, RolesFromPromptOrGenre) {
    using Roles = std::vector<std::string>;
    struct Case {
        const char* prompt;
        const char* genre;
        Roles roles;
    };
    // Roles come out in a fixed order, not in prompt order: "lead" stands before "strings" in the
    // second prompt, yet synth comes last. Case is ignored, as "KICK" shows. Roles found in the
    // prompt are used without adding the genre's own; "groove" names no role, so there the genre
    // decides.
    for (const auto& c : std::vector<Case>{
             {"upbeat piano ballad", "unspecified", {"drums", "keys"}},
             {"lead vocal over strings", "unspecified", {"strings", "synth"}},
             {"KICK and Bass and horns", "rock", {"drums", "bass", "brass"}},
             {"epic score", "cinematic", {"strings", "brass", "percussion"}},
             {"groove", "funk", {"drums", "bass", "guitar", "keys"}},
             {"groove", "hip hop", {"drums", "bass", "keys"}},
             {"groove", "house", {"drums", "bass", "synth"}},
             {"groove", "jazz", {"drums", "bass", "keys"}},
             {"warm pads", "ambient", {"pad"}},
         })
        EXPECT_EQ(detectTrackRoles(c.prompt, c.genre), c.roles) << c.prompt;
}

TEST(SessionArrangement, TrackSuggestionsFollowTheCatalogueStatus) {
    struct Case {
        const char* role;
        const char* instrument;
        std::optional<std::string> resource;
        const char* type;
        // Limitations the role brings by itself, before the catalogue status adds its notice.
        std::size_t roleLimitations;
    };
    const std::vector<Case> cases{
        {"drums", "Drummer", "logic://session-players/logic.session_player.drummer", "drummer", 1},
        {"percussion", "Drum Machine Designer",
         "logic://stock-instruments/logic.stock.instrument.drum_machine_designer", "software_instrument", 0},
        {"bass", "Studio Bass", "logic://stock-instruments/logic.stock.instrument.studio_bass", "software_instrument", 0},
        {"guitar", "Manual Library guitar patch", std::nullopt, "software_instrument", 1},
        {"keys", "Vintage Electric Piano", "logic://stock-instruments/logic.stock.instrument.vintage_electric_piano",
         "software_instrument", 0},
        {"strings", "Studio Strings", "logic://stock-instruments/logic.stock.instrument.studio_strings",
         "software_instrument", 0},
        {"brass", "Studio Horns", "logic://stock-instruments/logic.stock.instrument.studio_horns",
         "software_instrument", 0},
        {"pad", "Alchemy", "logic://stock-instruments/logic.stock.instrument.alchemy", "software_instrument", 0},
        {"synth", "Alchemy", "logic://stock-instruments/logic.stock.instrument.alchemy", "software_instrument", 0},
    };
    const std::string unavailable =
        "Instrument catalog #31 is unavailable in this build; verify manually before assigning patches.";
    for (const auto& c : cases) {
        auto available = planSessionTrack(c.role, 2, "available");
        EXPECT_EQ(available.id, std::string("track_2_") + c.role);
        EXPECT_EQ(available.suggestedInstrument, c.instrument);
        EXPECT_EQ(available.catalogResource, c.resource) << c.role;
        EXPECT_EQ(available.proposedTrackType, c.type);
        EXPECT_EQ(available.suggestionSource, "catalog_reference");
        EXPECT_EQ(available.confidence, "medium");
        EXPECT_EQ(available.reason, std::string("Matched role '") + c.role + "' from prompt or genre heuristic.");
        EXPECT_EQ(available.limitations.size(), c.roleLimitations) << c.role;

        // The degraded status adds one notice after the role's own limitations, so drums go from 1
        // to 2 and bass from 0 to 1.
        auto degraded = planSessionTrack(c.role, 1, "degraded_unavailable");
        EXPECT_EQ(degraded.suggestionSource, "heuristic_degraded");
        EXPECT_EQ(degraded.confidence, "low");
        ASSERT_EQ(degraded.limitations.size(), c.roleLimitations + 1) << c.role;
        EXPECT_EQ(degraded.limitations.back(), unavailable);
    }
    EXPECT_EQ(planSessionTrack("guitar", 1, "available").limitations,
              std::vector<std::string>{"No catalog-backed stock guitar instrument is available in this build."});
    // A role outside the table is accepted, and its space becomes an underscore in the id.
    EXPECT_EQ(planSessionTrack("lead synth", 3, "available").id, "track_3_lead_synth");
}


// Every suggestion that names a catalogue entry names one the served catalogues hold, under the same
// display name, and the track type follows the entry's kind.
TEST(SessionArrangement, SuggestionsNameEntriesOfTheInstrumentCatalogues) {
    const std::string instruments = "logic://stock-instruments/";
    const std::string players = "logic://session-players/";
    for (const char* role : {"drums", "percussion", "bass", "guitar", "keys", "strings", "brass", "pad", "synth"}) {
        auto track = planSessionTrack(role, 1, "available");
        // Guitar is the one role here that may lack a resource. Skipping the rest of the loop body
        // keeps the dereference below valid.
        if (!track.catalogResource) {
            EXPECT_EQ(std::string(role), "guitar");
            continue;
        }
        const auto& uri = *track.catalogResource;
        // Stays empty when the URI has neither prefix, and the assertion then ends the test before
        // the entry is read. Both prefixes include the trailing slash, so substr leaves the bare
        // entry id.
        std::optional<StockInstrumentCatalogEntry> entry;
        if (uri.starts_with(instruments))
            entry = makeStockInstrumentCatalogSnapshot().entry(uri.substr(instruments.size()));
        else if (uri.starts_with(players))
            entry = makeSessionPlayerCatalogSnapshot().entry(uri.substr(players.size()));
        ASSERT_TRUE(entry) << uri;
        EXPECT_EQ(entry->displayName, track.suggestedInstrument) << uri;
        // Comparing two truth values checks both directions: a drummer entry needs a drummer
        // track, and an entry of another kind must not get one.
        EXPECT_EQ(entry->logicTrackType == StockInstrumentTrackType::drummer, track.proposedTrackType == "drummer")
            << uri;
    }
}

} // namespace
} // namespace corvane
