// project.bounce: File > Bounce > Project or Section… through one System Events script that proves
// the Bounce dialog appeared, without starting the bounce. The script takes only a window or sheet
// that was not there before its click as the dialog: a project whose own name holds "Bounce" would
// otherwise pass at once. An open dialog is not a bounce: nothing was fired and no file was read
// back, so the answer is State B with what was seen, the dialog left to the user.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Project/ProjectOperations.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Host/PermissionChecker.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
using HonestContract::FailureError;

constexpr const char* kDenial = AppleScriptSafety::systemEventsAutomationDeniedRemediation;

// The four common keys are written last, so they replace any of the same name in extra. The two
// flags vary independently: a refused preflight passes false and false, a missing menu item false
// and true, and a dialog that never appeared true and true.
ChannelResult bounceFailure(FailureError code, const std::string& hint, const std::string& stage, bool writeAttempted,
                            bool safeToRetry, json extra = json::object()) {
    extra["operation"] = "project.bounce";
    extra["failure_stage"] = stage;
    extra["write_attempted"] = writeAttempted;
    extra["safe_to_retry"] = safeToRetry;
    return ChannelResult::error(HonestContract::encodeFailure(code, hint, extra));
}

} // namespace

// Only builds the script text; bounceProject has it run. The script ends by returning one of three
// tokens that bounceProject searches for, so a token must be changed in both places.
// processReference is inserted as it stands after "tell", so it must already be a complete System
// Events reference to the process.
std::string AccessibilityChannel::bounceScript(const std::string& processReference) {
    const auto fileForms = AXLocalePolicy::fileMenuTitle().allLabels();
    const auto bounceForms = AXLocalePolicy::bounceMenuItem().allLabels();
    const auto targetForms = AXLocalePolicy::bounceProjectOrSectionMenuItem().allLabels();
    std::string s;
    s += "tell application \"System Events\"\n";
    s += "    tell " + processReference + "\n";
    s += "        set frontmost to true\n";
    s += "        set menuClicked to false\n";
    // What is on screen before the click: only a window or sheet added after it can be the dialog.
    s += "        set windowCountBefore to count of windows\n";
    s += "        set sheetCountBefore to 0\n";
    // Asking for the sheets of the front window raises an error when there is no window. The try
    // block swallows it and leaves the count at 0, so a sheet seen later counts as new.
    s += "        try\n";
    s += "            set sheetCountBefore to count of sheets of front window\n";
    s += "        end try\n";
    s += "        try\n";
    // This lookup has to come first: the location text of the next one refers to barName, and the
    // click below uses both barName and itemName. An error in either lookup ends the script with
    // the not-found token before anything in the submenu is clicked.
    s += "            " +
         AppleScriptSafety::candidateElementLookupScript("menu bar item", fileForms, " of menu bar 1", "barName",
                                                         std::string_view("BOUNCE_MENU_ITEM_NOT_FOUND")) +
         "\n";
    s += "            " +
         AppleScriptSafety::candidateElementLookupScript("menu item", bounceForms,
                                                         " of menu 1 of menu bar item barName of menu bar 1", "itemName",
                                                         std::string_view("BOUNCE_MENU_ITEM_NOT_FOUND")) +
         "\n";
    s += "        on error\n";
    s += "            return \"BOUNCE_MENU_ITEM_NOT_FOUND\"\n";
    s += "        end try\n";
    s += "        repeat with targetName in {" + AppleScriptSafety::candidateListLiteral(targetForms) + "}\n";
    // Once a label has been clicked, the remaining candidates are skipped, so a second matching
    // label cannot click again.
    s += "            if menuClicked is false then\n";
    s += "                try\n";
    s += "                    click menu item (targetName as text) of menu 1 of menu item itemName of menu 1 of menu "
         "bar item barName of menu bar 1\n";
    // Reached only if the click raised no error. A label that is not in the menu fails inside the
    // try block, and the loop goes on to the next one.
    s += "                    set menuClicked to true\n";
    s += "                end try\n";
    s += "            end if\n";
    s += "        end repeat\n";
    s += "        if menuClicked is false then\n";
    s += "            key code 53\n";
    s += "            delay 0.1\n";
    // The same token as a failed lookup, so the caller reports both as a missing item with no
    // write attempted.
    s += "            return \"BOUNCE_MENU_ITEM_NOT_FOUND\"\n";
    s += "        end if\n";
    // Ten passes with a 0.2 second delay each give the dialog about 2 seconds, the figure quoted
    // in bounceProject's failure message; change them together.
    s += "        repeat 10 times\n";
    // Cleared on each pass so that the match below always has a defined value and never sees a
    // name left from an earlier pass.
    s += "            set bounceName to \"\"\n";
    s += "            try\n";
    // With one window before the click, a name is taken only once there are two. While the count
    // stays at one, bounceName stays empty whatever the project window is called.
    s += "                if (count of windows) > windowCountBefore then set bounceName to name of front window\n";
    s += "            end try\n";
    s += "            try\n";
    // Appended rather than assigned, so a match in either the new window's name or the new sheet's
    // name is enough. If reading the sheet fails, the window name already collected is kept.
    s += "                if (count of sheets of front window) > sheetCountBefore then set bounceName to bounceName & "
         "\" \" & name of sheet 1 of front window\n";
    s += "            end try\n";
    s += "            " + AppleScriptSafety::anyLabelMatchSnippet(bounceForms, "bounceName", "bounceSeen") + "\n";
    s += "            if bounceSeen then\n";
    s += "                return \"BOUNCE_DIALOG_OPENED\"\n";
    s += "            end if\n";
    s += "            delay 0.2\n";
    s += "        end repeat\n";
    s += "        return \"BOUNCE_DIALOG_NOT_FOUND\"\n";
    s += "    end tell\n";
    s += "end tell";
    return s;
}

