// Mute, Solo and record-enable on a track header, read back after every actuator: an Accessibility
// press first, then a key command to the exclusively selected track. Arming also watches the
// transport's Record button, since a wrongly assigned arm key can start or stop recording instead.
// The selected track and the selection of a track by index live here too.

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Lookup/StateRecords.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

namespace corvane {

using HonestContract::FailureError;
using json = nlohmann::json;

namespace {

using RungOutcome = AccessibilityChannel::RungOutcome;

// Returns nothing for an absent or non-integer index. Negative numbers are passed on, so the
// caller reports a track that does not exist rather than a malformed parameter.
std::optional<int> parseIndex(const ChannelParams& params) {
    auto it = params.find("index");
    if (it == params.end()) return std::nullopt;
    auto value = AccessibilityChannel::parseInteger(it->second);
    if (!value) return std::nullopt;
    // Beyond int no header can exist; keep the sign so it reads as out of range.
    if (*value > 1'000'000'000) return 1'000'000'000;
    if (*value < -1'000'000'000) return -1'000'000'000;
    return static_cast<int>(*value);
}

// One way of changing the button. The name is reported as the action. budgetMillis matters only
// when actuate returns actuated, because the caller then does the waiting; the keyboard rungs wait
// inside actuate through awaitLanding.
struct Rung {
    std::string name;
    int budgetMillis = 0;
    std::function<RungOutcome(const std::function<bool(int)>& awaitLanding)> actuate;
};

// The keyboard rung shared by the bare keys and the arm chord: guards, preparation, then at most
// three posts, each behind the frontmost, exclusive-selection and focus checks.
RungOutcome runKeyboardRung(const std::function<bool(int)>& awaitLanding,
                            const AXLogicProElements::Runtime& runtime, int index,
                            const AccessibilityChannel::TrackKeyServices& services,
                            const std::function<std::optional<bool>()>& readValue, bool requested,
                            const std::function<void()>& post) {
    // Focus is tested before the preparation so that a refusal leaves the selection as it was, and
    // tested again before each post, since it can move during the waits.
    if (auto refusal = AccessibilityChannel::keyboardFocusGuard(runtime)) return RungOutcome::refused(*refusal);
    if (auto refusal = AccessibilityChannel::prepareTrackForKeyCommand(index, runtime, services))
        return RungOutcome::refused(*refusal);
    // The earlier press may have landed while the track was being prepared. The keys toggle, so
    // posting one now would undo it.
    if (readValue() == std::optional<bool>(requested)) return RungOutcome::of(RungOutcome::Kind::alreadyLanded);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A missing callback counts as not owning the keyboard: without that proof no key is
        // posted.
        if (!services.logicOwnsKeyboard || !services.logicOwnsKeyboard())
            return RungOutcome::refused(AccessibilityChannel::logicNotFrontmostRefusal(index));
        // The key acts on the selected track, so any second selected track would be changed as
        // well.
        if (!AccessibilityChannel::isExclusivelySelectedTrack(index, runtime))
            return RungOutcome::refused(AccessibilityChannel::selectionNotExclusiveRefusal(index));
        if (auto refusal = AccessibilityChannel::keyboardFocusGuard(runtime)) return RungOutcome::refused(*refusal);
        post();
        // Three posts with 600 ms of waiting each and two extra pauses of 200 ms give about 2.2
        // seconds of waiting at most.
        if (awaitLanding(600)) return RungOutcome::of(RungOutcome::Kind::landed);
        if (attempt == 2) break;
        if (services.sleepMicros) services.sleepMicros(200000);
        // Read once more after the extra pause, because a late landing followed by another post
        // would switch the button back.
        if (readValue() == std::optional<bool>(requested)) return RungOutcome::of(RungOutcome::Kind::landed);
    }
    return RungOutcome::of(RungOutcome::Kind::exhausted);
}

std::string describeChordError(const AccessibilityChannel::ArmKeyConfigError& e) {
    if (e.kind == AccessibilityChannel::ArmKeyConfigError::Kind::invalidKeyCode)
        return "CORVANE_ARM_KEYCODE=\"" + e.value + "\" is not a valid decimal virtual keycode";
    return "CORVANE_ARM_KEY_MODIFIERS contains an unknown modifier token \"" + e.value + "\"";
}

// An extra with the same key as the base replaces the base value.
json withExtras(json base, const std::map<std::string, std::string>& extras) {
    for (const auto& [k, v] : extras) base[k] = v;
    return base;
}

} // namespace

// Gives nullopt whenever the state is not clearly on or off. Callers compare the result with the
// requested state, and nullopt equals neither, so an unreadable button is never taken as landed or
// as already right.
std::optional<bool> AccessibilityChannel::readHeaderButtonValue(const AXElement& element,
                                                                const AXHelpers::Runtime& ax) {
    auto value = AXHelpers::readAttribute(element, "AXValue", ax);
    if (!value) return std::nullopt;
    // Only 0 and 1 (or their text and Boolean forms) are states; any other number is not "on".
    if (value->isBoolean()) return value->boolean();
    if (value->isNumber()) {
        auto n = value->number();
        if (n == 1.0) return true;
        if (n == 0.0) return false;
        return std::nullopt;
    }
    if (auto text = value->string()) {
        std::string t = *text;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values, which bytes of non-ASCII text can be. Text such as "True" ends up as true.
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (t == "1" || t == "true") return true;
        if (t == "0" || t == "false") return false;
    }
    return std::nullopt;
}

// Reads first and pauses after, so a value that is already right costs no wait. A budget of 250 ms
// gives up to seven pauses, 280 ms in all, and eight readings; 600 ms gives fifteen pauses. A
// budget of zero still gives one reading.
bool AccessibilityChannel::awaitHeaderButtonValue(int budgetMillis, const AXElement& element,
                                                  const AXHelpers::Runtime& ax, bool expected,
                                                  const SleepMicros& sleep) {
    // Polls every 40 ms; time is counted in the pauses taken, so a virtual sleep keeps it exact.
    int elapsed = 0;
    auto reading = readHeaderButtonValue(element, ax);
    while (reading != std::optional<bool>(expected) && elapsed < budgetMillis) {
        if (sleep) sleep(40000);
        elapsed += 40;
        reading = readHeaderButtonValue(element, ax);
    }
    return reading == std::optional<bool>(expected);
}

// Finds the button, returns at once if it already has the requested state, and otherwise climbs a
// ladder of rungs: the press, then one keyboard rung. Success comes from reading the button's
// value, not from what an action reported. For Record the transport is compared before and after,
// and that comparison can turn a landed arm into an error.
ChannelResult AccessibilityChannel::setTrackHeaderButton(const ChannelParams& params, const std::string& button,
                                                         const AXLogicProElements::Runtime& runtime,
                                                         const AXMouseHelper::Runtime& keys,
                                                         const TrackKeyServices& services) {
    auto index = parseIndex(params);
    if (!index) return ChannelResult::error("Missing or invalid 'index' parameter");
    std::optional<AXElement> control;
    if (button == "Mute") control = AXLogicProElements::findTrackMuteButton(*index, runtime);
    else if (button == "Solo") control = AXLogicProElements::findTrackSoloButton(*index, runtime);
    else if (button == "Record") control = AXLogicProElements::findTrackArmButton(*index, runtime);
    // A button name other than the three above also ends here, because control was never filled.
    if (!control)
        return ChannelResult::error("Cannot find " + button + " button on track " + std::to_string(*index));

    // Only "true" and "false" are states; anything else is refused rather than read as off.
    bool requested = true;
    // Without an 'enabled' parameter the request means on.
    if (auto it = params.find("enabled"); it != params.end()) {
        if (it->second != "true" && it->second != "false")
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::invalidParams, std::string("'enabled' must be \"true\" or \"false\"; nothing was pressed"),
                json{{"track", *index}, {"button", button}, {"write_attempted", false}}));
        requested = it->second == "true";
    }
    const json base{{"track", *index}, {"button", button}, {"requested", requested}, {"verification_source", "ax_value"}};
    const auto& ax = runtime.ax;
    const AXElement element = *control;
    auto readValue = [&] { return readHeaderButtonValue(element, ax); };
    auto stateA = [&](const std::string& action) {
        json extra = base;
        // The requested state can stand as observed, because stateA is called only after a reading
        // has matched it.
        extra["observed"] = requested;
        extra["action"] = action;
        return ChannelResult::success(HonestContract::encodeVerified(extra));
    };
    // Once a press or a key may have reached Logic Pro, no other channel may try again.
    auto stateC = [&](FailureError error, const std::string& hint, json extra) {
        extra["fallback_unsafe"] = true;
        return ChannelResult::error(HonestContract::encodeFailure(error, hint, extra));
    };

