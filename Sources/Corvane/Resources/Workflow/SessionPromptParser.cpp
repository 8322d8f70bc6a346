/*
 * Reads a musical intent out of free text with keyword tables and regular expressions.
 * parseSessionIntent looks for each property separately, and a missing or out-of-range value falls
 * back to a default, so parsing does not reject a prompt. Each fallback is noted in the confidence
 * map. Genre has to be found before tempo, because it supplies the default tempo.
 */
#include "Corvane/Resources/Workflow/SessionPromptParser.hpp"

#include "Corvane/Resources/Workflow/RegexCaptures.hpp"
#include "Corvane/Resources/Workflow/WorkflowText.hpp"

#include <charconv>

namespace corvane {

namespace {

struct GenreRow {
    const char* genre;
    std::vector<std::string> keywords;
    std::int64_t defaultTempo;
};

// Row order is priority, since the first row with a matching keyword wins: "lo-fi hip hop" becomes
// lo-fi at 75, not hip hop at 88.
const std::vector<GenreRow>& genreTable() {
    static const std::vector<GenreRow> table{
        {"lo-fi", {"lo-fi", "lofi"}, 75},
        {"hip hop", {"hip hop", "hip-hop", "boom bap"}, 88},
        {"cinematic", {"cinematic", "film", "score", "cue"}, 90},
        {"funk", {"funk"}, 110},
        {"techno", {"techno"}, 140},
        {"house", {"house"}, 124},
        {"ambient", {"ambient"}, 80},
        {"rock", {"rock"}, 100},
        {"pop", {"pop"}, 100},
        {"jazz", {"jazz"}, 100},
        {"trap", {"trap"}, 140},
    };
    return table;
}

constexpr const char* moodWords[] = {"dark", "bright", "warm", "aggressive", "soft",
                                     "dreamy", "uplifting", "moody", "minimal"};

// A whole ASCII decimal number; nothing when it does not fit or has other characters.
std::optional<std::int64_t> decimal(std::string_view text) {
    // from_chars accepts a leading minus for a signed type, so callers check the lower bound
    // themselves.
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, or the loop would not end.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string detectSessionGenre(std::string_view lowercasedPrompt) {
    for (const auto& row : genreTable())
        if (containsAnyKeyword(lowercasedPrompt, row.keywords))
            return row.genre;
    return "unspecified";
}

std::int64_t genreDefaultTempo(std::string_view genre) {
    for (const auto& row : genreTable())
        if (genre == row.genre)
            return row.defaultTempo;
    return 100;
}

// Matches parts of words too, and the case must already agree.
bool containsAnyKeyword(std::string_view text, const std::vector<std::string>& keywords) {
    for (const auto& keyword : keywords)
        if (text.find(keyword) != std::string_view::npos)
            return true;
    return false;
}

void appendUnique(std::vector<std::string>& list, const std::string& text) {
    for (const auto& existing : list)
        if (existing == text)
            return;
    list.push_back(text);
}

// Needs exactly one slash, at least one beat and a unit of 1, 2, 4, 8 or 16: "7/8" passes, "3/5"
// and "0/4" do not.
bool isValidTimeSignature(std::string_view text) {
    auto slash = text.find('/');
    if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos)
        return false;
    auto beats = decimal(text.substr(0, slash));
    auto unit = decimal(text.substr(slash + 1));
    if (!beats || !unit || *beats < 1)
        return false;
    return *unit == 1 || *unit == 2 || *unit == 4 || *unit == 8 || *unit == 16;
}

// Whole words only, so "darker" does not count as dark. The result follows the word table: "warm
// and dark" gives dark, warm.
std::vector<std::string> detectSessionMoods(std::string_view lowercasedPrompt) {
    std::vector<std::string> moods;
    for (const char* word : moodWords)
        if (!firstRegexCaptures(std::string("\\b(") + word + ")\\b", lowercasedPrompt).empty())
            appendUnique(moods, word);
    return moods;
}

SessionKey parseSessionKey(std::string_view prompt) {
    // Both the word "in" and a scale word are required; "in E" alone falls back to C minor.
    auto captures = firstRegexCaptures("\\bin\\s+([A-Ga-g](?:#|b|♭)?)[ -](major|minor|maj|min)\\b", prompt);
    if (captures.size() < 2)
        return {"C", "minor", false};
    std::string key = captures[0];
    // The flat sign takes several bytes in UTF-8, so it is replaced as a string. "in b♭ maj" ends
    // as "Bb" and "major".
    replaceAll(key, "♭", "b");
    if (!key.empty() && key[0] >= 'a' && key[0] <= 'z')
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
    std::string quality = WorkflowText::lowercased(captures[1]);
    return {key, quality.starts_with("maj") ? "major" : "minor", true};
}

// For "16-bar funk in E minor at 110 BPM" this gives funk, 110, 16 bars, E minor and the default
// 4/4.
SessionParsedIntent parseSessionIntent(std::string_view prompt) {
    SessionParsedIntent intent;
    const std::string lowered = WorkflowText::lowercased(prompt);

    intent.genre = detectSessionGenre(lowered);
    intent.confidence["genre"] = intent.genre == "unspecified" ? "default" : "prompt";

    // The lookbehind stops a match from starting inside a longer number, so "12345 bpm" is not
    // read as 2345.
    auto tempo = firstRegexCaptures("(?<!\\d)(\\d{1,4})\\s*bpm\\b", lowered);
    auto tempoValue = tempo.empty() ? std::nullopt : decimal(tempo.front());
    // Outside 40 to 240 the number is dropped, not clamped: "funk at 300 bpm" gets funk's 110.
    if (tempoValue && *tempoValue >= 40 && *tempoValue <= 240) {
        intent.tempoBPM = *tempoValue;
        intent.confidence["tempo_bpm"] = "prompt";
    } else {
        intent.tempoBPM = genreDefaultTempo(intent.genre);
        intent.confidence["tempo_bpm"] = "genre_default";
    }

    // Accepts "16 bars", "16-bar" and "16bars"; a count outside 1 to 128, such as 200, gives 16.
    auto bars = firstRegexCaptures("\\b(\\d{1,3})\\s*[- ]?\\s*bars?\\b", lowered);
    auto barsValue = bars.empty() ? std::nullopt : decimal(bars.front());
    if (barsValue && *barsValue >= 1 && *barsValue <= 128) {
        intent.totalBars = *barsValue;
        intent.confidence["total_bars"] = "prompt";
    } else {
        intent.totalBars = 16;
        intent.confidence["total_bars"] = "default";
    }

    auto key = parseSessionKey(prompt);
    intent.key = key.key;
    intent.scale = key.scale;
    intent.confidence["key"] = key.fromPrompt ? "prompt" : "default";
    intent.confidence["scale"] = key.fromPrompt ? "prompt" : "default";

    auto signature = firstRegexCaptures("\\b(\\d{1,2}/\\d{1,2})\\b", prompt);
    if (!signature.empty() && isValidTimeSignature(signature.front())) {
        intent.timeSignature = signature.front();
        intent.confidence["time_signature"] = "prompt";
    } else {
        intent.timeSignature = "4/4";
        intent.confidence["time_signature"] = "default";
    }

    intent.mood = detectSessionMoods(lowered);
    return intent;
}

} // namespace corvane
