/*
 * Carries surface feedback from a receive callback to a cache of surface state. The ingress is a
 * bounded queue between threads: sinks push or count drops under one lock, and a consumer loops on
 * next, applies the event, then calls done, which lets waitIdle see that work has settled. The
 * parser sorts each message by whether its target depends on the shown bank. Bank-independent
 * messages are applied at once, while strip messages pass through a queue emptied by one thread at
 * a time, or are held between holdStripMessages and placeHeldStripMessages.
 */
#include "Corvane/Channels/Mackie/MCUFeedback.hpp"

#include <cmath>

namespace corvane {

// None before the first feedback. Anything under one millisecond, including a time earlier than
// the last feedback, counts as 0, and fractions are cut off: 1.9 ms gives 1.
std::optional<std::int64_t> MCUConnectionRecord::millisecondsSinceLastFeedback(Date at) const {
    if (!lastFeedbackAt)
        return std::nullopt;
    const auto ms = std::chrono::duration<double, std::milli>(at - *lastFeedbackAt).count();
    if (ms < 1.0)
        return 0;
    return static_cast<std::int64_t>(std::trunc(ms));
}

// MARK: - Ingress

MCUFeedbackIngress::MCUFeedbackIngress(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

// On a full buffer the oldest event makes room for the new one, so the newest survive. That drop
// then ends the flow through recordIngressDrop, which takes the same non-recursive mutex and so
// has to be called after the guard is gone.
void MCUFeedbackIngress::yield(const MIDIFeedbackEvent& event) {
    bool dropped = false;
    {
        std::lock_guard guard(lock_);
        if (finished_) {
            dropped = true;
        } else {
            // The capacity is at least 1, so a full buffer has a front to pop.
            if (buffer_.size() >= capacity_) {
                buffer_.pop_front();
                dropped = true;
            }
            buffer_.push_back(event);
        }
    }
    changed_.notify_all();
    if (dropped)
        recordIngressDrop(1);
}

// Only the drop that finds the state active moves it to overflowed and finishes the flow; later
// ones just add to the count. Once stopped, drops are no longer counted.
void MCUFeedbackIngress::recordIngressDrop(std::int64_t count) {
    if (count <= 0)
        return;
    bool wasActive = false;
    {
        std::lock_guard guard(lock_);
        if (counters_.state == State::stopped)
            return;
        wasActive = counters_.state == State::active;
        if (wasActive)
            counters_.state = State::overflowed;
        counters_.droppedEventCount += static_cast<std::uint64_t>(count); // wraps
    }
    if (wasActive)
        finish();
}

// Adds to both counters, so the budget count is also part of the total. Unlike recordIngressDrop
// it leaves the state alone and does not finish the flow.
void MCUFeedbackIngress::recordCallbackWorkBudgetDrop(std::int64_t count) {
    if (count <= 0)
        return;
    std::lock_guard guard(lock_);
    if (counters_.state == State::stopped)
        return;
    counters_.droppedEventCount += static_cast<std::uint64_t>(count);
    counters_.callbackWorkBudgetDroppedEventCount += static_cast<std::uint64_t>(count);
}

void MCUFeedbackIngress::stop() {
    {
        std::lock_guard guard(lock_);
        // An overflow stays visible after a stop: the state changes only from active.
        if (counters_.state == State::active)
            counters_.state = State::stopped;
        // The lock is released before finish sets its flag, so yield can still buffer an event in
        // between. This flag keeps next from handing it out and waitIdle from waiting on it.
        discard_ = true;
        buffer_.clear();
    }
    finish();
}

void MCUFeedbackIngress::finish() {
    {
        std::lock_guard guard(lock_);
        finished_ = true;
    }
    changed_.notify_all();
}

MCUFeedbackIngress::Counters MCUFeedbackIngress::counters() const {
    std::lock_guard guard(lock_);
    return counters_;
}

// Asking for the next event also gives up the one in hand, so waiters are woken before this call
// blocks. After a finish without a stop, the buffered events still come out one by one before none
// is returned.
std::optional<MIDIFeedbackEvent> MCUFeedbackIngress::next() {
    std::unique_lock guard(lock_);
    inHand_ = false;
    changed_.notify_all();
    changed_.wait(guard, [&] { return !buffer_.empty() || finished_; });
    if (buffer_.empty() || discard_)
        return std::nullopt;
    auto event = std::move(buffer_.front());
    buffer_.pop_front();
    inHand_ = true;
    return event;
}

void MCUFeedbackIngress::done() {
    {
        std::lock_guard guard(lock_);
        inHand_ = false;
    }
    changed_.notify_all();
}

// The event in hand counts as pending because it has left the buffer but may not yet be applied.
bool MCUFeedbackIngress::waitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return (buffer_.empty() || discard_) && !inHand_; });
}

// MARK: - Parser

MCUFeedbackParser::MCUFeedbackParser(std::shared_ptr<MCUSurfaceState> surface)
    : surface_(std::move(surface)) {}

void MCUFeedbackParser::setBankOffsetProvider(std::function<int()> provider) {
    std::lock_guard guard(mutex_);
    bankOffsetProvider_ = std::move(provider);
}

// The centre is 6, with five steps above it and a divisor of 6 below: position 1 gives about
// -0.83, 5 about -0.17, and 11 gives 1.0.
std::optional<double> MCUFeedbackParser::panFromRingPosition(int p) {
    if (p <= 0 || p > 11)
        return std::nullopt;
    if (p < 6)
        return (p - 6) / 6.0;
    if (p == 6)
        return 0.0;
    return (p - 6) / 5.0;
}

