/*
 * Walks Logic Pro's accessibility tree from the main window to the arrange area and turns its
 * region items into records of name, bar range, kind and nearest track. One enumeration does the
 * reading and keeps counters of what it met and skipped. The inventory call serialises that result
 * with a completeness verdict, while the selection call goes back to each returned element for its
 * selected state. The helpers treat text by label sets and bar patterns supplied by the locale
 * policy, so recognition depends on those tables. Nothing is cached between calls except the
 * compiled patterns.
 */
#include "Corvane/Accessibility/Regions/ArrangeRegions.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/TextLibraries.hpp"

#include <nlohmann/json.hpp>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace corvane {

namespace {

namespace LP = AXLogicProElements;

constexpr int kGroupDepth = 14;
constexpr int kLayoutItemDepth = 10;
// Caps the group descriptions quoted in the "not found" message; the scanned total there still
// counts every group collected.
constexpr std::size_t kLandmarkLimit = 20;

// Screen rectangle with strict edges: rectangles that merely touch do not intersect. A window
// spanning x 0 to 100 and an item starting at x 100 fail on 100 < 100.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    bool intersects(const Rect& o) const {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

// Both position and size must be readable. A half-read frame becomes no frame, so callers can tell
// "unknown" from a real zero-sized rectangle.
std::optional<Rect> frameOf(const AXElement& element, const AXHelpers::Runtime& ax) {
    auto position = AXHelpers::readPosition(element, ax);
    auto size = AXHelpers::readSize(element, ax);
    if (!position || !size) return std::nullopt;
    return Rect{position->x, position->y, size->width, size->height};
}

// A missing attribute and a failed read both become empty text, so an item whose help cannot be
// read is later counted as a non-region.
std::string textOrEmpty(const AXElement& element, std::string_view attribute, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(element, attribute, ax).value_or(std::string());
}

// Case-insensitive, diacritic-sensitive containment without locale rules: both sides are case
// folded the same way and compared as code units.
bool containsFolded(const icu::UnicodeString& foldedText, const std::string& needle) {
    icu::UnicodeString n = icu::UnicodeString::fromUTF8(needle);
    n.foldCase();
    // The empty check keeps a blank label form from ever counting as a match.
    return !n.isEmpty() && foldedText.indexOf(n) >= 0;
}

bool containsAnyForm(const std::string& text, const AXLocalePolicy::LabelSet& labels) {
    icu::UnicodeString folded = icu::UnicodeString::fromUTF8(text);
    folded.foldCase();
    for (const auto& form : labels.allLabels())
        if (containsFolded(folded, form)) return true;
    return false;
}

// The order of tests decides when several words occur: text holding both a drummer and a MIDI
// label yields "drummer". Description and help are joined so that either one can supply the word.
std::string regionKind(const std::string& description, const std::string& help) {
    const std::string text = AXLocalePolicy::lowercased(description + " " + help);
    if (containsAnyForm(text, AXLocalePolicy::regionTypeDrummer())) return "drummer";
    if (containsAnyForm(text, AXLocalePolicy::regionTypeMIDI())) return "midi";
    if (containsAnyForm(text, AXLocalePolicy::regionTypeAudio())) return "audio";
    return "unknown";
}

// Empty input, which is what ICU gives for a group that took no part in the match, yields no
// number.
std::optional<std::int64_t> decimal(const icu::UnicodeString& digits) {
    std::string text;
    digits.toUTF8String(text);
    if (text.empty()) return std::nullopt;
    return AccessibilityChannel::parseInteger(text);
}

// The patterns compiled once; a pattern that does not compile is left out.
const std::vector<std::shared_ptr<icu::RegexPattern>>& compiledBarPatterns() {
    static const auto patterns = [] {
        std::vector<std::shared_ptr<icu::RegexPattern>> out;
        for (const auto& source : AXLocalePolicy::regionBarsPatterns()) {
            UErrorCode status = U_ZERO_ERROR;
            std::shared_ptr<icu::RegexPattern> pattern =
                TextLibraries::regexPattern(icu::UnicodeString::fromUTF8(source), UREGEX_DOTALL, status);
            if (U_SUCCESS(status) && pattern) out.push_back(std::move(pattern));
        }
        return out;
    }();
    return patterns;
}

} // namespace

