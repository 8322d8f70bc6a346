/*
 * Keeps musical time for the simulated transport and turns it into control-bar elements. At rest,
 * the model's position text says where the playhead is; while it runs, currentTicks works the
 * place out from an anchor, playStartTicks and playStartClock, plus the time elapsed since. Code
 * that changes tempo, pauses or stops first calls settlePlayhead, which writes the running place
 * back into the text and moves the anchor. Presses, value writes and script verbs change the
 * model, renderControlBar draws it, and transportValue reads the moving values between renders.
 */
#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The transport and the control bar that shows it: the playhead running with the injected clock,
// the transport buttons and toggles, tempo, position, the display-mode pop-up, and the transport
// verbs AppleScript sends.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

// --- Positions ------------------------------------------------------------------------------

long beatsPerBar(const std::string& signature) {
    // The number before the slash is the beats per bar, whatever the note value: atol stops at the
    // slash, so "6/8" gives 6. Text with no leading number reads as 0 and falls back to 4.
    long n = std::atol(signature.c_str());
    return n > 0 ? n : 4;
}

BarPosition parsePosition(const std::string& text) {
    BarPosition p;
    long long* fields[] = {&p.bar, &p.beat, &p.division, &p.tick};
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        std::size_t dot = text.find('.', start);
        std::string digits = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        long long v = std::atoll(digits.c_str());
        *fields[i] = v > 0 ? v : 1;
        // A short text such as "5.2" ends here, and the remaining fields keep the values
        // BarPosition starts with.
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return p;
}

long long ticksOf(const std::string& position, const std::string& signature) {
    BarPosition p = parsePosition(position);
    const long long bpb = beatsPerBar(signature);
    return ((p.bar - 1) * bpb + (p.beat - 1)) * kTicksPerBeat + (p.division - 1) * kTicksPerDivision + (p.tick - 1);
}

BarPosition barPositionAt(long long ticks, const std::string& signature) {
    if (ticks < 0) ticks = 0;
    const long long bpb = beatsPerBar(signature);
    BarPosition p;
    long long beats = ticks / kTicksPerBeat;
    long long rest = ticks % kTicksPerBeat;
    p.bar = beats / bpb + 1;
    p.beat = beats % bpb + 1;
    p.division = rest / kTicksPerDivision + 1;
    p.tick = rest % kTicksPerDivision + 1;
    return p;
}

std::string positionText(const BarPosition& p) {
    return std::to_string(p.bar) + "." + std::to_string(p.beat) + "." + std::to_string(p.division) + "." +
           std::to_string(p.tick);
}

std::string formatClockTime(double seconds) {
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 along
    // with the negative times.
    if (!(seconds >= 0)) seconds = 0;
    // Rounding to whole milliseconds before splitting lets a carry reach the larger units: 59.9996
    // s becomes 60000 ms and prints as 00:01:00.000. Likewise 3725.5 s prints as 01:02:05.500.
    long long ms = static_cast<long long>(std::llround(seconds * 1000.0));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, (ms / 60000) % 60, (ms / 1000) % 60,
                  ms % 1000);
    return buf;
}

// --- The playhead ---------------------------------------------------------------------------

long long SimulatedLogicPro::Impl::currentTicks() const {
    long long ticks = ticksOf(model.transport.position, model.project.signature);
    // Paused: Play stays lit while the playhead stands still.
    if (!model.transport.playing || model.transport.paused) return ticks;
    // A clock that reads earlier than the anchor counts as no time elapsed, so the playhead does
    // not run backwards.
    double elapsed = std::max(0.0, clock() - playStartClock);
    // Seconds times tempo / 60 gives beats: 2 s at 120 is 4 beats past the anchor. The present
    // tempo is applied to the whole stretch since the anchor, which is why a tempo change has to
    // settle the playhead first.
    ticks = playStartTicks + static_cast<long long>(elapsed * model.project.tempo / 60.0 * kTicksPerBeat);
    if (model.transport.cycle) {
        long long start = ticksOf(model.transport.cycleStart, model.project.signature);
        long long end = ticksOf(model.transport.cycleEnd, model.project.signature);
        // Wraps only a playhead that started before the cycle's end; one started at or past it
        // runs on. With a cycle of beats 16 to 32, a raw place of 37 beats becomes 16 + (37 - 32)
        // % 16 = 21. An empty or reversed cycle is ignored, which also keeps the divisor above
        // zero.
        if (end > start && ticks >= end && playStartTicks < end) ticks = start + (ticks - end) % (end - start);
    }
    return ticks;
}

