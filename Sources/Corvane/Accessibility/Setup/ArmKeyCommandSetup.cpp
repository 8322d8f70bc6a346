/*
 * Assigns a chord to Logic Pro's record-arm command by driving the Key Commands window through
 * accessibility, then proves it with a live arm flip. The chord is tested first, and only an
 * unmapped result leads on to the window. There the command is searched for, its row selected,
 * Learn by Key Label engaged, the chord posted and a conflict dialog watched for. One Run object
 * carries the chord, the callbacks and the evidence through these steps, and evidenceJSON turns
 * the evidence into a report. The window is closed before the final test.
 */
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/RecordEnableKeyCommandNames.hpp"

#include <nlohmann/json.hpp>

// The record-arm setup's run: every ending is an outcome with the evidence as the run left it, and
// success is claimed only after a live arm flip with the Key Commands window put back as found.

namespace corvane::ArmKeyCommandSetup {

namespace {

using Mode = AXLocalePolicy::MatchMode;

constexpr std::string_view kAssignManually = "Assign \"Toggle Track Record Enable\" manually.";
constexpr std::string_view kRerunOrAssign = "Re-run, or assign \"Toggle Track Record Enable\" manually.";

const char* boolText(bool b) { return b ? "true" : "false"; }

// The run's state: the chord, its description, the evidence box and the runtime.
struct Run {
    std::uint16_t keyCode;
    std::uint64_t flags;
    std::string chord;
    // Held by reference, so a Run must not outlive the Runtime passed to run().
    const Runtime& rt;
    Evidence evidence;