    // These controls toggle, so acting on a button that is already right would switch it the wrong
    // way.
    if (readValue() == std::optional<bool>(requested)) return stateA("no-op");
    std::optional<bool> before;
    // Must be read before the first rung: afterwards there would be no way to tell whether the arm
    // attempt changed the transport.
    if (button == "Record") before = readTransportRecordState(runtime);

    std::vector<Rung> ladder;
    ladder.push_back({"press", 250, [&](const std::function<bool(int)>&) {
                          // The result of the action is ignored on purpose; the caller waits up to
                          // 250 ms for the value and moves to the keyboard only if it does not
                          // arrive.
                          ax.performAction(element, "AXPress");
                          return RungOutcome::of(RungOutcome::Kind::actuated);
                      }});
    auto postKey = [&](std::uint16_t code) {
        // The code is copied into the returned function because the parameter is gone by the time
        // the rung runs. The services in keys are held by reference and must outlive the ladder,
        // which they do within this call.
        return [&, code] {
            if (keys.postKeyEvent) keys.postKeyEvent(code);
        };
    };
    if (button == "Mute" || button == "Solo") {
        const std::uint16_t code = button == "Mute" ? 46 : 1;
        ladder.push_back({button == "Mute" ? "keyboard-mute" : "keyboard-solo", 600,
                          [&, code](const std::function<bool(int)>& awaitLanding) {
                              return runKeyboardRung(awaitLanding, runtime, *index, services, readValue, requested,
                                                     postKey(code));
                          }});
    } else {
        ladder.push_back({"keyboard-arm", 600, [&](const std::function<bool(int)>& awaitLanding) {
                              // The chord is resolved only when this rung runs, so a bad key
                              // setting does not disturb an arm that the press already achieved.
                              auto chord = armChordFromEnvironment(services.environment);
                              if (!chord) return RungOutcome::refused(armKeyConfigRefusal(describeChordError(chord.error())));
                              // Refused before any key is posted. The refusal still carries
                              // fallback_unsafe through stateC, because the press was sent
                              // earlier.
                              if (chord->flags == 0)
                                  return RungOutcome::refused(armKeyConfigRefusal(
                                      "a bare arm key with no modifiers is unsafe (bare 'r' starts transport "
                                      "recording; any bare key triggers a global command) \u2014 configure a "
                                      "modifier chord"));
                              const ArmChord c = *chord;
                              return runKeyboardRung(awaitLanding, runtime, *index, services, readValue, requested,
                                                     [&keys, c] {
                                                         if (keys.postFlaggedKeyEvent)
                                                             keys.postFlaggedKeyEvent(c.keyCode, c.flags);
                                                     });
                          }});
    }

