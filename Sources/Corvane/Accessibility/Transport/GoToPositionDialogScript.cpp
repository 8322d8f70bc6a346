// The two AppleScript programs of the Go To Position route: the dialog script, which opens the dialog
// through the Navigate menu and types the position only into a dialog it proved it opened itself, and
// the timeout-cleanup script, which may only close things. Every observing handler answers a word
// instead of raising; a failed read is never taken for absence or closure.

#include "Corvane/Accessibility/Transport/GoToPositionDialog.hpp"

#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"

namespace corvane {

namespace {

using AppleScriptSafety::joinLines;

// Turns a C++ string into an AppleScript text literal. The escaping is left to
// LogicProAppleScriptTarget::escape, and this adds the surrounding quotes. The position and both
// file paths go through here, so they reach the program as data. Program pieces such as the
// process reference or a boolean must not, or AppleScript would see text where it needs an
// expression.
std::string literal(std::string_view text) { return "\"" + LogicProAppleScriptTarget::escape(text) + "\""; }

// Replaces each occurrence of `from` and returns the changed copy. `from` must not be empty: an
// empty pattern matches at every offset, so the loop would never end. A marker that does not occur
// leaves the text as it was, with no error, so a marker misspelled in a template or in a builder
// shows up only as a stray @NAME@ in the finished script.
std::string substituteAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, not at its start. That matters for indented(),
    // where `to` is a newline plus the indent and so contains `from`: starting again at `at` would
    // find the same newline for ever. With "a\nb" and a two-space indent, the newline is found at
    // 1, three characters go in, and the search resumes at 4, on the b.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Handlers both scripts share.
const char* kSharedHandlers = R"AS(on knownGoToPositionDialogSubrole(theSubrole)
    return theSubrole is "AXFloatingWindow" or theSubrole is "AXDialog" or theSubrole is "AXSystemDialog"
end knownGoToPositionDialogSubrole

on isMatchingGoToPositionDialog(candidateWindow)
    tell application "System Events"
        if not my knownGoToPositionDialogTitle(name of candidateWindow) then return false
        if not my knownGoToPositionDialogSubrole(subrole of candidateWindow) then return false
        return (value of attribute "AXModal" of candidateWindow) is true
    end tell
end isMatchingGoToPositionDialog

on goToPositionDialogCount(theProcess)
    try
        set matchCount to 0
        tell application "System Events"
            repeat with candidateWindow in (windows of theProcess)
                if my isMatchingGoToPositionDialog(contents of candidateWindow) then set matchCount to matchCount + 1
            end repeat
        end tell
        return matchCount
    on error
        return "UNREADABLE"
    end try
end goToPositionDialogCount

on windowWasPresentBefore(currentCount, preLeafCount)
    if currentCount is "UNREADABLE" or preLeafCount is "UNREADABLE" then return "UNREADABLE"
    return currentCount is less than or equal to preLeafCount
end windowWasPresentBefore

on goToPositionWindowCount(theProcess)
    try
        tell application "System Events" to return count of windows of theProcess
    on error
        return "UNREADABLE"
    end try
end goToPositionWindowCount

on observedGoToPositionDialogFocusState(theProcess, dialogWindow)
    try
        tell application "System Events"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
            if dialogWindow is missing value then return "MISSING"
            if not (exists dialogWindow) then return "MISSING"
            if not my knownGoToPositionDialogTitle(name of dialogWindow) then return "MISSING"
            if not my knownGoToPositionDialogSubrole(subrole of dialogWindow) then return "MISSING"
            if (value of attribute "AXModal" of dialogWindow) is not true then return "NOT_MODAL"
            if not (exists attribute "AXFocusedWindow" of theProcess) then return "UNREADABLE"
            if (value of attribute "AXFocusedWindow" of theProcess) is not dialogWindow then return "NOT_FOCUSED"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
        end tell
        return "FOCUSED"
    on error
        return "UNREADABLE"
    end try
end observedGoToPositionDialogFocusState
)AS";

// These handlers judge windows against the state taken just before the leaf click. With 0 matching
// dialogs then, exactly 1 match now counts as the run's own, while 2 give missing value. With 2
// windows then, CLOSED needs both to exist still and the count to be 2 again; 3 windows answer
// UNIDENTIFIED. Escape is sent only after a fresh check that the process is frontmost, at most
// three times per dismissal. replaceLedgerFile writes a temporary sibling and renames it over the
// target, so a reader finds the old marker or the new one, not half of one.
const char* kDialogHandlers = R"AS(on menuOpenState(theProcess)
    try
        tell application "System Events"
            repeat with barItem in (menu bar items of menu bar 1 of theProcess)
                if (selected of barItem) is true then return "OPEN"
            end repeat
        end tell
        return "CLOSED"
    on error
        return "UNREADABLE"
    end try
end menuOpenState

on menuEscapeFocusState(theProcess)
    try
        tell application "System Events"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
        end tell
        set menuWord to my menuOpenState(theProcess)
        if menuWord is not "OPEN" then return menuWord
        tell application "System Events"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
        end tell
        return "FOCUSED"
    on error
        return "UNREADABLE"
    end try
end menuEscapeFocusState

on dismissOpenMenu(theProcess, knownOpen)
    set menuWord to my menuOpenState(theProcess)
    if menuWord is "CLOSED" then return "CLOSED"
    if menuWord is "UNREADABLE" and knownOpen is not true then return "UNREADABLE"
    if menuWord is not "OPEN" and menuWord is not "UNREADABLE" then return menuWord
    repeat 3 times
        set focusWord to my menuEscapeFocusState(theProcess)
        if focusWord is not "FOCUSED" then return focusWord
        tell application "System Events" to tell theProcess to key code 53
        delay 0.1
        set menuWord to my menuOpenState(theProcess)
        if menuWord is "CLOSED" then return "CLOSED"
        if menuWord is "UNREADABLE" then return "OPEN_UNREADABLE"
        if menuWord is not "OPEN" then return menuWord
    end repeat
    return "OPEN"
end dismissOpenMenu

on replaceLedgerFile(content, targetPath)
    if targetPath is "" then return true
    set temporaryPath to ""
    try
        set temporaryPath to do shell script "/usr/bin/mktemp " & quoted form of (targetPath & ".tmp.XXXXXX")
        do shell script "/usr/bin/printf %s " & quoted form of content & " > " & quoted form of temporaryPath
        do shell script "/bin/mv -f " & quoted form of temporaryPath & " " & quoted form of targetPath
        return true
    on error
        if temporaryPath is not "" then
            try
                do shell script "/bin/rm -f " & quoted form of temporaryPath
            end try
        end if
        return false
    end try
end replaceLedgerFile

on recordDialogIssuance(stage, ledgerPath)
    return my replaceLedgerFile(stage, ledgerPath)
end recordDialogIssuance

on recordPreLeafGoToPositionWindowSnapshot(matchingCount, totalCount, snapshotPath)
    return my replaceLedgerFile("READY" & linefeed & (matchingCount as text) & linefeed & (totalCount as text), snapshotPath)
end recordPreLeafGoToPositionWindowSnapshot

on menuCleanupActuationContext(menuActuationAttempted)
    if menuActuationAttempted is true then return " after menu actuation"
    return ""
end menuCleanupActuationContext

on preLeafGoToPositionWindowsState(theProcess, preLeafWindows)
    try
        tell application "System Events"
            repeat with remembered in preLeafWindows
                if not (exists (contents of remembered)) then return "CHANGED"
            end repeat
        end tell
        return "UNCHANGED"
    on error
        return "UNREADABLE"
    end try
end preLeafGoToPositionWindowsState

on observedGoToPositionDialogClosure(theProcess, preLeafWindows, preLeafWindowCount)
    set windowsWord to my preLeafGoToPositionWindowsState(theProcess, preLeafWindows)
    if windowsWord is "UNREADABLE" then return "UNREADABLE"
    if windowsWord is "CHANGED" then return "UNIDENTIFIED"
    set currentCount to my goToPositionWindowCount(theProcess)
    if currentCount is "UNREADABLE" then return "UNREADABLE"
    if currentCount is not preLeafWindowCount then return "UNIDENTIFIED"
    return "CLOSED"
end observedGoToPositionDialogClosure

on matchingGoToPositionDialog(theProcess, preLeafDialogCount)
    if preLeafDialogCount is "UNREADABLE" then return "UNREADABLE"
    try
        set matches to {}
        tell application "System Events"
            repeat with candidateWindow in (windows of theProcess)
                if my isMatchingGoToPositionDialog(contents of candidateWindow) then set end of matches to (contents of candidateWindow)
            end repeat
        end tell
        set matchCount to count of matches
        if matchCount is not greater than preLeafDialogCount then return missing value
        if matchCount is not (preLeafDialogCount + 1) then return missing value
        return item 1 of matches
    on error
        return "UNREADABLE"
    end try
end matchingGoToPositionDialog

on newWindowAppearedSince(theProcess, preLeafWindowCount)
    set currentCount to my goToPositionWindowCount(theProcess)
    if currentCount is "UNREADABLE" or preLeafWindowCount is "UNREADABLE" then return "UNREADABLE"
    if currentCount is greater than preLeafWindowCount then return "APPEARED"
    if currentCount is preLeafWindowCount then return "ABSENT"
    return "UNIDENTIFIED"
end newWindowAppearedSince

on goToPositionDialogState(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    try
        if dialogWindow is missing value then return my observedGoToPositionDialogClosure(theProcess, preLeafWindows, preLeafWindowCount)
        tell application "System Events"
            if not (exists dialogWindow) then return my observedGoToPositionDialogClosure(theProcess, preLeafWindows, preLeafWindowCount)
            if not my knownGoToPositionDialogTitle(name of dialogWindow) then return "UNIDENTIFIED"
            if not my knownGoToPositionDialogSubrole(subrole of dialogWindow) then return "OPEN_UNKNOWN_SUBROLE"
            try
                set modalValue to value of attribute "AXModal" of dialogWindow
            on error
                return "OPEN_UNREADABLE"
            end try
        end tell
        if modalValue is true then return "OPEN"
        return "OPEN_UNVERIFIED_MODALITY"
    on error
        return "UNREADABLE"
    end try
end goToPositionDialogState

on pressGoToPositionDialogCancel(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    set stateWord to my goToPositionDialogState(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    if stateWord is not "OPEN" then return stateWord
    try
        tell application "System Events"
@CANCEL_LOOKUP@
            if cancelName is missing value then return "NO_BUTTON"
            click button cancelName of dialogWindow
        end tell
        return "PRESSED"
    on error
        return "UNREADABLE"
    end try
end pressGoToPositionDialogCancel

on dismissOpenGoToPositionDialog(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    set stateWord to my goToPositionDialogState(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    if stateWord is "CLOSED" then return "CLOSED"
    if stateWord is not "OPEN" then return stateWord
    repeat 3 times
        set pressWord to my pressGoToPositionDialogCancel(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
        if pressWord is "NO_BUTTON" or pressWord is "UNREADABLE" then
            set stateWord to my goToPositionDialogState(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
            if stateWord is "CLOSED" then return "CLOSED"
            if stateWord is "UNREADABLE" then return "OPEN_UNREADABLE"
            if stateWord is not "OPEN" then return stateWord
            set focusWord to my observedGoToPositionDialogFocusState(theProcess, dialogWindow)
            if focusWord is not "FOCUSED" then return focusWord
            tell application "System Events" to tell theProcess to key code 53
        end if
        delay 0.1
        set stateWord to my goToPositionDialogState(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
        if stateWord is "CLOSED" then return "CLOSED"
        if stateWord is "UNREADABLE" then return "OPEN_UNREADABLE"
        if stateWord is not "OPEN" then return stateWord
    end repeat
    return "OPEN"
end dismissOpenGoToPositionDialog

on postLeafCleanup(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount, marker, reasonText)
    set dialogWord to my dismissOpenGoToPositionDialog(theProcess, dialogWindow, preLeafWindows, preLeafWindowCount)
    if dialogWord is not "CLOSED" then return marker & ": dialog cleanup was not observed (" & dialogWord & ")"
    set menuWord to my dismissOpenMenu(theProcess, true)
    if menuWord is not "CLOSED" then return marker & ": menu cleanup was not observed" & my menuCleanupActuationContext(true) & " (" & menuWord & ")"
    return marker & ": " & reasonText
end postLeafCleanup

on refusalMenuCleanup(cleanupWord, menuActuationAttempted)
    if cleanupWord is "CLOSED" then return ""
    return "MENU_PICK_FAILED: menu cleanup was not observed" & my menuCleanupActuationContext(menuActuationAttempted) & " (" & cleanupWord & ")"
end refusalMenuCleanup
)AS";

// The main sequence: steps inside the process tell block, then the global keystrokes.
const char* kDialogMain = R"AS(tell application "System Events"
    set logicProcess to @PROCESS@
    set requestedPosition to @POSITION@
    set issuanceLedgerPath to @LEDGER@
    set preLeafSnapshotPath to @SNAPSHOT@
    set entryWord to my dismissOpenMenu(logicProcess, false)
    if entryWord is not "CLOSED" then return "MENU_PICK_FAILED: menu state was not observed closed at entry (" & entryWord & ")"
    set menuActuationAttempted to false
    set dialogActuationIssued to false
    delay 0.2
    tell logicProcess
        try
@BAR_LOOKUP@
@GOTO_LOOKUP@
@POSITION_LOOKUP@
        on error lookupMessage
            -- MENU_CLEANUP_REFUSAL_SITE: locale_resolution
            set refusalText to my refusalMenuCleanup(my dismissOpenMenu(logicProcess, false), menuActuationAttempted)
            if refusalText is not "" then return refusalText
            return "MENU_NOT_FOUND: " & lookupMessage
        end try
        try
            set leafEnabled to enabled of menu item positionName of menu 1 of menu item goToName of menu 1 of menu bar item barName of menu bar 1
        on error
            -- MENU_CLEANUP_REFUSAL_SITE: enabled_read
            set refusalText to my refusalMenuCleanup(my dismissOpenMenu(logicProcess, false), menuActuationAttempted)
            if refusalText is not "" then return refusalText
            return "MENU_STATE_UNREADABLE"
        end try
        if leafEnabled is not true then
            set revalidated to false
            try
                set menuActuationAttempted to true
                click menu bar item barName of menu bar 1
                delay 0.1
                if (selected of menu bar item barName of menu bar 1) is true then set revalidated to true
            end try
            set freshReadingTaken to false
            if revalidated then
                try
                    set leafEnabled to enabled of menu item positionName of menu 1 of menu item goToName of menu 1 of menu bar item barName of menu bar 1
                    set freshReadingTaken to true
                end try
            end if
            -- MENU_CLEANUP_REFUSAL_SITE: revalidation
            set refusalText to my refusalMenuCleanup(my dismissOpenMenu(logicProcess, revalidated), menuActuationAttempted)
            if refusalText is not "" then return refusalText
            if freshReadingTaken is false then return "MENU_VALIDATION_UNREADABLE: menu_actuation_attempted=" & (menuActuationAttempted as text)
            if leafEnabled is not true then return "MENU_DISABLED"
        end if
        set preLeafDialogCount to my goToPositionDialogCount(logicProcess)
        if preLeafDialogCount is "UNREADABLE" then return "DIALOG_PREEXISTENCE_UNREADABLE: Go To Position window snapshot was unreadable before leaf click menu_actuation_attempted=" & (menuActuationAttempted as text)
        if preLeafDialogCount > 0 then return "DIALOG_PREEXISTING: Go To Position dialog was already present before leaf click menu_actuation_attempted=" & (menuActuationAttempted as text)
        try
            set preLeafWindows to every window
            set preLeafWindowCount to count of preLeafWindows
        on error
            return "DIALOG_PREEXISTENCE_UNREADABLE: Go To Position window count was unreadable before leaf click menu_actuation_attempted=" & (menuActuationAttempted as text)
        end try
        if not my recordPreLeafGoToPositionWindowSnapshot(preLeafDialogCount, preLeafWindowCount, preLeafSnapshotPath) then return "DIALOG_PREEXISTENCE_UNREADABLE: Go To Position window snapshot could not be persisted before leaf click menu_actuation_attempted=" & (menuActuationAttempted as text)
        if not my recordDialogIssuance("LEAF_ARMED", issuanceLedgerPath) then
            -- MENU_CLEANUP_REFUSAL_SITE: issuance_ledger
            set refusalText to my refusalMenuCleanup(my dismissOpenMenu(logicProcess, false), menuActuationAttempted)
            if refusalText is not "" then return refusalText
            return "MENU_PICK_FAILED: could not persist dialog issuance before leaf click menu_actuation_attempted=" & (menuActuationAttempted as text)
        end if
        set menuActuationAttempted to true
        set dialogActuationIssued to true
        try
            click menu item positionName of menu 1 of menu item goToName of menu 1 of menu bar item barName of menu bar 1
        on error clickMessage
            -- POST_LEAF_CLEANUP_SITE: leaf_click_error
            return my postLeafCleanup(logicProcess, missing value, preLeafWindows, preLeafWindowCount, "DIALOG_ACTUATION_ISSUED", clickMessage)
        end try
        set dialogWindow to missing value
        set appearance to "TIMED_OUT"
        repeat 30 times
            delay 0.1
            set found to my matchingGoToPositionDialog(logicProcess, preLeafDialogCount)
            if found is "UNREADABLE" then
                set appearance to "UNREADABLE"
                exit repeat
            end if
            if found is not missing value then
                set dialogWindow to found
                set appearance to "READY"
                exit repeat
            end if
            set appearedWord to my newWindowAppearedSince(logicProcess, preLeafWindowCount)
            if appearedWord is "UNREADABLE" then
                set appearance to "UNREADABLE"
                exit repeat
            end if
            if appearedWord is "APPEARED" or appearedWord is "UNIDENTIFIED" then
                set appearance to "UNIDENTIFIED"
                exit repeat
            end if
        end repeat
        if appearance is "UNIDENTIFIED" then return "DIALOG_UNIDENTIFIED_NEW_WINDOW"
        if appearance is "UNREADABLE" then return "DIALOG_APPEARANCE_UNREADABLE"
        if appearance is not "READY" then
            -- POST_LEAF_CLEANUP_SITE: dialog_not_ready
            return my postLeafCleanup(logicProcess, missing value, preLeafWindows, preLeafWindowCount, "DIALOG_ACTUATION_ISSUED", "dialog did not become ready")
        end if
    end tell
    try
        if not my recordDialogIssuance("SELECT_ALL_ARMED", issuanceLedgerPath) then
            -- POST_LEAF_CLEANUP_SITE: select_all_ledger
            return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_SUBMISSION_NOT_ISSUED", "could not persist Cmd+A issuance")
        end if
        set focusWord to my observedGoToPositionDialogFocusState(logicProcess, dialogWindow)
        if focusWord is not "FOCUSED" then
            -- POST_LEAF_CLEANUP_SITE: select_all_focus
            return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_SUBMISSION_NOT_ISSUED", "observed Go To Position dialog was not focused before typing (" & focusWord & ")")
        end if
        keystroke "a" using command down
        delay 0.1
    on error selectMessage
        -- POST_LEAF_CLEANUP_SITE: select_all_error
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED", "Cmd+A may have been sent (" & selectMessage & ")")
    end try
    try
        if not my recordDialogIssuance("POSITION_INPUT_ARMED", issuanceLedgerPath) then
            -- POST_LEAF_CLEANUP_SITE: position_ledger
            return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED", "could not persist position input issuance")
        end if
        set focusWord to my observedGoToPositionDialogFocusState(logicProcess, dialogWindow)
        if focusWord is not "FOCUSED" then
            -- POST_LEAF_CLEANUP_SITE: position_focus
            return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: SELECT_ALL_ARMED", "observed Go To Position dialog was not focused before typing (" & focusWord & ")")
        end if
        keystroke requestedPosition
        delay 0.1
    on error typeMessage
        -- POST_LEAF_CLEANUP_SITE: position_error
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED", "position text may have been sent (" & typeMessage & ")")
    end try
    if not my recordDialogIssuance("RETURN_ARMED", issuanceLedgerPath) then
        -- POST_LEAF_CLEANUP_SITE: return_ledger
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED", "could not persist Return issuance")
    end if
    set focusWord to my observedGoToPositionDialogFocusState(logicProcess, dialogWindow)
    if focusWord is not "FOCUSED" then
        -- POST_LEAF_CLEANUP_SITE: return_focus
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_INPUT_ISSUED: POSITION_INPUT_ARMED", "observed Go To Position dialog was not focused before Return (" & focusWord & ")")
    end if
    try
        keystroke return
        delay 0.2
    on error returnMessage
        -- POST_LEAF_CLEANUP_SITE: return_error
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_SUBMISSION_ISSUED", "Return may have been sent (" & returnMessage & ")")
    end try
    if my goToPositionDialogState(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount) is not "CLOSED" then
        -- POST_LEAF_CLEANUP_SITE: post_return_state
        return my postLeafCleanup(logicProcess, dialogWindow, preLeafWindows, preLeafWindowCount, "DIALOG_SUBMISSION_ISSUED", "dialog was not observed closed after Return")
    end if
    return "OK"
end tell)AS";

// The cleanup script's own handlers: it has no window references of the failed run, so it never
// calls a dialog closed.
const char* kCleanupHandlers = R"AS(on preLeafGoToPositionWindowSnapshot(snapshotPath)
    set savedDelimiters to AppleScript's text item delimiters
    try
        set snapshotText to (current application's NSString's stringWithContentsOfFile:snapshotPath encoding:(current application's NSUTF8StringEncoding) |error|:(missing value)) as text
        set AppleScript's text item delimiters to linefeed
        set snapshotLines to text items of snapshotText
        set AppleScript's text item delimiters to savedDelimiters
        if (count of snapshotLines) is not 3 then return "UNREADABLE"
        if item 1 of snapshotLines is not "READY" then return "UNREADABLE"
        set counts to {}
        repeat with countText in {item 2 of snapshotLines, item 3 of snapshotLines}
            set countText to countText as text
            if countText is "" then return "UNREADABLE"
            repeat with digitText in (characters of countText)
                if "0123456789" does not contain (digitText as text) then return "UNREADABLE"
            end repeat
            if (length of countText) > 1 and character 1 of countText is "0" then return "UNREADABLE"
            set end of counts to (countText as integer)
        end repeat
        if item 1 of counts < 0 then return "UNREADABLE"
        if item 2 of counts < item 1 of counts then return "UNREADABLE"
        return counts
    on error
        set AppleScript's text item delimiters to savedDelimiters
        return "UNREADABLE"
    end try
end preLeafGoToPositionWindowSnapshot

on matchingGoToPositionDialog(theProcess, preLeafDialogCount)
    if preLeafDialogCount is "UNREADABLE" then return "UNREADABLE"
    if preLeafDialogCount > 0 then return missing value
    try
        set matches to {}
        tell application "System Events"
            repeat with candidateWindow in (windows of theProcess)
                if my isMatchingGoToPositionDialog(contents of candidateWindow) then set end of matches to (contents of candidateWindow)
            end repeat
        end tell
        if (count of matches) is not (preLeafDialogCount + 1) then return missing value
        return item 1 of matches
    on error
        return "UNREADABLE"
    end try
end matchingGoToPositionDialog

on goToPositionDialogState(theProcess, preLeafDialogCount, preLeafWindowCount)
    if preLeafDialogCount is "UNREADABLE" or preLeafWindowCount is "UNREADABLE" then return "UNREADABLE"
    if preLeafDialogCount > 0 then return "PREEXISTING"
    set found to my matchingGoToPositionDialog(theProcess, preLeafDialogCount)
    if found is "UNREADABLE" then return "UNREADABLE"
    if found is not missing value then return "OPEN"
    if my goToPositionDialogCount(theProcess) is "UNREADABLE" then return "UNREADABLE"
    if my goToPositionWindowCount(theProcess) is "UNREADABLE" then return "UNREADABLE"
    return "UNIDENTIFIED"
end goToPositionDialogState

on menuEscapeFocusState(theProcess)
    try
        tell application "System Events"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
            set anySelected to false
            repeat with barItem in (menu bar items of menu bar 1 of theProcess)
                if (selected of barItem) is true then set anySelected to true
            end repeat
            if anySelected is false then return "CLOSED"
            if frontmost of theProcess is not true then return "NOT_FRONTMOST"
        end tell
        return "FOCUSED"
    on error
        return "UNREADABLE"
    end try
end menuEscapeFocusState

on dismissGoToPositionDialog(theProcess, preLeafDialogCount, preLeafWindowCount)
    set stateWord to my goToPositionDialogState(theProcess, preLeafDialogCount, preLeafWindowCount)
    if stateWord is "CLOSED" then return "CLOSED"
    if stateWord is not "OPEN" then return stateWord
    repeat 3 times
        set dialogWindow to my matchingGoToPositionDialog(theProcess, preLeafDialogCount)
        if dialogWindow is "UNREADABLE" then return "UNREADABLE"
        if dialogWindow is missing value then return my goToPositionDialogState(theProcess, preLeafDialogCount, preLeafWindowCount)
        set cancelClicked to false
        try
            tell application "System Events"
@CANCEL_LOOKUP@
                if cancelName is not missing value then
                    click button cancelName of dialogWindow
                    set cancelClicked to true
                end if
            end tell
        end try
        if cancelClicked is false then
            set focusWord to my menuEscapeFocusState(theProcess)
            if focusWord is not "FOCUSED" then return focusWord
            tell application "System Events" to tell theProcess to key code 53
        end if
        delay 0.1
        set stateWord to my goToPositionDialogState(theProcess, preLeafDialogCount, preLeafWindowCount)
        if stateWord is "CLOSED" then return "CLOSED"
        if stateWord is not "OPEN" then return stateWord
    end repeat
    return "OPEN"
end dismissGoToPositionDialog
)AS";

// A snapshot path selects the dialog half: its counts go to dismissGoToPositionDialog, and any
// word but CLOSED ends the run with DIALOG_ in front, before the menu is touched. A file still
// reading UNAVAILABLE has one line instead of three and gives DIALOG_UNREADABLE. Without a path,
// polling looks 20 times at 0.1 second steps, so for at least 2 seconds; a dialog seen there is
// reported as DIALOG_UNIDENTIFIED and left alone, because no counts tie it to the failed run. The
// menu half then sends Escape only while Logic Pro is frontmost with a menu bar item selected.
const char* kCleanupMain = R"AS(set snapshotPath to @SNAPSHOT@
set pollForDialog to @POLL@
tell application "System Events"
    set logicProcess to @PROCESS@
    try
        if snapshotPath is not "" then
            set snapshotCounts to my preLeafGoToPositionWindowSnapshot(snapshotPath)
            if snapshotCounts is "UNREADABLE" then return "DIALOG_UNREADABLE"
            set dialogWord to my dismissGoToPositionDialog(logicProcess, item 1 of snapshotCounts, item 2 of snapshotCounts)
            if dialogWord is not "CLOSED" then return "DIALOG_" & dialogWord
        else if pollForDialog then
            repeat 20 times
                delay 0.1
                set dialogCount to my goToPositionDialogCount(logicProcess)
                if dialogCount is "UNREADABLE" then return "DIALOG_UNREADABLE"
                if dialogCount > 0 then return "DIALOG_UNIDENTIFIED"
            end repeat
        end if
        repeat 3 times
            set focusWord to my menuEscapeFocusState(logicProcess)
            if focusWord is "CLOSED" then return "CLOSED"
            if focusWord is not "FOCUSED" then return focusWord
            tell logicProcess to key code 53
            delay 0.1
        end repeat
        return "OPEN"
    on error
        return "UNREADABLE"
    end try
end tell)AS";

// Builds the AppleScript that puts the name of the dialog's Cancel button into `cancelName`, with
// each line indented for the place it is spliced into. Both handler sets use it, at different
// depths. The text refers to a variable `dialogWindow`, so the marker may stand only where the
// surrounding handler has that name in scope.
std::string cancelLookup(const std::string& indent) {
    // The last argument is nullopt where the menu lookups pass an error word. A dialog without a
    // known Cancel label is no reason to give up: both calling handlers test `cancelName` for
    // missing value and have an Escape path for that case. The labels come from AXLocalePolicy, so
    // the button is sought by its localized names.
    std::string lookup = AppleScriptSafety::candidateElementLookupScript(
        "button", AXLocalePolicy::dialogCancelButton().allLabels(), " of dialogWindow", "cancelName", std::nullopt);
    std::string out;
    // `start` is the offset of the first character of the line being copied. For a lookup "ab\ncd"
    // it is 0 in the first pass and 3 in the second, and the second pass ends the loop because no
    // further newline is found.
    std::size_t start = 0;
    // The comparison includes equality on purpose. After a trailing newline `start` equals the
    // size, and substr at that offset is still valid and gives an empty string, so the last, empty
    // line is copied as a bare indent. An empty lookup likewise runs one pass and yields the
    // indent alone. One step further, substr would throw.
    while (start <= lookup.size()) {
        auto end = lookup.find('\n', start);
        // The length is `end - start` without the newline, which is added separately below. For
        // the last line npos is passed instead, meaning the rest of the string; subtracting
        // `start` from npos is avoided, though substr would clamp the result in the same way.
        out += indent + lookup.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Leaves before a newline is added, so the result ends as the lookup itself ends. The
        // marker stands on a line of its own in the handler text, and that line's newline follows
        // the inserted code.
        if (end == std::string::npos) break;
        out += "\n";
        // Steps over the newline itself. Without the +1 the next find would return the same offset
        // and the loop would add empty lines without end.
        start = end + 1;
    }
    return out;
}

// Indents the first line directly and the others through the newline replacement: "a\nb" with two
// spaces becomes "  a\n  b". The markers in kDialogMain stand at the left margin, so the whole
// indent has to come from here. AppleScript gives leading blanks no meaning; they keep the
// generated program readable, as its blocks are closed by end statements.
std::string indented(const std::string& text, const std::string& indent) {
    return indent + substituteAll(text, "\n", "\n" + indent);
}

} // namespace

// Generates the title test that the shared and per-script handlers call before they treat a window
// as the Go To Position dialog. Titles {"A", "B"} give `return theTitle is "A" or theTitle is
// "B"`. The whole title has to match, not a part of it, though AppleScript ignores case here by
// default. The title alone proves nothing: the callers also test the subrole, and the AXModal
// attribute before they type or press Cancel.
std::string AccessibilityChannel::knownGoToPositionDialogTitleHandler(const std::vector<std::string>& titles) {
    std::string tests;
    for (const auto& title : titles) {
        // A quote would end the literal early and a backslash would start an escape, either of
        // which could break the whole script or change its meaning. Such a title is dropped
        // instead of escaped, so a window bearing it is not recognized as the dialog. The other
        // titles still work.
        if (title.find('"') != std::string::npos || title.find('\\') != std::string::npos) continue;
        // The separator depends on whether a test has been written already, not on the position in
        // the list. If the first title is skipped, the second therefore starts the expression
        // without a leading " or ", which AppleScript would reject. The std::string in the middle
        // is needed because two character pointers cannot be added.
        tests += (tests.empty() ? "" : " or ") + std::string("theTitle is \"") + title + "\"";
    }
    // With no usable title the handler has to answer a boolean all the same, since its callers
    // write `if not my knownGoToPositionDialogTitle(...)`. Answering false means no window
    // matches: the dialog script then finds no dialog of its own and never reaches the keystrokes.
    // Answering true would let a modal dialog with another title pass.
    if (tests.empty()) tests = "false";
    // The handler name and its single parameter are fixed by the calls in the script texts above,
    // which the C++ compiler cannot check. Renaming it here alone would surface only when the
    // script runs, inside handlers that turn errors into UNREADABLE.
    return joinLines({"on knownGoToPositionDialogTitle(theTitle)", "    return " + tests,
                      "end knownGoToPositionDialogTitle"});
}

// Fills the templates and returns the complete program as text; nothing is run here. `position`
// should already have passed positionText, because the script types it as given. The two paths
// name the files of one run: the script overwrites them as it goes, so they must not be shared
// between runs. An empty path makes replaceLedgerFile report success without writing, which lets
// the script run with no record kept.
std::string AccessibilityChannel::buildGoToPositionDialogScript(const std::string& position,
                                                                const std::string& ledgerPath,
                                                                const std::string& snapshotPath) {
    // The target is resolved on each build, so the finished script is tied to the application
    // found at that moment. It supplies both the process reference and the activation line, which
    // therefore speak of the same application. A script kept for later would not follow a change
    // of target.
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    // The Cancel lookup goes into the handlers, not the main part, so it is replaced before the
    // pieces are joined. Twelve blanks match its place in pressGoToPositionDialogCancel: handler,
    // try block and tell block, four blanks each.
    std::string handlers = substituteAll(kDialogHandlers, "@CANCEL_LOOKUP@", cancelLookup("            "));
    // The main part stores each stage before the act it names: LEAF_ARMED, then the menu click;
    // SELECT_ALL_ARMED, then Cmd+A; POSITION_INPUT_ARMED, then the text; RETURN_ARMED, then
    // Return. The file thus gives an upper bound. A script killed just after writing
    // SELECT_ALL_ARMED may have sent nothing, but the position text was surely not typed. Writing
    // after the act would lose this, as a kill in between would hide a sent keystroke. If a stage
    // cannot be stored, its act is skipped and cleanup runs instead.
    std::string main = kDialogMain;
    // Inserted without quotes because it is an AppleScript expression, evaluated by `set
    // logicProcess to` inside the System Events block. The handlers receive that reference as
    // `theProcess`, so every window, menu and frontmost check concerns the same process.
    main = substituteAll(main, "@PROCESS@", target.systemEventsProcessTarget);
    // The text ends up in `keystroke requestedPosition`, which goes to whatever has the keyboard
    // focus. The script therefore selects the old field content with Cmd+A first, and checks the
    // dialog's focus again immediately before typing, since focus may have moved during the 0.1
    // second delay.
    main = substituteAll(main, "@POSITION@", literal(position));
    // The path is quoted twice for two readers: here as an AppleScript literal, and later by
    // `quoted form of` when replaceLedgerFile hands it to the shell. Dropping either breaks paths
    // with special characters. The temporary file takes its name from this path, so its directory
    // must be writable too.
    main = substituteAll(main, "@LEDGER@", literal(ledgerPath));
    // This file is written before LEAF_ARMED, so a run whose ledger shows that stage or a later
    // one has its window counts stored already. With no dialog open and two windows the content is
    // "READY", "0" and "2" on three lines. The first count is 0 in practice, as the script returns
    // earlier when a dialog is already present. A failed write ends the run before the leaf is
    // clicked.
    main = substituteAll(main, "@SNAPSHOT@", literal(snapshotPath));
    // These three strings are the container part of an element reference, put behind the candidate
    // name by the lookup. Each begins with a blank because it follows the name directly.
    const std::string bar = " of menu bar 1";
    // Uses `barName`, which the first lookup sets. The menu bar lookup must therefore run first in
    // the script, and the variable name here has to agree with the one passed to that lookup.
    const std::string goTo = " of menu 1 of menu bar item barName of menu bar 1";
    // Needs both `barName` and `goToName`, so this lookup comes last. The same path is written out
    // in kDialogMain where the leaf is read and clicked; a change to the menu's nesting has to be
    // made in both places.
    const std::string leaf = " of menu 1 of menu item goToName of menu 1 of menu bar item barName of menu bar 1";
    // The script runs the three lookups in the order of the markers in kDialogMain, whatever the
    // order of these calls. They stand in one try block, whose error branch first makes sure no
    // menu is left open and then answers "MENU_NOT_FOUND: " with the error's message. The word
    // passed last tells the three failures apart in that message.
    main = substituteAll(main, "@BAR_LOOKUP@",
                      indented(AppleScriptSafety::candidateElementLookupScript(
                                   "menu bar item", AXLocalePolicy::navigateMenuTitle().allLabels(), bar, "barName",
                                   "NAVIGATE_MENU_BAR_NOT_FOUND"),
                               "            "));
    // Looks among the items of the menu found just before. The name that matched is kept in
    // `goToName` and used again for the enabled check and the click, so the script does not go
    // through the localized candidates a second time.
    main = substituteAll(main, "@GOTO_LOOKUP@",
                      indented(AppleScriptSafety::candidateElementLookupScript(
                                   "menu item", AXLocalePolicy::goToMenuItem().allLabels(), goTo, "goToName",
                                   "GO_TO_MENU_ITEM_NOT_FOUND"),
                               "            "));
    // Finds the leaf by name only; whether it is enabled is read afterwards. If it reads as
    // disabled, the script opens the menu once, reads again and closes it before it answers
    // MENU_DISABLED, because a closed menu may hold an outdated state.
    main = substituteAll(main, "@POSITION_LOOKUP@",
                      indented(AppleScriptSafety::candidateElementLookupScript(
                                   "menu item", AXLocalePolicy::goToPositionMenuItem().allLabels(), leaf,
                                   "positionName", "POSITION_MENU_ITEM_NOT_FOUND"),
                               "            "));
    // Activation comes before the main part because the keystrokes go to the frontmost
    // application. It is not taken as proof: the script checks frontmost again before each key it
    // sends. The main part stands last, so its `return` gives the script's answer. AppleScript
    // finds handlers wherever they are defined, but a name may be defined only once per script.
    // That is why goToPositionDialogState and matchingGoToPositionDialog, which differ between the
    // two programs, cannot move into kSharedHandlers.
    return joinLines({handlers, kSharedHandlers,
                      knownGoToPositionDialogTitleHandler(AXLocalePolicy::goToPositionDialogTitle().allLabels()), "",
                      target.activateByBundleID, main});
}

// Builds the program for use after a dialog script that timed out. It types no position and no
// Return; its only acts are a click on Cancel and Escape. Unlike the dialog script it has no
// activation line, so with another application in front the menu half answers NOT_FRONTMOST and
// sends nothing. `mode` selects the work: a snapshot path for dialog and menu, `poll` for watching
// and menu, neither for the menu alone. If both are set, the snapshot wins, as the main part tests
// it first.
std::string AccessibilityChannel::buildGoToPositionTimeoutCleanupScript(const GoToPositionCleanupMode& mode) {
    // Resolved again here instead of being taken from the failed run, so the two scripts address
    // the same process only as long as the target resolves the same way both times.
    auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    // One level deeper than in the dialog script, since the lookup stands inside a repeat, a try
    // and a tell block: sixteen blanks. These handlers hold no window references from before the
    // click and rely on the two stored counts. A stored dialog count above 0 answers PREEXISTING
    // and leaves the dialog alone; with 0, exactly one matching window counts as OPEN and may be
    // dismissed.
    std::string handlers = substituteAll(kCleanupHandlers, "@CANCEL_LOOKUP@", cancelLookup("                "));
    std::string main = kCleanupMain;
    main = substituteAll(main, "@PROCESS@", target.systemEventsProcessTarget);
    // A missing path becomes an empty literal, which the main part tests with `snapshotPath is not
    // ""`, so an absent path and an empty one act alike. The script reads the file through
    // NSString and accepts only READY and two plain decimal numbers, the second not below the
    // first: "0" and "2" pass, while "02" is refused for its leading zero.
    main = substituteAll(main, "@SNAPSHOT@", literal(mode.snapshotPath.value_or("")));
    // Written as a bare AppleScript boolean, without literal(), because the main part uses it
    // directly as a condition. It has an effect only when there is no snapshot path.
    main = substituteAll(main, "@POLL@", mode.poll ? "true" : "false");
    // The `use` lines have to stand ahead of the handlers. The Foundation framework is needed for
    // the NSString call that reads the snapshot, and once a script names what it uses, the
    // scripting additions must be named too, or `delay` would not be found. The third line is an
    // AppleScript comment, which marks the program text without affecting the run.
    return joinLines({"use framework \"Foundation\"", "use scripting additions", "-- GO_TO_POSITION_TIMEOUT_CLEANUP",
                      handlers, kSharedHandlers,
                      knownGoToPositionDialogTitleHandler(AXLocalePolicy::goToPositionDialogTitle().allLabels()), "",
                      main});
}

} // namespace corvane
