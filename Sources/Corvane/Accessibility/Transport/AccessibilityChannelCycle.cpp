// The cycle range write: the transport bar's numeric cycle locator fields when Logic Pro shows
// them, proved by reading them back; otherwise Navigate > Set Locators driven by a script, which
// nothing can read back and so never claims success.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/LookupSupport.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Channels/AppleScriptChannel.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
namespace E = AXLogicProElements;

const char* const kOperation = "transport.set_cycle_range";

ChannelResult cycleFailure(FailureError code, const std::string& message, const json& fields) {
    return ChannelResult::error(HonestContract::encodeFailure(code, message, fields));
}

// JSON null marks an attribute that was not read, which keeps it apart from one that was read as
// an empty string.
json textOrNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

std::optional<std::string> readText(const AXElement& e, const char* attribute, const E::Runtime& runtime) {
    return AXHelpers::readStringAttribute(e, attribute, runtime.ax);
}

json describeTextField(const AXElement& field, const E::Runtime& runtime) {
    return {{"role", textOrNull(readText(field, "AXRole", runtime))},
            {"title", textOrNull(readText(field, "AXTitle", runtime))},
            {"description", textOrNull(readText(field, "AXDescription", runtime))},
            {"identifier", textOrNull(readText(field, "AXIdentifier", runtime))},
            {"value", textOrNull(readText(field, "AXValue", runtime))}};
}

// The write path and the landmark census share this search, so the census describes the same set
// of fields the write looked through.
std::vector<AXElement> textFieldsOf(const AXElement& transportBar, const E::Runtime& runtime) {
    return LookupSupport::descendantsByRole(transportBar, std::string("AXTextField"), 6, runtime.ax);
}

// True when the text holds one of the set's forms anywhere, ignoring case. Empty forms are skipped
// because an empty string is contained in every text and would make each field match.
bool containsLabel(const std::string& text, const AXLocalePolicy::LabelSet& set) {
    for (const auto& form : set.allLabels())
        if (!form.empty() && TextRules::containsIgnoringCase(text, form)) return true;
    return false;
}

// bar.beat.subdivision.tick within Logic Pro's ranges, digits and dots only: the only texts that may
// be typed into the Set Locators dialog, so nothing else can reach the script.
bool isLocatorPosition(const std::string& text) {
    static const int limits[4] = {9999, 16, 16, 999};
    int piece = 0;
    std::size_t start = 0;
    while (true) {
        auto dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // The piece test must come before limits[piece] is read, or a fifth piece would index past
        // the array. An empty part catches "5..1.1" and a trailing dot, and the four-character cap
        // keeps std::stoi far from overflow.
        if (piece >= 4 || part.empty() || part.size() > 4) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        int value = std::stoi(part);
        if (value < 1 || value > limits[piece]) return false;
        ++piece;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // Too few pieces are refused here: "5.1" leaves the loop with piece at 2.
    return piece == 4;
}

// Puts the indent before each line and adds no newline after the last one, so callers append their
// own. With a two-space indent, "a" and "b" on two lines become "  a" and "  b", still two lines.
std::string indentedLines(const std::string& fragment, const std::string& indent) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        auto end = fragment.find('\n', start);
        out += indent + fragment.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        out += "\n";
        start = end + 1;
    }
    return out;
}

} // namespace

// Gives both keys even when nothing was read, so an answer from the dialog path carries null for
// start and end instead of leaving them out.
json AccessibilityChannel::observedLocators(const std::optional<std::string>& start,
                                            const std::optional<std::string>& end) {
    return {{"start", textOrNull(start)}, {"end", textOrNull(end)}};
}

