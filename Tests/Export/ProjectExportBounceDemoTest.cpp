// A full-mix bounce on a simulated Logic Pro behind the server's router, on virtual time: without a
// helper, Logic's own bounce command only opens the Bounce window, so nothing is claimed; with a helper
// script run by the real python3, the produced file decides the record through the real analyzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Core/Log.hpp"
#include "Corvane/Export/ProjectExportArtifacts.hpp"
#include "Corvane/Export/ProjectExportBounceHelper.hpp"
#include "Project/ProjectFixture.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PEA = ProjectExportExecutor;
namespace PEBH = ProjectExportExecutor;

// Writes a short 16-bit WAV at the path the server asks for (or beside it), then prints the reply.
std::string bounceDemoScript(const std::string& body) {
    // The default of 4410 frames at 44100 per second makes 0.1 s of mono sine, the duration
    // checked later. Amplitude 0.5 peaks near 16383 of 32767, and 0.0 writes pure silence. The
    // body runs after these definitions and has to print its own JSON reply.
    return "import sys, json, math, struct, wave\n"
           "target = sys.argv[sys.argv.index('--target-path') + 1]\n"
           "def write(path, amplitude, frames=4410):\n"
           "    w = wave.open(path, 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)\n"
           "    w.writeframes(b''.join(struct.pack('<h', int(amplitude * 32767 * math.sin(2 * math.pi * 441 * i / 44100)))"
           " for i in range(frames)))\n"
           "    w.close()\n" +
           body;
}

// Captures log lines and builds options around a simulator; the helper scripts and the audio they
// write are real files under `dir`.
class ProjectExportBounceDemo : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("export-bounce-demo-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Must follow the creation, since canonical() needs an existing path. It resolves symbolic
        // links in the temporary path, so that paths reported back compare equal as strings.
        dir = fs::canonical(dir);
        Log::overrideConfigurationForTesting(1, false);
        Log::resetRateTableForTesting();
        // The sink captures this fixture, so TearDown has to remove it before the fixture is
        // destroyed.
        Log::setSinkForTesting([this](std::string_view line) { logLines.emplace_back(line); });
    }
    void TearDown() override {
        Log::setSinkForTesting(nullptr);
        Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
        fs::remove_all(dir);
    }

    // The stream is closed before chmod, which then sets the exact permission bits whatever the
    // umask allowed at creation.
    std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const std::string path = (dir / name).string();
        std::ofstream(path) << bounceDemoScript(body);
        ::chmod(path.c_str(), mode);
        return path;
    }

    ProjectExportPlanArtifact planned(const std::string& name) const {
        ProjectExportPlanArtifact artifact;
        artifact.kind = "bounce";
        artifact.path = (dir / name).string();
        artifact.status = "pending";
        return artifact;
    }
    ProjectExportPlan plan() const {
        ProjectExportPlan result;
        result.outputRoot = dir.string();
        result.collisionPolicy = "fail_if_exists";
        return result;
    }

    // The production options, except that time is the simulator's and the router is the test's.
    ProjectExportExecutor::Options options(projecttest::ProjectSim& sim) {
        ProjectExportExecutor::Options result;
        // The simulator is held by reference and must outlive the options.
        result.route = [&sim](const std::string& operation, const ChannelParams& params) {
            return sim.router->route(operation, params);
        };
        // Moves the simulated clock forward, nanoseconds divided by 1e9 giving seconds, so half a
        // minute of polling costs no real waiting.
        result.sleep = [&sim](std::uint64_t nanos) { *sim.now += static_cast<double>(nanos) / 1e9; };
        return result;
    }

    // The helper named by the environment, inside the allowlist; the time limit is the test's when it
    // gives one, else the run's.
    std::function<ProjectExportBounceHelperResult(const std::string&, double)> helperNamed(
        const std::string& path, std::optional<double> timeoutSeconds = std::nullopt) {
        PEBH::Inputs inputs = PEBH::processInputs(nullptr);
        // Replaces the whole environment, so a helper configured on the developer's machine cannot
        // influence the test; PATH keeps just the system directories.
        inputs.environment = {{"CORVANE_BOUNCE_HELPER", path},
                              {"CORVANE_BOUNCE_HELPER_ALLOWLIST", dir.string()},
                              {"PATH", "/usr/bin:/bin"}};
        // Together with the working directory below, this keeps the outcome independent of where
        // the test binary sits or was started.
        inputs.executablePath = std::nullopt;
        inputs.workingDirectory = dir.string();
        // `inputs` is captured by value because the returned function outlives this call. The
        // run's own limit applies only when the test gave none.
        return [inputs, timeoutSeconds](const std::string& target, double runLimit) {
            PEBH::RunSettings settings;
            settings.timeoutSeconds = timeoutSeconds.value_or(runLimit);
            return PEBH::liveBounceToPath(target, inputs, settings);
        };
    }

    bool logged(const std::string& text) const {
        return std::ranges::any_of(logLines, [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    fs::path dir;
    std::vector<std::string> logLines;
};

TEST_F(ProjectExportBounceDemo, LogicsOwnBounceOnlyOpensTheWindowAndNothingIsClaimed) {
    projecttest::ProjectSim sim;
    // A copy of the value, because the sleep callback changes the clock in place. Sixty tests have
    // 59 gaps of 0.5 s, which is the 29.5 expected below.
    const double before = *sim.now;
    const ProjectExportRunArtifact record = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan(), options(sim));
    EXPECT_EQ(record.state, "B");
    EXPECT_EQ(record.reason, std::optional<std::string>("artifact_not_observed_within_poll_window"));
    EXPECT_FALSE(record.bounceFired);
    // The command was accepted, so a write counts as attempted even though no bounce is known to
    // have fired.
    EXPECT_TRUE(record.writeAttempted);
    EXPECT_FALSE(record.verified);
    EXPECT_FALSE(record.evidence.has_value());
    EXPECT_FALSE(fs::exists(dir / "Song-bounce.wav"));
    // Sixty tests half a second apart, on the simulator's clock.
    EXPECT_NEAR(*sim.now - before, 29.5, 0.6);
    // The Bounce window is left open, and the next dialog check finds it.
    EXPECT_TRUE(sim.model().projectPanels.bounceOpen);
    EXPECT_TRUE(AXLogicProElements::findBlockingDialogTarget(*sim.logic).has_value());
}

TEST_F(ProjectExportBounceDemo, LogicRefusingTheBounceCommandIsAFailureWithNothingWritten) {
    // The injected fault keeps the simulated Bounce window from opening, so the routed command
    // itself fails and, unlike in the test above, no write is recorded as attempted.
    projecttest::ProjectSim sim(nlohmann::json{{"projectPanels", {{"faults", {{"bounceNeverOpens", true}}}}}});
    const ProjectExportRunArtifact record = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan(), options(sim));
    EXPECT_EQ(record.state, "C");
    ASSERT_TRUE(record.error.has_value());
    // Only the prefix is fixed by the export; the rest is the router's own message.
    EXPECT_TRUE(record.error->starts_with("bounce_failed: ")) << *record.error;
    EXPECT_FALSE(record.bounceFired);
    EXPECT_FALSE(record.writeAttempted);
    EXPECT_FALSE(sim.model().projectPanels.bounceOpen);
}