    auto awaitLanding = [&](int budget) {
        return awaitHeaderButtonValue(budget, element, ax, requested, services.sleepMicros);
    };
    bool landed = false;
    // Name of a rung that acted without being seen to land in its budget. If the value turns right
    // later, that rung gets the credit: a press that shows up after 250 ms is reported as "press",
    // not as the keyboard rung.
    std::optional<std::string> remembered;
    std::string action;
    for (const auto& rung : ladder) {
        // Read again before each rung, so that a slow earlier action is noticed before another
        // toggle is sent.
        if (readValue() == std::optional<bool>(requested)) {
            landed = true;
            action = remembered.value_or(rung.name);
            break;
        }
        auto outcome = rung.actuate(awaitLanding);
        bool stop = false;
        switch (outcome.kind) {
        case RungOutcome::Kind::actuated:
            if (awaitLanding(rung.budgetMillis)) {
                landed = true;
                action = rung.name;
                stop = true;
            } else {
                remembered = rung.name;
            }
            break;
        // The keyboard rung found the value right before posting anything, so the action is
        // credited to the rung that acted earlier.
        case RungOutcome::Kind::alreadyLanded:
            landed = true;
            action = remembered.value_or(rung.name);
            stop = true;
            break;
        case RungOutcome::Kind::landed:
            landed = true;
            action = rung.name;
            stop = true;
            break;
        case RungOutcome::Kind::exhausted: stop = true; break;
        case RungOutcome::Kind::refused:
            // Only the keyboard rungs refuse, and they run after the press, so this leaves through
            // stateC, with the refusal's extras laid over the base fields.
            return stateC(outcome.refusal->error, outcome.refusal->hint, withExtras(base, outcome.refusal->extras));
        }
        if (stop) break;
    }