// Tries the patterns in table order and returns the first pair whose two captures both parse as
// integers. A pattern that fails at any stage just passes the turn to the next one. {-1, -1} means
// no pattern gave a range; the order of start and end is not checked.
std::pair<std::int64_t, std::int64_t> AccessibilityChannel::parseRegionBars(const std::string& help) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(help);
    for (const auto& pattern : compiledBarPatterns()) {
        UErrorCode status = U_ZERO_ERROR;
        // The compiled pattern is shared between calls, but a matcher carries search state, so
        // each attempt gets its own.
        auto matcher = TextLibraries::regexMatcher(*pattern, status);
        if (U_FAILURE(status) || !matcher) continue;
        // ICU's matcher refers to this string rather than copying it, so `text` has to outlive
        // every matcher made in the loop.
        matcher->reset(text);
        if (!matcher->find(status) || U_FAILURE(status) || matcher->groupCount() < 2) continue;
        auto start = decimal(matcher->group(1, status));
        auto end = decimal(matcher->group(2, status));
        if (U_FAILURE(status) || !start || !end) continue;
        return {*start, *end};
    }
    return {-1, -1};
}

std::vector<std::string> AccessibilityChannel::unicodeScalarCodes(const std::string& text) {
    std::vector<std::string> codes;
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        // Advances by one or two UTF-16 units, so a surrogate pair gives one code: U+1F3B5 is
        // reported once, not as two halves.
        i += U16_LENGTH(c);
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
        codes.emplace_back(buffer);
    }
    return codes;
}

// Shows the text with its code points, which exposes invisible or look-alike characters in a label
// that failed to match. "Ab" becomes 'Ab'(2=U+0041,U+0062).
std::string AccessibilityChannel::describeLandmark(const std::string& text) {
    auto codes = unicodeScalarCodes(text);
    std::string joined;
    for (std::size_t i = 0; i < codes.size(); ++i) joined += (i ? "," : "") + codes[i];
    return "'" + text + "'(" + std::to_string(codes.size()) + "=" + joined + ")";
}

// Each layout item ends in exactly one place: non-region, outside the viewport, or returned. With
// 10 items, 3 non-regions and 2 outside, 5 regions come back. Only a missing window or content
// group is an error; an empty arrangement succeeds with no regions.
AccessibilityChannel::RegionEnumerationRead AccessibilityChannel::enumerateArrangeRegions(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto window = LP::findMainWindow(runtime);
    if (!window) return std::unexpected(RegionEnumerationError{"Cannot locate Logic Pro main window"});

    // The Track Content group: an exact label wins, else the first generic "content" group.
    std::vector<AXElement> groups;
    AXHelpers::collectDescendantsByRole(*window, std::string("AXGroup"), kGroupDepth, ax, false, std::nullopt, {}, {},
                                        groups);
    std::vector<std::string> landmarks;
    std::optional<AXElement> content, fallback;
    for (const auto& group : groups) {
        auto description = textOrEmpty(group, "AXDescription", ax);
        if (!description.empty()) landmarks.push_back(description);
        if (AXLocalePolicy::trackContentGroupLabel().matchesCollapsingWhitespace(description)) {
            content = group;
            break;
        }
        if (!fallback && AXLocalePolicy::contentGroupFallbackLabel().matchesCollapsingWhitespace(description))
            fallback = group;
    }
    // The fallback is taken only after the whole scan, so an exact label found later still beats
    // an earlier generic group.
    if (!content) content = fallback;
    if (!content) {
        std::string shown;
        for (std::size_t i = 0; i < landmarks.size() && i < kLandmarkLimit; ++i)
            shown += (i ? " | " : "") + describeLandmark(landmarks[i]);
        return std::unexpected(RegionEnumerationError{
            "Track Content group not found (scanned " + std::to_string(groups.size()) + " AXGroups; landmarks: " + shown +
            "). Recovery hint: ensure the Tracks arrange area is visible and not replaced by a modal, editor, or "
            "plugin window."});
    }

    RegionEnumerationResult result;
    const auto headers = LP::layoutItemsOfContainer(runtime);
    result.trackHeaderCount = static_cast<std::int64_t>(headers.size());
    std::vector<std::pair<std::size_t, double>> centres;
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto disclosure = LP::readDisclosureExpanded(headers[i], ax);
        const bool unreadable = !disclosure.hasDisclosure.has_value();
        // A disclosure whose state is anything but definitely expanded counts as a gap, since
        // regions of hidden subtracks may be absent. A header known to have no disclosure adds
        // none.
        const bool notOpen = disclosure.hasDisclosure == true && disclosure.collapsed != false;
        if (unreadable || notOpen) ++result.trackHeadersWithStackVisibilityGaps;
        // The header's own index travels with its centre because headers without a frame are
        // skipped. If header 1 is unreadable, the second entry still refers to header 2.
        if (auto frame = frameOf(headers[i], ax)) centres.emplace_back(i, frame->y + frame->height * 0.5);
    }

    std::vector<AXElement> items;
    AXHelpers::collectDescendantsByRole(*content, std::string("AXLayoutItem"), kLayoutItemDepth, ax, false,
                                        std::nullopt, {}, {}, items);
    result.layoutItemCount = static_cast<std::int64_t>(items.size());
    for (const auto& item : items) {
        const std::string help = textOrEmpty(item, "AXHelp", ax);
        if (!containsAnyForm(help, AXLocalePolicy::regionHelpKeyword())) {
            ++result.nonRegionCount;
            continue;
        }
        // Left out only when both frames are known, non-empty and apart.
        auto windowFrame = frameOf(*window, ax);
        auto itemFrame = frameOf(item, ax);
        if (windowFrame && itemFrame && !windowFrame->empty() && !itemFrame->empty() &&
            !windowFrame->intersects(*itemFrame)) {
            ++result.regionItemsOutsideViewport;
            continue;
        }
        RegionInfo info;
        const std::string description = textOrEmpty(item, "AXDescription", ax);
        info.name = description;
        std::tie(info.startBar, info.endBar) = parseRegionBars(help);
        info.kind = regionKind(description, help);
        // Stays -1 when the item has no frame or no header has one.
        info.trackIndex = -1;
        if (itemFrame && !centres.empty()) {
            const double centre = itemFrame->y + itemFrame->height * 0.5;
            double best = 0;
            for (std::size_t k = 0; k < centres.size(); ++k) {
                const double distance = std::fabs(centres[k].second - centre);
                // The nearest vertical centre wins, with no distance limit. A region at y 130 and
                // height 20 has centre 140; against header centres 100 and 150 the distances are
                // 40 and 10, so the second is chosen. The strict comparison gives ties to the
                // earlier header.
                if (k == 0 || distance < best) {
                    best = distance;
                    info.trackIndex = static_cast<std::int64_t>(centres[k].first);
                }
            }
        }
        info.rawHelp = help;
        result.regions.emplace_back(item, std::move(info));
    }

    for (const auto& header : headers) {
        auto windowFrame = frameOf(*window, ax);
        auto rowFrame = frameOf(header, ax);
        // Unknown frames work the opposite way here than for regions: a header that cannot be
        // measured is not counted as visible, whereas such a region is kept.
        if (windowFrame && rowFrame && !windowFrame->empty() && !rowFrame->empty() && windowFrame->intersects(*rowFrame))
            ++result.trackHeadersWithinViewport;
    }
    return result;
}

