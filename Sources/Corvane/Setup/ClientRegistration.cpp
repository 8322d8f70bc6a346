/*
 * Finds the entry in a Claude client's JSON configuration that starts this server, and turns what
 * it finds into doctor checks with evidence and a suggested remedy. The two file readers share one
 * JSON loader and one matcher, and reduce a file to a ClaudeRegistration whose kind drives the
 * switch in each check. The Claude Code checks receive a registration that was read beforehand,
 * while the Desktop check reads its own through the runtime. The target check goes further: it
 * resolves the registered command to a path, then compares that file and its version with the
 * running program. Nothing here edits a configuration; remedies are returned as text or
 * documentation pointers.
 */
#include "Corvane/Setup/ClientRegistration.hpp"

#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace corvane::SetupDoctor {

namespace {

// Deep enough for any client configuration; deeper nesting is not a configuration.
constexpr std::size_t maximumConfigDepth = 128;

// Gives the entry's "env" object as plain strings. It is all or nothing: a single non-string
// value, such as a bare number, discards the whole set, so the caller sees the same result as for
// an entry with no "env". The target check later looks in this map for CORVANE_SHARE_DIR.
std::map<std::string, std::string> textEnvironment(const nlohmann::json& entry) {
    auto env = entry.find("env");
    if (env == entry.end() || !env->is_object()) return {};
    std::map<std::string, std::string> environment;
    for (const auto& [key, value] : env->items()) {
        if (!value.is_string()) return {};
        environment.emplace(key, value.get<std::string>());
    }
    return environment;
}

// The shared answer for a check that belongs to another client. Each check calls it before looking
// at its registration, so an unselected client yields a skipped result at info severity and never
// a warning. The profile in the message and evidence is the selected one, not the one the check is
// about.
Check clientNotSelected(DoctorCheckID id, const std::string& subject, ClientProfile client) {
    std::string profile(rawValue(client));
    return makeCheck(id, CheckStatus::skipped, subject + " is not required for client profile " + profile + ".",
                     {{"client_profile", profile}}, noRemediation(), Severity::info, DoctorSkipReason::clientNotSelected,
                     std::nullopt, true);
}

} // namespace

std::string claudeCodeConfigPath(const std::string& home) { return home + "/.claude.json"; }

std::string claudeDesktopConfigPath(const std::string& home) {
    return home + "/Library/Application Support/Claude/claude_desktop_config.json";
}

// Separates two failures that callers report differently: any failing stat gives "config_absent",
// while a file that is there but cannot be read, is too large, does not parse or nests too deeply
// gives "config_unreadable". A success is always a JSON object, so callers may look up members
// without testing the top level again.
std::expected<nlohmann::json, std::string> readConfigJSON(const std::string& path, std::size_t maximumBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::unexpected(std::string("config_absent"));
    // A FIFO or device in the file's place is refused, not waited on.
    auto text = SecureFD::readRegularFile(path, maximumBytes);
    if (!text) return std::unexpected(std::string("config_unreadable"));
    auto parsed = parseJSONWithDepthLimit(*text, maximumConfigDepth);
    // Valid JSON is not enough: a file holding just [] or a number parses, but has no members to
    // search, so it counts as unreadable.
    if (!parsed || !parsed->is_object()) return std::unexpected(std::string("config_unreadable"));
    // The explicit move matters because *parsed is not a plain local name; without it the whole
    // document would be copied.
    return std::move(*parsed);
}

// Walks every map before settling for a partial match, since a full match in a later map beats a
// name-only match in an earlier one. For example, if the first map has "corvane" running "node"
// and the second has "corvane" running "/usr/local/bin/Corvane", the second is returned as
// registered. The maps are only borrowed and must stay alive during the call; the result holds its
// own strings.
ClaudeRegistration findRegistration(const std::vector<const nlohmann::json*>& serverMaps) {
    std::optional<ClaudeRegistration> nameOnly, commandOnly;
    for (const auto* servers : serverMaps) {
        // A null pointer or a non-object map is passed over, so callers need not filter the list.
        if (!servers || !servers->is_object()) continue;
        // The object's members are kept in ascending order of their names.
        for (const auto& [name, entry] : servers->items()) {
            if (!entry.is_object()) continue;
            auto commandValue = entry.find("command");
            // An entry whose command is missing or not a string is not dropped, because its name
            // is still worth testing.
            std::string command =
                commandValue != entry.end() && commandValue->is_string() ? commandValue->get<std::string>() : "";
            const bool nameMatches = text::containsIgnoringCase(name, "corvane");
            // Only the command string is searched, as a substring and in any case; the entry's
            // arguments play no part. An entry that runs "npx" with the server named in its
            // arguments is therefore at best a name-only match.
            const bool commandMatches = text::containsIgnoringCase(command, "Corvane");
            // Only a full match carries the environment along, as only a registered entry goes on
            // to the target check. It returns at once, so the first full match wins.
            if (nameMatches && commandMatches) return ClaudeRegistration::registered(command, textEnvironment(entry));
            // The empty test keeps the first name-only entry; later ones do not replace it.
            if (nameMatches && !nameOnly) nameOnly = ClaudeRegistration::nameOnly(name, command);
            if (commandMatches && !nameMatches && !commandOnly) commandOnly = ClaudeRegistration::commandOnly(name, command);
        }
    }
    if (nameOnly) return *nameOnly;
    if (commandOnly) return *commandOnly;
    return ClaudeRegistration::notRegistered();
}

