#pragma once

// The verified track sort's vocabulary: the seven Sort Tracks By criteria with their wire names and
// measured menu labels, the outcome of the menu step, the caller's expected order and the strict
// reading of the arrange window the sort compares before and after its one press.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Corvane/Accessibility/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"

namespace corvane {

namespace TrackSortCriteria {

// Every criterion, in declaration order.
const std::vector<TrackSortCriterion>& allCases();
// "midi_channel", "audio_channel", "output_channel", "instrument_name", "track_name", "used",
// "creation_date".
std::string_view rawValue(TrackSortCriterion criterion);
// The criterion whose raw value equals the text exactly.
std::optional<TrackSortCriterion> fromRawValue(std::string_view text);
// The measured label: Korean for "ko_KR"/"ko-KR", United States English for "en_US"/"en-US";
// nothing for any other locale.
std::optional<std::string> localizedMenuLabel(const std::optional<std::string>& locale, TrackSortCriterion criterion);
const AXLocalePolicy::LabelSet& menuItemLabelSet(TrackSortCriterion criterion);
// The one criterion whose measured label for the locale is the title (canonically equivalent
// texts are equal; no trimming, no case folding); nothing for none or several.
std::optional<TrackSortCriterion> criterionForLabel(std::string_view title, const std::optional<std::string>& locale);

} // namespace TrackSortCriteria

namespace TrackSortVerifier {

struct ActuatedMenuItem {
    std::string localizedLabel;
    TrackSortCriterion criterion = TrackSortCriterion::trackName;
    bool operator==(const ActuatedMenuItem&) const = default;
};

struct Actuation {
    enum class Kind {
        actuated,
        pressReportedFailure,
        unmeasuredLocale,
        criterionLabelMissing,
        criterionUnverified,
        criterionMismatch,
        disabledMenuItem,
        enabledStateUnavailable,
        menuReadFailed,
        cancelled,
    };
    Kind kind = Kind::cancelled;
    std::optional<ActuatedMenuItem> item; // actuated, pressReportedFailure, criterionMismatch
    std::string text;                     // locale, label or title of the other text-carrying cases
    std::string stage, status;            // menuReadFailed
    bool operator==(const Actuation&) const = default;
};

} // namespace TrackSortVerifier

struct TrackSortExpectedTrack {
    std::string reference;
    std::int64_t beforeIndex = 0;
    std::string beforeName;
    bool operator==(const TrackSortExpectedTrack&) const = default;
};

// One strict reading of the arrange window's track order.
struct AccessibilityChannel::StrictTrackSortStateRead {
    enum class Kind { read, unreadable, stackStateUnreadable, collapsedStack, unavailable };
    Kind kind = Kind::unavailable;
    std::vector<AXElement> headers;   // read
    std::vector<TrackState> tracks;   // read
    std::string stage, status;        // unreadable
    int index = 0;                    // stackStateUnreadable, collapsedStack
    std::string name;                 // stackStateUnreadable, collapsedStack
};

// The before order, or the references that name no current track, or those made ambiguous by a
// shared track name.
struct AccessibilityChannel::SortBeforeOrder {
    enum class Kind { order, missing, ambiguous };
    Kind kind = Kind::order;
    std::vector<std::string> references;
    bool operator==(const SortBeforeOrder&) const = default;
};

// The approved session repair a sort may run under: its captured leaf order and the reader of the
// live one. Bound for the span of a repair step on the calling thread; nothing is bound otherwise.
namespace ApprovedSessionRepair {

struct Repair {
    std::optional<std::vector<std::string>> sortLeafOrder;
    // Whether the read succeeded, and the leaf order it read.
    std::function<std::pair<bool, std::vector<std::string>>()> readTrackLeafOrder;
};

const Repair* current();

class Binding {
  public:
    explicit Binding(const Repair& repair);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

  private:
    const Repair* previous_;
};

} // namespace ApprovedSessionRepair

} // namespace corvane
