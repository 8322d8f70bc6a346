// project.new: File > New by label, the New Project chooser answered only in its exact expected
// state, then the observation of the created project. It acts only while no document window is
// open, because a new project could not otherwise be told apart from the windows on screen.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/TextRules.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
using HonestContract::FailureError;
namespace LP = AXLogicProElements;

// Reaches a new project by one of two routes and hands both to observeCreatedProject. A chooser
// already on screen is answered straight away; otherwise createNewProject checks its
// preconditions, presses File and New, and awaitNewProjectSurface waits for either a chooser or a
// project window. Up to the first press each failure goes through refusal, which states that
// nothing was written. The surface wait must follow the presses, because it judges them by what
// appears.
constexpr std::uint64_t kMillis = 1'000'000;
// The first check is immediate and the last is not followed by a pause, so 40 checks take 39
// pauses of 250 ms, or 9.75 s.
constexpr int kSurfaceChecks = 40;
constexpr std::uint64_t kSurfaceInterval = 250 * kMillis;
// Gives the observation 80 polls of 250 ms, a budget of 20 s in pauses.
constexpr int kObservationAttempts = 80;
constexpr std::uint64_t kObservationInterval = 250 * kMillis;
constexpr int kCleanupPolls = 10;
constexpr int kRowWaitLimit = 12;

// An unset pause is skipped, since calling an empty std::function would throw.
void pause(const AccessibilityChannel::ProjectServices& services, std::uint64_t nanoseconds) {
    if (services.pause) services.pause(nanoseconds);
}

// Overwrites any write_attempted the caller put in, so it may be used only while no menu item or
// button has been pressed.
ChannelResult refusal(FailureError code, const std::string& hint, json extra) {
    extra["operation"] = "project.new";
    extra["write_attempted"] = false;
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, extra));
}

std::string joined(const std::vector<std::string>& forms) {
    std::string out;
    for (std::size_t i = 0; i < forms.size(); ++i) out += (i ? ", " : "") + forms[i];
    return out;
}

// Compares the whole text, ignoring case, with each known label. Missing or empty text never
// matches, so an element without a title cannot be taken for the one sought. With trim false,
// surrounding blanks make the comparison fail.
bool formEquals(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels, bool trim) {
    if (!text) return false;
    const std::string t = trim ? AXLocalePolicy::trimmed(*text) : *text;
    if (t.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (AXLocalePolicy::equalIgnoringCase(t, form)) return true;
    return false;
}

// The windows that count as open documents: a chooser-titled window without a document does not.
// Nothing when the window list cannot be read.
std::optional<std::pair<std::size_t, std::size_t>> countDocumentWindows(const AXElement& app, const LP::Runtime& runtime) {
    // The pair holds all windows first and those counted as documents second: three windows, one
    // of them a chooser without a document, give (3, 2). A list that was read but holds no value
    // counts as zero windows.
    auto read = AXHelpers::readElementsAttributeResult(app, "AXWindows", runtime.ax);
    if (!read) return std::nullopt;
    const auto windows = read->value_or(std::vector<AXElement>{});
    std::size_t counted = 0;
    for (const auto& window : windows) {
        const auto title =
            TextRules::lowercased(AXHelpers::readStringAttribute(window, "AXTitle", runtime.ax).value_or(""));
        bool chooserTitled = false;
        for (const auto& form : AXLocalePolicy::chooserWindowTitles().allLabels())
            if (TextRules::containsIgnoringCase(title, form)) chooserTitled = true;
        if (chooserTitled) {
            auto document = LP::readWindowDocument(window, runtime);
            // Only a definite answer that there is no document leaves the window out. If the
            // document could not be read the window is counted, which leads to a refusal rather
            // than a press beside an open project.
            if (document && std::holds_alternative<LP::DocumentAbsent>(*document)) continue;
        }
        ++counted;
    }
    return std::make_pair(windows.size(), counted);
}

// Accepts a match on either title or description and returns the first one in the order of
// collection. The labels are those of the known languages, so a menu in another language gives
// nothing.
std::optional<AXElement> newMenuItem(const AXElement& fileMenu, const AXHelpers::Runtime& ax) {
    std::vector<AXElement> items;
    AXHelpers::collectDescendantsByRole(fileMenu, std::string("AXMenuItem"), 5, ax, false, std::nullopt, {}, {}, items);
    for (const auto& item : items) {
        if (formEquals(AXHelpers::readStringAttribute(item, "AXTitle", ax), AXLocalePolicy::newProjectMenuItem(), true) ||
            formEquals(AXHelpers::readStringAttribute(item, "AXDescription", ax), AXLocalePolicy::newProjectMenuItem(),
                       true))
            return item;
    }
    return std::nullopt;
}

} // namespace