    if (landed && button != "Record") return stateA(action);
    if (button == "Record") {
        auto after = readTransportRecordState(runtime);
        // An unreadable state before the attempt counts as not recording, so a transport found
        // recording afterwards is reported as started.
        const bool beforeOn = before == std::optional<bool>(true);
        // An arm that landed is still an error when the transport cannot be read, since a
        // recording started or stopped by the attempt could not be ruled out.
        if (landed && !after) {
            json extra = base;
            extra["transport_state"] = "unknown";
            return stateC(FailureError::transportStateUnknown, armTransportUnreadableMessage(*index), extra);
        }
        // Tested whether or not the button landed: a key that missed the arm button may have
        // started the transport.
        if (after == std::optional<bool>(true) && !beforeOn) {
            json extra = base;
            extra["recording_started"] = true;
            return stateC(FailureError::axWriteFailed, armStartedRecordingMessage(*index), extra);
        }
        if (landed && after == std::optional<bool>(false) && beforeOn) {
            json extra = base;
            extra["recording_stopped"] = true;
            return stateC(FailureError::readbackMismatch, armStoppedRecordingMessage(*index), extra);
        }
        if (landed) return stateA(action);
    }
    // Reached when the button never matched. The current input source is added to the message as a
    // possible hint; without the callback there is none to pass.
    auto source = services.currentInputSourceID ? services.currentInputSourceID() : std::nullopt;
    return stateC(FailureError::axWriteFailed,
                  headerToggleNeverMatchedMessage(button, *index, requested) + inputSourceComposingHint(source), base);
}

// ---- The selected track and selection by index ----

ChannelResult AccessibilityChannel::selectedTrackState(const AXLogicProElements::Runtime& runtime) {
    // Returns the first header whose AXSelected value reads as the number 1. With several tracks
    // selected, only the topmost in the list is reported; headers whose value cannot be read are
    // passed over.
    auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
    for (std::size_t i = 0; i < headers.size(); ++i) {
        auto value = AXHelpers::readAttribute(headers[i], "AXSelected", runtime.ax);
        if ((value ? value->number() : std::nullopt) != 1.0) continue;
        auto state = AXLogicProElements::readTrackHeaderState(headers[i], static_cast<int>(i), runtime.ax);
        auto text = writeJSON(toJSON(state), true);
        if (!text) return ChannelResult::error("JSON encoding failed: " + text.error().description());
        return ChannelResult::success(*text);
    }
    return ChannelResult::error("No track is currently selected");
}

