#pragma once

#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Core/ToolResult.hpp"

namespace corvane {

class ChannelRouter;

/// The `logic_edit` tool: fifteen editing commands on Logic Pro's current selection. It validates
/// quantize, routes each command through the channel router inside a trace and a write-boundary arm,
/// and decides per command whether an unconfirmed effect counts as an error.
class EditDispatcher {
public:
    static const ToolDefinition& toolDefinition();
    static const std::set<std::string>& supportedCommands();
    /// The quantize values, in their published order.
    static const std::vector<std::string>& quantizeValues();

    /// Never throws; every outcome is a tool result.
    static ToolResult handle(const std::string& command, const nlohmann::json& params, ChannelRouter& router);
};

} // namespace corvane
