/*
 * Builds the musical parts of a session plan from simple rules: sections from the bar count,
 * chords from key and scale, tracks from words in the prompt. Notes are handled as pitch classes
 * from 0 (C) to 11 (B) and turned back into names with flats or sharps to suit the root. Tracks
 * take two steps: roles are detected first, then each role is looked up in a fixed table of
 * suggestions. Nothing is stored between calls, so equal arguments give equal plans.
 */
#include "Corvane/Resources/Workflow/SessionArrangement.hpp"

#include "Corvane/Resources/Workflow/SessionPromptParser.hpp"
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <array>

namespace corvane {

namespace {

// Brings a root into the form the tables below use: "e♭" becomes "Eb". Only the first letter is
// raised, so the "b" that marks a flat stays lower case.
std::string normalisedRoot(std::string_view root) {
    std::string out(root);
    // The sign takes several bytes in UTF-8 and its replacement one, so the search goes on right
    // after the inserted "b".
    for (std::size_t at = out.find("♭"); at != std::string::npos; at = out.find("♭", at + 1))
        out.replace(at, std::string_view("♭").size(), "b");
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z')
        out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// Enharmonic names share a number, such as C# and Db with 1. A name outside the table counts as C.
// The lookup is exact, so callers normalise the root first.
int pitchClass(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, int>, 21> table{{
        {"C", 0},  {"B#", 0}, {"C#", 1}, {"Db", 1}, {"D", 2},  {"D#", 3},  {"Eb", 3},
        {"E", 4},  {"Fb", 4}, {"F", 5},  {"E#", 5}, {"F#", 6}, {"Gb", 6},  {"G", 7},
        {"G#", 8}, {"Ab", 8}, {"A", 9},  {"A#", 10}, {"Bb", 10}, {"B", 11}, {"Cb", 11},
    }};
    for (const auto& [text, pc] : table)
        if (text == name)
            return pc;
    return 0;
}

// Expects a normalised root: the note B is then an upper-case "B" and is not taken for a flat
// sign.
bool spelledWithFlats(std::string_view root) {
    if (root.find('b') != std::string_view::npos)
        return true;
    // F has no "b" in its name, yet its major scale contains Bb, so it is caught here.
    for (std::string_view flat : {"F", "Bb", "Eb", "Ab", "Db", "Gb"})
        if (root == flat)
            return true;
    return false;
}

// One row per role; the role text must equal the one detectTrackRoles returns, or planSessionTrack
// finds no suggestion.
struct RoleSuggestion {
    const char* role;
    const char* instrument;
    const char* catalogResource; // nullptr when no catalogue entry backs it
    const char* trackType;
    const char* limitation;      // nullptr when none
};

constexpr RoleSuggestion suggestions[] = {
    {"drums", "Drummer", "logic://session-players/logic.session_player.drummer", "drummer",
     "Drummer performance controls are not directly editable by this plan."},
    {"percussion", "Drum Machine Designer",
     "logic://stock-instruments/logic.stock.instrument.drum_machine_designer", "software_instrument", nullptr},
    {"bass", "Studio Bass", "logic://stock-instruments/logic.stock.instrument.studio_bass", "software_instrument",
     nullptr},
    {"guitar", "Manual Library guitar patch", nullptr, "software_instrument",
     "No catalog-backed stock guitar instrument is available in this build."},
    {"keys", "Vintage Electric Piano", "logic://stock-instruments/logic.stock.instrument.vintage_electric_piano",
     "software_instrument", nullptr},
    {"strings", "Studio Strings", "logic://stock-instruments/logic.stock.instrument.studio_strings",
     "software_instrument", nullptr},
    {"brass", "Studio Horns", "logic://stock-instruments/logic.stock.instrument.studio_horns", "software_instrument",
     nullptr},
    {"pad", "Alchemy", "logic://stock-instruments/logic.stock.instrument.alchemy", "software_instrument", nullptr},
    {"synth", "Alchemy", "logic://stock-instruments/logic.stock.instrument.alchemy", "software_instrument", nullptr},
};

} // namespace

// Bars count from 1, and each section starts on the bar after the last one ends. For 16 bars the
// starts are 1, 5 and 13 with lengths 4, 8 and 4, which ends on bar 16.
std::vector<SessionSectionPlan> planSessionSections(std::int64_t totalBars, std::string_view genre) {
    auto section = [](std::string id, std::string label, std::int64_t start, std::int64_t length,
                      std::string intent) {
        return SessionSectionPlan{std::move(id), std::move(label), start, length, std::move(intent), "heuristic"};
    };
    if (totalBars <= 8)
        return {section("section.loop", "Loop", 1, totalBars, std::string(genre) + " core groove")};
    if (totalBars == 16)
        return {section("section.intro", "Intro", 1, 4, "Establish pulse and harmonic identity"),
                section("section.a", "Groove A", 5, 8, "Main motif and full rhythm section"),
                section("section.turnaround", "Turnaround", 13, 4, "Variation or fill leading back to loop")};
    // The first four sections fill bars 1 to 28 and the outro takes the rest: 4 bars of 32, or 12
    // of 40. Below 32 bars this layout is not used, so the outro has at least four bars.
    if (totalBars >= 32)
        return {section("section.intro", "Intro", 1, 4, "Establish texture"),
                section("section.a", "Section A", 5, 8, "Main theme"),
                section("section.b", "Section B", 13, 8, "Contrast or lift"),
                section("section.build", "Build", 21, 8, "Add intensity and register"),
                section("section.outro", "Outro", 29, totalBars - 28, "Resolve or loop out")};
    // Reached for 9 to 15 and 17 to 31 bars. The last block is cut to what is left: 18 bars give
    // starts 1, 5, 9, 13 and 17, the last with 2 bars.
    std::vector<SessionSectionPlan> blocks;
    std::int64_t number = 1;
    for (std::int64_t start = 1; start <= totalBars; start += 4, ++number)
        blocks.push_back(section("section.part_" + std::to_string(number), "Part " + std::to_string(number), start,
                                 std::min<std::int64_t>(4, totalBars - start + 1), "Four-bar phrase block"));
    return blocks;
}

// The root decides the spelling of the result: "Eb" up 7 is 3 + 7 = 10, read from the flats as
// "Bb".
std::string transposeNote(std::string_view root, int semitones) {
    static constexpr std::array<std::string_view, 12> flats{"C",  "Db", "D",  "Eb", "E",  "F",
                                                            "Gb", "G",  "Ab", "A",  "Bb", "B"};
    static constexpr std::array<std::string_view, 12> sharps{"C",  "C#", "D",  "D#", "E",  "F",
                                                             "F#", "G",  "G#", "A",  "A#", "B"};
    const std::string normalised = normalisedRoot(root);
    const auto& names = spelledWithFlats(normalised) ? flats : sharps;
    // The remainder of a negative number is negative in C++, so 12 is added and the remainder
    // taken again, which keeps the index within 0 to 11 for downward steps too.
    int pc = ((pitchClass(normalised) + semitones + 12) % 12 + 12) % 12;
    return std::string(names[static_cast<std::size_t>(pc)]);
}

// C major gives C, G, Am, F; A minor gives Am, F, C, G. Any scale text other than "major" takes
// the minor loop. The tonic keeps the caller's spelling, while the other chords use the names from
// transposeNote.
std::vector<std::pair<std::string, std::string>> diatonicLoop(std::string_view key, std::string_view scale) {
    const std::string root(key);
    if (scale == "major")
        return {{root, "I"}, {transposeNote(key, 7), "V"}, {transposeNote(key, 9) + "m", "vi"},
                {transposeNote(key, 5), "IV"}};
    return {{root + "m", "i"}, {transposeNote(key, 8), "VI"}, {transposeNote(key, 3), "III"},
            {transposeNote(key, 10), "VII"}};
}

std::vector<SessionChordPlan> planSessionChords(const SessionParsedIntent& intent) {
    const auto loop = diatonicLoop(intent.key, intent.scale);
    std::vector<SessionChordPlan> chords;
    for (std::int64_t bar = 1; bar <= intent.totalBars; ++bar) {
        // Bars start at 1 and the loop at 0, so bar 1 takes the first chord, bar 4 the last and
        // bar 5 the first again. A bar count of zero gives no chords.
        const auto& [chord, numeral] = loop[static_cast<std::size_t>((bar - 1) % 4)];
        chords.push_back({bar, chord, numeral, 1, "heuristic_" + intent.scale + "_diatonic_loop"});
    }
    return chords;
}

// Roles come out in table order, not in the order the prompt names them, and that order later sets
// the track numbers.
std::vector<std::string> detectTrackRoles(std::string_view prompt, std::string_view genre) {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> roleWords{
        {"drums", {"drum", "beat", "kick"}}, {"percussion", {"percussion"}},
        {"bass", {"bass"}},                  {"guitar", {"guitar"}},
        {"keys", {"keys", "piano", "keyboard"}}, {"strings", {"string"}},
        {"brass", {"brass", "horn"}},        {"pad", {"pad"}},
        {"synth", {"synth", "lead"}},
    };
    // The keywords are in lower case, so the prompt is lowered before they are compared.
    const std::string lowered = WorkflowText::lowercased(prompt);
    std::vector<std::string> roles;
    for (const auto& [role, words] : roleWords)
        if (containsAnyKeyword(lowered, words))
            appendUnique(roles, role);
    // One role found in the prompt is enough to turn off the genre defaults: a funk prompt that
    // names only a bass gets only a bass track.
    if (!roles.empty())
        return roles;
    if (genre == "cinematic")
        return {"strings", "brass", "percussion"};
    if (genre == "funk")
        return {"drums", "bass", "guitar", "keys"};
    if (genre == "techno" || genre == "house" || genre == "trap")
        return {"drums", "bass", "synth"};
    return {"drums", "bass", "keys"};
}

// Position counts from 1 and makes the id differ between tracks: role "drums" at position 1 gives
// "track_1_drums". Spaces in a role become underscores in the id only.
SessionTrackPlan planSessionTrack(const std::string& role, std::size_t position, std::string_view catalogStatus) {
    const bool available = catalogStatus == "available";
    SessionTrackPlan track;
    std::string roleKey = role;
    for (char& c : roleKey)
        if (c == ' ')
            c = '_';
    track.id = "track_" + std::to_string(position) + "_" + roleKey;
    track.role = role;
    track.suggestionSource = available ? "catalog_reference" : "heuristic_degraded";
    track.confidence = available ? "medium" : "low";
    track.reason = "Matched role '" + role + "' from prompt or genre heuristic.";
    // A role without a row keeps the default instrument, resource and track type. The catalogue
    // resource is set from the row whatever the catalogue status is; the status shows in the
    // source, the confidence and an added limitation.
    for (const auto& suggestion : suggestions) {
        if (role != suggestion.role)
            continue;
        track.suggestedInstrument = suggestion.instrument;
        if (suggestion.catalogResource)
            track.catalogResource = suggestion.catalogResource;
        track.proposedTrackType = suggestion.trackType;
        if (suggestion.limitation)
            track.limitations.push_back(suggestion.limitation);
        break;
    }
    if (!available)
        track.limitations.push_back(
            "Instrument catalog #31 is unavailable in this build; verify manually before assigning patches.");
    return track;
}

// Only the genre is taken from the intent, and it matters only when the prompt names no role.
std::vector<SessionTrackPlan> planSessionTracks(std::string_view prompt, const SessionParsedIntent& intent,
                                                std::string_view catalogStatus) {
    std::vector<SessionTrackPlan> tracks;
    const auto roles = detectTrackRoles(prompt, intent.genre);
    for (std::size_t i = 0; i < roles.size(); ++i)
        tracks.push_back(planSessionTrack(roles[i], i + 1, catalogStatus));
    return tracks;
}

} // namespace corvane
