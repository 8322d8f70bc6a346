/*
 * Turns one table cell into a five-key field record plus the controls it was read from, or into
 * the status word that stopped the read. readField finds the cell's single control, checks that
 * its role suits the row label and hands it to the checkbox, pop-up or slider reader. The controls
 * travel with the record so that two samples can be compared by element as well as by value. No
 * state is kept between calls, and the first failing step decides the status.
 */
#include <charconv>
#include <cmath>

#include "Corvane/Accessibility/ControlsView/ChannelEQControlsStateReader.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

// One Controls-view cell of the Channel EQ read into a field record: a checkbox for On/Off, a pop-up
// for Slope, a slider (with a second slider nested in the same cell, when there is one) otherwise.

namespace corvane::ChannelEQControlsStateReader {

namespace H = AXHelpers;
using nlohmann::json;

namespace {

ObservationFailure fail(const char* status) { return {status}; }

// A structural role read: nothing there or no text is malformed, another failure unreadable.
Observed<std::string> structuralRole(const AXElement& e, const H::Runtime& ax) {
    // A role is expected on every element, so a missing one means a malformed tree, whereas
    // readSliderValue reports a missing value as absent.
    auto value = H::readAttributeResult(e, "AXRole", ax);
    if (!value) return std::unexpected(fail(value.error().isNothingThere() ? "malformed" : "unreadable"));
    if (!*value) return std::unexpected(fail("malformed"));
    auto text = (*value)->string();
    if (!text) return std::unexpected(fail("malformed"));
    return *text;
}

// A whole text as a double: no surrounding white space, no unit words.
std::optional<double> wholeNumber(const std::string& text) {
    // The parse must consume the whole text: "-3.5" gives -3.5, but "-3.5 dB" stops at the space
    // and gives nothing, as does "0,5" at the comma. from_chars also accepts "inf" and "nan";
    // readSliderValue drops those afterwards.
    double out = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return out;
}

// The value description of one slider: the text, nothing, or the failure.
Observed<std::optional<AXValue>> valueDescription(const AXElement& slider, const H::Runtime& ax) {
    // The result-returning reader comes first because it tells a missing description from a failed
    // read. With the plain reader below, both look like a missing description.
    if (ax.attributeValueResult) {
        auto r = ax.attributeValueResult(slider, "AXValueDescription");
        if (!r) {
            if (r.error().isNothingThere()) return std::optional<AXValue>{};
            return std::unexpected(fail("unreadable"));
        }
        return *r;
    }
    return ax.attributeValue ? ax.attributeValue(slider, "AXValueDescription") : std::nullopt;
}

Observed<std::pair<Field, std::vector<AXElement>>> readCheckbox(const AXElement& control, const H::Runtime& ax) {
    auto state = AXLogicProElements::readCheckboxState(control, ax);
    // The outer level is a failed read, the inner one a checkbox whose state could not be told;
    // they get different status words.
    if (!state) return std::unexpected(fail("unreadable"));
    if (!*state) return std::unexpected(fail("malformed"));
    // A checkbox has no display text, so the absent display leaves read_status at "read"; for a
    // slider it would not.
    Field f = {{"read_status", "read"}, {"observed_raw", **state}, {"raw_unit", "boolean"},
               {"observed_display", nullptr}, {"display_read_status", "absent"}};
    return std::pair{f, std::vector<AXElement>{control}};
}

// The chosen text is both the raw value and the display, so a blank one is refused rather than
// recorded.
Observed<std::pair<Field, std::vector<AXElement>>> readPopUp(const AXElement& control, const H::Runtime& ax) {
    auto value = H::readAttributeResult(control, "AXValue", ax);
    if (!value) return std::unexpected(fail(value.error().isNothingThere() ? "malformed" : "unreadable"));
    auto text = *value ? (*value)->string() : std::nullopt;
    if (!text || TextRules::isBlank(*text)) return std::unexpected(fail("malformed"));
    Field f = {{"read_status", "read"}, {"observed_raw", *text}, {"raw_unit", "host_choice_text"},
               {"observed_display", *text}, {"display_read_status", "read"}};
    return std::pair{f, std::vector<AXElement>{control}};
}

Observed<std::pair<Field, std::vector<AXElement>>> readSliders(const AXElement& cell, const AXElement& control,
                                                               const H::Runtime& ax) {
    // Kept as the reference that every slider of the cell, this control included, must still match
    // in the loop below.
    auto first = readSliderValue(control, ax);
    if (!first) return std::unexpected(first.error());
    std::vector<AXElement> sliders;
    auto walk = H::collectDescendantsWithStatus(cell, H::WalkFilter{.role = std::string("AXSlider")}, 5, ax, false, {},
                                                {}, {}, sliders);
    if (!walk) return std::unexpected(fail("unreadable"));
    // The walk over the cell must find the control itself and at most one more slider; otherwise
    // it is unclear which value belongs to the row.
    if (sliders.empty() || sliders.size() > 2 || std::find(sliders.begin(), sliders.end(), control) == sliders.end())
        return std::unexpected(fail("ambiguous"));
    // The row's own control goes first whatever order the walk returned, because sameControls
    // compares position by position.
    std::vector<AXElement> controls{control};
    for (const auto& s : sliders)
        if (!(s == control)) controls.push_back(s);
    std::optional<std::string> display;
    for (const auto& s : controls) {
        auto value = readSliderValue(s, ax);
        if (!value) return std::unexpected(value.error());
        // Exact comparison, with no tolerance: 0.5 and 0.5 pass, 0.5 and 0.51 end as "unstable".
        // The control is read a second time here, so a value that moves during the read is caught
        // too.
        if (*value != *first) return std::unexpected(fail("unstable"));
        auto description = valueDescription(s, ax);
        if (!description) return std::unexpected(description.error());
        // One described slider is enough; the other may have no description, but two descriptions
        // must be identical.
        if (!*description) continue;
        auto text = (*description)->string();
        if (!text) return std::unexpected(fail("malformed"));
        if (display && *display != *text) return std::unexpected(fail("unstable"));
        display = *text;
    }
    std::string displayStatus = "absent";
    json observedDisplay = nullptr;
    if (display) {
        observedDisplay = *display;
        displayStatus = TextRules::isBlank(*display) ? "malformed" : "read";
    }
    // A raw value without usable display text is kept but not counted as read: a slider at 0.5
    // with no description gives "display_absent", and one with a blank description gives
    // "display_malformed" with the blank text still recorded.
    Field f = {{"read_status", displayStatus == "read" ? std::string("read") : "display_" + displayStatus},
               {"observed_raw", *first},
               {"raw_unit", "raw_ax_value"},
               {"observed_display", observedDisplay},
               {"display_read_status", displayStatus}};
    return std::pair{f, controls};
}

} // namespace

// Has the same five keys as a successful record, so callers can look up read_status without first
// checking for failure. Both status entries carry the same word, and the nulls mark that nothing
// was observed.
Field failedField(const std::string& status) {
    return {{"read_status", status}, {"observed_raw", nullptr}, {"raw_unit", nullptr},
            {"observed_display", nullptr}, {"display_read_status", status}};
}

// An empty list means the element answered and has no children; every error, even one saying that
// nothing is there, is "unreadable".
Observed<std::vector<AXElement>> childElements(const AXElement& element, const H::Runtime& ax) {
    if (ax.childrenResult) {
        auto r = ax.childrenResult(element);
        if (!r) return std::unexpected(fail("unreadable"));
        return *r;
    }
    auto value = H::readAttributeResult(element, "AXChildren", ax);
    if (!value) return std::unexpected(fail("unreadable"));
    if (!*value) return std::vector<AXElement>{};
    auto elements = (*value)->elementArray();
    if (!elements) return std::unexpected(fail("unreadable"));
    return *elements;
}

Observed<std::string> readRole(const AXElement& element, const H::Runtime& ax) { return structuralRole(element, ax); }

Observed<double> readSliderValue(const AXElement& element, const H::Runtime& ax) {
    auto value = H::readAttributeResult(element, "AXValue", ax);
    if (!value) return std::unexpected(fail(value.error().isNothingThere() ? "absent" : "unreadable"));
    if (!*value) return std::unexpected(fail("absent"));
    std::optional<double> number;
    // Numeric text is accepted as well as a number. Infinite and not-a-number values are refused,
    // since a NaN would never equal itself in the later comparisons.
    if ((*value)->isNumber()) number = (*value)->number();
    else if (auto text = (*value)->string()) number = wholeNumber(*text);
    if (!number || !std::isfinite(*number)) return std::unexpected(fail("malformed"));
    return *number;
}

// Order matters: the same elements in another order count as different.
bool sameControls(const std::vector<AXElement>& a, const std::vector<AXElement>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i])) return false;
    return true;
}

