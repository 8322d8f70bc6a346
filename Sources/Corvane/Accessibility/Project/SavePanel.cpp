// The Save panel: which window or sheet is Logic Pro's Save As panel, told by its structure (role,
// title and exactly one of each expected control); how many panel-shaped windows are open; its
// focused text fields and the field of its Go to Folder sheet; and dismissal with Cancel and Escape,
// reporting how many panel-shaped windows were open before and after.

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
namespace LP = AXLogicProElements;

// How deep the searches for buttons, radio buttons and text fields go below a candidate. A control
// deeper than this is not counted, and isSaveAsPanel then refuses the panel because a count falls
// short of one.
constexpr int kControlDepth = 12;
// The shallower limit used only for text fields inside the sheet that goToFolderField examines.
constexpr int kSheetFieldDepth = 8;

// Missing or blank text never matches, so an unlabelled control cannot be taken for a button. The
// whole trimmed text has to equal a form apart from case: with a form "Save", the text " save "
// matches and "Save As" does not.
bool savePanelFormMatch(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text) return false;
    const std::string t = AXLocalePolicy::trimmed(*text);
    if (t.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (AXLocalePolicy::equalIgnoringCase(t, form)) return true;
    return false;
}

// The title, or else the description, names one of the label set's forms.
bool labelMatch(const AXElement& control, const AXLocalePolicy::LabelSet& labels, const AXHelpers::Runtime& ax) {
    // The description is also tried when a title is present but matches no form.
    return savePanelFormMatch(AXHelpers::readStringAttribute(control, "AXTitle", ax), labels) ||
           savePanelFormMatch(AXHelpers::readStringAttribute(control, "AXDescription", ax), labels);
}

// Starts from an empty list on each call, so callers may take its size as the count of that role
// under this root.
std::vector<AXElement> descendants(const AXElement& root, const std::string& role, int depth,
                                   const AXHelpers::Runtime& ax) {
    std::vector<AXElement> found;
    AXHelpers::collectDescendantsByRole(root, role, depth, ax, false, std::nullopt, {}, {}, found);
    return found;
}

// Keeps the input order, so front() is the first match in the search. A control whose title and
// description both match is still added once, which keeps the "exactly one" tests meaningful.
std::vector<AXElement> matching(const std::vector<AXElement>& controls, const AXLocalePolicy::LabelSet& labels,
                                const AXHelpers::Runtime& ax) {
    std::vector<AXElement> out;
    for (const auto& c : controls)
        if (labelMatch(c, labels, ax)) out.push_back(c);
    return out;
}

// An attribute that cannot be read becomes an empty string, so the reported shape does not tell it
// from one that is really empty.
std::string readText(const AXElement& element, const char* attribute, const AXHelpers::Runtime& ax) {
    return AXHelpers::readStringAttribute(element, attribute, ax).value_or("");
}

// A sheet qualifies whatever its subrole, a window only as a dialog. isSaveAsPanel spells out the
// same rule on live attributes, so a change here has to be made there too.
bool panelRole(const std::string& role, const std::string& subrole) {
    return role == "AXSheet" || (role == "AXWindow" && subrole == "AXDialog");
}

// The application's windows, then the main window's sheet and window children not already listed.
std::vector<AXElement> panelCandidates(const LP::Runtime& runtime) {
    const auto& ax = runtime.ax;
    // Without a process or a way to reach its application element the list is empty, and
    // countSavePanels then gives 0.
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (!pid || !ax.axApp) return {};
    // An unreadable window list counts as empty, and the main window's children are still looked
    // at.
    std::vector<AXElement> candidates =
        AXHelpers::readElementsAttribute(ax.axApp(*pid), "AXWindows", ax).value_or(std::vector<AXElement>{});
    if (auto main = LP::findMainWindow(runtime); main && ax.children) {
        for (const auto& child : ax.children(*main)) {
            const auto role = AXHelpers::readStringAttribute(child, "AXRole", ax);
            if (role != "AXSheet" && role != "AXWindow") continue;
            // Without this test a panel reachable both ways would be accepted twice, and
            // findSaveAsPanel, which wants exactly one, would return nothing.
            if (std::find(candidates.begin(), candidates.end(), child) == candidates.end()) candidates.push_back(child);
        }
    }
    return candidates;
}

// The service takes nanoseconds: 400 ms is passed as 400,000,000. With no pause service there is
// no wait at all.
void savePanelPause(const AccessibilityChannel::ProjectServices& services, std::uint64_t millis) {
    if (services.pause) services.pause(millis * 1'000'000);
}

} // namespace