TEST_F(ProjectExportBounceDemo, HelperFixturesUnderPython) {
    // `fired` is also the expected writeAttempted. An empty producedName means the record keeps
    // the planned path and carries no evidence.
    struct Case {
        std::string name;
        std::string body;
        std::string state;
        bool fired;
        std::string error;   // exact, for state C
        std::string reason;  // exact, for state B
        std::string producedName;
    };
    // Cutting four characters removes ".wav", so Song-bounce.wave keeps the planned stem and
    // passes, while Other.wav is refused although it is valid audio. On exit code 3 the stderr
    // text becomes the error. Amplitude 0.0 yields a file that exists but fails analysis, hence
    // "B". The 20 s sleep far exceeds the limit given below.
    const std::vector<Case> cases{
        {"good", "write(target, 0.5)\nprint(json.dumps({'success': True, 'artifact': target}))\n", "A", true, "", "",
         "Song-bounce.wav"},
        {"other extension",
         "p = target[:-4] + '.wave'\nwrite(p, 0.5)\n"
         "print(json.dumps({'success': True, 'artifact': p}))\n",
         "A", true, "", "", "Song-bounce.wave"},
        {"another stem",
         "p = target.replace('Song-bounce', 'Other')\nwrite(p, 0.5)\n"
         "print(json.dumps({'success': True, 'artifact': p}))\n",
         "C", true, "bounce_helper_unexpected_artifact_path: expected stem <dir>/Song-bounce but helper returned <dir>/Other.wav",
         "", ""},
        {"boom", "sys.stderr.write('boom')\nsys.exit(3)\n", "C", false, "bounce_helper_failed: boom", "", ""},
        {"silent", "write(target, 0.0)\nprint(json.dumps({'success': True, 'artifact': target}))\n", "B", true, "",
         "artifact_unverified: near_silent_output", "Song-bounce.wav"},
        {"hang", "import time\ntime.sleep(20)\n", "C", false, "bounce_helper_failed: bounce_helper_timed_out", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the audio of the previous case; a leftover Song-bounce.wav would be blocked
        // under fail_if_exists before the helper ran. Scripts are kept.
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            if (entry.path().extension() != ".py") fs::remove(entry.path());
        }
        projecttest::ProjectSim sim;
        ProjectExportExecutor::Options opts = options(sim);
        // The case's position in the vector gives each script its own name. The 1.0 s limit is
        // real time, not the simulator's, and is what ends the "hang" case.
        opts.bounceToPath = helperNamed(script("helper_" + std::to_string(&c - cases.data()) + ".py", c.body), 1.0);
        const ProjectExportRunArtifact record = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan(), opts);
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.bounceFired, c.fired);
        EXPECT_EQ(record.writeAttempted, c.fired);
        EXPECT_EQ(record.verified, c.state == "A");
        std::string expectedError = c.error;
        // The marker stands for the test's directory, known only at run time. An expected error
        // must contain it twice or not at all, because the second replacement assumes another one
        // is there.
        if (const auto at = expectedError.find("<dir>"); at != std::string::npos) {
            expectedError.replace(at, 5, dir.string());
            expectedError.replace(expectedError.find("<dir>"), 5, dir.string());
        }
        EXPECT_EQ(record.error.value_or(""), expectedError);
        EXPECT_EQ(record.reason.value_or(""), c.reason);
        if (!c.producedName.empty()) {
            EXPECT_EQ(record.path, (dir / c.producedName).string());
            ASSERT_TRUE(record.evidence.has_value());
            EXPECT_EQ(record.evidence->source, "audio_analyzer");
            EXPECT_EQ(record.evidence->sampleRate, 44100);
            // 4410 frames / 44100 per second = 0.1, so changing the script's default frame count
            // means changing this value too.
            EXPECT_EQ(record.evidence->durationSeconds, 0.1);
        } else {
            EXPECT_EQ(record.path, (dir / "Song-bounce.wav").string());
            EXPECT_FALSE(record.evidence.has_value());
        }
        // The helper, not Logic's own command, produced the file: the Bounce window was never asked for.
        EXPECT_FALSE(sim.model().projectPanels.bounceOpen);
    }
}

