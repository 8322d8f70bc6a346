// Opening the front project's Marker List, creating a marker and renaming one, with the System
// Events scripts they fall back on and the Marker List read before and after each write.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using nlohmann::json;
using FailureError = HonestContract::FailureError;
using Reason = HonestContract::UnverifiedReason;
namespace LP = AXLogicProElements;

namespace {

// A and B both come back as successful results, so isSuccess() cannot tell a confirmed outcome
// from an unconfirmed one; that difference is only in the encoded text. C is the error result, and
// its evidence defaults to an empty object.
ChannelResult stateA(const json& evidence) { return ChannelResult::success(HonestContract::encodeVerified(evidence)); }
ChannelResult stateB(Reason::Case reason, const json& evidence) {
    return ChannelResult::success(HonestContract::encodeUnverified(reason, evidence));
}
ChannelResult stateC(FailureError error, const std::string& hint, const json& evidence = json::object()) {
    return ChannelResult::error(HonestContract::encodeFailure(error, hint, evidence));
}

// With no sleep function set this returns at once, so the polling loops below still make the same
// number of looks, just without waiting between them.
void pause(const LP::Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

// The Navigate scripts run within 5 seconds; only success or error matters.
ChannelResult runScript(const LP::Runtime& runtime, const std::string& script) {
    // The runner that takes a time limit is preferred; the plain one is used when it is absent and
    // gets no limit from here. With neither, the error result makes callers take their
    // script-failed path.
    if (runtime.executeAppleScriptWithTimeout) return runtime.executeAppleScriptWithTimeout(script, 5.0);
    if (runtime.executeAppleScript) return runtime.executeAppleScript(script);
    return ChannelResult::error("no AppleScript runner");
}

// A missing key gives nullopt while a key with an empty value gives an empty string. createMarker
// treats both as "no name"; renameMarker rejects both.
std::optional<std::string> param(const ChannelParams& params, const std::string& key) {
    auto it = params.find(key);
    if (it == params.end()) return std::nullopt;
    return it->second;
}

// A line break or other control character would end a line of the fallback script early.
bool holdsControlCharacter(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise
        // be negative, compare below 0x20 and make names such as "é" look like control characters.
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        // C1 controls (U+0080..U+009F) and the Unicode line and paragraph separators.
        if (c == 0xc2 && i + 1 < text.size()) {
            // U+0085 is stored as C2 85 and is rejected here; a no-break space, C2 A0, lies above
            // the range and passes.
            auto d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9f) return true;
        }
        // U+2028 is E2 80 A8 and U+2029 is E2 80 A9, while an en dash, E2 80 93, shares the first
        // two bytes and passes. The i + 2 bound keeps a sequence cut off at the end of the text
        // from being read past its end.
        if (c == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80) {
            auto d = static_cast<unsigned char>(text[i + 2]);
            if (d == 0xa8 || d == 0xa9) return true;
        }
    }
    return false;
}

