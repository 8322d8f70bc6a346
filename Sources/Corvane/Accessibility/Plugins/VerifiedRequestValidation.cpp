/*
 * Turns a request's text parameters into typed values or into a finished refusal; the returned
 * variant holds one or the other, and the first failed check decides the answer. The write check
 * looks at presence and number form and leaves the plug-in and parameter names unresolved. The
 * parameter read goes further and settles the plug-in, the catalogue entry, a usable read method
 * and the unit. The state read accepts a single plug-in and, like the parameter read, refuses
 * write inputs.
 */
#include "Corvane/Accessibility/Plugins/VerifiedRequestValidation.hpp"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

namespace corvane::VerifiedPluginRequests {

namespace {

using nlohmann::json;
using HonestContract::FailureError;

// The pointer refers into the map and is valid as long as that entry is. Null means the key is
// absent, which differs from a key with empty text.
const std::string* findRequestParam(const ChannelParams& params, const char* key) {
    auto it = params.find(key);
    return it == params.end() ? nullptr : &it->second;
}

std::string trimmedRequestText(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    auto first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    // For " Gain " the first kept character is at 1 and the last at 4, so 4 characters are taken.
    // The early return above guarantees that a last one exists.
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

std::string lowerRequestText(std::string text) {
    // The cast to unsigned char matters where char is signed: bytes of non-ASCII text would be
    // negative, and std::tolower is undefined for them.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool blankRequestText(const std::string* text) { return !text || trimmedRequestText(*text).empty(); }

// Absent and malformed both come back as nullopt, which is why the refusals say "missing or
// invalid" in one breath.
std::optional<int> requestIndexParam(const ChannelParams& params, const char* key) {
    const auto* text = findRequestParam(params, key);
    return text ? parseIndex(*text) : std::nullopt;
}

std::string paramReadRefusal(FailureError error, json payload) {
    payload["operation"] = kGetParamOperation;
    payload["write_attempted"] = false;
    return HonestContract::encodeFailureV2(error, payload);
}

} // namespace

std::optional<int> parseIndex(const std::string& text) {
    auto parsed = AccessibilityChannel::parseInteger(text);
    // The range is tested before the cast, so with a 32-bit int 2147483647 passes and 2147483648
    // is refused instead of being narrowed. Zero is a valid index.
    if (!parsed || *parsed < 0 || *parsed > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(*parsed);
}

std::optional<double> parseFiniteValue(const std::string& text) {
    // strtod skips leading white space itself; the request's number must not carry any.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text.front()))) return std::nullopt;
    // Created once and kept for the life of the process. It pins the decimal point to ".", so
    // "0.5" parses alike under a locale that writes a comma.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char* end = nullptr;
    const double value = strtod_l(text.c_str(), &end, cLocale);
    // The whole text must be consumed: "0.5 dB" stops after the number and is refused. The finite
    // test turns away "nan", "inf" and an overflow such as "1e999".
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The flag picks the operation name and the request's keys together. Both forms fill the same
// struct, so identity holds a band name in one case and a plug-in in the other.
std::variant<ValidatedWrite, std::string> validateWriteRequest(const ChannelParams& params, bool channelEQBand) {
    const std::string operation = channelEQBand ? kSetEQBandOperation : kSetParamOperation;
    auto refuse = [&](const char* observed) {
        return AccessibilityChannel::invalidParameterFailure(operation, observed);
    };
    ValidatedWrite out;
    auto track = requestIndexParam(params, "track");
    if (!track) return refuse("missing or invalid 'track' (Int >= 0)");
    auto insert = requestIndexParam(params, "insert");
    if (!insert) return refuse("missing or invalid 'insert' (Int >= 0)");
    const auto* identity = findRequestParam(params, channelEQBand ? "band" : "plugin");
    if (blankRequestText(identity)) return refuse(channelEQBand ? "missing Channel EQ 'band' name" : "missing 'plugin' identity");
    const auto* parameter = findRequestParam(params, channelEQBand ? "parameter" : "param");
    if (blankRequestText(parameter)) return refuse(channelEQBand ? "missing Channel EQ 'parameter' name" : "missing 'param' key");
    const auto* valueText = findRequestParam(params, "value");
    auto value = valueText ? parseFiniteValue(*valueText) : std::nullopt;
    if (!value) return refuse("missing or non-finite 'value'");

    out.track = *track;
    out.insert = *insert;
    // Identity and parameter are copied as sent. The blank test trimmed a copy, so surrounding
    // spaces are still present here.
    out.identity = *identity;
    out.parameter = *parameter;
    out.value = *value;
    // These three are optional: an absent key leaves the struct's default. An empty project path
    // is not refused here, unlike in the two reads.
    if (const auto* unit = findRequestParam(params, "unit")) out.unit = *unit;
    if (const auto* mode = findRequestParam(params, "mode")) out.mode = *mode;
    if (const auto* path = findRequestParam(params, "project_expected_path")) out.projectExpectedPath = *path;
    return out;
}

std::variant<ValidatedParamRead, std::string> validateParamRead(const ChannelParams& params,
                                                                const StockPluginEntryLookup& lookup) {
    // 1. The read's shape: its target and expectations present, no write inputs.
    auto invalid = [] {
        return AccessibilityChannel::invalidParameterFailure(
            kGetParamOperation, "a read requires a resolved occupied insert, project binding and named parameter; "
                                "value/mode are not read inputs");
    };
    auto track = requestIndexParam(params, "track");
    auto insert = requestIndexParam(params, "insert");
    const auto* plugin = findRequestParam(params, "plugin");
    const auto* param = findRequestParam(params, "param");
    const auto* path = findRequestParam(params, "project_expected_path");
    const auto* slotStatus = findRequestParam(params, "expected_slot_read_status");
    // The expected track name and plug-in identity are tested for presence alone; their values are
    // not compared here. The null tests stand before the dereferences and must stay there.
    if (params.empty() || params.contains("value") || params.contains("mode") || !track || !insert || !plugin ||
        !param || param->empty() || !path || path->empty() || !params.contains("expected_track_name") ||
        !slotStatus || *slotStatus != "ok" || !params.contains("expected_plugin_identity"))
        return invalid();

    // 2. The plug-in.
    auto pluginID = stockPluginIDForAlias(*plugin);
    if (!pluginID) return paramReadRefusal(FailureError::unknownPluginIdentity, json::object());

    // 3. and 4. The parameter's key and its catalogue entry.
    auto key = stockParameterAlias(*pluginID, *param);
    // A known alias wins; otherwise the trimmed, lower-cased text is tried as a catalogue id, so "
    // Gain " is looked up as "gain".
    const std::string paramKey = key ? *key : lowerRequestText(trimmedRequestText(*param));
    // An empty lookup function counts as a missing entry and ends in the "unknown" refusal below.
    auto entry = lookup ? lookup(*pluginID) : std::nullopt;
    // Points into entry, which therefore has to stay alive and unchanged until the last use of the
    // metadata.
    const StockPluginParameterMetadata* metadata = nullptr;
    if (entry)
        for (const auto& candidate : entry->parameters)
            if (candidate.id == paramKey) {
                metadata = &candidate;
                break;
            }
    // "unknown" means that no catalogue parameter matched; "unsupported" means that one did but
    // has no usable read method or no unit.
    auto unsupported = [&](const char* status) {
        return paramReadRefusal(FailureError::unsupportedParamReadback, {{"param", *param}, {"parameter_read_status", status}});
    };
    if (!metadata) return unsupported("unknown");

    // 5. A verified read through a slider, a Controls-view checkbox or a typed Controls-view row.
    const bool sliderReadable = metadata->readbackMethod == std::optional<std::string>("ax_slider_axvalue") &&
                                metadata->axDescription.has_value();
    // Comparing the optionals with a value makes an absent method or role count as no match. The
    // row label must be present, but its text is not examined.
    const bool checkboxReadable =
        metadata->readbackMethod == std::optional<std::string>("ax_controls_view_checkbox_value") &&
        metadata->controlsViewControlRole == std::optional<std::string>("AXCheckBox") &&
        metadata->controlsViewRowLabel.has_value();
    auto kind = ControlsViewParameterReader::kindForMeasuredMethod(*metadata);
    if (!sliderReadable && !checkboxReadable && !kind) return unsupported("unsupported");

    // 6. The unit the read reports, which a request may only repeat.
    auto readUnit = metadata->readbackUnit ? metadata->readbackUnit : metadata->unit;
    // The read-back unit is preferred to the general one; with neither, the result could not say
    // what its number means.
    if (!readUnit) return unsupported("unsupported");
    // The comparison is exact, so "DB" does not match "dB". Leaving the unit out is accepted.
    if (const auto* unit = findRequestParam(params, "unit"); unit && *unit != *readUnit)
        return AccessibilityChannel::invalidParameterFailure(
            kGetParamOperation, "this read returns '" + *readUnit +
                                    "' AXValue and the host's verbatim display, not a raw-to-engineering conversion");

    ValidatedParamRead out;
    out.track = *track;
    out.insert = *insert;
    out.pluginID = *pluginID;
    out.paramKey = paramKey;
    out.paramAlias = *param;
    out.readUnit = *readUnit;
    out.projectExpectedPath = *path;
    // When this is false and the kind below is empty, the check in step 5 has already ensured that
    // the parameter reads through its slider.
    out.checkboxReadable = checkboxReadable;
    out.controlsViewKind = kind;
    return out;
}

std::variant<ValidatedEQStateRead, std::string> validateEQStateRead(const ChannelParams& params) {
    auto track = requestIndexParam(params, "track");
    auto insert = requestIndexParam(params, "insert");
    const auto* plugin = findRequestParam(params, "plugin");
    const auto* path = findRequestParam(params, "project_expected_path");
    const auto* slotStatus = findRequestParam(params, "expected_slot_read_status");
    const auto* identity = findRequestParam(params, "expected_plugin_identity");
    // The plugin parameter may be an alias, and one that resolves to nothing compares unequal. The
    // expected identity, in contrast, must be the exact id.
    const bool channelEQ = plugin && stockPluginIDForAlias(*plugin) == std::optional<std::string>(kChannelEQPluginID);
    // Short-circuit order matters here: each pointer is tested before it is dereferenced. A
    // confirmation key is refused too, which the parameter read does not do.
    if (params.empty() || params.contains("value") || params.contains("mode") || params.contains("confirmation") ||
        !track || !insert || !channelEQ || !path || path->empty() || !params.contains("expected_track_name") ||
        !slotStatus || *slotStatus != "ok" || !identity || *identity != kChannelEQPluginID)
        return AccessibilityChannel::invalidParameterFailure(
            kGetEQStateOperation,
            "state reads require a resolved occupied Channel EQ insert and project binding, never write inputs");
    return ValidatedEQStateRead{*track, *insert, *path};
}

} // namespace corvane::VerifiedPluginRequests
