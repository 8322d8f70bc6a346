/*
 * Reads a plug-in parameter's current value from its labelled row and returns it with the shown
 * text and the elements it came from. kindForMeasuredMethod turns a parameter's metadata into a
 * kind, and readValue finds the row's controls, reads their roles and hands both to the reader for
 * that kind. Each reader first checks that the number and roles of the controls fit, then reads
 * values and cross-checks them. Doubt ends in a short status string, not a best guess. Sample
 * counts also depend on a second row that sets the unit, which is read before and after the
 * number.
 */
#include "Corvane/Accessibility/ControlsView/ControlsViewParameterReader.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "Corvane/Accessibility/ControlsView/ControlsTableRows.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Values.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"

namespace corvane::ControlsViewParameterReader {

namespace H = AXHelpers;
namespace W = ControlsViewBooleanParameterWriter;

namespace {

std::unexpected<ReadFailure> fail(std::string status) { return std::unexpected(ReadFailure{std::move(status)}); }

bool nonEmpty(const std::optional<std::string>& s) { return s && !s->empty(); }

// An empty result can mean no role or a failed read, so the caller must look at failure to tell
// them apart. A missing role leaves failure unset.
std::optional<std::string> roleOf(const AXElement& e, const H::Runtime& ax, std::optional<ReadFailure>& failure) {
    auto value = H::readAttributeResult(e, "AXRole", ax);
    if (!value) {
        if (!value.error().isNothingThere()) failure = ReadFailure{"unreadable"};
        return std::nullopt;
    }
    if (!*value) return std::nullopt;
    auto text = (*value)->string();
    if (!text) failure = ReadFailure{"malformed"};
    return text;
}

std::expected<Reading, ReadFailure> readPopup(const PopupSelection& kind, const std::vector<AXElement>& controls,
                                              const std::vector<std::optional<std::string>>& roles,
                                              const H::Runtime& ax) {
    // The size test comes first because roles[0] does not exist for an empty row.
    if (controls.size() != 1 || roles[0] != std::optional<std::string>("AXPopUpButton"))
        return fail("control_shape_unconfirmed");
    auto value = readOptionalString(controls[0], "AXValue", ax);
    if (!value) return std::unexpected(value.error());
    // The text must equal a listed choice exactly, case and spaces included.
    if (!*value || std::find(kind.choices.begin(), kind.choices.end(), **value) == kind.choices.end())
        return fail("popup_selection_unknown");
    return Reading{**value, **value, controls};
}

std::expected<Reading, ReadFailure> readRadio(const RadioPair& kind, const std::vector<AXElement>& controls,
                                              const std::vector<std::optional<std::string>>& roles,
                                              const H::Runtime& ax) {
    if (controls.size() != 2 || roles[0] != std::optional<std::string>("AXRadioButton") ||
        roles[1] != std::optional<std::string>("AXRadioButton"))
        return fail("control_shape_unconfirmed");
    std::vector<std::optional<std::string>> titles;
    for (const auto& c : controls) {
        auto t = readOptionalString(c, "AXTitle", ax);
        if (!t) return std::unexpected(t.error());
        titles.push_back(*t);
    }
    const auto count = [&](const std::string& wanted) {
        return std::count(titles.begin(), titles.end(), std::optional<std::string>(wanted));
    };
    // With two controls, one hit for each title means the pair is exactly these two, in either
    // order. If both titles were the same text, the count would be 2 or 0 and the read would fail.
    if (count(kind.offTitle) != 1 || count(kind.onTitle) != 1) return fail("radio_titles_unconfirmed");
    std::vector<bool> on;
    for (const auto& c : controls) {
        auto state = AXLogicProElements::readCheckboxState(c, ax);
        if (!state) return fail("unreadable");
        if (!*state) return fail("radio_value_unknown");
        on.push_back(**state);
    }
    // Both buttons on or both off is refused, since neither state says which side is selected.
    if (std::count(on.begin(), on.end(), true) != 1) return fail("radio_pair_not_one_hot");
    // Titles, not positions, tell which button means on. With titles {on, off} the index is 0,
    // otherwise 1; as exactly one button is on, a false value there means the off side is
    // selected.
    const std::size_t onIndex = titles[0] == std::optional<std::string>(kind.onTitle) ? 0 : 1;
    if (on[onIndex]) return Reading{true, kind.onTitle, controls};
    return Reading{false, kind.offTitle, controls};
}

std::expected<Reading, ReadFailure> readSliders(bool samples, const std::string& rowLabel, const AXElement& window,
                                                const std::vector<AXElement>& controls,
                                                const std::vector<std::optional<std::string>>& roles,
                                                const H::Runtime& ax) {
    const auto sliders = std::count(roles.begin(), roles.end(), std::optional<std::string>("AXSlider"));
    const auto indicators = std::count(roles.begin(), roles.end(), std::optional<std::string>("AXValueIndicator"));
    // The expected row is two sliders and one value indicator, in any order.
    if (controls.size() != 3 || sliders != 2 || indicators != 1) return fail("control_shape_unconfirmed");
    (void)rowLabel;
    const Kind unitKind = RadioPair{kUnitOffTitle, kUnitOnTitle};
    std::optional<Reading> unit;
    if (samples) {
        // Looks the unit row up through readValue as a radio pair. That leads to readRadio and not
        // back here, so the recursion ends after one step.
        auto u = readValue(unitKind, kUnitRowLabel, window, ax);
        if (!u) return std::unexpected(u.error());
        if (u->value != Value(true)) return fail("samples_unit_not_selected");
        unit = std::move(*u);
    }
    std::vector<double> numbers;
    std::vector<std::string> displays;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        auto n = readNumber(controls[i], ax);
        if (!n) return std::unexpected(n.error());
        numbers.push_back(*n);
        auto d = readOptionalString(controls[i], "AXValueDescription", ax);
        if (!d) return std::unexpected(d.error());
        // One display text is accepted, and it must sit on a slider. A blank description counts as
        // none, so the other controls may carry empty text.
        if (*d && !TextRules::isBlank(**d)) {
            if (roles[i] != std::optional<std::string>("AXSlider")) return fail("ambiguous_display");
            displays.push_back(**d);
        }
    }
    if (displays.empty()) return fail("display_absent");
    if (displays.size() > 1) return fail("ambiguous_display");
    // The comparison is exact, with no tolerance: the three controls must report the same number,
    // so 0.5, 0.5 and 0.25 fail.
    for (double n : numbers)
        if (n != numbers.front()) return fail("inconsistent_raw_values");
    const double number = numbers.front();
    if (!samples) return Reading{number, displays.front(), controls};
    char text[64];
    std::snprintf(text, sizeof text, "%.0f samples", number);
    // The raw number must be whole, not negative and agree with the display. For example, 128
    // needs "128 samples"; 128.5 fails the trunc test, and a raw 128 shown as "127 samples" fails
    // the text comparison.
    if (number < 0 || std::trunc(number) != number || displays.front() != text) return fail("sample_display_mismatch");
    // If the unit changed while the number was being read, the number could belong to the other
    // unit. The second read must therefore give the same value from the same elements in the same
    // order.
    auto again = readValue(unitKind, kUnitRowLabel, window, ax);
    if (!again) return std::unexpected(again.error());
    if (again->value != unit->value || again->controls.size() != unit->controls.size()) return fail("unstable_units");
    for (std::size_t i = 0; i < unit->controls.size(); ++i)
        if (!(again->controls[i] == unit->controls[i])) return fail("unstable_units");
    std::vector<AXElement> all = controls;
    // The unit's radio buttons go after the sliders, so the reading lists all the elements it
    // rests on.
    all.insert(all.end(), unit->controls.begin(), unit->controls.end());
    return Reading{number, displays.front(), all};
}

} // namespace

