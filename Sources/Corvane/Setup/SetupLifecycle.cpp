#include "Corvane/Setup/SetupLifecycle.hpp"

#include "Corvane/Core/Log.hpp"
#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Setup/ClientRegistration.hpp"
#include "Corvane/Setup/RawValueTable.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace corvane::SetupLifecycle {

namespace {

constexpr SetupDoctor::raw::Table<Command, 3> commandNames{
    {{Command::install, "install"}, {Command::update, "update"}, {Command::uninstall, "uninstall"}}};
constexpr SetupDoctor::raw::Table<Action, 6> actionNames{{{Action::create, "create"},
                                                          {Action::update, "update"},
                                                          {Action::remove, "delete"},
                                                          {Action::registration, "register"},
                                                          {Action::unregister, "unregister"},
                                                          {Action::skip, "skip"}}};

SetupRemediation command(std::string text) { return {SetupRemediationType::command, std::move(text)}; }
SetupRemediation manual(std::string text) { return {SetupRemediationType::manual, std::move(text)}; }
SetupRemediation none() { return {SetupRemediationType::none, ""}; }

const std::string& targetVersion() { return SetupDoctor::programVersion(); }

std::string joinedPath(const std::string& home, const std::string& relative) {
    return (std::filesystem::path(home) / relative).string();
}

Step registrationStep(const std::string& binary, bool install, const Runtime& runtime) {
    const bool registered = runtime.readClaudeRegistration().kind == SetupDoctor::ClaudeRegistration::Kind::registered;
    const auto type = runtime.isClaudeCLIAvailable() ? SetupRemediationType::command : SetupRemediationType::manual;
    Step step;
    step.target = "claude://mcp/corvane";
    step.id = install ? "mcp.register" : "mcp.unregister";
    if (install && registered) {
        step.action = Action::skip;
        step.currentState = step.plannedState = "registered";
        step.remediation = {type, "Already registered with Claude Code."};
    } else if (install) {
        step.action = Action::registration;
        step.currentState = "not_registered";
        step.plannedState = "registered";
        // Both paths may come from CORVANE_INSTALL_DIR: quoted as every other printed command quotes a path.
        step.remediation = {type, "claude mcp add --scope user corvane -e CORVANE_SHARE_DIR=" +
                                      SetupDoctor::shellQuoted(shareDirPath(binary)) + " -- " +
                                      SetupDoctor::shellQuoted(binary)};
    } else if (registered) {
        step.action = Action::unregister;
        step.currentState = "registered";
        step.plannedState = "not_registered";
        step.remediation = {type, "claude mcp remove corvane"};
    } else {
        step.action = Action::skip;
        step.currentState = step.plannedState = "not_registered";
        step.remediation = none();
    }
    return step;
}

Step keyCommandsStep(bool install, const Runtime& runtime) {
    const auto preset = joinedPath(runtime.homeDirectory(), "Music/Audio Music Apps/Key Commands/Corvane-KeyCommands.plist");
    const bool staged = runtime.fileExists(preset);
    Step step;
    step.target = preset;
    if (install) {
        step.id = "keycmds.stage";
        step.action = staged ? Action::skip : Action::create;
        step.currentState = staged ? "present" : "absent";
        step.plannedState = "staged (manual MIDI Learn still required on Logic 12.2+)";
        step.remediation = command(staged ? "Mapping reference already staged at " + preset + "."
                                          : "Scripts/install-keycmds.sh stages the CC->Command mapping reference.");
    } else {
        step.id = "keycmds.remove";
        step.action = staged ? Action::remove : Action::skip;
        step.currentState = staged ? "present" : "absent";
        step.plannedState = "absent";
        step.remediation = staged ? command("Scripts/uninstall-keycmds.sh (restores any pre-install backup).") : none();
    }
    return step;
}

} // namespace

std::string_view rawValue(Command c) { return SetupDoctor::raw::nameOf(commandNames, c); }
std::string_view rawValue(Action a) { return SetupDoctor::raw::nameOf(actionNames, a); }

std::string shareDirPath(const std::string& binaryPath) {
    auto directory = std::filesystem::path(SetupDoctor::standardizedPath(binaryPath)).parent_path();
    auto base = directory.filename() == "bin" ? directory.parent_path() : directory;
    return (base / "share/corvane").string();
}

std::string resolveInstallDir(const std::map<std::string, std::string>& environment, const std::string& home) {
    const std::string fallback(defaultInstallDir);
    auto found = environment.find("CORVANE_INSTALL_DIR");
    if (found == environment.end()) return fallback;
    auto trimmed = std::string(SetupDoctor::trimmedText(found->second));
    if (trimmed.empty()) return fallback;
    const auto candidate = SetupDoctor::standardizedPath(trimmed);
    const auto homePath = SetupDoctor::standardizedPath(home);
    const bool allowed = candidate == "/usr/local/bin" || candidate == "/opt/homebrew/bin" || candidate == "/usr/bin" ||
                         candidate == homePath || candidate.starts_with(homePath + "/");
    if (!allowed) {
        Log::warn("CORVANE_INSTALL_DIR '" + trimmed + "' resolves outside the allowlisted install locations; using " + fallback,
                  "lifecycle");
        return fallback;
    }
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0) return candidate;
    if (info.st_mode & S_IWOTH) {
        Log::warn("CORVANE_INSTALL_DIR '" + candidate + "' is world-writable; using " + fallback, "lifecycle");
        return fallback;
    }
    return candidate;
}

