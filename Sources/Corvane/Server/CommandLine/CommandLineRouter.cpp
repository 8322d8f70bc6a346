/*
 * Picks one mode from the argument list, runs it through the services in the environment and
 * returns the process exit status. The order of the tests is the precedence between modes: version
 * and help come first, then qualification, the setup and approval modes, the probes and the
 * permission check, with server mode as the fallback when the first argument is absent or has no
 * leading dash. The approval store is created once, after the modes that return early, and handed
 * to the doctor and the approval commands. Unavailable services become a message on standard error
 * and status 1.
 */
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"

#include "Corvane/Server/CommandLine/CommandLineArguments.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Corvane/Server/CommandLine/QualificationHook.hpp"

#include <array>
#include <unistd.h>

namespace corvane {
using commandline::firstArgument;
using commandline::hasOption;
using commandline::optionValue;

namespace {

// An empty string is not an option: as the first argument it leads to server mode, and after
// `lifecycle` it is taken as the action and rejected.
bool startsWithDash(const std::string& text) { return !text.empty() && text.front() == '-'; }

// With descriptionOnSynopsisLine set, only the first description line is printed, so such an entry
// needs exactly one; the other form prints them all below the synopsis.
struct UsageEntry {
    const char* synopsis;
    std::vector<const char*> description;
    bool descriptionOnSynopsisLine;
};

std::string buildUsageText() {
    const std::vector<UsageEntry> entries = {
        {"Corvane", {"Start the MCP server over stdio (default; used by an MCP client)"}, true},
        {"Corvane --help, -h", {"Print this help and exit"}, true},
        {"Corvane --version, -V", {"Print the version and exit"}, true},
        {"Corvane --probe-event-list", {"Read the open Event List note table once and print JSON; exit"}, true},
        {"Corvane --probe-locator-census <AXRole> [--probe-locator-depth N] [--probe-locator-from <AXDescription>]",
         {"Count the descendants of the main window with that", "role and print JSON; exit. Observation only.",
          "Observation only: it selects nothing and writes nothing."},
         false},
        {"Corvane doctor [--json] [--verbose|--quiet] [--check-updates] [--strict] "
         "[--profile <core|mixer|keycmd|legacy-scripter|full>] "
         "[--client <claude-code|claude-desktop|cursor|vscode|terminal|custom>]",
         {"Print a diagnostic report and exit"},
         false},
        {"Corvane lifecycle <install|update|uninstall> [--json]", {"Print a read-only lifecycle plan and exit"}, false},
        {"Corvane <install|update|uninstall> --dry-run [--json]", {"Print a read-only lifecycle plan and exit"}, false},
        {"Corvane --check-permissions", {"Print macOS permission status and exit (non-zero if not ready)"}, true},
        {"Corvane --qualify --out <attestation.json> [--require-atlas] [--mutate-open-project] [--cases <cases.json>] "
         "[--waivers <waivers.json>] [--release-version <version>] [--variant <desktop|creator>] [--locale <en|ko>] "
         "[--profile <core|full>] [--cache <cold|warm>]",
         {"Drive the packaged binary over stdio and write a live qualification attestation.",
          "Exits non-zero if any case FAILED (a declared deferral is not a failure).",
          "--require-atlas captures required Desktop en/ko scopes: trackHeaderRail and controlBar.",
          "Set CORVANE_ATLAS_BASELINES to a matching locale directory containing both baselines.",
          "--mutate-open-project WRITES TO THE PROJECT LOGIC HAS OPEN: it renames a",
          "track, creates and deletes markers, sets the tempo and moves faders. Without",
          "it every mutating operation is withheld and reported live_mutation_not_run."},
         false},
        {"Corvane --verify-promotion --attestation <attestation.json> --release-version <version> "
         "--expected-binary-sha256 <hex> --expected-commit <sha> [--required-artifacts <path,...>]",
         {"non-authoritative local diagnostic; emits a JSON decision with no promotion authority"},
         false},
        {"Corvane --list-approvals", {"List manual channel approvals and exit"}, true},
        {"Corvane --approve-channel <MIDIKeyCommands|Scripter> [--approval-note <note>]",
         {"Record a manual channel approval and exit"},
         false},
        {"Corvane --skip-channel <MIDIKeyCommands|Scripter> [--skip-note <note>]",
         {"Record an intentional doctor skip decision and exit"},
         false},
        {"Corvane --revoke-channel <MIDIKeyCommands|Scripter>", {"Revoke a manual channel approval and exit"}, false},
    };
    constexpr std::size_t column = 39; // descriptions start in column 40
    std::string text = "corvane ";
    text.append(corvaneVersion).append(" \xE2\x80\x94 Corvane server\n\nUSAGE:\n");
    for (const auto& entry : entries) {
        std::string line = std::string("  ") + entry.synopsis;
        if (entry.descriptionOnSynopsisLine) {
            // Pads to the description column: "  Corvane --help, -h" is 20 characters long and
            // gets 19 spaces. A line of 39 characters or more gets none, so a long synopsis has to
            // use the separate-line form.
            if (line.size() < column) line.append(column - line.size(), ' ');
            text += line + entry.description.front() + "\n";
        } else {
            text += line + "\n";
            for (const char* d : entry.description) text += std::string(column, ' ') + d + "\n";
        }
    }
    // The text ends without a newline because the help mode adds it when printing.
    text += "\nWith no arguments the binary runs as an MCP stdio server. See docs/SETUP.md for setup.";
    return text;
}

int runDoctor(const CommandLineEnvironment& env, ManualValidationStoring& store) {
    const auto& args = env.arguments;
    DoctorRequest request;
    request.arguments = args;
    request.checkUpdates = hasOption(args, "--check-updates");
    request.json = hasOption(args, "--json");
    // When both options are given, --verbose wins over --quiet.
    request.verbosity = hasOption(args, "--verbose") ? 1 : hasOption(args, "--quiet") ? 2 : 0;
    // Colour needs a terminal and no NO_COLOR entry at all; the entry's value is not looked at, so
    // an empty one also turns colour off.
    request.colour = env.stdoutIsTerminal && env.stdoutIsTerminal() && !env.environment.contains("NO_COLOR");
    // An unset callback is turned into the same failure value the service itself could return, so
    // one error path below serves both. The other service calls here follow the same pattern.
    auto permissions = env.checkPermissions ? env.checkPermissions()
                                            : std::expected<PermissionCheckResult, UnavailableService>(
                                                  std::unexpected(UnavailableService{"The permission check is not available in this build."}));
    // Only a check that cannot run stops the doctor. Permissions that are merely not granted
    // travel on in the request and are left to the report.
    if (!permissions) {
        env.writeStandardError(permissions.error().description + "\n");
        return 1;
    }
    request.permissions = *permissions;
    request.approvals = store.allApprovals();
    // A corrupt approvals file reads as "no approvals": the doctor must know not to trust that.
    request.storeHealth = store.health();
    auto report = env.doctor.run ? env.doctor.run(request)
                                 : std::expected<DoctorReport, UnavailableService>(
                                       std::unexpected(UnavailableService{"The setup doctor is not available in this build."}));
    if (!report) {
        env.writeStandardError(report.error().description + "\n");
        return 1;
    }
    env.writeStandardOutput(report->output + "\n");
    // Under --strict the status maps to 0 for "ok", 3 for "degraded", 2 for
    // "manual_action_required" and 1 for "failed" or an unknown status. Without it only "failed"
    // gives 1, so a degraded report exits with 0.
    if (hasOption(args, "--strict")) {
        if (report->status == "ok") return 0;
        if (report->status == "degraded") return 3;
        if (report->status == "manual_action_required") return 2;
        return 1;
    }
    return report->status == "failed" ? 1 : 0;
}

// Shared by the `lifecycle` mode and the --dry-run form of the bare commands, so both print the
// same plan. Callers have already turned the word into a command.
int writeLifecyclePlan(const CommandLineEnvironment& env, SetupLifecycleCommand command) {
    auto plan = env.lifecycle.plan ? env.lifecycle.plan(command, hasOption(env.arguments, "--json"))
                                   : std::expected<std::string, UnavailableService>(std::unexpected(
                                         UnavailableService{"The lifecycle planner is not available in this build."}));
    if (!plan) {
        env.writeStandardError(plan.error().description + "\n");
        return 1;
    }
    env.writeStandardOutput(*plan + "\n");
    return 0;
}

int runLifecycle(const CommandLineEnvironment& env) {
    const auto& args = env.arguments;
    std::optional<std::string> action;
    // Starts behind the program path and the word `lifecycle`, and skips options, so `lifecycle
    // --json update` finds `update`. The first bare word decides: `lifecycle foo install` stops at
    // `foo` and prints the usage.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (!startsWithDash(args[i])) {
            action = args[i];
            break;
        }
    }
    auto command = action ? setupLifecycleCommandFromRawValue(*action) : std::nullopt;
    if (!command) {
        env.writeStandardError("Usage: Corvane lifecycle <install|update|uninstall> [--json]\n"
                               "Prints a read-only lifecycle plan (see docs/SETUP.md).\n");
        return 1;
    }
    return writeLifecyclePlan(env, *command);
}