// Compares the whole trimmed text with each label form, ignoring case, so a label that is just
// part of a longer description does not match. Absent or blank text matches nothing.
bool matchesLabel(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text) return false;
    const std::string trimmed = TextRules::trim(*text);
    if (trimmed.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

// Collects the elements with the given role first, then returns the earliest collected one whose
// AXDescription matches. Going by description as well as role tells apart the several buttons or
// checkboxes a window may hold.
std::optional<AXElement> firstDescribed(const AXElement& window, const char* role, const AXLocalePolicy::LabelSet& labels,
                                        const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    AXHelpers::collectDescendants(window, AXHelpers::WalkFilter{std::string(role)}, 8, ax, found);
    for (const auto& e : found)
        if (matchesLabel(AXHelpers::readStringAttribute(e, "AXDescription", ax), labels)) return e;
    return std::nullopt;
}

std::optional<AXElement> firstWithRole(const AXElement& window, const char* role, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    AXHelpers::collectDescendants(window, AXHelpers::WalkFilter{std::string(role)}, 8, ax, found);
    if (found.empty()) return std::nullopt;
    return found.front();
}

bool endsWithMarkerListSuffix(const std::string& title) {
    for (const auto& suffix : LP::markerListTitleSuffixes())
        if (TextRules::endsWith(title, suffix)) return true;
    return false;
}

// One consistent reading: the rows belong to this window and document because all three come from
// the same window lookup.
struct RowsRead {
    AXElement window;
    std::string document;
    LP::MarkerListRows rows;
};

std::optional<RowsRead> readFrontMarkerRows(const LP::Runtime& runtime) {
    auto found = LP::findMarkerListWindow(runtime);
    if (!found) return std::nullopt;
    // The lookup result is optional twice over, and a missing outer or inner value both end the
    // read. Callers therefore get nullopt for "no window", "no table" and "unreadable rows" alike.
    auto table = LP::findMarkerListTable(found->first, runtime.ax);
    if (!table || !*table) return std::nullopt;
    auto rows = LP::readMarkerListRows(**table, found->first, runtime.ax);
    if (!rows) return std::nullopt;
    return RowsRead{found->first, found->second, std::move(*rows)};
}

// The id is left out on purpose of the comparison: renameMarker uses it as the row number too, so
// a marker inserted higher up can shift the ids of markers that did not change.
bool sameMarker(const MarkerState& a, const MarkerState& b) {
    return a.name == b.name && a.position == b.position && a.positionSource == b.positionSource;
}

// The rows after that have no partner among the rows before (each partner used once).
std::vector<std::size_t> newRows(const std::vector<MarkerState>& before, const std::vector<MarkerState>& after) {
    // The result holds indexes into after, not marker ids. With Verse at 5 and Verse at 9 before,
    // and Verse at 5, Marker at 7 and Verse at 9 after, it is {1}. Marking partners as used lets a
    // duplicate count as new: one X before and two identical X after gives {1}.
    std::vector<bool> used(before.size(), false);
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < after.size(); ++i) {
        bool partnered = false;
        for (std::size_t j = 0; j < before.size() && !partnered; ++j)
            if (!used[j] && sameMarker(before[j], after[i])) used[j] = partnered = true;
        if (!partnered) fresh.push_back(i);
    }
    return fresh;
}

} // namespace

// ---- Scripts ----

std::string AccessibilityChannel::navigateMenuScript(bool createMarker) {
    // Resolves the running target into its activate statement and process reference, then leaves
    // the text to the overload below, which depends on nothing but its arguments and the label
    // tables.
    const auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    return navigateMenuScript(target.activateByBundleID, target.systemEventsProcessTarget, createMarker);
}