// Stores the running place as position text and restarts the anchor from it. Without this, 10 s
// played at 120 (20 beats) would jump back to 10 beats once the tempo became 60. Does nothing
// while stopped or paused, when the text already holds the place.
void SimulatedLogicPro::Impl::settlePlayhead() {
    if (!model.transport.playing || model.transport.paused) return;
    long long ticks = currentTicks();
    model.transport.position = positionText(barPositionAt(ticks, model.project.signature));
    playStartTicks = ticks;
    playStartClock = clock();
}

// Moves the playhead and the anchor together, so a running transport carries on from the new place
// instead of returning to the old count at the next read. Negative ticks are held at the start in
// both.
void SimulatedLogicPro::Impl::setPosition(long long ticks) {
    model.transport.position = positionText(barPositionAt(ticks, model.project.signature));
    playStartTicks = std::max(0LL, ticks);
    playStartClock = clock();
}

void SimulatedLogicPro::Impl::startPlaying() {
    // Resuming takes a fresh anchor from the position togglePause settled, so the time spent
    // paused does not count as played.
    if (model.transport.paused) {
        model.transport.paused = false;
        playStartTicks = ticksOf(model.transport.position, model.project.signature);
        playStartClock = clock();
        return;
    }
    // A transport already running keeps its anchor. Taking a new one from the position text would
    // throw the playhead back to where it was last settled.
    if (model.transport.playing) return;
    model.transport.playing = true;
    model.transport.paused = false;
    playStartTicks = ticksOf(model.transport.position, model.project.signature);
    playStartClock = clock();
}

// The Pause key: a moving playhead stops where it is with Play still lit; a paused one moves on.
void SimulatedLogicPro::Impl::togglePause() {
    if (!model.transport.playing) return;
    if (model.transport.paused) {
        startPlaying();
        return;
    }
    // Must come before the flag is set: settlePlayhead returns at once when paused, and the
    // position would stay where it was last settled.
    settlePlayhead();
    model.transport.paused = true;
}

void SimulatedLogicPro::Impl::stopPlaying() {
    // Settled while playing is still true, for the same reason as in togglePause. The playhead
    // stays where it stopped; returning to the start takes a second Stop.
    settlePlayhead();
    model.transport.playing = false;
    model.transport.recording = false;
    model.transport.paused = false;
}

PlayheadParts SimulatedLogicPro::Impl::playhead() const {
    long long ticks = currentTicks();
    BarPosition p = barPositionAt(ticks, model.project.signature);
    PlayheadParts out;
    out.bar = static_cast<long>(p.bar);
    out.beat = static_cast<long>(p.beat);
    out.division = static_cast<long>(p.division);
    out.tick = static_cast<long>(p.tick);
    // Converts beats to seconds at the present tempo, counted from the start of the project: 6
    // beats at 120 are 3 s. An earlier tempo leaves no trace in this time.
    out.seconds = static_cast<double>(ticks) / kTicksPerBeat * 60.0 / model.project.tempo;
    return out;
}

// --- Control bar: behaviour --------------------------------------------------------------------

std::optional<AXError> SimulatedLogicPro::Impl::transportAction(const std::string& key, const std::string& action) {
    // Nothing is returned for a key this function does not handle, here and at the end; a handled
    // key returns a result. The action's name matters just for the tempo slider and the
    // display-mode items.
    if (!startsWith(key, "controlbar/")) return std::nullopt;
    auto& tr = model.transport;
    if (key == "controlbar/play") {
        // The check box toggles: pressing it while lit stops the transport.
        if (tr.playing && !tr.paused) stopPlaying();
        else startPlaying();
        return AXError::success;
    }
    if (key == "controlbar/stop") {
        // The first press halts in place, also from pause, since playing stays true then. A press
        // while stopped goes back to 1.1.1.1.
        if (tr.playing) stopPlaying();
        else {
            tr.recording = false;
            tr.paused = false;
            setPosition(0);
        }
        return AXError::success;
    }
    if (key == "controlbar/record") {
        // Pressing Record again ends the recording but leaves the transport playing. Starting a
        // recording also starts a stopped transport or resumes a paused one.
        if (tr.recording) {
            tr.recording = false;
        } else {
            tr.recording = true;
            startPlaying();
        }
        return AXError::success;
    }
    if (key == "controlbar/cycle") return toggle(tr.cycle);
    if (key == "controlbar/metronome") return toggle(tr.metronome);
    if (key == "controlbar/countin") return toggle(tr.countIn);
    if (key == "controlbar/autopunch") return toggle(tr.autopunch);
    if (key == "controlbar/mixer") return toggle(model.windows.mixer);
    if (key == "controlbar/rewind" || key == "controlbar/forward") {
        settlePlayhead();
        BarPosition p = barPositionAt(currentTicks(), model.project.signature);
        long long bar = key == "controlbar/rewind" ? std::max(1LL, p.bar - (p.beat == 1 && p.division == 1 && p.tick == 1 ? 1 : 0))
                                                    : p.bar + 1;
        setPosition(ticksOf(std::to_string(bar) + ".1.1.1", model.project.signature));
        return AXError::success;
    }
    if (key == "controlbar/tempo") {
        // Logic Pro's tempo slider steps ten beats per minute at a time.
        double step = action == "AXIncrement" ? 10 : -10;
        settlePlayhead();
        // Rounds to a whole tempo before stepping, so 118.4 goes up to 128, and holds the result
        // within 5 to 990, the range the slider shows and transportWrite accepts.
        model.project.tempo = std::clamp(std::round(model.project.tempo) + step, 5.0, 990.0);
        model.project.dirty = true;
        return AXError::success;
    }
    if (key == "controlbar/displaymode") {
        model.ui.displayMenuOpen = true;
        return AXError::success;
    }
    // An action on the menu itself, not on one of its items, closes it and keeps the mode.
    if (key == "controlbar/displaymode/menu") {
        model.ui.displayMenuOpen = false;
        return AXError::success;
    }
    if (startsWith(key, "controlbar/displaymode/menu/")) {
        if (action == "AXCancel") {
            model.ui.displayMenuOpen = false;
            return AXError::success;
        }
        // The rest of the key is the item's English title, because addMenu builds item keys from
        // titles and not from the translated text. renderControlBar relies on this when it
        // compares the mode with "Beats".
        model.ui.displayMode = key.substr(std::string("controlbar/displaymode/menu/").size());
        model.ui.displayMenuOpen = false;
        return AXError::success;
    }
    return std::nullopt;
}

