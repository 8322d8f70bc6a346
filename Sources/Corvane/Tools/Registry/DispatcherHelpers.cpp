/*
 * Reads loosely typed JSON parameters for the tool dispatchers and inspects the JSON text of their
 * results. The string and number readers accept one parameter under several names and treat
 * conflicting values as no answer. The result helpers parse the text as an object and look at its
 * "verified" member; text that is not an object gives nothing, false or an empty object instead of
 * an exception.
 */
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Registry/OperationRegistry.hpp"

namespace corvane {

namespace {

using nlohmann::json;

// A present value converted to text the way the string reader takes it; nothing for skipped kinds.
std::optional<std::string> textOf(const json& value) {
    switch (value.type()) {
    case json::value_t::string: return value.get<std::string>();
    case json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    // A float keeps its decimal point, so 2.0 becomes "2.0" while the integer 2 becomes "2", and
    // the string reader sees these as two different values.
    case json::value_t::number_float: return shortestDoubleText(value.get<double>());
    case json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    default: return std::nullopt;
    }
}

// Strings count when their whole text is a number. Booleans do not, although the text conversion
// above accepts them.
std::optional<double> doubleOf(const json& value) {
    switch (value.type()) {
    case json::value_t::number_integer: return static_cast<double>(value.get<std::int64_t>());
    case json::value_t::number_unsigned: return static_cast<double>(value.get<std::uint64_t>());
    case json::value_t::number_float: return value.get<double>();
    case json::value_t::string: return parseCLocaleDouble(value.get_ref<const std::string&>());
    default: return std::nullopt;
    }
}

// A member reads as a boolean when it is one, or a number equal to 0 or 1.
std::optional<bool> booleanMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_number()) {
        double number = it->get<double>();
        if (number == 0) return false;
        if (number == 1) return true;
    }
    return std::nullopt;
}

} // namespace

std::optional<double> parseCLocaleDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    char first = text.front();
    // strtod would skip leading white space, so it is refused here. The range from tab to carriage
    // return covers the remaining C white space characters.
    if (first == '\0' || first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    // Created once and kept for the life of the process. The fixed C locale keeps "." as the
    // decimal separator whatever locale the process runs in.
    static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale);
    // The whole text must be consumed: "12ms" stops at the "m" and is refused, as is text with a
    // trailing space or an embedded NUL. "inf" and "nan" do parse, and a number too large becomes
    // infinite, so callers that need a finite value must check for it.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