// The range is checked before activate is called, so an impossible index ends without touching the
// application.
ChannelResult AccessibilityChannel::selectTrackByIndex(const ChannelParams& params,
                                                       const AXLogicProElements::Runtime& runtime,
                                                       const TrackKeyServices& services) {
    auto index = parseIndex(params);
    if (!index) return ChannelResult::error("Missing or invalid 'index' parameter");
    auto headers = AXLogicProElements::layoutItemsOfContainer(runtime);
    // The negative test comes first, because converting a negative index to size_t would give a
    // huge number.
    if (*index < 0 || static_cast<std::size_t>(*index) >= headers.size())
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::elementNotFound, "Track at index " + std::to_string(*index) + " not found",
            json{{"requested", *index}}));
    if (services.activate) services.activate();
    // Gives the activation 150 ms to take effect before the selection is attempted.
    if (services.sleepMicros) services.sleepMicros(150000);
    return finishTrackSelection(*index, runtime, services.sleepMicros);
}

// Selects the header, then waits for proof. It is verified only when the track is selected and no
// other is; a selection that was made but not proved is still a channel success with an unverified
// body.
ChannelResult AccessibilityChannel::finishTrackSelection(int index, const AXLogicProElements::Runtime& runtime,
                                                         const SleepMicros& sleep) {
    if (!AXLogicProElements::selectTrackHeaderAtIndex(index, runtime))
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed, "Failed to select track " + std::to_string(index) + " via the AX selection ladder",
            json{{"requested", index}}));
    auto wait = awaitExclusiveSelection(index, runtime, sleep);
    // "selected" repeats the index that was asked for. What was really seen goes into "observed",
    // which each case below sets itself.
    json extra{{"requested", index}, {"selected", index}};
    using Kind = ExclusiveSelectionWait::Kind;
    switch (wait.kind) {
    case Kind::exclusive:
        extra["observed"] = index;
        return ChannelResult::success(HonestContract::encodeVerified(extra));
    case Kind::notSelected:
        extra["observed"] = wait.observed ? json(*wait.observed) : json(nullptr);
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, extra));
    case Kind::notExclusive:
        // The requested track is selected, but others are too or could not be read, so both are
        // listed to show why it is not exclusive.
        extra["observed"] = index;
        extra["also_selected"] = wait.alsoSelected;
        extra["selection_unreadable"] = wait.selectionUnreadable;
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::readbackMismatch, extra));
    case Kind::unreadable:
        extra["observed"] = nullptr;
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason::Case::retryExhausted, extra));
    case Kind::missing: break;
    }
    return ChannelResult::error(HonestContract::encodeFailure(
        FailureError::elementNotFound,
        "Track at index " + std::to_string(index) + " disappeared during selection verification"));
}

bool AccessibilityChannel::selectTrackExclusively(int index, const AXLogicProElements::Runtime& runtime,
                                                  const std::optional<AXElement>& expectedHeader,
                                                  const std::function<bool()>& mayContinue,
                                                  const std::function<void()>& beforeWrite, const SleepMicros& sleep) {
    // The return value is not used: the checks below decide by reading the selection. mayContinue
    // and beforeWrite are also handed down, so the caller keeps a say during the selection itself.
    AXLogicProElements::selectTrackHeaderAtIndex(index, runtime, expectedHeader, mayContinue, beforeWrite);
    for (int check = 0; check < 4; ++check) {
        // The first check comes at once and the other three after 80 ms each, so the pauses add up
        // to at most 240 ms.
        if (check > 0 && sleep) sleep(80000);
        // Asked after the pause and before each check. A stop gives false even if the selection
        // has just landed, so false does not mean that nothing changed.
        if (mayContinue && !mayContinue()) return false;
        if (isExclusivelySelectedTrack(index, runtime)) return true;
    }
    return false;
}

} // namespace corvane
