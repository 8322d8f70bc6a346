#pragma once

#include <array>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The seven ways of reaching Logic Pro. The raw text is the channel's name everywhere it is written.
enum class ChannelID { coreMIDI, accessibility, cgEvent, appleScript, mcu, midiKeyCommands, scripter };

inline constexpr std::array<ChannelID, 7> allChannelIDs{
    ChannelID::coreMIDI, ChannelID::accessibility, ChannelID::cgEvent,         ChannelID::appleScript,
    ChannelID::mcu,      ChannelID::midiKeyCommands, ChannelID::scripter};

std::string_view rawValue(ChannelID id);
// Exact, case-sensitive match of one of the seven raw texts.
std::optional<ChannelID> channelIDFromRaw(std::string_view raw);
// Orders by raw text (code points), the order of sorted channel lists in reports.
bool channelIDRawLessThan(ChannelID a, ChannelID b);

// The answer of one execution: the text is the whole answer body (usually a result envelope).
struct ChannelResult {
    enum class Kind { success, error };
    Kind kind = Kind::error;
    std::string text;

    static ChannelResult success(std::string text) { return {Kind::success, std::move(text)}; }
    static ChannelResult error(std::string text) { return {Kind::error, std::move(text)}; }
    bool isSuccess() const { return kind == Kind::success; }
    bool operator==(const ChannelResult&) const = default;
};

enum class ChannelVerificationStatus { runtimeReady, manualValidationRequired, unavailable };

std::string_view rawValue(ChannelVerificationStatus status);
// Only the snake_case raw texts are accepted, not the case names.
std::optional<ChannelVerificationStatus> channelVerificationStatusFromRaw(std::string_view raw);

struct ChannelHealth {
    bool available = false;
    std::optional<double> latencyMs;
    std::string detail;
    ChannelVerificationStatus verificationStatus = ChannelVerificationStatus::unavailable;

    // What the health report calls "ready".
    bool ready() const { return available && verificationStatus == ChannelVerificationStatus::runtimeReady; }
    bool operator==(const ChannelHealth&) const = default;
};

// Parameters arrive as texts; each channel parses what it needs.
using ChannelParams = std::map<std::string, std::string>;

// A start failure carries the error's plain description.
struct ChannelStartError {
    std::string description;
};

// Every channel is an actor: implementations serialise their own state behind one mutex and never hold it
// across calls into other components. None of these calls throws.
class Channel {
public:
    virtual ~Channel() = default;
    virtual ChannelID id() const = 0;
    virtual std::expected<void, ChannelStartError> start() = 0;
    virtual void stop() = 0;
    virtual ChannelResult execute(const std::string& operation, const ChannelParams& params) = 0;
    virtual ChannelHealth healthCheck() = 0;
};

} // namespace corvane
