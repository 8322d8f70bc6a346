#pragma once

// The road of Logic Pro's feedback to the surface: the bounded ingress between the MIDI receive
// thread and the channel, and the parser that writes each message into the state cache.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Corvane/Channels/Mackie/MCUProtocol.hpp"
#include "Corvane/Channels/Mackie/MCUSurfaceState.hpp"
#include "Corvane/Core/Host/ProductionMIDITransports.hpp" // MIDIFeedbackEvent

namespace corvane {

/// Keeps the newest `capacity` events. The first drop of any event ends the flow for good: what is
/// buffered is still handed out, everything later is counted and dropped. The sinks are called on the
/// receive thread and never wait for the consumer.
class MCUFeedbackIngress {
  public:
    enum class State { active, overflowed, stopped };
    struct Counters {
        State state = State::active;
        std::uint64_t droppedEventCount = 0;
        std::uint64_t callbackWorkBudgetDroppedEventCount = 0;
    };

    explicit MCUFeedbackIngress(std::size_t capacity = 256);

    void yield(const MIDIFeedbackEvent& event);
    void recordIngressDrop(std::int64_t count);
    void recordCallbackWorkBudgetDrop(std::int64_t count);
    /// Ends the flow; events still buffered are discarded.
    void stop();
    Counters counters() const;

    /// The consumer's side: the next event (marking it in hand), or none once the flow has ended.
    std::optional<MIDIFeedbackEvent> next();
    /// The event in hand has been applied.
    void done();
    /// Waits until nothing is buffered or in hand; false when `timeout` passed first.
    bool waitIdle(std::chrono::milliseconds timeout) const;

  private:
    void finish();

    const std::size_t capacity_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<MIDIFeedbackEvent> buffer_;
    bool finished_ = false;
    bool discard_ = false;
    bool inHand_ = false;
    Counters counters_;
};

/// Applies each feedback message to the surface state. Strip messages are placed by the bank the
/// surface shows, which `bankOffsetProvider` answers (0 without one). While a bank press is
/// unresolved the surface may be on either bank, so strip messages wait and are placed, in arrival
/// order, once the channel says which bank the press left the surface on.
class MCUFeedbackParser {
  public:
    explicit MCUFeedbackParser(std::shared_ptr<MCUSurfaceState> surface);

    void setBankOffsetProvider(std::function<int()> provider);
    void handle(const MIDIFeedbackEvent& event);
    void applyButton(MCUProtocol::ButtonFunction function, int strip, bool on, int offsetTracks);

    /// From now on strip messages wait (a bank press is about to be sent).
    void holdStripMessages();
    /// Places the waiting strip messages on `bank` and ends the hold.
    void placeHeldStripMessages(int bank);

    /// The pan a V-Pot ring position shows; none for position 0, which lights no LED and says nothing
    /// about where the pan stands.
    static std::optional<double> panFromRingPosition(int position);

  private:
    struct Placement {
        std::vector<std::uint8_t> bytes;
        int offsetTracks = 0;
    };
    void place(const std::vector<std::uint8_t>& bytes, int offsetTracks);
    // Applies queued placements one at a time, in order, without holding the lock across them.
    void drainQueued();

    std::shared_ptr<MCUSurfaceState> surface_;
    mutable std::mutex mutex_;
    std::function<int()> bankOffsetProvider_;
    bool holding_ = false;
    std::vector<std::vector<std::uint8_t>> held_;
    std::deque<Placement> queued_;
    bool draining_ = false;
};

} // namespace corvane