std::string AccessibilityChannel::navigateMenuScript(const std::string& activateStatement,
                                                     const std::string& processReference, bool createMarker) {
    using AppleScriptSafety::joinLines;
    // Prefixes each line of a multi-line snippet. The loop runs while start <= size so that the
    // last line, which has no newline after it, is also copied: "a\nb" with a two-space prefix
    // becomes "  a\n  b".
    auto indent = [](const std::string& block, const std::string& prefix) {
        std::string out;
        std::size_t start = 0;
        while (start <= block.size()) {
            auto end = block.find('\n', start);
            if (end == std::string::npos) end = block.size();
            if (!out.empty()) out += '\n';
            out += prefix + block.substr(start, end - start);
            start = end + 1;
        }
        return out;
    };
    const std::string menuBar = " of menu bar 1";
    // navigateBarName is a variable inside the script, set by the menu bar lookup, so any line
    // using this path has to come after that lookup.
    const std::string itemPath = " of menu 1 of menu bar item navigateBarName of menu bar 1";
    const auto& itemLabels = createMarker ? AXLocalePolicy::createMarkerMenuItem() : AXLocalePolicy::openMarkerListMenuItem();
    std::vector<std::string> lines{activateStatement, "tell application \"System Events\"",
                                   "    tell " + processReference, "        set frontmost to true"};
    if (createMarker) {
        // Opening the Marker List can leave it in front, so for a new marker the script itself
        // finds the arrange window and raises it before touching the menu. If no window title ends
        // with a known label, the snippet is given ARRANGE_WINDOW_NOT_FOUND as its error.
        lines.push_back(indent(AppleScriptSafety::windowEndingWithLabelSnippet(
                                   AXLocalePolicy::arrangeTracksAreaLabel().allLabels(), "arrangeWindow",
                                   "ARRANGE_WINDOW_NOT_FOUND"),
                               "        "));
        lines.push_back("        set value of attribute \"AXMain\" of arrangeWindow to true");
        lines.push_back("        perform action \"AXRaise\" of arrangeWindow");
        lines.push_back("        delay 0.1");
    }
    // The menu title depends on the application's language, so the script tries each known label.
    // This runs before the try block because no menu is open yet and a failure here leaves nothing
    // to close.
    lines.push_back(indent(AppleScriptSafety::candidateElementLookupScript(
                               "menu bar item", AXLocalePolicy::navigateMenuTitle().allLabels(), menuBar,
                               "navigateBarName", std::string_view("NAVIGATE_MENU_BAR_NOT_FOUND")),
                           "        "));
    lines.push_back("        click menu bar item navigateBarName of menu bar 1");
    lines.push_back("        delay 0.1");
    // From here on the menu is open, so the item lookup, the enabled check and the click all sit
    // inside the try block, whose handler closes the menu.
    lines.push_back("        try");
    lines.push_back(indent(AppleScriptSafety::candidateElementLookupScript("menu item", itemLabels.allLabels(), itemPath,
                                                                           "navigateItemName",
                                                                           std::string_view("NAVIGATE_MENU_ITEM_NOT_FOUND")),
                           "            "));
    // Clicking a disabled item does nothing yet would let the script reach its "clicked" result,
    // so a disabled item is turned into an error.
    lines.push_back("            if not (enabled of menu item navigateItemName" + itemPath +
                    ") then error \"menu item disabled\"");
    lines.push_back("            click menu item navigateItemName" + itemPath);
    lines.push_back("        on error errMsg");
    // Key code 53 is Escape and dismisses the open menu, which would otherwise stay up and catch
    // later input. The error is then raised again so that the script still fails and runScript
    // reports it.
    lines.push_back("            key code 53");
    lines.push_back("            delay 0.1");
    lines.push_back("            error errMsg");
    lines.push_back("        end try");
    lines.push_back("    end tell");
    lines.push_back("end tell");
    lines.push_back("return \"clicked\"");
    return joinLines(lines);
}

// Both strings are placed straight between quotes in the script, so the caller must pass them
// already escaped. The caller must also have the marker editor open and focused, because the
// script checks the focus but does not set it.
std::string AccessibilityChannel::markerRenameFallbackScript(const std::string& processReference,
                                                             const std::string& escapedTitle,
                                                             const std::string& escapedName) {
    auto indent = [](const std::string& block) {
        std::string out = "        ";
        for (char c : block) {
            out += c;
            if (c == '\n') out += "        ";
        }
        return out;
    };
    // The order matters: keystrokes go to whatever holds the focus, so the focus test comes before
    // them. Command-A selects the old name so that typing replaces it, and the final click on the
    // edit button mirrors the closing press made after a direct value write.
    return AppleScriptSafety::joinLines(
        {"tell application \"System Events\"", "    tell " + processReference,
         "        set markerWindow to first window whose name is \"" + escapedTitle + "\"",
         indent(AppleScriptSafety::groupButtonByLabelSnippet(AXLocalePolicy::markerRulerKeywords().allLabels(),
                                                             "markerWindow", "markerGroup", "MARKER_GROUP_NOT_FOUND")),
         indent(AppleScriptSafety::buttonByLabelSnippet(AXLocalePolicy::markerListEditMenuButton().allLabels(),
                                                        "markerGroup", "editButton", "MARKER_EDIT_BUTTON_NOT_FOUND")),
         "        set editor to text area 1 of scroll area 1 of markerGroup",
         "        if not (focused of editor) then error \"marker editor is not focused\"",
         "        keystroke \"a\" using command down", "        keystroke \"" + escapedName + "\"", "        delay 0.1",
         "        click editButton", "    end tell", "end tell", "return \"renamed\""});
}