ChannelResult AccessibilityChannel::getRegions(const LP::Runtime& runtime) {
    auto read = enumerateArrangeRegions(runtime);
    if (!read) return ChannelResult::error(read.error().message);
    RegionInventoryPayload payload;
    // Copies the records without their elements, which have no use in the JSON.
    for (const auto& [element, info] : read->regions) payload.regions.push_back(info);
    const bool complete = read->coversWholeArrangement();
    payload.complete = complete;
    payload.scope = complete ? ArrangeRegionScope::wholeArrangement : ArrangeRegionScope::visibleArea;
    if (!complete) payload.reason = ArrangeRegionScope::viewportReason;
    // Counts returned regions only, so this plus the non-region count falls short of the layout
    // item count by the number skipped outside the viewport.
    payload.returnedCount = static_cast<std::int64_t>(payload.regions.size());
    payload.debug = RegionInventoryPayload::Debug{read->layoutItemCount, read->nonRegionCount, read->trackHeaderCount,
                                                  read->trackHeadersWithinViewport};
    return encodeJSONResult(toJSON(payload));
}

// No value means the selection could not be determined; an empty list means it was read and
// nothing enumerated is selected. Regions skipped as outside the viewport are not examined.
std::optional<std::vector<RegionInfo>> AccessibilityChannel::selectedRegions(const LP::Runtime& runtime) {
    auto read = enumerateArrangeRegions(runtime);
    if (!read) return std::nullopt;
    std::vector<RegionInfo> selected;
    for (const auto& [element, info] : read->regions) {
        auto value = AXHelpers::readNumberAttributeResult(element, "AXSelected", runtime.ax);
        if (!value) {
            // An element with nothing to report for the attribute counts as unselected. Any other
            // read error abandons the whole answer, so a caller never mistakes a partial list for
            // the full one.
            if (value.error().isNothingThere()) continue;
            return std::nullopt;
        }
        if (*value && **value != 0) selected.push_back(info);
    }
    return selected;
}

} // namespace corvane