ClaudeRegistration readClaudeCodeRegistration(const std::string& path) {
    auto config = readConfigJSON(path);
    if (!config) return ClaudeRegistration::configUnavailable(config.error());
    // These pointers lead into the parsed document held by config, which must outlive the search.
    // The top-level servers go in first, so they win over an equally good match inside a project.
    std::vector<const nlohmann::json*> maps;
    if (auto servers = config->find("mcpServers"); servers != config->end() && servers->is_object())
        maps.push_back(&*servers);
    // Servers can also be registered per project, and every project is searched, not just the one
    // for the current directory. With no server map anywhere the list stays empty and the result
    // is notRegistered.
    if (auto projects = config->find("projects"); projects != config->end() && projects->is_object()) {
        for (const auto& [key, project] : projects->items()) {
            if (!project.is_object()) continue;
            if (auto servers = project.find("mcpServers"); servers != project.end() && servers->is_object())
                maps.push_back(&*servers);
        }
    }
    return findRegistration(maps);
}

ClaudeRegistration readClaudeDesktopRegistration(const std::string& path) {
    auto config = readConfigJSON(path);
    if (!config) return ClaudeRegistration::configUnavailable(config.error());
    auto servers = config->find("mcpServers");
    // Stricter than the Claude Code reader: a Desktop file without an "mcpServers" object is
    // reported as config_unreadable, not as notRegistered. A present but empty object does give
    // notRegistered.
    if (servers == config->end() || !servers->is_object()) return ClaudeRegistration::configUnavailable("config_unreadable");
    return findRegistration({&*servers});
}

// A POSIX shell has no escape inside single quotes, so each quote closes the string, adds an
// escaped quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which still
// counts as one argument.
std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

// The server name comes from the user's configuration and may hold spaces or shell characters,
// hence the quoting. The && means the new entry is added only if the old one was removed.
std::string replaceRegistrationCommand(std::string_view serverName) {
    return "claude mcp remove " + shellQuoted(serverName) + " && " + std::string(addRegistrationCommand);
}

// Settles where a registered command points, trying the most certain answer first. The basis
// records how the path was found, so the report can show how far to rely on it. An absolute path
// is returned without touching the disk; checkRegistrationTarget tests the file afterwards.
std::optional<ResolvedCommand> resolveRegisteredCommand(const std::string& command, const Runtime& runtime) {
    if (command.starts_with("/")) return ResolvedCommand{command, "absolute"};
    // A relative path such as "bin/Corvane" depends on the directory the client starts in, which
    // is not known here, so it stays unresolved.
    if (command.find('/') != std::string::npos) return std::nullopt;
    // The fixed directories come before the PATH lookup, and the first one holding a regular file
    // wins.
    for (const char* directory : {"/opt/homebrew/bin", "/usr/local/bin"}) {
        auto candidate = std::string(directory) + "/" + command;
        if (runtime.fileExistsAtPath(candidate) && runtime.isRegularFile(candidate))
            return ResolvedCommand{candidate, "canonical_path"};
    }
    // This searches the PATH of the doctor's own process, which may differ from the client's,
    // hence the separate "doctor_path" basis.
    auto which = runtime.runCommand("/usr/bin/which", {command});
    if (const auto* output = which.completed(); output && output->exitCode == 0) {
        auto path = trimmedText(output->stdoutText);
        // Output that is not an absolute path is refused, so a successful exit alone does not
        // resolve the command.
        if (path.starts_with("/")) return ResolvedCommand{std::string(path), "doctor_path"};
    }
    return std::nullopt;
}