// ---- Lookups ----

std::optional<AXElement> AccessibilityChannel::findEditMarkerToggle(const AXElement& window, const AXHelpers::Runtime& ax) {
    return firstDescribed(window, "AXCheckBox", AXLocalePolicy::markerListEditMarkerToggle(), ax);
}

std::optional<AXElement> AccessibilityChannel::findMarkerListEditButton(const AXElement& window,
                                                                        const AXHelpers::Runtime& ax) {
    return firstDescribed(window, "AXButton", AXLocalePolicy::markerListEditMenuButton(), ax);
}

// Gives an empty list when the process, the accessibility hook or the window list is unavailable,
// the same as when no title matches. The comparison is exact, and a window with no readable title
// never matches.
std::vector<AXElement> AccessibilityChannel::windowsTitled(const std::string& title, const LP::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return {};
    auto windows = AXHelpers::readElementsAttribute(runtime.ax.axApp(*pid), "AXWindows", runtime.ax);
    std::vector<AXElement> out;
    if (!windows) return out;
    for (const auto& w : *windows)
        if (AXHelpers::readStringAttribute(w, "AXTitle", runtime.ax) == title) out.push_back(w);
    return out;
}

// Picks the largest window that is neither a Marker List nor a dialog and tries to bring it
// forward. createMarker needs this because openMarkerList may just have put the Marker List in
// front.
bool AccessibilityChannel::focusArrangeWindow(const LP::Runtime& runtime) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !runtime.ax.axApp) return false;
    const auto& ax = runtime.ax;
    std::vector<AXElement> candidates;
    if (auto windows = AXHelpers::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax)) {
        for (const auto& w : *windows) {
            auto title = AXHelpers::readStringAttribute(w, "AXTitle", ax);
            if (title && endsWithMarkerListSuffix(*title)) continue;
            auto subrole = AXHelpers::readStringAttribute(w, "AXSubrole", ax);
            if (subrole == "AXDialog" || subrole == "AXSystemDialog") continue;
            candidates.push_back(w);
        }
    }
    std::optional<AXElement> chosen;
    // With no usable window in the list, the general main-window lookup gets a chance before the
    // method gives up.
    if (candidates.empty()) {
        chosen = LP::findMainWindow(runtime);
    } else {
        // Starting at -1 lets a window whose size cannot be read, counted as area 0, still be
        // chosen when there is nothing better. On equal areas the earlier window stays. For
        // example, 1600 by 900 (1,440,000) beats 1200 by 400 (480,000).
        double largest = -1;
        for (const auto& w : candidates) {
            double area = 0;
            if (auto size = AXHelpers::readSize(w, ax)) area = size->width * size->height;
            if (area > largest) largest = area, chosen = w;
        }
    }
    if (!chosen) return false;
    // Both actions are tried in separate statements, so a refused AXMain write does not skip the
    // raise. Either one succeeding is enough.
    const bool main = ax.setAttributeValue && ax.setAttributeValue(*chosen, "AXMain", AXValue(true));
    const bool raised = ax.performAction && ax.performAction(*chosen, "AXRaise");
    pause(runtime, 0.1);
    return main || raised;
}