// An open chooser is answered before any other check, without counting windows or touching the
// menu. For the menu route the order is process, open documents, File menu, New item, and the
// first press comes only after all four have succeeded.
ChannelResult AccessibilityChannel::createNewProject(const LP::Runtime& runtime, const ProjectServices& services) {
    if (findProjectChooserWindow(runtime))
        return chooseEmptyProject(runtime, services, kObservationAttempts, kObservationInterval);

    const auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    // The axApp function is tested together with the process id because the next step calls it.
    if (!pid || !runtime.ax.axApp)
        return refusal(FailureError::logicNotRunning,
                       "Logic Pro's accessibility root is unavailable, so no project could be created.", json::object());
    const AXElement app = runtime.ax.axApp(*pid);

    const auto counts = countDocumentWindows(app, runtime);
    // An unreadable window list is refused just like an open document, since neither shows that
    // the next window to appear will be the new project.
    if (!counts || counts->second > 0) {
        json extra{{"safe_to_retry", true},
                   {"failure_stage", "precondition_open_document"},
                   {"observed_all_window_count", counts ? json(counts->first) : json(nullptr)},
                   {"recovery_action",
                    "Close the open project with logic_project(\"close\", {confirmed: true}) \u2014 the bare close is "
                    "refused as confirmation_required \u2014 so Logic has no document window, then retry "
                    "project.new."}};
        std::string hint;
        if (counts) {
            // Added only when the count is known; the total above is null in the other case, so a
            // reader cannot mistake an unread list for zero windows.
            extra["observed_window_count"] = counts->second;
            hint = "project.new requires Logic to have no open document; " + std::to_string(counts->second) +
                   " window(s) are open. With a document already open a newly created project cannot be told apart "
                   "from the windows already on screen, so nothing was attempted.";
        } else {
            hint = "project.new could not read Logic's window list, so it cannot establish that no document is open; "
                   "nothing was attempted.";
        }
        return refusal(FailureError::unsupportedState, hint, extra);
    }

    const auto& fileLabels = AXLocalePolicy::fileMenuTitle();
    std::optional<AXElement> fileMenu;
    if (auto bar = AXHelpers::readElementAttribute(app, "AXMenuBar", runtime.ax))
        fileMenu = AXLocalePolicy::findChildTitled(*bar, fileLabels, runtime.ax);
    if (!fileMenu)
        return refusal(FailureError::elementNotFound,
                       "The File menu could not be resolved in this Logic's language. Measured names: " +
                           joined(fileLabels.allLabels()) + ".",
                       json{{"failure_stage", "file_menu_resolution"}, {"known_labels", fileLabels.allLabels()}});
    const auto item = newMenuItem(*fileMenu, runtime.ax);
    if (!item) {
        const auto& newLabels = AXLocalePolicy::newProjectMenuItem();
        return refusal(FailureError::elementNotFound,
                       "The New entry under the File menu could not be resolved in this Logic's language. Measured "
                       "names: " +
                           joined(newLabels.allLabels()) + ".",
                       json{{"failure_stage", "new_menu_item_resolution"}, {"known_labels", newLabels.allLabels()}});
    }
    // The answers of these two actions say nothing reliable: what shows afterwards is the evidence.
    if (runtime.ax.performAction) (void)runtime.ax.performAction(*fileMenu, "AXPress");
    // Leaves the File menu time to open before the item inside it is picked.
    pause(services, 400 * kMillis);
    if (runtime.ax.performAction) (void)runtime.ax.performAction(*item, "AXPick");
    pause(services, 250 * kMillis);
    return awaitNewProjectSurface(runtime, services);
}

// The chooser is looked for before the project window on each check, so when both could be found
// the chooser is answered first.
ChannelResult AccessibilityChannel::awaitNewProjectSurface(const LP::Runtime& runtime, const ProjectServices& services) {
    for (int check = 1;; ++check) {
        if (findProjectChooserWindow(runtime))
            return chooseEmptyProject(runtime, services, kObservationAttempts, kObservationInterval);
        if (findCreatedProjectWindow(runtime))
            return observeCreatedProject(runtime, services, "direct", kObservationAttempts, kObservationInterval,
                                         kCleanupPolls, kRowWaitLimit);
        // Tested before the pause, so the last failed check returns without a further wait.
        if (check >= kSurfaceChecks)
            return ChannelResult::error(
                "Exact File > New exposed neither the Creator Studio chooser nor a created project window");
        pause(services, kSurfaceInterval);
    }
}

// Finds the chooser again for itself, as it may have closed since the caller saw it, and stops
// with an error before pressing if it has.
ChannelResult AccessibilityChannel::chooseEmptyProject(const LP::Runtime& runtime, const ProjectServices& services,
                                                       int attempts, std::uint64_t intervalNanoseconds) {
    const auto chooser = findProjectChooserWindow(runtime);
    if (!chooser) return ChannelResult::error("Creator Studio project chooser is not visible");
    std::vector<AXElement> buttons, choose;
    AXHelpers::collectDescendantsByRole(*chooser, std::string("AXButton"), 12, runtime.ax, false, std::nullopt, {}, {},
                                        buttons);
    for (const auto& button : buttons)
        if (formEquals(AXHelpers::readStringAttribute(button, "AXTitle", runtime.ax),
                       AXLocalePolicy::projectChooserChooseButton(), false))
            choose.push_back(button);
    // Zero or several matching buttons are refused, and so is one whose enabled state is false or
    // unreadable, because the comparison with true fails for an empty answer.
    if (choose.size() != 1 || AXHelpers::readBoolAttribute(choose.front(), "AXEnabled", runtime.ax) != true)
        return ChannelResult::error("Creator Studio chooser is not the exact enabled Empty Project selection");
    // Unlike the menu presses, this answer is consulted: a reported failure ends the call before
    // any observation starts.
    if (!runtime.ax.performAction || !runtime.ax.performAction(choose.front(), "AXPress"))
        return ChannelResult::error("Failed to press the exact Creator Studio Choose button");
    return observeCreatedProject(runtime, services, "Empty Project", attempts, intervalNanoseconds, kCleanupPolls,
                                 kRowWaitLimit);
}

} // namespace corvane
