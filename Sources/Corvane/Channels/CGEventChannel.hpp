#pragma once

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Channels/FrontmostGate.hpp"
#include "Corvane/Core/Host/LogicOnScreenWindows.hpp"
#include "Corvane/Core/Host/PostLeafScreenReading.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// Performs Logic Pro operations by pressing Logic Pro's own key commands as synthetic key events addressed to
// its process. Nothing is read back: a success is unverified, and every refusal says whether any event
// reached Logic Pro. Every key passes, in order: a Logic Pro PID, a mapped shortcut, post-event access, the
// frontmost gate, and for plain letter keys the keyboard-layout safety. Go To Position takes the dialog path.
class CGEventChannel final : public Channel {
public:
    using PID = std::int32_t;

    // The evidence dictionary of a keyboard-ownership observation (text or integer values).
    using EvidenceValue = std::variant<std::string, std::int64_t>;
    using EvidenceFields = std::map<std::string, EvidenceValue>;
    struct OwnershipObservation {
        std::string reason; // the observation's reason code, "logic_owns_keyboard" when Logic Pro owns it
        EvidenceFields evidence;
        bool operator==(const OwnershipObservation&) const = default;
    };

    struct ObservedPreparation {
        FrontmostGate::Preparation preparation = FrontmostGate::Preparation::activationRefused;
        std::optional<OwnershipObservation> observation;
    };

    struct InputSourceReading {
        std::optional<std::string> id;
        bool isASCIICapable = false;
    };

    struct Shortcut {
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        bool operator==(const Shortcut&) const = default;
    };

    struct KeyEventSpec {
        enum class Kind { keyDown, keyUp, flagsChanged };
        Kind kind = Kind::keyDown;
        std::uint16_t keyCode = 0;
        std::uint64_t flags = 0;
        bool operator==(const KeyEventSpec&) const = default;
    };

    struct Runtime {
        std::function<bool()> isLogicProRunning;
        std::function<std::optional<PID>()> logicProPID;
        std::function<bool(std::uint16_t keyCode, std::uint64_t flags, PID pid)> postKeyEvent;
        std::function<void(std::uint32_t micros)> sleepMicros;
        std::function<bool()> isLogicFrontmost;
        std::function<bool()> activateLogic;
        std::function<OwnershipObservation()> observeFrontmost; // optional
        std::function<std::optional<InputSourceReading>()> currentInputSource;
        std::function<std::optional<std::string>()> asciiCapableLayoutID;
        std::function<bool(const std::string& id)> selectInputSource;
        std::function<std::optional<std::string>(const std::string& id, std::uint16_t keyCode)> layoutLetter;
        std::function<bool(const std::string& id)> layoutIsEnabled;
        std::uint32_t inputSourceSettleMicros = 100'000;
        std::function<std::optional<WindowList>()> onScreenWindowList;
        std::function<std::optional<PID>()> focusedApplicationPID;
        std::function<bool()> canPostEvents;
        // Every form of the Go To Position dialog's title (canonical first, then the localised ones), asked
        // for when a screen is read: building the forms loads the text normaliser, which a start need not pay.
        std::function<std::vector<std::string>()> goToPositionDialogTitles;
        WindowLevels windowLevels;
    };

    static constexpr std::uint64_t shiftFlag = 0x20000;
    static constexpr std::uint64_t controlFlag = 0x40000;
    static constexpr std::uint64_t optionFlag = 0x80000;
    static constexpr std::uint64_t commandFlag = 0x100000;
    static constexpr std::uint64_t numericPadFlag = 0x200000;
    static constexpr std::uint16_t returnKeyCode = 36;
    static constexpr int goToPositionPollLimit = 30;
    static constexpr std::uint32_t goToPositionPollMicros = 100'000;
    static constexpr std::uint32_t interKeyMicros = 20'000;

    explicit CGEventChannel(Runtime runtime);

    ChannelID id() const override { return ChannelID::cgEvent; }
    std::expected<void, ChannelStartError> start() override;
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    static const std::map<std::string, Shortcut>& shortcuts();
    static const std::map<std::uint16_t, std::string>& letterForKeyCode();
    static bool isPlainLetterKey(const Shortcut& shortcut);
    // The events the key poster creates for one key: down and up with the flags, and a flags-clearing
    // event when a modifier (not the numeric pad alone) is held.
    static std::vector<KeyEventSpec> keyEventSpecs(std::uint16_t keyCode, std::uint64_t flags);

    // The Go To Position keys: opener, one key per character, Return; none for a character without a key.
    static std::optional<std::vector<Shortcut>> goToPositionKeySequence(const std::string& position);

    // Layout choice for a plain letter key under a source that is not ASCII-capable.
    struct LayoutChoice {
        bool switched = false;
        std::string previousID;          // switched
        std::string selectedID;          // switched
        std::string refusalCode;         // refused
        bool selectionAttempted = false; // refused after a selection
        std::optional<InputSourceReading> after;
    };
    LayoutChoice selectLetterLayout(const std::optional<std::string>& previousID, std::uint16_t keyCode);

    // Dialog outcome of the Go To Position opener.
    // The shared post-leaf screen reading (its evidence is the observation this channel reports).
    using ScreenReading = PostLeafScreenReading;
    struct DialogOutcome {
        enum class Kind { opened, openerNotPosted, failed };
        Kind kind = Kind::failed;
        int polls = 0;
        std::string reason;
        bool openerPosted = false;
        std::optional<ScreenReading> reading;
    };
    DialogOutcome openGoToPositionDialog(const Shortcut& opener, PID pid);
    // The number of keys posted before the first failure (all of them when every post succeeded).
    std::size_t typeKeySequence(const std::vector<Shortcut>& keys, PID pid);

private:
    ChannelResult executeShortcut(const std::string& operation, const Shortcut& shortcut, PID pid);
    ChannelResult goToPosition(const ChannelParams& params, PID pid);
    std::optional<ChannelResult> postAccessRefusal(const std::string& operation);
    ObservedPreparation prepareFrontmost();
    ScreenReading readScreen(const std::set<std::int64_t>& baseline, PID pid);

    // Fixed at creation and only read, so the channel needs no lock: nothing here is held while the
    // frontmost gate waits, a key sequence is typed or the dialog is polled, and a health check never
    // waits behind them. Writers reach the channel one at a time through the server's mutation gate.
    const Runtime runtime_;
};

} // namespace corvane