std::optional<AXError> SimulatedLogicPro::Impl::transportWrite(const std::string& key, const std::string& attribute,
                                                               const AXValue& value) {
    if (key == "controlbar/tempo") {
        auto v = value.number();
        // Phrased as "not within the range" so that NaN is refused too.
        if (!v || !(*v >= 5.0 && *v <= 990.0)) return AXError::illegalArgument;
        settlePlayhead();
        model.project.tempo = *v;
        model.project.dirty = true;
        return AXError::success;
    }
    if (key == "controlbar/position/bar" || key == "controlbar/position/beat") {
        auto v = value.integer();
        if (!v || *v < 1) return AXError::illegalArgument;
        settlePlayhead();
        BarPosition p = barPositionAt(currentTicks(), model.project.signature);
        if (key == "controlbar/position/bar") p.bar = *v;
        else {
            // Refused here because ticksOf would carry the extra beat into the next bar: beat 5 of
            // bar 3 in 4/4 would land on 4.1.
            if (*v > beatsPerBar(model.project.signature)) return AXError::illegalArgument;
            p.beat = *v;
        }
        setPosition(ticksOf(positionText(p), model.project.signature));
        return AXError::success;
    }
    return std::nullopt;
}

// The values that follow the running playhead, read live.
std::optional<AXValue> SimulatedLogicPro::Impl::transportValue(const std::string& key) const {
    // Computed from the clock at each call, without settling anything. The keys below are the ones
    // renderControlBar marks as dynamic, and the two lists have to stay in step.
    PlayheadParts p = playhead();
    if (key == "controlbar/position/bar") return AXValue(static_cast<double>(p.bar));
    if (key == "controlbar/position/beat") return AXValue(static_cast<double>(p.beat));
    if (key == "controlbar/position/division") return AXValue(static_cast<double>(p.division));
    if (key == "controlbar/position/tick") return AXValue(static_cast<double>(p.tick));
    if (key == "controlbar/time") return AXValue(formatClockTime(p.seconds));
    return std::nullopt;
}

// An open display-mode menu takes every key; Escape and Return close it.
bool SimulatedLogicPro::Impl::displayMenuTakesKey(const platform::KeyboardEvent& k) {
    if (!model.ui.displayMenuOpen) return false;
    // Return closes the menu without choosing an item. Other keys change nothing but still count
    // as taken, so the result is true for each key while the menu is open.
    if (k.virtualKey == platform::keycode::escape || isReturnKey(k)) model.ui.displayMenuOpen = false;
    return true;
}

// --- Control bar: rendering ---------------------------------------------------------------------

