#pragma once

// The emulated Mackie Control Universal surface on the internal port pair "Corvane-MCU-Internal":
// fader, pan and master writes proved by Logic Pro's echoes, button presses with track-header
// read-backs, automation modes, and the eight-strip bank window proved through the LCD upper row.
//
// An actor: its fields sit behind one mutex that is never held across a send, a sleep, a read-back
// or a call into the surface state. Banking operations run one at a time under the bank exclusion.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/Mackie/AutomationModalWatch.hpp"
#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/Mackie/MCUFeedback.hpp"
#include "Corvane/Channels/Mackie/MCUProtocol.hpp"
#include "Corvane/Channels/Mackie/MCUSurfaceState.hpp"

namespace corvane {

/// The port pair's transport as the channel uses it.
class MCUTransport {
  public:
    using EventSink = std::function<void(const MIDIFeedbackEvent&)>;
    using DropSink = std::function<void(std::int64_t)>;
    virtual ~MCUTransport() = default;
    virtual std::expected<void, std::string> start(EventSink event, DropSink ingressDrop,
                                                   DropSink budgetDrop) = 0;
    /// Never fails towards the caller: a port that is not started drops the bytes with a warning.
    virtual void send(std::span<const std::uint8_t> bytes) = 0;
    virtual void stop() = 0;
    /// The endpoint census of the port name.
    virtual VirtualMIDIEndpointCensus census(const std::string& name) = 0;
};

enum class MCUAutomationMode { off, read, trim, touch, latch, write };
std::string_view rawValue(MCUAutomationMode mode);

class MCUChannel final : public Channel {
  public:
    static constexpr const char* portName = "Corvane-MCU-Internal";
    static constexpr double faderEchoTolerance = 2.0 / 16383.0;
    static constexpr double panEchoTolerance = 0.1;
    static constexpr double axVolumeTolerance = 0.03;
    static constexpr int vpotTicksPerFullPan = 15;
    /// How long a start waits for Logic Pro's answer to the handshake query.
    static constexpr std::chrono::milliseconds handshakeTimeout{1000};

    struct ValidationFailure {
        std::string hint;
    };

    /// Accessibility read-backs; an absent closure or answer means not readable.
    struct AXReadback {
        std::function<std::optional<double>(std::int64_t)> readVolume;
        std::function<std::optional<double>(std::int64_t)> readPan;
        std::function<std::optional<MCUAutomationMode>(std::int64_t)> readAutomationMode;
        std::function<std::optional<std::int64_t>()> readSelectedTrack;
        std::function<std::optional<bool>(std::int64_t)> readMuted;
        std::function<std::optional<bool>(std::int64_t)> readSoloed;
        std::function<std::optional<bool>(std::int64_t)> readArmed;
        /// The modal reconciler, watched while the automation mode is polled; optional.
        ModalReconcileFunction reconcileModal;
    };

    struct Runtime {
        std::shared_ptr<MCUTransport> transport;
        std::shared_ptr<MCUSurfaceState> surface;
        std::optional<AXReadback> axReadback;
        /// The channel's pause (button read-backs, banking, echo waits); never fails.
        std::function<void(std::chrono::milliseconds)> sleep;
        /// The task's own pause of the automation selection proof.
        std::function<void(std::chrono::milliseconds)> taskSleep;
        /// Reads the process environment (MCU_ECHO_TIMEOUT_MS) at every call.
        std::function<std::optional<std::string>(const std::string&)> environment;
        /// On virtual time no real time passes between a send and the next read, so every read first
        /// waits for the feedback already received to be applied. Live feedback never pauses (meters),
        /// so production polls instead.
        bool settleFeedbackBeforeReads = false;
    };

    explicit MCUChannel(Runtime runtime);
    ~MCUChannel() override;

    ChannelID id() const override { return ChannelID::mcu; }
    std::expected<void, ChannelStartError> start() override;
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    /// Waits until the feedback received so far has been applied (tests and virtual time).
    bool settleFeedback(std::chrono::milliseconds timeout = std::chrono::milliseconds(2000));

    // ---- Services shared by the operations ----
    nlohmann::json connectionEvidence(Date at);
    std::optional<double> waitForFaderEcho(std::int64_t trackIndex, int timeoutMs, std::optional<Date> since,
                                           double target, double tolerance);
    std::optional<double> waitForPanEcho(std::int64_t trackIndex, int timeoutMs, std::optional<Date> since,
                                         double target, double tolerance);
    std::optional<double> waitForMasterEcho(int timeoutMs, Date since, double target, double tolerance);
    int echoTimeoutMs() const;
    void pressButton(MCUProtocol::ButtonFunction function, int strip);

