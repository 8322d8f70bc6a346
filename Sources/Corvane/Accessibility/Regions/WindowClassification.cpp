// Telling Logic Pro's windows apart without trusting a title alone: the arrange window's title
// split into document and track-area label, the New Project chooser in its exact expected state,
// and the one created project window. Pure reads; ambiguity answers nothing, like absence.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"

namespace corvane {

namespace {

namespace LP = AXLogicProElements;
// Depth limit handed to both descendant searches of the chooser test, so texts and buttons are
// looked for to the same depth.
constexpr int kChooserDepth = 12;

// Absent or empty text never matches, so an attribute that could not be read cannot pass for a
// label. Otherwise one equal form among the label's spellings is enough, ignoring case.
bool equalsAnyFormIgnoringCase(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text || text->empty()) return false;
    for (const auto& form : labels.allLabels())
        if (AXLocalePolicy::equalIgnoringCase(*text, form)) return true;
    return false;
}

// AXWindows as elements (unreadable counts as empty); when empty, AXMainWindow alone if it is one.
std::vector<AXElement> windowList(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    // The pid provider is an optional callback, and calling an empty std::function throws, so an
    // unset one is read as no pid. Without a pid or an app element the list is empty, and the
    // finders below then answer nothing.
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return {};
    const AXElement app = ax.axApp(*pid);
    auto windows = AXHelpers::readElementsAttribute(app, "AXWindows", ax).value_or(std::vector<AXElement>{});
    if (windows.empty())
        if (auto main = AXHelpers::readElementAttribute(app, "AXMainWindow", ax)) windows.push_back(*main);
    return windows;
}

// Zero and several candidates both give nullopt. With two matching windows the caller gets nothing
// rather than the first one, because their order says nothing about which is meant.
std::optional<AXElement> onlyOne(const std::vector<AXElement>& found) {
    if (found.size() != 1) return std::nullopt;
    return found.front();
}

} // namespace

// Splits at the end of the title only, so a separator inside the document name survives. With a
// label spelled Tracks, the 16 bytes of "My Song - Tracks" lose the 9-byte suffix and give "My
// Song" and "Tracks", while "A - B - Tracks" gives "A - B". The first label in list order that
// fits wins. The strict size test keeps the document part from being empty.
std::optional<std::pair<std::string, std::string>> AccessibilityChannel::splitMainWindowTitle(const std::string& title) {
    const std::string trimmed = AXLocalePolicy::trimmed(title);
    for (const auto& label : AXLocalePolicy::arrangeTracksAreaLabel().allLabels()) {
        const std::string suffix = " - " + label;
        // The suffix is a byte-for-byte ending, so "shorter than the title" in bytes is also shorter in
        // characters: whatever precedes the separator's blank ends its own character.
        if (suffix.size() < trimmed.size() && trimmed.ends_with(suffix))
            return std::make_pair(trimmed.substr(0, trimmed.size() - suffix.size()), label);
    }
    return std::nullopt;
}

// Four facts must hold together: the window title, exactly one empty-project tile, exactly one
// Choose button, and that button enabled. A chooser still loading or showing another pane fails at
// least one of them if any of these is missing.
bool AccessibilityChannel::isProjectChooserWindow(const AXElement& window, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> texts, buttons;
    AXHelpers::collectDescendantsByRole(window, std::string("AXStaticText"), kChooserDepth, ax, false, std::nullopt, {},
                                        {}, texts);
    int tiles = 0;
    for (const auto& text : texts) {
        auto value = AXHelpers::readStringAttribute(text, "AXValue", ax);
        auto title = AXHelpers::readStringAttribute(text, "AXTitle", ax);
        // The label may sit in either attribute. The two tests are joined by "or", so a text that
        // carries it in both still counts as one tile.
        if (equalsAnyFormIgnoringCase(title, AXLocalePolicy::emptyProjectTileLabel()) ||
            equalsAnyFormIgnoringCase(value, AXLocalePolicy::emptyProjectTileLabel()))
            ++tiles;
    }
    AXHelpers::collectDescendantsByRole(window, std::string("AXButton"), kChooserDepth, ax, false, std::nullopt, {}, {},
                                        buttons);
    std::vector<AXElement> choose;
    for (const auto& button : buttons)
        if (equalsAnyFormIgnoringCase(AXHelpers::readStringAttribute(button, "AXTitle", ax),
                                      AXLocalePolicy::projectChooserChooseButton()))
            choose.push_back(button);
    // The emptiness test must come first, since front() on an empty vector is undefined. An
    // AXEnabled that does not read as true counts as disabled.
    const bool enabled = !choose.empty() && AXHelpers::readBoolAttribute(choose.front(), "AXEnabled", ax) == true;
    // The window title is held to the exactStrict mode, while the tile and button labels above
    // ignore case.
    const bool titled = AXLocalePolicy::projectChooserWindowTitle().matches(
        AXHelpers::readStringAttribute(window, "AXTitle", ax), AXLocalePolicy::MatchMode::exactStrict);
    return titled && tiles == 1 && choose.size() == 1 && enabled;
}

std::optional<AXElement> AccessibilityChannel::findProjectChooserWindow(const LP::Runtime& runtime) {
    std::vector<AXElement> found;
    for (const auto& window : windowList(runtime))
        if (isProjectChooserWindow(window, runtime.ax)) found.push_back(window);
    return onlyOne(found);
}

// Needs role, subrole and a title that splits into document and track-area label, so a dialog or a
// floating panel is passed over. The title is tested for presence before it is dereferenced.
std::optional<AXElement> AccessibilityChannel::findCreatedProjectWindow(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    std::vector<AXElement> found;
    for (const auto& window : windowList(runtime)) {
        auto title = AXHelpers::readStringAttribute(window, "AXTitle", ax);
        if (AXHelpers::readStringAttribute(window, "AXRole", ax) == "AXWindow" &&
            AXHelpers::readStringAttribute(window, "AXSubrole", ax) == "AXStandardWindow" && title &&
            splitMainWindowTitle(*title))
            found.push_back(window);
    }
    return onlyOne(found);
}

// Keeps two answers apart: nullopt means the windows could not be read, an empty vector means the
// read worked and gave no titles. Unlike windowList it does not fall back to AXMainWindow.
std::optional<std::vector<std::string>> AccessibilityChannel::readWindowTitles(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return std::nullopt;
    auto read = AXHelpers::readElementArrayAttributeResult(ax.axApp(*pid), "AXWindows", ax);
    if (!read) return std::nullopt;
    using Kind = AXHelpers::ElementArrayRead::Kind;
    std::vector<std::string> titles;
    if (read->kind == Kind::noValue) return titles;
    if (read->kind == Kind::notAnArray) return std::nullopt;
    // Items that are not elements and windows without a readable title are skipped, so the result
    // can be shorter than the window list and its positions do not match window positions.
    for (const auto& item : read->items)
        if (auto window = item.element())
            if (auto title = AXHelpers::readStringAttribute(*window, "AXTitle", ax)) titles.push_back(*title);
    return titles;
}

} // namespace corvane
