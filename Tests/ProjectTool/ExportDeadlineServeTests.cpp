// export_run through the tools/call pipeline on virtual time, so that its 300 s deadline is reached
// without waiting for it: the server's deadline race, the mutation gate and the request's context, the
// project tool and the export run, and the production helper invocation whose interpreter runs in a
// fake process runner that takes virtual time. A helper that hangs is cut by its own limit and named
// in the run document before the deadline; a batch the deadline cuts writes nothing after the answer.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Export/ProjectExportBounceHelper.hpp"
#include "Corvane/Server/ToolCallHandling.hpp"
#include "ProjectTool/ExportServePackage.hpp"
#include "ProjectTool/ProjectToolFixture.hpp"
#include "Server/ServingTestSupport.hpp"

#include <fstream>
#include <limits>
#include <sys/stat.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
namespace PEE = ProjectExportExecutor;

class ExportDeadlineServe : public ProjectToolFixture {
  protected:
    void SetUp() override {
        ProjectToolFixture::SetUp();
        home = fs::canonical(directory.path());
        fs::create_directories(home / "Exports");
        helper = home / "helper" / "logic_bounce.py";
        fs::create_directories(helper.parent_path());
        std::ofstream(helper) << "# stands for the installed helper; the fake runner does its work\n";
        ::chmod(helper.c_str(), 0755);
        calls.fullToolSet = true;
        calls.gate = gate;
        calls.deadlineRuntime = time.runtime();
        calls.environment = [](const char*) { return std::optional<std::string>(); };
        calls.lookupHandler = [this](std::string_view, std::string_view command,
                                     std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
            return [this, command = std::string(command)](const json& params) {
                return ProjectDispatcher::handle(command, params, services);
            };
        };
        services.exportOptions = [this] { return exportOptions(); };
    }

    std::string package(const std::string& name) {
        return writeExportServePackage(home / (name + ".logicx"), 2).string();
    }
    json exportRun(const std::vector<std::string>& projects) {
        const ToolResult answer = ToolCallHandling::handleToolCall(
            calls, "logic_project",
            json{{"command", "export_run"},
                 {"params", {{"projects", projects}, {"output_root", (home / "Exports").string()}, {"confirmed", true}}}});
        answeredAfter = elapsed();
        return json::parse(answer.text, nullptr, false);
    }
    double elapsed() { return std::chrono::duration<double>(time.now() - start).count(); }
    // Virtual time passes on the call's worker; the first step waits until the call's deadline timer is set.
    void pass(double seconds) {
        if (!deadlineTimerSeen) deadlineTimerSeen = time.waitForTimers(1);
        time.advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
    }

    PEE::Options exportOptions() {
        PEE::Options o;
        o.route = [this](const std::string& operation, const ChannelParams& params) {
            if (operation == "project.open") {
                opened.push_back(fs::path(params.at("path")).stem().string());
                front = params.at("path");
                if (const auto slow = openSeconds.find(opened.back()); slow != openSeconds.end()) pass(slow->second);
            }
            return ChannelResult::success("{}");
        };
        o.identityReadback = [this] { return std::optional<std::string>(front); };
        o.dialogPresent = [] { return false; };
        o.analyze = [](const std::string& path, const AudioAnalyzer::AnalysisPolicy&) {
            AudioAnalyzer::Result result;
            result.path = path;
            result.exists = true;
            return result;
        };
        o.sleep = [](std::uint64_t) {};
        o.bounceToPath = [this](const std::string& target, double limit) {
            PEE::Inputs inputs = PEE::processInputs(nullptr);
            inputs.environment = {{"CORVANE_BOUNCE_HELPER", helper.string()},
                                  {"CORVANE_BOUNCE_HELPER_ALLOWLIST", helper.parent_path().string()},
                                  {"PATH", "/usr/bin:/bin"}};
            inputs.executablePath = std::nullopt;
            inputs.workingDirectory = home.string();
            PEE::RunSettings settings;
            settings.timeoutSeconds = limit;
            settings.runner = [this](const std::string&, const std::vector<std::string>& arguments, std::int64_t,
                                     double timeout) -> BoundedProcessRunner::Result {
                helperLimits.push_back(timeout);
                if (helperSeconds > timeout) {
                    pass(timeout);
                    return BoundedProcessRunner::TimedOut{};
                }
                pass(helperSeconds);
                const std::string& target = arguments.back();
                std::ofstream(target) << "audio";
                return BoundedProcessRunner::Output{0, json{{"success", true}, {"artifact", target}}.dump(), "", false,
                                                    false};
            };
            return PEE::liveBounceToPath(target, inputs, settings);
        };
        return o;
    }

