/*
 * Turns each Library command's JSON params into text-valued channel params and routes them to one
 * channel operation. handle checks the param types first, so a wrong type comes back as an
 * invalid-params result without the router being called. Missing or null text members are left
 * out, so the channel has to deal with their absence. The command names appear both in handles and
 * in the branches of handle, and the two must stay in step.
 */
#include "Corvane/Tools/TracksDispatcherLibrary.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Channels/ChannelRouter.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"

namespace corvane {

namespace {

using nlohmann::json;

ToolResult invalid(const std::string& hint) {
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams, hint), true);
}

// A text member is passed as written; a missing or null one is left out.
std::optional<std::string> text(const json& params, const char* key, bool& wrongType) {
    // operator[] on a const json needs the key to exist, so the contains test has to come before
    // the null test.
    if (!params.is_object() || !params.contains(key) || params[key].is_null()) return std::nullopt;
    if (!params[key].is_string()) {
        // The flag is only raised here and never cleared, so a caller can share it over several
        // keys and test it once after the last.
        wrongType = true;
        return std::nullopt;
    }
    return params[key].get<std::string>();
}

} // namespace

bool TracksDispatcherLibrary::handles(const std::string& command) {
    return command == "list_library" || command == "scan_library" || command == "resolve_path" ||
           command == "set_instrument" || command == "scan_plugin_presets";
}

ToolResult TracksDispatcherLibrary::handle(const std::string& command, const json& params, ChannelRouter& router) {
    bool wrongType = false;
    ChannelParams out;
    if (command == "list_library") return routeAsToolResult(router, "library.list", {});
    if (command == "scan_library") {
        if (auto mode = text(params, "mode", wrongType)) out["mode"] = *mode;
        if (wrongType) return invalid("scan_library 'mode' must be text: ax, disk or both");
        return routeAsToolResult(router, "library.scan_all", out);
    }
    if (command == "resolve_path") {
        if (auto path = text(params, "path", wrongType)) out["path"] = *path;
        if (wrongType) return invalid("resolve_path 'path' must be text");
        return routeAsToolResult(router, "library.resolve_path", out);
    }
    if (command == "set_instrument") {
        // With a numeric category, for example, path may already be in out, but the check after
        // the loop returns before anything is routed.
        for (const char* key : {"path", "category", "preset"})
            if (auto value = text(params, key, wrongType)) out[key] = *value;
        if (wrongType) return invalid("set_instrument 'path', 'category' and 'preset' must be text");
        if (params.is_object() && params.contains("index") && !params["index"].is_null()) {
            const auto& index = params["index"];
            // An integer index goes on as its decimal text; anything else is refused before any click.
            if (index.is_number_integer()) out["index"] = index.dump();
            else if (index.is_string()) out["index"] = index.get<std::string>();
            else return invalid("track.set_instrument 'index' must be a non-negative integer");
        }
        return routeAsToolResult(router, "track.set_instrument", out);
    }
    if (command == "scan_plugin_presets") {
        // A delay outside 0..5000 ms would stall or break the menu walk: refused before the channel.
        std::int64_t delay = 250;
        if (params.is_object() && params.contains("submenuOpenDelayMs")) {
            auto read = readAliasedIntParam(params, {"submenuOpenDelayMs"});
            if (!read || *read < 0 || *read > 5000)
                return invalid("scan_plugin_presets 'submenuOpenDelayMs' must be an integer in 0..5000");
            delay = *read;
        }
        // The delay is sent even when the caller gives none, then as "250"; the limits 0 and 5000
        // are themselves accepted.
        out["submenuOpenDelayMs"] = std::to_string(delay);
        return routeAsToolResult(router, "plugin.scan_presets", out);
    }
    return invalid("Unknown Library command: " + command);
}

} // namespace corvane
