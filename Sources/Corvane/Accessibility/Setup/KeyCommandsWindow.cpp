/*
 * Finds, reads and operates the Key Commands window through the hooks in Runtime, keeping no state
 * between calls. One group recognises the window, flattens its element tree and picks command rows
 * by their text. Another finds and dismisses a dialog, which needs the list of dialogs that were
 * open beforehand to tell a new one from an old one. The last group puts the Learn checkbox back
 * and closes the window, and it believes what a fresh read shows, not what a press reports.
 */
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"

#include <cmath>
#include <deque>

// The element-level operations on Logic Pro's Key Commands window and the dialogs it raises. None of
// them raises: an absent or unreadable attribute counts as not found, nothing or false.

namespace corvane::ArmKeyCommandSetup {

namespace {

using Mode = AXLocalePolicy::MatchMode;

std::optional<std::string> text(const AXElement& element, std::string_view attribute, const Runtime& runtime) {
    return AXHelpers::readStringAttribute(element, attribute, runtime.ax);
}

std::vector<AXElement> children(const AXElement& element, const Runtime& runtime) {
    return runtime.ax.children ? runtime.ax.children(element) : std::vector<AXElement>{};
}

void pause(const Runtime& runtime, double seconds) {
    if (runtime.sleep) runtime.sleep(seconds);
}

bool press(const AXElement& element, const Runtime& runtime) {
    return runtime.ax.performAction && runtime.ax.performAction(element, "AXPress");
}

std::optional<AXElement> applicationElement(const Runtime& runtime) {
    if (!runtime.elements.logicProPID || !runtime.ax.axApp) return std::nullopt;
    auto pid = runtime.elements.logicProPID();
    if (!pid) return std::nullopt;
    return runtime.ax.axApp(*pid);
}

// Logic's windows; nothing when the process or the list cannot be read.
std::optional<std::vector<AXElement>> windows(const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return std::nullopt;
    auto read = AXHelpers::readElementsAttributeResult(*app, "AXWindows", runtime.ax);
    if (!read) return std::nullopt;
    // A list that was read but holds no value becomes an empty one, so it counts as "no windows"
    // and can prove a close; only a failed read gives nullopt.
    return read->value_or(std::vector<AXElement>{});
}

// One scan of Logic's windows with the window test.
struct Scan {
    bool made = false;
    // Set when a window's title matched but its document could not be read, so it may still be the
    // Key Commands window.
    bool undecided = false;
    std::optional<AXElement> found;
    // An empty window list is proof; a list that could not be read, or a single undecided window,
    // is not.
    bool provesGone() const { return made && !found && !undecided; }
};

Scan scanWindows(const Runtime& runtime) {
    Scan scan;
    auto list = windows(runtime);
    if (!list) return scan;
    scan.made = true;
    for (const auto& w : *list) {
        auto verdict = isKeyCommandsWindow(w, runtime);
        if (!verdict) scan.undecided = true;
        else if (*verdict && !scan.found) scan.found = w;
    }
    return scan;
}

bool isDialogSubrole(const std::optional<std::string>& subrole) {
    return subrole == "AXDialog" || subrole == "AXSystemDialog";
}

bool contains(const std::vector<AXElement>& list, const AXElement& element) {
    return std::find(list.begin(), list.end(), element) != list.end();
}

} // namespace

// Entries must be trimmed and lower case, because dismissConflictDialog folds a button's label
// that way before the lookup. A button with any other label is never pressed.
const std::set<std::string, std::less<>>& dismissButtonLabels() {
    static const std::set<std::string, std::less<>> labels = {
        "cancel", "don't reassign", "dont reassign", "don't replace", "dont replace",
        "no",     "keep",           "keep existing", "keep current"};
    return labels;
}

// The title alone is not enough: a project window whose name contains the same words would match
// too, but it carries a document and is refused. nullopt means that the title matched and the
// document question stayed open.
std::optional<bool> isKeyCommandsWindow(const AXElement& window, const Runtime& runtime) {
    const auto title = text(window, "AXTitle", runtime);
    if (!title || AXLocalePolicy::trimmed(*title).empty()) return false;
    if (!AXLocalePolicy::keyCommandsWindowTitle().matches(title, Mode::contains)) return false;
    auto document = AXHelpers::readAttributeResult(window, "AXDocument", runtime.ax);
    if (!document) {
        // These two errors are themselves the answer that no document is attached; any other error
        // says nothing about it.
        if (document.error().raw == AXHelpers::kNoValue || document.error().raw == AXHelpers::kAttributeUnsupported)
            return true;
        return std::nullopt;
    }
    return !document->has_value() || (*document)->isNull();
}

// An undecided window is passed over, so nullopt here does not prove that the window is closed.
// scanWindows keeps that difference for the closing code.
std::optional<AXElement> findKeyCommandsWindow(const Runtime& runtime) {
    auto list = windows(runtime);
    if (!list) return std::nullopt;
    for (const auto& w : *list)
        if (isKeyCommandsWindow(w, runtime) == true) return w;
    return std::nullopt;
}

// Lists the root first and then level by level, so elements near the top survive when maxCount
// cuts the walk short. The root has depth 0: with maxDepth 4, elements four levels down are listed
// but not asked for their children. Repeated elements are not detected; the two limits are what
// ends a walk through a cyclic tree.
std::vector<AXElement> breadthFirstElements(const AXElement& root, int maxDepth, std::size_t maxCount,
                                             const Runtime& runtime) {
    std::vector<AXElement> collected;
    std::deque<std::pair<AXElement, int>> queue{{root, 0}};
    while (collected.size() < maxCount && !queue.empty()) {
        auto [element, depth] = queue.front();
        queue.pop_front();
        collected.push_back(element);
        if (depth < maxDepth)
            for (auto& c : children(element, runtime)) queue.emplace_back(std::move(c), depth + 1);
    }
    return collected;
}

std::optional<std::string> rowText(const AXElement& element, const Runtime& runtime) {
    std::optional<std::string> raw;
    // A string value wins even when it is blank, and the result is then nullopt; the title is
    // consulted only when the value is missing or not a string.
    if (auto value = AXHelpers::readAttribute(element, "AXValue", runtime.ax); value && value->isString())
        raw = value->string();
    if (!raw) raw = text(element, "AXTitle", runtime);
    if (!raw) return std::nullopt;
    std::string t = AXLocalePolicy::trimmed(*raw);
    if (t.empty()) return std::nullopt;
    // Drops one trailing asterisk and the space before it, so "Some Command *" compares as "Some
    // Command". A text of just "*" comes out as an empty string, not nullopt, which is why
    // matchingCommandRows tests for both.
    if (t.back() == '*') {
        t.pop_back();
        t = AXLocalePolicy::trimmed(t);
    }
    return t;
}

// Each element is judged alone, so a row and a cell that both carry the command's name yield two
// entries. The search field is skipped because a typed query can equal the name it searches for.
std::vector<AXElement> matchingCommandRows(const std::vector<AXElement>& elements,
                                           const std::optional<AXElement>& searchField, const Runtime& runtime) {
    std::vector<AXElement> rows;
    for (const auto& e : elements) {
        if (searchField && e == *searchField) continue;
        auto t = rowText(e, runtime);
        if (!t || t->empty()) continue;
        const std::string once = AXLocalePolicy::trimmed(*t);
        for (const auto& form : AXLocalePolicy::toggleTrackRecordEnableKeyCommand().allLabels()) {
            if (AXLocalePolicy::equalIgnoringCase(once, form)) {
                rows.push_back(e);
                break;
            }
        }
    }
    return rows;
}

// The matched text may sit in a cell, so this climbs to the nearest AXRow, looking at no more than
// eight elements with the start included. Without a row the element itself is addressed. The
// result says where the selection was written, not that it took hold.
AXElement selectRow(const AXElement& element, const Runtime& runtime) {
    std::optional<AXElement> current = element;
    std::optional<AXElement> row;
    for (int i = 0; i < 8 && current; ++i) {
        if (text(*current, "AXRole", runtime) == "AXRow") {
            row = current;
            break;
        }
        current = AXHelpers::readElementAttribute(*current, "AXParent", runtime.ax);
    }
    const AXElement target = row.value_or(element);
    if (runtime.ax.setAttributeValue) runtime.ax.setAttributeValue(target, "AXSelected", AXValue(true));
    return target;
}

std::optional<bool> checkboxState(const AXElement& element, const Runtime& runtime) {
    auto value = AXHelpers::readAttribute(element, "AXValue", runtime.ax);
    if (!value) return std::nullopt;
    if (value->isNumber() || value->isBoolean()) {
        auto n = value->number();
        if (!n) return std::nullopt;
        // Truncates towards zero before the test: 0.5 reads as off, 1 and 2 both as on.
        return static_cast<long long>(std::trunc(*n)) != 0;
    }
    if (value->isString()) {
        const std::string lower = AXLocalePolicy::lowercased(*value->string());
        if (lower == "1" || lower == "true") return true;
        if (lower == "0" || lower == "false") return false;
    }
    return std::nullopt;
}

bool isLearnByKeyLabelCheckbox(const AXElement& element, const Runtime& runtime) {
    return text(element, "AXRole", runtime) == "AXCheckBox" &&
           AXLocalePolicy::learnByKeyLabelCheckbox().matches(text(element, "AXTitle", runtime), Mode::exact);
}

bool isFocusedWindow(const AXElement& window, const Runtime& runtime) {
    auto app = applicationElement(runtime);
    if (!app) return false;
    auto focused = AXHelpers::readElementAttribute(*app, "AXFocusedWindow", runtime.ax);
    return focused && *focused == window;
}

// Called ahead of an action that may raise a dialog, its result fits the dialogsBefore parameter
// of findConflictDialog.
std::vector<AXElement> dialogWindows(const Runtime& runtime) {
    std::vector<AXElement> dialogs;
    for (const auto& w : windows(runtime).value_or(std::vector<AXElement>{}))
        if (isDialogSubrole(text(w, "AXSubrole", runtime))) dialogs.push_back(w);
    return dialogs;
}

// Searches from near to far: the window's own sheets, a sheet within four levels of its tree, then
// the other windows. Only separate dialog windows are compared with dialogsBefore; a sheet is
// returned even if it was already open.
std::optional<AXElement> findConflictDialog(const AXElement& keyCommandsWindow,
                                            const std::vector<AXElement>& dialogsBefore, const Runtime& runtime) {
    auto sheets = [&](const AXElement& w) {
        return AXHelpers::readElementsAttribute(w, "AXSheets", runtime.ax).value_or(std::vector<AXElement>{});
    };
    if (auto own = sheets(keyCommandsWindow); !own.empty()) return own.front();
    for (const auto& e : breadthFirstElements(keyCommandsWindow, 4, 600, runtime))
        if (text(e, "AXRole", runtime) == "AXSheet") return e;
    for (const auto& w : windows(runtime).value_or(std::vector<AXElement>{})) {
        if (w == keyCommandsWindow) continue;
        if (auto other = sheets(w); !other.empty()) return other.front();
        if (isDialogSubrole(text(w, "AXSubrole", runtime)) && !contains(dialogsBefore, w)) return w;
    }
    return std::nullopt;
}

// The walk is breadth first, so without a title the text nearest the top of the dialog is used.
std::string dialogText(const AXElement& dialog, const Runtime& runtime) {
    if (auto title = text(dialog, "AXTitle", runtime)) {
        auto t = AXLocalePolicy::trimmed(*title);
        if (!t.empty()) return t;
    }
    for (const auto& e : breadthFirstElements(dialog, 6, 600, runtime)) {
        std::optional<std::string> shown;
        if (auto value = AXHelpers::readAttribute(e, "AXValue", runtime.ax); value && value->isString())
            shown = value->string();
        if (!shown) shown = text(e, "AXTitle", runtime);
        if (!shown) continue;
        auto t = AXLocalePolicy::trimmed(*shown);
        if (!t.empty()) return t;
    }
    return "unexpected dialog";
}

// True means that findConflictDialog finds nothing any more. A second dialog appearing in place of
// the first therefore keeps the answer false.
bool dismissConflictDialog(const AXElement& dialog, const AXElement& keyCommandsWindow,
                           const std::vector<AXElement>& dialogsBefore, const Runtime& runtime) {
    bool pressed = false;
    for (const auto& e : breadthFirstElements(dialog, 6, 600, runtime)) {
        if (text(e, "AXRole", runtime) != "AXButton") continue;
        auto title = text(e, "AXTitle", runtime);
        if (!title) title = text(e, "AXDescription", runtime);
        const auto label = AXLocalePolicy::lowercased(AXLocalePolicy::trimmed(title.value_or("")));
        if (!dismissButtonLabels().contains(label)) continue;
        // The result of the press is not consulted; the probes below decide.
        press(e, runtime);
        pressed = true;
        break;
    }
    if (!pressed) {
        // Escape is the fallback when no known button exists. After cancellation or loss of the
        // gate no key may be sent, but the probes still run in case the dialog goes away by
        // itself. Otherwise a missing or failing postChord ends the attempt at once.
        const bool stop =
            (runtime.isCancelled && runtime.isCancelled()) || (runtime.ownsGate && !runtime.ownsGate());
        if (!stop && (!runtime.postChord || !runtime.postChord(kEscape, 0))) return false;
    }
    // Eleven probes, each followed by a 0.2 second pause when the dialog is still there, give it
    // about 2.2 seconds plus the time of the reads.
    for (int probe = 1; probe <= 11; ++probe) {
        if (!findConflictDialog(keyCommandsWindow, dialogsBefore, runtime)) return true;
        pause(runtime, 0.2);
    }
    return false;
}

bool closeKeyCommandsWindow(const AXElement& keyCommandsWindow, const Runtime& runtime) {
    if (scanWindows(runtime).provesGone()) return true;
    if (auto close = AXHelpers::readElementAttribute(keyCommandsWindow, "AXCloseButton", runtime.ax))
        press(*close, runtime);
    // Scans at 0.0, 0.2 and so on up to about 2.0, eleven in all; elapsed counts the pauses, not
    // the time the scans take. The loop runs even when no close button was found.
    for (double elapsed = 0.0; elapsed <= 2.0; elapsed += 0.2) {
        if (scanWindows(runtime).provesGone()) return true;
        pause(runtime, 0.2);
    }
    return false;
}

// For this path restored rests on the close alone; restoreLearnAndClose also demands the checkbox
// state.
void closeWindowAndRecord(const AXElement& keyCommandsWindow, Evidence& evidence, const Runtime& runtime) {
    const bool closed = closeKeyCommandsWindow(keyCommandsWindow, runtime);
    evidence.closeConfirmed = closed;
    evidence.restored = closed;
}

void restoreLearnAndClose(const AXElement& checkbox, bool learnBefore, const AXElement& keyCommandsWindow,
                          Evidence& evidence, const Runtime& runtime) {
    // A press toggles, so it is sent only when the box was off before and now certainly reads on;
    // pressing on an unreadable state could switch it on. If it was on before, nothing is pressed
    // and the read below merely checks that it still is.
    if (!learnBefore && checkboxState(checkbox, runtime) == true) {
        press(checkbox, runtime);
        pause(runtime, 0.2);
    }
    // Must be read before the window closes, as the checkbox belongs to it. An unreadable state
    // counts as not restored.
    const auto after = checkboxState(checkbox, runtime);
    const bool learnRestored = after.has_value() && *after == learnBefore;
    const bool closed = closeKeyCommandsWindow(keyCommandsWindow, runtime);
    evidence.learnRestored = learnRestored;
    evidence.closeConfirmed = closed;
    evidence.restored = learnRestored && closed;
}

// Modifiers come out in the order macOS menus use: Control and Command with kKeyR give "⌃⌘R". A
// key without a letter here is shown by its number.
std::string chordDescription(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    std::string out;
    if (modifierFlags & kControl) out += "⌃";
    if (modifierFlags & kOption) out += "⌥";
    if (modifierFlags & kShift) out += "⇧";
    if (modifierFlags & kCommand) out += "⌘";
    if (keyCode == kKeyE) out += "E";
    else if (keyCode == kKeyR) out += "R";
    else out += "key(" + std::to_string(keyCode) + ")";
    return out;
}

} // namespace corvane::ArmKeyCommandSetup
