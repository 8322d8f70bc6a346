#pragma once
// Logic Pro's side of an installed Mackie Control surface on the port pair "Corvane-MCU-Internal":
// it answers the handshake with a dump (LCD rows, faders, V-Pot rings, LEDs), echoes fader and
// V-Pot moves, lights LEDs, obeys the buttons and moves the eight-strip window (the last bank stops at
// the last strip, so the final step may be short). Tests can delay, drop, silence and burst its
// replies. Delayed replies wait on the application's clock until `pump`.

#include "Platform/MIDI/MIDI.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

class MackiePeer {
  public:
    static constexpr const char* portName = "Corvane-MCU-Internal";

    MackiePeer(std::shared_ptr<SimulatedLogicPro> logic, std::shared_ptr<platform::MIDIServices> midi);
    ~MackiePeer();
    MackiePeer(const MackiePeer&) = delete;
    MackiePeer& operator=(const MackiePeer&) = delete;

    // Creates the peer's client and ports and binds to the surface's source once it exists.
    void attach();

    // A surface that is not installed hears nothing and answers nothing.
    void setInstalled(bool installed);
    // Replies wait this many seconds on the application clock (delivered by `pump`).
    void setReplyDelay(double seconds);
    // The next `count` replies are lost.
    void dropReplies(int count);
    // Answers nothing at all (the surface stays bound but Logic Pro is silent).
    void setSilent(bool silent);
    // Presses of Bank Left/Right change the window but redraw nothing.
    void setBankRedrawSilent(bool silent);
    // Every automation-mode press raises this dialog (an alert Logic Pro may show), or nothing.
    void raiseOnAutomationPress(std::optional<Dialog> dialog);
    // Logic Pro (re)initialises the bound surface: it starts answering and sends its full dump.
    void reinitialise();
    // Delivers the replies whose time has come.
    void pump();
    // `packets` packets of `perPacket` V-Pot ring messages, sent in one event list.
    void burst(std::size_t packets, std::size_t perPacket);
    // Raw feedback bytes, sent as one packet.
    void sendFeedback(std::vector<std::uint8_t> bytes);

    int windowStart() const;
    double masterLevel() const;
    // Every message the surface sent, in order (kept while recording is on; reading it off throws).
    void setRecording(bool on);
    std::vector<std::vector<std::uint8_t>> received() const;

  private:
    struct Reply {
        double due = 0;
        std::vector<std::vector<std::uint8_t>> messages;
    };
    void onSurfaceBytes(const std::vector<std::uint8_t>& bytes);
    std::vector<std::vector<std::uint8_t>> handle(const std::vector<std::uint8_t>& message);
    std::vector<std::vector<std::uint8_t>> dump(bool rowsOnly, bool upperOnly);
    void deliver(std::vector<std::vector<std::uint8_t>> messages);
    void sendNow(const std::vector<std::vector<std::uint8_t>>& messages);
    double now() const;

    std::shared_ptr<SimulatedLogicPro> logic_;
    std::shared_ptr<platform::MIDIServices> midi_;

    mutable std::mutex mutex_;
    platform::MIDIClientRef client_ = 0;
    platform::MIDIPortRef input_ = 0;
    platform::MIDIPortRef output_ = 0;
    bool installed_ = true;
    bool silent_ = false;
    bool bankRedrawSilent_ = false;
    std::optional<Dialog> automationAlert_;
    double delay_ = 0;
    int dropCount_ = 0;
    int windowStart_ = 0;
    std::map<std::uint64_t, int> faderPositions_;  // by track id: the 14-bit position last set
    std::map<std::uint64_t, double> panPositions_; // by track id: pan units, unrounded
    int masterPosition_ = 0;
    std::deque<Reply> pending_;
    bool recording_ = false;
    std::vector<std::vector<std::uint8_t>> received_;
};

} // namespace corvane::simlogic
