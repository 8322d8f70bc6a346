/*
 * Supplies the doctor checks with a runtime whose answers come from one shared in-memory host.
 * Each callback that needs the host keeps a shared pointer to it and looks up its answer when
 * called, so a test can change the host after building the runtime and the next check sees the
 * change. Commands and dialog reads also leave a trace in the host for the test to inspect. A few
 * callbacks ignore the host and give fixed answers.
 */
#pragma once
// A doctor runtime that touches nothing: files, commands and answers are tables the test fills, and
// every command asked for is recorded.

#include "Corvane/Setup/DoctorRuntime.hpp"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::testing {

// Left at its defaults, this is a machine with no files, no Claude registrations, no running Logic
// Pro and no command that can be started. A test adds only what its case needs.
struct FakeDoctorHost {
    enum class Kind { regular, directory };
    struct Entry {
        Kind kind = Kind::regular;
        bool executable = false;
    };
    // Keys are compared as exact strings, so "/a/./b" does not find "/a/b" unless the code under
    // test normalises the path first.
    std::map<std::string, Entry> files;
    // "executable arg1 arg2" → answer; unlisted commands answer `fallback`.
    std::map<std::string, SetupDoctor::CommandResult> commands;
    // A failure to start differs from a command that ran and returned a non-zero exit code; use
    // completed() for the latter.
    SetupDoctor::CommandResult fallback{SetupDoctor::CommandResult::SpawnFailed{"No such file or directory"}};
    std::vector<std::string> commandsRun;

    SetupDoctor::ClaudeRegistration claudeCode = SetupDoctor::ClaudeRegistration::configUnavailable("config_absent");
    SetupDoctor::ClaudeRegistration claudeDesktop = SetupDoctor::ClaudeRegistration::configUnavailable("config_absent");
    std::optional<SetupDoctor::OperatingSystemVersion> macOS = SetupDoctor::OperatingSystemVersion{15, 1, 0};
    bool logicRunning = false;
    bool logicVisible = false;
    std::optional<AXLogicProElements::BlockingDialogInfo> dialog;
    std::vector<SetupDoctor::LogicAppInfo> apps;
    SetupDoctor::ShareDirProbe shareDir;
    SetupDoctor::LaunchContextInfo launch{"unknown", "unknown"};
    int blockingDialogReads = 0;
    // The clock stands still unless a test moves it.
    double nowMs = 0;

    // Files are executable unless stated otherwise, and a second call for the same path replaces
    // the entry.
    void regularFile(const std::string& path, bool executable = true) { files[path] = {Kind::regular, executable}; }
    void directory(const std::string& path) { files[path] = {Kind::directory, false}; }
    // The command line must be spelled as runCommand joins it: the executable and its arguments
    // separated by single spaces, without quoting.
    void answer(const std::string& commandLine, SetupDoctor::CommandResult result) { commands[commandLine] = std::move(result); }
    static SetupDoctor::CommandResult completed(int exitCode, std::string out, std::string err = {}) {
        return {SetupDoctor::CommandOutput{exitCode, std::move(out), std::move(err)}};
    }
};

inline SetupDoctor::Runtime makeFakeRuntime(std::shared_ptr<FakeDoctorHost> host) {
    using namespace SetupDoctor;
    auto exists = [host](const std::string& path) { return host->files.contains(path); };
    // Makes a path predicate for one kind of entry; a path that is not in the table matches
    // neither kind.
    auto kindIs = [host](FakeDoctorHost::Kind kind) {
        return [host, kind](const std::string& path) {
            auto found = host->files.find(path);
            return found != host->files.end() && found->second.kind == kind;
        };
    };
    Runtime runtime;
    // Hands argv0 back unchanged, with no search along PATH.
    runtime.resolveExecutablePath = [](const std::optional<std::string>& argv0) { return argv0; };
    runtime.fileExists = exists;
    // Both conditions are needed, so neither a directory nor a plain data file passes.
    runtime.isExecutableFile = [host](const std::string& path) {
        auto found = host->files.find(path);
        return found != host->files.end() && found->second.kind == FakeDoctorHost::Kind::regular && found->second.executable;
    };
    runtime.logicProRunning = [host] { return host->logicRunning; };
    runtime.logicProHasVisibleWindow = [host] { return host->logicVisible; };
    // Joining loses the argument boundaries: the single argument "a b" and the two arguments "a"
    // and "b" give the same key. The line is recorded before the lookup, so commands that get the
    // fallback are recorded too.
    runtime.runCommand = [host](const std::string& executable, const std::vector<std::string>& arguments) {
        std::string line = executable;
        for (const auto& argument : arguments) line += " " + argument;
        host->commandsRun.push_back(line);
        auto found = host->commands.find(line);
        return found == host->commands.end() ? host->fallback : found->second;
    };
    runtime.readClaudeRegistration = [host] { return host->claudeCode; };
    runtime.macOSVersion = [host] { return host->macOS; };
    runtime.monotonicNowMs = [host] { return host->nowMs; };
    runtime.logicApps = [host] { return host->apps; };
    runtime.shareDirProbe = [host] { return host->shareDir; };
    runtime.readClaudeDesktopRegistration = [host] { return host->claudeDesktop; };
    runtime.keyCommandsPresetStaged = [] { return false; };
    // An empty optional means no answer, which is not the same as false.
    runtime.mcuPortReferenceFound = [] { return std::optional<bool>{}; };
    runtime.launchContext = [host] { return host->launch; };
    runtime.tccCrossContextProbe = [] {
        return TCCCrossContextProbe{TCCCrossContextProbe::Kind::skipped, {}, DoctorSkipReason::tccQueryUnavailable};
    };
    runtime.blockingDialogInfo = [host] {
        ++host->blockingDialogReads;
        return host->dialog;
    };
    // Shares the predicate used for fileExists, so directories count as existing in both.
    runtime.fileExistsAtPath = exists;
    runtime.isRegularFile = kindIs(FakeDoctorHost::Kind::regular);
    runtime.isDirectory = kindIs(FakeDoctorHost::Kind::directory);
    return runtime;
}

} // namespace corvane::testing
