// The records' own algorithms, their enumeration texts and the date form of their JSON.

#include "Corvane/Accessibility/Lookup/StateRecords.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace corvane {

// Accepts "Aux 1" and "Aux 12"; rejects "Aux ", "Aux 0", "Aux 01", "Aux 3b" and "aux 1". The
// number is never converted, so its length cannot overflow anything.
bool isAuxBusName(std::string_view name) {
    constexpr std::string_view prefix = "Aux ";
    if (name.substr(0, prefix.size()) != prefix) return false;
    // The prefix test has to come first: it proves the name has at least four characters, and
    // substr throws when its start lies past the end.
    const auto digits = name.substr(prefix.size());
    // The empty test guards front(). Starting the first digit at '1' is what excludes zero and
    // leading zeros, since the loop below would let them through.
    if (digits.empty() || digits.front() < '1' || digits.front() > '9') return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    return true;
}

// Example: track 2, bars 5 to 9 and an empty name give id "2:5:9:region", start "5 1 1 1", end "9
// 1 1 1" and length "4 0 0 0". The selected and looped flags keep their false defaults, as the
// source carries neither.
RegionState RegionState::fromRegionInfo(const RegionInfo& source) {
    RegionState region;
    region.name = source.name.empty() ? "region" : source.name;
    const std::int64_t length = source.endBar - source.startBar > 0 ? source.endBar - source.startBar : 0;
    // Uses the name after the fallback above, so the order matters. Regions that agree in track,
    // both bars and name get the same id.
    region.id = std::to_string(source.trackIndex) + ":" + std::to_string(source.startBar) + ":" +
                std::to_string(source.endBar) + ":" + region.name;
    region.trackIndex = source.trackIndex;
    region.startPosition = std::to_string(source.startBar) + " 1 1 1";
    region.endPosition = std::to_string(source.endBar) + " 1 1 1";
    region.length = std::to_string(length) + " 0 0 0";
    return region;
}

std::optional<std::int64_t> MCUConnectionState::lastFeedbackAgeMilliseconds(Date reference) const {
    if (!lastFeedbackAt) return std::nullopt;
    // Goes through secondsBetween so that a distantPast reading counts from year 1. The negated
    // comparison below also catches a not-a-number, which would otherwise reach an undefined
    // conversion to an integer.
    const double milliseconds = secondsBetween(*lastFeedbackAt, reference) * 1000.0;
    // Clock readings never come near the 64-bit range; anything beyond it is reported at its end.
    if (!(milliseconds < 9.2e18)) return std::numeric_limits<std::int64_t>::max();
    // Truncation drops the started millisecond: 1999.9 gives 1999. Feedback 3 seconds ahead of the
    // reference gives -3000 here and 0 on return.
    const auto whole = static_cast<std::int64_t>(std::trunc(milliseconds));
    return whole > 0 ? whole : 0;
}

// ---- Enumeration texts ----

std::string_view rawValue(InputSlotObservationState state) {
    // These texts are also what the FromRaw functions compare against, so changing one changes the
    // JSON in both directions. The return after the switch is reached just for a value that is
    // none of the enumerators.
    switch (state) {
    case InputSlotObservationState::observedSource: return "observed_source";
    case InputSlotObservationState::noSlot: return "no_slot";
    case InputSlotObservationState::unreadable: return "unreadable";
    }
    return "";
}

std::string_view rawValue(SendSlotState state) {
    switch (state) {
    case SendSlotState::observedEmpty: return "observed_empty";
    case SendSlotState::occupiedUnknownDestination: return "occupied_unknown_destination";
    case SendSlotState::occupiedKnownDestination: return "occupied_known_destination";
    case SendSlotState::unreadable: return "unreadable";
    }
    return "";
}

std::string_view rawValue(PositionSource source) {
    switch (source) {
    case PositionSource::parser: return "parser";
    case PositionSource::fallback: return "fallback";
    case PositionSource::unknown: return "unknown";
    }
    return "";
}

std::string_view rawValue(TransportPositionComponent component) {
    switch (component) {
    case TransportPositionComponent::bar: return "bar";
    case TransportPositionComponent::beat: return "beat";
    case TransportPositionComponent::subdivision: return "subdivision";
    case TransportPositionComponent::tick: return "tick";
    }
    return "";
}

namespace {
// Inverts an enumeration text by trying each case through the same function that writes it, so the
// spelling lives in one place. A new enumerator must also join the cases array of its caller, or
// its own written text will be refused on reading.
template <class E, std::size_t N, class Text>
std::optional<E> lookup(std::string_view raw, const E (&cases)[N], Text text) {
    for (E e : cases)
        if (text(e) == raw) return e;
    return std::nullopt;
}
} // namespace

std::optional<TrackType> trackTypeFromRaw(std::string_view raw) {
    static constexpr TrackType cases[] = {TrackType::audio, TrackType::softwareInstrument, TrackType::drummer,
                                          TrackType::externalMIDI, TrackType::aux, TrackType::bus,
                                          TrackType::master, TrackType::unknown};
    return lookup(raw, cases, [](TrackType t) { return AXLogicProElements::trackTypeText(t); });
}

std::optional<AutomationMode> automationModeFromRaw(std::string_view raw) {
    static constexpr AutomationMode cases[] = {AutomationMode::off,   AutomationMode::read,  AutomationMode::trim,
                                               AutomationMode::touch, AutomationMode::latch, AutomationMode::write};
    return lookup(raw, cases, [](AutomationMode m) { return AXLogicProElements::automationModeText(m); });
}

