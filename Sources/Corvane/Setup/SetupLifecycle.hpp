/*
 * Models a lifecycle plan as plain data. buildPlan takes a command and a Runtime of probe
 * functions and returns a Plan, whose ordered Steps pair each target's current state with the
 * planned one; renderText and encodePlan turn that Plan into strings.
 */
#pragma once
// Read-only install, update and uninstall plans: what the external scripts would change on this
// machine, step by step. Nothing is ever performed; the machine is read through the runtime only.

#include "Corvane/Setup/DoctorRuntime.hpp"
#include "Corvane/Setup/SetupRemediation.hpp"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane::SetupLifecycle {

inline constexpr std::string_view planSchema = "corvane_lifecycle_plan.v1";
inline constexpr std::string_view defaultInstallDir = "/usr/local/bin";

enum class Command { install, update, uninstall };
enum class Action { create, update, remove, registration, unregister, skip };

std::string_view rawValue(Command command);
std::string_view rawValue(Action action);

struct Step {
    std::string id;
    // A step left at its defaults asks for nothing: it is a skip, needs no sudo and has a
    // remediation of type none.
    Action action = Action::skip;
    std::string target;
    std::string currentState;
    std::string plannedState;
    bool reversible = true;
    bool requiresSudo = false;
    SetupRemediation remediation;
    friend bool operator==(const Step&, const Step&) = default;
};

struct Plan {
    std::string schema{planSchema};
    Command command = Command::install;
    std::string executionMode = "dry_run_only";
    std::optional<std::string> installedVersion;
    std::string targetVersion;
    std::string installDir;
    std::vector<Step> steps;
    std::string nextSafeAction;
    // Steps are compared in order, so two plans with the same steps in a different order are
    // unequal.
    friend bool operator==(const Plan&, const Plan&) = default;
};

// The probes are replaceable, so a plan can be built from made-up answers. Calling an empty
// std::function throws std::bad_function_call, so a hand-built Runtime must fill each one that
// gets called.
struct Runtime {
    std::function<std::string()> installDirectory;
    std::function<bool(const std::string&)> fileExists;
    std::function<bool(const std::string&)> isWritable;
    std::function<SetupDoctor::ClaudeRegistration()> readClaudeRegistration;
    std::function<bool()> isClaudeCLIAvailable;
    std::function<std::optional<std::string>()> installedBinaryVersion;
    std::function<std::string()> homeDirectory;

    static Runtime live();
};

Plan buildPlan(Command command, const Runtime& runtime);
std::string renderText(const Plan& plan);
std::string encodePlan(const Plan& plan);
// CORVANE_INSTALL_DIR when it is an allowlisted, not world-writable directory; else /usr/local/bin
// with a WARN line.
std::string resolveInstallDir(const std::map<std::string, std::string>& environment, const std::string& home);
std::string shareDirPath(const std::string& binaryPath);

// nlohmann finds these by argument-dependent lookup, so they have to stay in the namespace of Step
// and Plan.
void to_json(nlohmann::json& json, const Step& step);
void from_json(const nlohmann::json& json, Step& step);
void to_json(nlohmann::json& json, const Plan& plan);
void from_json(const nlohmann::json& json, Plan& plan);

} // namespace corvane::SetupLifecycle

namespace corvane {
template <> struct JSONTypeName<SetupLifecycle::Plan> {
    static std::string name() { return "Plan"; }
};
} // namespace corvane