std::string shortestDoubleText(double value) {
    std::array<char, 64> buffer{};
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    double magnitude = std::fabs(value);
    // Plain notation is used for zero and for magnitudes from 0.0001 up to, but not including, 2
    // to the power of 53. So 3 is first written as "3" and then becomes "3.0", while 0.00001 comes
    // out as "1e-05".
    bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < 9007199254740992.0);
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    std::string text(buffer.data(), end);
    if (plain && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string readAliasedStringParam(const json& params, const std::vector<std::string>& aliases,
                                   const std::string& defaultText) {
    if (!params.is_object()) return defaultText;
    std::optional<std::string> first;
    for (const auto& alias : aliases) {
        auto it = params.find(alias);
        if (it == params.end()) continue;
        auto text = textOf(*it);
        // A null, array or object is passed over as if the alias were absent, whereas the number
        // readers below give up on a value they cannot read.
        if (!text) continue;
        // Later aliases must agree with the first. If one holds "A" and another "B", the default
        // is returned and neither value wins.
        if (!first) {
            first = std::move(text);
        } else if (*first != *text) {
            return defaultText;
        }
    }
    return first.value_or(defaultText);
}

std::optional<double> readAliasedDoubleParam(const json& params, const std::vector<std::string>& aliases) {
    if (!params.is_object()) return std::nullopt;
    std::optional<double> first;
    for (const auto& alias : aliases) {
        auto it = params.find(alias);
        if (it == params.end()) continue;
        auto value = doubleOf(*it);
        // One unreadable or non-finite value refuses the parameter, even when another alias holds
        // a good number.
        if (!value || !std::isfinite(*value)) return std::nullopt;
        // The comparison comes after conversion, so 120, 120.0 and "120" under different aliases
        // agree.
        if (!first) {
            first = value;
        } else if (*first != *value) {
            return std::nullopt;
        }
    }
    return first;
}

// Follows the rules of the double reader: an unreadable value or a disagreement between aliases
// gives nothing.
std::optional<std::int64_t> readAliasedIntParam(const json& params, const std::vector<std::string>& aliases) {
    if (!params.is_object()) return std::nullopt;
    std::optional<std::int64_t> first;
    for (const auto& alias : aliases) {
        auto it = params.find(alias);
        if (it == params.end()) continue;
        auto value = intFromParamValue(*it);
        if (!value) return std::nullopt;
        if (!first) {
            first = value;
        } else if (*first != *value) {
            return std::nullopt;
        }
    }
    return first;
}

std::optional<bool> readAliasedBoolParam(const json& params, const std::vector<std::string>& aliases) {
    if (!params.is_object()) return std::nullopt;
    // The first alias present decides, and later ones are not compared. If it holds null, the
    // search ends with nothing even when a later alias is true.
    for (const auto& alias : aliases) {
        auto it = params.find(alias);
        if (it == params.end()) continue;
        if (it->is_boolean()) return it->get<bool>();
        // Only the integers 0 and 1 count. A float 1.0 gives nothing here, although the "verified"
        // check on results accepts it.
        if (it->is_number_integer()) {
            auto number = it->get<std::int64_t>();
            if (number == 0) return false;
            if (number == 1) return true;
            return std::nullopt;
        }
        if (it->is_string()) {
            std::string lower = it->get<std::string>();
            // The cast is required because tolower is undefined for negative char values, which
            // bytes outside ASCII can have.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "true" || lower == "1" || lower == "yes") return true;
            if (lower == "false" || lower == "0" || lower == "no") return false;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Converts nothing: 1, "true" and null are all invalid. The default-constructed result stands for
// an absent key, so a caller can tell a missing flag from a malformed one.
LiteralBoolRead readLiteralBoolParam(const json& params, const std::string& key) {
    if (!params.is_object()) return {};
    auto it = params.find(key);
    if (it == params.end()) return {};
    if (it->is_boolean()) return {LiteralBoolRead::Kind::value, it->get<bool>(), {}};
    return {LiteralBoolRead::Kind::invalid, false, "'" + key + "' must be a literal boolean true or false"};
}

std::optional<std::string> confirmationRequiredResult(std::string_view command) {
    const auto* spec = OperationRegistry::findSpec("logic_project", command);
    // Nothing comes back both for an unregistered command and for one whose policy is neither L2
    // nor L3, so an empty answer does not show that the command exists.
    if (spec == nullptr) return std::nullopt;
    if (spec->confirmation != ConfirmationPolicy::l2 && spec->confirmation != ConfirmationPolicy::l3) return std::nullopt;
    std::string name(command);
    json object = {
        {"status", "confirmation_required"},
        {"command", name},
        {"level", spec->confirmation == ConfirmationPolicy::l2 ? "L2" : "L3"},
        {"message", "This operation may change project state or cause data loss."},
        {"confirm_command", "logic_project(\"" + name + "\", {confirmed: true})"},
        {"success", false},
        {"write_attempted", false},
    };
    return HonestContract::encodeFields(object);
}

ToolResult routeAsToolResult(ChannelRouter& router, const std::string& operation, const ChannelParams& params) {
    auto answer = router.route(operation, params);
    return makeToolResult(std::move(answer.text), !answer.isSuccess());
}

// Looks at the structured content and needs a JSON boolean; a 1 counts only in the check on result
// text further down.
bool toolResultReportsVerified(const ToolResult& result) {
    if (result.isError || !result.structuredContent || !result.structuredContent->is_object()) return false;
    auto it = result.structuredContent->find("verified");
    return it != result.structuredContent->end() && it->is_boolean() && it->get<bool>();
}

std::optional<json> parseJSONObject(std::string_view text) {
    // The last argument turns exceptions off, so malformed text yields a discarded value. Valid
    // JSON that is not an object, such as an array, is refused along with it.
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

const std::vector<std::string>& resultEnvelopeKeys() {
    static const std::vector<std::string> keys = {"success", "verified", "reason", "error", "state", "hc_schema"};
    return keys;
}

// Drops the envelope keys and keeps the rest: {"verified": true, "tempo": 120} becomes {"tempo":
// 120}. An empty object can mean unreadable text or an envelope with nothing else in it.
json extractResultPayload(std::string_view text) {
    auto object = parseJSONObject(text);
    if (!object) return json::object();
    for (const auto& key : resultEnvelopeKeys()) object->erase(key);
    return *object;
}

bool resultReportsVerified(std::string_view text, bool alreadyFailed) {
    if (alreadyFailed) return false;
    auto object = parseJSONObject(text);
    if (!object) return false;
    return booleanMember(*object, "verified").value_or(false);
}

// Not the opposite of the check above: a result with no readable "verified" member is neither
// verified nor unverified.
bool resultReportsUnverified(std::string_view text, bool alreadyFailed) {
    if (alreadyFailed) return false;
    auto object = parseJSONObject(text);
    if (!object) return false;
    auto verified = booleanMember(*object, "verified");
    return verified.has_value() && !*verified;
}

ToolResult makeVerifiedToolResult(std::string text, bool isError) {
    // Must run before the text is moved into the result. A "verified" of false turns the result
    // into an error, while text that says nothing about it keeps the caller's flag.
    bool flagged = isError || resultReportsUnverified(text, isError);
    return makeToolResult(std::move(text), flagged);
}

} // namespace corvane
