// Whether the configured record-arm chord really toggles a track's record-enable: post it on the
// first track, watch the button flip, flip it back with the same chord, then put the prior track
// selection and the transport Record state back. Capture changes nothing; once the test began,
// the restoration always runs, and anything not proven restored is reported.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"

namespace corvane {

namespace {

// Exactly 1 is selected and exactly 0 is not; a missing value or another number, such as 2, is
// unknown. The test does not start while a header is unknown, so the states it records are all
// set.
std::optional<bool> selection(const AXElement& header, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttribute(header, "AXSelected", ax);
    auto n = value ? value->number() : std::nullopt;
    if (n == 1.0) return true;
    if (n == 0.0) return false;
    return std::nullopt;
}

// The button's AXValue as a number's truth; nothing when missing or not a number.
std::optional<bool> armed(const AXElement& button, const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttribute(button, "AXValue", ax);
    if (!value || !value->isNumber()) return std::nullopt;
    return value->number().value_or(0) != 0;
}

// Without a sleep function the polling loops still make all their checks, only with no wait
// between them.
void pause(const AccessibilityChannel::SleepMicros& sleep, std::uint32_t micros) {
    if (sleep) sleep(micros);
}

std::optional<AXElement> recordCheckbox(const AXLogicProElements::Runtime& runtime) {
    auto window = AXLogicProElements::findMainWindow(runtime);
    if (!window) return std::nullopt;
    auto bar = AXLogicProElements::getControlBar(*window, runtime.ax);
    if (!bar) return std::nullopt;
    std::vector<AXElement> boxes;
    AXHelpers::collectDescendantsByRole(*bar, std::string("AXCheckBox"), 4, runtime.ax, false, std::nullopt, {}, {},
                                        boxes);
    return AXLogicProElements::findLabeledControl(boxes, AXLocalePolicy::transportRecordLabel(), runtime);
}

} // namespace

// `prior` runs parallel to `headers`, so it needs an entry for each header. The results of the
// writes are ignored; only the selection read back afterwards decides the answer.
bool AccessibilityChannel::restoreTrackSelection(const std::vector<AXElement>& headers,
                                                 const std::vector<std::optional<bool>>& prior,
                                                 const std::vector<AXElement>& priorSelected, const AXElement& rail,
                                                 const AXLogicProElements::Runtime& runtime, const SleepMicros& sleep) {
    const auto& ax = runtime.ax;
    // The selection is written in two ways, as one list on the rail and then as a flag on each
    // header. It does not matter which of them took effect, because the checks below read the
    // headers themselves.
    ax.setAttributeValue(rail, "AXSelectedChildren", AXValue::elements(priorSelected));
    for (std::size_t i = 0; i < headers.size(); ++i)
        ax.setAttributeValue(headers[i], "AXSelected", AXValue(prior[i] == std::optional<bool>(true)));
    // Four checks with 80 ms before all but the first give a late update about 240 ms to show.
    for (int check = 0; check < 4; ++check) {
        if (check > 0) pause(sleep, 80000);
        bool equal = true;
        for (std::size_t i = 0; i < headers.size() && equal; ++i) {
            auto now = selection(headers[i], ax);
            // An unreadable header or an unknown prior state counts as unequal and ends this pass,
            // so success needs a known and equal reading from each header.
            equal = now && prior[i] && *now == *prior[i];
        }
        if (equal) return true;
    }
    return false;
}

// The checkbox is a toggle, so it is pressed once at most, and only when the current state is
// known and differs from the captured one. A press on a matching state, or a second press while
// waiting, would turn it the wrong way.
bool AccessibilityChannel::restoreTransportRecordState(bool captured, const AXLogicProElements::Runtime& runtime,
                                                       const SleepMicros& sleep) {
    auto current = readTransportRecordState(runtime);
    if (!current) return false;
    if (*current != captured) {
        auto box = recordCheckbox(runtime);
        if (!box) return false;
        runtime.ax.performAction(*box, "AXPress");
    }
    for (int check = 0; check < 4; ++check) {
        if (check > 0) pause(sleep, 80000);
        // An unreadable state is unequal to the captured one, so it uses up a check and cannot
        // pass for success.
        if (readTransportRecordState(runtime) == std::optional<bool>(captured)) return true;
    }
    return false;
}

// Goes through capture, posting, flipping back and restoring. The early returns all lie in the
// capture; after it the outcome is only noted, so that control reaches both restores at the end. A
// failed restore outranks the outcome of the test, with the arm reported first, then the
// selection, then the transport.
AccessibilityChannel::ArmFlipVerdict AccessibilityChannel::runArmFlipTest(const ArmChord& chord,
                                                                        const AXLogicProElements::Runtime& runtime,
                                                                        const ArmFlipServices& services) {
    using Kind = ArmFlipVerdict::Kind;
    const auto& ax = runtime.ax;
    // Without an ownsGate service the test never counts as stopped.
    auto stopped = [&] { return services.ownsGate && !services.ownsGate(); };
    auto unavailable = ArmFlipVerdict{Kind::environmentUnavailable, {}};

    // Capture: nothing is changed.
    if (stopped()) return {Kind::couldNotPost, {}};
    auto transport = readTransportRecordState(runtime);
    if (!transport) return unavailable;
    auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
    if (headers.empty()) return unavailable;
    std::vector<std::optional<bool>> prior;
    std::vector<AXElement> priorSelected;
    // Selection states are kept in header order. If the first and third of three tracks are
    // selected, `prior` becomes true, false, true and `priorSelected` holds those two headers.
    for (const auto& h : headers) {
        prior.push_back(selection(h, ax));
        if (!prior.back()) return unavailable;
        if (*prior.back()) priorSelected.push_back(h);
    }
    auto rail = AXLogicProElements::findTrackHeaderRail(runtime);
    if (!rail) return unavailable;
    // The rows are listed again after the rail lookup, and the button comes from the first row of
    // this later list. The restore still uses the earlier list, which `prior` was built from.
    auto fresh = AXLogicProElements::layoutItemsOfContainer(runtime);
    if (fresh.empty()) return unavailable;
    auto button = AXLogicProElements::findHeaderButton(fresh.front(),
                                                       AXLocalePolicy::trackRecordEnableCheckboxLabel().allLabels(),
                                                       "R", ax);
    if (!button) return unavailable;
    auto priorArm = armed(*button, ax);
    if (!priorArm) return unavailable;

    // This and `matches` are not opposites: an unreadable button makes both false, so a failed
    // read proves neither a flip nor a restoration.
    auto differs = [&] {
        auto now = armed(*button, ax);
        return now && *now != *priorArm;
    };
    auto matches = [&] {
        auto now = armed(*button, ax);
        return now && *now == *priorArm;
    };
    // Asked again before each post, because a key chord acts on whatever is focused and selected
    // at that moment. A missing logicFrontmost service refuses the post.
    auto guardsHold = [&] {
        return services.logicFrontmost && services.logicFrontmost() && isExclusivelySelectedTrack(0, runtime) &&
               !keyboardFocusGuard(runtime);
    };
    // Watches 0.6 s in 40 ms steps for the wanted reading.
    auto watch = [&](const std::function<bool()>& wanted) {
        // The reading is tested before the limit, which gives sixteen tests at 0, 40 and so on up
        // to 600 ms, with fifteen pauses between them.
        for (int elapsed = 0;; elapsed += 40) {
            if (wanted()) return true;
            if (elapsed >= 600) return false;
            pause(services.sleepMicros, 40000);
        }
    };
    auto post = [&] { return services.postChord && services.postChord(chord.keyCode, chord.flags); };
    auto prepare = [&] {
        TrackKeyServices keys;
        keys.activate = services.activate;
        keys.logicOwnsKeyboard = services.logicFrontmost;
        keys.sleepMicros = services.sleepMicros;
        // The preparation returns a value when it refuses, so an empty result means the track is
        // ready.
        return !prepareTrackForKeyCommand(0, runtime, keys);
    };

    enum class Outcome { flipped, notFlipped, notPosted };
    Outcome outcome = Outcome::notPosted;
    // Becomes true only after a chord went out and the watch saw no flip. It lets `early` tell a
    // chord without effect from one that was never sent.
    bool posted = false;
    auto early = [&] { return posted ? Outcome::notFlipped : Outcome::notPosted; };
    if (stopped()) {
        outcome = Outcome::notPosted;
    } else if (!prepare()) {
        outcome = Outcome::notPosted;
    } else {
        // Say the first post fails, the second goes out with no flip in 600 ms, and the guards
        // fail on the third round. `posted` is true by then, so the outcome is notFlipped and not
        // notPosted.
        for (int attempt = 0; attempt < 3; ++attempt) {
            // A flip that shows up only during the 200 ms pause is accepted here; posting again
            // would undo it.
            if (posted && differs()) {
                outcome = Outcome::flipped;
                break;
            }
            // While nothing has been posted, a button that already differs was changed by
            // something else, so the chord gets no credit and the outcome is notPosted.
            if (!guardsHold() || differs() || stopped()) {
                outcome = early();
                break;
            }
            if (!post()) {
                if (attempt == 2) {
                    outcome = early();
                    break;
                }
                pause(services.sleepMicros, 200000);
                continue;
            }
            if (watch(differs)) {
                outcome = Outcome::flipped;
                break;
            }
            posted = true;
            if (attempt == 2) {
                outcome = Outcome::notFlipped;
                break;
            }
            pause(services.sleepMicros, 200000);
        }
    }

    bool armNotRestored = false;
    if (outcome == Outcome::flipped) {
        // The arm counts as lost until a reading equal to `priorArm` is seen after a restoring
        // post.
        armNotRestored = true;
        if (!stopped() && !stopped() && prepare()) {
            bool restorePosted = false;
            for (int attempt = 0; attempt < 3; ++attempt) {
                // A late return to the prior arm ends the loop here, before another chord could
                // flip it away again.
                if (restorePosted && matches()) {
                    armNotRestored = false;
                    break;
                }
                // The chord would flip it again: an arm back in place before posting counts as lost.
                if (!guardsHold() || matches() || stopped()) break;
                if (!post()) {
                    if (attempt == 2) break;
                    pause(services.sleepMicros, 200000);
                    continue;
                }
                if (watch(matches)) {
                    armNotRestored = false;
                    break;
                }
                restorePosted = true;
                if (attempt == 2) break;
                pause(services.sleepMicros, 200000);
            }
        }
    }

    // Both restores run before either result is examined, so a failed selection does not keep the
    // transport from being put back. They also run when no chord was posted.
    const bool selectionBack =
        restoreTrackSelection(headers, prior, priorSelected, *rail, runtime, services.sleepMicros);
    const bool transportBack = restoreTransportRecordState(*transport, runtime, services.sleepMicros);
    if (outcome == Outcome::flipped && armNotRestored)
        return {Kind::partialRestore, "record-enable was flipped to test the chord but could not be restored"};
    if (!selectionBack) return {Kind::partialRestore, "the prior track selection could not be restored"};
    if (!transportBack) return {Kind::partialRestore, "the transport recording state could not be restored"};
    // Reached only when the restores succeeded. A chord that was sent without a visible flip gives
    // unmapped; one that was never sent gives couldNotPost.
    switch (outcome) {
    case Outcome::flipped: return {Kind::verified, {}};
    case Outcome::notFlipped: return {Kind::unmapped, {}};
    case Outcome::notPosted: break;
    }
    return {Kind::couldNotPost, {}};
}

} // namespace corvane