Plan buildPlan(Command which, const Runtime& runtime) {
    Plan plan;
    plan.command = which;
    plan.targetVersion = targetVersion();
    plan.installDir = runtime.installDirectory();
    const auto binary = plan.installDir + "/Corvane";
    const bool present = runtime.fileExists(binary);
    const bool writable = runtime.isWritable(plan.installDir);
    if (present) plan.installedVersion = runtime.installedBinaryVersion();
    switch (which) {
    case Command::install:
        plan.steps.push_back(Step{"binary.install", present ? Action::skip : Action::create, binary,
                                  present ? "present" : "absent", "present", true, !writable,
                                  command(present ? "Already installed at " + binary + "; use the update command to refresh."
                                                  : "Run Scripts/install.sh (pins CORVANE_VERSION + provenance).")});
        plan.steps.push_back(registrationStep(binary, true, runtime));
        plan.steps.push_back(keyCommandsStep(true, runtime));
        plan.steps.push_back(Step{"scripter.insert", Action::skip, "logic://midi-fx/Corvane-Scripter", "manual", "manual", true,
                                  false,
                                  manual("Optional legacy path: insert Scripter and load Scripts/Corvane-Scripter.js, then "
                                         "--approve-channel Scripter.")});
        plan.nextSafeAction = "review_install_plan";
        break;
    case Command::update: {
        Step step{"binary.update", Action::create, binary, "absent", "present (" + targetVersion() + ")", true, !writable,
                  command("Run Scripts/install.sh with CORVANE_VERSION=v" + targetVersion() + ".")};
        if (present) {
            const auto version = plan.installedVersion.value_or("unknown");
            step.currentState = "present (" + version + ")";
            step.action = plan.installedVersion == targetVersion() ? Action::skip : Action::update;
            if (step.action == Action::skip)
                step.remediation = command("Installed version already matches " + targetVersion() + "; nothing to update.");
        }
        plan.steps.push_back(std::move(step));
        plan.steps.push_back(registrationStep(binary, true, runtime));
        plan.nextSafeAction = "review_update_plan";
        break;
    }
    case Command::uninstall: {
        const auto home = runtime.homeDirectory();
        const auto approvals = joinedPath(home, "Library/Application Support/Corvane/operator-approvals.json");
        const auto lock = approvals + ".lock";
        const bool approvalsPresent = runtime.fileExists(approvals) || runtime.fileExists(lock);
        plan.steps.push_back(Step{"approvals.remove", approvalsPresent ? Action::remove : Action::skip, approvals,
                                  approvalsPresent ? "present" : "absent", "absent", true, false,
                                  approvalsPresent ? command("Scripts/uninstall.sh removes " + approvals + " and " + lock +
                                                             " when present; re-approve later with --approve-channel.")
                                                   : none()});
        plan.steps.push_back(Step{"binary.remove", present ? Action::remove : Action::skip, binary,
                                  present ? "present" : "absent", "absent", true, present && !writable,
                                  present ? command("Scripts/uninstall.sh removes " + binary + ".") : none()});
        plan.steps.push_back(keyCommandsStep(false, runtime));
        plan.steps.push_back(registrationStep(binary, false, runtime));
        plan.steps.push_back(Step{"scripter.remove", Action::skip, "logic://midi-fx/Corvane-Scripter", "manual", "manual", true,
                                  false, manual("In Logic Pro, remove the Corvane Scripter MIDI FX from each channel strip.")});
        const auto agent = joinedPath(home, "Library/LaunchAgents/com.corvane.plist");
        const bool agentPresent = runtime.fileExists(agent);
        plan.steps.push_back(Step{"launch_agent.remove", agentPresent ? Action::remove : Action::skip, agent,
                                  agentPresent ? "present" : "absent", "absent", true, false,
                                  agentPresent ? manual("launchctl unload " + SetupDoctor::shellQuoted(agent) + " && rm " +
                                                        SetupDoctor::shellQuoted(agent))
                                               : none()});
        plan.nextSafeAction = "review_uninstall_plan";
        break;
    }
    }
    return plan;
}

