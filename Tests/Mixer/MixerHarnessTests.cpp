// The selection census of the command-line router, driven from outside through corvane-harness
// against Mixer scenes: the strip volume and pan survivors are measured, not "not available".

#include "../CommandLine/HarnessEnvironment.hpp"
#include "../CommandLine/TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The status stays -1 when the process did not exit by itself, for instance when a signal ended
// it.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the harness as a child process and waits for it. Output goes to files under the home
// directory rather than to pipes, so the child cannot block on a full pipe while the parent is
// waiting.
Outcome runHarness(const std::vector<std::string>& args, const std::filesystem::path& home) {
    const std::string binary = corvane::testing::harnessBinary();
    auto outPath = home / ".stdout", errPath = home / ".stderr";
    auto environment = corvane::testing::harnessEnvironment(home);
    // These pointers lead into the strings of environment, which must stay unchanged until the
    // exec. Both arrays are built before the fork, leaving the child little to do but redirect and
    // exec.
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back(e.data());
    // execve finds the end of each array by its null entry, hence this one and the one closing
    // argv.
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(binary.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A failed exec shows up as 127, the code the child exits with, and a child ended by a signal
    // as -1; neither can pass for the expected 0.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(outPath), slurp(errPath)};
}

// Returns the first site whose name starts with the prefix, or null if there is none. An entry
// without a "site" text counts as an empty name.
nlohmann::json siteNamed(const nlohmann::json& sites, const std::string& prefix) {
    for (const auto& s : sites)
        if (s.value("site", "").rfind(prefix, 0) == 0)
            return s;
    return nullptr;
}

TEST(MixerHarness, SelectionCensusMeasuresTheStripSurvivors) {
    corvane::testing::TempDirectory home;
    struct Case {
        std::string scene; // written into the test's directory
        bool measured;
        std::string reason;
    };
    // A scene starting with "@" names an existing file; the others are JSON text that the loop
    // writes out first.
    const Case cases[] = {
        {R"({"windows": {"mixer": true}})", true, ""},
        {R"({"windows": {"mixer": true}, "mixer": {"area": "scroll_area"}})", true, ""},
        {"@" + std::string(CORVANE_FIXTURES_DIR) + "/scenes/mixer.json", true, ""},
        {R"({"windows": {"mixer": false}})", false, "no mixer channel strip in this UI state"},
        {R"({"windows": {"mixer": true}, "mixer": {"area": "labelled", "faults": [{"kind": "role_unreadable"}]}})",
         false, "no mixer channel strip in this UI state"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string path;
        if (c.scene.front() == '@') {
            path = c.scene.substr(1);
        } else {
            // The counter moves on just for inline scenes, so the four of them become scene0.json
            // to scene3.json and none overwrites another.
            path = (home.path() / ("scene" + std::to_string(n++) + ".json")).string();
            std::ofstream(path) << c.scene;
        }
        auto run = runHarness({"router", "--scene", path, "--probe-selection-census"}, home.path());
        // Stops the test here, because without a successful run there is no report worth parsing
        // below.
        ASSERT_EQ(run.status, 0) << run.err;
        auto sites = nlohmann::json::parse(run.out)["sites"];
        auto volume = siteNamed(sites, "AXLogicProElements.findVolumeFader");
        ASSERT_FALSE(volume.is_null()) << run.out;
        if (!c.measured) {
            EXPECT_EQ(volume["unreachable"], c.reason) << c.scene;
            continue;
        }
        // Compares the whole object, so an added or missing field fails as well as a wrong number.
        EXPECT_EQ(volume, nlohmann::json({{"site", "AXLogicProElements.findVolumeFader (atlas)"},
                                          {"gathered", 2},
                                          {"survivors", 1},
                                          {"identified", true}}))
            << c.scene;
        // The " (" in the prefix matters: without it the name would also match the
        // findPanControlInHeader site.
        auto pan = siteNamed(sites, "AXLogicProElements.findPanControl (");
        EXPECT_EQ(pan["gathered"], 2) << c.scene;
        EXPECT_EQ(pan["survivors"], 1) << c.scene;
        auto header = siteNamed(sites, "AXLogicProElements.findPanControlInHeader");
        EXPECT_EQ(header["survivors"], 1) << "the header pan selector is in this build too";
    }
}

} // namespace