namespace {

// The messages whose target depends on the bank: per-strip buttons, V-Pot rings and strip faders.
bool isStripMessage(const std::vector<std::uint8_t>& b) {
    // A message too short to name its target is not queued; place then ignores it, since its
    // channel message branches need three bytes.
    if (b.size() < 3)
        return false;
    const std::uint8_t kind = b[0] & 0xF0;
    if (kind == 0x90 || kind == 0x80) {
        // parseButtonMessage accepts only status 0x90, so the channel is removed and a note-off
        // becomes a note-on with velocity 0.
        const std::uint8_t bytes[3] = {0x90, b[1], kind == 0x80 ? std::uint8_t{0} : b[2]};
        auto button = MCUProtocol::parseButtonMessage(bytes);
        return button && MCUProtocol::isPerStrip(button->function);
    }
    if (kind == 0xB0)
        return true;
    return kind == 0xE0 && (b[0] & 0x0F) != MCUProtocol::masterStrip;
}

} // namespace

void MCUFeedbackParser::handle(const MIDIFeedbackEvent& event) {
    // Noted before any check, so even an empty or unknown message counts as feedback.
    surface_->noteFeedback();
    const auto& b = event.bytes;
    if (b.empty())
        return;
    if (!isStripMessage(b)) {
        place(b, 0);
        return;
    }
    std::function<int()> provider;
    {
        std::lock_guard guard(mutex_);
        if (holding_) {
            held_.push_back(b);
            return;
        }
        provider = bankOffsetProvider_;
    }
    // The provider runs on a copy with the mutex free, so it may call back into the parser without
    // deadlock. It answers in banks of eight strips: bank 2 gives offset 16.
    const int offset = provider ? provider() * 8 : 0;
    {
        // Messages still waiting to be placed go first: this one takes its turn behind them, and
        // whoever is placing them places it too.
        std::lock_guard guard(mutex_);
        queued_.push_back({b, offset});
        if (draining_)
            return;
        draining_ = true;
    }
    drainQueued();
}

void MCUFeedbackParser::holdStripMessages() {
    std::lock_guard guard(mutex_);
    holding_ = true;
}

void MCUFeedbackParser::placeHeldStripMessages(int bank) {
    {
        std::lock_guard guard(mutex_);
        // Ending the hold and moving the held messages happen under one lock, so a strip message
        // arriving afterwards queues behind them. With bank 1, a held message for strip 3 lands on
        // index 11.
        holding_ = false;
        for (auto& bytes : held_)
            queued_.push_back({std::move(bytes), bank * 8});
        held_.clear();
        if (draining_ || queued_.empty())
            return;
        draining_ = true;
    }
    drainQueued();
}

void MCUFeedbackParser::drainQueued() {
    while (true) {
        Placement next;
        {
            std::lock_guard guard(mutex_);
            if (queued_.empty()) {
                // Cleared under the same lock that found the queue empty. Otherwise a message
                // queued in between would see a drain running and be left behind.
                draining_ = false;
                return;
            }
            next = std::move(queued_.front());
            queued_.pop_front();
        }
        place(next.bytes, next.offsetTracks);
    }
}

// Needs at least one byte, which handle ensures before anything is placed, queued or held.
void MCUFeedbackParser::place(const std::vector<std::uint8_t>& b, int offset) {
    const std::uint8_t status = b[0];
    const std::uint8_t kind = status & 0xF0;
    if (kind == 0x90 && b.size() >= 3) {
        const std::uint8_t bytes[3] = {0x90, b[1], b[2]};
        if (auto button = MCUProtocol::parseButtonMessage(bytes))
            applyButton(button->function, button->strip, button->on, offset);
    } else if (kind == 0x80 && b.size() >= 3) {
        const std::uint8_t bytes[3] = {0x90, b[1], 0x00};
        if (auto button = MCUProtocol::parseButtonMessage(bytes))
            applyButton(button->function, button->strip, button->on, offset);
    } else if (kind == 0xB0 && b.size() >= 3) {
        auto ring = MCUProtocol::decodeVPotRing(b[1], b[2]);
        if (!ring)
            return;
        if (auto pan = panFromRingPosition(ring->position))
            surface_->updateStripPan(ring->strip + offset, *pan);
    } else if (kind == 0xE0 && b.size() >= 3) {
        const int channel = status & 0x0F;
        // Two 7-bit halves, low one first: 0x7F 0x7F is 16383 and gives 1.0, while 0x00 0x40 is
        // 8192 and gives about 0.5.
        const double value = static_cast<double>(b[1] | (b[2] << 7)) / 16383.0;
        if (channel == MCUProtocol::masterStrip)
            surface_->updateMasterVolume(value);
        else
            surface_->updateStripVolume(channel + offset, value);
    } else if (status == 0xF0) {
        if (auto lcd = MCUProtocol::parseLCDMessage(b))
            surface_->writeDisplay(!lcd->lowerRow, lcd->text, lcd->offset);
    }
}

// Only select and solo reach the surface state; other functions have no effect here. The bank
// offset is added for per-strip functions alone.
void MCUFeedbackParser::applyButton(MCUProtocol::ButtonFunction function, int strip, bool on,
                                    int offsetTracks) {
    using F = MCUProtocol::ButtonFunction;
    const std::int64_t index = MCUProtocol::isPerStrip(function) ? strip + offsetTracks : strip;
    if (function == F::select) {
        if (on)
            surface_->markSelectedTrack(index);
        else
            surface_->deselectTrack(index);
    } else if (function == F::solo) {
        surface_->setTrackSoloed(index, on);
    }
}

} // namespace corvane