Check checkClaudeCodeRegistration(const ClaudeRegistration& registration, ClientProfile client) {
    const auto id = DoctorCheckID::mcpClaudeCodeRegistration;
    if (client != ClientProfile::claudeCode) return clientNotSelected(id, "Claude Code registration", client);
    using Kind = ClaudeRegistration::Kind;
    switch (registration.kind) {
    case Kind::registered:
        return makeCheck(id, CheckStatus::pass, "Claude Code MCP registration found.",
                         {{"registered", "true"}, {"command", registration.command}, {"match_kind", "name_and_command"}},
                         noRemediation(), Severity::info);
    // Half matches count as not registered. The remedy removes the entry under the name actually
    // found, which for a command-only match is not corvane, and then adds the standard one.
    case Kind::nameOnly:
    case Kind::commandOnly: {
        const bool byName = registration.kind == Kind::nameOnly;
        return makeCheck(id, CheckStatus::warn,
                         byName ? "Claude Code MCP registration name matches, but its command does not target Corvane."
                                : "A Claude Code MCP entry targets Corvane, but its server name does not match corvane.",
                         {{"registered", "false"},
                          {"match_kind", byName ? "name_only" : "command_only"},
                          {"server_name", registration.name},
                          {"command", registration.command}},
                         SetupRemediation{SetupRemediationType::command, replaceRegistrationCommand(registration.name)},
                         Severity::warning);
    }
    case Kind::configUnavailable:
        return makeCheck(id, CheckStatus::manual,
                         "Claude Code registration could not be checked because the Claude config could not be read.",
                         {{"reason", registration.reason}}, remediationFor(id, SetupRemediationType::manual),
                         Severity::warning);
    // Leaves the switch for the shared return below, which offers the add command alone since
    // there is nothing to remove.
    case Kind::notRegistered: break;
    }
    return makeCheck(id, CheckStatus::warn, "Claude Code MCP registration was not found.",
                     {{"registered", "false"}, {"match_kind", "none"}},
                     SetupRemediation{SetupRemediationType::command, std::string(addRegistrationCommand)},
                     Severity::warning);
}

// Runs as a series of gates, each giving a skipped result with its own reason: wrong client, an
// earlier blocking check, no full registration, then an unresolved command. Only past all of them
// are the file, its share directory and its version examined, and those end in pass or warn.
Check checkRegistrationTarget(const ClaudeRegistration& registration, const Runtime& runtime,
                              const std::vector<Check>& earlier, const StaticVersionReader& staticVersionForPath,
                              ClientProfile client) {
    const auto id = DoctorCheckID::mcpRegistrationTarget;
    if (client != ClientProfile::claudeCode) return clientNotSelected(id, "Claude Code registration target", client);
    // Both cases that cannot look at the target point at the documentation, as their siblings do.
    if (auto blocker = firstBlockingDependency(rawValue(id), earlier))
        return makeCheck(id, CheckStatus::skipped,
                         "Registered MCP target cannot be checked until Claude Code registration is present.", {},
                         remediationFor(id, SetupRemediationType::docs), Severity::info, std::nullopt, *blocker);
    // The code below relies on the command and environment of a full match, so any other kind
    // stops here even when no earlier check blocked.
    if (registration.kind != ClaudeRegistration::Kind::registered)
        return makeCheck(id, CheckStatus::skipped, "Registered MCP target cannot be checked.",
                         {{"reason", "registration_unavailable"}}, remediationFor(id, SetupRemediationType::docs),
                         Severity::info, std::nullopt, std::string(rawValue(DoctorCheckID::mcpClaudeCodeRegistration)));
    const SetupRemediation addCommand{SetupRemediationType::command, std::string(addRegistrationCommand)};
    auto resolved = resolveRegisteredCommand(registration.command, runtime);
    // Skipped and not warned about, because the client may still find the command on its own PATH.
    if (!resolved)
        return makeCheck(id, CheckStatus::skipped,
                         "Claude Code registration uses an unresolved PATH-dependent command; the MCP client's launch PATH may differ.",
                         {{"command_path", registration.command}, {"reason", "path_dependent_unresolved"}}, addCommand,
                         Severity::info, DoctorSkipReason::pathDependentUnresolved);

    // Each test runs only if the one before held, so a later true implies the earlier ones. For a
    // directory at the path, exists is true but regular and executable are both false, and its
    // version is never read.
    const bool exists = runtime.fileExistsAtPath(resolved->path);
    const bool regular = exists && runtime.isRegularFile(resolved->path);
    const bool executable = regular && runtime.isExecutableFile(resolved->path);
    Evidence evidence{{"command_path", registration.command},
                      {"resolved_path", resolved->path},
                      {"resolution_basis", resolved->basis},
                      {"regular_file", regular ? "true" : "false"},
                      {"executable", executable ? "true" : "false"},
                      {"running_version", programVersion()}};
    bool shareDirMissing = false;
    // An unset or empty variable adds no share_dir evidence and cannot fail the check; only a
    // named directory that is not there does.
    if (auto share = registration.environment.find("CORVANE_SHARE_DIR");
        share != registration.environment.end() && !share->second.empty()) {
        shareDirMissing = !runtime.isDirectory(share->second);
        evidence["share_dir"] = shareDirMissing ? "missing" : "present";
    }
    // Starts as true so that a version that cannot be determined does not cause a warning by
    // itself; only a known, different version does.
    bool versionAcceptable = true;
    auto version = executable ? staticVersionForPath(resolved->path) : StaticVersionResult::indeterminate({});
    if (version.version) {
        // Plain equality, not an ordering: with 1.4.0 running, a registered 1.5.0 is a mismatch
        // just as 1.3.0 is.
        const bool matches = *version.version == programVersion();
        evidence["registered_version"] = *version.version;
        evidence["version_match"] = matches ? "true" : "false";
        versionAcceptable = matches;
    } else {
        evidence["registered_version"] = "indeterminate";
    }
    if (regular && executable && !shareDirMissing && versionAcceptable)
        return makeCheck(id, CheckStatus::pass,
                         "Claude Code registration target is present and executable. If it was resolved from PATH, this "
                         "report used the doctor's environment; the MCP client's spawn PATH may differ.",
                         evidence, noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::warn,
                     "Claude Code registration target is missing, not a regular executable, has a missing share dir, or is stale.",
                     evidence, addCommand, Severity::warning);
}