    corvane::testing::TempDirectory directory;
    fs::path home;
    fs::path helper;
    servertest::VirtualTime time;
    MonotonicInstant start = time.now();
    std::shared_ptr<LogicMutationGate> gate =
        std::make_shared<LogicMutationGate>(360, 15, [this] { return time.now(); });
    ToolCallServices calls;
    bool deadlineTimerSeen = false;
    double answeredAfter = 0;
    // The simulated session, touched by the call's worker and read once it has ended.
    std::string front;
    std::vector<std::string> opened;
    std::map<std::string, double> openSeconds;  // projects whose open takes this long
    double helperSeconds = std::numeric_limits<double>::infinity();
    std::vector<double> helperLimits;
};

TEST_F(ExportDeadlineServe, AHelperThatHangsEndsInTheRunDocumentBeforeTheDeadline) {
    const std::string song = package("Song");
    const json done = exportRun({song});
    ASSERT_TRUE(time.waitForWorkers());
    ASSERT_EQ(done.value("schema", ""), "corvane_export_run.v1") << done.dump();
    EXPECT_LT(answeredAfter, 300);
    EXPECT_EQ(helperLimits, std::vector<double>{PEE::helperTimeLimitSeconds});
    ASSERT_EQ(done["projects"].size(), 1u) << done.dump();
    const json& record = done["projects"][0]["artifacts"][0];
    EXPECT_EQ(record["state"], "C");
    EXPECT_EQ(record["error"], "bounce_helper_failed: bounce_helper_timed_out");
    EXPECT_EQ(done["status"], "failed");
    EXPECT_EQ(done["next_safe_action"], "review_then_export_resume");
    EXPECT_FALSE(gate->activeOperation());
}

// A second project that takes 140 s to open after a 170 s bounce of the first: the deadline answers
// while it opens, and nothing more is bounced or opened; a helper started before the deadline got only
// what the deadline left it, so it ends as a record of the run document instead.
TEST_F(ExportDeadlineServe, ABatchCutByTheDeadlineWritesNothingAfterTheAnswer) {
    const std::vector<std::string> projects{package("A"), package("B"), package("C")};
    helperSeconds = 170;
    openSeconds["B"] = 140;
    const json abandoned = exportRun(projects);
    EXPECT_EQ(abandoned.value("error", ""), "operation_timeout") << abandoned.dump();
    EXPECT_EQ(abandoned.value("mutation_gate", ""), "reclaimable_after_grace");
    ASSERT_TRUE(time.waitForWorkers());
    // Only the first project was bounced; the second was opened before the answer and never bounced.
    EXPECT_EQ(opened, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(helperLimits, std::vector<double>{PEE::helperTimeLimitSeconds});
    EXPECT_TRUE(fs::exists(home / "Exports" / "A-bounce.wav"));
    EXPECT_FALSE(fs::exists(home / "Exports" / "B-bounce.wav"));
    EXPECT_FALSE(fs::exists(home / "Exports" / "C-bounce.wav"));
    EXPECT_FALSE(gate->activeOperation());

    // The same batch with quick opens: the second helper gets what the deadline leaves less the reserve,
    // times out, and the run document answers before the deadline without opening the third project.
    for (const auto& p : projects) fs::remove(home / "Exports" / (fs::path(p).stem().string() + "-bounce.wav"));
    opened.clear();
    helperLimits.clear();
    openSeconds.clear();
    deadlineTimerSeen = false;
    start = time.now();
    const json reported = exportRun(projects);
    ASSERT_TRUE(time.waitForWorkers());
    ASSERT_EQ(reported.value("schema", ""), "corvane_export_run.v1") << reported.dump();
    EXPECT_DOUBLE_EQ(answeredAfter, 270);
    EXPECT_EQ(helperLimits, (std::vector<double>{PEE::helperTimeLimitSeconds, 100}));
    EXPECT_EQ(opened, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(reported["projects"].size(), 3u);
    EXPECT_EQ(reported["projects"][0]["artifacts"][0]["state"], "A");
    EXPECT_EQ(reported["projects"][1]["artifacts"][0]["error"], "bounce_helper_failed: bounce_helper_timed_out");
    const json& third = reported["projects"][2];
    EXPECT_EQ(third["opened"], false);
    EXPECT_EQ(third["artifacts"][0]["error"],
              "run_cancelled: 30 s of the call's deadline remained, within the 30 s kept to report the run; this "
              "artifact was not attempted");
    EXPECT_EQ(third["artifacts"][0]["write_attempted"], false);
    EXPECT_EQ(reported["status"], "partial");
    EXPECT_FALSE(fs::exists(home / "Exports" / "B-bounce.wav"));
    EXPECT_FALSE(fs::exists(home / "Exports" / "C-bounce.wav"));
}

}  // namespace
}  // namespace corvane::test
