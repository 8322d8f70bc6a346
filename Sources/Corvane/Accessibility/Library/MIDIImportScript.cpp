// The MIDI import script. Every statement stands on a line of its own: the AppleScript channel hands
// the script to osascript line by line. Every wait is a wall-clock budget, never a count of turns,
// since one turn costs a walk of Logic Pro's window list whose price Logic Pro sets.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Library/MIDIFileImport.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"

namespace corvane {

namespace {

// Labels that could break out of a string literal are left out of the compared lists, not escaped.
std::vector<std::string> plainLabels(const AXLocalePolicy::LabelSet& set) {
    std::vector<std::string> out;
    for (const auto& label : set.allLabels())
        if (label.find('"') == std::string::npos && label.find('\\') == std::string::npos) out.push_back(label);
    return out;
}

std::string listOf(const AXLocalePolicy::LabelSet& set) {
    std::string out;
    for (const auto& label : plainLabels(set)) out += (out.empty() ? "\"" : ", \"") + label + "\"";
    return out;
}

std::string stalePanelCondition() {
    std::string out;
    for (const auto& label : plainLabels(AXLocalePolicy::midiImportPanelTitle()))
        out += (out.empty() ? "" : " or ") + std::string("(exists (first window whose name is \"") + label + "\"))";
    return out.empty() ? "false" : out;
}

// Escape pressed while an import panel is open, at most `times` times.
std::string selfHeal(const std::string& process, int times, const std::string& pause) {
    return "tell " + process + "\n" + "repeat " + std::to_string(times) + " times\n" + "if " + stalePanelCondition() +
           " then\n" + "key code 53\n" + "delay " + pause + "\n" + "else\n" + "exit repeat\n" + "end if\n" +
           "end repeat\n" + "end tell\n";
}

// One walk of the panel's buttons (`buttons` of the found panel) for an Import-button name.
std::string importButtonWalk(const std::string& buttons) {
    return "set importPanel to missing value\n"
           "repeat with candidateWindow in windows\n"
           "if {" + listOf(AXLocalePolicy::midiImportPanelTitle()) + "} contains (name of candidateWindow) then\n"
           "set importPanel to candidateWindow\n"
           "exit repeat\n"
           "end if\n"
           "end repeat\n"
           "if importPanel is missing value then error \"NO_IMPORT_PANEL\"\n"
           "set panelSeen to true\n"
           "set importButton to missing value\n"
           "repeat with candidateButton in (" + buttons + ")\n"
           "if {" + listOf(AXLocalePolicy::midiImportPanelImportButton()) + "} contains (name of candidateButton) then\n"
           "set importButton to candidateButton\n"
           "exit repeat\n"
           "end if\n"
           "end repeat\n"
           "if importButton is missing value then error \"NO_IMPORT_BUTTON\"\n"
           "set buttonSeen to true\n"
           "if enabled of importButton then\n"
           "click importButton\n"
           "set importClicked to true\n"
           "end if\n";
}

// Sets `flag` when a dialog window holds a static text containing a tempo phrase.
std::string tempoAlertTest(const std::string& dialog, const std::string& flag) {
    return "repeat with candidateText in (every static text of " + dialog + ")\n"
           "repeat with phrase in {" + listOf(AXLocalePolicy::importTempoAlertLabel()) + "}\n"
           "if (value of candidateText as text) contains (phrase as text) then set " + flag + " to true\n"
           "end repeat\n"
           "end repeat\n";
}

} // namespace

std::string midiImportScript(const std::string& path, const LogicProAppleScriptTarget& target,
                             const MIDIImportBudgets& budgets) {
    const std::string p = "\"" + LogicProAppleScriptTarget::escape(path) + "\"";
    const std::string process = target.systemEventsProcessTarget;
    const std::string dialog = "(first window whose subrole is \"AXDialog\")";
    const std::string menuBar = " of menu bar 1";
    const std::string barItem = " of menu 1 of menu bar item importBarName of menu bar 1";
    const std::string importItem = " of menu 1 of menu item importItemName of menu 1 of menu bar item importBarName of menu bar 1";
    std::string s;
    s += "on importMIDI()\n";
    s += target.activateByBundleID + "\n";
    s += "delay 0.3\n";
    s += "tell application \"System Events\"\n";
    // A panel left open by an earlier failed run is closed first, so panels never stack.
    s += selfHeal(process, 4, "0.25");
    s += "tell " + process + "\n";
    s += "try\n";
    s += AppleScriptSafety::candidateElementLookupScript("menu bar item", AXLocalePolicy::fileMenuTitle().allLabels(),
                                                         menuBar, "importBarName", "IMPORT_MENU_BAR_NOT_FOUND") + "\n";
    s += AppleScriptSafety::candidateElementLookupScript("menu item", AXLocalePolicy::importMenuItem().allLabels(),
                                                         barItem, "importItemName", "IMPORT_MENU_ITEM_NOT_FOUND") + "\n";
    s += AppleScriptSafety::candidateElementLookupScript("menu item", AXLocalePolicy::importMIDIFileMenuItem().allLabels(),
                                                         importItem, "midiFileItemName", "MIDI_FILE_MENU_ITEM_NOT_FOUND") + "\n";
    s += "click menu item midiFileItemName" + importItem + "\n";
    s += "on error errMsg\n";
    s += "return \"MENU_ERROR: \" & errMsg\n";
    s += "end try\n";
    s += "end tell\n";
    // The open panel shows as a sheet of the front window or as a dialog window.
    s += "set openPanelSeen to false\n";
    s += "set panelDeadline to (current date) + " + std::to_string(budgets.openPanel) + "\n";
    s += "repeat while (current date) < panelDeadline\n";
    s += "tell " + process + "\n";
    s += "try\n";
    s += "if exists sheet 1 of window 1 then set openPanelSeen to true\n";
    s += "end try\n";
    s += "if not openPanelSeen then\n";
    s += "try\n";
    s += "if exists " + dialog + " then set openPanelSeen to true\n";
    s += "end try\n";
    s += "end if\n";
    s += "end tell\n";
    s += "if openPanelSeen then exit repeat\n";
    s += "delay 0.25\n";
    s += "end repeat\n";
    s += "if not openPanelSeen then return \"DIALOG_NOT_FOUND: file-open sheet did not appear\"\n";
    s += "delay 0.2\n";
    s += "tell " + process + " to set frontmost to true\n";
    s += "delay 0.15\n";
    s += "tell " + process + " to keystroke \"/\"\n";
    s += "delay 0.4\n";
    // The path is set as the field's value, never typed; a "/" is sent again only while the panel has
    // no sheet, so a retry never types into an open path field.
    s += "set pathAccepted to false\n";
    s += "set lastSlashAt to (current date)\n";
    s += "set fieldDeadline to (current date) + " + std::to_string(budgets.goToFolder) + "\n";
    s += "repeat while (current date) < fieldDeadline\n";
    s += "tell " + process + "\n";
    s += "try\n";
    s += "if ((current date) - lastSlashAt) >= 1 and not (exists sheet 1 of " + dialog + ") then\n";
    s += "set frontmost to true\n";
    s += "delay 0.1\n";
    s += "keystroke \"/\"\n";
    s += "set lastSlashAt to (current date)\n";
    s += "delay 0.4\n";
    s += "end if\n";
    s += "end try\n";
    s += "try\n";
    s += "set value of text field 1 of sheet 1 of " + dialog + " to " + p + "\n";
    s += "if (value of text field 1 of sheet 1 of " + dialog + ") is " + p + " then set pathAccepted to true\n";
    s += "end try\n";
    s += "if not pathAccepted then\n";
    s += "try\n";
    s += "set value of text field 1 of sheet 1 of window 1 to " + p + "\n";
    s += "if (value of text field 1 of sheet 1 of window 1) is " + p + " then set pathAccepted to true\n";
    s += "end try\n";
    s += "end if\n";
    s += "end tell\n";
    s += "if pathAccepted then exit repeat\n";
    s += "delay 0.15\n";
    s += "end repeat\n";
    s += "if not pathAccepted then\n";
    s += "tell " + process + "\n";
    s += "key code 53\n";
    s += "delay 0.2\n";
    s += "try\n";
    s += "key code 53\n";
    s += "end try\n";
    s += "end tell\n";
    s += "return \"DIALOG_NOT_FOUND: go-to-folder field did not accept the path\"\n";
    s += "end if\n";
    s += "delay 0.3\n";
    s += "tell " + process + " to set frontmost to true\n";
    s += "delay 0.15\n";
    s += "tell " + process + " to keystroke return\n";
    // The panel and its button are found by walking and comparing names: `whose` filters on the
    // name missed the panel at times on localized interfaces.
    s += "set importClicked to false\n";
    s += "set panelSeen to false\n";
    s += "set buttonSeen to false\n";
    s += "set buttonDeadline to (current date) + " + std::to_string(budgets.importButton) + "\n";
    s += "repeat while (current date) < buttonDeadline\n";
    s += "tell " + process + "\n";
    s += "try\n";
    s += importButtonWalk("every button of UI element 1 of importPanel");
    s += "end try\n";
    s += "if not importClicked then\n";
    s += "try\n";
    s += importButtonWalk("every button of importPanel");
    s += "end try\n";
    s += "end if\n";
    s += "end tell\n";
    s += "if importClicked then exit repeat\n";
    s += "delay 0.2\n";
    s += "end repeat\n";
    s += "if not importClicked then\n";
    s += selfHeal(process, 3, "0.2");
    s += "if not panelSeen then return \"IMPORT_BTN_ERROR: the Import panel never appeared after the path was accepted\"\n";
    s += "if not buttonSeen then return \"IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import button\"\n";
    s += "return \"IMPORT_BTN_ERROR: the Import button stayed disabled for the whole wait after the path was accepted\"\n";
    s += "end if\n";
    // The tempo alert: declined, so that an import never rewrites the project's tempo map.
    s += "set tempoSeen to false\n";
    s += "set tempoDeadline to (current date) + " + std::to_string(budgets.tempoAlert) + "\n";
    s += "repeat while (current date) < tempoDeadline\n";
    s += "tell " + process + "\n";
    s += "try\n";
    s += "repeat with candidateDialog in (every window whose subrole is \"AXDialog\")\n";
    s += tempoAlertTest("candidateDialog", "tempoSeen");
    s += "end repeat\n";
    s += "end try\n";
    s += "end tell\n";
    s += "if tempoSeen then exit repeat\n";
    s += "delay 0.2\n";
    s += "end repeat\n";
    s += "if tempoSeen then\n";
    s += "tell " + process + "\n";
    s += "try\n";
    s += "set declined to false\n";
    s += "repeat with candidateDialog in (every window whose subrole is \"AXDialog\")\n";
    s += "set isTempoAlert to false\n";
    s += tempoAlertTest("candidateDialog", "isTempoAlert");
    s += "if isTempoAlert then\n";
    s += "repeat with candidateNoButton in (every button of candidateDialog)\n";
    s += "if {" + listOf(AXLocalePolicy::importTempoAlertNoButton()) + "} contains (name of candidateNoButton) then\n";
    s += "click candidateNoButton\n";
    s += "set declined to true\n";
    s += "exit repeat\n";
    s += "end if\n";
    s += "end repeat\n";
    s += "end if\n";
    s += "if declined then exit repeat\n";
    s += "end repeat\n";
    s += "end try\n";
    s += "end tell\n";
    s += "end if\n";
    s += selfHeal(process, 3, "0.2");
    s += "if tempoSeen then return \"OK TEMPO_SEEN\"\n";
    s += "return \"OK\"\n";
    s += "end tell\n";
    s += "end importMIDI\n";
    s += "return importMIDI()";
    return s;
}

} // namespace corvane
