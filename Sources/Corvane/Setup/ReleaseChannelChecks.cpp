/*
 * Builds the doctor checks for the server binary, the operator-approved channels, the Key Commands
 * preset, the MCU port and the click path. The binary checks share one optional path:
 * checkBinaryPath reports a missing file as the error, and the checks that need the file skip
 * themselves, so one cause does not show up as several failures. Channel checks first ask whether
 * the profile needs them. checkManualValidation also takes the results made so far, so it has to
 * run after the checks it may depend on. The last two functions read the user's Logic files under
 * a given home.
 */
#include "Corvane/Setup/ReleaseChannelChecks.hpp"

#include "Corvane/Core/Registry/AllowedExecutable.hpp"
#include "Corvane/Setup/ClientRegistration.hpp"
#include "Corvane/Setup/DoctorCommands.hpp"
#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <filesystem>

namespace corvane::SetupDoctor {

namespace {

// Tests for a value before asking the runtime, so the callers may dereference the path once this
// has returned true.
bool pathPresent(const std::optional<std::string>& path, const Runtime& runtime) {
    return path && runtime.fileExists(*path);
}

// Severity stays at info because the missing path is already an error in checkBinaryPath.
Check pathMissing(DoctorCheckID id, std::string summary) {
    return makeCheck(id, CheckStatus::skipped, std::move(summary), {}, remediationFor(id, SetupRemediationType::docs),
                     Severity::info, DoctorSkipReason::binaryPathMissing);
}

Check notRequiredForProfile(DoctorCheckID id, const std::string& subject, DoctorProfile profile) {
    std::string name(rawValue(profile));
    return makeCheck(id, CheckStatus::skipped, subject + " is not required for profile " + name + ".", {{"profile", name}},
                     noRemediation(), Severity::info, DoctorSkipReason::profileNotRequired, std::nullopt, true);
}

// Lists the channels that need an operator's decision under a profile: one each for keycmd and
// legacyScripter, both for full. An empty list means there is nothing to decide, and
// checkManualValidation then skips. A new profile falls into the default until it gets its own
// case.
std::vector<ManualValidationChannel> requiredChannels(DoctorProfile profile) {
    switch (profile) {
    case DoctorProfile::keycmd: return {ManualValidationChannel::midiKeyCommands};
    case DoctorProfile::legacyScripter: return {ManualValidationChannel::scripter};
    case DoctorProfile::full: return {ManualValidationChannel::midiKeyCommands, ManualValidationChannel::scripter};
    default: return {};
    }
}

} // namespace

// The evidence separates two failures: <nil> says no path was resolved at all, while a printed
// path says one was resolved but no file exists there.
Check checkBinaryPath(const std::optional<std::string>& executablePath, const Runtime& runtime) {
    const auto id = DoctorCheckID::binaryPath;
    if (pathPresent(executablePath, runtime))
        return makeCheck(id, CheckStatus::pass, "Corvane binary path resolved.", {{"path", *executablePath}}, noRemediation(),
                         Severity::info);
    return makeCheck(id, CheckStatus::fail, "Corvane binary could not be resolved from argv0 or PATH.",
                     {{"argv0_resolved", executablePath.value_or("<nil>")}}, remediationFor(id, SetupRemediationType::docs),
                     Severity::error);
}

Check checkBinaryExecutable(const std::optional<std::string>& executablePath, const Runtime& runtime) {
    const auto id = DoctorCheckID::binaryExecutable;
    if (!pathPresent(executablePath, runtime))
        return pathMissing(id, "Executable bit could not be checked because the binary path is missing.");
    const bool executable = runtime.isExecutableFile(*executablePath);
    Evidence evidence{{"path", *executablePath}, {"executable", executable ? "true" : "false"}};
    if (executable)
        return makeCheck(id, CheckStatus::pass, "Binary has executable permission.", evidence, noRemediation(), Severity::info);
    // The path is quoted because the user will paste this command into a shell, where a space in a
    // directory name would split it.
    return makeCheck(id, CheckStatus::fail, "Binary is not executable.", evidence,
                     SetupRemediation{SetupRemediationType::command, "chmod +x " + shellQuoted(*executablePath)},
                     Severity::error);
}

Check checkBinaryVersion() {
    return makeCheck(DoctorCheckID::binaryVersion, CheckStatus::pass, "Running server version: " + programVersion() + ".",
                     {{"version", programVersion()}}, noRemediation(), Severity::info);
}

// Nothing here is worse than a warning: a binary without a valid signature, for example one built
// locally, can still be run. A codesign that gave no result and one that rejected the file are
// reported with different evidence.
Check checkReleaseSignature(const std::optional<std::string>& executablePath, const Runtime& runtime) {
    const auto id = DoctorCheckID::releaseSignature;
    if (!pathPresent(executablePath, runtime))
        return pathMissing(id, "Signature verification skipped because the binary path is missing.");
    const auto& path = *executablePath;
    auto result = runtime.runCommand("/usr/bin/codesign", {"--verify", "--strict", "--verbose=2", path});
    const auto docs = remediationFor(id, SetupRemediationType::docs);
    const auto* output = result.completed();
    if (!output)
        return makeCheck(id, CheckStatus::warn, commandFailureSummary("codesign", result),
                         commandFailureEvidence(path, result), docs, Severity::warning);
    auto evidence = completedCommandEvidence(path, *output);
    if (output->exitCode == 0)
        return makeCheck(id, CheckStatus::pass, "Binary signature verifies.", evidence, noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::warn, "Binary signature did not verify.", evidence, docs, Severity::warning);
}

// Here exit code 0 is the bad news: xattr -p succeeds when it can print the attribute, which means
// the binary is quarantined. The clean result is therefore an error exit with a particular
// message.
Check checkReleaseQuarantine(const std::optional<std::string>& executablePath, const Runtime& runtime) {
    const auto id = DoctorCheckID::releaseQuarantine;
    if (!pathPresent(executablePath, runtime))
        return pathMissing(id, "Quarantine check skipped because the binary path is missing.");
    const auto& path = *executablePath;
    auto result = runtime.runCommand("/usr/bin/xattr", {"-p", "com.apple.quarantine", path});
    const auto docs = remediationFor(id, SetupRemediationType::docs);
    const auto* output = result.completed();
    if (!output)
        return makeCheck(id, CheckStatus::warn, commandFailureSummary("xattr quarantine", result),
                         commandFailureEvidence(path, result), docs, Severity::warning);
    auto evidence = completedCommandEvidence(path, *output);
    if (output->exitCode == 0)
        return makeCheck(id, CheckStatus::warn, "Binary has a macOS quarantine attribute.", evidence,
                         SetupRemediation{SetupRemediationType::command, "xattr -d com.apple.quarantine " + shellQuoted(path)},
                         Severity::warning);
    // Exit code 1 alone is not enough, since xattr also fails that way for other reasons, such as
    // a file it cannot read. Only with nothing printed and the message naming a missing attribute
    // is the binary known to be free of quarantine; everything else falls through to undetermined.
    if (output->exitCode == 1 && trimmedText(output->stdoutText).empty() &&
        text::containsIgnoringCase(trimmedText(output->stderrText), "No such xattr"))
        return makeCheck(id, CheckStatus::pass, "Binary is not quarantined.", evidence, noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::warn, "Quarantine state could not be determined.", evidence, docs, Severity::warning);
}

// A recorded decision to skip counts as a decision too, so only a channel without any entry is
// lacking.
bool lacksOperatorDecision(ManualValidationChannel channel, const ManualValidationApprovals& approvals) {
    return !approvals.contains(channel);
}

// The order of the exits matters: an unreadable store, then a profile without channels, then an
// unfinished dependency, and only then the decisions themselves. Each exit hides the later ones,
// so a user sees the first thing that has to be settled.
Check checkManualValidation(const ManualValidationApprovals& approvals, DoctorProfile profile,
                            const ManualValidationStoreHealth& storeHealth, const std::vector<Check>& earlier) {
    const auto id = DoctorCheckID::channelsManualValidation;
    // Has to come first. The approvals cannot be relied on when the store failed to load, and
    // reading them anyway could present lost decisions as never made.
    if (!storeHealth.ok)
        return makeCheck(id, CheckStatus::warn,
                         "Manual-validation store could not be read; existing operator decisions were not trusted.",
                         {{"store_health", "corrupt"}, {"reason", storeHealth.detail}},
                         remediationFor(id, SetupRemediationType::manual), Severity::warning);
    auto required = requiredChannels(profile);
    if (required.empty())
        return makeCheck(id, CheckStatus::skipped,
                         "Manual-validation channels are not required for profile " + std::string(rawValue(profile)) + ".",
                         {{"profile", std::string(rawValue(profile))}}, noRemediation(), Severity::info,
                         DoctorSkipReason::profileNotRequired, std::nullopt, true);
    // The blocker is taken from the checks already made and is named both in the evidence and in
    // the check itself, so a report can point to what must be done first.
    if (auto blocker = firstBlockingDependency(rawValue(id), earlier))
        return makeCheck(id, CheckStatus::skipped,
                         "Operator approval is held until Key Commands staging completes; approving first would attest "
                         "setup that has not happened.",
                         {{"blocked_by", *blocker}}, remediationFor(id, SetupRemediationType::docs), Severity::info,
                         std::nullopt, *blocker);
    // Sorts the required channels into undecided and deliberately skipped; approved ones go into
    // neither list. The call to at cannot throw, because the first branch has already caught
    // channels without an entry.
    std::vector<std::string> missing, skipped;
    for (auto channel : required) {
        if (lacksOperatorDecision(channel, approvals)) missing.emplace_back(rawValue(channel));
        else if (approvals.at(channel).kind == ManualValidationApproval::Kind::intentionallySkipped)
            skipped.emplace_back(rawValue(channel));
    }
    // The missing key is written even when its list is empty, whereas intentionally_skipped
    // appears only when there is something to name.
    Evidence evidence{{"missing", text::joined(missing, ",")}, {"profile", std::string(rawValue(profile))}};
    if (!skipped.empty()) evidence["intentionally_skipped"] = text::joined(skipped, ",");
    // Undecided channels outrank skipped ones. Under the full profile, with one channel skipped
    // and the other undecided, the result is manual and the evidence names both; once the second
    // is approved, the same skip makes the result skipped instead of pass.
    if (!missing.empty())
        return makeCheck(id, CheckStatus::manual,
                         "Manual-validation channels need operator approval or an explicit decision to skip.", evidence,
                         SetupRemediation{SetupRemediationType::command,
                                          "Corvane --approve-channel MIDIKeyCommands && Corvane --approve-channel Scripter"},
                         Severity::warning);
    if (!skipped.empty())
        return makeCheck(id, CheckStatus::skipped,
                         "Manual-validation channels were explicitly skipped by the operator; live readiness is not "
                         "claimed for those channels.",
                         evidence, noRemediation(), Severity::info, DoctorSkipReason::intentionallySkipped);
    // Reached only when every required channel is approved, since a skip decision has returned
    // above.
    return makeCheck(id, CheckStatus::pass, "Manual-validation channels have operator approvals or explicit skip decisions.",
                     evidence, noRemediation(), Severity::info);
}

// An unresolved share directory gives a hint in words rather than a command that can be run, so
// the result must be shown to the user and not executed.
std::string keyCommandsInstallerCommand(const Runtime& runtime) {
    auto probe = runtime.shareDirProbe();
    if (probe.kind == ShareDirProbe::Kind::unresolved)
        return "install-keycmds.sh (share dir unresolved; set CORVANE_SHARE_DIR or reinstall)";
    // The share directory may come from a client's configuration: quoted like every other printed path.
    return shellQuoted(probe.path + "/install-keycmds.sh");
}

// An unstaged preset is manual, not a failure, because it only affects operations that go through
// that channel. The installer command is worked out only in that case.
Check checkKeyCommandsReference(const Runtime& runtime, DoctorProfile profile) {
    const auto id = DoctorCheckID::channelsKeycmdReference;
    if (!isRequiredForProfile(id, profile)) return notRequiredForProfile(id, "Key Commands preset", profile);
    if (runtime.keyCommandsPresetStaged())
        return makeCheck(id, CheckStatus::pass, "Key Commands preset is staged.", {{"preset_staged", "true"}}, noRemediation(),
                         Severity::info);
    return makeCheck(id, CheckStatus::manual,
                     "Key Commands preset is not staged; ignore this if MIDIKeyCommands-only ops are unused.",
                     {{"preset_staged", "false"}},
                     SetupRemediation{SetupRemediationType::command, keyCommandsInstallerCommand(runtime)}, Severity::warning);
}

Check checkMCUWiringHint(const Runtime& runtime, DoctorProfile profile) {
    const auto id = DoctorCheckID::channelsMCUWiringHint;
    if (!isRequiredForProfile(id, profile)) return notRequiredForProfile(id, "MCU wiring hint", profile);
    // The answer has three states: no value when there is no preferences file, false when the file
    // does not mention the port, and true when it does.
    auto found = runtime.mcuPortReferenceFound();
    // The first entry tests whether the optional holds a value, the second tests the value itself.
    // A file without the port therefore gives true and false, and no file gives false twice.
    Evidence evidence{{"cs_file_present", found ? "true" : "false"},
                      {"mcu_port_reference_found", found.value_or(false) ? "true" : "false"}};
    if (found.value_or(false))
        return makeCheck(id, CheckStatus::pass, "Logic controller assignments reference the Corvane MCU port.", evidence,
                         noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::manual,
                     "Logic controller assignments do not confirm the Corvane MCU port; ignore this if MCU-only ops are unused.",
                     evidence, remediationFor(id, SetupRemediationType::docs), Severity::warning);
}

// PostEvent access alone decides the result. The external tool is looked up at two fixed install
// locations just to be mentioned in the evidence: with the tool present and PostEvent not granted,
// the check still warns.
Check checkClickFallback(const Runtime& runtime, const PermissionChecker::PermissionStatus& permissions) {
    const auto id = DoctorCheckID::dependenciesClickFallback;
    const bool tool = runtime.isExecutableFile("/opt/homebrew/bin/cliclick") || runtime.isExecutableFile("/usr/local/bin/cliclick");
    const bool native = permissions.postEventAccessState == PermissionChecker::CheckState::granted;
    Evidence evidence{{"cliclick", std::string(tool ? "present" : "absent") + " (informational; retired as a server path)"},
                      {"native_click", native ? "available" : "denied"}};
    if (native)
        return makeCheck(id, CheckStatus::pass,
                         "The native synthetic-click path is available (PostEvent granted); no fallback is used.", evidence,
                         noRemediation(), Severity::info);
    return makeCheck(id, CheckStatus::warn,
                     "No working click path: PostEvent is denied, and the external click-tool fallback was retired (a "
                     "present tool is not a server click path).",
                     evidence, remediationFor(id, SetupRemediationType::docs), Severity::warning);
}

// The error_code overload returns false instead of throwing when the path cannot be examined, so
// an unreadable folder looks like a preset that is not staged.
bool isKeyCommandsPresetStaged(const std::string& home) {
    std::error_code error;
    return std::filesystem::exists(home + "/Music/Audio Music Apps/Key Commands/Corvane-KeyCommands.plist", error);
}

// Looks for the port name among the printable texts of Logic's controller assignments file. The
// command runner is passed in, so the search itself does not depend on how processes are started.
std::optional<bool> findMCUPortReference(const std::string& home,
                                         const std::function<CommandResult(const std::string&, const std::vector<std::string>&)>& run) {
    const auto file = home + "/Library/Preferences/com.apple.logic.pro.cs";
    std::error_code error;
    // No value, as opposed to false, tells checkMCUWiringHint that there was no file to search.
    if (!std::filesystem::exists(file, error)) return std::nullopt;
    std::string text;
    // If the tool is not allowed or does not complete, the text stays empty and the port is simply
    // not confirmed; the caller sees no separate error. The exit code is not consulted, so
    // whatever was printed is searched.
    if (allowedExecutableFromPath("/usr/bin/strings")) {
        auto result = run("/usr/bin/strings", {file});
        if (const auto* output = result.completed()) text = output->stdoutText;
    }
    return text.find(mcuInternalPortName) != std::string::npos;
}

} // namespace corvane::SetupDoctor
