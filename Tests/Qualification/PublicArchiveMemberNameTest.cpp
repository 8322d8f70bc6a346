// The archive check's member-name rules one at a time: each refused name breaks exactly one rule
// and sits beside a good executable, so dropping that one rule lets its archive through.

#include "Qualification/PublicEvidenceSupport.hpp"

#include "CommandLine/TempDirectory.hpp"

#include "Corvane/Qualification/Trusted/PublicArtifacts.hpp"

#include <gtest/gtest.h>

namespace corvane::test::public_archive_names {
namespace {

using namespace public_evidence;
using corvane::testing::TempDirectory;

TEST(PublicArchiveMemberNames, EachRuleOfTheNameCheckRefusesOnItsOwn) {
    TempDirectory home;
    const std::string executableBytes = "#!/bin/sh\necho the release\n";
    const fs::path executable = home.path() / "release" / "Corvane";
    const fs::path temporary = home.path() / "tmp";
    writeFile(executable, executableBytes, fs::perms::owner_all);
    fs::create_directories(temporary);
    struct Row {
        const char* rule;
        std::string name; // a member beside the executable
        bool passes;
    };
    const std::vector<Row> rows = {
        {"a plain nested name", "docs/readme", true},
        // Two dots inside a component, or three, make an ordinary name.
        {"dots inside a component", "docs/a..b", true},
        {"three dots", "...", true},
        {"no components", ".", false},
        {"absolute", "/etc/passwd", false},
        // Normalising keeps a leading "..": only the component rule refuses these.
        {"a leading .. component", "../outside", false},
        {".. alone", "..", false},
        {"a backslash", "docs\\readme", false},
        {"a doubled slash: not its own normalised text", "docs//readme", false},
        {"a . component: not its own normalised text", "docs/./readme", false},
        {"a leading ./: not its own normalised text", "./docs", false},
        {"a trailing slash on a file: not its own normalised text", "docs/", false},
    };
    std::vector<std::pair<fs::path, json>> archives;
    for (std::size_t i = 0; i < rows.size(); ++i)
        archives.emplace_back(home.path() / ("n" + std::to_string(i) + ".tar.gz"),
                              json::array({executableMember(), member(rows[i].name)}));
    buildArchives(executable, archives, home.path());
    if (HasFatalFailure()) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].rule) + ": " + rows[i].name);
        auto passes = corvane::PublicArtifacts::archivePasses(readFile(archives[i].first), sha256Hex(executableBytes), temporary,
                                                              BoundedProcessRunner::run);
        ASSERT_TRUE(passes.has_value()) << passes.error().description();
        EXPECT_EQ(*passes, rows[i].passes);
    }
}

} // namespace
} // namespace corvane::test::public_archive_names
