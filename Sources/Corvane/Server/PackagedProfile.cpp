/*
 * Keeps the packaged profile as one static set of "tool.command" strings and derives the tool
 * names and the identity document from it, so a change to the set reaches both. The consent check
 * stands apart: it looks at one argument of two commands and never consults the set, so passing it
 * does not mean that the pair is listed.
 */
#include "Corvane/Server/PackagedProfile.hpp"

#include "Corvane/Core/JSONHelpers.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

using json = nlohmann::json;

// Built on the first call and shared from then on; the reference stays valid until the statics are
// destroyed.
const std::set<std::string>& packagedAllowedOperations() {
    static const std::set<std::string> members{
        "logic_midi.list_ports",
        "logic_mixer.get_input_bus_verified",
        "logic_mixer.get_output_verified",
        "logic_mixer.get_send_bypass_verified",
        "logic_mixer.get_send_destination_verified",
        "logic_plugins.get_channel_eq_state_verified",
        "logic_plugins.get_inventory",
        "logic_plugins.get_param_verified",
        "logic_project.audit",
        "logic_project.cleanup_plan",
        "logic_project.get_regions",
        "logic_project.inspect_session",
        "logic_project.is_running",
        "logic_project.save",
        "logic_system.get_trace",
        "logic_system.health",
        "logic_system.list_recent_traces",
        "logic_system.permissions",
        "logic_system.refresh_cache",
        "logic_tracks.list_library",
        "logic_transport.goto_position",
        "logic_transport.pause",
        "logic_transport.play",
        "logic_transport.record",
        "logic_transport.stop",
        "logic_transport.toggle_metronome",
    };
    return members;
}

const std::set<std::string>& packagedToolNames() {
    static const std::set<std::string> names = [] {
        // The set folds repeats: "logic_mixer.get_output_verified" and its three siblings all give
        // "logic_mixer", so the 26 members yield seven names.
        std::set<std::string> out;
        for (const auto& member : packagedAllowedOperations())
            out.insert(member.substr(0, member.find('.')));
        return out;
    }();
    return names;
}

std::optional<ToolResult> checkPackagedNavigationConsent(std::string_view tool, std::string_view command,
                                                         const json* params) {
    std::string key;
    if (tool == "logic_project" && command == "inspect_session")
        key = "allow_ui_navigation";
    else if (tool == "logic_plugins" && command == "get_inventory")
        key = "reveal_mixer";
    else
        return std::nullopt;
    // Leaving the argument out is accepted, so absent, non-object and empty parameters all pass.
    if (!params || !params->is_object() || params->empty())
        return std::nullopt;
    auto member = params->find(key);
    if (member == params->end())
        return std::nullopt;
    // Just the JSON boolean false passes; true, null, 0 and the string "false" are all refused
    // below.
    if (member->is_boolean() && !member->get<bool>())
        return std::nullopt;
    return makeToolResult(HonestContract::encodeFailure(HonestContract::FailureError::invalidParams,
                                                        "The packaged curated profile only accepts " + key + ": false.",
                                                        json{{"write_attempted", false}, {"navigation_performed", false}}),
                          true);
}

std::optional<std::string> packageIdentityDocument() {
    // The set becomes a JSON array in its sorted order.
    json document = {{"allowedOperations", packagedAllowedOperations()},
                     {"profile", packagedProfileIdentifier},
                     {"version", corvaneServerVersion}};
    auto text = writeJSON(document, true);
    if (!text || !isValidUTF8(*text))
        return std::nullopt;
    return *text;
}

} // namespace corvane
