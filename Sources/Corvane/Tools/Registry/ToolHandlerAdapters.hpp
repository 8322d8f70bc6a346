#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Tools/Registry/HandlerDependencies.hpp"
#include "Corvane/Core/Registry/OperationID.hpp"
#include "Corvane/Core/ToolResult.hpp"

/// One adapter per tool: hands the bound command, the params and exactly the services the tool's
/// dispatcher takes to that dispatcher, and returns its result unchanged. A tool whose dispatcher is
/// not part of this build answers an honest failure: nothing is sent to Logic Pro and nothing is
/// claimed to have happened.
namespace corvane::ToolHandlerAdapters {

ToolResult adapt(ToolID tool, const std::string& command, const HandlerDependencies& dependencies,
                 const nlohmann::json& params);

ToolResult transportAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult mixerAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult navigateAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult audioAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult systemAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult pluginsAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult editAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult projectAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult midiAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);
ToolResult tracksAdapter(const std::string& command, const HandlerDependencies& dependencies, const nlohmann::json& params);

/// The track names the dispatchers read: the injected `liveTrackNames` when set, else the live reader.
HandlerDependencies::LiveTrackNames trackNamesProvider(const HandlerDependencies& dependencies);

/// The MIDI adapter's step after its dispatcher: a verified "import_file" advances the target
/// registry's topology generation, so references issued before the import no longer resolve.
ToolResult finishMIDICommand(const std::string& command, ToolResult result, const HandlerDependencies& dependencies);

/// The failure of a tool whose dispatcher this build does not carry.
ToolResult dispatcherUnavailableResult(ToolID tool, const std::string& command);

} // namespace corvane::ToolHandlerAdapters