int runLifecycleDryRun(const CommandLineEnvironment& env, SetupLifecycleCommand command) {
    // Without --dry-run nothing is carried out: the message names the script to run and the status
    // is 1. Install and update share one script.
    if (hasOption(env.arguments, "--dry-run")) return writeLifecyclePlan(env, command);
    const char* script = command == SetupLifecycleCommand::uninstall ? "Scripts/uninstall.sh" : "Scripts/install.sh";
    env.writeStandardError("Live " + std::string(rawValue(command)) + " is not performed by this binary. " +
                           "Re-run with --dry-run to preview the plan, or run " + script + " " +
                           "to execute (see docs/SETUP.md).\n");
    return 1;
}

// Performs one action per run, chosen in the order list, approve, skip, revoke; further approval
// options in the same call are ignored. The caller must already have checked that --list-approvals
// is present or that one of the other three options has a value. The list and the messages go to
// standard error.
int runApprovalCommand(const CommandLineEnvironment& env, ManualValidationStoring& store) {
    const auto& args = env.arguments;
    if (hasOption(args, "--list-approvals")) {
        env.writeStandardError(formatApprovalList(store.allApprovals()) + "\n");
        return 0;
    }
    if (auto value = optionValue(args, "--approve-channel")) {
        auto channel = parseManualValidationChannel(*value);
        if (!channel) {
            env.writeStandardError("Unknown approval channel: " + *value + "\n");
            return 1;
        }
        std::string name(rawValue(*channel));
        // A missing note reaches the store as nullopt. The approval is confirmed only after the
        // store reports success; on failure the store's own description is printed and the status
        // is 1.
        auto result = store.record(*channel, optionValue(args, "--approval-note"));
        if (!result) {
            env.writeStandardError("Failed to persist approval for " + name + ": " + result.error().description + "\n");
            return 1;
        }
        env.writeStandardError("Approved " + name + " for runtime use.\n");
        return 0;
    }
    if (auto value = optionValue(args, "--skip-channel")) {
        auto channel = parseManualValidationChannel(*value);
        if (!channel) {
            env.writeStandardError("Unknown manual-validation channel: " + *value + "\n");
            return 1;
        }
        std::string name(rawValue(*channel));
        // Recorded through a separate store call from an approval, so a skip is kept apart from a
        // channel approved for use.
        auto result = store.recordSkip(*channel, optionValue(args, "--skip-note"));
        if (!result) {
            env.writeStandardError("Failed to persist skip decision for " + name + ": " + result.error().description + "\n");
            return 1;
        }
        env.writeStandardError("Recorded intentional skip for " + name + ".\n");
        return 0;
    }
    // Read without a test because of the caller's check: the three branches above have returned,
    // so the revoke option is the one that has a value. An option added to that check needs its
    // own branch before this line, or an empty optional would be dereferenced here.
    auto value = optionValue(args, "--revoke-channel");
    auto channel = parseManualValidationChannel(*value);
    if (!channel) {
        env.writeStandardError("Unknown approval channel: " + *value + "\n");
        return 1;
    }
    std::string name(rawValue(*channel));
    auto result = store.revoke(*channel);
    if (!result) {
        env.writeStandardError("Failed to revoke approval for " + name + ": " + result.error().description + "\n");
        return 1;
    }
    env.writeStandardError("Revoked approval for " + name + ".\n");
    return 0;
}