// Takes a zero-based row and selects it in the first table of the window. This must succeed before
// writeSelectedMarkerName, which acts on whatever marker is selected.
bool AccessibilityChannel::selectRenameTargetRow(std::int64_t row, const AXElement& window, const AXHelpers::Runtime& ax) {
    auto table = firstWithRole(window, "AXTable", ax);
    if (!table) return false;
    std::vector<AXElement> rows;
    // The table's own row list is used when it can be read, even if it is empty; the children are
    // filtered by role only when the attribute is unavailable.
    if (auto listed = AXHelpers::readElementsAttribute(*table, "AXRows", ax)) {
        rows = *listed;
    } else {
        for (const auto& child : ax.children ? ax.children(*table) : std::vector<AXElement>{})
            if (AXHelpers::readStringAttribute(child, "AXRole", ax) == "AXRow") rows.push_back(child);
    }
    // With three rows, 0 to 2 are accepted and 3 is refused. The negative test comes first because
    // the cast to an unsigned type would turn -1 into a huge number.
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) return false;
    const AXElement& target = rows[static_cast<std::size_t>(row)];
    // Setting the table's selection to this one row is preferred, since it states the whole
    // selection at once. Marking the row itself is the second choice for tables that refuse that.
    if (ax.setAttributeValue && ax.setAttributeValue(*table, "AXSelectedRows", AXValue::elements({target}))) return true;
    return ax.setAttributeValue && ax.setAttributeValue(target, "AXSelected", AXValue(true));
}

// Writes the name to the marker now selected, so the caller must settle the selection first.
// nullopt means the write was attempted, not that the name was seen to change; callers that need
// proof must read the rows again.
std::optional<FailureError> AccessibilityChannel::writeSelectedMarkerName(const std::string& name,
                                                                          const AXElement& window,
                                                                          const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    const auto failed = FailureError::axWriteFailed;
    auto set = [&ax](const AXElement& e, const char* attribute, const AXValue& v) {
        return ax.setAttributeValue && ax.setAttributeValue(e, attribute, v);
    };
    auto press = [&ax](const AXElement& e) { return ax.performAction && ax.performAction(e, "AXPress"); };
    const bool main = set(window, "AXMain", AXValue(true));
    const bool raised = ax.performAction && ax.performAction(window, "AXRaise");
    if (!main && !raised) return failed;
    pause(runtime, 0.1);
    auto toggle = findEditMarkerToggle(window, ax);
    if (!toggle) return failed;
    // The toggle is pressed only when it does not read as 1, because pressing one that is already
    // on would switch it off.
    auto on = AXHelpers::readNumberAttribute(*toggle, "AXValue", ax);
    if (!on || *on != 1) {
        if (!press(*toggle)) return failed;
        pause(runtime, 0.1);
    }
    // This press comes before the text area is looked up and focused; the same button is pressed
    // once more after the value is written to finish the edit.
    auto edit = findMarkerListEditButton(window, ax);
    if (!edit || !press(*edit)) return failed;
    pause(runtime, 0.1);
    auto editor = firstWithRole(window, "AXTextArea", ax);
    if (!editor || !set(*editor, "AXFocused", AXValue(true))) return failed;
    pause(runtime, 0.05);
    // Accepting the focus request does not prove the focus moved, so it is read back. An
    // unreadable value counts as not focused, which matters because the fallback below types into
    // the focused element.
    if (AXHelpers::readBoolAttribute(*editor, "AXFocused", ax) != true) return failed;
    if (set(*editor, "AXValue", AXValue(name))) {
        // The result of this press is not checked: the value is already in the editor, so the
        // write counts as attempted either way.
        press(*edit);
        pause(runtime, 0.2);
        return std::nullopt;
    }
    // The value write was refused: type the name through System Events into the focused editor.
    auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
    if (!title) return failed;
    // The script finds its window by name and takes the first match, so with two windows of the
    // same title it could type into the wrong one. Anything but exactly one match stops here.
    if (windowsTitled(*title, runtime).size() != 1) return failed;
    const auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    const auto script = markerRenameFallbackScript(target.systemEventsProcessTarget,
                                                   LogicProAppleScriptTarget::escape(*title),
                                                   LogicProAppleScriptTarget::escape(name));
    if (!runtime.executeAppleScript) return failed;
    auto ran = runtime.executeAppleScript(script);
    // A denied automation permission gets its own error so that the caller can tell it from a
    // failed write. Other script errors still end as an attempted write, since keystrokes may
    // already have gone out.
    if (!ran.isSuccess() && HonestContract::failureErrorCode(ran.text) == std::string("system_events_automation_denied"))
        return FailureError::systemEventsAutomationDenied;
    pause(runtime, 0.2);
    return std::nullopt;
}

