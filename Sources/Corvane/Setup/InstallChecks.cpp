/*
 * Finds the install source first, because the remedies offered by the later checks depend on it.
 * The inventory check then compares the binaries in known places with the running program's
 * version, and the share directory check turns a probe of that directory into a check result. The
 * outside world is reached through the runtime and the version reader passed in, so the decisions
 * here can be driven with made-up answers. Text taken from a binary is turned into a version, or a
 * list of rival candidates, by a separate parser that runs no command.
 */
#include "Corvane/Setup/InstallChecks.hpp"

#include "Corvane/Setup/DoctorText.hpp"
#include "Corvane/Setup/SemanticVersion.hpp"

#include <algorithm>

namespace corvane::SetupDoctor {

namespace {

// Compares whole path components, so "/src/.build/release/Corvane" holds ".build" while
// "/src/my.build/Corvane" does not. A plain substring search would accept both.
bool hasComponent(const std::string& path, std::string_view component) {
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        // On the last component the slash position is npos, and substr then takes all that is
        // left.
        if (rest.substr(0, slash) == component) return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

// A command that did not complete, a non-zero exit and output without the package name all count
// as not installed by this brew, so a missing brew is no error.
bool brewListsCorvane(const std::string& brew, const Runtime& runtime) {
    auto result = runtime.runCommand(brew, {"list", "--versions", "corvane"});
    const auto* output = result.completed();
    return output && output->exitCode == 0 && output->stdoutText.find("corvane") != std::string::npos;
}

} // namespace

// The order of the tests decides the result. A build directory in the path settles it before any
// command is run, and brew is asked before the path prefixes because its own bin directories are
// the same ones that the release test accepts. Without an executable path only brew can give an
// answer, and otherwise the source is unknown.
InstallSource detectInstallSource(const std::optional<std::string>& executablePath, const Runtime& runtime) {
    if (executablePath && hasComponent(*executablePath, ".build")) return InstallSource::sourceBuild;
    for (const char* brew : {"/opt/homebrew/bin/brew", "/usr/local/bin/brew"})
        if (brewListsCorvane(brew, runtime)) return InstallSource::homebrew;
    // The trailing slash in each prefix keeps a sibling such as "/usr/local/bin-old/Corvane" from
    // matching.
    if (executablePath && (executablePath->starts_with("/usr/local/bin/") || executablePath->starts_with("/opt/homebrew/bin/")))
        return InstallSource::releaseBinary;
    return InstallSource::unknown;
}

// Only an unknown source warns. A path that could not be found is still written to the evidence,
// as "<nil>", so both keys are present in either result.
Check checkInstallSource(InstallSource source, const std::optional<std::string>& executablePath) {
    Evidence evidence{{"install_source", std::string(rawValue(source))}, {"path", executablePath.value_or("<nil>")}};
    if (source == InstallSource::unknown)
        return makeCheck(DoctorCheckID::installSource, CheckStatus::warn, "Install source is unknown or manual.", evidence,
                         remediationFor(DoctorCheckID::installSource, SetupRemediationType::docs), Severity::warning);
    return makeCheck(DoctorCheckID::installSource, CheckStatus::pass,
                     "Install source detected as " + std::string(rawValue(source)) + ".", evidence, noRemediation(),
                     Severity::info);
}

// Must agree with the value functions below: they return a shell command for these two sources,
// but a sentence or a documentation anchor for the others, which cannot be run as a command.
SetupRemediationType remediationTypeForSource(InstallSource source) {
    return source == InstallSource::homebrew || source == InstallSource::sourceBuild ? SetupRemediationType::command
                                                                                     : SetupRemediationType::docs;
}

// The unknown case leaves the switch for the shared anchor at the end. With no default label,
// compilers that check enum switches can point out a source added later.
std::string upgradeRemediationValue(InstallSource source) {
    switch (source) {
    case InstallSource::homebrew: return "brew upgrade corvane";
    case InstallSource::releaseBinary: return "Download and replace the pinned Corvane release binary.";
    case InstallSource::sourceBuild: return std::string(sourceBuildCommand);
    case InstallSource::unknown: break;
    }
    return remediationAnchor("updates.latest_release");
}

// The unknown source is caught first so that it leads to the inventory's own anchor and not to the
// one for updates.
std::string binaryInventoryRemediationValue(InstallSource source) {
    if (source == InstallSource::unknown) return remediationAnchor("install.binary_inventory");
    return upgradeRemediationValue(source);
}

// Homebrew gets a reinstall here, not an upgrade, because the aim is to restore files even when
// the version is already current.
std::string shareDirRemediationValue(InstallSource source) {
    switch (source) {
    case InstallSource::homebrew: return "brew reinstall corvane";
    case InstallSource::releaseBinary: return "Reinstall from the pinned Corvane release package to restore helper assets.";
    case InstallSource::sourceBuild: return std::string(sourceBuildCommand);
    case InstallSource::unknown: break;
    }
    return remediationAnchor("install.share_dir");
}

// Gathers the existing binaries first, then reads each one's architecture and version, and only
// then chooses one result for the whole list. A mismatch warns, an unreadable version warns less
// definitely, and anything else passes, including an empty inventory, whose evidence reads "none".
Check checkBinaryInventory(const std::optional<std::string>& executablePath, InstallSource source,
                           const Runtime& runtime, const ClaudeRegistration& registration,
                           const StaticVersionReader& staticVersionForPath) {
    std::vector<std::string> candidates{"/opt/homebrew/bin/Corvane", "/usr/local/bin/Corvane"};
    // Only an absolute command names a file that can be inspected; a bare command name would have
    // to be looked up first.
    if (registration.kind == ClaudeRegistration::Kind::registered && registration.command.starts_with("/"))
        candidates.push_back(registration.command);
    std::vector<std::string> inventory;
    for (const auto& candidate : candidates) {
        // Standardizing before the search means that a registered command that comes to the same
        // path as a fixed candidate is listed once.
        auto path = standardizedPath(candidate);
        if (std::find(inventory.begin(), inventory.end(), path) != inventory.end()) continue;
        if (runtime.isRegularFile(path)) inventory.push_back(path);
    }

    const auto running = standardizedPath(executablePath.value_or(""));
    std::vector<std::string> entries, indeterminate;
    bool stale = false, unknownVersion = false;
    for (const auto& path : inventory) {
        std::string architecture;
        auto lipo = runtime.runCommand("/usr/bin/lipo", {"-archs", path});
        // The architecture serves the evidence only. When lipo does not complete or prints
        // nothing, the entry says "unknown" and the result is unaffected.
        if (const auto* output = lipo.completed()) architecture = std::string(trimmedText(output->stdoutText));
        if (architecture.empty()) architecture = "unknown";
        // The running copy is the yardstick, so neither a different nor an unreadable static
        // version of its own file raises a warning.
        const bool isRunning = path == running;
        auto version = staticVersionForPath(path);
        if (version.version) {
            entries.push_back(path + ":" + architecture + ":" + *version.version);
            if (!isRunning && *version.version != programVersion()) stale = true;
        } else {
            entries.push_back(path + ":" + architecture + ":indeterminate");
            // Rival versions are kept for the reader: a path with candidates 1.4.0 and 2.1.3
            // becomes "path(1.4.0,2.1.3)", and one with none stays a bare path.
            indeterminate.push_back(version.candidates.empty() ? path : path + "(" + text::joined(version.candidates, ",") + ")");
            if (!isRunning) unknownVersion = true;
        }
    }

    Evidence evidence{{"running_version", programVersion()},
                      {"candidates", entries.empty() ? std::string("none") : text::joined(entries, " | ")}};
    if (stale) evidence["stale"] = "true";
    if (!indeterminate.empty()) evidence["indeterminate"] = text::joined(indeterminate, ",");
    SetupRemediation remediation{remediationTypeForSource(source), binaryInventoryRemediationValue(source)};
    // A proven mismatch is reported ahead of an undetermined version. When both occur, the
    // evidence still carries both keys.
    if (stale)
        return makeCheck(DoctorCheckID::installBinaryInventory, CheckStatus::warn,
                         "A canonical Corvane binary has a different static version than the running doctor.", evidence,
                         remediation, Severity::warning);
    if (unknownVersion)
        return makeCheck(DoctorCheckID::installBinaryInventory, CheckStatus::warn,
                         "A canonical Corvane binary's static version could not be determined; staleness cannot be ruled out.",
                         evidence, remediation, Severity::warning);
    return makeCheck(DoctorCheckID::installBinaryInventory, CheckStatus::pass,
                     "Canonical Corvane binary inventory found no stale installed binary.", evidence, noRemediation(),
                     Severity::info);
}

// Reports the last path component and not the whole directory: "/opt/share/Corvane" with the
// source "bundle" gives "bundle:Corvane". For "registered_env" even that component is left out.
Evidence shareDirEvidence(const std::string& path, const std::string& source) {
    std::string resolved = source;
    if (source != "registered_env") {
        auto component = text::lastPathComponent(path);
        if (!component.empty()) resolved = source + ":" + component;
    }
    return Evidence{{"resolved_dir", resolved}, {"source", source}};
}

// Only missing files warn, with a remedy fitted to the install source. A path that is no
// directory, or none at all, makes the check skipped, since there were no assets to judge.
Check checkShareDir(const Runtime& runtime, InstallSource source) {
    auto probe = runtime.shareDirProbe();
    const auto id = DoctorCheckID::installShareDir;
    switch (probe.kind) {
    case ShareDirProbe::Kind::complete:
        return makeCheck(id, CheckStatus::pass, "Installed share directory contains the expected helper assets.",
                         shareDirEvidence(probe.path, probe.source), noRemediation(), Severity::info);
    case ShareDirProbe::Kind::missing: {
        auto evidence = shareDirEvidence(probe.path, probe.source);
        evidence["missing_files"] = text::joined(probe.files, ",");
        return makeCheck(id, CheckStatus::warn, "Installed share directory is missing helper assets.", evidence,
                         SetupRemediation{remediationTypeForSource(source), shareDirRemediationValue(source)},
                         Severity::warning);
    }
    case ShareDirProbe::Kind::invalid: {
        auto evidence = shareDirEvidence(probe.path, probe.source);
        evidence["reason"] = "share_dir_invalid";
        return makeCheck(id, CheckStatus::skipped, "Resolved share directory is not a directory.", evidence,
                         remediationFor(id, SetupRemediationType::docs), Severity::info, DoctorSkipReason::shareDirInvalid);
    }
    case ShareDirProbe::Kind::unresolved: break;
    }
    return makeCheck(id, CheckStatus::skipped,
                     "Share directory could not be resolved; source builds may not have packaged helper assets.",
                     {{"reason", "share_dir_unresolved"}}, remediationFor(id, SetupRemediationType::docs), Severity::info,
                     DoctorSkipReason::sourceBuildNoShareDir);
}

// Works in two passes over the trimmed lines: a marked version is looked for everywhere before any
// unmarked one is considered, so the marker wins even when other versions come earlier in the
// text.
StaticVersionResult parseStaticVersion(std::string_view strings) {
    std::vector<std::string_view> lines;
    while (!strings.empty()) {
        auto newline = strings.find('\n');
        auto piece = strings.substr(0, newline);
        if (!piece.empty()) lines.push_back(trimmedText(piece));
        if (newline == std::string_view::npos) break;
        strings.remove_prefix(newline + 1);
    }
    for (auto line : lines) {
        if (!line.starts_with(staticVersionMarker)) continue;
        // A marker whose remainder does not parse is passed over, and the search goes on to later
        // lines.
        if (auto version = SemanticVersion::parse(line.substr(staticVersionMarker.size())))
            return StaticVersionResult::found(version->coreText());
    }
    std::vector<std::string> seen;
    for (auto line : lines) {
        auto version = SemanticVersion::parse(line);
        // The whole line must parse as a version, and major version 0 is ignored: of "0.9.1" and
        // "1.4.0" only the second becomes a candidate.
        if (!version || version->major < 1) continue;
        auto core = version->coreText();
        if (std::find(seen.begin(), seen.end(), core) == seen.end()) seen.push_back(core);
    }
    // One distinct candidate is accepted however often it occurs. With none or several there is no
    // ground for choosing, so the candidates go back to the caller.
    if (seen.size() == 1) return StaticVersionResult::found(seen.front());
    return StaticVersionResult::indeterminate(std::move(seen));
}

} // namespace corvane::SetupDoctor
