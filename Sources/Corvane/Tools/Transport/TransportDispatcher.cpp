/*
 * Runs the transport commands through the ChannelRouter and reports how far each effect could be
 * confirmed. handle turns away unknown commands, then blocking dialogs, then bad parameters, and
 * only after that starts a trace and dispatches. Play, stop, record, pause, the metronome toggle
 * and goto_position compare live readings with the wanted state; the other commands hand back the
 * channel's own answer. The Play flag stays on in a paused transport, so play and pause take two
 * playhead readings, a tempo-sized gap apart, to tell the two cases apart. Sleeping, cache storage
 * and dialog detection come in through Runtime.
 */
#include "Corvane/Tools/Transport/TransportDispatcher.hpp"

#include <cmath>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceWriteBoundaryArm.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/Tools/Registry/BlockingDialogPreflight.hpp"
#include "Corvane/Tools/Registry/CommandTraces.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

namespace {

using nlohmann::json;
using HonestContract::FailureError;
using HonestContract::UnverifiedReason;
using Reading = TransportDispatcher::Reading;
using TraceIDOpt = std::optional<TraceID>;
using namespace std::chrono_literals;

// These are the component names a readback may list. decodeReading drops a readback that names
// anything else, and completeReadback wants all four. Their order here is also the order in which
// missing components are reported.
const std::vector<std::string> kComponents = {"bar", "beat", "subdivision", "tick"};

// ---- Reading the live transport ----------------------------------------------------------------

std::optional<Reading> snapshot(ChannelRouter& router) {
    // Unlike strictRead, this reading does not go to storeTransportState, so polling with it
    // leaves the cached state alone.
    auto answer = router.route("transport.get_state", {});
    if (!answer.isSuccess()) return std::nullopt;
    return TransportDispatcher::decodeReading(answer.text);
}

std::optional<Reading> strictRead(ChannelRouter& router, const TransportDispatcher::Runtime& runtime) {
    auto answer = router.route("transport.get_state", {});
    if (!answer.isSuccess()) return std::nullopt;
    auto reading = TransportDispatcher::decodeReading(answer.text);
    // Storing waits until the text has decoded, so an unreadable answer cannot replace the stored
    // state.
    if (reading && runtime.storeTransportState) runtime.storeTransportState(answer.text);
    return reading;
}

std::optional<double> liveTempo(ChannelRouter& router) {
    auto answer = router.route("transport.get_tempo", {});
    if (!answer.isSuccess()) return std::nullopt;
    auto object = parseJSONObject(answer.text);
    if (!object) return std::nullopt;
    auto it = object->find("tempo");
    if (it == object->end() || !it->is_number()) return std::nullopt;
    double tempo = it->get<double>();
    // stillnessGap divides by this value, so zero, negative and infinite tempos count as unread.
    // The negated comparison also catches NaN, which tempo <= 0 would let through.
    if (!(tempo > 0) || !std::isfinite(tempo)) return std::nullopt;
    return tempo;
}

json summary(const Reading& r) { return TransportDispatcher::observedStateSummary(r); }

json parsedOrText(const std::string& text) {
    // Exceptions are switched off, so text that is not JSON yields a discarded value and is kept
    // as a JSON string. Either way the evidence can embed the channel's answer.
    auto parsed = json::parse(text, nullptr, false);
    return parsed.is_discarded() ? json(text) : parsed;
}

ToolResult stateA(const json& evidence) { return makeToolResult(HonestContract::encodeVerified(evidence), false); }
// An unverified outcome carries the error flag just as a failure does; callers tell the two apart
// by the encoded text.
ToolResult stateB(UnverifiedReason::Case reason, const json& evidence) {
    return makeToolResult(HonestContract::encodeUnverified(reason, evidence), true);
}
ToolResult stateC(FailureError error, const std::string& message, const json& evidence) {
    return makeToolResult(HonestContract::encodeFailure(error, message, evidence), true);
}

// Use this only before the write, because it states that nothing was attempted and that a retry is
// safe. The evidence is taken by value, so the caller's object does not gain these fields.
ToolResult nothingSentRefusal(const std::string& message, json evidence) {
    evidence["write_attempted"] = false;
    evidence["safe_to_retry"] = true;
    return stateC(FailureError::readbackUnavailable, message, evidence);
}

// Adds a short reason code, so a caller can tell an unreadable tempo from one that is too slow
// without parsing the message.
ToolResult tempoGapRefusal(const std::string& reason, const std::string& message, json evidence) {
    evidence["reason"] = reason;
    return nothingSentRefusal(message, std::move(evidence));
}

// The commands send their writes through here so that the route call runs inside the armed trace
// boundary. State readings call the router directly and stay outside it.
ChannelResult tracedWrite(const TraceIDOpt& trace, ChannelRouter& router, const std::string& operation,
                          const ChannelParams& params = {}) {
    return OperationTraceWriteBoundaryArm::withArmed(trace, [&] { return router.route(operation, params); });
}

ToolResult passThrough(const ChannelResult& answer) { return makeToolResult(answer.text, !answer.isSuccess()); }

void sleepFor(const TransportDispatcher::Runtime& runtime, std::chrono::nanoseconds d) {
    // With no sleep function set, waits are skipped and the polling loops run straight through.
    if (runtime.sleep) runtime.sleep(d);
}

// ---- play and record ---------------------------------------------------------------------------

ToolResult startAndConfirm(bool record, const std::optional<Reading>& before, ChannelRouter& router,
                           const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    const std::string operation = record ? "transport.record" : "transport.play";
    // A failed write does not end the command yet. The polls still run, and if they show the
    // wanted state the result is verified, with the channel's failure kept in write_result_error.
    // The failure itself is returned only when no poll confirms the start.
    auto answer = tracedWrite(trace, router, operation);
    json writeResult = parsedOrText(answer.text);
    std::optional<Reading> last;
    // The first reading comes at once and the other eleven follow pauses of 100 ms. With the pause
    // after the loop, an unconfirmed start waits 1.2 s in all, besides the time the readings take.
    for (int n = 1; n <= 12; ++n) {
        if (n > 1) sleepFor(runtime, 100ms);
        auto reading = snapshot(router);
        if (reading) {
            last = reading;
            // Play needs only the Play flag, while record needs both flags, so a transport that
            // plays without recording does not confirm a record command.
            if (reading->isPlaying && (!record || reading->isRecording)) {
                json evidence = {{"operation", operation}, {"verify_source", "transport_state"},
                                 {"write_attempted", true}, {"poll_attempts", n},
                                 {"observed_after", summary(*reading)}, {"write_result", writeResult}};
                if (before) evidence["observed_before"] = summary(*before);
                if (!answer.isSuccess()) evidence["write_result_error"] = answer.text;
                return stateA(evidence);
            }
        }
    }
    sleepFor(runtime, 100ms);
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    json evidence = {{"operation", operation}, {"verify_source", "transport_state"}, {"write_attempted", true},
                     {"poll_attempts", 12}, {"write_result", writeResult}};
    if (before) evidence["observed_before"] = summary(*before);
    // If none of the twelve readings decoded, the state is unknown; if at least one did, the
    // transport was seen but never in the wanted state. The two cases get different reasons.
    if (!last) return stateB(UnverifiedReason::Case::readbackUnavailable, evidence);
    evidence["observed_after"] = summary(*last);
    return stateB(UnverifiedReason::Case::readbackMismatch, evidence);
}

ToolResult play(ChannelRouter& router, const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    auto before = snapshot(router);
    // A transport that is not playing can be started directly. A failed first reading takes this
    // path too, without observed_before, whereas pause refuses in that case because its key is a
    // toggle.
    if (!before || !before->isPlaying) return startAndConfirm(false, before, router, trace, runtime);
    json evidence = {{"operation", "transport.play"}, {"verify_source", "transport_state"}};
    auto tempo = liveTempo(router);
    if (!tempo)
        return tempoGapRefusal("tempo_unreadable",
                               "Play is on, but the tempo was not read, so the gap that tells a moving playhead from a "
                               "paused one could not be sized. Nothing was sent, and the transport was not called "
                               "paused or playing.",
                               evidence);
    evidence["observed_tempo"] = *tempo;
    // The same gap serves twice: first to see whether the playhead moves now, and after a resume
    // to see whether it has begun to move.
    auto gap = TransportDispatcher::stillnessGap(*tempo);
    if (!gap)
        return tempoGapRefusal("tempo_too_slow_to_measure",
                               "Play is on, but at this tempo a beat lasts too long for two readings within the command "
                               "deadline to tell a moving playhead from a paused one. Nothing was sent.",
                               evidence);
    // The gap is in nanoseconds, so 1250000000 is reported as 1250 ms.
    evidence["stillness_gap_ms"] = *gap / 1000000;
    sleepFor(runtime, std::chrono::nanoseconds(*gap));
    auto second = snapshot(router);
    if (!second)
        return nothingSentRefusal("Play is on, but the second transport reading failed, so a paused transport could not "
                                  "be told from a playing one and nothing was sent. Retry.",
                                  evidence);
    // Playback ended between the two readings, so this is an ordinary start, with the newer
    // reading as the state before it.
    if (!second->isPlaying) return startAndConfirm(false, second, router, trace, runtime);
    // The comparison below dereferences both readback values, so readings without one must be
    // turned away first.
    if (!before->carriesReadback() || !second->carriesReadback())
        return nothingSentRefusal("Play is on, but the playhead position was not read, so a paused transport could not "
                                  "be told from a playing one and nothing was sent.",
                                  evidence);
    evidence["observed_before"] = json::array({summary(*before), summary(*second)});
    // Different positions mean the playhead moved during the gap, so the transport really is
    // playing and no key is sent. Equal positions with Play on mean it is paused, and the code
    // goes on to resume it.
    if (*before->readbackValue != *second->readbackValue) {
        evidence["write_attempted"] = false;
        evidence["unchanged"] = true;
        evidence["already_playing"] = true;
        evidence["observed_after"] = summary(*second);
        return stateA(evidence);
    }
    evidence["resumed_from_pause"] = true;
    // Leaving a pause uses its own operation, transport.resume, not the transport.play that
    // startAndConfirm sends.
    auto answer = tracedWrite(trace, router, "transport.resume");
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    evidence["write_attempted"] = true;
    evidence["write_result"] = parsedOrText(answer.text);
    // The 300 ms let the key take effect before the first of the two readings. At 60 BPM the
    // second follows 1.25 s later, so the check takes about 1.55 s plus the readings.
    sleepFor(runtime, 300ms);
    auto after1 = snapshot(router);
    sleepFor(runtime, std::chrono::nanoseconds(*gap));
    auto after2 = snapshot(router);
    // The same gap in knowledge weighs more after the write than before it: the key has gone out,
    // so the result says a retry is not safe, where the earlier refusals say it is.
    if (!after1 || !after2 || !after1->carriesReadback() || !after2->carriesReadback()) {
        evidence["safe_to_retry"] = false;
        return stateC(FailureError::readbackUnavailable,
                      "The play key was sent to a paused transport, but the transport could not be read twice "
                      "afterwards. Do not resend play; read the transport state first.",
                      evidence);
    }
    evidence["observed_settled"] = summary(*after1);
    evidence["observed_after"] = summary(*after2);
    // Both conditions are needed. Play on with equal positions is still a paused transport, and a
    // changed position with Play off does not show that playback goes on.
    if (after1->isPlaying && after2->isPlaying && *after1->readbackValue != *after2->readbackValue) return stateA(evidence);
    evidence["safe_to_retry"] = false;
    return stateC(FailureError::readbackMismatch,
                  "The play key was sent to a paused transport, but the playhead does not move with Play on. Do not "
                  "resend play; read the transport state first.",
                  evidence);
}

ToolResult record(ChannelRouter& router, const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    auto before = snapshot(router);
    // Both flags must be on to skip the write. A transport that only plays, or whose state could
    // not be read, still gets the record command.
    if (before && before->isPlaying && before->isRecording)
        return stateA({{"operation", "transport.record"}, {"verify_source", "transport_state"},
                       {"write_attempted", false}, {"unchanged", true}, {"observed_before", summary(*before)},
                       {"observed_after", summary(*before)}});
    return startAndConfirm(true, before, router, trace, runtime);
}

// ---- stop and pause ----------------------------------------------------------------------------

json stopEvidence(const Reading& r, int attempts, const json& writeResult) {
    // The confirmed stop and the mismatch share this evidence, so both report the flags and
    // positions of the reading they were judged by.
    return {{"operation", "transport.stop"},       {"requested_state", "stopped"},
            {"verify_source", "ax_transport_state"}, {"write_attempted", true},
            {"poll_attempts", attempts},           {"observed_isPlaying", r.isPlaying},
            {"observed_isRecording", r.isRecording}, {"observed_position", r.position},
            {"observed_time_position", r.timePosition}, {"write_result", writeResult}};
}

ToolResult stop(ChannelRouter& router, const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    auto before = snapshot(router);
    // Recording has to be off as well before the write can be skipped. If the reading failed, stop
    // is sent anyway and the polls below settle the outcome.
    if (before && !before->isPlaying && !before->isRecording)
        return stateA({{"operation", "transport.stop"}, {"requested_state", "stopped"},
                       {"verify_source", "transport_state"}, {"write_attempted", false}, {"unchanged", true},
                       {"observed_before", summary(*before)}, {"observed_after", summary(*before)}});
    auto answer = tracedWrite(trace, router, "transport.stop");
    // Unlike startAndConfirm, stop returns a failed write at once and does not poll.
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    json writeResult = parsedOrText(answer.text);
    // last keeps the newest reading that decoded, even when later polls fail. errorCode is
    // reported only if last is still empty at the end.
    std::optional<Reading> last;
    std::string errorCode = "live_transport_read_failed";
    for (int attempt = 1; attempt <= 12; ++attempt) {
        auto read = router.route("transport.get_state", {});
        if (!read.isSuccess()) {
            errorCode = HonestContract::failureErrorCode(read.text).value_or("live_transport_read_failed");
        } else if (auto reading = TransportDispatcher::decodeReading(read.text)) {
            last = reading;
            // Each decoded poll is stored, including those that still show playback, so the cache
            // follows the transport even when the stop is not confirmed.
            if (runtime.storeTransportState) runtime.storeTransportState(read.text);
            if (!reading->isPlaying && !reading->isRecording) return stateA(stopEvidence(*reading, attempt, writeResult));
        } else {
            errorCode = "undecodable_live_transport_state";
        }
        // There is no wait after the twelfth reading, so an unconfirmed stop waits 11 x 100 ms
        // between polls.
        if (attempt < 12) sleepFor(runtime, 100ms);
    }
    // One decoded reading is enough to call this a mismatch, since the transport was seen still
    // running. For example, if poll 3 decoded and polls 4 to 12 failed, the evidence shows poll 3
    // with poll_attempts 12.
    if (last) {
        json evidence = stopEvidence(*last, 12, writeResult);
        evidence["safe_to_retry"] = true;
        return stateC(FailureError::readbackMismatch,
                      "transport.stop executed, but live transport state still reports playback or recording", evidence);
    }
    // No poll decoded, so the evidence can only describe the cache. A known age is given in
    // seconds with the source "cache"; without one the source is "default" and the age null.
    auto age = runtime.cachedTransportAge ? runtime.cachedTransportAge() : std::nullopt;
    json evidence = {{"operation", "transport.stop"}, {"requested_state", "stopped"}, {"verify_source", "cache_only"},
                     {"cached_source", age ? "cache" : "default"}, {"cache_age_sec", age ? json(*age) : json(nullptr)},
                     {"refresh_error", errorCode},
                     {"safe_to_retry", true}, {"poll_attempts", 12}, {"write_result", writeResult}};
    return stateC(FailureError::readbackUnavailable,
                  "transport.stop executed, but live transport state could not be refreshed. Focus Logic's Tracks "
                  "window, dismiss modal or plugin dialogs, then retry or run logic_system refresh_cache.",
                  evidence);
}

// The one reading stands for both before and after, because nothing was sent in between.
// not_playing sets this apart from already_paused, where Play is on but the playhead stands still.
ToolResult notPlayingResult(const Reading& r, json evidence) {
    evidence["write_attempted"] = false;
    evidence["unchanged"] = true;
    evidence["not_playing"] = true;
    evidence["observed_before"] = summary(r);
    evidence["observed_after"] = summary(r);
    return stateA(evidence);
}

ToolResult pause(ChannelRouter& router, const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    json evidence = {{"operation", "transport.pause"}, {"requested_state", "paused"}, {"verify_source", "transport_state"}};
    auto before = strictRead(router, runtime);
    // Without a reading the key's effect cannot be foreseen: on a transport that is already paused
    // it would resume playback. So pause refuses where play would go ahead.
    if (!before)
        return nothingSentRefusal("transport.pause is a toggle and the transport state could not be read, so nothing "
                                  "was sent. Focus Logic's Tracks window, dismiss modal or plugin dialogs, then retry.",
                                  evidence);
    if (!before->isPlaying) return notPlayingResult(*before, evidence);
    auto tempo = liveTempo(router);
    if (!tempo)
        return tempoGapRefusal("tempo_unreadable",
                               "Play is on, but the tempo was not read, so the gap that tells a paused playhead from a "
                               "playing one could not be sized. Nothing was sent, and the transport was not called "
                               "paused or playing.",
                               evidence);
    evidence["observed_tempo"] = *tempo;
    auto gap = TransportDispatcher::stillnessGap(*tempo);
    if (!gap)
        return tempoGapRefusal("tempo_too_slow_to_measure",
                               "Play is on, but at this tempo a beat lasts too long for two readings within the command "
                               "deadline to tell a paused playhead from a playing one. Nothing was sent.",
                               evidence);
    evidence["stillness_gap_ms"] = *gap / 1000000;
    sleepFor(runtime, std::chrono::nanoseconds(*gap));
    auto second = strictRead(router, runtime);
    if (!second)
        return nothingSentRefusal("transport.pause is a toggle and the second transport reading failed, so nothing was "
                                  "sent. Retry.",
                                  evidence);
    // The transport stopped during the gap, so there is no playback left to pause and the key must
    // not be sent.
    if (!second->isPlaying) return notPlayingResult(*second, evidence);
    if (!before->carriesReadback() || !second->carriesReadback())
        return nothingSentRefusal("transport.pause is a toggle and the playhead position was not read, so a paused "
                                  "transport could not be told from a playing one and nothing was sent.",
                                  evidence);
    evidence["observed_before"] = json::array({summary(*before), summary(*second)});
    // This is the reverse of the test in play: equal positions mean already paused, and pressing
    // the toggle now would start playback again.
    if (*before->readbackValue == *second->readbackValue) {
        evidence["write_attempted"] = false;
        evidence["unchanged"] = true;
        evidence["already_paused"] = true;
        evidence["observed_after"] = summary(*second);
        return stateA(evidence);
    }
    // The key is sent only at this point, with Play on in both readings and the playhead shown to
    // have moved between them.
    auto answer = tracedWrite(trace, router, "transport.pause");
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    evidence["write_attempted"] = true;
    evidence["write_result"] = parsedOrText(answer.text);
    sleepFor(runtime, 300ms);
    // Reading starts after the settling time, since the playhead may still move just after the key
    // and would then look unpaused. The second reading uses the gap already sized from the tempo.
    auto after1 = strictRead(router, runtime);
    sleepFor(runtime, std::chrono::nanoseconds(*gap));
    auto after2 = strictRead(router, runtime);
    if (!after1 || !after2 || !after1->carriesReadback() || !after2->carriesReadback()) {
        evidence["safe_to_retry"] = false;
        return stateC(FailureError::readbackUnavailable,
                      "transport.pause was sent, but the transport could not be read twice afterwards. Do not resend "
                      "pause: it is a toggle. Read the transport state first.",
                      evidence);
    }
    evidence["observed_after"] = json::array({summary(*after1), summary(*after2)});
    evidence["observed_isPlaying"] = after2->isPlaying;
    evidence["observed_position"] = after2->position;
    // Paused means Play still on and the playhead still. If Play has gone off, the transport has
    // stopped instead, and that is reported as a mismatch.
    if (after1->isPlaying && after2->isPlaying && *after1->readbackValue == *after2->readbackValue) return stateA(evidence);
    evidence["safe_to_retry"] = false;
    return stateC(FailureError::readbackMismatch,
                  "transport.pause was sent, but the transport does not read as paused (Play on with the playhead "
                  "still). Do not resend pause: it is a toggle, and a second press resumes playback. Read the "
                  "transport state first.",
                  evidence);
}

// ---- metronome ---------------------------------------------------------------------------------

ToolResult toggleMetronome(ChannelRouter& router, const TraceIDOpt& trace, const TransportDispatcher::Runtime& runtime) {
    // The state has to be read before the write, because a toggle's target is known only as the
    // opposite of what was there.
    auto before = strictRead(router, runtime);
    auto answer = tracedWrite(trace, router, "transport.toggle_metronome");
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    // Only an answer that reports itself unverified is checked again here. Any other successful
    // answer is returned as the channel wrote it.
    if (!resultReportsUnverified(answer.text, false)) return makeToolResult(answer.text, false);
    auto marked = [&] {
        return makeToolResult(HonestContract::mergeFields(json{{"verification_source", "transport_state"}}, answer.text),
                              true);
    };
    // A reading may decode and still lack the metronome flag. Without the flag on both sides there
    // is nothing to compare, so the channel's unverified answer stands, with the source added.
    if (!before || !before->isMetronomeEnabled) return marked();
    auto after = strictRead(router, runtime);
    if (!after || !after->isMetronomeEnabled) return marked();
    json payload = extractResultPayload(answer.text);
    payload["verification_source"] = "transport_state";
    payload["previous_enabled"] = *before->isMetronomeEnabled;
    payload["requested_enabled"] = !*before->isMetronomeEnabled;
    payload["observed_enabled"] = *after->isMetronomeEnabled;
    // If the metronome was on and now reads off, the toggle is verified. If it reads on both
    // times, the result is an unverified mismatch with requested_enabled false.
    if (*after->isMetronomeEnabled != *before->isMetronomeEnabled) return stateA(payload);
    return stateB(UnverifiedReason::Case::readbackMismatch, payload);
}

// ---- positions ---------------------------------------------------------------------------------

// Spaces and tabs (and other blanks) around the text, never line breaks.
std::string trimBlanks(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

// A base-10 integer with an optional sign and nothing else.
std::optional<long long> parseSignedInteger(const std::string& piece) {
    // Eighteen digits always fit in a long long, whose limit has nineteen, so the length cap keeps
    // stoll from throwing. A sign counts towards the eighteen characters.
    if (piece.empty() || piece.size() > 18) return std::nullopt;
    std::size_t i = (piece[0] == '+' || piece[0] == '-') ? 1 : 0;
    // A lone "+" or "-" has no digits and would make stoll throw.
    if (i == piece.size()) return std::nullopt;
    for (std::size_t k = i; k < piece.size(); ++k)
        if (piece[k] < '0' || piece[k] > '9') return std::nullopt;
    return std::stoll(piece);
}

// Every piece must be a whole integer, so one bad piece rejects the text. "9.1.1." splits into
// four pieces, but the last is empty and fails, as does the single empty piece of an empty text.
std::optional<std::vector<long long>> integerPieces(const std::string& text, char separator) {
    std::vector<long long> out;
    std::size_t start = 0;
    while (true) {
        auto end = text.find(separator, start);
        auto value = parseSignedInteger(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!value) return std::nullopt;
        out.push_back(*value);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

bool inRange(long long v, long long lo, long long hi) { return v >= lo && v <= hi; }

// The musical position in its one written form ("+09.1.1.1" is "9.1.1.1"); nothing for a time code
// or an invalid text.
std::optional<std::string> canonicalMusicalPosition(const std::string& text) {
    auto t = trimBlanks(text);
    auto pieces = integerPieces(t, '.');
    if (!pieces || pieces->size() != 4) return std::nullopt;
    const auto& p = *pieces;
    if (!inRange(p[0], 1, 9999) || !inRange(p[1], 1, 16) || !inRange(p[2], 1, 16) || !inRange(p[3], 1, 999))
        return std::nullopt;
    // The text is rebuilt from the numbers because later checks compare it with the readback value
    // as a plain string, where "09" and "9" would differ.
    return std::to_string(p[0]) + "." + std::to_string(p[1]) + "." + std::to_string(p[2]) + "." + std::to_string(p[3]);
}

ToolResult positionReadbackRefusal(const std::string& requested, const std::optional<std::string>& canonical,
                                   const std::optional<Reading>& state) {
    // An empty result means the shortcut does not apply and the caller should carry on with the
    // write. A time code has no canonical form, so it always ends up here.
    if (!canonical || !state || !state->completeReadback()) return {};
    // An exact match over all four components means the playhead is already there, and the command
    // is reported as verified and unchanged.
    if (*state->readbackValue != *canonical) return {};
    return stateA({{"operation", "transport.goto_position"}, {"requested", requested},
                   {"observed", *state->readbackValue}, {"observed_position_components", state->readbackComponents},
                   {"unobserved_position_components", json::array()}, {"verification_source", "transport_state"},
                   {"write_attempted", false}, {"unchanged", true}});
}

ToolResult buildPositionVerifiedResult(const ChannelResult& answer, const std::string& requested,
                                       const std::optional<std::string>& canonical, const std::optional<Reading>& before,
                                       ChannelRouter& router, const TransportDispatcher::Runtime& runtime) {
    if (!answer.isSuccess()) return makeToolResult(answer.text, true);
    // An answer that reports itself neither verified nor unverified is handed back untouched. The
    // grading below needs one of the two.
    if (!resultReportsVerified(answer.text, false) && !resultReportsUnverified(answer.text, false))
        return makeToolResult(answer.text, false);
    auto after = strictRead(router, runtime);
    // Even an answer the channel calls verified gets the error flag here if the state cannot be
    // read back afterwards.
    if (!after)
        return makeToolResult(HonestContract::mergeFields(json{{"verification_source", "transport_state"}}, answer.text),
                              true);
    json payload = extractResultPayload(answer.text);
    payload.erase("note");
    payload["verification_source"] = "transport_state";
    payload["requested"] = requested;
    if (after->readbackValue) {
        payload["observed"] = *after->readbackValue;
        payload["observed_time_position"] = after->timePosition;
    }
    if (before && before->readbackValue) {
        payload["observed_before"] = *before->readbackValue;
        payload["observed_before_position_components"] = before->readbackComponents;
    }
    // These three markers from the channel put the write itself in doubt, so each one blocks a
    // verified result even when the playhead stands at the requested place. The first one found,
    // in this order, is the one reported.
    std::optional<std::string> withheld;
    if (auto it = payload.find("dialog_input_target"); it != payload.end() && it->is_string() && *it == "unknown")
        withheld = "dialog_input_target";
    else if (auto f = payload.find("fallback_unsafe"); f != payload.end() && f->is_boolean() && f->get<bool>())
        withheld = "fallback_unsafe";
    else if (auto w = payload.find("write_attempted_indeterminate"); w != payload.end() && w->is_boolean() && w->get<bool>())
        withheld = "write_attempted_indeterminate";
    json unobserved = json::array();
    // Only a musical position can be checked component by component; for a time code these fields
    // are left out.
    if (canonical) {
        for (const auto& c : kComponents)
            if (std::find(after->readbackComponents.begin(), after->readbackComponents.end(), c) ==
                after->readbackComponents.end())
                unobserved.push_back(c);
        payload["observed_position_components"] = after->readbackComponents;
        payload["unobserved_position_components"] = unobserved;
    }
    // The readback must cover all four components, because a value with, say, an unobserved tick
    // could match only in part.
    const bool afterMatches = canonical && after->completeReadback() && *after->readbackValue == *canonical;
    const bool moved = afterMatches && before && before->completeReadback() && *before->readbackValue != *canonical;
    if (withheld) {
        payload["verification_withheld"] = *withheld;
        return stateB(UnverifiedReason::Case::readbackUnavailable, payload);
    }
    if (moved) return stateA(payload);
    // The playhead is where it should be, but no complete earlier reading shows it elsewhere, so
    // the match cannot be credited to this write.
    if (afterMatches) {
        payload["verification_withheld"] = "observed_effect_unavailable";
        return stateB(UnverifiedReason::Case::readbackUnavailable, payload);
    }
    // A mismatch is claimed only when the readings on both sides are complete. Otherwise, and for
    // each time code that gets this far, the outcome counts as not readable.
    if (canonical && unobserved.empty() && before && before->completeReadback())
        return stateB(UnverifiedReason::Case::readbackMismatch, payload);
    return stateB(UnverifiedReason::Case::readbackUnavailable, payload);
}

ToolResult gotoPosition(const std::string& position, ChannelRouter& router, const TraceIDOpt& trace,
                        const TransportDispatcher::Runtime& runtime) {
    auto canonical = canonicalMusicalPosition(position);
    // This reading does double duty: it may show that no write is needed, and later it is the
    // before state that proves a move. It must therefore come ahead of the write.
    auto before = strictRead(router, runtime);
    if (auto unchanged = positionReadbackRefusal(position, canonical, before); !unchanged.text.empty()) return unchanged;
    auto answer = tracedWrite(trace, router, "transport.goto_position", {{"position", canonical.value_or(position)}});
    return buildPositionVerifiedResult(answer, position, canonical, before, router, runtime);
}

} // namespace

// The position is not validated on this path, so callers should run isValidPositionText first, as
// handle does. The trace is the caller's to start and finish.
ToolResult TransportDispatcher::gotoPositionVerified(const std::string& position, ChannelRouter& router,
                                                     const std::optional<TraceID>& trace, const Runtime& runtime) {
    return gotoPosition(position, router, trace, runtime);
}

namespace {

// ---- parameters --------------------------------------------------------------------------------

ToolResult invalidParams(const std::string& message) {
    // handle returns these refusals before it starts a trace, so none has to be finished for them.
    return makeToolResult(HonestContract::encodeFailure(FailureError::invalidParams, message), true);
}

// A member set to null counts as present here; judging its value is left to the conversion that
// follows.
bool has(const json& params, const char* key) { return params.is_object() && params.contains(key); }

// This list decides which commands handle accepts. A name added here without its own branch there
// is routed as "transport." plus the name, and the channel's answer is returned unverified by this
// class.
const std::vector<std::string>& commandOrder() {
    static const std::vector<std::string> commands = {
        "play",           "stop",          "record",          "pause",         "rewind",
        "fast_forward",   "toggle_cycle",  "toggle_metronome", "toggle_count_in", "toggle_autopunch",
        "set_tempo",      "goto_position", "set_cycle_range"};
    return commands;
}

} // namespace

bool TransportDispatcher::Reading::completeReadback() const {
    if (!readbackValue) return false;
    // Together the two loops test for equal sets, so order and repeats do not matter. The first
    // finds a missing component, the second a foreign name, which matters for a Reading that was
    // not built by decodeReading.
    for (const auto& c : kComponents)
        if (std::find(readbackComponents.begin(), readbackComponents.end(), c) == readbackComponents.end()) return false;
    for (const auto& c : readbackComponents)
        if (std::find(kComponents.begin(), kComponents.end(), c) == kComponents.end()) return false;
    return true;
}

TransportDispatcher::Runtime TransportDispatcher::Runtime::live(const HandlerDependencies& dependencies) {
    Runtime r;
    r.sleep = [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); };
    r.dialogPresent = dependencies.dialogPresent;
    // Without a cache neither hook is set here; strictRead and stop test the hooks before calling
    // them.
    if (auto cache = dependencies.cache) {
        // A strict read replaces the cached transport state as decoded and moves its revision.
        r.storeTransportState = [cache](const std::string& text) {
            // Text that does not parse or decode returns early and leaves the cached state and its
            // revision untouched.
            auto parsed = json::parse(text, nullptr, false);
            if (parsed.is_discarded()) return;
            auto state = decodeRecord<TransportState>(parsed);
            if (!state) return;
            // The state and its revision change inside one isolated call, so they are updated as a
            // pair.
            cache->isolated([&](StateCache::Isolated& s) {
                s.transport = *state;
                s.bumpSectionRevision(CacheSectionID::transport);
            });
        };
        r.cachedTransportAge = [cache]() -> std::optional<double> {
            return cache->isolated([](StateCache::Isolated& s) -> std::optional<double> {
                // A timestamp at distantPast marks a state that was never filled, which has no
                // age; stop then reports the source as "default".
                if (s.transport.lastUpdated <= distantPast) return std::nullopt;
                double age = std::chrono::duration<double>(s.now() - s.transport.lastUpdated).count();
                // The age is held at zero in case the timestamp lies ahead of the current clock
                // reading.
                return age < 0 ? 0.0 : age;
            });
        };
    }
    return r;
}

const ToolDefinition& TransportDispatcher::toolDefinition() {
    // The ranges in this description repeat the checks in handle, so a change to either needs the
    // same change in the other.
    static const ToolDefinition definition = makeCuratedToolDefinition(
        "logic_transport",
        "Control Logic Pro transport. Commands: play, stop, record, pause, rewind, fast_forward, toggle_cycle, "
        "toggle_metronome, set_tempo, goto_position, set_cycle_range, toggle_count_in, toggle_autopunch. Params: "
        "set_tempo -> { tempo: Float } (5.0-999.0); goto_position -> { bar: Int (1..9999) } or { position: String } "
        "where String is bar.beat.sub.tick (e.g. \"9.1.1.1\") or HH:MM:SS:FF SMPTE (e.g. \"00:00:08:12\"); "
        "set_cycle_range -> { start: Int, end: Int } (UNSUPPORTED/best-effort: Logic 12.x exposes no numeric "
        "cycle-locator fields, so this fails closed with State C not_implemented and CANNOT verify a write); others -> {}.",
        "Transport command to execute");
    return definition;
}

std::optional<TransportPositionReadback>
TransportDispatcher::completePositionReadback(const std::optional<TransportState>& state) {
    if (!state || !state->positionReadback) return std::nullopt;
    using C = TransportPositionComponent;
    // Sets make the comparison ignore order and repeats. This applies the rule of completeReadback
    // to a TransportState instead of a decoded Reading.
    const std::set<C> observed(state->positionReadback->observedComponents.begin(),
                               state->positionReadback->observedComponents.end());
    if (observed != std::set<C>{C::bar, C::beat, C::subdivision, C::tick}) return std::nullopt;
    return state->positionReadback;
}

bool TransportDispatcher::isValidPositionText(const std::string& text) {
    auto t = trimBlanks(text);
    if (t.empty()) return false;
    if (canonicalMusicalPosition(t)) return true;
    if (std::count(t.begin(), t.end(), '.') == 3) return false;
    auto pieces = integerPieces(t, ':');
    if (!pieces || pieces->size() != 4) return false;
    const auto& p = *pieces;
    // "00:00:08:12" gives 0, 0, 8 and 12 and passes, while "24:00:00:00" fails on the hour. The
    // frame limit is a flat 99 and does not depend on a frame rate.
    return inRange(p[0], 0, 23) && inRange(p[1], 0, 59) && inRange(p[2], 0, 59) && inRange(p[3], 0, 99);
}

std::optional<std::uint64_t> TransportDispatcher::stillnessGap(double tempo) {
    if (!(tempo > 0) || !std::isfinite(tempo)) return std::nullopt;
    // A beat lasts 60 / tempo seconds, so 75 / tempo is one and a quarter beats, long enough for a
    // playing playhead to cross into another beat. At 60 BPM that is 1.25 s; at 120 BPM it is
    // 0.625 s, which the next line raises to 1 s.
    double gap = 75.0 / tempo;
    if (gap < 1.0) gap = 1.0;
    // The longest gap allowed is 5 s, reached at 15 BPM. At 14 BPM it would be about 5.36 s, so no
    // gap is returned and the callers refuse.
    if (gap > 5.0) return std::nullopt;
    return static_cast<std::uint64_t>(gap * 1e9);
}

// Only text that is not a JSON object fails to decode. A missing or wrongly typed member keeps its
// default, so a decoded reading does not prove that each member was reported.
std::optional<Reading> TransportDispatcher::decodeReading(const std::string& text) {
    auto object = parseJSONObject(text);
    if (!object) return std::nullopt;
    Reading r;
    const auto& o = *object;
    auto boolean = [&](const char* key, bool& out) {
        if (auto it = o.find(key); it != o.end() && it->is_boolean()) out = it->get<bool>();
    };
    boolean("isPlaying", r.isPlaying);
    boolean("isRecording", r.isRecording);
    // This member stays empty when the flag is absent, which lets toggleMetronome tell "not
    // reported" from "off".
    if (auto it = o.find("isMetronomeEnabled"); it != o.end() && it->is_boolean()) r.isMetronomeEnabled = it->get<bool>();
    if (auto it = o.find("tempo"); it != o.end() && it->is_number()) r.tempo = it->get<double>();
    if (auto it = o.find("position"); it != o.end() && it->is_string()) r.position = it->get<std::string>();
    if (auto it = o.find("timePosition"); it != o.end() && it->is_string()) r.timePosition = it->get<std::string>();
    if (auto it = o.find("positionReadback"); it != o.end() && it->is_object()) {
        auto value = it->find("value");
        auto components = it->find("observedComponents");
        if (value != it->end() && value->is_string() && components != it->end() && components->is_array()) {
            std::vector<std::string> names;
            // The readback is taken whole or not at all: one unknown component name discards the
            // value too. An empty list is accepted and gives a value that completeReadback still
            // calls incomplete.
            bool ok = true;
            for (const auto& c : *components) {
                if (!c.is_string() || std::find(kComponents.begin(), kComponents.end(), c.get<std::string>()) == kComponents.end())
                    ok = false;
                else names.push_back(c.get<std::string>());
            }
            if (ok) {
                r.readbackValue = value->get<std::string>();
                r.readbackComponents = std::move(names);
            }
        }
    }
    return r;
}

json TransportDispatcher::observedStateSummary(const Reading& r) {
    // The summary shows position, not the readback value that the movement checks compare, so two
    // summaries may look alike when the playhead moved.
    return {{"isPlaying", r.isPlaying}, {"isRecording", r.isRecording}, {"position", r.position}, {"tempo", r.tempo}};
}

std::optional<Reading> TransportDispatcher::readLiveTransportState(ChannelRouter& router, const Runtime& runtime) {
    return strictRead(router, runtime);
}

ToolResult TransportDispatcher::positionReadbackRefusal(const std::string& position, const std::optional<Reading>& state) {
    // The corvane:: prefix is needed because inside the class the plain name finds this member
    // first and hides the helper in the unnamed namespace.
    return corvane::positionReadbackRefusal(position, canonicalMusicalPosition(position), state);
}

ToolResult TransportDispatcher::buildPositionVerifiedResult(const ChannelResult& answer, const std::string& position,
                                                            const std::optional<Reading>& before, ChannelRouter& router,
                                                            const Runtime& runtime) {
    return corvane::buildPositionVerifiedResult(answer, position, canonicalMusicalPosition(position), before, router,
                                                runtime);
}

ToolResult TransportDispatcher::handle(const std::string& command, const json& params, ChannelRouter& router,
                                       const Runtime& runtime) {
    const auto& commands = commandOrder();
    const bool known = std::find(commands.begin(), commands.end(), command) != commands.end();
    if (!known) return CommandTraces::unknownCommand(ToolID::logicTransport, "transport", command);
    const std::string operation = "transport." + command;

    // The dialog check comes ahead of the parameter checks, so while a dialog is up even a
    // malformed command gets the dialog refusal. That refusal is traced, unlike a parameter
    // refusal.
    if (runtime.dialogPresent && runtime.dialogPresent()) {
        auto trace = CommandTraces::start(ToolID::logicTransport, command);
        ToolResult refusal;
        if (runtime.blockingDialogRefusal) {
            refusal = runtime.blockingDialogRefusal(operation);
        } else {
            const auto& logic = AXLogicProElements::Runtime::live();
            auto target = AXLogicProElements::findBlockingDialogTarget(logic);
            // info stays empty if the lookup finds no dialog after all, for instance because it
            // has just closed. The command is still refused.
            std::optional<AXLogicProElements::BlockingDialogInfo> info;
            if (target) info = target->info;
            refusal = refuseWhileBlockingDialog(operation, info, logic);
        }
        return CommandTraces::finish(std::move(refusal), trace);
    }

    // set_tempo and set_cycle_range fill routed, goto_position fills position, and the remaining
    // commands use neither.
    ChannelParams routed;
    std::string position;
    if (command == "set_tempo") {
        if (!has(params, "tempo") && !has(params, "bpm")) return invalidParams("set_tempo requires explicit 'tempo' or 'bpm'");
        auto tempo = readAliasedDoubleParam(params, {"tempo", "bpm"});
        if (!tempo) return invalidParams("set_tempo requires numeric 'tempo' or 'bpm'");
        // The negated range test also rejects NaN, for which both comparisons are false.
        if (!(*tempo >= 5.0 && *tempo <= 999.0))
            return invalidParams("set_tempo 'tempo' must be in 5..999 (got " + shortestDoubleText(*tempo) + ")");
        // The channel gets the value as "bpm" whichever of the two names the caller used.
        routed["bpm"] = shortestDoubleText(*tempo);
    } else if (command == "goto_position") {
        std::vector<std::string> unknown;
        if (params.is_object())
            for (const auto& [key, value] : params.items())
                if (key != "bar" && key != "position") unknown.push_back(key);
        // This runs before the test for missing params, so a call with only a "time" member is
        // told that the name is unknown, not that 'bar' or 'position' is missing.
        if (!unknown.empty()) {
            std::sort(unknown.begin(), unknown.end());
            std::string list;
            for (const auto& k : unknown) list += (list.empty() ? "" : ", ") + k;
            return makeToolResult("goto_position got unknown param(s): " + list +
                                      ". Allowed: bar, position. The legacy 'time' alias was removed in v3.0.0.",
                                  true);
        }
        if (!has(params, "bar") && !has(params, "position"))
            return invalidParams("goto_position requires explicit 'bar' or 'position'");
        if (has(params, "bar")) {
            auto bar = intFromParamValue(params["bar"]);
            if (!bar) return invalidParams("goto_position 'bar' must be an integer in 1..9999");
            if (*bar < 1 || *bar > 9999)
                return invalidParams("goto_position 'bar' must be in 1..9999 (got " + std::to_string(*bar) + ")");
            position = std::to_string(*bar) + ".1.1.1";
        } else {
            position = readAliasedStringParam(params, {"position"}, "1.1.1.1");
            if (!isValidPositionText(position))
                return invalidParams("goto_position 'position' must be bar.beat.sub.tick (e.g. 1.1.1.1) or HH:MM:SS:FF "
                                     "(got '" + position + "')");
        }
    } else if (command == "set_cycle_range") {
        if (!has(params, "start") || !has(params, "end"))
            return invalidParams("set_cycle_range requires explicit 'start' and 'end'");
        auto start = intFromParamValue(params["start"]);
        auto end = intFromParamValue(params["end"]);
        if (!start || !end) return invalidParams("set_cycle_range requires integer 'start' and 'end'");
        if (*start < 1 || *start > 9999 || *end < 1 || *end > 9999)
            return invalidParams("set_cycle_range 'start' and 'end' must be in 1..9999 (got " + std::to_string(*start) +
                                 ".." + std::to_string(*end) + ")");
        if (*end < *start)
            return invalidParams("set_cycle_range 'start' (" + std::to_string(*start) + ") must be <= 'end' (" +
                                 std::to_string(*end) + ")");
        routed["start"] = std::to_string(*start) + ".1.1.1";
        routed["end"] = std::to_string(*end) + ".1.1.1";
    }

    // From here on no path returns early, so each trace started here reaches finish.
    auto trace = CommandTraces::start(ToolID::logicTransport, command);
    ToolResult result;
    // Only the commands named in this chain are checked against live readings. The last branch
    // sends the others, set_tempo and set_cycle_range among them, and keeps the channel's own
    // verdict.
    if (command == "play") result = play(router, trace, runtime);
    else if (command == "stop") result = stop(router, trace, runtime);
    else if (command == "record") result = record(router, trace, runtime);
    else if (command == "pause") result = pause(router, trace, runtime);
    else if (command == "toggle_metronome") result = toggleMetronome(router, trace, runtime);
    else if (command == "goto_position") result = gotoPosition(position, router, trace, runtime);
    else result = passThrough(tracedWrite(trace, router, operation, routed));
    return CommandTraces::finish(std::move(result), trace);
}

} // namespace corvane