std::string renderText(const Plan& plan) {
    std::vector<std::string> lines{"Corvane lifecycle plan",
                                   "schema: " + plan.schema,
                                   "command: " + std::string(rawValue(plan.command)),
                                   "execution_mode: " + plan.executionMode,
                                   "install_dir: " + plan.installDir,
                                   "installed_version: " + plan.installedVersion.value_or("<none>"),
                                   "target_version: " + plan.targetVersion,
                                   ""};
    for (const auto& step : plan.steps) {
        lines.push_back("[" + std::string(rawValue(step.action)) + "] " + step.id + " -> " + step.target);
        lines.push_back("  current: " + step.currentState + " | planned: " + step.plannedState);
        lines.push_back(std::string("  reversible: ") + (step.reversible ? "true" : "false") +
                        " | requires_sudo: " + (step.requiresSudo ? "true" : "false"));
        if (step.remediation.type != SetupRemediationType::none) lines.push_back("  remediation: " + step.remediation.value);
    }
    lines.emplace_back();
    lines.push_back("next_safe_action: " + plan.nextSafeAction);
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::string encodePlan(const Plan& plan) { return encodeJSONString(plan, false); }

void to_json(nlohmann::json& json, const Step& step) {
    json = nlohmann::json{{"id", step.id},
                          {"action", std::string(rawValue(step.action))},
                          {"target", step.target},
                          {"current_state", step.currentState},
                          {"planned_state", step.plannedState},
                          {"reversible", step.reversible},
                          {"requires_sudo", step.requiresSudo},
                          {"remediation", step.remediation}};
}

void from_json(const nlohmann::json& json, Step& step) {
    step.id = json.at("id").get<std::string>();
    SetupDoctor::raw::decode(actionNames, json.at("action"), step.action);
    step.target = json.at("target").get<std::string>();
    step.currentState = json.at("current_state").get<std::string>();
    step.plannedState = json.at("planned_state").get<std::string>();
    step.reversible = json.at("reversible").get<bool>();
    step.requiresSudo = json.at("requires_sudo").get<bool>();
    step.remediation = json.at("remediation").get<SetupRemediation>();
}

void to_json(nlohmann::json& json, const Plan& plan) {
    json = nlohmann::json{{"schema", plan.schema},
                          {"command", std::string(rawValue(plan.command))},
                          {"execution_mode", plan.executionMode},
                          {"target_version", plan.targetVersion},
                          {"install_dir", plan.installDir},
                          {"steps", plan.steps},
                          {"next_safe_action", plan.nextSafeAction}};
    if (plan.installedVersion) json["installed_version"] = *plan.installedVersion;
}

void from_json(const nlohmann::json& json, Plan& plan) {
    plan.schema = json.at("schema").get<std::string>();
    SetupDoctor::raw::decode(commandNames, json.at("command"), plan.command);
    plan.executionMode = json.at("execution_mode").get<std::string>();
    plan.installedVersion.reset();
    if (json.contains("installed_version")) plan.installedVersion = json.at("installed_version").get<std::string>();
    plan.targetVersion = json.at("target_version").get<std::string>();
    plan.installDir = json.at("install_dir").get<std::string>();
    plan.steps = json.at("steps").get<std::vector<Step>>();
    plan.nextSafeAction = json.at("next_safe_action").get<std::string>();
}

namespace {

std::map<std::string, std::string> processEnvironment() {
    std::map<std::string, std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto eq = text.find('=');
        if (eq != std::string_view::npos) result.emplace(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
    }
    return result;
}

std::string liveInstallDirectory() { return resolveInstallDir(processEnvironment(), SecureFD::homeDirectory()); }

} // namespace

Runtime Runtime::live() {
    Runtime runtime;
    runtime.installDirectory = liveInstallDirectory;
    runtime.fileExists = [](const std::string& path) {
        std::error_code error;
        return std::filesystem::exists(path, error);
    };
    runtime.isWritable = [](const std::string& path) { return ::access(path.c_str(), W_OK) == 0; };
    runtime.readClaudeRegistration = [] {
        return SetupDoctor::readClaudeCodeRegistration(SetupDoctor::claudeCodeConfigPath(SecureFD::homeDirectory()));
    };
    runtime.isClaudeCLIAvailable = [] {
        auto result = BoundedProcessRunner::run("/usr/bin/which", {"claude"}, 1024 * 1024, 1.0);
        const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
        return output && output->exitCode == 0 && !SetupDoctor::trimmedText(output->stdout).empty();
    };
    runtime.installedBinaryVersion = []() -> std::optional<std::string> {
        const auto binary = liveInstallDirectory() + "/Corvane";
        if (::access(binary.c_str(), X_OK) != 0) return std::nullopt;
        auto result = BoundedProcessRunner::run(binary, {"--version"}, 1024 * 1024, 1.5);
        const auto* output = std::get_if<BoundedProcessRunner::Output>(&result);
        if (!output || output->exitCode != 0) return std::nullopt;
        auto version = SetupDoctor::trimmedText(output->stdout);
        if (version.empty()) return std::nullopt;
        return std::string(version);
    };
    runtime.homeDirectory = [] { return SecureFD::homeDirectory(); };
    return runtime;
}

} // namespace corvane::SetupLifecycle
