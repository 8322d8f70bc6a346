/*
 * Checks the parsers that turn raw export parameters into project paths, artefact kinds, an output
 * root and policies, or into a refusal text. Most cases need no disk; the output root test makes a
 * real directory and file because that parser looks at the filesystem. The cases fix where input
 * is trimmed, lowered or matched exactly, since the parsers differ in this.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Export/ProjectExportPlanParsing.hpp"

namespace corvane {
namespace {

namespace PEPP = ProjectExportPlanParsing;

// The refusal text, or empty when the parser accepted.
template <class T> std::string exportParsingRefusal(const std::expected<T, std::string>& parsed) {
    // error() may be read only when no value is held, hence the test first.
    return parsed.has_value() ? std::string() : parsed.error();
}

TEST(ProjectExportPlanParsingProjects, ArrayWinsOverAliasesAndIsChecked) {
    using nlohmann::json;
    // Entries are trimmed, including the newline, and a blank one is kept as "" instead of being
    // dropped or refused. The alias plays no part.
    const auto padded = PEPP::parseProjects(json{{"projects", {" /a/S.logicx\n", ""}}}, "/ignored.logicx");
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(*padded, (std::vector<std::string>{"/a/S.logicx", ""}));
    const std::string badArray = "projects must be a non-empty array of absolute .logicx paths";
    // An empty array is refused even though a usable alias is present.
    EXPECT_EQ(exportParsingRefusal(PEPP::parseProjects(json{{"projects", json::array()}}, "/x.logicx")), badArray);
    EXPECT_EQ(exportParsingRefusal(PEPP::parseProjects(json{{"projects", {"/a.logicx", 3}}}, "")), badArray);
    // A "projects" value that is not an array is passed over, and the alias is used, trimmed.
    const auto single = PEPP::parseProjects(json{{"projects", "/not/array.logicx"}}, " /b.logicx ");
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(*single, std::vector<std::string>{"/b.logicx"});
    EXPECT_EQ(exportParsingRefusal(PEPP::parseProjects(json::object(), "  ")), "export_plan requires projects or project/path");
}

TEST(ProjectExportPlanParsingKinds, ArrayTrimmedAliasNotTrimmedUnsupportedListed) {
    using nlohmann::json;
    struct Case {
        json params;
        std::string alias;
        std::vector<std::string> kinds;
        std::string error;
    };
    // Accepted kinds come back lowered, sorted and without repeats, while unsupported ones are
    // listed in the given order with repeats kept. A blank array entry trims away to nothing, but
    // the alias " stem" keeps its space, which is why that message has two spaces after the colon.
    const std::vector<Case> cases{
        {json{{"artifacts", {"Stem", " BOUNCE ", "stem"}}}, "bounce", {"bounce", "stem"}, ""},
        {json{{"artifacts", "stem"}}, "bounce", {"bounce"}, ""},
        {json{{"artifacts", {"wav", "flac", "wav"}}}, "", {}, "unsupported artifact kind(s): wav,flac,wav"},
        {json{{"artifacts", {" "}}}, "", {}, "at least one artifact kind is required"},
        {json{{"artifacts", {"bounce", 1}}}, "", {}, "artifacts must be an array of strings"},
        {json::object(), " stem", {}, "unsupported artifact kind(s):  stem"},
        {json::object(), "PREVIEW", {"preview"}, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const auto kinds = PEPP::parseArtifactKinds(cases[i].params, cases[i].alias);
        // An empty error text marks a case that must be accepted.
        if (cases[i].error.empty()) {
            ASSERT_TRUE(kinds.has_value()) << kinds.error();
            EXPECT_EQ(*kinds, cases[i].kinds);
        } else {
            EXPECT_EQ(exportParsingRefusal(kinds), cases[i].error);
        }
    }
}

TEST(ProjectExportPlanParsingRoot, RefusesRelativeRootSystemAndFile) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("export-root-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Expected answers are built from the resolved path, because the parser resolves links and the
    // temp directory may be one.
    const std::string canonicalDir = std::filesystem::canonical(dir).string();
    std::ofstream(dir / "file") << "x";
    struct Case {
        std::string given;
        std::string answer;
        bool refused;
    };
    // The last case trims the outer spaces, folds "new/.." away and drops the trailing slash.
    // Neither "new" nor "later" exists, so a root need not be there yet.
    const std::vector<Case> cases{
        {"Exports", "output_root must be an absolute local path", true},
        {"/Users/..", "output_root must not be the filesystem root", true},
        {"/etc", "output_root must not resolve to a system location: /etc", true},
        {"/etc/x", "output_root must not resolve to a system location: /etc/x", true},
        {"/etcetera/out", "/etcetera/out", false},
        {canonicalDir + "/file", "output_root must be a directory path, not an existing file: " + canonicalDir + "/file",
         true},
        {" " + canonicalDir + "/new/../later/ ", canonicalDir + "/later", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        const auto root = PEPP::parseOutputRoot(c.given);
        EXPECT_EQ(root.has_value(), !c.refused);
        // answer holds the parsed root for accepted cases and the refusal text for the others.
        EXPECT_EQ(root.has_value() ? *root : root.error(), c.answer);
    }
    std::filesystem::remove_all(dir);

    // Where a listed location is itself a link, the root as given still counts.
    EXPECT_TRUE(PEPP::isSystemLocation("/etc/x", "/private/etc/x"));
    // Either argument is enough: here the root as given is harmless, but the resolved one lies
    // under a system location.
    EXPECT_TRUE(PEPP::isSystemLocation("/Users/a/out", "/usr/bin"));
    EXPECT_FALSE(PEPP::isSystemLocation("/etcetera", "/etcetera"));
}

TEST(ProjectExportPlanParsingPolicies, CollisionExactNamingLoweredAndTrimmed) {
    // value_or turns an unexpected refusal into a plain mismatch instead of a throw from value().
    EXPECT_EQ(PEPP::parseCollisionPolicy("skip_existing").value_or(""), "skip_existing");
    EXPECT_EQ(exportParsingRefusal(PEPP::parseCollisionPolicy("Skip_Existing")),
              "collision_policy must be fail_if_exists or skip_existing");
    EXPECT_EQ(PEPP::parseNamingPolicy(" Project-Name-Kind ").value_or(""), "project-name-kind");
    EXPECT_EQ(exportParsingRefusal(PEPP::parseNamingPolicy("other")), "naming_policy must be project-name-kind");
}

}  // namespace
}  // namespace corvane
