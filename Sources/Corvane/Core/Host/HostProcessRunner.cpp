#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "Platform/PlatformHost.hpp"
#include "Platform/Scripts/ScriptInterpreter.hpp"
#include "Platform/Tools/HostTools.hpp"
#include "Platform/Workspace/Workspace.hpp"

namespace corvane::HostProcessRunner {
namespace {

BoundedProcessRunner::Output completed(int exitCode, const std::string& out, const std::string& err,
                                       std::int64_t maxOutputBytes) {
    return BoundedProcessRunner::cappedOutput(exitCode, out, err, maxOutputBytes);
}

bool isProcessList(const std::string& executable, const std::vector<std::string>& arguments) {
    return executable == "/bin/ps" && arguments == std::vector<std::string>{"-axo", "pid=,comm="};
}

bool isProcessMatch(const std::string& executable, const std::vector<std::string>& arguments) {
    return executable == "/usr/bin/pgrep" && arguments.size() == 2 && arguments[0] == "-fl";
}

bool isDocumentOpen(const std::string& executable, const std::vector<std::string>& arguments) {
    return executable == "/usr/bin/open" && arguments.size() == 3 && arguments[0] == "-b";
}

} // namespace

std::string processListing(const std::vector<platform::RunningApplication>& applications) {
    std::string out;
    for (const auto& app : applications) {
        if (app.terminated || app.pid <= 0 || app.executablePath.empty())
            continue;
        char pid[16];
        std::snprintf(pid, sizeof pid, "%5d", static_cast<int>(app.pid));
        out += std::string(pid) + " " + app.executablePath + "\n";
    }
    return out;
}

std::string matchingProcesses(const std::vector<platform::RunningApplication>& applications,
                              const std::string& pattern) {
    std::string out;
    for (const auto& app : applications) {
        if (app.terminated || app.pid <= 0 || app.executablePath.find(pattern) == std::string::npos)
            continue;
        out += std::to_string(app.pid) + " " + app.executablePath + "\n";
    }
    return out;
}

Runner make(std::shared_ptr<platform::ScriptInterpreter> interpreter,
            std::shared_ptr<platform::Workspace> workspace) {
    return make(std::move(interpreter), std::move(workspace), nullptr);
}

Runner make(std::shared_ptr<platform::ScriptInterpreter> interpreter, std::shared_ptr<platform::Workspace> workspace,
            std::shared_ptr<platform::HostTools> tools) {
    return [interpreter, workspace, tools](const std::string& executable, const std::vector<std::string>& arguments,
                                    std::int64_t maxOutputBytes,
                                    double timeout) -> BoundedProcessRunner::Result {
        if (tools)
            if (auto answer = tools->run(executable, arguments))
                return completed(answer->exitStatus, answer->standardOutput, answer->standardError, maxOutputBytes);
        // A script or a document opened may change Logic Pro: a request stopped before its first write
        // runs neither.
        const auto stoppedBeforeWrite = [&] {
            return !OperationTraceContext::admitWriteOnCurrentRequest()
                       ? std::optional(completed(1, "", "The request stopped before its first write to Logic Pro.\n",
                                                 maxOutputBytes))
                       : std::nullopt;
        };
        if (interpreter && executable == platform::osascriptPath) {
            if (auto refused = stoppedBeforeWrite()) return *refused;
            auto deadline =
                std::chrono::milliseconds(static_cast<std::int64_t>(std::max(timeout, 0.0) * 1000.0));
            auto outcome = interpreter->run(arguments, std::nullopt, deadline);
            if (outcome.timedOut)
                return BoundedProcessRunner::TimedOut{};
            return completed(outcome.exitStatus, outcome.standardOutput, outcome.standardError,
                             maxOutputBytes);
        }
        if (interpreter && workspace) {
            if (isDocumentOpen(executable, arguments)) {
                if (auto refused = stoppedBeforeWrite()) return *refused;
                bool opened = workspace->openDocument(arguments[1], arguments[2]);
                return completed(opened ? 0 : 1, "",
                                 opened ? "" : "The file " + arguments[2] + " could not be opened.\n",
                                 maxOutputBytes);
            }
            if (isProcessList(executable, arguments))
                return completed(0, processListing(workspace->runningApplications()), "", maxOutputBytes);
            if (isProcessMatch(executable, arguments)) {
                auto found = matchingProcesses(workspace->runningApplications(), arguments[1]);
                return completed(found.empty() ? 1 : 0, found, "", maxOutputBytes);
            }
        }
        return BoundedProcessRunner::run(executable, arguments, maxOutputBytes, timeout);
    };
}

const Runner& live() {
    static const Runner runner = [] {
        auto host = platform::PlatformHost::live();
        return make(host->scriptInterpreter(), host->workspace(), host->hostTools());
    }();
    return runner;
}

} // namespace corvane::HostProcessRunner