Check checkClaudeDesktopRegistration(const Runtime& runtime, ClientProfile client) {
    const auto id = DoctorCheckID::mcpClaudeDesktopRegistration;
    // Placed before the read, so the Desktop configuration is not opened when another client is
    // selected.
    if (client != ClientProfile::claudeDesktop) return clientNotSelected(id, "Claude Desktop registration", client);
    auto registration = runtime.readClaudeDesktopRegistration();
    // Shared by every outcome except a pass; unlike the Claude Code check, no shell command is
    // offered here.
    const auto manual = remediationFor(id, SetupRemediationType::manual);
    using Kind = ClaudeRegistration::Kind;
    switch (registration.kind) {
    case Kind::registered:
        return makeCheck(id, CheckStatus::pass, "Claude Desktop MCP registration found.",
                         {{"config_present", "true"}, {"registered", "true"}, {"match_kind", "name_and_command"}},
                         noRemediation(), Severity::info);
    case Kind::nameOnly:
    case Kind::commandOnly: {
        const bool byName = registration.kind == Kind::nameOnly;
        return makeCheck(id, CheckStatus::warn,
                         byName ? "Claude Desktop registration name matches, but its command does not target Corvane."
                                : "A Claude Desktop entry targets Corvane, but its server name does not match corvane.",
                         {{"config_present", "true"},
                          {"registered", "false"},
                          {"match_kind", byName ? "name_only" : "command_only"},
                          {"server_name", registration.name},
                          {"command", registration.command}},
                         manual, Severity::warning);
    }
    case Kind::configUnavailable:
        // An absent file is a definite finding and gives a warning. Any other reason means the
        // file is there but its content is unknown, so the status is manual and config_present
        // stays true.
        if (registration.reason == "config_absent")
            return makeCheck(id, CheckStatus::warn, "Claude Desktop config is absent.",
                             {{"config_present", "false"}, {"reason", "config_absent"}}, manual, Severity::warning);
        return makeCheck(id, CheckStatus::manual, "Claude Desktop config could not be read.",
                         {{"config_present", "true"}, {"reason", registration.reason}}, manual, Severity::warning);
    case Kind::notRegistered: break;
    }
    return makeCheck(id, CheckStatus::warn, "Claude Desktop config exists but Corvane is not registered.",
                     {{"config_present", "true"}, {"registered", "false"}, {"match_kind", "none"}}, manual,
                     Severity::warning);
}

} // namespace corvane::SetupDoctor