// ---- Operations ----

ChannelResult AccessibilityChannel::openMarkerList(const LP::Runtime& runtime) {
    // An open list is reported as verified without touching the menu, so calling this again is
    // harmless and createMarker and renameMarker can both start with it.
    if (LP::findMarkerListWindow(runtime)) return stateA({{"operation", "nav.open_marker_list"}, {"already_open", true}});
    // Matching windows exist but the lookup settles on none of them, so the menu is left alone and
    // the evidence records that nothing was attempted.
    if (!LP::windowsMatchingMainTitle(runtime).empty() && !LP::findMarkerListWindow(runtime))
        return stateC(FailureError::readbackUnavailable, "The requested marker view could not be verified.",
                      {{"operation", "nav.open_marker_list"}, {"write_attempted", false}});
    if (!runScript(runtime, navigateMenuScript(false)).isSuccess())
        return stateC(FailureError::elementNotFound, "Navigate > Open Marker List was not found or could not be pressed.");
    // The first look is immediate and the other 19 each wait 0.05 seconds, so the window has about
    // 0.95 seconds to appear. Success rests on seeing the window, not on the script having run.
    for (int look = 0; look < 20; ++look) {
        if (look > 0) pause(runtime, 0.05);
        if (LP::findMarkerListWindow(runtime))
            return stateA({{"operation", "nav.open_marker_list"}, {"already_open", false}});
    }
    pause(runtime, 0.05);
    return stateC(FailureError::elementNotFound,
                  "Navigate > Open Marker List was pressed, but the Marker List window did not appear.");
}

