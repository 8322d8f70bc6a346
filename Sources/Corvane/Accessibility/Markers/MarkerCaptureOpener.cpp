// The capture's opener: Navigate > Open Marker List pressed through Accessibility only, after a
// bounded census of the menu bar and the Navigate menu finds exactly one enabled, pressable entry
// and the interface the capture bound is proven still in place. It never activates Logic Pro,
// never retries and never closes anything; undoing its effect is the capture's job.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+MarkerList.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Markers/MarkerOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <algorithm>

namespace corvane {

using nlohmann::json;
using MarkerCaptureContext::Thrown;
namespace LP = AXLogicProElements;

namespace {

// A refusal of the opener: its hint, the status of a read that failed, and whether it wrote.
struct OpenerStop {
    std::string hint;
    // Left empty by refusals that rest on a rule and by some failed reads; ax_status appears in
    // the answer only when it is set.
    std::optional<Thrown> status;
};

ChannelResult openerFailure(const OpenerStop& stop, bool written) {
    json extra = {{"operation", "nav.capture_markers"}, {"opener_source", "ax_menu_item"}, {"write_attempted", written}};
    if (stop.status) extra["ax_status"] = stop.status->code();
    return ChannelResult::error(
        HonestContract::encodeFailure(HonestContract::FailureError::readbackUnavailable, stop.hint, extra));
}

const char* kFocus = "Logic must already own focus; capture never activates another application.";
const char* kUnobserved = "Capture menu could not be completely observed.";
const char* kNotPressable = "Open Marker List was ambiguous, disabled or not pressable.";

// An absent string is an error here, not an empty text, so the census cannot silently pass over an
// element it failed to read.
std::expected<std::string, OpenerStop> readText(const AXElement& e, const char* attribute, const AXHelpers::Runtime& ax) {
    auto text = AXHelpers::readStringAttributeResult(e, attribute, ax);
    if (!text) return std::unexpected(OpenerStop{kUnobserved, text.error()});
    if (!*text) return std::unexpected(OpenerStop{kUnobserved, Thrown::malformedAttribute()});
    return **text;
}

std::expected<AXElement, OpenerStop> readElement(const AXElement& e, const char* attribute, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttributeResult(e, attribute, ax);
    if (!value) return std::unexpected(OpenerStop{kUnobserved, value.error()});
    if (!*value || !(*value)->element()) return std::unexpected(OpenerStop{kUnobserved, Thrown::malformedAttribute()});
    return *(*value)->element();
}

std::expected<std::vector<AXElement>, OpenerStop> readChildren(const AXElement& e, const AXHelpers::Runtime& ax) {
    auto kids = AXHelpers::readChildrenResult(e, ax);
    if (!kids) return std::unexpected(OpenerStop{kUnobserved, kids.error()});
    return *kids;
}

// Compares the whole trimmed title without regard to case, so a longer title that merely contains
// a label does not match. A blank title matches nothing, even if a label were blank.
bool titleMatches(const std::string& title, const AXLocalePolicy::LabelSet& labels) {
    const std::string trimmed = TextRules::trim(title);
    if (trimmed.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (TextRules::equalsIgnoringCase(trimmed, form)) return true;
    return false;
}

// Declares var in the surrounding scope and returns from the function on error, so it expands to
// two statements and must not be the body of an if or loop without braces. Afterwards var is still
// the expected and is read through a dereference.
#define OPENER_TRY(var, expr)                                                                                          \
    auto var = (expr);                                                                                                 \
    if (!var) return std::unexpected(var.error())

struct Opened {
    bool written = false;
};

// The flag written is an out-parameter because a refusal can come before or after the press, and
// OpenerStop does not say which. The caller's flag keeps the truth on both kinds of return.
std::expected<Opened, OpenerStop> openForCapture(const LP::Runtime& runtime, bool& written) {
    const auto& ax = runtime.ax;
    auto logicPID = [&runtime] { return runtime.logicProPID ? runtime.logicProPID() : std::nullopt; };
    // 1. Logic Pro must already own focus.
    auto authority = MarkerCaptureContext::boundAuthority();
    // Inside a capture the process is the one it bound; otherwise it is whichever Logic answers
    // now. The stop test compares with this value from here to the end, so a changed process is
    // noticed at its next call.
    std::optional<std::int32_t> pid = authority ? std::optional(authority->pid) : logicPID();
    auto stop = [&] { return MarkerCaptureContext::shouldStop(pid, runtime); };
    if (stop() || !logicPID()) return std::unexpected(OpenerStop{kFocus, std::nullopt});
    auto now = logicPID();
    if (!now || !ax.axApp) return std::unexpected(OpenerStop{kFocus, std::nullopt});
    const AXElement app = ax.axApp(*now);
    auto again = logicPID();
    if (!again) return std::unexpected(OpenerStop{kFocus, std::nullopt});
    auto menuBar = AXHelpers::readElementAttribute(ax.axApp(*again), "AXMenuBar", ax);
    if (!menuBar) return std::unexpected(OpenerStop{kFocus, std::nullopt});

    // 2. Binding.
    AXElement main, focusedWindow, focusedElement;
    std::string document;
    if (authority) {
        // With an authority the elements are taken from it and not read again here; the current
        // main window and focus are compared with them in step 7. The application must match
        // first.
        if (!(app == authority->app))
            return std::unexpected(OpenerStop{"Capture opener no longer belongs to the original application.", std::nullopt});
        main = authority->main;
        focusedWindow = authority->focusedWindow;
        focusedElement = authority->focusedElement;
        document = authority->document;
    } else {
        OPENER_TRY(m, readElement(app, "AXMainWindow", ax));
        OPENER_TRY(fw, readElement(app, "AXFocusedWindow", ax));
        OPENER_TRY(fe, readElement(app, "AXFocusedUIElement", ax));
        OPENER_TRY(doc, readText(*m, "AXDocument", ax));
        main = *m, focusedWindow = *fw, focusedElement = *fe, document = *doc;
    }
    auto documentOf = [&ax](const AXElement& w) { return AXHelpers::readStringAttribute(w, "AXDocument", ax); };
    auto windowOf = [&ax](const AXElement& e) { return AXHelpers::readElementAttribute(e, "AXWindow", ax); };
    if (document.empty() || documentOf(focusedWindow) != document || windowOf(focusedElement) != focusedWindow)
        return std::unexpected(OpenerStop{"Capture opener could not bind the original project and focus.", std::nullopt});

    // 3. The menu bar census.
    OPENER_TRY(barItems, readChildren(*menuBar, ax));
    if (barItems->size() > 64) return std::unexpected(OpenerStop{"Menu bar census exceeded its bound.", std::nullopt});
    std::vector<AXElement> navigateItems;
    for (const auto& child : *barItems) {
        OPENER_TRY(role, readText(child, "AXRole", ax));
        // A child with another role is skipped, but one whose role cannot be read ends the census,
        // because it might have been a second Navigate menu.
        if (*role != "AXMenuBarItem") continue;
        OPENER_TRY(title, readText(child, "AXTitle", ax));
        if (titleMatches(*title, AXLocalePolicy::navigateMenuTitle())) navigateItems.push_back(child);
    }
    if (navigateItems.size() != 1) return std::unexpected(OpenerStop{"Navigate menu was not unique.", std::nullopt});
    const AXElement navigate = navigateItems.front();

    // 4. The entry by its menu path.
    auto pathEntry = LP::findMenuItem({AXLocalePolicy::navigateMenuTitle(), AXLocalePolicy::openMarkerListMenuItem()},
                                      runtime);
    // The path lookup and the walk below each look for the entry; step 6 demands that both arrive
    // at the same element.
    if (!pathEntry) return std::unexpected(OpenerStop{"Open Marker List menu entry could not be read.", std::nullopt});

    // 5. The Navigate menu walk.
    OPENER_TRY(containers, readChildren(navigate, ax));
    if (containers->size() > 64)
        return std::unexpected(OpenerStop{"Navigate menu containers exceeded their bound.", std::nullopt});
    // Seeded with the two ancestors, so a container or row that points back up is caught as a
    // cycle, just as a repeated one is.
    std::vector<AXElement> visited{*menuBar, navigate};
    std::vector<AXElement> rows;
    const OpenerStop rowsUnreadable{"Navigate direct rows were unreadable, duplicated or cyclic.", std::nullopt};
    for (const auto& container : *containers) {
        if (stop() || MarkerCaptureContext::containsElement(visited, container))
            return std::unexpected(OpenerStop{"Navigate menu containers were duplicated or cyclic.", std::nullopt});
        visited.push_back(container);
        OPENER_TRY(role, readText(container, "AXRole", ax));
        if (*role == "AXMenu") {
            OPENER_TRY(kids, readChildren(container, ax));
            // Tested before the rows are added: with 500 gathered, a menu of 13 makes 513 and is
            // refused, one of 12 makes 512 and passes.
            if (rows.size() + kids->size() > 512)
                return std::unexpected(OpenerStop{"Navigate direct rows exceeded their bound.", std::nullopt});
            rows.insert(rows.end(), kids->begin(), kids->end());
        } else if (*role == "AXMenuItem") {
            // An item directly under Navigate is itself a row. It is taken out of visited again
            // because the row loop below tests each row against visited and would refuse it as a
            // duplicate.
            rows.push_back(container);
            visited.pop_back();
        } else {
            return std::unexpected(OpenerStop{"Navigate menu had an unsupported direct container.", std::nullopt});
        }
    }
    // Needed for the items added directly, which did not pass the bound inside the loop.
    if (rows.size() > 512) return std::unexpected(OpenerStop{"Navigate direct rows exceeded their bound.", std::nullopt});
    std::vector<AXElement> matches;
    for (const auto& row : rows) {
        if (stop() || MarkerCaptureContext::containsElement(visited, row)) return std::unexpected(rowsUnreadable);
        OPENER_TRY(role, readText(row, "AXRole", ax));
        if (*role != "AXMenuItem") return std::unexpected(rowsUnreadable);
        visited.push_back(row);
        OPENER_TRY(title, readText(row, "AXTitle", ax));
        if (titleMatches(*title, AXLocalePolicy::openMarkerListMenuItem())) matches.push_back(row);
    }

    // 6. Exactly one enabled, pressable entry, the one the path found.
    auto enabled = AXHelpers::readBoolAttributeResult(*pathEntry, "AXEnabled", ax);
    if (matches.size() != 1 || !(matches.front() == *pathEntry)) return std::unexpected(OpenerStop{kNotPressable, std::nullopt});
    // The result was read before the uniqueness test but is judged after it, so an ambiguous menu
    // is reported as such even when AXEnabled was unreadable.
    if (!enabled) return std::unexpected(OpenerStop{kUnobserved, enabled.error()});
    if (*enabled != std::optional<bool>(true)) return std::unexpected(OpenerStop{kNotPressable, std::nullopt});
    std::vector<std::string> actions;
    // The variant that reports errors is preferred. With neither callback the list stays empty,
    // and the entry counts as not pressable.
    if (ax.actionNamesResult) {
        auto names = ax.actionNamesResult(*pathEntry);
        if (!names) return std::unexpected(OpenerStop{kUnobserved, names.error()});
        actions = *names;
    } else if (ax.actionNames) {
        actions = ax.actionNames(*pathEntry);
    }
    if (std::find(actions.begin(), actions.end(), "AXPress") == actions.end())
        return std::unexpected(OpenerStop{kNotPressable, std::nullopt});

    // 7. The bound interface, proven just before the press.
    auto is = [&ax, &app](const char* attribute, const AXElement& expected) {
        return AXHelpers::readElementAttribute(app, attribute, ax) == std::optional<AXElement>(expected);
    };
    // Compares the current focus with the bound elements, and both documents with the bound one.
    // The stop test comes last in the chain, so the process and focus check is the nearest one to
    // the press.
    if (!is("AXMainWindow", main) || !is("AXFocusedWindow", focusedWindow) || !is("AXFocusedUIElement", focusedElement) ||
        documentOf(main) != document || documentOf(focusedWindow) != document ||
        windowOf(focusedElement) != focusedWindow || stop())
        return std::unexpected(OpenerStop{kNotPressable, std::nullopt});

    // 8. The press and the wait.
    written = true;
    (void)AXHelpers::performActionResult(*pathEntry, "AXPress", ax);
    // The result of the press is not examined; the appearance of the window decides. Twenty looks
    // with a sleep before each but the first make 19 sleeps of 0.05, 0.95 in all, plus the time of
    // the lookups. The flag written is already true, so giving up still reports a write.
    for (int look = 0; look < 20; ++look) {
        if (look > 0 && runtime.sleep) runtime.sleep(0.05);
        if (stop()) return std::unexpected(OpenerStop{"Capture opening was abandoned; no further UI write was made.", std::nullopt});
        if (LP::findMarkerListWindow(runtime)) return Opened{true};
    }
    return std::unexpected(OpenerStop{"The menu entry was pressed but a bound Marker List was not observed.", std::nullopt});
}

#undef OPENER_TRY

} // namespace

// Turns either outcome into an answer. Success is reached only after the press, which is why
// write_attempted is a constant true there.
ChannelResult AccessibilityChannel::openMarkerListForCapture(const LP::Runtime& runtime) {
    bool written = false;
    auto opened = openForCapture(runtime, written);
    if (!opened) return openerFailure(opened.error(), written);
    return ChannelResult::success(HonestContract::encodeVerified(
        {{"operation", "nav.capture_markers"}, {"opener_source", "ax_menu_item"}, {"write_attempted", true}}));
}

} // namespace corvane
