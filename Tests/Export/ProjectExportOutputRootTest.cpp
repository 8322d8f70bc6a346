// Where a planned artefact may go: only the output root itself or a path below it followed by a
// separator is under the root, so a sibling directory whose name merely begins with the root's
// ("/out-other" beside "/out") is outside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "Corvane/Export/ProjectExportPlan.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(ProjectExportOutputRoot, ASiblingThatSharesTheRootsNameIsOutsideIt) {
    const fs::path base = fs::temp_directory_path() / ("export-under-root-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "out");
    fs::create_directories(base / "out-other");
    const std::string root = (base / "out").string();
    struct Case {
        const char* name;
        std::string kind; // a kind whose text walks out of the root lands the path elsewhere
        std::string path;
        bool under;
    };
    const std::vector<Case> cases{
        {"directly in the root", "bounce", root + "/Song-bounce.wav", true},
        {"in a sibling that begins with the root's name", "x/../../out-other/mix", (base / "out-other/mix.wav").string(),
         false},
        {"in the root's parent", "x/../../mix", (base / "mix.wav").string(), false},
        {"below the root", "x/deeper/mix", root + "/Song-x/deeper/mix.wav", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto artifact =
            ProjectExportPlan::planArtifact(c.kind, "Song", root, "fail_if_exists", "/Users/a/Song.logicx", {});
        EXPECT_EQ(artifact.path, c.path);
        EXPECT_EQ(artifact.verification.pathUnderOutputRoot, c.under);
        const auto& issues = artifact.verification.issues;
        EXPECT_EQ(std::find(issues.begin(), issues.end(), "artifact_path_outside_output_root") != issues.end(),
                  !c.under);
    }
    fs::remove_all(base);
}

} // namespace
} // namespace corvane
