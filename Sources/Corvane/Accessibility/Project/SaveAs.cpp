// project.save_as: Logic Pro's own File > Save As… panel driven end to end (frontmost gate, the
// enabled menu item, the panel recognised by its structure, its Go to Folder sheet, the base name,
// its one Save button) and the package then proven on disk. The proof asks for a package that is
// new or changed since before the press: one that merely existed already proves nothing. Every
// failure after the menu press first dismisses what may still be open.

#include <filesystem>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/FrontmostGate.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
using HonestContract::FailureError;
namespace LP = AXLogicProElements;

// Drives a single Save As attempt as a chain of steps, each checked before the next depends on it.
// The panel is opened through the menu, sent to the target directory, given a base name and saved,
// and the disk is then compared with what stood there before the press. Keystrokes go to the
// application in front, so the frontmost gate must come first, and their effect is checked on
// screen. Once the panel is recognised, failures pass through one local helper that dismisses it
// and adds the outcome to the receipt.
constexpr std::uint64_t kNanosecondsPerMillisecond = 1'000'000;
// Seconds, unlike the pauses, which are given in milliseconds and converted to nanoseconds.
constexpr double kScriptLimit = 5.0;

// System Events types into whatever holds the keyboard; none of these scripts names Logic Pro. Run
// them only after the frontmost gate has passed.
const char* const kCommandShiftGScript = "tell application \"System Events\"\n"
                                         "    keystroke \"g\" using {command down, shift down}\n"
                                         "end tell\n"
                                         "return \"sent\"";
const char* const kSlashScript = "tell application \"System Events\"\n"
                                 "    keystroke \"/\"\n"
                                 "end tell\n"
                                 "return \"sent\"";
const char* const kReturnScript = "tell application \"System Events\"\n"
                                  "    key code 36\n"
                                  "end tell\n"
                                  "return \"sent\"";

void saveAsPause(const AccessibilityChannel::ProjectServices& services, std::uint64_t millis) {
    if (services.pause) services.pause(millis * kNanosecondsPerMillisecond);
}

// A missing runner and a failed script look the same to the caller, so each use needs a check of
// the screen after it.
void runKeystroke(const AccessibilityChannel::ProjectServices& services, const char* script) {
    // The keystroke scripts' answers are not consulted: the checks that follow test their effect.
    if (services.runScript) (void)services.runScript(script, kScriptLimit);
}

std::string bracketed(const std::vector<std::string>& forms) {
    std::string out = "[";
    for (std::size_t i = 0; i < forms.size(); ++i) out += (i ? ", \"" : "\"") + forms[i] + "\"";
    return out + "]";
}

// Trims, then compares the whole text without regard to case. Text that is missing or blank is
// never a match, so unlabelled buttons are left out.
bool formMatch(const std::optional<std::string>& text, const AXLocalePolicy::LabelSet& labels) {
    if (!text) return false;
    const std::string t = AXLocalePolicy::trimmed(*text);
    if (t.empty()) return false;
    for (const auto& form : labels.allLabels())
        if (AXLocalePolicy::equalIgnoringCase(t, form)) return true;
    return false;
}

ChannelResult failure(FailureError code, const std::string& hint, const json& extra) {
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, extra));
}

// "/Music/Song.logicx" gives "/Music" and "/Song.logicx" gives "/". A path without a slash gives
// an empty string.
std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// "/Music/Song.logicx" gives "Song". The extension is 7 characters long and is cut only when
// something stands before it, so a file named just ".logicx" keeps its name. The match is
// case-sensitive.
std::string baseNameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    if (last.size() > 7 && last.ends_with(".logicx")) last.resize(last.size() - 7);
    return last;
}

} // namespace