// Reads the rows, presses the menu item, reads the rows again and names the new marker if asked.
// Even a completed run ends as unverified; the counts before and after are given as evidence for
// the caller to judge.
ChannelResult AccessibilityChannel::createMarker(const ChannelParams& params, const LP::Runtime& runtime) {
    auto name = param(params, "name");
    // The name is checked before anything is opened or pressed, so a refused name does not leave
    // an unnamed marker behind.
    if (name && holdsControlCharacter(*name))
        return stateC(FailureError::invalidParams,
                      "nav.create_marker requires a name without line breaks or other control characters",
                      {{"operation", "nav.create_marker"}, {"write_attempted", false}});
    auto opened = openMarkerList(runtime);
    if (!opened.isSuccess()) return opened;
    // This baseline is what the new marker is recognised against, so it has to be read before the
    // menu press.
    auto before = readFrontMarkerRows(runtime);
    if (!before) return stateC(FailureError::readbackUnavailable, "Marker List rows could not be read before creating a marker.");
    if (!focusArrangeWindow(runtime))
        return stateC(FailureError::elementNotFound, "The arrange window could not be focused before creating a marker.");
    if (!runScript(runtime, navigateMenuScript(true)).isSuccess())
        return stateC(FailureError::elementNotFound, "Navigate > Create Marker was not found or could not be pressed.");
    // Starting from the old rows means that if no later read succeeds, the counts come out equal
    // and no row looks new, so no name is written.
    auto after = before->rows;
    // Up to 20 reads, 0.05 seconds apart, give the list about one second to grow. A failed read
    // keeps the last good rows, and the loop stops at the first larger count.
    for (int poll = 0; poll < 20; ++poll) {
        pause(runtime, 0.05);
        if (auto read = readFrontMarkerRows(runtime)) after = std::move(read->rows);
        if (after.markers.size() > before->rows.markers.size()) break;
    }
    json evidence = {{"operation", "nav.create_marker"},
                     {"method", "accessibility_menu"},
                     {"menu_path", "Navigate > Create Marker"},
                     {"sent", true},
                     {"marker_count_before_channel", before->rows.markers.size()},
                     {"marker_count_after_channel", after.markers.size()}};
    if (name && !name->empty()) {
        evidence["requested_name"] = *name;
        auto window = LP::findMarkerListWindow(runtime);
        if (window) {
            // The name goes only to the one marker that is new and selected: written to whatever
            // else is selected it would rename an existing marker.
            auto fresh = newRows(before->rows.markers, after.markers);
            bool soleNewSelection = false;
            // With 4 markers before, 5 after and one unpartnered row, the naming goes ahead. If
            // another marker was also changed meanwhile, there are two unpartnered rows and it
            // does not. The last test guards the lookup by the same index in the separate list of
            // row elements.
            if (fresh.size() == 1 && after.markers.size() == before->rows.markers.size() + 1 &&
                fresh.front() < after.rows.size()) {
                // A selection that cannot be determined counts as not selected, so doubt leads to
                // no write.
                auto sole = isSoleSelectedMarkerListRow(after.rows[fresh.front()], after.table, runtime.ax);
                soleNewSelection = sole && *sole;
            }
            if (!soleNewSelection) {
                evidence["name_write_attempted"] = false;
                evidence["name_applied"] = false;
                evidence["name_not_applied_reason"] =
                    "no single new marker was the Marker List's sole selection after the press";
            } else {
                auto written = writeSelectedMarkerName(*name, window->first, runtime);
                // On success name_applied is left out rather than set to true, because the name is
                // not read back here.
                evidence["name_write_attempted"] = !written.has_value();
                if (written) evidence["name_applied"] = false;
            }
        }
    }
    return stateB(Reason::Case::readbackUnavailable, evidence);
}