std::optional<InputSlotObservationState> inputSlotObservationStateFromRaw(std::string_view raw) {
    static constexpr InputSlotObservationState cases[] = {InputSlotObservationState::observedSource,
                                                          InputSlotObservationState::noSlot,
                                                          InputSlotObservationState::unreadable};
    return lookup(raw, cases, [](InputSlotObservationState s) { return rawValue(s); });
}

std::optional<SendSlotState> sendSlotStateFromRaw(std::string_view raw) {
    static constexpr SendSlotState cases[] = {SendSlotState::observedEmpty, SendSlotState::occupiedUnknownDestination,
                                              SendSlotState::occupiedKnownDestination, SendSlotState::unreadable};
    return lookup(raw, cases, [](SendSlotState s) { return rawValue(s); });
}

std::optional<PositionSource> positionSourceFromRaw(std::string_view raw) {
    static constexpr PositionSource cases[] = {PositionSource::parser, PositionSource::fallback,
                                               PositionSource::unknown};
    return lookup(raw, cases, [](PositionSource s) { return rawValue(s); });
}

std::optional<TransportPositionComponent> transportPositionComponentFromRaw(std::string_view raw) {
    static constexpr TransportPositionComponent cases[] = {
        TransportPositionComponent::bar, TransportPositionComponent::beat, TransportPositionComponent::subdivision,
        TransportPositionComponent::tick};
    return lookup(raw, cases, [](TransportPositionComponent c) { return rawValue(c); });
}

// ---- Dates ----

namespace {

// Equals 719162 days before 1970 times 86400. It stands in for distantPast, whose own tick count
// is merely the lowest the clock can hold.
constexpr std::int64_t distantPastSeconds = -62135596800; // 0001-01-01T00:00:00Z

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so January and February belong to the year before and a leap day
    // falls at the very end, where it shifts no later month.
    y -= m <= 2;
    // Rounds the division down for negative years too: year -1 lands in era -1, which keeps yoe
    // within 0 to 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // The month term gives the days before a month counted from March: April is month 1, (153 + 2)
    // / 5 = 31; May is month 2, 308 / 5 = 61.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 1970-01-01 era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Exact inverse of daysFromCivil. Day 0 becomes 719468, era 4, doe 135080, yoe 369, doy 306 and mp
// 10, which is January 1 of 369 + 1600 + 1 = 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days passed so far out of the day count before dividing by 365; without this
    // the year would tip over too early late in the era.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

std::int64_t wholeSeconds(Date date) {
    if (date == distantPast) return distantPastSeconds;
    // Floors instead of truncating, so half a second before 1970 is second -1 and fractions are
    // dropped towards the past on both sides of the epoch.
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

// Reads a field of fixed width and takes no sign or space. On failure out may hold a partial
// value, so callers use it only after a true result.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::string formatRecordDate(Date date) {
    const std::int64_t seconds = wholeSeconds(date);
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    // Integer division truncates towards zero, so times before 1970 leave a negative rest. Second
    // -1 gives day 0 and rest -1, corrected to day -1 and rest 86399: 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(year), month,
                  day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

std::optional<Date> parseRecordDate(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The length test precedes the first direct index. Twenty is the 19 characters up to the
    // seconds plus at least one for the zone, so the separators checked here are in range.
    if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
        text[7] != '-' || !digits(text, 8, 2, day) || text[10] != 'T' || !digits(text, 11, 2, hour) ||
        text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second))
        return std::nullopt;
    // Second 60 is accepted for a leap second and counts as the first second of the next minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::int64_t offset = 0;
    const auto zone = text.substr(19);
    if (zone == "Z") {
        offset = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // The offset is how far local time runs ahead of UTC and is subtracted below:
        // "07:08:09+02:00" has offset 7200 and becomes 05:08:09 UTC.
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    const std::int64_t total = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
                               hour * 3600 + minute * 60 + second - offset;
    namespace chrono = std::chrono;
    // Both limits sit one second inside the range of Date, because the cast to seconds truncates
    // and the conversion back to ticks must not overflow.
    const auto lowest = chrono::duration_cast<chrono::seconds>(Date::min().time_since_epoch()).count() + 1;
    const auto highest = chrono::duration_cast<chrono::seconds>(Date::max().time_since_epoch()).count() - 1;
    if (total <= lowest) return distantPast;
    if (total >= highest) return Date::max();
    return Date(chrono::duration_cast<Date::duration>(chrono::seconds(total)));
}

double secondsSince1970(Date date) {
    // Gives the same instant that formatRecordDate writes, so arithmetic and text agree on
    // distantPast.
    if (date == distantPast) return static_cast<double>(distantPastSeconds);
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Subtracts as doubles because subtracting the lowest Date directly from a later one could
// overflow its tick count.
double secondsBetween(Date from, Date to) { return secondsSince1970(to) - secondsSince1970(from); }

Date dateFromSeconds(double seconds) {
    namespace chrono = std::chrono;
    const double lowest = chrono::duration<double>(Date::min().time_since_epoch()).count();
    const double highest = chrono::duration<double>(Date::max().time_since_epoch()).count();
    // Written as a negation so that a not-a-number also ends up as distantPast instead of reaching
    // the cast. Year 1 seconds falling below the range return to distantPast here as well.
    if (!(seconds > lowest)) return distantPast;
    if (!(seconds < highest)) return Date::max();
    return Date(chrono::duration_cast<Date::duration>(chrono::duration<double>(seconds)));
}

} // namespace corvane
