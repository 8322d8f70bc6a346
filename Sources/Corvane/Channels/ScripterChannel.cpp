/*
 * Validates a plug-in parameter request, turns it into a three-byte control change and passes that
 * to the injected transport. Number parsing is strict and locale-independent, so malformed text is
 * refused before a byte is sent. Because nothing can be read back, a successful send is still
 * reported as unverified, with the sent values as evidence. Health likewise depends on the
 * transport status and then on the operator's approval, which is asked for anew at each health
 * check.
 */
#include "Corvane/Channels/ScripterChannel.hpp"

#include "Corvane/Channels/ChannelsLog.hpp"
#include "Corvane/Channels/Envelope.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace corvane {

namespace {
constexpr std::string_view kScripterSubsystem = "scripter";
}

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // std::from_chars takes a minus but no plus, so the sign is removed here and a minus is put
    // back before conversion. The digits can then be checked alone, which refuses "+-5".
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    // The minus is converted together with the digits, because the smallest 64-bit value has no
    // positive counterpart to negate.
    std::string signedDigits = (negative ? "-" : "") + std::string(digits);
    auto [ptr, ec] = std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    // Digits that exceed 64 bits end here with an error code, so an overflow gives none rather
    // than a clipped number.
    if (ec != std::errc() || ptr != signedDigits.data() + signedDigits.size()) return std::nullopt;
    return value;
}

std::optional<double> parseWholeDouble(std::string_view text) {
    // strtod skips leading white space by itself, so it has to be refused beforehand. The empty
    // test also protects front().
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    std::string owned(text);
    // Created once and kept for the life of the process. Without it a locale with a decimal comma
    // would stop reading "0.5" at the point.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    char* end = nullptr;
    double value = strtod_l(owned.c_str(), &end, cLocale);
    // Trailing characters leave end short of the text's end, so "0.5x" is refused. Texts such as
    // "nan" and "inf" do pass, and execute turns them down in its range test.
    if (end != owned.c_str() + owned.size()) return std::nullopt;
    return value;
}

std::string shortestNumberText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::array<char, 64> buf{};
    auto [ptr, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
    std::string out(buf.data(), ptr);
    // The text "1" becomes "1.0", while "0.5" and "1e+20" already show that they are
    // floating-point and stay as they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

ScripterChannel::ScripterChannel(Transport transport, ApprovalCheck isApproved)
    : transport_(std::move(transport)), isApproved_(std::move(isApproved)) {}

int ScripterChannel::midiValue(double value) {
    // The argument order matters for NaN: max(0.0, NaN) returns its first argument, so NaN becomes
    // 0. For 0.5 the product is 63.5, which rounds to 64.
    double clamped = std::min(1.0, std::max(0.0, value));
    return static_cast<int>(std::round(127.0 * clamped));
}

std::expected<void, ChannelStartError> ScripterChannel::start() {
    if (auto started = transport_.start(); !started) return std::unexpected(ChannelStartError{started.error()});
    auto status = transport_.status();
    channelLog(ChannelLogLevel::info, kScripterSubsystem, "Scripter channel started (CC 102-119 on CH 16) — " + status.detail);
    return {};
}

void ScripterChannel::stop() { channelLog(ChannelLogLevel::info, kScripterSubsystem, "Scripter channel stopped"); }

ChannelHealth ScripterChannel::healthCheck() {
    auto status = transport_.status();
    if (!status.ready) return {false, std::nullopt, status.detail, ChannelVerificationStatus::unavailable};
    // The approval function may be empty, and calling an empty std::function throws. A missing one
    // therefore counts as not approved.
    if (isApproved_ && isApproved_())
        return {true, std::nullopt, status.detail + ". Scripter insertion approved by operator",
                ChannelVerificationStatus::runtimeReady};
    return {true, std::nullopt,
            status.detail + ". Scripter insertion is not verifiable programmatically. Run `Corvane "
                            "--approve-channel Scripter` after manual validation",
            ChannelVerificationStatus::manualValidationRequired};
}

// The checks run in a fixed order: operation, insert, param, value, then the two ranges. The first
// failure decides the reply, and its extras carry what had been parsed by then.
ChannelResult ScripterChannel::execute(const std::string& operation, const ChannelParams& params) {
    auto refuse = [](std::string_view code, const std::string& hint, const nlohmann::json& extras) {
        return ChannelResult::error(envelope::failure(code, hint, extras));
    };
    auto param = [&](const char* name) -> std::optional<std::string> {
        auto it = params.find(name);
        return it == params.end() ? std::nullopt : std::optional(it->second);
    };

    if (operation != "plugin.set_param" && operation != "mixer.set_plugin_param")
        return refuse("not_implemented", "Scripter only handles plugin.set_param", {{"operation", operation}});

    // An insert that does not read as a number is refused rather than taken as insert 0: the write would
    // otherwise land on a slot the caller did not name.
    std::string insertText = param("insert").value_or("0");
    auto insert = parseDecimalInteger(insertText);
    if (!insert)
        return refuse("invalid_params", "Scripter requires an integer 'insert' (only insert 0 is supported)",
                      {{"operation", operation}});
    if (*insert != 0)
        return refuse("not_implemented", "Scripter only supports insert 0 on the selected track",
                      {{"operation", operation}, {"insert", *insert}});

    auto paramText = param("param");
    auto index = paramText ? parseDecimalInteger(*paramText) : std::nullopt;
    if (!index)
        return refuse("invalid_params", "Scripter requires explicit integer 'param'", {{"operation", operation}});

    auto valueText = param("value");
    auto value = valueText ? parseWholeDouble(*valueText) : std::nullopt;
    if (!value)
        return refuse("invalid_params", "Scripter requires explicit numeric 'value'",
                      {{"operation", operation}, {"param", *index}});

    nlohmann::json base = {{"operation", operation}, {"insert", 0}, {"param", *index}};
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(*value >= 0.0 && *value <= 1.0)) {
        nlohmann::json extras = base;
        // A non-finite number has no JSON form; the hint still names it.
        if (std::isfinite(*value)) extras["requested"] = *value;
        return refuse("invalid_params",
                      "Scripter 'value' must be in 0.0..1.0 (got " + shortestNumberText(*value) + ")", extras);
    }
    // Tested on the 64-bit value before it is narrowed to int, so a huge index cannot wrap into
    // range. Index 17 is the last accepted one and gives controller 102 + 17 = 119.
    if (*index < 0 || *index >= parameterCount)
        return refuse("invalid_params", "Param index out of range (0-17): " + std::to_string(*index), base);

    const int cc = firstController + static_cast<int>(*index);
    const int applied = midiValue(*value);
    std::array<std::uint8_t, 3> bytes{statusByte, static_cast<std::uint8_t>(cc), static_cast<std::uint8_t>(applied)};
    // Filled before the send, so a port failure also reports the controller and value that were
    // attempted.
    nlohmann::json evidence = base;
    evidence["requested"] = *value;
    evidence["cc"] = cc;
    evidence["applied_midi_value"] = applied;

    if (auto sent = transport_.send(bytes); !sent)
        return refuse("port_unavailable",
                      "Failed to send Scripter param " + std::to_string(*index) + ": " + sent.error(), evidence);

    evidence["midi_channel"] = 16;
    evidence["readback_source"] = "scripter_send_only";
    // The track is merely echoed as evidence and does not steer the write, so text that is no
    // integer is left out rather than refused.
    if (auto track = param("track"))
        if (auto t = parseDecimalInteger(*track)) evidence["track"] = *t;
    return ChannelResult::success(envelope::unverified("readback_unavailable", evidence));
}

} // namespace corvane