// The method name and the control role must agree, otherwise there is no kind and the parameter
// cannot be read this way. The pop-up and radio cases also check their texts here, so the kinds
// built here carry usable titles or choices.
std::optional<Kind> kindForMeasuredMethod(const StockPluginParameterMetadata& p) {
    if (!nonEmpty(p.controlsViewRowLabel) || !p.readbackMethod) return std::nullopt;
    const std::string& method = *p.readbackMethod;
    const auto role = p.controlsViewControlRole;
    if (method == "ax_controls_view_slider_display" && role == std::optional<std::string>("AXSlider"))
        return NumericDisplay{};
    if (method == "ax_controls_view_sample_count" && role == std::optional<std::string>("AXSlider"))
        return SampleCount{};
    if (method == "ax_controls_view_radio_pair" && role == std::optional<std::string>("AXRadioButton") &&
        nonEmpty(p.readbackOffTitle) && nonEmpty(p.readbackOnTitle) && *p.readbackOffTitle != *p.readbackOnTitle)
        return RadioPair{*p.readbackOffTitle, *p.readbackOnTitle};
    if (method == "ax_controls_view_popup_value" && role == std::optional<std::string>("AXPopUpButton") &&
        p.readbackChoices && p.readbackChoices->size() >= 2) {
        std::set<std::string> seen;
        // insert reports false for a repeat, so duplicate choices are refused along with blank
        // ones.
        for (const auto& c : *p.readbackChoices)
            if (TextRules::isBlank(c) || !seen.insert(c).second) return std::nullopt;
        return PopupSelection{*p.readbackChoices};
    }
    return std::nullopt;
}

