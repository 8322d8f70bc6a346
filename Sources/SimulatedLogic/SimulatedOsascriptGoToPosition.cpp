// The osascript substitute's Go To Position scripts. The dialog script is recognised by its cleanup
// site comments, the timeout-cleanup script by its heading comment; both act on the simulated Logic
// Pro as System Events would: the Navigate menu's leaf opens the dialog, keystrokes go to the
// frontmost application, and the ledger and snapshot files are replaced whole as the script does.

#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <cstdio>
#include <fstream>
#include <regex>

#include "Platform/Events/Events.hpp"

namespace corvane::simlogic {

using platform::ScriptOutcome;

namespace {

// Refusals pass through here too: a text such as MENU_DISABLED arrives with the default exit
// status, so a caller has to read the text to learn how the run ended.
ScriptOutcome answer(const std::string& text) {
    ScriptOutcome o;
    o.standardOutput = text + "\n";
    return o;
}

// A killed run returns from where it stands without any cleanup, so the dialog, the snapshot file
// and the ledger stay as the last finished step left them.
ScriptOutcome killed() {
    ScriptOutcome o;
    o.timedOut = true;
    o.exitStatus = -1;
    return o;
}

// Takes the first assignment of the form set name to "text" and drops each escaping backslash, so
// a\"b in the script becomes a"b. The name goes into the pattern as it is and must hold no regex
// metacharacters. No match gives nullopt, which the callers here turn into an empty string.
std::optional<std::string> stringVariable(const std::string& script, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(script, m, std::regex("set " + name + R"re( to "((?:[^"\\]|\\.)*)")re"))) return std::nullopt;
    std::string out, raw = m[1].str();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
        out += raw[i];
    }
    return out;
}

// The script's replace-by-rename of a ledger or snapshot file; an empty path writes nothing.
bool replaceFile(const std::string& path, const std::string& content) {
    if (path.empty()) return true;
    // The temporary file sits beside its target so that the rename stays within one directory, and
    // the inner block closes the stream before the rename. A reader of the path finds the old
    // content or the new, not a half-written file.
    const std::string temporary = path + ".tmp.sim";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << content;
        if (!out.flush()) return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// With the marker list and one dialog open and the mixer closed, this gives 1 + 1 + 0 + 1 + 0 = 3.
int windowCount(const Model& m) {
    return 1 + (m.windows.markerList ? 1 : 0) + (m.windows.mixer ? 1 : 0) + static_cast<int>(m.dialogs.size()) +
           (m.ui.goToPositionOpen ? 1 : 0);
}

platform::KeyboardEvent key(std::uint16_t virtualKey, std::uint64_t flags = 0, std::u16string text = {}) {
    platform::KeyboardEvent k;
    k.virtualKey = virtualKey;
    k.flags = flags;
    k.unicodeText = std::move(text);
    return k;
}

} // namespace

// Each ledger marker is written before the step it names, so after a kill the ledger tells the
// furthest step that may have begun, not one that is known to have happened. Keep that order when
// adding a step. A script with neither comment gives nullopt, and one with both is handled as a
// cleanup.
std::optional<ScriptOutcome> SimulatedOsascript::interpretGoToPosition(const std::string& script,
                                                                       const std::string& stopAt) {
    auto logic = desktop_->logic();
    const bool dialogScript = script.find("-- POST_LEAF_CLEANUP_SITE: ") != std::string::npos;
    const bool cleanupScript = script.find("-- GO_TO_POSITION_TIMEOUT_CLEANUP") != std::string::npos;
    if (!dialogScript && !cleanupScript) return std::nullopt;
    if (!logic->running()) return answer(cleanupScript ? "UNREADABLE" : "MENU_NOT_FOUND: NAVIGATE_MENU_BAR_NOT_FOUND");

    if (cleanupScript) {
        // The cleanup cannot tell a dialog it did not open from the failed run's own, so with a
        // snapshot it never calls the dialog closed, and in the poll mode a dialog is left alone.
        auto snapshotPath = stringVariable(script, "snapshotPath").value_or("");
        const bool poll = script.find("set pollForDialog to true") != std::string::npos;
        const bool dialogOpen = logic->snapshot().ui.goToPositionOpen;
        if (!snapshotPath.empty()) {
            std::ifstream in(snapshotPath, std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::smatch m;
            // A file that could not be opened has failbit set without eofbit and ends here.
            // Reading through the stream buffer iterators leaves the stream's own state alone, so
            // an opened file passes.
            if (!in.good() && !in.eof()) return answer("DIALOG_UNREADABLE");
            // The whole text must match: "READY\n0\n3" passes, while a trailing line feed or a
            // count such as 03 is rejected. The first number is the count of dialogs seen before
            // the leaf click. Above zero, the dialog belongs to someone else and is left open.
            if (!std::regex_match(text, m, std::regex("READY\n(0|[1-9][0-9]*)\n(0|[1-9][0-9]*)")))
                return answer("DIALOG_UNREADABLE");
            if (std::stoll(m[1].str()) > 0) return answer("DIALOG_PREEXISTING");
            if (dialogOpen) logic->mutate([](Model& model) {
                model.ui.goToPositionOpen = false; // its Cancel button
                model.ui.goToPositionText.clear();
            });
            return answer("DIALOG_UNIDENTIFIED");
        }
        if (poll && dialogOpen) return answer("DIALOG_UNIDENTIFIED");
        if (!logic->frontmost()) return answer("NOT_FRONTMOST");
        return answer("CLOSED"); // the simulated menu bar never stays open
    }

    const std::string position = stringVariable(script, "requestedPosition").value_or("");
    const std::string ledger = stringVariable(script, "issuanceLedgerPath").value_or("");
    const std::string snapshot = stringVariable(script, "preLeafSnapshotPath").value_or("");
    if (stopAt == "ENTRY") return killed();

    // The activation clause.
    if (auto* desktop = desktop_.get())
        desktop->activate(logic->pid(), platform::ActivationOptions::activateIgnoringOtherApps);

    const Model before = logic->snapshot();
    if (!before.project.open) return answer("MENU_DISABLED");
    // This refusal comes before any file is written and before cancelDialog can run, so a dialog
    // that was already open survives the run untouched.
    if (before.ui.goToPositionOpen)
        return answer("DIALOG_PREEXISTING: Go To Position dialog was already present before leaf click "
                      "menu_actuation_attempted=false");
    const int preLeafWindows = windowCount(before);
    // The dialog count can be a fixed 0 because an open dialog has returned above. With two
    // windows the file holds "READY\n0\n2", the form the cleanup branch accepts.
    if (!replaceFile(snapshot, "READY\n0\n" + std::to_string(preLeafWindows)))
        return answer("DIALOG_PREEXISTENCE_UNREADABLE: Go To Position window snapshot could not be persisted before "
                      "leaf click menu_actuation_attempted=false");
    if (stopAt == "SNAPSHOT") return killed();
    if (!replaceFile(ledger, "LEAF_ARMED"))
        return answer("MENU_PICK_FAILED: could not persist dialog issuance before leaf click "
                      "menu_actuation_attempted=false");
    if (stopAt == "LEAF_ARMED") return killed();

    // In this stage and the next one the Go To Position dialog stays closed and the ledger keeps
    // LEAF_ARMED, since both return before the leaf's usual effect.
    if (stopAt == "TWO_WINDOWS") {
        for (const char* title : {"Untitled", "Untitled 2"}) {
            Dialog stray;
            stray.title = title;
            stray.blocking = false;
            logic->showDialog(stray);
        }
        return answer("DIALOG_UNIDENTIFIED_NEW_WINDOW");
    }
    if (stopAt == "MENU_LEFT_OPEN") {
        logic->mutate([](Model& model) { model.menus.openMenu = "Navigate"; });
        return answer("DIALOG_SUBMISSION_NOT_ISSUED: dialog cleanup was not observed after the leaf");
    }
    // The leaf click opens the dialog.
    logic->mutate([](Model& model) {
        model.ui.goToPositionOpen = true;
        model.ui.goToPositionText.clear();
    });
    // The run is not cut short here: the ledger still advances to SELECT_ALL_ARMED, then the first
    // focus check finds NOT_FRONTMOST, and the dialog is cancelled with nothing typed.
    if (stopAt == "FOCUS_LOST") logic->setFrontmost(false);

    auto cancelDialog = [&] {
        logic->mutate([](Model& model) {
            model.ui.goToPositionOpen = false;
            model.ui.goToPositionText.clear();
        });
    };
    // Asked afresh before each keystroke, because keys go to whichever application is frontmost at
    // that moment. A lost frontmost state is reported ahead of a missing dialog.
    auto focusWord = [&]() -> std::string {
        if (!logic->frontmost()) return "NOT_FRONTMOST";
        if (!logic->snapshot().ui.goToPositionOpen) return "MISSING";
        return "FOCUSED";
    };
    // A post-leaf cleanup: the Cancel button closes the dialog; the menus are closed already.
    auto cleanedUp = [&](const std::string& marker, const std::string& reason) {
        cancelDialog();
        return answer(marker + ": " + reason);
    };

    // From here on the answer's marker names what has already been sent, not what failed. A
    // failure now means no key was sent; after Command-A it becomes SELECT_ALL_ARMED, and after
    // the typed position POSITION_INPUT_ARMED.
    if (!replaceFile(ledger, "SELECT_ALL_ARMED"))
        return cleanedUp("DIALOG_SUBMISSION_NOT_ISSUED", "could not persist Cmd+A issuance");
    if (stopAt == "SELECT_ALL_ARMED") return killed();
    if (auto word = focusWord(); word != "FOCUSED")
        return cleanedUp("DIALOG_SUBMISSION_NOT_ISSUED",
                         "observed Go To Position dialog was not focused before typing (" + word + ")");
    // Selecting everything first lets the typed position replace the field's text instead of
    // adding to it.
    logic->deliverEvent(key(platform::keycode::a, platform::eventflags::command));

    if (!replaceFile(ledger, "POSITION_INPUT_ARMED"))
        return cleanedUp("DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED", "could not persist position input issuance");
    if (stopAt == "POSITION_INPUT_ARMED") return killed();
    if (auto word = focusWord(); word != "FOCUSED")
        return cleanedUp("DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED",
                         "observed Go To Position dialog was not focused before typing (" + word + ")");
    // Each byte of the position becomes one UTF-16 unit, which holds for ASCII text such as "12 1
    // 1 1".
    logic->deliverEvent(key(0, 0, std::u16string(position.begin(), position.end())));

    if (!replaceFile(ledger, "RETURN_ARMED"))
        return cleanedUp("DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED", "could not persist Return issuance");
    if (stopAt == "RETURN_ARMED") return killed();
    if (auto word = focusWord(); word != "FOCUSED")
        return cleanedUp("DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED",
                         "observed Go To Position dialog was not focused before Return (" + word + ")");
    logic->deliverEvent(key(platform::keycode::returnKey));

    // Return has been sent by now, so a dialog that stayed open is cancelled but reported as
    // SUBMISSION_ISSUED: the caller can't assume that nothing was submitted.
    if (logic->snapshot().ui.goToPositionOpen)
        return cleanedUp("DIALOG_SUBMISSION_ISSUED", "dialog was not observed closed after Return");
    return answer("OK");
}

} // namespace corvane::simlogic