    // Copies the evidence as it stands at the call, so cleanup results and flags have to be
    // recorded before this is called.
    Outcome fail(std::string stage, std::string hint) const { return Failed{std::move(stage), std::move(hint), evidence}; }
    // Without a sleep callback this returns at once. The polling loops still end, because they
    // count tries or add up nominal steps instead of reading a clock.
    void pause(double seconds) const {
        if (rt.sleep) rt.sleep(seconds);
    }
    // An unset callback is no reason to stop: no isCancelled means not cancelled, and no ownsGate
    // means the gate is held.
    bool mustStop() const {
        if (rt.isCancelled && rt.isCancelled()) return true;
        if (rt.ownsGate && !rt.ownsGate()) return true;
        return false;
    }
    // The action's result is dropped. Callers learn whether the press worked by reading the
    // checkbox state again.
    void press(const AXElement& e) const {
        if (rt.ax.performAction) rt.ax.performAction(e, "AXPress");
    }
    // Here an unset callback counts as a no, the opposite of mustStop, so keys are not typed on an
    // unproven foreground.
    bool frontmost() const { return rt.logicIsFrontmost && rt.logicIsFrontmost(); }
    bool post(std::uint16_t key, std::uint64_t modifiers) const { return rt.postChord && rt.postChord(key, modifiers); }
    std::optional<double> number(const AXElement& e, std::string_view attribute) const {
        return AXHelpers::readNumberAttribute(e, attribute, rt.ax);
    }
    bool write(const AXElement& e, std::string_view attribute, const AXValue& value) const {
        return rt.ax.setAttributeValue && rt.ax.setAttributeValue(e, attribute, value);
    }
    // The flag is set before the test starts, so the evidence shows the attempt whatever the test
    // returns.
    VerifyResult verify() {
        evidence.verificationMutationAttempted = true;
        if (!rt.verifyArmFlip) return VerifyResult::of(VerifyResult::Kind::couldNotPost);
        return rt.verifyArmFlip(keyCode, flags);
    }
    // Closing comes first because both the message and the copied evidence report closeConfirmed.
    // Used at stops before the Learn checkbox has been pressed, when the window is all there is to
    // clean up.
    Outcome windowDeadline(const AXElement& window) {
        closeWindowAndRecord(window, evidence, rt);
        return fail("deadline", std::string("Setup was cancelled by the command deadline; no further key was posted. "
                                            "Cleanup — Key Commands window closed: ") +
                                    boolText(evidence.closeConfirmed) + ".");
    }
    // For failures before the Learn checkbox has been pressed; once it may have been,
    // restoreAndFail is needed instead.
    Outcome closeAndFail(const AXElement& window, std::string stage, std::string hint) {
        closeWindowAndRecord(window, evidence, rt);
        return fail(std::move(stage), std::move(hint));
    }
    // Requires evidence.learnBefore to be set, since it is dereferenced unchecked. The callers all
    // come after run() has stored it.
    Outcome restoreAndFail(const AXElement& checkbox, const AXElement& window, std::string stage, std::string hint) {
        restoreLearnAndClose(checkbox, *evidence.learnBefore, window, evidence, rt);
        return fail(std::move(stage), std::move(hint));
    }
    // Reads the cleanup flags, so it is meaningful only after the restore and close have been
    // recorded.
    std::string cleanupState() const {
        return std::string("Cleanup — \"Learn by Key Label\" restored: ") + boolText(evidence.learnRestored) +
               "; Key Commands window closed: " + boolText(evidence.closeConfirmed) + ".";
    }
    // The selected command, read back as the record-arm command.
    bool matchReadsAsCommand(const AXElement& match) const {
        // A row whose text cannot be read counts as a mismatch.
        auto t = rowText(match, rt);
        return t && AXLocalePolicy::toggleTrackRecordEnableKeyCommand().matches(t, Mode::exact);
    }
};

// The walk is breadth first, so with several fitting elements the one nearest the window wins.
std::optional<AXElement> firstInWindow(const AXElement& window, const Runtime& rt,
                                       const std::function<bool(const AXElement&)>& test) {
    for (const auto& e : breadthFirstElements(window, 18, 6000, rt))
        if (test(e)) return e;
    return std::nullopt;
}

Outcome assignAndProve(Run& run, const AXElement& window);

} // namespace

// These strings become write_source in the JSON report, so changing one changes what readers of
// the report see.
std::string_view rawValue(WriteSource source) {
    switch (source) {
    case WriteSource::none: return "none";
    case WriteSource::existingMappingVerify: return "existing_mapping_verify";
    case WriteSource::guiAssignment: return "gui_assignment";
    }
    return "none";
}

const std::map<std::string, std::string, std::less<>>& localizedCommandNames() { return recordEnableKeyCommandNames(); }

// No locale code at all falls back to the English name, but a code without a known name gives
// nullopt, which run() turns into a refusal.
std::optional<std::string> localizedCommandName(const std::optional<std::string>& localeCode) {
    if (!localeCode) return std::string("Toggle Track Record Enable");
    return recordEnableKeyCommandName(*localeCode);
}

// Consent and the chord are checked before any callback runs, so those refusals leave Logic
// untouched and carry no evidence. From there on each ending carries the evidence gathered so far.
Outcome run(bool consent, std::uint16_t keyCode, std::uint64_t modifierFlags, const Runtime& runtime) {
    if (!consent) return ConsentRequired{};
    // Only two key codes pass: 14 and 15 are accepted, while 17 is refused whatever its modifiers.
    if (keyCode != kKeyE && keyCode != kKeyR) {
        return ConfigInvalid{"The record-arm chord resolves to key code " + std::to_string(keyCode) +
                             ", which is not in the server's known-safe key-glyph map, so a conflict with an existing "
                             "command cannot be reasoned about safely. No Key Commands window was opened and no key "
                             "was posted. Use the default Ctrl+Shift+E, or set CORVANE_ARM_KEYCODE to a supported key "
                             "(E=14, R=15)."};
    }
    if (modifierFlags == 0) {
        return ConfigInvalid{"The record-arm chord has no modifier keys. A bare key is never a valid arm chord (bare "
                             "'r' starts transport recording; any bare key triggers a global command). No Key Commands "
                             "window was opened and no key was posted. Configure a modifier chord (default "
                             "Ctrl+Shift+E), or set CORVANE_ARM_KEY_MODIFIERS to a non-empty chord."};
    }
    Run r{keyCode, modifierFlags, chordDescription(keyCode, modifierFlags), runtime, {}};
    if (r.mustStop())
        return r.fail("deadline", "Setup was cancelled by the command deadline before any verification; no key was "
                                  "posted.");

    // Tested before the window is opened, so a chord that already works costs no configuration
    // change. Of the five results only unmapped continues past the switch.
    const VerifyResult first = r.verify();
    switch (first.kind) {
    case VerifyResult::Kind::verified:
        r.evidence.writeSource = WriteSource::existingMappingVerify;
        r.evidence.verifyRestored = true;
        r.evidence.restored = true;
        r.evidence.armFlipObserved = true;
        return AlreadyConfigured{r.evidence};
    // Recording verifyRestored as false matters beyond this message: evidenceJSON reads it to
    // refuse safe_to_retry.
    case VerifyResult::Kind::partialRestore:
        r.evidence.verifyRestored = false;
        r.evidence.restored = false;
        return r.fail("verify_partial_restore",
                      "The verification arm flip could not be fully undone (" + first.detail +
                          "); the host may be left dirty, so setup refused to make any Key Commands change. Re-run "
                          "once the track is settled, or assign \"Toggle Track Record Enable\" manually.");
    case VerifyResult::Kind::couldNotPost:
        return r.fail("verify_post_failed",
                      "Could not drive the verification chord to test the existing mapping (Logic did not accept the "
                      "key). No Key Commands change was made. Re-run, or assign \"Toggle Track Record Enable\" "
                      "manually.");
    case VerifyResult::Kind::environmentUnavailable:
        return r.fail("verify_environment_unavailable",
                      "No selectable track was available to functionally test the record-arm chord, so setup could "
                      "neither confirm an existing mapping nor verify a new one; no Key Commands change was made. Arm "
                      "a track and re-run, or assign \"Toggle Track Record Enable\" manually.");
    case VerifyResult::Kind::unmapped: break;
    }

    const auto locale = runtime.uiLocale ? runtime.uiLocale() : std::nullopt;
    const auto searchText = localizedCommandName(locale);
    // The locale can be dereferenced here: localizedCommandName always returns a name when there
    // is no locale, so an empty result means one was given.
    if (!searchText) {
        return r.fail("key_command_name_unknown_for_locale",
                      "Logic's menus read as " + *locale +
                          ", and this server has no Apple spelling of the record-arm command for it, so it refused to "
                          "type the English name into a translated Key Commands search. No Key Commands window was "
                          "opened and no key was typed. Assign \"Toggle Track Record Enable\" (under its name in "
                          "Logic's language) to " +
                          r.chord + " manually.");
    }

    // Set before the window is touched, so a failure from here on also reports the window fields
    // in evidenceJSON.
    r.evidence.writeSource = WriteSource::guiAssignment;
    if (r.mustStop())
        return r.fail("deadline", "Setup was cancelled by the command deadline before the Key Commands window was "
                                  "opened; no key was posted.");

    if (runtime.activateLogic) runtime.activateLogic();
    r.pause(0.4);
    // A Key Commands window that is already open is used as it is, and Option+K is posted only
    // when none is found.
    auto window = findKeyCommandsWindow(runtime);
    if (!window) {
        if (!r.post(kKeyK, kOption)) {
            return r.fail("open_key_commands",
                          "Could not post Option+K to open the Key Commands window (Logic did not accept the key). "
                          "Open it manually (Logic Pro ▸ Key Commands ▸ Edit) and assign \"Toggle Track Record "
                          "Enable\" to a shortcut.");
        }
        // Looks about 20 times with a 0.2 second pause between, so roughly 4 seconds of waiting.
        // The sum counts the pauses only, so slow lookups make the real wait longer.
        for (double elapsed = 0.0; elapsed <= 4.0 && !window; elapsed += 0.2) {
            window = findKeyCommandsWindow(runtime);
            if (!window) r.pause(0.2);
        }
        if (!window) {
            return r.fail("open_key_commands", "The Key Commands window did not open (Option+K). Open it manually "
                                               "(Logic Pro ▸ Key Commands ▸ Edit) and assign \"Toggle Track Record "
                                               "Enable\" to a shortcut.");
        }
    }
    r.evidence.windowOpened = true;
    // From here on each way out has to close the window, so plain fail() is used only after a
    // cleanup call.
    if (r.mustStop()) return r.windowDeadline(*window);

    // The search field may identify itself by role or by subrole, so either is accepted.
    auto searchField = firstInWindow(*window, runtime, [&](const AXElement& e) {
        return AXHelpers::readStringAttribute(e, "AXRole", runtime.ax) == "AXSearchField" ||
               AXHelpers::readStringAttribute(e, "AXSubrole", runtime.ax) == "AXSearchField";
    });
    if (!searchField) {
        return r.closeAndFail(*window, "search_field",
                              "Could not find the Key Commands search field (no AXSearchField in the window). " +
                                  std::string(kAssignManually));
    }
    const std::string focusHint = "Could not confirm the Key Commands search field positively holds keyboard focus; "
                                  "refused to type (a key could have gone elsewhere). " +
                                  std::string(kAssignManually);
    // Old text is cleared so that the typed name does not join it. The results of both writes are
    // ignored; the focus read-back below decides whether typing may begin.
    r.write(*searchField, "AXValue", AXValue(std::string()));
    r.write(*searchField, "AXFocused", AXValue(true));
    r.pause(0.3);
    // Typed keys go to the foreground application, so Logic must be in front before the field's
    // focus means anything.
    if (!r.frontmost()) return r.closeAndFail(*window, "search_focus", focusHint);
    bool focused = false;
    // Up to 6 reads with a pause before each but the first, so at most 5 x 0.2 = 1 second on top
    // of the 0.3 above. An unreadable AXFocused counts as not focused.
    for (int read = 0; read < 6 && !focused; ++read) {
        if (read > 0) r.pause(0.2);
        focused = r.number(*searchField, "AXFocused").value_or(0) != 0;
    }
    if (!focused) {
        r.pause(0.2);
        return r.closeAndFail(*window, "search_focus", focusHint);
    }

    if (r.mustStop()) return r.windowDeadline(*window);
    // The query is stored before typing and searchTyped after it, so a report with a query but
    // search_typed false means typing did not complete.
    r.evidence.searchQuery = *searchText;
    if (!runtime.typeText || !runtime.typeText(*searchText)) return r.windowDeadline(*window);
    r.evidence.searchTyped = true;
    r.pause(1.0);

    std::optional<AXElement> match;
    // The first non-empty result decides: one row is taken, two or more end the run at once, and
    // only an empty list is polled again.
    for (double elapsed = 0.0; elapsed <= 4.0; elapsed += 0.2) {
        auto rows = matchingCommandRows(breadthFirstElements(*window, 18, 6000, runtime), searchField, runtime);
        if (!rows.empty()) {
            // Stored before the ambiguity check, so that failure reports the count. It stays unset
            // when no row ever appears.
            r.evidence.matchCount = static_cast<std::int64_t>(rows.size());
            if (rows.size() > 1) {
                return r.closeAndFail(*window, "command_ambiguous",
                                      "The Key Commands filter for \"" + *searchText + "\" resolved to " +
                                          std::to_string(rows.size()) +
                                          " commands, not exactly one; refused to Learn onto an ambiguous match. " +
                                          std::string(kAssignManually));
            }
            match = rows.front();
            break;
        }
        r.pause(0.2);
    }
    if (!match) {
        return r.closeAndFail(*window, "command_not_found",
                              "Could not find the \"" + *searchText +
                                  "\" command in Logic's Key Commands list. Assign the record-arm command to " +
                                  r.chord + " manually.");
    }
    // The row's text as it read before selection; matchReadsAsCommand reads it afresh afterwards.
    r.evidence.matchIdentity = rowText(*match, runtime);
    if (r.mustStop()) return r.windowDeadline(*window);

    // selectRow returns the element whose AXSelected is to be watched. Selection is read from that
    // element and the command text from the match, so both are kept.
    const AXElement selected = selectRow(*match, runtime);
    bool confirmed = false;
    // At most 8 reads and 7 pauses, about 1.4 seconds, because the selection may show up later
    // than the request.
    for (int read = 0; read < 8 && !confirmed; ++read) {
        if (read > 0) r.pause(0.2);
        confirmed = r.number(selected, "AXSelected").value_or(0) != 0;
    }
    if (!confirmed) {
        r.pause(0.2);
        return r.closeAndFail(*window, "select_command",
                              "Found the \"Toggle Track Record Enable\" command but Logic did not confirm its "
                              "selection; refused to Learn onto an unconfirmed selection. " +
                                  std::string(kAssignManually));
    }
    // Being selected does not prove that the row still shows the same command, so its text is read
    // again before Learn is touched.
    if (!r.matchReadsAsCommand(*match)) {
        return r.closeAndFail(*window, "selection_identity_mismatch",
                              "The selected Key Commands entry no longer read as \"Toggle Track Record Enable\" after "
                              "selection; refused to Learn onto a mismatched selection. " +
                                  std::string(kAssignManually));
    }
    r.evidence.selectionReadback = true;

    auto checkbox =
        firstInWindow(*window, runtime, [&](const AXElement& e) { return isLearnByKeyLabelCheckbox(e, runtime); });
    if (!checkbox) {
        return r.closeAndFail(*window, "learn_checkbox",
                              "Could not find the \"Learn by Key Label\" control. " + std::string(kAssignManually));
    }
    // Pressing a checkbox toggles it, so without a known starting state a press could just as well
    // turn Learn off.
    auto learnBefore = checkboxState(*checkbox, runtime);
    if (!learnBefore) {
        return r.closeAndFail(*window, "learn_state_unreadable",
                              "Logic's \"Learn by Key Label\" state was unreadable; refused to press or send " +
                                  r.chord +
                                  " (a checkbox whose state cannot be read must never be toggled). " +
                                  std::string(kAssignManually));
    }
    // This value decides whether to press now and what cleanup must return to. The restore paths
    // below dereference it, so it must be stored before any of them.
    r.evidence.learnBefore = *learnBefore;
    if (r.mustStop()) return r.windowDeadline(*window);

    // Pressed only when off, since a press on an engaged checkbox would switch it off. The write
    // flag is raised before the press, so an attempt that has no effect still counts.
    if (!*learnBefore) {
        r.evidence.configurationWriteAttempted = true;
        r.press(*checkbox);
    }
    bool engaged = false;
    for (int read = 0; read < 8 && !engaged; ++read) {
        if (read > 0) r.pause(0.2);
        // An unreadable state compares unequal to true and so counts as not engaged.
        engaged = checkboxState(*checkbox, runtime) == true;
    }
    if (!engaged) {
        r.pause(0.2);
        // The press may still take effect after the last read, so the checkbox is restored along
        // with closing the window, although engagement was not seen.
        return r.restoreAndFail(*checkbox, *window, "learn_engage",
                                "Could not confirm Logic's \"Learn by Key Label\" mode engaged; refused to send " +
                                    r.chord + " (nothing was assigned). " + std::string(kAssignManually));
    }
    r.evidence.learnAfter = true;
    // The checks from here to the post are repeated as late as possible: while Learn is on, the
    // chord binds to whatever is selected, and the state may have moved during the polling.
    if (!r.frontmost()) {
        return r.restoreAndFail(*checkbox, *window, "logic_not_frontmost",
                                "Logic left the foreground before " + r.chord + " could be sent; refused to post it. " +
                                    std::string(kRerunOrAssign));
    }
    // Cleanup is done before the message is built, because cleanupState reports its results.
    if (r.mustStop()) {
        restoreLearnAndClose(*checkbox, *r.evidence.learnBefore, *window, r.evidence, runtime);
        return r.fail("deadline", "Setup was cancelled by the command deadline; no further key was posted. " +
                                      r.cleanupState());
    }

    // Both halves are needed: the row can lose its selection, or keep it while its text changes.
    // An unreadable AXSelected counts as lost.
    if (r.number(selected, "AXSelected").value_or(0) == 0 || !r.matchReadsAsCommand(*match)) {
        return r.restoreAndFail(*checkbox, *window, "selection_drifted",
                                "The selected Key Commands entry changed after it was confirmed; refused to send " +
                                    r.chord + " onto a drifted selection. " + std::string(kAssignManually));
    }
    // Selection alone is not enough, since the chord goes to the focused window; elsewhere it
    // would act as a command instead of being learned.
    if (!isFocusedWindow(*window, runtime) || checkboxState(*checkbox, runtime) != true) {
        return r.restoreAndFail(*checkbox, *window, "key_commands_not_focused",
                                "The Key Commands window was not Logic's focused window (or \"Learn by Key Label\" was "
                                "no longer engaged) immediately before " +
                                    r.chord + "; refused to post it. " + std::string(kRerunOrAssign));
    }

    // Taken before the post so that dialogs already open can be told from one the chord raises.
    const auto dialogsBefore = dialogWindows(runtime);
    // Raised before posting, so a refused post still counts as an attempted write. safe_to_retry
    // then depends on restored alone.
    r.evidence.configurationWriteAttempted = true;
    r.evidence.chordPosted = r.post(keyCode, modifierFlags);
    if (!r.evidence.chordPosted) {
        return r.restoreAndFail(*checkbox, *window, "assignment_post_failed",
                                "The assignment chord " + r.chord +
                                    " could not be posted (Logic did not accept the key); nothing was assigned. " +
                                    std::string(kRerunOrAssign));
    }

    r.pause(0.3);
    std::optional<AXElement> conflict;
    // One 0.3 second pause and up to 11 probes with 10 pauses of 0.2 give about 2.3 seconds for a
    // dialog to show. Silence for that long is taken as no conflict.
    for (int probe = 1; probe <= 11 && !conflict; ++probe) {
        if (probe > 1) r.pause(0.2);
        conflict = findConflictDialog(*window, dialogsBefore, runtime);
    }
    if (conflict) {
        r.evidence.conflictObserved = true;
        // The text must be read while the dialog is still up; after the dismissal there may be
        // nothing left to read.
        const std::string shown = dialogText(*conflict, runtime);
        // The dialog is dealt with before the checkbox and window behind it. The result only
        // chooses the message: both endings are chord_conflict.
        const bool declined = dismissConflictDialog(*conflict, *window, dialogsBefore, runtime);
        restoreLearnAndClose(*checkbox, *r.evidence.learnBefore, *window, r.evidence, runtime);
        if (declined) {
            return r.fail("chord_conflict", "Posting " + r.chord + " raised a Logic dialog (" + shown +
                                                "); it was declined (Cancel) and no command was reassigned. The chord "
                                                "is already owned by another command — choose a different chord.");
        }
        return r.fail("chord_conflict", "Posting " + r.chord + " raised a Logic dialog (" + shown +
                                            ") that could not be dismissed automatically — decline it manually "
                                            "(Cancel). No command was reassigned.");
    }
    r.pause(0.2);
    // Written only once the wait is over, so a report without conflict_observed means the run
    // never got this far, while false means it looked and saw none.
    r.evidence.conflictObserved = false;

    // Clean up before proving: the window must not be open while the chord is tested on a track.
    if (!*r.evidence.learnBefore && checkboxState(*checkbox, runtime) == true) {
        // Learn is switched off only if it began off and still reads on. One that was on before
        // the run is left on.
        r.press(*checkbox);
        r.pause(0.2);
    }
    const auto learnNow = checkboxState(*checkbox, runtime);
    // An unreadable checkbox counts as not restored. Neither this nor a failed close ends the run
    // here; both are recorded so that the chord can still be tested and the leftovers reported
    // with the result.
    r.evidence.learnRestored = learnNow.has_value() && *learnNow == *r.evidence.learnBefore;
    r.evidence.closeConfirmed = closeKeyCommandsWindow(*window, runtime);
    return assignAndProve(r, *window);
}

namespace {

// Posts no assignment itself: run() has already sent the chord, and this part proves it on a track
// and turns the result into the outcome.
Outcome assignAndProve(Run& r, const AXElement&) {
    // Both halves must hold for a claim of success. With Learn restored but the window still open
    // this is false, and even a verified chord ends as cleanup_incomplete.
    const bool surfaceRestored = r.evidence.learnRestored && r.evidence.closeConfirmed;
    r.pause(0.3);
    // Logic is brought forward again, with time to settle, because the test posts the same chord
    // and needs it to reach the track area.
    if (r.rt.activateLogic) r.rt.activateLogic();
    r.pause(0.9);
    // The assignment has been sent by now, so a stop here reports the state of the cleanup and
    // leaves the chord unproven.
    if (r.mustStop()) {
        r.evidence.restored = surfaceRestored;
        return r.fail("deadline",
                      "Setup was cancelled after the assignment; no verification was attempted. " + r.cleanupState());
    }
    const VerifyResult second = r.verify();
    switch (second.kind) {
    case VerifyResult::Kind::verified:
        r.evidence.armFlipObserved = true;
        r.evidence.verifyRestored = true;
        if (surfaceRestored) {
            r.evidence.restored = true;
            return ConfiguredAndVerified{r.evidence};
        }
        r.evidence.restored = false;
        return r.fail("cleanup_incomplete",
                      r.chord + " was assigned and confirmed by a live arm flip, but the Key Commands surface was left "
                                "dirty (" +
                          (r.evidence.learnRestored ? "" : "\"Learn by Key Label\" still on; ") +
                          (r.evidence.closeConfirmed ? "" : "Key Commands window still open; ") +
                          "close/reset it manually). Setup did not claim success.");
    // No flip was seen, so the test has nothing to undo: verifyRestored is true, and restored
    // depends only on the Key Commands cleanup.
    case VerifyResult::Kind::unmapped:
        r.evidence.armFlipObserved = false;
        r.evidence.verifyRestored = true;
        r.evidence.restored = surfaceRestored;
        return r.fail("verify", "Assigned " + r.chord +
                                    " but a test arm did not flip record-enable — the assignment may not have taken. " +
                                    std::string(kRerunOrAssign));
    case VerifyResult::Kind::couldNotPost:
        r.evidence.verifyRestored = true;
        r.evidence.restored = surfaceRestored;
        return r.fail("verify_post_failed",
                      "Assigned " + r.chord +
                          " but could not drive a verification arm flip (Logic did not accept the key), so success is "
                          "not claimed. Re-run, or verify \"Toggle Track Record Enable\" manually.");
    // Not a failure: the chord was assigned but there was no track to try it on, so the outcome
    // says unverified and gives the reason.
    case VerifyResult::Kind::environmentUnavailable:
        r.evidence.verifyRestored = true;
        r.evidence.restored = surfaceRestored;
        return ConfiguredUnverified{"no selectable track to test on; arm a track and re-run to confirm " + r.chord +
                                        " works",
                                    r.evidence};
    // A flip that could not be undone did take place, so armFlipObserved is true. The host is
    // dirty even when the window was cleaned up, hence restored is false regardless of
    // surfaceRestored.
    case VerifyResult::Kind::partialRestore:
        r.evidence.armFlipObserved = true;
        r.evidence.verifyRestored = false;
        r.evidence.restored = false;
        return r.fail("verify_partial_restore",
                      r.chord + " may have been assigned, but the verification arm flip could not be fully undone (" +
                          second.detail +
                          "); the host was left dirty. Check the track/transport and re-run, or assign \"Toggle Track "
                          "Record Enable\" manually.");
    }
    // Reached only if the kind matches none of the cases above.
    return r.fail("verify", "");
}

} // namespace

// In safe_to_retry an unset optional does not block a retry, because it compares unequal to both
// true and false. With restored false, nothing written and both optionals unset the answer is
// true; set verifyRestored to false and it becomes false.
nlohmann::json evidenceJSON(const Evidence& e) {
    nlohmann::json j = nlohmann::json::object();
    j["write_source"] = std::string(rawValue(e.writeSource));
    j["configuration_write_attempted"] = e.configurationWriteAttempted;
    j["verification_mutation_attempted"] = e.verificationMutationAttempted;
    j["restored"] = e.restored;
    // An arm-flip test that could not undo itself leaves the host dirty whatever else happened, so a
    // retry is not safe then either.
    j["safe_to_retry"] = e.restored || (!e.configurationWriteAttempted && e.armFlipObserved != true &&
                                        e.verifyRestored != false);
    // Runs that ended before the window stage leave these fields out. verify_restored is among
    // them, so a partial restore in the first test shows only through safe_to_retry.
    if (e.writeSource == WriteSource::guiAssignment) {
        j["window_opened"] = e.windowOpened;
        j["search_typed"] = e.searchTyped;
        // Unset optionals are omitted rather than written as null, so a missing key means that the
        // step gave no value.
        if (e.searchQuery) j["search_query"] = *e.searchQuery;
        if (e.matchIdentity) j["match_identity"] = *e.matchIdentity;
        if (e.matchCount) j["match_count"] = *e.matchCount;
        j["selection_readback"] = e.selectionReadback;
        if (e.learnBefore) j["learn_before"] = *e.learnBefore;
        if (e.learnAfter) j["learn_after"] = *e.learnAfter;
        j["chord_posted"] = e.chordPosted;
        if (e.conflictObserved) j["conflict_observed"] = *e.conflictObserved;
        j["learn_restored"] = e.learnRestored;
        j["window_closed"] = e.closeConfirmed;
        // The same value under two keys; they have to stay equal.
        j["close_confirmed"] = e.closeConfirmed;
        if (e.verifyRestored) j["verify_restored"] = *e.verifyRestored;
    }
    // Kept outside the block above because the existing-mapping path also records a flip.
    if (e.armFlipObserved) j["arm_flip_observed"] = *e.armFlipObserved;
    return j;
}

} // namespace corvane::ArmKeyCommandSetup
