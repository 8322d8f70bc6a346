/*
 * Checks which child processes HostProcessRunner answers from a substitute platform and which it
 * really starts. The first test gives it a recording interpreter and a listed workspace and
 * compares the output for osascript, ps, pgrep and open. The second passes no interpreter and
 * expects the real ps even though a workspace is present. The last starts a local process named
 * like Logic Pro and checks that the live pid lookup finds the platform's application, if there is
 * one, and not that process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Corvane/Core/Host/ProcessUtils.hpp"
#include "Platform/PlatformHost.hpp"
#include "Platform/Scripts/ScriptInterpreter.hpp"
#include "Platform/Workspace/Workspace.hpp"

// POSIX leaves this declaration to the program. It hands the test's own environment to
// posix_spawn.
extern char** environ;

namespace corvane {
namespace {

namespace fs = std::filesystem;
using RunOutput = BoundedProcessRunner::Output;

// Returns a fixed outcome and keeps the arguments of the latest run. The default text is longer
// than the cap of 4 used below and ends in an invalid byte on stderr, so capping has something to
// do on both streams.
struct RecordingInterpreter : platform::ScriptInterpreter {
    std::vector<std::string> arguments;
    platform::ScriptOutcome outcome{0, "abcdef\n", "warn\xff", false};
    platform::ScriptOutcome run(std::span<const std::string> args, const std::optional<std::string>&,
                                std::optional<std::chrono::milliseconds>) override {
        // The span does not own its strings, so they are copied for checking after the call.
        arguments.assign(args.begin(), args.end());
        return outcome;
    }
};

// Has real answers just for the application list and for opening documents, where openAccepted
// picks success or refusal. The other lookups find nothing.
struct ListedWorkspace : platform::Workspace {
    std::vector<platform::RunningApplication> apps;
    std::vector<std::pair<std::string, std::string>> opened;
    bool openAccepted = true;
    std::vector<platform::RunningApplication> runningApplications() override { return apps; }
    std::optional<platform::RunningApplication> runningApplication(std::int32_t) override {
        return std::nullopt;
    }
    std::vector<platform::RunningApplication> runningApplications(const std::string&) override { return {}; }
    std::optional<platform::RunningApplication> frontmostApplication() override { return std::nullopt; }
    bool activate(std::int32_t, platform::ActivationOptions) override { return false; }
    std::optional<std::string> applicationLocation(const std::string&) override { return std::nullopt; }
    std::optional<platform::BundleVersion> bundleVersion(const std::string&) override { return std::nullopt; }
    std::optional<std::int32_t> launchApplication(const std::string&) override { return std::nullopt; }
    bool openDocument(const std::string& bundle, const std::string& path) override {
        // Recorded before the answer is given, so refused documents are listed too.
        opened.emplace_back(bundle, path);
        return openAccepted;
    }
};

platform::RunningApplication application(std::int32_t pid, std::string executable, bool terminated = false) {
    platform::RunningApplication app;
    app.pid = pid;
    app.executablePath = std::move(executable);
    app.terminated = terminated;
    return app;
}

// Throws if the run did not complete, which fails the test. The reference points into the
// argument, so with a temporary result it must be used or copied within the same statement.
const RunOutput& output(const BoundedProcessRunner::Result& result) {
    return std::get<RunOutput>(result);
}

TEST(HostProcessRunner, SubstitutePlatformAnswersForTheMacOSPrograms) {
    auto interpreter = std::make_shared<RecordingInterpreter>();
    auto workspace = std::make_shared<ListedWorkspace>();
    // Pid 400 has the same path as 321 but is terminated, so it would show up below if the filter
    // were missing.
    workspace->apps = {application(321, "/Applications/Logic Pro.app/Contents/MacOS/Logic Pro"),
                       application(7, "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder"),
                       application(400, "/Applications/Logic Pro.app/Contents/MacOS/Logic Pro", true)};
    auto run = HostProcessRunner::make(interpreter, workspace);

    // osascript: the interpreter's answer, with the runner's caps and decoding.
    EXPECT_EQ(output(run("/usr/bin/osascript", {"-e", "x"}, 4, 1.0)), (RunOutput{0, "abcd", "warn", true, true}));
    EXPECT_EQ(interpreter->arguments, (std::vector<std::string>{"-e", "x"}));
    // The last field marks a timeout, and it has to win over the exit code of 0.
    interpreter->outcome = {0, "", "", true};
    EXPECT_TRUE(
        std::holds_alternative<BoundedProcessRunner::TimedOut>(run("/usr/bin/osascript", {}, 4, 1.0)));

    // The process list is the workspace's running applications, terminated ones left out.
    EXPECT_EQ(output(run("/bin/ps", {"-axo", "pid=,comm="}, 1 << 20, 1.0)),
              (RunOutput{0,
                   "  321 /Applications/Logic Pro.app/Contents/MacOS/Logic Pro\n"
                   "    7 /System/Library/CoreServices/Finder.app/Contents/MacOS/Finder\n",
                   "", false, false}));
    // pgrep prints the pid without padding, and Finder is left out because its path does not
    // contain the pattern.
    EXPECT_EQ(output(run("/usr/bin/pgrep", {"-fl", "Logic Pro"}, 1 << 20, 1.0)),
              (RunOutput{0, "321 /Applications/Logic Pro.app/Contents/MacOS/Logic Pro\n", "", false, false}));
    // The pattern is longer than the listed name, so nothing matches, and pgrep reports that with
    // exit code 1.
    EXPECT_EQ(output(run("/usr/bin/pgrep", {"-fl", "Logic Pro Creator Studio"}, 1 << 20, 1.0)).exitCode, 1);

    // open -b: the workspace opens the document.
    EXPECT_EQ(output(run("/usr/bin/open", {"-b", "com.apple.logic10", "/p/Song.logicx"}, 100, 1.0)).exitCode,
              0);
    // A refusal becomes exit code 1 with a message on stderr, not a spawn failure.
    workspace->openAccepted = false;
    EXPECT_EQ(output(run("/usr/bin/open", {"-b", "com.apple.logic10", "/p/Other.logicx"}, 100, 1.0)),
              (RunOutput{1, "", "The file /p/Other.logicx could not be opened.\n", false, false}));
    // Both requests reached the workspace, the refused one included.
    EXPECT_EQ(workspace->opened.size(), 2u);

    // Everything else runs for real.
    EXPECT_EQ(output(run("/usr/bin/printf", {"real"}, 100, 5.0)).stdout, "real");
    EXPECT_TRUE(
        std::holds_alternative<BoundedProcessRunner::SpawnFailed>(run("/nonexistent/tool", {}, 10, 1.0)));
}

TEST(HostProcessRunner, WithoutASubstitutePlatformEveryProgramRunsForReal) {
    auto workspace = std::make_shared<ListedWorkspace>();
    workspace->apps = {application(321, "/Applications/Logic Pro.app/Contents/MacOS/Logic Pro")};
    // The missing interpreter is what turns substitution off; the workspace is still passed, to
    // show that it is not consulted.
    auto run = HostProcessRunner::make(nullptr, workspace);
    auto listed = output(run("/bin/ps", {"-axo", "pid=,comm="}, 1 << 20, 5.0));
    EXPECT_EQ(listed.stdout.find("/Applications/Logic Pro.app"), std::string::npos);
    // The test's own pid is not in the workspace, so finding it proves that the list came from the
    // real ps.
    EXPECT_NE(listed.stdout.find(std::to_string(::getpid())), std::string::npos);
    EXPECT_TRUE(workspace->opened.empty());
}

// A real process of this machine whose name is "Logic Pro".
class LocalImpostor {
  public:
    // Starts /bin/sleep through a symbolic link, because ps then shows the name of the link. The
    // 30 s limit ends the process even if the destructor never runs.
    LocalImpostor() {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "corvane-impostor-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        const fs::path program = dir_ / "Logic Pro";
        fs::create_symlink("/bin/sleep", program);
        std::string name = program.string(), seconds = "30";
        char* argv[] = {name.data(), seconds.data(), nullptr};
        // After a failed spawn the content of pid_ is not to be relied on, so it is reset to 0,
        // the value that means no process.
        if (::posix_spawn(&pid_, name.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = 0;
    }
    ~LocalImpostor() {
        // The check matters because kill with pid 0 would signal the test's whole process group.
        // Waiting after the kill reaps the child, so no zombie is left.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove_all(dir_);
    }
    pid_t pid() const { return pid_; }

  private:
    fs::path dir_;
    pid_t pid_ = 0;
};

TEST(HostProcessRunner, LiveProbesNeverTakeALocalProcessForLogicPro) {
    LocalImpostor impostor;
    // Without a running impostor the checks below would pass without proving anything.
    ASSERT_GT(impostor.pid(), 0);
    // This machine's process list does show it under Logic Pro's process name.
    auto real = output(BoundedProcessRunner::run("/bin/ps", {"-axo", "pid=,comm="}, 1 << 22, 5.0));
    ASSERT_NE(real.stdout.find(std::to_string(impostor.pid()) + " Logic Pro\n"), std::string::npos);

    // Stays empty if the live platform lists no running Logic Pro, and then the lookup has to find
    // nothing as well.
    std::optional<std::int32_t> simulated;
    for (const auto& app : platform::PlatformHost::live()->workspace()->runningApplications())
        if (app.bundleIdentifier == "com.apple.logic10" && !app.terminated)
            simulated = app.pid;

    auto runtime = ProcessUtils::Runtime::live();
    // A fresh cache forces a new lookup; a pid remembered from earlier could hide a wrong match.
    runtime.pidCache = std::make_shared<ProcessUtils::PIDCache>();
    auto found = ProcessUtils::logicProPID(runtime);
    EXPECT_NE(found, std::optional<std::int32_t>(impostor.pid()));
    EXPECT_EQ(found, simulated);
}

} // namespace
} // namespace corvane
