#pragma once

#include "Corvane/Channels/Channel.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// Changes the parameters of a Scripter MIDI FX insert on the selected track by sending control changes
// 102 to 119 on MIDI channel 16. It writes blind, and because the insert cannot be seen from here it counts
// as ready only after an operator approved it on the command line.
class ScripterChannel final : public Channel {
public:
    // The key-command MIDI transport on the "Corvane-Scripter-Internal" virtual source.
    struct Transport {
        struct Status {
            bool ready = false;
            std::string detail;
        };
        std::function<std::expected<void, std::string>()> start;
        std::function<std::expected<void, std::string>(std::span<const std::uint8_t>)> send;
        std::function<Status()> status;
    };
    // Whether the operator approved the Scripter channel (an "approved" record, not a skip); re-read each call.
    using ApprovalCheck = std::function<bool()>;

    static constexpr std::uint8_t statusByte = 0xBF; // control change, MIDI channel 16 (index 15)
    static constexpr int firstController = 102;
    static constexpr int parameterCount = 18;

    ScripterChannel(Transport transport, ApprovalCheck isApproved);

    ChannelID id() const override { return ChannelID::scripter; }
    std::expected<void, ChannelStartError> start() override;
    void stop() override;
    ChannelResult execute(const std::string& operation, const ChannelParams& params) override;
    ChannelHealth healthCheck() override;

    // 127 x value, halves away from zero, the value clamped to 0..1 first.
    static int midiValue(double value);

private:
    Transport transport_;
    ApprovalCheck isApproved_;
};

// Decimal integer with an optional sign and digits only; none otherwise.
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);
// The whole text read as a double in the C locale; no leading blank, no trailing characters.
std::optional<double> parseWholeDouble(std::string_view text);
// The shortest text that reads back as the same number (".0" on whole numbers, "nan", "inf").
std::string shortestNumberText(double value);

} // namespace corvane