// Collects what the interface showed, for the failure answers of setCycleRange; it only reads. A
// bar or field list passed in is used as it is, and an empty list counts as given, so no second
// search is made. Without a bar the lookup runs again here, so the census can report a bar that
// the caller did not find.
json AccessibilityChannel::cycleLocatorLandmarks(const E::Runtime& runtime, const std::optional<AXElement>& transportBar,
                                                 const std::optional<std::vector<AXElement>>& textFields) {
    auto window = E::findMainWindow(runtime);
    auto bar = transportBar ? transportBar : E::getTransportBar(runtime);
    std::vector<AXElement> fields;
    if (textFields) fields = *textFields;
    else if (bar) fields = textFieldsOf(*bar, runtime);
    json described = json::array();
    // Only the first six fields are described, while transport_text_field_count reports them all:
    // nine fields give a count of 9 and six entries.
    for (std::size_t i = 0; i < fields.size() && i < 6; ++i) described.push_back(describeTextField(fields[i], runtime));
    std::optional<AXElement> checkbox;
    if (window)
        if (auto controlBar = E::getControlBar(*window, runtime.ax))
            checkbox = E::findLabeledControl(LookupSupport::descendantsByRole(*controlBar, std::string("AXCheckBox"), 4, runtime.ax),
                                             AXLocalePolicy::transportCycleLabel(), runtime);
    // Stays null when there is no checkbox, when its value can't be read, or when the value is
    // neither boolean, number nor string. The types are tried in that order and the first that
    // fits is kept.
    json checkboxValue = nullptr;
    if (checkbox)
        if (auto v = AXHelpers::readAttribute(*checkbox, "AXValue", runtime.ax)) {
            if (auto b = v->boolean()) checkboxValue = *b;
            else if (auto n = v->number()) checkboxValue = *n;
            else if (auto s = v->string()) checkboxValue = *s;
        }
    json census = {{"main_window_found", window.has_value()},
                   {"main_window_title", window ? textOrNull(readText(*window, "AXTitle", runtime)) : json(nullptr)},
                   {"transport_bar_found", bar.has_value()},
                   {"transport_text_field_count", fields.size()},
                   {"transport_text_fields", described},
                   {"cycle_checkbox_found", checkbox.has_value()},
                   {"cycle_checkbox_value", checkboxValue}};
    // The four keys are present with or without a bar, as null when there is none, so readers of
    // the answer need not test for them.
    for (auto [key, attribute] : {std::pair{"transport_role", "AXRole"}, std::pair{"transport_title", "AXTitle"},
                                  std::pair{"transport_description", "AXDescription"},
                                  std::pair{"transport_identifier", "AXIdentifier"}})
        census[key] = bar ? textOrNull(readText(*bar, attribute, runtime)) : json(nullptr);
    // Null means the count could not be taken, which differs from a bar that reported 0 children.
    json count = nullptr;
    if (bar && runtime.ax.childCount)
        if (auto n = runtime.ax.childCount(*bar)) count = *n;
    census["transport_child_count"] = count;
    return census;
}

// Builds the script text without running it. The positions are tested again here although
// setCycleRange has tested them, so the function gives nothing for any other text whichever caller
// it has. The bar lookup has to precede the item lookup, because the item is searched for inside
// the menu named by barName.
std::optional<std::string> AccessibilityChannel::setLocatorsDialogScript(const std::string& start, const std::string& end,
                                                                         const std::string& processReference) {
    if (!isLocatorPosition(start) || !isLocatorPosition(end)) return std::nullopt;
    const std::string twelve(12, ' ');
    auto barLookup = AppleScriptSafety::candidateElementLookupScript(
        "menu bar item", AXLocalePolicy::navigateMenuTitle().allLabels(), " of menu bar 1", "barName",
        "NAVIGATE_MENU_BAR_NOT_FOUND");
    auto itemLookup = AppleScriptSafety::candidateElementLookupScript(
        "menu item", AXLocalePolicy::setLocatorsMenuItem().allLabels(),
        " of menu 1 of menu bar item barName of menu bar 1", "itemName", "SET_LOCATORS_ITEM_NOT_FOUND");
    // The try block covers only the lookups and the click, so a menu that can't be found returns
    // "no-menu" before a key is sent. After the click come the start position, Tab, the end
    // position and Return. The pauses give the interface time to take each step, since keystrokes
    // go to whatever has the focus. The final "ok" says that the keys were sent, not that the
    // locators changed.
    return "tell application \"System Events\"\n"
           "    tell " + processReference + "\n"
           "        set frontmost to true\n"
           "        delay 0.2\n"
           "        try\n" +
           indentedLines(barLookup, twelve) + "\n" + indentedLines(itemLookup, twelve) + "\n" +
           "            click menu item itemName of menu 1 of menu bar item barName of menu bar 1\n"
           "        on error\n"
           "            return \"no-menu\"\n"
           "        end try\n"
           "        delay 0.3\n"
           "        keystroke \"" + LogicProAppleScriptTarget::escape(start) + "\"\n"
           "        key code 48   -- Tab\n"
           "        delay 0.1\n"
           "        keystroke \"" + LogicProAppleScriptTarget::escape(end) + "\"\n"
           "        delay 0.1\n"
           "        key code 36   -- Return\n"
           "        delay 0.2\n"
           "        return \"ok\"\n"
           "    end tell\n"
           "end tell";
}