std::expected<double, ReadFailure> readNumber(const AXElement& element, const H::Runtime& ax) {
    auto value = H::readAttributeResult(element, "AXValue", ax);
    if (!value) return fail(value.error().isNothingThere() ? "absent" : "unreadable");
    if (!*value) return fail("absent");
    std::optional<double> n;
    if ((*value)->isNumber()) {
        n = (*value)->number();
    } else if (auto text = (*value)->string()) {
        double out = 0;
        auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), out);
        // Text counts as a number only if all of it is used up: "0.5" gives 0.5, while "12 ms"
        // stops at the space and is malformed.
        if (ec == std::errc() && end == text->data() + text->size() && !text->empty()) n = out;
    }
    // from_chars also accepts "inf" and "nan", so the finite test is needed for text as well as
    // for real numbers.
    if (!n || !std::isfinite(*n)) return fail("malformed");
    return *n;
}

// Three answers are possible: a string, an empty optional when nothing is there, or a failure. A
// value that is not a string is malformed, not absent.
std::expected<std::optional<std::string>, ReadFailure> readOptionalString(const AXElement& element,
                                                                          const std::string& attribute,
                                                                          const H::Runtime& ax) {
    auto value = H::readAttributeResult(element, attribute, ax);
    if (!value) {
        if (value.error().isNothingThere()) return std::optional<std::string>{};
        return fail("unreadable");
    }
    if (!*value) return std::optional<std::string>{};
    auto text = (*value)->string();
    if (!text) return fail("malformed");
    return text;
}

std::expected<Reading, ReadFailure> readValue(const Kind& kind, const std::string& rowLabel, const AXElement& window,
                                              const H::Runtime& ax) {
    auto controls = W::controlsTableRows(rowLabel, window, ax);
    if (!controls) return fail(W::code(controls.error()));
    // Kept parallel to the controls, so roles[i] belongs to controls[i]; the readers rely on that.
    // A control without a role still takes its place, as an empty entry.
    std::vector<std::optional<std::string>> roles;
    for (const auto& c : *controls) {
        std::optional<ReadFailure> failure;
        roles.push_back(roleOf(c, ax, failure));
        if (failure) return std::unexpected(*failure);
    }
    if (auto p = std::get_if<PopupSelection>(&kind)) return readPopup(*p, *controls, roles, ax);
    if (auto r = std::get_if<RadioPair>(&kind)) return readRadio(*r, *controls, roles, ax);
    // The slider kinds are what remains, and only SampleCount asks for the unit checks.
    return readSliders(std::holds_alternative<SampleCount>(kind), rowLabel, window, *controls, roles, ax);
}

} // namespace corvane::ControlsViewParameterReader
