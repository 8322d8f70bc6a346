#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Channels/Channel.hpp"
#include "Corvane/Core/ParamValues.hpp"
#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

class ChannelRouter;

// Parameter readers shared by the tool dispatchers. None throws: an unusable or conflicting value
// reads as nothing (or the caller's default) and the caller words the refusal.

/// Strings as given, integers and numbers as decimal text, booleans as "true"/"false"; other kinds are
/// skipped. Two present aliases that disagree, or none present, give the default.
std::string readAliasedStringParam(const nlohmann::json& params, const std::vector<std::string>& aliases,
                                   const std::string& defaultText);
/// Integers, numbers and C-locale numeric text; anything unusable or a disagreement gives nothing.
std::optional<double> readAliasedDoubleParam(const nlohmann::json& params, const std::vector<std::string>& aliases);
std::optional<std::int64_t> readAliasedIntParam(const nlohmann::json& params, const std::vector<std::string>& aliases);
/// The first present alias decides: booleans, 0/1, and "true"/"1"/"yes"/"false"/"0"/"no" in any case.
std::optional<bool> readAliasedBoolParam(const nlohmann::json& params, const std::vector<std::string>& aliases);

/// Consent and confirmation keys must be literal JSON booleans.
struct LiteralBoolRead {
    enum class Kind { absent, value, invalid };
    Kind kind = Kind::absent;
    bool value = false;
    std::string message;
    friend bool operator==(const LiteralBoolRead&, const LiteralBoolRead&) = default;
};
LiteralBoolRead readLiteralBoolParam(const nlohmann::json& params, const std::string& key);

/// C-locale text of a number that must be consumed whole (no leading blanks, no units).
std::optional<double> parseCLocaleDouble(std::string_view text);
/// The shortest decimal text that reads back to the same double; integral values keep ".0".
std::string shortestDoubleText(double value);

/// The confirmation request of a `logic_project` command whose policy is l2 or l3; nothing otherwise.
/// Nothing has been written when it is answered, so it says "success": false, "write_attempted": false.
std::optional<std::string> confirmationRequiredResult(std::string_view command);

/// Routes and wraps the channel's text: error flag set exactly when the channel answered an error.
ToolResult routeAsToolResult(ChannelRouter& router, const std::string& operation, const ChannelParams& params);
/// Error flag clear and structured content with "verified": true.
bool toolResultReportsVerified(const ToolResult& result);

/// The text's JSON object, or nothing (arrays and everything else give nothing).
std::optional<nlohmann::json> parseJSONObject(std::string_view text);
/// The object without its envelope keys; an empty object for anything that is not an object.
nlohmann::json extractResultPayload(std::string_view text);
bool resultReportsVerified(std::string_view text, bool alreadyFailed);
bool resultReportsUnverified(std::string_view text, bool alreadyFailed);
/// A result whose error flag is also set when the text reports "verified": false.
ToolResult makeVerifiedToolResult(std::string text, bool isError);

/// The keys `extractResultPayload` removes.
const std::vector<std::string>& resultEnvelopeKeys();

} // namespace corvane