// The report goes to standard error whether or not everything is granted. Status 1 covers both a
// missing permission and a check that could not run; the text tells them apart.
int runPermissionCheck(const CommandLineEnvironment& env) {
    auto status = env.checkPermissions ? env.checkPermissions()
                                       : std::expected<PermissionCheckResult, UnavailableService>(std::unexpected(
                                             UnavailableService{"The permission check is not available in this build."}));
    if (!status) {
        env.writeStandardError(status.error().description + "\n");
        return 1;
    }
    env.writeStandardError(status->report + "\n");
    return status->allGranted ? 0 : 1;
}

} // namespace

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The initialisation of a function-local static is thread-safe.
const std::string& commandLineUsageText() {
    static const std::string text = buildUsageText();
    return text;
}

int runCommandLineMode(const CommandLineEnvironment& env) {
    const auto& args = env.arguments;
    const auto first = firstArgument(args);

    // Looked for anywhere in the list, so `Corvane doctor --version` prints the version and never
    // reaches the doctor. Version is tested before help and wins when both are given.
    if (hasOption(args, "--version") || hasOption(args, "-V")) {
        env.writeStandardOutput(std::string(corvaneVersion) + "\n");
        return 0;
    }
    if (hasOption(args, "--help") || hasOption(args, "-h")) {
        env.writeStandardOutput(commandLineUsageText() + "\n");
        return 0;
    }
    // Recognised only as the first argument; an absent first argument compares unequal to both
    // texts. This mode returns before the approval store is created, and its two texts are written
    // as they are, with no newline added.
    if (first == "--qualify" || first == "--verify-promotion") {
        auto result = env.runQualification ? env.runQualification(args) : liveQualificationHook()(args);
        if (!result.stdoutText.empty()) env.writeStandardOutput(result.stdoutText);
        if (!result.stderrText.empty()) env.writeStandardError(result.stderrText);
        return result.exitCode;
    }

    // One store for whichever mode follows, released when the mode ends. Creating it touches no file.
    std::shared_ptr<ManualValidationStoring> store = env.makeApprovalStore();

    if (first == "doctor") return runDoctor(env, *store);
    if (first == "lifecycle") return runLifecycle(env);
    // Only the first argument is read as a lifecycle word. Another bare word falls through and,
    // unless an option tested below matches, ends in server mode.
    if (first) {
        if (auto command = setupLifecycleCommandFromRawValue(*first)) return runLifecycleDryRun(env, *command);
    }
    // Listing needs only the option, the other three need a value after it. `Corvane
    // --approve-channel` on its own has none, so it passes this test by and ends as an unknown
    // option.
    if (hasOption(args, "--list-approvals") || optionValue(args, "--approve-channel") ||
        optionValue(args, "--skip-channel") || optionValue(args, "--revoke-channel"))
        return runApprovalCommand(env, *store);

    // Rows are tried from top to bottom, so with two probe options given the upper row runs.
    // Options are compared whole, so "--probe-event-list-window" does not also match
    // "--probe-event-list".
    static constexpr std::array<std::pair<const char*, InterfaceProbe>, 6> probes = {{
        {"--probe-event-list-window", InterfaceProbe::eventListWindow},
        {"--probe-event-list", InterfaceProbe::eventList},
        {"--probe-locator-census", InterfaceProbe::locatorCensus},
        {"--probe-atlas-diff", InterfaceProbe::atlasDiff},
        {"--ax-snapshot", InterfaceProbe::axSnapshot},
        {"--probe-selection-census", InterfaceProbe::selectionCensus},
    }};
    for (const auto& [option, probe] : probes)
        if (hasOption(args, option)) return runInterfaceProbe(probe, env);

    if (hasOption(args, "--check-permissions")) return runPermissionCheck(env);

    // `Corvane` and `Corvane serve` both start the server. A first argument with a dash that
    // matched nothing above is an error instead, so a mistyped option does not leave a server
    // waiting on standard input.
    if (!first || !startsWithDash(*first)) {
        if (!env.runServerMode) {
            env.writeStandardError("Server mode is not available in this build.\n");
            return 1;
        }
        return env.runServerMode(env);
    }
    env.writeStandardError("Unknown option: " + *first + "\n");
    return 1;
}