    static std::int64_t requireInteger(const std::optional<std::string>& value, const std::string& key,
                                       std::int64_t min, std::int64_t max, const std::string& op,
                                       const std::string& range);
    static double requireUnitInterval(const std::optional<std::string>& value, const std::string& key,
                                      const std::string& op);
    static double requirePan(const std::optional<std::string>& value, const std::string& op);
    static bool requireBool(const std::optional<std::string>& value, const std::string& key,
                            const std::string& op);
    static std::string requireDirection(const std::optional<std::string>& value, const std::string& op);
    static std::int64_t optionalCount(const std::optional<std::string>& value, const std::string& op);
    static ChannelResult validationFailureResult(const std::string& hint, const std::string& operation);

    // ---- Banking ----
    struct UpperRowRedraw {
        std::string rowBefore;
        std::string finalRow;
        std::uint64_t finalSequence = 0;
        std::int64_t writesObserved = 0;
        bool quiescent = false;
        bool unchanged = true;
        bool moved() const { return writesObserved > 0 && quiescent && !unchanged; }
    };
    enum class BankProbeOutcome { lastBank, fullBank, unresolved };
    struct BankProbe {
        BankProbeOutcome outcome = BankProbeOutcome::unresolved;
        std::vector<std::string> windows;
        std::int64_t writes = 0;
        int netWindowMoves = 0;
    };
    struct BankWalkLeg {
        std::int64_t pressesSent = 0;
        std::int64_t banksMoved = 0;
        bool shortStepMoved = false;
        std::vector<std::string> stepWindows;
        std::int64_t stepsDisambiguated = 0;
        bool probeUnresolved = false;
        int probeWindowMoves = 0;
        bool lastBankProbe = false;
    };
    using StripAction = std::function<ChannelResult(int strip)>;

    static std::vector<std::string> lcdCells(const std::string& row);
    static bool mayBeSlidWindow(const std::string& before, const std::string& after, bool towardRight);
    ChannelResult withBankExclusion(const std::function<ChannelResult()>& body);
    UpperRowRedraw awaitUpperRowRedraw(MCUProtocol::ButtonFunction button);
    BankProbe probeLastBank(const std::string& row);
    BankWalkLeg walkBankLeg(MCUProtocol::ButtonFunction button, std::int64_t count, bool disambiguate);
    BankWalkLeg walkBankBack(MCUProtocol::ButtonFunction button, std::int64_t count);
    ChannelResult withTrackBankExclusive(std::int64_t track, const std::string& operation,
                                         const StripAction& action);
    ChannelResult withTrackBank(std::int64_t track, const std::string& operation, const StripAction& action);

    struct BankState {
        int currentBank = 0;
        bool windowOffsetUnaligned = false;
        int windowBank = 0;
    };
    BankState bankState() const;

  private:
    // Operations
    ChannelResult setVolume(const ChannelParams& params);
    ChannelResult setPan(const ChannelParams& params);
    ChannelResult setMasterVolume(const ChannelParams& params);
    ChannelResult pressTransport(MCUProtocol::TransportCommand command);
    ChannelResult setTrackButton(MCUProtocol::ButtonFunction function, const std::string& operation,
                                 const ChannelParams& params);
    ChannelResult setAutomationMode(const ChannelParams& params);
    ChannelResult bankCommand(const ChannelParams& params);

    nlohmann::json bankWalkEvidence(std::int64_t requested, const BankWalkLeg& walk, const BankWalkLeg& back);
    ChannelResult bankWalkFailure(const std::string& operation, std::int64_t track, int strip,
                                  std::int64_t requested, const BankWalkLeg& walk, const BankWalkLeg& back,
                                  const std::string& reason);
    void walkBookkeeping(int sign, std::int64_t movesMade, const BankWalkLeg& walk, const BankWalkLeg& back);
    void send(std::span<const std::uint8_t> bytes);
    std::optional<double> waitForEcho(const std::function<MCUEchoReading()>& read, int timeoutMs,
                                      std::optional<Date> since, double target, double tolerance);
    void stopFeedback();
    void settleBeforeRead();
    /// Waits, within the handshake timeout, until feedback from Logic Pro has marked the surface connected.
    bool awaitHandshakeReply();
    std::optional<std::string> env(const std::string& name) const;

    Runtime runtime_;
    std::shared_ptr<MCUFeedbackParser> parser_;

    // The actor's state.
    mutable std::mutex mutex_;
    int currentBank_ = 0;
    bool windowOffsetUnaligned_ = false;
    // The bank the window shows as far as resolved presses have gone; strip feedback is placed by it
    // while a walk is under way (the bookkeeping moves only once the walk is over).
    std::shared_ptr<std::atomic<int>> windowBank_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<MCUFeedbackIngress> feedbackIngress_;
    std::thread feedbackThread_;

    // The bank exclusion: a first-come first-served ticket queue.
    std::mutex bankMutex_;
    std::condition_variable bankTurn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t servingTicket_ = 0;
};

} // namespace corvane