// True only when the script's trimmed output is exactly "ok". A missing script runner, refused
// positions, a result without text and "no-menu" all come back as false, and the caller can't tell
// them apart.
bool AccessibilityChannel::runSetLocatorsDialog(const std::string& start, const std::string& end,
                                                const E::Runtime& runtime) {
    if (!runtime.executeAppleScriptWithTimeout) return false;
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    auto script = setLocatorsDialogScript(start, end, target.systemEventsProcessTarget);
    if (!script) return false;
    auto result = runtime.executeAppleScriptWithTimeout(*script, 5.0);
    auto output = AppleScriptChannel::unwrapResultText(result);
    return output && AXLocalePolicy::trimmed(*output) == "ok";
}

// Tries the transport bar's fields first and the dialog only when the start and end fields were
// not both found. Once both are found, each path below returns, so the dialog never runs on top of
// a field write. The field path can end in a verified success; the dialog path ends in an error in
// all its cases, because nothing can be read back there.
ChannelResult AccessibilityChannel::setCycleRange(const ChannelParams& params, const E::Runtime& runtime) {
    auto startIt = params.find("start");
    auto endIt = params.find("end");
    if (startIt == params.end() || endIt == params.end())
        return cycleFailure(FailureError::invalidParams, "set_cycle_range requires explicit 'start' and 'end'",
                       {{"operation", kOperation}});
    auto complete = [](const std::string& t) { return t.find('.') == std::string::npos ? t + ".1.1.1" : t; };
    const std::string start = complete(startIt->second), end = complete(endIt->second);
    // Texts that are not positions are refused before the interface is touched: they would be
    // written into Logic Pro's fields or typed by the dialog script as they came.
    if (!isLocatorPosition(start) || !isLocatorPosition(end))
        return cycleFailure(FailureError::invalidParams,
                       "set_cycle_range 'start' and 'end' must be bar.beat.sub.tick positions (e.g. 5.1.1.1)",
                       {{"operation", kOperation}, {"write_attempted", false}});
    const json requested = {{"start", start}, {"end", end}};

    auto bar = E::getTransportBar(runtime);
    // Left without a value when there is no bar, and holding a possibly empty list when there is
    // one; the census relies on that difference.
    std::optional<std::vector<AXElement>> fields;
    if (bar) {
        fields = textFieldsOf(*bar, runtime);
        std::optional<AXElement> startField, endField;
        // A field counts only if its description names the cycle range and also the end or the
        // start. The end is tested first, so a description matching both labels is taken as the
        // end while that is still open. The first match for each role is kept and later ones are
        // ignored.
        for (const auto& field : *fields) {
            auto description = readText(field, "AXDescription", runtime).value_or("");
            if (!containsLabel(description, AXLocalePolicy::cycleRangeLabel())) continue;
            if (!endField && containsLabel(description, AXLocalePolicy::cycleRangeEndLabel())) endField = field;
            else if (!startField && containsLabel(description, AXLocalePolicy::cycleRangeStartLabel())) startField = field;
        }
        if (startField && endField) {
            json answer = {{"operation", kOperation}, {"start", start}, {"end", end}, {"via", "ax"},
                           {"method", "ax_cycle_locator_text_fields"}, {"requested", requested}};
            const auto& ax = runtime.ax;
            // Only the answer to setting the value decides success. AXConfirm is sent in either
            // case, to commit the entry, and its answer is not looked at.
            auto write = [&](const AXElement& f, const std::string& text) {
                bool ok = ax.setAttributeValue && ax.setAttributeValue(f, "AXValue", AXValue(text));
                if (ax.performAction) ax.performAction(f, "AXConfirm");
                return ok;
            };
            // Both writes are made before either result is tested, so a refused start does not
            // keep the end from being written. An axWriteFailed answer can therefore come with one
            // field already changed.
            const bool startOK = write(*startField, start);
            const bool endOK = write(*endField, end);
            if (!startOK || !endOK)
                return cycleFailure(FailureError::axWriteFailed, "setAttribute on cycle locator failed", answer);
            // An accepted write is no proof, so both fields are read again and the texts found go
            // into the answer whatever the verdict.
            auto observedStart = readText(*startField, "AXValue", runtime);
            auto observedEnd = readText(*endField, "AXValue", runtime);
            answer["observed"] = observedLocators(observedStart, observedEnd);
            // The write was accepted but can't be compared, so this is a success marked as
            // unverified and not an error. Callers must look at the encoded verdict and not only
            // at the result kind.
            if (!observedStart || !observedEnd)
                return ChannelResult::success(HonestContract::encodeUnverified(
                    HonestContract::UnverifiedReason::Case::readbackUnavailable, answer));
            if (*observedStart == start && *observedEnd == end)
                return ChannelResult::success(HonestContract::encodeVerified(answer));
            return ChannelResult::success(
                HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, answer));
        }
    }

    // Taken before the script runs, so that it describes the interface in which the fields were
    // missing and not one the dialog has since altered.
    json landmarks = cycleLocatorLandmarks(runtime, bar, fields);
    const bool ran = runSetLocatorsDialog(start, end, runtime);
    // Shared by the four endings below. The observed locators are null in each of them, and
    // write_attempted and method follow whether the script reported "ok".
    json answer = {{"operation", kOperation},
                   {"method", ran ? "osascript_set_locators_dialog" : "ax_cycle_locator_text_fields"},
                   {"attempted_methods", {"ax_cycle_locator_text_fields", "osascript_set_locators_dialog"}},
                   {"requested", requested},
                   {"observed", observedLocators(std::nullopt, std::nullopt)},
                   {"write_attempted", ran},
                   {"safe_to_retry", false},
                   {"scanned_landmarks", landmarks}};
    const std::string manualHint = "Set the cycle range manually in Logic or select a region and use Logic's 'Set "
                                   "Locators by Selection' command before bounce/export.";
    const std::string frontHint = "Bring the arrange window to the front and set the cycle range manually before "
                                  "bounce/export.";
    // The four endings differ along two lines: whether the script ran selects readbackUnavailable
    // or notImplemented, and whether a bar was found selects the wording and the recovery hint.
    if (bar && ran) {
        answer["what_was_attempted"] = "locate numeric cycle locator AX text fields, then drive Logic's 'Set Locators' "
                                       "dialog as a fallback";
        answer["what_was_observed"] = "Logic exposes no cycle start/end AX text fields in the transport bar, so the "
                                      "fallback write could not be independently read back";
        answer["recovery_hint"] = manualHint;
        return cycleFailure(FailureError::readbackUnavailable,
                       "set_cycle_range could drive Logic's 'Set Locators' dialog fallback, but this build exposes no "
                       "deterministic numeric locator readback; refusing to claim success without observed start/end "
                       "locators",
                       answer);
    }
    if (bar) {
        answer["what_was_attempted"] = "locate numeric cycle locator AX text fields, then open Logic's 'Set Locators' "
                                       "dialog as a fallback";
        answer["what_was_observed"] = "Logic exposes no cycle start/end AX text fields in the transport bar and the "
                                      "fallback dialog could not be completed";
        answer["recovery_hint"] = manualHint;
        return cycleFailure(FailureError::notImplemented,
                       "set_cycle_range could not find numeric cycle locator fields and could not complete the 'Set "
                       "Locators' dialog fallback. This Logic build/session does not expose a verifiable numeric cycle "
                       "locator automation path.",
                       answer);
    }
    // Without a bar there was never anything to read back from, so the hint asks for the arrange
    // window to be brought to the front.
    if (ran) {
        answer["what_was_attempted"] = "find the transport bar, then drive Logic's 'Set Locators' dialog as a fallback";
        answer["what_was_observed"] = "no transport bar was locatable for AX readback, so the fallback write could not "
                                      "be independently verified";
        answer["recovery_hint"] = frontHint;
        return cycleFailure(FailureError::readbackUnavailable,
                       "set_cycle_range could drive Logic's 'Set Locators' dialog fallback, but no transport bar was "
                       "locatable for independent numeric locator readback",
                       answer);
    }
    // Neither a bar nor a completed dialog: the texts for this case are set last, once the other
    // three have returned.
    answer["what_was_attempted"] = "find Logic's transport bar and numeric cycle locator fields";
    answer["what_was_observed"] = "no transport bar was locatable and the fallback dialog path could not be completed";
    answer["recovery_hint"] = frontHint;
    return cycleFailure(FailureError::notImplemented,
                   "set_cycle_range could not locate Logic's transport bar or a verifiable numeric cycle locator "
                   "surface. The MCP server cannot currently set numeric cycle locators programmatically in this UI "
                   "state.",
                   answer);
}

} // namespace corvane