json AccessibilityChannel::describePanelCandidate(const AXElement& candidate, const AXHelpers::Runtime& ax) {
    const auto buttons = descendants(candidate, "AXButton", kControlDepth, ax);
    const auto radios = descendants(candidate, "AXRadioButton", kControlDepth, ax);
    const auto fields = descendants(candidate, "AXTextField", kControlDepth, ax);
    // Counted for the report only; neither isSaveAsPanel nor isSavePanelShape looks at it.
    int retired = 0;
    for (const auto& field : fields)
        if (AXHelpers::readStringAttribute(field, "AXDescription", ax) == std::optional<std::string>("text field"))
            ++retired;
    const auto save = matching(buttons, AXLocalePolicy::saveAsCommitButton(), ax);
    // Stays the string "unread" when there is no Save button or its state cannot be read, and is a
    // boolean otherwise, so a reader of the JSON must check the type. With several Save buttons it
    // tells the state of the first.
    json saveEnabled = "unread";
    if (!save.empty())
        if (auto enabled = AXHelpers::readBoolAttribute(save.front(), "AXEnabled", ax)) saveEnabled = *enabled;
    // Counts are reported rather than a verdict, so a refused panel shows which control was
    // missing or present twice.
    return json{{"title", readText(candidate, "AXTitle", ax)},
                {"role", readText(candidate, "AXRole", ax)},
                {"subrole", readText(candidate, "AXSubrole", ax)},
                {"filename_fields", focusedTextFields(candidate, ax).size()},
                {"text_fields_matching_retired_description_rule", retired},
                {"save_buttons", save.size()},
                {"save_enabled", saveEnabled},
                {"cancel_buttons", matching(buttons, AXLocalePolicy::dialogCancelButton(), ax).size()},
                {"package_radios", matching(radios, AXLocalePolicy::saveAsPackageRadio(), ax).size()},
                {"folder_radios", matching(radios, AXLocalePolicy::saveAsFolderRadio(), ax).size()}};
}

std::vector<json> AccessibilityChannel::enumeratePanelCandidates(const LP::Runtime& runtime) {
    std::vector<json> shapes;
    for (const auto& candidate : panelCandidates(runtime)) shapes.push_back(describePanelCandidate(candidate, runtime.ax));
    return shapes;
}

// The strict test. The single attribute reads come before the searches through the panel's tree,
// so most other windows drop out early. An attribute that cannot be read refuses the candidate.
bool AccessibilityChannel::isSaveAsPanel(const AXElement& candidate, const AXHelpers::Runtime& ax) {
    const auto role = AXHelpers::readStringAttribute(candidate, "AXRole", ax);
    if (!role) return false;
    if (*role != "AXSheet") {
        const auto subrole = AXHelpers::readStringAttribute(candidate, "AXSubrole", ax);
        if (*role != "AXWindow" || subrole != std::optional<std::string>("AXDialog")) return false;
    }
    if (!AXLocalePolicy::saveAsPanelTitle().matches(AXHelpers::readStringAttribute(candidate, "AXTitle", ax),
                                                    AXLocalePolicy::MatchMode::exact))
        return false;
    // The filename field is recognised by having the focus, not by a label. A panel whose focus
    // sits elsewhere is refused.
    if (focusedTextFields(candidate, ax).size() != 1) return false;
    const auto buttons = descendants(candidate, "AXButton", kControlDepth, ax);
    const auto save = matching(buttons, AXLocalePolicy::saveAsCommitButton(), ax);
    // Comparing the optional with true refuses both a disabled button and one whose state could
    // not be read.
    if (save.size() != 1 || AXHelpers::readBoolAttribute(save.front(), "AXEnabled", ax) != true) return false;
    if (matching(buttons, AXLocalePolicy::dialogCancelButton(), ax).size() != 1) return false;
    const auto radios = descendants(candidate, "AXRadioButton", kControlDepth, ax);
    return matching(radios, AXLocalePolicy::saveAsPackageRadio(), ax).size() == 1 &&
           matching(radios, AXLocalePolicy::saveAsFolderRadio(), ax).size() == 1;
}

std::optional<AXElement> AccessibilityChannel::findSaveAsPanel(const LP::Runtime& runtime) {
    std::vector<AXElement> accepted;
    for (const auto& candidate : panelCandidates(runtime))
        if (isSaveAsPanel(candidate, runtime.ax)) accepted.push_back(candidate);
    // Two accepted panels give the same empty answer as none, so that the caller never acts on an
    // arbitrary one.
    if (accepted.size() != 1) return std::nullopt;
    return accepted.front();
}

// Looser than isSaveAsPanel: only role, subrole and title count. A panel whose Save button is
// disabled, or whose filename field lost the focus, is refused there but still counted here as
// open.
bool AccessibilityChannel::isSavePanelShape(const json& shape) {
    const auto text = [&](const char* key) {
        // A missing key or a value of another type reads as empty text, so an odd shape fails the
        // role test instead of throwing.
        return shape.contains(key) && shape[key].is_string() ? shape[key].get<std::string>() : std::string();
    };
    return panelRole(text("role"), text("subrole")) &&
           AXLocalePolicy::saveAsPanelTitle().matches(text("title"), AXLocalePolicy::MatchMode::exact);
}

// Reads the application afresh on each call, which is what lets the dismissals compare before with
// after.
int AccessibilityChannel::countSavePanels(const LP::Runtime& runtime) {
    int count = 0;
    for (const auto& shape : enumeratePanelCandidates(runtime))
        if (isSavePanelShape(shape)) ++count;
    return count;
}