// MARK: - Environment helpers

std::string_view rawValue(SetupLifecycleCommand command) {
    // Each enumerator returns inside the switch; the return after it is reached only by a value
    // outside the enumeration. These spellings are also the words accepted on the command line.
    switch (command) {
    case SetupLifecycleCommand::install: return "install";
    case SetupLifecycleCommand::update: return "update";
    case SetupLifecycleCommand::uninstall: return "uninstall";
    }
    return "install";
}

std::optional<SetupLifecycleCommand> setupLifecycleCommandFromRawValue(std::string_view text) {
    // Parsing compares against rawValue, so both directions share one spelling and the match is
    // case-sensitive: "Install" gives nullopt. A new enumerator must be added to this list as
    // well, or its word is not recognised.
    for (auto c : {SetupLifecycleCommand::install, SetupLifecycleCommand::update, SetupLifecycleCommand::uninstall})
        if (rawValue(c) == text) return c;
    return std::nullopt;
}

// Gives a callable that fails instead of an empty one. The text equals the fallback in runDoctor,
// so the user sees the same message and status 1 either way.
DoctorService unavailableDoctorService() {
    return {[](const DoctorRequest&) -> std::expected<DoctorReport, UnavailableService> {
        return std::unexpected(UnavailableService{"The setup doctor is not available in this build."});
    }};
}

LifecycleService unavailableLifecycleService() {
    return {[](SetupLifecycleCommand, bool) -> std::expected<std::string, UnavailableService> {
        return std::unexpected(UnavailableService{"The lifecycle planner is not available in this build."});
    }};
}

// The doctor asks for permissions before it runs, so with this value in place both
// --check-permissions and `doctor` end with this message and status 1.
std::function<std::expected<PermissionCheckResult, UnavailableService>()> unavailablePermissionCheck() {
    return []() -> std::expected<PermissionCheckResult, UnavailableService> {
        return std::unexpected(UnavailableService{"The permission check is not available in this build."});
    };
}

namespace {
// Repeats until all bytes are out, since a write to a pipe may take only part: if 6 of 10 bytes
// are accepted, the next round sends the remaining 4. An interrupted call is retried; on another
// error the rest is dropped and the caller is not told. Empty text makes no system call.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}
} // namespace

void writeToStandardOutput(std::string_view text) { writeAll(1, text); }
void writeToStandardError(std::string_view text) { writeAll(2, text); }

} // namespace corvane
