/*
 * Runs the doctor's external tools and turns what they return into evidence, summaries and check
 * results. Commands go through runAllowedCommand, which consults the allowlist and then calls the
 * injected runner, so the callers handle a refusal, a failed start and a timeout as ordinary
 * result values. Executable resolution and the release lookup build on it, whereas the share
 * directory probes read the file system directly. The release lookup yields an UpdateOutcome,
 * which checkLatestRelease then converts into the check the doctor shows.
 */
#include "Corvane/Setup/DoctorCommands.hpp"

#include "Corvane/Core/Registry/AllowedExecutable.hpp"
#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/InstallChecks.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <filesystem>
#include <set>

namespace corvane::SetupDoctor {

namespace {

// The truncated flags in the evidence turn "true" above this size, so exactly 4096 bytes still
// gives "false".
constexpr std::size_t largeOutputBytes = 4096;

// Whatever is neither output nor a failed start is taken as a timeout, so a further alternative
// added to the runner's result needs its own branch here.
CommandResult fromRunner(const BoundedProcessRunner::Result& result) {
    if (const auto* output = std::get_if<BoundedProcessRunner::Output>(&result))
        return CommandResult{CommandOutput{output->exitCode, output->stdout, output->stderr}};
    if (const auto* failed = std::get_if<BoundedProcessRunner::SpawnFailed>(&result))
        return CommandResult{CommandResult::SpawnFailed{failed->description}};
    return CommandResult{CommandResult::TimedOut{}};
}

} // namespace

CommandResult runAllowedCommand(const ProcessRunner& runner, const std::string& executable,
                                const std::vector<std::string>& arguments, double timeout) {
    // Has to precede the runner call, since the runner is handed the path as it stands. A refusal
    // is a result of its own, which lets the summaries tell it from a failed start.
    if (!allowedExecutableFromPath(executable)) return CommandResult{CommandResult::NotAllowlisted{}};
    return fromRunner(runner(executable, arguments, commandOutputCap, timeout));
}

// Evidence records just whether there was text, not the text itself, so a tool's output does not
// end up in the report. Output that trims to nothing counts as empty.
std::string outputPresence(std::string_view text) { return trimmedText(text).empty() ? "empty" : "present"; }

Evidence completedCommandEvidence(const std::string& inspectedPath, const CommandOutput& output) {
    Evidence evidence{{"path", inspectedPath},
                      {"exit_code", std::to_string(output.exitCode)},
                      {"command_status", output.exitCode == 0 ? "success" : "non_zero_exit"},
                      {"stdout", outputPresence(output.stdoutText)},
                      {"stdout_truncated", output.stdoutText.size() > largeOutputBytes ? "true" : "false"},
                      {"stderr", outputPresence(output.stderrText)},
                      {"stderr_truncated", output.stderrText.size() > largeOutputBytes ? "true" : "false"}};
    // The key is absent after exit code 0, so its presence alone marks a failure.
    if (output.exitCode != 0) evidence["command_failure_reason"] = "non_zero_exit";
    return evidence;
}

// A completed command gets the plain failure text whatever its exit code, because a caller may
// reject the output of a command that exited with 0. The last return is what a NotAllowlisted
// result reaches.
std::string commandFailureSummary(std::string_view tool, const CommandResult& result) {
    std::string summary(tool);
    if (result.completed()) return summary + " verification failed.";
    if (std::holds_alternative<CommandResult::SpawnFailed>(result.value))
        return summary + " verification could not be started. Verify the tool exists and is executable.";
    if (std::holds_alternative<CommandResult::TimedOut>(result.value))
        return summary + " verification timed out. Retry and verify the tool is not blocked.";
    return summary + " verification was blocked by the Doctor command allowlist. Use an allowlisted tool.";
}

Evidence commandFailureEvidence(const std::string& inspectedPath, const CommandResult& result) {
    auto with = [&](std::string status, std::string reason) {
        return Evidence{{"path", inspectedPath}, {"command_status", std::move(status)}, {"command_failure_reason", std::move(reason)}};
    };
    // Exit code 0 gives the reason "unknown", as the exit code then says nothing about why the
    // caller counts the command as failed.
    if (const auto* output = result.completed())
        return output->exitCode == 0 ? with("success", "unknown") : with("non_zero_exit", "non_zero_exit");
    if (const auto* failed = std::get_if<CommandResult::SpawnFailed>(&result.value)) {
        auto evidence = with("spawn_failed", "spawn_failed");
        evidence["spawn_error"] = outputPresence(failed->reason);
        return evidence;
    }
    if (std::holds_alternative<CommandResult::TimedOut>(result.value)) return with("timeout", "timeout");
    return with("allowlist_rejected", "allowlist_rejected");
}

// A path with a slash is resolved without running anything: "bin/tool" in "/work" becomes
// "/work/bin/tool" before it is standardized. The empty test comes first because front() on an
// empty string is undefined.
std::optional<std::string> resolveExecutablePath(const std::optional<std::string>& argv0, const ProcessRunner& runner,
                                                 const std::string& workingDirectory) {
    if (!argv0 || argv0->empty()) return std::nullopt;
    if (argv0->find('/') != std::string::npos) {
        auto path = argv0->front() == '/' ? *argv0 : workingDirectory + "/" + *argv0;
        return standardizedPath(path);
    }
    auto which = runAllowedCommand(runner, "/usr/bin/which", {*argv0}, whichTimeout);
    const auto* output = which.completed();
    if (!output || output->exitCode != 0) return std::nullopt;
    // which ends its answer with a newline, which would otherwise become part of the path.
    auto path = trimmedText(output->stdoutText);
    if (path.empty()) return std::nullopt;
    return std::string(path);
}

std::optional<ShareDirProbe> probeShareDirCandidate(const std::string& path, const std::string& source) {
    std::error_code error;
    // The error_code overload reports failure without throwing, and status follows symlinks, so a
    // link to a directory is accepted. A path that cannot be examined is treated like one that
    // does not exist.
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return std::nullopt;
    if (!std::filesystem::is_directory(status)) return ShareDirProbe{ShareDirProbe::Kind::invalid, path, source, {}};
    std::set<std::string> entries;
    // Uses increment(error) because ++ would throw if reading fails midway.
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        entries.insert(it->path().filename().string());
    // A partial listing would name an arbitrary subset as missing; clearing it reports all ten
    // required files instead.
    if (error) entries.clear();
    std::vector<std::string> missing;
    for (const auto& file : requiredShareFiles())
        if (!entries.contains(file)) missing.push_back(file);
    if (!missing.empty()) return ShareDirProbe{ShareDirProbe::Kind::missing, path, source, std::move(missing)};
    return ShareDirProbe{ShareDirProbe::Kind::complete, path, source, {}};
}

// The first candidate that exists wins, even if it is incomplete or not a directory, and later
// ones are not tried. A registered path where nothing exists falls through to the Homebrew
// directories.
ShareDirProbe probeShareDir(const ClaudeRegistration& registration) {
    if (registration.kind == ClaudeRegistration::Kind::registered)
        if (auto share = registration.environment.find("CORVANE_SHARE_DIR");
            share != registration.environment.end() && !share->second.empty())
            if (auto probe = probeShareDirCandidate(share->second, "registered_env")) return *probe;
    for (const char* path : {"/opt/homebrew/share/corvane", "/usr/local/share/corvane"})
        if (auto probe = probeShareDirCandidate(path, "brew_pkgshare")) return *probe;
    return ShareDirProbe{};
}

std::optional<std::string> parseReleaseTagName(std::string_view document) {
    // The false argument turns off exceptions, so malformed text comes back as a discarded value.
    auto json = nlohmann::json::parse(document, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto tag = json.find("tag_name");
    // The type test must precede get_ref, which throws when the value is not a string.
    if (tag == json.end() || !tag->is_string() || tag->get_ref<const std::string&>().empty()) return std::nullopt;
    return tag->get<std::string>();
}

// Tries curl first and falls back to gh when curl could not run or failed for a reason other than
// a timeout or an HTTP error, such as exit code 6 for an unresolved host.
UpdateOutcome lookUpLatestRelease(const ReleaseSource& source, const ProcessRunner& runner) {
    if (source.endpointURL.empty()) return UpdateOutcome{UpdateOutcome::Kind::sourceUnavailable, {}};
    // The -f option makes curl exit with 22 on HTTP errors of 400 and above. Its own limit of 3
    // seconds lies below the runner's 3.5, so a slow server normally shows up as exit code 28
    // before the runner steps in.
    auto curl = runAllowedCommand(runner, "/usr/bin/curl",
                                  {"-fsSL", "--max-time", "3", "-H", "Accept: application/vnd.github+json", source.endpointURL},
                                  releaseLookupTimeout);
    if (const auto* output = curl.completed()) {
        if (output->exitCode == 0) {
            if (auto version = parseReleaseTagName(output->stdoutText)) return UpdateOutcome{UpdateOutcome::Kind::found, *version};
            // An answer without a usable tag is final; gh is not asked.
            return UpdateOutcome{UpdateOutcome::Kind::parseError, {}};
        }
        if (output->exitCode == 28) return UpdateOutcome{UpdateOutcome::Kind::timeout, {}};
        if (output->exitCode == 22) return UpdateOutcome{UpdateOutcome::Kind::httpError, {}};
    } else if (std::holds_alternative<CommandResult::TimedOut>(curl.value)) {
        return UpdateOutcome{UpdateOutcome::Kind::timeout, {}};
    }
    for (const char* gh : {"/opt/homebrew/bin/gh", "/usr/local/bin/gh"}) {
        if (source.repository.empty()) break;
        auto result = runAllowedCommand(runner, gh,
                                        {"release", "view", "--repo", source.repository, "--json", "tagName", "-q", ".tagName"},
                                        releaseLookupTimeout);
        const auto* output = result.completed();
        // Covers a gh that is not installed at this path as well as one that fails, and moves on
        // to the other location.
        if (!output || output->exitCode != 0) continue;
        auto tag = trimmedText(output->stdoutText);
        if (tag.empty()) return UpdateOutcome{UpdateOutcome::Kind::parseError, {}};
        return UpdateOutcome{UpdateOutcome::Kind::found, std::string(tag)};
    }
    // The catch-all: curl gave no verdict and neither gh supplied a tag, or no repository is set.
    return UpdateOutcome{UpdateOutcome::Kind::offline, {}};
}

// The reason goes in twice, as evidence text and as the check's typed skip reason, and both come
// from the same value.
Check latestReleaseSkipped(DoctorSkipReason reason) {
    const auto id = DoctorCheckID::updatesLatestRelease;
    return makeCheck(id, CheckStatus::skipped, "Could not check for the latest release.",
                     {{"reason", std::string(rawValue(reason))}}, remediationFor(id, SetupRemediationType::docs),
                     Severity::info, reason);
}

Check checkLatestRelease(const UpdateOutcome& outcome, InstallSource source) {
    const auto id = DoctorCheckID::updatesLatestRelease;
    using Kind = UpdateOutcome::Kind;
    switch (outcome.kind) {
    case Kind::offline: return latestReleaseSkipped(DoctorSkipReason::offline);
    case Kind::sourceUnavailable: return latestReleaseSkipped(DoctorSkipReason::sourceUnavailable);
    case Kind::parseError: return latestReleaseSkipped(DoctorSkipReason::parseError);
    case Kind::httpError: return latestReleaseSkipped(DoctorSkipReason::httpError);
    case Kind::timeout: return latestReleaseSkipped(DoctorSkipReason::timeout);
    case Kind::found: break;
    }
    auto latest = displayVersion(outcome.version);
    // A view into latest, which must outlive it. Leading dots are dropped so that the first piece
    // is the major number: "12.3.1" gives "12".
    std::string_view parts = latest;
    while (!parts.empty() && parts.front() == '.') parts.remove_prefix(1);
    auto first = parts.substr(0, parts.find('.'));
    std::int64_t major = 0;
    bool numeric = !first.empty();
    if (numeric) {
        auto start = first.data();
        // from_chars accepts a minus but not a plus, so the sign is stepped over by hand.
        if (first.front() == '+' || first.front() == '-') ++start;
        auto [end, ec] = std::from_chars(start, first.data() + first.size(), major);
        // The whole piece must be digits: "12b" stops at the b and fails, as does a number too
        // large for 64 bits. What counts is that the parse succeeds, since the comparison below
        // works on the full version text.
        numeric = ec == std::errc{} && end == first.data() + first.size() && start != end;
    }
    if (!numeric)
        return makeCheck(id, CheckStatus::skipped, "Could not parse the latest release version.", {{"reason", "parse_error"}},
                         remediationFor(id, SetupRemediationType::docs), Severity::info, DoctorSkipReason::parseError);
    Evidence evidence{{"installed", programVersion()}, {"latest", latest}};
    // Equal versions pass, and so does an installed version ahead of the latest release. The
    // advice in the warning depends on how the program was installed.
    if (compareVersions(programVersion(), latest) < 0)
        return makeCheck(id, CheckStatus::warn,
                         "A newer release is available: " + latest + " (installed " + programVersion() + ").", evidence,
                         SetupRemediation{remediationTypeForSource(source), upgradeRemediationValue(source)},
                         Severity::warning);
    return makeCheck(id, CheckStatus::pass, "Installed version " + programVersion() + " is up to date.", evidence,
                     noRemediation(), Severity::info);
}

} // namespace corvane::SetupDoctor
