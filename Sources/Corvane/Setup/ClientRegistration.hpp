#pragma once
// The MCP client configurations that start this server: the Claude Code and Claude Desktop files,
// the entry that names or runs Corvane, whether the registered command reaches a current executable,
// and the commands that would fix a registration.

#include "Corvane/Setup/DoctorRuntime.hpp"
#include "Corvane/Setup/InstallChecks.hpp"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupDoctor {

inline constexpr std::string_view mcpServerName = "corvane";
inline constexpr std::string_view addRegistrationCommand = "claude mcp add --scope user corvane -- Corvane";

// Client configurations are read whole; a file past this size is treated as unreadable.
inline constexpr std::size_t maximumClientConfigBytes = 64 * 1024 * 1024;

std::string claudeCodeConfigPath(const std::string& home);
std::string claudeDesktopConfigPath(const std::string& home);

// The top-level object, or "config_absent" / "config_unreadable".
std::expected<nlohmann::json, std::string> readConfigJSON(const std::string& path,
                                                          std::size_t maximumBytes = maximumClientConfigBytes);
// The first entry whose name and command both match; else the first name-only, else the first
// command-only entry; maps walked in order, names in ascending order.
ClaudeRegistration findRegistration(const std::vector<const nlohmann::json*>& serverMaps);
ClaudeRegistration readClaudeCodeRegistration(const std::string& path);
ClaudeRegistration readClaudeDesktopRegistration(const std::string& path);

// Single quotes around the text, every quote inside written as '\''.
std::string shellQuoted(std::string_view text);
std::string replaceRegistrationCommand(std::string_view serverName);

struct ResolvedCommand {
    std::string path;
    std::string basis; // "absolute", "canonical_path" or "doctor_path"
    friend bool operator==(const ResolvedCommand&, const ResolvedCommand&) = default;
};
std::optional<ResolvedCommand> resolveRegisteredCommand(const std::string& command, const Runtime& runtime);

Check checkClaudeCodeRegistration(const ClaudeRegistration& registration, ClientProfile client);
Check checkRegistrationTarget(const ClaudeRegistration& registration, const Runtime& runtime,
                              const std::vector<Check>& earlier, const StaticVersionReader& staticVersionForPath,
                              ClientProfile client);
Check checkClaudeDesktopRegistration(const Runtime& runtime, ClientProfile client);

} // namespace corvane::SetupDoctor