void renderControlBar(ViewBuilder& b, const Model& m) {
    const std::string cb = "controlbar";
    NodeSpec& bar = b.add(cb, "AXGroup", rect(0, 52, kScreenWidth, 56));
    bar.attributes["AXDescription"] = AXValue(b.L("Control Bar"));
    b.child("main", cb);
    const double y = 62;
    button(b, cb, "controlbar/rewind", "Rewind", rect(10, y, 28, 28));
    button(b, cb, "controlbar/forward", "Forward", rect(40, y, 28, 28));
    button(b, cb, "controlbar/stop", "Stop", rect(70, y, 28, 28));
    checkBox(b, cb, "controlbar/play", "Play", m.transport.playing, rect(100, y, 28, 28));
    checkBox(b, cb, "controlbar/record", "Record", m.transport.recording, rect(130, y, 28, 28));
    checkBox(b, cb, "controlbar/cycle", "Cycle", m.transport.cycle, rect(170, y, 28, 28));
    slider(b, cb, "controlbar/tempo", "Tempo", m.project.tempo, 5, 990, rect(220, y, 60, 28), true);
    renderLocatorFields(b, m, cb);

    NodeSpec& pos = b.add("controlbar/position", "AXGroup", rect(300, 56, 200, 48));
    pos.attributes["AXDescription"] = AXValue(b.L("Playhead Position"));
    b.child(cb, "controlbar/position");
    // Bar and beat are drawn in each display mode, division and tick in "Beats" alone. Those two
    // are not settable, which matches transportWrite having no case for them.
    const bool beats = m.ui.displayMode == "Beats";
    const auto& ph = b.ctx.playhead;
    slider(b, "controlbar/position", "controlbar/position/bar", "Bar", ph.bar, 1, 9999, rect(305, y, 40, 28), true);
    slider(b, "controlbar/position", "controlbar/position/beat", "Beat", ph.beat, 1, 16, rect(350, y, 30, 28), true);
    b.node("controlbar/position/bar").dynamic = {"AXValue"};
    b.node("controlbar/position/beat").dynamic = {"AXValue"};
    if (beats) {
        slider(b, "controlbar/position", "controlbar/position/division", "Division", ph.division, 1, 16,
               rect(385, y, 30, 28), false);
        slider(b, "controlbar/position", "controlbar/position/tick", "Tick", ph.tick, 1, 240, rect(420, y, 40, 28),
               false);
        b.node("controlbar/position/division").dynamic = {"AXValue"};
        b.node("controlbar/position/tick").dynamic = {"AXValue"};
    }
    NodeSpec& time = b.add("controlbar/time", "AXStaticText", rect(520, y, 120, 28));
    time.attributes["AXValue"] = AXValue(formatClockTime(ph.seconds));
    time.dynamic = {"AXValue"};
    b.child(cb, "controlbar/time");

    NodeSpec& key = b.add("controlbar/keysignature", "AXPopUpButton", rect(660, y, 100, 28));
    key.attributes["AXDescription"] = AXValue(b.L("Key Signature"));
    key.attributes["AXValue"] = AXValue(b.L(m.project.keySignature));
    b.child(cb, "controlbar/keysignature");

    NodeSpec& mode = b.add("controlbar/displaymode", "AXPopUpButton", rect(780, y, 120, 28));
    mode.attributes["AXDescription"] = AXValue(b.L("Display Mode"));
    // The mode is stored by its English title and translated just for display, so comparisons with
    // it do not depend on the interface language.
    mode.attributes["AXValue"] = AXValue(b.L(m.ui.displayMode));
    mode.actions = {"AXPress", "AXShowMenu"};
    b.child(cb, "controlbar/displaymode");
    if (m.ui.displayMenuOpen) {
        std::vector<MenuEntry> items;
        for (const auto& title : displayModes()) items.push_back({title, true, title == m.ui.displayMode});
        addMenu(b, "controlbar/displaymode", "controlbar/displaymode/menu", items, 780, y + 28);
    }
    checkBox(b, cb, "controlbar/metronome", "Metronome", m.transport.metronome, rect(920, y, 28, 28));
    checkBox(b, cb, "controlbar/countin", "Count In", m.transport.countIn, rect(950, y, 28, 28));
    checkBox(b, cb, "controlbar/autopunch", "Autopunch", m.transport.autopunch, rect(980, y, 28, 28));
    checkBox(b, cb, "controlbar/mixer", "Mixer", m.windows.mixer, rect(1400, y, 28, 28));
}

// --- AppleScript's transport verbs --------------------------------------------------------------

void SimulatedLogicPro::transportCommand(std::string_view command) {
    // Held for the whole command, so the checks, the change and the new render happen under one
    // lock.
    std::lock_guard lock(impl_->mutex);
    if (!impl_->model.application.running || !impl_->model.project.open) return;
    if (impl_->ignoresPress("controlbar/" + std::string(command))) return;
    // Play starts the transport directly because a press on the Play check box toggles: a second
    // "play" would stop it. Stop and record go in as presses, so "stop" on a stopped transport
    // returns to the start and "record" during a recording ends it.
    if (command == "play") impl_->startPlaying();
    else if (command == "stop") impl_->applyAction("controlbar/stop", "AXPress");
    else if (command == "record") impl_->applyAction("controlbar/record", "AXPress");
    impl_->render();
}

} // namespace corvane::simlogic
