// The Sort Tracks By criteria: wire names, measured labels (Korean and United States English only)
// and the mapping of a menu title back to its one criterion.

#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/TrackSort.hpp"

namespace corvane {

namespace TrackSortCriteria {

// fromRawValue and criterionForLabel both search this list, so a criterion left out of it could be
// neither parsed nor recognised from a menu title.
const std::vector<TrackSortCriterion>& allCases() {
    static const std::vector<TrackSortCriterion> cases{
        TrackSortCriterion::midiChannel,    TrackSortCriterion::audioChannel, TrackSortCriterion::outputChannel,
        TrackSortCriterion::instrumentName, TrackSortCriterion::trackName,    TrackSortCriterion::used,
        TrackSortCriterion::creationDate};
    return cases;
}

std::string_view rawValue(TrackSortCriterion criterion) {
    switch (criterion) {
    case TrackSortCriterion::midiChannel: return "midi_channel";
    case TrackSortCriterion::audioChannel: return "audio_channel";
    case TrackSortCriterion::outputChannel: return "output_channel";
    case TrackSortCriterion::instrumentName: return "instrument_name";
    case TrackSortCriterion::trackName: return "track_name";
    case TrackSortCriterion::used: return "used";
    case TrackSortCriterion::creationDate: return "creation_date";
    }
    // Reached only by a value without a case above.
    return "";
}

// Going through rawValue keeps parsing and writing on one set of names. Case matters: "Used" finds
// nothing.
std::optional<TrackSortCriterion> fromRawValue(std::string_view text) {
    for (auto criterion : allCases())
        if (rawValue(criterion) == text) return criterion;
    return std::nullopt;
}

const AXLocalePolicy::LabelSet& menuItemLabelSet(TrackSortCriterion criterion) {
    switch (criterion) {
    case TrackSortCriterion::midiChannel: return AXLocalePolicy::sortTracksByMIDIChannelMenuItem();
    case TrackSortCriterion::audioChannel: return AXLocalePolicy::sortTracksByAudioChannelMenuItem();
    case TrackSortCriterion::outputChannel: return AXLocalePolicy::sortTracksByOutputChannelMenuItem();
    case TrackSortCriterion::instrumentName: return AXLocalePolicy::sortTracksByInstrumentNameMenuItem();
    case TrackSortCriterion::trackName: return AXLocalePolicy::sortTracksByTrackNameMenuItem();
    case TrackSortCriterion::used: return AXLocalePolicy::sortTracksByUsedMenuItem();
    case TrackSortCriterion::creationDate: return AXLocalePolicy::sortTracksByCreationDateMenuItem();
    }
    // A reference has to refer to something, so a value without a case gets the Track Name labels.
    return AXLocalePolicy::sortTracksByTrackNameMenuItem();
}

// Korean labels come from the label set's canonical form and English ones from a separate table,
// so a new criterion needs an entry in both.
std::optional<std::string> localizedMenuLabel(const std::optional<std::string>& locale, TrackSortCriterion criterion) {
    if (!locale) return std::nullopt;
    // Only these two interfaces were measured; every other one answers nothing rather than a guess.
    if (*locale == "ko_KR" || *locale == "ko-KR") return menuItemLabelSet(criterion).canonical;
    if (*locale == "en_US" || *locale == "en-US") return AXLocalePolicy::trackSortCriterionEnglishNames().at(criterion);
    return std::nullopt;
}

std::optional<TrackSortCriterion> criterionForLabel(std::string_view title, const std::optional<std::string>& locale) {
    std::optional<TrackSortCriterion> found;
    // Counting instead of stopping at the first hit exposes a label shared by two criteria; found
    // then holds the later one and must not be returned. For an unmeasured locale every label is
    // absent and the count stays 0.
    int matches = 0;
    for (auto criterion : allCases()) {
        auto label = localizedMenuLabel(locale, criterion);
        if (label && TextRules::canonicallyEqual(*label, title)) {
            found = criterion;
            ++matches;
        }
    }
    if (matches != 1) return std::nullopt;
    return found;
}

} // namespace TrackSortCriteria

namespace ApprovedSessionRepair {

namespace {
// One slot per thread: a repair bound on one thread is invisible on the others, and no lock is
// needed.
thread_local const Repair* bound = nullptr;
}

const Repair* current() { return bound; }

// Keeps the address and not a copy, so the repair must outlive the Binding. Saving the old pointer
// allows nesting: with A bound and then B, current gives B, and A again once B's Binding ends.
Binding::Binding(const Repair& repair) : previous_(bound) { bound = &repair; }
// Correct only when bindings end in reverse order on the thread that made them, as scoped locals
// do.
Binding::~Binding() { bound = previous_; }

} // namespace ApprovedSessionRepair

} // namespace corvane
