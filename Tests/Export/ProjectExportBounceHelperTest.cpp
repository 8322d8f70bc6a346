/*
 * Exercises the bounce helper from its path arithmetic up to full runs of Python scripts. The
 * path, reply and candidate tests work on literal values or on an Inputs whose exists and resolve
 * callbacks are scripted, so the paths they name need not be on disk. The fixture tests write real
 * scripts into a directory of their own and pass Inputs naming them to liveBounceToPath or
 * bounceHelperCandidates. The last test also swaps Log's process-wide sink and settings, which
 * have to be put back afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Core/Log.hpp"
#include "Corvane/Export/ProjectExportBounceHelper.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace PEBH = ProjectExportExecutor;

TEST(ProjectExportBounceHelperPaths, LexicalNormalisationAndParents) {
    // A ".." removes the component before it; when none is left it is kept in a relative path but
    // dropped at the root. So a/../../b loses a to the first "..", keeps the second and gives
    // ../b, while /../b gives /b.
    const std::vector<std::pair<std::string, std::string>> normalized{
        {"a/../../b", "../b"}, {"/../b", "/b"}, {"/a//b/./c/", "/a/b/c"}, {"", "."}, {"/", "/"}, {"a/..", "."},
        {"../..", "../.."}};
    for (const auto& [input, expected] : normalized) {
        EXPECT_EQ(PEBH::lexicallyNormalizedPath(input), expected) << input;
    }
    EXPECT_EQ(PEBH::parentDirectoryPath("/a"), "/");
    EXPECT_EQ(PEBH::parentDirectoryPath("a"), ".");
    EXPECT_EQ(PEBH::parentDirectoryPath("/"), "/");
    EXPECT_EQ(PEBH::parentDirectoryPath("/a/b/"), "/a");
    // A relative path is joined to the base before normalising: /w/ and x/../y.py give /w/y.py. An
    // absolute path ignores the base.
    EXPECT_EQ(PEBH::absoluteNormalizedPath("x/../y.py", "/w/"), "/w/y.py");
    EXPECT_EQ(PEBH::absoluteNormalizedPath("/abs", "/w"), "/abs");
}

TEST(ProjectExportBounceHelperParse, RepliesBecomeRecords) {
    struct Case {
        std::int32_t exit;
        std::string out;
        std::string err;
        std::optional<std::string> artifact;
        std::optional<std::string> error;
        bool fired;
    };
    // In these cases an artifact is returned only for exit 0, success true and a non-empty path;
    // the bounce then counts as fired even if the reply says false. Otherwise the error comes from
    // the reply's error or reason, from stderr or raw output, or from the exit code. A reply
    // quoted back is re-serialised with sorted keys, and bounce_fired is found even in output that
    // is not JSON.
    const std::vector<Case> cases{
        {0, R"({"success":true,"artifact":"/out/mix.wav"})", "", "/out/mix.wav", std::nullopt, true},
        {0, R"({"success":true,"artifact":"/out/mix.wav","bounce_fired":false})", "", "/out/mix.wav", std::nullopt,
         true},
        {0, R"({"success":true,"artifact":""})", "", std::nullopt, R"({"artifact":"","success":true})", true},
        {3, "", " boom\n", std::nullopt, "boom", false},
        {1, R"({"success":false,"bounce_fired":true})", "", std::nullopt,
         R"(bounce_helper_exit_code_1: {"bounce_fired":true,"success":false})", true},
        {2, R"(not json "bounce_fired":true)", "", std::nullopt, R"(not json "bounce_fired":true)", true},
        {2, "", "", std::nullopt, "exit_code=2", false},
        {0, "[1,2]", "err", std::nullopt, "err", false},
        {1, R"({"success":"yes","artifact":5,"error":"","reason":"no window"})", "", std::nullopt, "no window", false},
        {0, R"({"success":true,"artifact":"/x.wav","error":"ignored"})", "", "/x.wav", std::nullopt, true},
        {7, R"({"success":true,"artifact":"/x.wav"})", "", std::nullopt,
         R"(bounce_helper_exit_code_7: {"artifact":"\/x.wav","success":true})", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const Case& c = cases[i];
        const ProjectExportBounceHelperResult result = ProjectExportBounceHelperResult::parse({c.exit, c.out, c.err, false, false});
        EXPECT_EQ(result.artifactPath, c.artifact);
        EXPECT_EQ(result.error, c.error);
        EXPECT_EQ(result.bounceFired, c.fired);
    }
}

PEBH::Inputs bounceHelperInputs(std::set<std::string> existing) {
    PEBH::Inputs inputs;
    inputs.workingDirectory = "/work/dir";
    inputs.homeDirectory = "/home/u";
    inputs.exists = [existing](const std::string& path) { return existing.contains(path); };
    inputs.resolve = [](const std::string& path) { return path; };
    return inputs;
}

TEST(ProjectExportBounceHelperCandidates, SourcesInOrderWithoutDuplicates) {
    PEBH::Inputs inputs = bounceHelperInputs({"/src/CMakeLists.txt", "/src/Scripts/logic_bounce.py",
                                              "/CMakeLists.txt", "/Scripts/logic_bounce.py",
                                              "/src/build/CMakeLists.txt"});
    inputs.environment = {{"CORVANE_BOUNCE_HELPER", " /missing/h.py\n"},
                          {"CORVANE_SHARE_DIR", "/usr/local/share/corvane/"}};
    inputs.executablePath = "/src/build/Corvane";
    // The named script leads, trimmed and kept though exists denies it. The share directory gives
    // two places, then come those around /src/build/Corvane. Last, /src and / qualify as ancestors
    // holding both CMakeLists.txt and the script; /src/build has only the CMakeLists.txt, and its
    // Scripts path appears once.
    EXPECT_EQ(PEBH::bounceHelperCandidates(inputs),
              (std::vector<std::string>{
                  "/missing/h.py", "/usr/local/share/corvane/logic_bounce.py",
                  "/usr/local/share/corvane/Scripts/logic_bounce.py", "/src/build/Scripts/logic_bounce.py",
                  "/src/build/share/corvane/logic_bounce.py", "/src/build/share/corvane/Scripts/logic_bounce.py",
                  "/src/share/corvane/logic_bounce.py", "/src/share/corvane/Scripts/logic_bounce.py",
                  "/src/Scripts/logic_bounce.py", "/Scripts/logic_bounce.py"}));

    PEBH::Inputs bare = bounceHelperInputs({"/work/dir/CMakeLists.txt", "/work/dir/Scripts/logic_bounce.py"});
    // A share value ending in .py is taken as the script itself and made absolute against the
    // working directory; a blank helper name adds no candidate.
    bare.environment = {{"CORVANE_SHARE_DIR", "rel/run.py"}, {"CORVANE_BOUNCE_HELPER", "  "}};
    EXPECT_EQ(PEBH::bounceHelperCandidates(bare),
              (std::vector<std::string>{"/work/dir/rel/run.py", "/work/dir/Scripts/logic_bounce.py"}));
}

TEST(ProjectExportBounceHelperCandidates, AllowlistRootsEndInSlashAndSkipEmptyEntries) {
    PEBH::Inputs inputs = bounceHelperInputs({});
    inputs.executablePath = "/usr/local/bin/Corvane";
    // The empty entry between the colons is dropped, ~ becomes the home directory, and
    // /usr/local/bin/ is already first in the list as the executable's own directory, so it is not
    // repeated.
    inputs.environment = {{"CORVANE_BOUNCE_HELPER_ALLOWLIST", "/opt/tools::~/bin:/usr/local/bin/"}};
    EXPECT_EQ(PEBH::bounceHelperAllowlistRoots(inputs),
              (std::vector<std::string>{"/usr/local/bin/", "/usr/local/bin/Scripts/", "/usr/local/bin/share/corvane/",
                                        "/usr/local/share/corvane/", "/home/u/Library/Application Support/Corvane/",
                                        "/work/dir/Scripts/", "/opt/tools/", "/home/u/bin/"}));
}

class ProjectExportBounceHelperScripts : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs apart, and removing the directory first
    // clears leftovers under a reused id.
    void SetUp() override {
        dir = fs::temp_directory_path() / ("export-helper-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The temp directory may itself be behind a symlink. The tests compare against resolved
        // paths, so dir is made canonical, which needs it to exist already.
        dir = fs::canonical(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
        const std::string path = (dir / name).string();
        // The temporary stream closes at the end of this statement, so the body is on disk before
        // the mode is changed and the script is run.
        std::ofstream(path) << body;
        ::chmod(path.c_str(), mode);
        return path;
    }

    // Starts from the real process inputs, then replaces the whole environment, so variables set
    // on the host cannot add candidates. The script's directory is allowlisted, and having no
    // executable path removes the locations derived from it.
    PEBH::Inputs inputsNaming(const std::string& path) {
        PEBH::Inputs inputs = PEBH::processInputs(nullptr);
        inputs.environment = {{"CORVANE_BOUNCE_HELPER", path},
                              {"CORVANE_BOUNCE_HELPER_ALLOWLIST", dir.string()},
                              {"PATH", "/usr/bin:/bin"}};
        inputs.executablePath = std::nullopt;
        inputs.workingDirectory = dir.string();
        return inputs;
    }

    fs::path dir;
};

TEST_F(ProjectExportBounceHelperScripts, RunsOnlyTrustedScriptsUnderPython) {
    // Writes a playable file, 800 mono 16-bit frames at 8000 Hz or 0.1 s, to the argument after
    // --target-path and reports that path as its artifact.
    const std::string good = script("good.py",
                                    "import sys, json, wave\n"
                                    "target = sys.argv[sys.argv.index('--target-path') + 1]\n"
                                    "w = wave.open(target, 'wb'); w.setnchannels(1); w.setsampwidth(2);"
                                    " w.setframerate(8000); w.writeframes(b'\\x10\\x00' * 800); w.close()\n"
                                    "print(json.dumps({'success': True, 'artifact': target}))\n");
    const std::string target = (dir / "Song-bounce.wav").string();
    const auto done = PEBH::liveBounceToPath(target, inputsNaming(good));
    EXPECT_EQ(done.artifactPath, std::optional<std::string>(target));
    EXPECT_TRUE(done.bounceFired);
    EXPECT_TRUE(fs::exists(target));

    const std::string boom = script("boom.py", "import sys\nsys.stderr.write('boom')\nsys.exit(3)\n");
    const auto failed = PEBH::liveBounceToPath(target, inputsNaming(boom));
    // The WAV from the first run is still at target here, so a file being there does not turn a
    // failed run into a result.
    EXPECT_EQ(failed.error, std::optional<std::string>("boom"));
    EXPECT_FALSE(failed.bounceFired);

    const std::string hang = script("hang.py", "import time\ntime.sleep(30)\n");
    PEBH::RunSettings brief;
    brief.timeoutSeconds = 0.5;
    const auto slow = PEBH::liveBounceToPath(target, inputsNaming(hang), brief);
    EXPECT_EQ(slow.error, std::optional<std::string>("bounce_helper_timed_out"));

    // Group-writable: rejected when named, and refused when reached any other way.
    const std::string marker = (dir / "ran").string();
    // The script's only effect is to create the marker, so a missing marker shows that it did not
    // run by either route.
    const std::string writable =
        script("writable.py", "open('" + marker + "', 'w').write('x')\n", 0775);
    ::chmod(writable.c_str(), 0775);
    const auto named = PEBH::liveBounceToPath(target, inputsNaming(writable));
    EXPECT_FALSE(named.artifactPath.has_value());
    PEBH::Inputs shared = inputsNaming("");
    shared.environment["CORVANE_SHARE_DIR"] = writable;
    const auto viaShare = PEBH::liveBounceToPath(target, shared);
    EXPECT_EQ(viaShare.error, std::optional<std::string>("bounce_helper_missing: " + writable + " (untrusted)"));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProjectExportBounceHelperScripts, NamedScriptsAreCheckedAndEachRejectionWarnedOnce) {
    std::vector<std::string> lines;
    Log::overrideConfigurationForTesting(1, false);
    Log::resetRateTableForTesting();
    Log::setSinkForTesting([&](std::string_view line) { lines.emplace_back(line); });
    const std::string good = script("tool.py", "print('{}')\n");
    const std::string text = script("tool.txt", "x");
    fs::create_directories(dir / "elsewhere");
    // This script lies below dir, so it is outside the allowlist only because its check below
    // passes other, a directory that is not created, in place of dir.
    const std::string outside = (dir / "elsewhere" / "tool.py").string();
    std::ofstream(outside) << "x";
    ::chmod(outside.c_str(), 0755);
    fs::create_symlink(good, dir / "link.py");

    // Each call searches for candidates once, so each rejected script should give one warning. The
    // list can be empty, and front() on it would be undefined.
    const auto firstCandidate = [&](const std::string& named, const std::string& allowlist) {
        PEBH::Inputs inputs = inputsNaming(named);
        inputs.environment["CORVANE_BOUNCE_HELPER_ALLOWLIST"] = allowlist;
        const std::vector<std::string> list = PEBH::bounceHelperCandidates(inputs);
        return list.empty() ? std::string() : list.front();
    };
    // A link inside the allowlist is followed: the resolved script is the candidate.
    EXPECT_EQ(firstCandidate((dir / "link.py").string(), dir.string() + ":"), good);
    EXPECT_TRUE(lines.empty());
    // A .txt is refused before its owner is looked at; a script outside every root is named with the roots.
    EXPECT_EQ(firstCandidate(text, dir.string()), "");
    EXPECT_EQ(firstCandidate(outside, (dir / "other").string()), "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("CORVANE_BOUNCE_HELPER rejected (must be a .py file): raw=" + text + ", resolved=" + text),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("CORVANE_BOUNCE_HELPER rejected (outside allowlist): raw=" + outside + ", resolved=" +
                            outside + ", allowlist="),
              std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find((dir / "other").string() + "/"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("[WARN] [export]"), std::string::npos) << lines[1];
    // The sink refers to the local lines vector and Log's state outlives the test, so both are put
    // back.
    Log::setSinkForTesting(nullptr);
    Log::overrideConfigurationForTesting(std::nullopt, std::nullopt);
}

}  // namespace
}  // namespace corvane