// Follows symbolic links, as stat does. Any failure of stat gives nothing, including a path that
// may not be read. Device and inode reveal a replaced entry, and the modification time one that
// was changed in place.
std::optional<ProjectPackageIdentity> readProjectPackageIdentity(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return ProjectPackageIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                                  static_cast<std::int64_t>(info.st_mtim.tv_sec),
                                  static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

// The second value is true on failure. The first then holds the reason for the hint, and on
// success a small JSON text naming the item. No press is made unless the item was found and reads
// as enabled.
std::pair<std::string, bool> AccessibilityChannel::pressEnabledMenuItem(const AXLocalePolicy::LabelSet& item,
                                                                        const AXLocalePolicy::LabelSet& bar,
                                                                        const LP::Runtime& runtime) {
    const auto element = LP::findMenuItem({bar, item}, runtime);
    if (!element)
        return {"Cannot find menu item: any of " + bracketed(bar.allLabels()) + " > any of " +
                    bracketed(item.allLabels()),
                true};
    const auto enabled = AXHelpers::readBoolAttribute(*element, "AXEnabled", runtime.ax);
    if (enabled != true)
        return {"Refusing to press menu item " + item.canonical + ": AXEnabled is " +
                    (enabled ? "false" : "unreadable") +
                    ". Logic disables its document-modifying File items while it is a background application, and "
                    "pressing a disabled item reports success without doing anything, so an unreadable answer is "
                    "refused for the same reason a false one is.",
                true};
    if (!runtime.ax.performAction || !runtime.ax.performAction(*element, "AXPress"))
        return {"Failed to click: " + item.canonical, true};
    return {json{{"menu_clicked", item.canonical}}.dump(), false};
}

// Waits before each check, so the first keystroke gets 8 * 200 ms = 1.6 s and the second 15 * 200
// ms = 3 s. The slash is typed only after the first wait found no field; sent earlier, it could
// land in the sheet's own field.
std::optional<AXElement> AccessibilityChannel::openGoToFolderSheet(const AXElement& panel, const LP::Runtime& runtime,
                                                                   const ProjectServices& services) {
    // Command-Shift-G first; some panels open the sheet only for a typed "/".
    for (const auto& [script, checks] : {std::pair{kCommandShiftGScript, 8}, std::pair{kSlashScript, 15}}) {
        runKeystroke(services, script);
        for (int check = 0; check < checks; ++check) {
            saveAsPause(services, 200);
            if (auto field = goToFolderField(panel, runtime.ax)) return field;
        }
    }
    return std::nullopt;
}

void AccessibilityChannel::sendReturnKey(const ProjectServices& services) { runKeystroke(services, kReturnScript); }

// The order is fixed: the filename field can be told apart only after the folder sheet has closed,
// and the state on disk must be recorded before Save is pressed. Success needs a package that
// appeared or changed, not merely a press that was accepted.
ChannelResult AccessibilityChannel::saveProjectAs(const std::string& path, const LP::Runtime& runtime,
                                                  const ProjectServices& services) {
    // Checked before the gate, so a bad path neither brings Logic Pro forward nor touches its
    // menu.
    if (!AppleScriptSafety::validatedProjectURL(path, false))
        return ChannelResult::error("save_as requires an absolute .logicx project path");

    // A service the record lacks answers as Logic Pro in the background would: nothing is typed.
    const FrontmostGate::Probe isFrontmost = services.isFrontmost ? services.isFrontmost : [] { return false; };
    const FrontmostGate::Activate activate = services.activate ? services.activate : [] { return false; };
    const FrontmostGate::SleepMicros sleep = services.sleepMicros ? services.sleepMicros : [](std::uint32_t) {};
    const auto preparation = FrontmostGate::prepare(isFrontmost, activate, sleep);
    const std::string prepared(FrontmostGate::rawValue(preparation));
    if (!FrontmostGate::allowsSyntheticKeys(preparation))
        return failure(FailureError::axWriteFailed,
                       "save_as drives Logic's own File menu, and Logic disables Save As while it is in the background "
                       "\u2014 the press would report success and open nothing. Nothing was touched. Bring Logic Pro to "
                       "the front and retry.",
                       json{{"operation", "project.save_as"},
                            {"frontmost_preparation", prepared},
                            {"write_attempted", false},
                            {"safe_to_retry", true}});
    // Reads the state again each time it is called, whereas the preparation result is fixed. It
    // serves only the failure receipts and does not steer the flow.
    auto ownsKeyboard = [&] { return services.isFrontmost && services.isFrontmost(); };

    const auto [menuText, menuFailed] =
        pressEnabledMenuItem(AXLocalePolicy::saveAsMenuItem(), AXLocalePolicy::fileMenuTitle(), runtime);
    // The press did not go through, so there is no panel to dismiss and the failure is returned
    // directly.
    if (menuFailed)
        return failure(FailureError::elementNotFound, "Could not open the Save As panel: " + menuText,
                       json{{"write_attempted", false},
                            {"frontmost_preparation", prepared},
                            {"logic_owned_the_keyboard", ownsKeyboard()},
                            {"menu_labels_tried", AXLocalePolicy::saveAsMenuItem().allLabels()},
                            {"menu_bar_labels_tried", AXLocalePolicy::fileMenuTitle().allLabels()}});

    std::optional<AXElement> panel;
    // Up to 15 waits of 200 ms, 3 s in all, ending as soon as a panel is recognised.
    for (int check = 0; check < 15 && !panel; ++check) {
        saveAsPause(services, 200);
        panel = findSaveAsPanel(runtime);
    }
    if (!panel) {
        // The candidates are listed before Escape is sent, because a dismissed panel could no
        // longer be described.
        const auto shapes = enumeratePanelCandidates(runtime);
        // No panel was recognised, so the general dismissal is used instead of the one that takes
        // a particular panel.
        const auto dismissal = dismissPanelsWithEscape(runtime, services);
        const bool owned = ownsKeyboard();
        std::string hint = "Save As panel was not recognised by the structural classifier. Candidates enumerated: " +
                           std::to_string(shapes.size()) + ". ";
        if (!shapes.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < shapes.size(); ++i) {
                std::string pairs;
                for (const auto& [key, value] : shapes[i].items())
                    pairs += (pairs.empty() ? "" : ", ") + key + ": " + value.dump();
                joined += (i ? " | " : "") + ("[" + pairs + "]");
            }
            hint += "Shapes: " + joined + ". ";
        }
        hint += "Logic owned the keyboard when the menu was pressed: " + std::string(owned ? "true" : "false") + ". " +
                escapeDismissalSentence(dismissal.before, dismissal.after, dismissal.delivered);
        return failure(FailureError::elementNotFound, hint,
                       json{{"write_attempted", false},
                            {"frontmost_preparation", prepared},
                            {"logic_owned_the_keyboard", owned},
                            {"candidates_enumerated", shapes.size()},
                            {"candidate_shapes", shapes},
                            {"panels_before_dismissal", dismissal.before},
                            {"panels_after_dismissal", dismissal.after},
                            {"escape_delivered", dismissal.delivered}});
    }

    // From here every failure dismisses the recognised panel first and reports how that went.
    auto fail = [&](FailureError code, const std::string& message, json extra) {
        // The dismissal comes first so that its counts can enter both the message and the receipt.
        const auto dismissal = dismissSavePanel(runtime, *panel, services);
        // False is only the default. The failure after the Save press sets the key to true itself,
        // and that value is kept.
        if (!extra.contains("write_attempted")) extra["write_attempted"] = false;
        extra["panels_before_dismissal"] = dismissal.before;
        extra["panels_after_dismissal"] = dismissal.after;
        extra["escape_delivered"] = dismissal.delivered;
        return failure(code, message + " " + escapeDismissalSentence(dismissal.before, dismissal.after, dismissal.delivered),
                       extra);
    };

    // For "/Music/Song.logicx" the panel is sent to "/Music" and the filename field receives
    // "Song". The two parts go to different fields at different steps and are never typed as one
    // path.
    const std::string directory = directoryOf(path);
    const std::string baseName = baseNameOf(path);
    const auto folderField = openGoToFolderSheet(*panel, runtime, services);
    if (!folderField)
        return fail(FailureError::elementNotFound,
                    "The Save panel's \"Go to Folder\" sheet did not appear, so the panel could not be moved to " +
                        directory +
                        ". Nothing was saved: this panel writes a project NAMED after the path if the path is typed "
                        "into the filename field instead.",
                    json{{"directory", directory}});
    // Writes the value straight into the field instead of typing it; "/Music" becomes "/Music/".
    // The Return that follows is what makes the sheet act on it.
    if (!runtime.ax.setAttributeValue ||
        !runtime.ax.setAttributeValue(*folderField, "AXValue", AXValue(directory + "/")))
        return fail(FailureError::axWriteFailed,
                    "Could not type " + directory + " into the Save panel's \"Go to Folder\" sheet.",
                    json{{"directory", directory}});
    // Whether the key arrived is not known here; the closing of the sheet, tested next, is the
    // evidence.
    sendReturnKey(services);

    bool sheetClosed = false;
    for (int check = 0; check < 15 && !sheetClosed; ++check) {
        saveAsPause(services, 200);
        // Each check assumes the sheet is closed until a direct child with the role AXSheet shows
        // otherwise. Up to 15 checks of 200 ms allow it 3 s.
        sheetClosed = true;
        if (runtime.ax.children)
            for (const auto& child : runtime.ax.children(*panel))
                if (AXHelpers::readStringAttribute(child, "AXRole", runtime.ax) == std::optional<std::string>("AXSheet"))
                    sheetClosed = false;
    }
    if (!sheetClosed)
        return fail(FailureError::axWriteFailed,
                    "The Save panel's \"Go to Folder\" sheet stayed open after " + directory +
                        " was entered, so the panel's directory is unknown and the filename field cannot be told "
                        "apart from the sheet's own field.",
                    json{{"directory", directory}});

    // Focus identifies the field, so exactly one must hold it. With none or several, the name
    // could end up in the wrong field, and the save is abandoned.
    const auto fields = focusedTextFields(*panel, runtime.ax);
    if (fields.size() != 1)
        return fail(FailureError::elementNotFound,
                    "Cannot resolve the filename field in the Save As panel: expected exactly one focused text field, "
                    "found " +
                        std::to_string(fields.size()) + ".",
                    json{{"focused_text_fields", fields.size()}});
    if (!runtime.ax.setAttributeValue || !runtime.ax.setAttributeValue(fields.front(), "AXValue", AXValue(baseName)))
        return fail(FailureError::axWriteFailed,
                    "Could not type the base name " + baseName + " into the Save As filename field.",
                    json{{"base_name", baseName}});
    // The answer is ignored. The pause after it gives the panel time to take the name before its
    // buttons are collected.
    if (runtime.ax.performAction) (void)runtime.ax.performAction(fields.front(), "AXConfirm");
    saveAsPause(services, 300);

    // Buttons are gathered only now, after the name was set, so their state belongs to the panel
    // as it will be pressed. A button matching by both title and description is added once.
    std::vector<AXElement> buttons, save;
    AXHelpers::collectDescendantsByRole(*panel, std::string("AXButton"), 12, runtime.ax, false, std::nullopt, {}, {},
                                        buttons);
    for (const auto& button : buttons)
        if (formMatch(AXHelpers::readStringAttribute(button, "AXTitle", runtime.ax), AXLocalePolicy::saveAsCommitButton()) ||
            formMatch(AXHelpers::readStringAttribute(button, "AXDescription", runtime.ax),
                      AXLocalePolicy::saveAsCommitButton()))
            save.push_back(button);

    // What stands at the two places a save may write, before the press: a package that was already
    // there proves nothing unless the save changed it.
    const std::string fallback = path.ends_with(".logicx") ? path : path + ".logicx";
    // An empty result is useful too: it means that any entry found there later is new.
    const auto beforePath = readProjectPackageIdentity(path);
    const auto beforeFallback = readProjectPackageIdentity(fallback);
    // The press is the last operand of the condition, so it is not made when the count of buttons
    // is wrong or no press function exists.
    if (save.size() != 1 || !runtime.ax.performAction || !runtime.ax.performAction(save.front(), "AXPress"))
        return fail(FailureError::axWriteFailed,
                    "Could not press the Save button: expected exactly one, found " + std::to_string(save.size()) + ".",
                    json{{"save_buttons", save.size()}});

    // With no earlier entry, any present one counts. With an earlier one, at least one of the four
    // identity values must differ: a modification time going from 100 to 105 seconds is proof, an
    // unchanged one is not. An entry that cannot be read now never counts.
    auto written = [](const std::string& at, const std::optional<ProjectPackageIdentity>& before) {
        const auto now = readProjectPackageIdentity(at);
        return now && now != before;
    };
    // Makes 25 checks after 200 ms each, which is the 5 s named in the failure text. Only the
    // requested path is polled.
    for (int check = 0; check < 25; ++check) {
        saveAsPause(services, 200);
        if (written(path, beforePath))
            return ChannelResult::success(HonestContract::encodeVerified(
                json{{"requested", path}, {"observed", path}, {"via", "save-dialog"}}));
    }
    // Looked at once, after the full wait. The receipt then gives the path that was really written
    // as observed, beside the one requested.
    if (written(fallback, beforeFallback))
        return ChannelResult::success(HonestContract::encodeVerified(
            json{{"requested", path}, {"observed", fallback}, {"via", "save-dialog-with-ext"}}));
    json extra{{"requested", path}, {"base_name", baseName}, {"directory", directory}};
    // Save was pressed: a retry is not free of consequence, whatever the disk shows now.
    extra["write_attempted"] = true;
    // True if either place held an entry before the press, which lets the reader tell an unchanged
    // old package from one that never appeared.
    extra["package_existed_before"] = beforePath.has_value() || beforeFallback.has_value();
    return fail(FailureError::axWriteFailed,
                "The Save panel was driven to completion but no project appeared at " + path + " within 5s.", extra);
}

} // namespace corvane