Observed<std::pair<Field, std::vector<AXElement>>> readField(const AXElement& cell, const std::string& rowLabel,
                                                             const H::Runtime& ax) {
    auto children = childElements(cell, ax);
    if (!children) return std::unexpected(children.error());
    std::vector<AXElement> candidates;
    // Only direct children are considered, so a slider nested inside another does not make the
    // cell ambiguous; readSliders finds it later. One child with an unreadable role fails the
    // whole cell, because it might have been a second control.
    for (const auto& child : *children) {
        auto role = structuralRole(child, ax);
        if (!role) return std::unexpected(role.error());
        if (*role == "AXSlider" || *role == "AXCheckBox" || *role == "AXPopUpButton") candidates.push_back(child);
    }
    if (candidates.empty()) return std::unexpected(fail("absent"));
    if (candidates.size() > 1) return std::unexpected(fail("ambiguous"));
    const AXElement& control = candidates.front();
    auto role = readRole(control, ax);
    if (!role) return std::unexpected(role.error());
    // The row label decides which role is acceptable. A slider in an "On/Off" row is "unsupported"
    // and is not read as a boolean.
    if (rowLabel == "On/Off") {
        if (*role != "AXCheckBox") return std::unexpected(fail("unsupported"));
        return readCheckbox(control, ax);
    }
    if (rowLabel == "Slope") {
        if (*role != "AXPopUpButton") return std::unexpected(fail("unsupported"));
        return readPopUp(control, ax);
    }
    if (*role != "AXSlider") return std::unexpected(fail("unsupported"));
    return readSliders(cell, control, ax);
}

} // namespace corvane::ChannelEQControlsStateReader