// Runs a harmless script that needs the same Automation permission as the bounce script and
// expects System Events to answer with its own name. Any result other than granted counts as no
// permission, as does a missing runner.
bool AccessibilityChannel::preflightSystemEventsPermission(const ProjectProcessRunner& runner) {
    if (!runner) return false;
    const auto result = runner("/usr/bin/osascript", {"-e", "tell application \"System Events\" to return name"},
                               PermissionChecker::scriptOutputCap, PermissionChecker::scriptTimeout);
    return PermissionChecker::compareScriptOutput(result, "System Events") == PermissionChecker::CheckState::granted;
}

// Runs the preflight, then the script, then turns the returned token into a result. A missing
// preflight is treated as a refusal, so the script never runs without a passed check.
ChannelResult AccessibilityChannel::bounceProject(const std::function<bool()>& preflight,
                                                  const std::function<ChannelResult(const std::string& script)>& runScript,
                                                  const std::string& processReference) {
    if (!preflight || !preflight())
        return bounceFailure(FailureError::systemEventsAutomationDenied, kDenial, "preflight_system_events_permission",
                             false, false);
    // A missing runner becomes an ordinary error result and so takes the same failure path as a
    // script that failed to run.
    const auto ran = runScript ? runScript(bounceScript(processReference))
                               : ChannelResult::error("AppleScript error: no script runner");
    if (!ran.isSuccess()) {
        // A denial already encoded by the runner is returned unchanged; wrapping it would hide its
        // error code behind axWriteFailed.
        if (HonestContract::failureErrorCode(ran.text) == std::optional<std::string>("system_events_automation_denied"))
            return ran;
        // The script may have failed before or after its click, so the write is reported as
        // attempted and the raw error text is kept under "cause".
        return bounceFailure(FailureError::axWriteFailed, "File > Bounce menu execution failed", "open_bounce_menu", true,
                             true, json{{"cause", ran.text}});
    }
    // Searched for as a substring, so extra text around the token, such as a trailing newline,
    // does not matter.
    if (ran.text.find("BOUNCE_DIALOG_OPENED") != std::string::npos)
        return ChannelResult::success(HonestContract::encodeUnverified(
            HonestContract::UnverifiedReason::Case::modalLeftOpen,
            json{{"operation", "project.bounce"},
                 {"requested", "bounce_dialog_open"},
                 {"observed", "bounce_dialog_open"},
                 {"dialog_opened", true},
                 {"bounce_fired", false},
                 {"via", "file-menu"},
                 {"next_action", "Review the Bounce settings in Logic, then confirm and choose the destination."}}));
    if (ran.text.find("BOUNCE_MENU_ITEM_NOT_FOUND") != std::string::npos)
        return bounceFailure(FailureError::elementNotFound, "File > Bounce > Project or Section menu item was not found",
                             "locate_bounce_menu_item", false, true);
    // Also the fallback for a successful run whose output holds neither of the tokens tested
    // above.
    return bounceFailure(FailureError::dialogNotFound,
                         "File > Bounce menu was clicked but the Bounce dialog did not appear within 2 seconds",
                         "verify_bounce_dialog", true, true);
}

} // namespace corvane
