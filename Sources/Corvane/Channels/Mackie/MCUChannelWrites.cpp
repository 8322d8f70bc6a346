// Fader, pan and master writes, button presses and automation modes.

#include "Corvane/Channels/Mackie/MCUChannel.hpp"

#include "Corvane/Channels/Envelope.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <cmath>

namespace corvane {
namespace {

using F = MCUProtocol::ButtonFunction;

// An absent key gives nullopt, while a key holding an empty string gives that empty string, so the
// validators can tell the two apart.
std::optional<std::string> param(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end())
        return std::nullopt;
    return it->second;
}

// Puts the wait that was really used into the reason: 500 gives "echo_timeout_500ms".
std::string echoTimeoutReason(int ms) {
    return "echo_timeout_" + std::to_string(ms) + "ms";
}

// Keeps the key in the evidence as JSON null when there is no reading. The test is on presence, so
// a reading of 0.0 stays 0.0.
nlohmann::json orNull(const std::optional<double>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Called once per readback pass, so the trace shows how many polls a write took and which of them
// matched.
void recordPoll(bool matched) {
    OperationTraceContext::recordOnCurrentTrace(TracePhase::verificationPoll,
                                                {{"outcome", matched ? "matched" : "pending"}});
}

} // namespace

// Sends one fader message, then looks for proof in two places: the surface echo first, the
// accessibility readback second. Once the message is sent, a missing or differing readback is
// still a success result, with an unverified envelope saying why. Only bad parameters are turned
// away here before anything is sent.
ChannelResult MCUChannel::setVolume(const ChannelParams& params) {
    const std::string op = "mixer.set_volume";
    std::int64_t index = 0;
    double volume = 0;
    try {
        index = requireInteger(param(params, "index"), "index", 0, 255, op, "0...255");
        volume = requireUnitInterval(param(params, "volume"), "volume", op);
    } catch (const ValidationFailure& failure) {
        return validationFailureResult(failure.hint, op);
    }
    // Read once, so the wait and the reason string report the same number.
    const int timeoutMs = echoTimeoutMs();
    return withTrackBankExclusive(index, op, [&](int strip) {
        // Taken before the send, so that even an immediate echo is not older than this mark and
        // earlier fader movement can be told from the reply to this write.
        const Date sentAt = runtime_.surface->now();
        send(MCUProtocol::faderMessage(strip, volume));
        auto echo = waitForFaderEcho(index, timeoutMs, sentAt, volume, faderEchoTolerance);
        nlohmann::json evidence{{"requested", volume},
                                {"observed", orNull(echo)},
                                {"observed_mcu", orNull(echo)},
                                {"observed_ax", nullptr},
                                {"track", index}};
        evidence.update(connectionEvidence(sentAt));
        // The echo is compared again here because having a value is not enough: one outside the
        // tolerance stays in the evidence, and the accessibility readback decides.
        if (echo && std::fabs(*echo - volume) <= faderEchoTolerance) {
            evidence["verify_source"] = "mcu_echo";
            return ChannelResult::success(envelope::verified(evidence));
        }
        // Two things can be missing, the whole readback or just its volume reader. Calling an
        // empty reader would throw, so both are tested first.
        if (!runtime_.axReadback || !runtime_.axReadback->readVolume)
            return ChannelResult::success(envelope::unverified(echoTimeoutReason(timeoutMs), evidence));
        auto ax = runtime_.axReadback->readVolume(index);
        if (!ax)
            return ChannelResult::success(envelope::unverified(echoTimeoutReason(timeoutMs), evidence));
        // The accessibility value replaces "observed", while "observed_mcu" keeps whatever the
        // echo said, so a disagreement between the two sources remains visible.
        evidence["observed"] = *ax;
        evidence["observed_ax"] = *ax;
        evidence["verify_source"] = "ax_readback";
        // This source has its own tolerance, separate from the one used for echoes.
        if (std::fabs(*ax - volume) <= axVolumeTolerance)
            return ChannelResult::success(envelope::verified(evidence));
        return ChannelResult::success(envelope::unverified("readback_mismatch", evidence));
    });
}

// Turns an absolute pan into a relative turn: target minus last echoed pan, scaled to ticks and
// rounded. The result is only as good as that starting value, so with no earlier echo the method
// returns an error and sends nothing.
ChannelResult MCUChannel::setPan(const ChannelParams& params) {
    const std::string op = "mixer.set_pan";
    std::int64_t index = 0;
    double pan = 0;
    try {
        index = requireInteger(param(params, "index"), "index", 0, 255, op, "0...255");
        pan = requirePan(param(params, "pan"), op);
    } catch (const ValidationFailure& failure) {
        return validationFailureResult(failure.hint, op);
    }
    const int timeoutMs = echoTimeoutMs();
    return withTrackBankExclusive(index, op, [&](int strip) {
        // The V-Pot turns the pan relative to where it stands, so the turn is sized from the last pan
        // Logic Pro echoed for this track; without one the size of the turn is unknown.
        settleBeforeRead();
        const auto current = runtime_.surface->panReading(index);
        nlohmann::json evidence{{"requested", pan}, {"track", index}, {"pan_write_mode", "relative_vpot"}};
        // Both the value and its timestamp must be present. This return comes before the first
        // send, which is why the evidence can say that no write was attempted.
        if (!current.value || !current.updatedAt) {
            evidence["write_attempted"] = false;
            evidence["operation"] = op;
            evidence["channel"] = "MCU";
            evidence["observed"] = nullptr;
            evidence.update(connectionEvidence(runtime_.surface->now()));
            return ChannelResult::error(
                envelope::failure("readback_unavailable",
                                  op +
                                      " sent nothing: the MCU V-Pot turns the pan relative to where it "
                                      "stands, and no pan echo for "
                                      "track " +
                                      std::to_string(index) +
                                      " has been received, so the size of the turn cannot be computed. "
                                      "Another channel may still set it.",
                                  evidence));
        }
        const double delta = pan - *current.value;
        // Ticks hold the size and the flag holds the direction. Going from 0.25 to -0.5 gives a
        // delta of -0.75: the size is 0.75 times the full-pan tick count, turned
        // counter-clockwise, and the evidence records it as a negative number.
        auto ticks = static_cast<std::int64_t>(std::lround(std::fabs(delta) * vpotTicksPerFullPan));
        const bool counterClockwise = delta < 0;
        const Date sentAt = runtime_.surface->now();
        evidence["observed_before"] = *current.value;
        evidence["vpot_ticks"] = ticks * (counterClockwise ? -1 : 1);
        // One message carries at most 15 ticks, so a longer turn is split: 40 ticks go out as 15,
        // 15 and 10. The loop counts ticks down to zero.
        while (ticks > 0) {
            const auto n = static_cast<std::uint8_t>(std::min<std::int64_t>(ticks, 15));
            send(MCUProtocol::vpotMessage(strip, counterClockwise, n));
            ticks -= n;
        }
        // The recorded number is tested because ticks is zero by now whether or not anything was
        // sent.
        if (evidence["vpot_ticks"] == 0) {
            // Already within one tick: nothing to turn, and the known echo is the proof.
            evidence["observed"] = *current.value;
            evidence["write_attempted"] = false;
            evidence.update(connectionEvidence(sentAt));
            // A turn that rounds to zero does not prove a match by itself, so the known pan must
            // still lie within the echo tolerance.
            if (std::fabs(*current.value - pan) <= panEchoTolerance)
                return ChannelResult::success(envelope::verified(evidence));
            return ChannelResult::success(envelope::unverified("readback_mismatch", evidence));
        }
        // The wait starts after the last message of a split turn, but sentAt dates from before the
        // first, so echoes of the partial turns also fall after the mark. Passing the target lets
        // the wait tell them from the final position.
        auto echo = waitForPanEcho(index, timeoutMs, sentAt, pan, panEchoTolerance);
        evidence["observed"] = orNull(echo);
        evidence.update(connectionEvidence(sentAt));
        if (echo && std::fabs(*echo - pan) <= panEchoTolerance)
            return ChannelResult::success(envelope::verified(evidence));
        return ChannelResult::success(envelope::unverified(echoTimeoutReason(timeoutMs), evidence));
    });
}

// The master strip has a fixed address, so there is no track index to check and no bank to select.
// The echo is the only proof; there is no second source to fall back on as in setVolume.
ChannelResult MCUChannel::setMasterVolume(const ChannelParams& params) {
    const std::string op = "mixer.set_master_volume";
    double volume = 0;
    try {
        volume = requireUnitInterval(param(params, "volume"), "volume", op);
    } catch (const ValidationFailure& failure) {
        return validationFailureResult(failure.hint, op);
    }
    const int timeoutMs = echoTimeoutMs();
    const Date sentAt = runtime_.surface->now();
    send(MCUProtocol::faderMessage(MCUProtocol::masterStrip, volume));
    auto echo = waitForMasterEcho(timeoutMs, sentAt, volume, faderEchoTolerance);
    nlohmann::json evidence{{"requested", volume},
                            {"observed", orNull(echo)},
                            {"track", "master"},
                            {"readback_source", "mcu_echo"}};
    evidence.update(connectionEvidence(sentAt));
    if (echo && std::fabs(*echo - volume) <= faderEchoTolerance)
        return ChannelResult::success(envelope::verified(evidence));
    evidence["surface_limitation"] = "master fader has no AX track-header equivalent; MCU echo is the only "
                                     "readback and is non-deterministic";
    return ChannelResult::success(envelope::unverified(echoTimeoutReason(timeoutMs), evidence));
}

// Nothing is read back after the press, so the result is always unverified, even if the command
// took effect.
ChannelResult MCUChannel::pressTransport(MCUProtocol::TransportCommand command) {
    pressButton(MCUProtocol::buttonFunction(command), 0);
    return ChannelResult::success(envelope::unverified(
        "readback_unavailable",
        nlohmann::json{{"function", "transport"}, {"command", std::string(MCUProtocol::caseName(command))}}));
}

// Select is a plain press with no readback. The other functions are toggles, where a blind press
// could do the opposite of what was asked, so they read the state first, press only if it differs,
// then poll until it matches.
ChannelResult MCUChannel::setTrackButton(F function, const std::string& op, const ChannelParams& params) {
    const std::string name(MCUProtocol::caseName(function));
    std::int64_t index = 0;
    bool enabled = true;
    try {
        index = requireInteger(param(params, "index"), "index", 0, 255, op, "0...255");
        // Select takes no "enabled" parameter, so one that is passed in is ignored and the flag
        // stays true.
        if (function != F::select)
            enabled = requireBool(param(params, "enabled"), "enabled", op);
    } catch (const ValidationFailure& failure) {
        return validationFailureResult(failure.hint, op);
    }
    if (function == F::select) {
        return withTrackBankExclusive(index, op, [&](int strip) {
            pressButton(F::select, strip);
            return ChannelResult::success(envelope::unverified(
                "readback_unavailable", nlohmann::json{{"function", "select"},
                                                       {"track", index},
                                                       {"enabled", true},
                                                       {"write_source", "mcu"},
                                                       {"verification_source", "mcu_led_echo"}}));
        });
    }
    nlohmann::json fields{{"function", name},
                          {"track", index},
                          {"enabled", enabled},
                          {"write_source", "mcu"},
                          {"verification_source", "ax_value"}};
    // Stays empty when there is no readback or the function is not mute, solo or record arm. An
    // empty reader counts as an unreadable state below, so no press is sent.
    std::function<std::optional<bool>(std::int64_t)> reader;
    if (runtime_.axReadback) {
        if (function == F::mute)
            reader = runtime_.axReadback->readMuted;
        if (function == F::solo)
            reader = runtime_.axReadback->readSoloed;
        if (function == F::recArm)
            reader = runtime_.axReadback->readArmed;
    }
    // The exclusion is held from the first read to the last poll, so the state that justified the
    // press cannot be changed by another bank user of this channel in between.
    return withBankExclusion([&]() -> ChannelResult {
        const std::optional<bool> before = reader ? reader(index) : std::nullopt;
        if (!before) {
            fields["write_attempted"] = false;
            fields["observed"] = nullptr;
            fields["operation"] = op;
            fields["channel"] = "MCU";
            const std::string hint =
                op + " sent nothing: the MCU " + name + " button toggles, and track " +
                std::to_string(index) + "'s " + name +
                " state could not be read from its track header, so one press could set it or "
                "clear it. Another channel may still set it.";
            return ChannelResult::error(envelope::failure("track_state_unreadable", hint, fields));
        }
        // The track is already as requested and a press would flip it away, so the reading itself
        // is the proof.
        if (*before == enabled) {
            fields["observed"] = *before;
            fields["write_attempted"] = false;
            return ChannelResult::success(envelope::verified(fields));
        }
        // The bank is selected only now, when a press is really needed. The reader is known to be
        // set here, since an empty one has already returned an error.
        return withTrackBank(index, op, [&](int strip) {
            pressButton(function, strip);
            fields["write_attempted"] = true;
            std::optional<bool> read;
            // Up to ten reads with nine pauses of 50 ms, about 450 ms plus the time of the reads.
            // There is no pause after the last read, as nothing follows it.
            for (int attempt = 0; attempt < 10; ++attempt) {
                read = reader(index);
                recordPoll(read && *read == enabled);
                if (read && *read == enabled) {
                    fields["observed"] = *read;
                    return ChannelResult::success(envelope::verified(fields));
                }
                if (attempt < 9)
                    runtime_.sleep(std::chrono::milliseconds(50));
            }
            // The last read alone decides the reason: if it failed, the state is reported as
            // unavailable even when earlier polls had returned a value.
            if (!read) {
                fields["observed"] = nullptr;
                return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
            }
            fields["observed"] = *read;
            return ChannelResult::success(envelope::unverified("readback_mismatch", fields));
        });
    });
}

// Works in two confirmed steps: select the track and wait until it reads as selected, then press
// the mode button and poll the mode. The second press depends on the first being confirmed,
// because otherwise the mode could land on another track.
ChannelResult MCUChannel::setAutomationMode(const ChannelParams& params) {
    const std::string op = "track.set_automation";
    const std::string firstMessage = op + " requires 'mode' as one of read, write, touch, latch, trim";
    struct ModeRow {
        const char* word;
        F button;
        MCUAutomationMode expected;
    };
    // Static storage keeps the chosen row pointer valid for the lambdas below.
    static const ModeRow modes[] = {{"read", F::automationRead, MCUAutomationMode::read},
                                    {"write", F::automationWrite, MCUAutomationMode::write},
                                    {"touch", F::automationTouch, MCUAutomationMode::touch},
                                    {"latch", F::automationLatch, MCUAutomationMode::latch},
                                    {"trim", F::automationTrim, MCUAutomationMode::trim}};
    const ModeRow* mode = nullptr;
    std::int64_t index = 0;
    try {
        auto raw = param(params, "mode");
        std::string text;
        if (raw) {
            // Trims the ends only: "  latch\n" has its first letter at 2 and its last at 6, so
            // five characters remain. Text of nothing but whitespace becomes empty and gets the
            // same message as a missing mode. The match is case-sensitive, so "Latch" is rejected.
            auto b = raw->find_first_not_of(" \t\n\r\v\f");
            auto e = raw->find_last_not_of(" \t\n\r\v\f");
            text = b == std::string::npos ? "" : raw->substr(b, e - b + 1);
        }
        if (text.empty())
            throw ValidationFailure{firstMessage};
        for (const auto& row : modes)
            if (text == row.word)
                mode = &row;
        if (!mode)
            throw ValidationFailure{"Unknown automation mode: " + text + ". " + firstMessage};
        index = requireInteger(param(params, "index"), "index", 0, 255, op, "0...255");
    } catch (const ValidationFailure& failure) {
        return validationFailureResult(failure.hint, op);
    }
    nlohmann::json fields{{"function", "set_automation"}, {"track", index}, {"mode", mode->word}};
    const auto& ax = runtime_.axReadback;
    // A missing readback, a missing reader and a failed read all come back as nullopt, so callers
    // have one case to handle.
    auto readMode = [&]() -> std::optional<MCUAutomationMode> {
        if (!ax || !ax->readAutomationMode)
            return std::nullopt;
        return ax->readAutomationMode(index);
    };
    // A track already in the requested mode returns here without any press, which also leaves the
    // current track selection alone.
    if (auto before = readMode(); before && *before == mode->expected) {
        fields["observed_mode"] = std::string(rawValue(*before));
        fields["write_attempted"] = false;
        return ChannelResult::success(envelope::verified(fields));
    }
    return withTrackBankExclusive(index, op, [&](int strip) {
        pressButton(F::select, strip);
        fields["write_attempted"] = true;
        // Two flags, because selecting the track is itself a write: a result that stops before the
        // mode button shows the first as true and this one as false.
        fields["automation_write_attempted"] = false;
        // With no readback the selection cannot be confirmed, so the mode button is never pressed.
        if (!ax)
            return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
        std::optional<std::int64_t> selected;
        // Waits for the selection to follow the press, with up to ten reads 50 ms apart. A missing
        // reader uses up the same attempts and ends as unavailable.
        for (int attempt = 0; attempt < 10; ++attempt) {
            selected = ax->readSelectedTrack ? ax->readSelectedTrack() : std::nullopt;
            if (selected && *selected == index)
                break;
            if (attempt < 9)
                runtime_.taskSleep(std::chrono::milliseconds(50));
        }
        // Another track being selected is a mismatch and is named in the evidence; no reading at
        // all is unavailable. Either way the automation mode is left untouched.
        if (!selected || *selected != index) {
            if (selected) {
                fields["observed_selected_track"] = *selected;
                return ChannelResult::success(envelope::unverified("readback_mismatch", fields));
            }
            return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
        }
        fields["observed_selected_track"] = index;
        pressButton(mode->button, strip);
        fields["automation_write_attempted"] = true;
        // A mode button may raise an alert: each poll also watches Logic Pro's modals, acting on
        // one kind at most once, and a match counts only after two clean modal reads in a row.
        const auto& reconcile = ax->reconcileModal;
        AutomationModalWatch watch;
        std::optional<MCUAutomationMode> read;
        for (int attempt = 0; attempt < 10; ++attempt) {
            read = readMode();
            const bool matched = read && *read == mode->expected;
            recordPoll(matched);
            if (reconcile)
                watch.poll(reconcile);
            // Without a modal hook the first match ends the loop. With one, a matching mode keeps
            // polling until the streak is reached or the ten attempts run out.
            if (matched && (!reconcile || watch.cleanStreak >= 2))
                break;
            if (attempt < 9)
                runtime_.sleep(std::chrono::milliseconds(50));
        }
        if (read)
            fields["observed_mode"] = std::string(rawValue(*read));
        if (reconcile) {
            watch.recordEvidence(fields);
            // An open modal outranks the mode reading: even a matching mode is reported as
            // unverified while the alert is still up.
            if (watch.modalAfterPress() == "open")
                return ChannelResult::success(envelope::unverified("modal_left_open", fields));
        }
        if (read && *read == mode->expected) {
            // The mode matches, but the modal state could not be read, so a waiting alert cannot
            // be ruled out and the match is not reported as verified.
            if (reconcile && watch.modalAfterPress() == "unreadable")
                return ChannelResult::success(envelope::unverified("readback_unavailable", fields));
            return ChannelResult::success(envelope::verified(fields));
        }
        return ChannelResult::success(
            envelope::unverified(read ? "readback_mismatch" : "readback_unavailable", fields));
    });
}

} // namespace corvane