// Finds the marker by index, renames it, then looks it up again by position to confirm the name.
// It reports verified only if that position identified exactly one marker both before and after
// the write.
ChannelResult AccessibilityChannel::renameMarker(const ChannelParams& params, const LP::Runtime& runtime) {
    auto indexText = param(params, "index");
    std::int64_t at = -1; // a missing or malformed index reads as negative
    if (indexText)
        if (auto parsed = parseInteger(*indexText)) at = *parsed;
    auto name = param(params, "name");
    if (at < 0 || !name || name->empty())
        return stateC(FailureError::invalidParams, "nav.rename_marker requires an index >= 0 and a non-empty name");
    if (holdsControlCharacter(*name))
        return stateC(FailureError::invalidParams,
                      "nav.rename_marker requires a name without line breaks or other control characters");
    const json unverifiedTarget = {{"operation", "nav.rename_marker"},
                                   {"requested_index", at},
                                   {"requested_name", *name},
                                   {"write_attempted", false}};
    // openMarkerList makes the same test, but doing it here lets the refusal carry the rename
    // operation and the requested target.
    if (!LP::windowsMatchingMainTitle(runtime).empty() && !LP::findMarkerListWindow(runtime))
        return stateC(FailureError::readbackUnavailable, "The requested marker target could not be verified.",
                      unverifiedTarget);
    auto opened = openMarkerList(runtime);
    if (!opened.isSuccess()) return opened;
    // openMarkerList returns only a result, so the window is looked up again. The window and
    // document found here are kept and compared after the write.
    auto bound = LP::findMarkerListWindow(runtime);
    if (!bound)
        return stateC(FailureError::readbackUnavailable, "The requested marker target could not be verified after opening.",
                      unverifiedTarget);
    const auto [window, document] = *bound;
    std::optional<LP::MarkerListRows> rows;
    if (auto table = LP::findMarkerListTable(window, runtime.ax); table && *table)
        if (auto read = LP::readMarkerListRows(**table, window, runtime.ax)) rows = std::move(*read);
    if (!rows)
        return stateC(FailureError::readbackUnavailable, "Marker List rows could not be read before renaming a marker.",
                      {{"operation", "nav.rename_marker"}, {"requested_index", at}, {"write_attempted", false}});
    // target points into rows->markers, so rows must not be reassigned or changed while it is in
    // use; the later reading goes into a separate variable.
    const MarkerState* target = nullptr;
    for (const auto& m : rows->markers)
        if (m.id == at) {
            target = &m;
            break;
        }
    if (!target)
        return stateC(FailureError::elementNotFound,
                      "Marker index " + std::to_string(at) + " was not found in the Marker List",
                      {{"requested_index", at}, {"marker_count", rows->markers.size()}});
    // A position can stand for the marker only if it came from the parser and no other row shares
    // it. The count includes the target itself, so 1 means unique. With two markers at the same
    // position there is no identity, and the rename still runs but ends unverified.
    std::optional<std::string> identity;
    if (target->positionSource == PositionSource::parser) {
        int sharing = 0;
        for (const auto& m : rows->markers)
            if (m.position == target->position) ++sharing;
        if (sharing == 1) identity = target->position;
    }
    const std::string previous = target->name;
    // The marker already has the requested name, so nothing is selected or written. The result is
    // still unverified when the marker has no unique position.
    if (previous == *name) {
        json evidence = {{"operation", "nav.rename_marker"}, {"index", at},          {"previous_name", previous},
                         {"observed_name", previous},        {"requested_name", *name}, {"write_attempted", false}};
        return identity ? stateA(evidence) : stateB(Reason::Case::readbackUnavailable, evidence);
    }
    if (!selectRenameTargetRow(at, window, runtime.ax))
        return stateC(FailureError::axWriteFailed, "Marker index " + std::to_string(at) + " could not be selected",
                      {{"write_attempted", false}});
    // From here a failure is an error only if the write was not attempted; once it was, doubts
    // about the outcome are reported as unverified.
    auto written = writeSelectedMarkerName(*name, window, runtime);
    json evidence = {{"operation", "nav.rename_marker"},
                     {"index", at},
                     {"previous_name", previous},
                     {"requested_name", *name},
                     {"write_attempted", !written.has_value()}};
    if (written) return stateC(*written, "The selected marker name write could not be attempted", evidence);
    if (!identity) return stateB(Reason::Case::readbackUnavailable, evidence);
    // If the front Marker List is now another window or belongs to another document, its rows say
    // nothing about this rename, so the result stays unverified.
    auto again = LP::findMarkerListWindow(runtime);
    if (!again || again->second != document || !(again->first == window))
        return stateB(Reason::Case::readbackUnavailable, evidence);
    std::optional<LP::MarkerListRows> after;
    if (auto table = LP::findMarkerListTable(window, runtime.ax); table && *table)
        if (auto read = LP::readMarkerListRows(**table, window, runtime.ax)) after = std::move(*read);
    if (!after) return stateB(Reason::Case::readbackUnavailable, evidence);
    // Matching by position rather than index keeps the check on the same marker even if rows have
    // moved. Finding none, or two, at that position leaves nothing certain to compare.
    std::vector<const MarkerState*> atIdentity;
    for (const auto& m : after->markers)
        if (m.positionSource == PositionSource::parser && m.position == *identity) atIdentity.push_back(&m);
    if (atIdentity.size() != 1) return stateB(Reason::Case::readbackUnavailable, evidence);
    evidence["observed_name"] = atIdentity.front()->name;
    if (atIdentity.front()->name == *name) return stateA(evidence);
    // The marker was found but carries another name, for instance the old one because the edit did
    // not take. observed_name tells the caller what is there now.
    return stateB(Reason::Case::readbackMismatch, evidence);
}

} // namespace corvane
