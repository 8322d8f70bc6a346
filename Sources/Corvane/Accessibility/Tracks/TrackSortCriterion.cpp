/*
 * Ties each sort criterion to its wire name, its English and Korean menu labels and the accessor
 * of its full label set, in one fixed table. Lookups by criterion, by wire name and by menu title
 * all scan that table, so they can't disagree about a row. The table and the list of criteria are
 * built on first use and not changed afterwards, so the references and views handed out stay
 * valid.
 */
#include "Corvane/Accessibility/Tracks/TrackSortCriterion.hpp"

#include <array>

#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::TrackSortCriteria {

namespace {

struct Row {
    TrackSortCriterion criterion;
    std::string_view raw;
    std::string_view english;
    std::string_view korean;
    const AXLocalePolicy::LabelSet& (*labels)();
};

const std::array<Row, 7>& rows() {
    using P = AXLocalePolicy;
    static const std::array<Row, 7> table{{
        {TrackSortCriterion::midiChannel, "midi_channel", "MIDI Channel", "MIDI 채널", &P::sortTracksByMIDIChannelMenuItem},
        {TrackSortCriterion::audioChannel, "audio_channel", "Audio Channel", "오디오 채널",
         &P::sortTracksByAudioChannelMenuItem},
        {TrackSortCriterion::outputChannel, "output_channel", "Output Channel", "출력 채널",
         &P::sortTracksByOutputChannelMenuItem},
        {TrackSortCriterion::instrumentName, "instrument_name", "Instrument Name", "악기 이름",
         &P::sortTracksByInstrumentNameMenuItem},
        {TrackSortCriterion::trackName, "track_name", "Track Name", "트랙 이름", &P::sortTracksByTrackNameMenuItem},
        {TrackSortCriterion::used, "used", "Used, Unused", "사용 여부", &P::sortTracksByUsedMenuItem},
        {TrackSortCriterion::creationDate, "creation_date", "Creation Date", "생성일", &P::sortTracksByCreationDateMenuItem},
    }};
    return table;
}

const Row& row(TrackSortCriterion criterion) {
    for (const auto& r : rows())
        if (r.criterion == criterion) return r;
    // Reached only by a value that no row carries. Index 4 is the track_name row, so reordering
    // the table changes this fallback.
    return rows()[4];
}

} // namespace

const std::vector<TrackSortCriterion>& all() {
    static const std::vector<TrackSortCriterion> criteria = [] {
        std::vector<TrackSortCriterion> out;
        for (const auto& r : rows()) out.push_back(r.criterion);
        return out;
    }();
    return criteria;
}

std::string_view rawValue(TrackSortCriterion criterion) { return row(criterion).raw; }

std::optional<TrackSortCriterion> fromRawValue(std::string_view text) {
    for (const auto& r : rows())
        if (r.raw == text) return r.criterion;
    return std::nullopt;
}

std::optional<std::string> localizedMenuLabel(const std::optional<std::string>& locale, TrackSortCriterion criterion) {
    if (!locale) return std::nullopt;
    if (*locale == "ko_KR" || *locale == "ko-KR") return std::string(row(criterion).korean);
    if (*locale == "en_US" || *locale == "en-US") return std::string(row(criterion).english);
    return std::nullopt;
}

const AXLocalePolicy::LabelSet& menuItemLabelSet(TrackSortCriterion criterion) { return row(criterion).labels(); }

std::optional<TrackSortCriterion> criterionForLabel(std::string_view title, const std::optional<std::string>& locale) {
    std::optional<TrackSortCriterion> found;
    // Counting instead of stopping at the first hit lets two rows with the same label cancel out.
    // "Track Name" under en_US matches one row and is returned; an unsupported locale yields no
    // labels, so the count stays 0 and the answer is nothing.
    int matches = 0;
    for (const auto& r : rows()) {
        auto label = localizedMenuLabel(locale, r.criterion);
        if (label && TextRules::canonicallyEqual(*label, title)) {
            found = r.criterion;
            ++matches;
        }
    }
    return matches == 1 ? found : std::nullopt;
}

} // namespace corvane::TrackSortCriteria