std::vector<AXElement> AccessibilityChannel::focusedTextFields(const AXElement& element, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> focused;
    for (const auto& field : descendants(element, "AXTextField", kControlDepth, ax))
        if (AXHelpers::readBoolAttribute(field, "AXFocused", ax) == true) focused.push_back(field);
    // A field whose focus state cannot be read is left out, the same as one without focus.
    return focused;
}

std::optional<AXElement> AccessibilityChannel::goToFolderField(const AXElement& panel, const AXHelpers::Runtime& ax) {
    if (!ax.children) return std::nullopt;
    for (const auto& child : ax.children(panel)) {
        // Only direct children of the panel are considered as the sheet.
        if (AXHelpers::readStringAttribute(child, "AXRole", ax) != std::optional<std::string>("AXSheet")) continue;
        const auto fields = descendants(child, "AXTextField", kSheetFieldDepth, ax);
        // A sheet with no text field or several is passed over and the next sheet is tried.
        if (fields.size() == 1) return fields.front();
    }
    return std::nullopt;
}

// The reference is inserted as it stands after "tell", so it must already be a complete process
// reference. The process is brought to the front first because System Events sends key code 53,
// Escape, to whatever application is frontmost; the delay leaves time for that switch.
std::string AccessibilityChannel::savePanelEscapeScript(const std::string& processReference) {
    return "tell application \"System Events\"\n"
           "    tell " +
           processReference +
           "\n"
           "        set frontmost to true\n"
           "    end tell\n"
           "    delay 0.2\n"
           "    key code 53\n"
           "end tell\n"
           "return \"escaped\"";
}

AccessibilityChannel::PanelDismissal AccessibilityChannel::dismissPanelsWithEscape(const LP::Runtime& runtime,
                                                                                   const ProjectServices& services) {
    PanelDismissal outcome;
    outcome.before = countSavePanels(runtime);
    const std::string reference = services.processReference ? services.processReference() : std::string();
    // Delivered means that the script ran successfully, not that a panel closed; only the second
    // count tells that. Without a script service it is false.
    outcome.delivered = services.runScript && services.runScript(savePanelEscapeScript(reference), 5.0).isSuccess();
    // Gives the panel time to close, since a count taken at once could still include it.
    savePanelPause(services, 400);
    outcome.after = countSavePanels(runtime);
    return outcome;
}

AccessibilityChannel::PanelDismissal AccessibilityChannel::dismissSavePanel(const LP::Runtime& runtime,
                                                                            const AXElement& panel,
                                                                            const ProjectServices& services) {
    PanelDismissal outcome;
    // Taken before the first Cancel. The count inside dismissPanelsWithEscape comes later and may
    // already be 0, so its before value is not used.
    outcome.before = countSavePanels(runtime);
    outcome.delivered = true;
    // At most three passes of Cancel, then Escape. With Cancel pressed each time the pauses add up
    // to 3 × (300 + 400) = 2100 ms, besides the time the scripts take.
    for (int pass = 0; pass < 3; ++pass) {
        // Searched again on each pass, because the buttons may be gone once the panel has closed.
        const auto buttons = descendants(panel, "AXButton", kControlDepth, runtime.ax);
        const auto cancel = matching(buttons, AXLocalePolicy::dialogCancelButton(), runtime.ax);
        if (!cancel.empty()) {
            // The result of the press is dropped: the count after the Escape decides whether
            // another pass is needed.
            if (runtime.ax.performAction) (void)runtime.ax.performAction(cancel.front(), "AXPress");
            savePanelPause(services, 300);
        }
        const auto escape = dismissPanelsWithEscape(runtime, services);
        // One failed delivery keeps this false, even if a later pass succeeds.
        outcome.delivered = outcome.delivered && escape.delivered;
        if (escape.after == 0) break;
    }
    outcome.after = countSavePanels(runtime);
    return outcome;
}

// The failed delivery is reported first, whatever the counts. Otherwise the pair decides: 0 and 2
// tells of two new windows, 2 and 0 of two cleared, 2 and 1 of "1 of 2" still open.
std::string AccessibilityChannel::escapeDismissalSentence(int before, int after, bool delivered) {
    if (!delivered)
        return "Escape could not be delivered (System Events refused), so " + std::to_string(before) +
               " panel-shaped window(s) were left as they were.";
    if (before == 0 && after == 0) return "No panel-shaped window was open before Escape, and none after.";
    // A panel that showed up only after the Escape is reported with its count, never as "none".
    if (before == 0)
        return "No panel-shaped window was open before Escape, but " + std::to_string(after) + " are open after it.";
    if (after == 0) return "Escape cleared the " + std::to_string(before) + " panel-shaped window(s) that were open.";
    return "Escape was delivered but " + std::to_string(after) + " of " + std::to_string(before) +
           " panel-shaped window(s) are still open.";
}

} // namespace corvane