TEST_F(ProjectExportBounceDemo, AGroupWritableNamedHelperIsWarnedAboutAndNeverRun) {
    // The script would create this file as its very first act, so its absence shows the script was
    // not started, not merely that it failed later.
    const std::string marker = (dir / "ran").string();
    // 0775 differs from the usual 0755 only by the group-write bit, so that bit alone accounts for
    // the rejection.
    const std::string writable =
        script("writable.py", "open('" + marker + "', 'w').write('x')\nwrite(target, 0.5)\n"
                              "print(json.dumps({'success': True, 'artifact': target}))\n", 0775);
    ::chmod(writable.c_str(), 0775);
    projecttest::ProjectSim sim;
    ProjectExportExecutor::Options opts = options(sim);
    // The script sits inside the allowlisted directory, so its location is not the reason for
    // refusing it.
    opts.bounceToPath = helperNamed(writable);
    const ProjectExportRunArtifact record = PEA::exportBounceArtifact(planned("Song-bounce.wav"), plan(), opts);
    EXPECT_EQ(record.state, "C");
    // Rejected, the named script leaves no candidate behind it here: the first one left is reported missing.
    ASSERT_TRUE(record.error.has_value());
    EXPECT_TRUE(record.error->starts_with("bounce_helper_failed: bounce_helper_missing: ")) << *record.error;
    EXPECT_FALSE(record.bounceFired);
    // Raw and resolved paths are the same here because `dir` was made canonical in SetUp.
    EXPECT_TRUE(logged("CORVANE_BOUNCE_HELPER rejected (not a regular file owned by you/root and "
                       "non-group/other-writable): raw=" + writable + ", resolved=" + writable));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(dir / "Song-bounce.wav"));
}

}  // namespace
}  // namespace corvane
