#pragma once

// The vocabulary of the verified track sort: the seven criteria with their wire names and their
// Sort Tracks By menu labels, and how a menu actuation went.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"

namespace corvane {

namespace TrackSortCriteria {

/// Every criterion in declaration order.
const std::vector<TrackSortCriterion>& all();
/// "midi_channel", "audio_channel", ... "creation_date".
std::string_view rawValue(TrackSortCriterion criterion);
/// The criterion whose raw value equals the text exactly, or nothing.
std::optional<TrackSortCriterion> fromRawValue(std::string_view text);
/// The label for "ko_KR"/"ko-KR" or "en_US"/"en-US" (compared exactly); nothing for any other locale.
std::optional<std::string> localizedMenuLabel(const std::optional<std::string>& locale, TrackSortCriterion criterion);
/// The full label set of the criterion's menu leaf (canonical text ko-KR).
const AXLocalePolicy::LabelSet& menuItemLabelSet(TrackSortCriterion criterion);
/// The one criterion whose label for the locale is canonically equal to the title; nothing for none or
/// several.
std::optional<TrackSortCriterion> criterionForLabel(std::string_view title, const std::optional<std::string>& locale);

} // namespace TrackSortCriteria

namespace TrackSortVerifier {

struct ActuatedMenuItem {
    std::string localizedLabel;
    TrackSortCriterion criterion = TrackSortCriterion::trackName;
    friend bool operator==(const ActuatedMenuItem&, const ActuatedMenuItem&) = default;
};

/// How the press of a Sort Tracks By leaf went; only `actuated` means the menu command was issued.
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
    /// actuated, pressReportedFailure, criterionMismatch.
    std::optional<ActuatedMenuItem> item;
    /// The text payload of the other cases (menuReadFailed: the stage).
    std::string text;
    /// menuReadFailed: the status text.
    std::string status;
    friend bool operator==(const Actuation&, const Actuation&) = default;
};

} // namespace TrackSortVerifier
} // namespace corvane
