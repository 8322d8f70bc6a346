/*
 * Exercises the helpers that stand between outside text and a script or a process: path rules,
 * package check, escaping, snippet builders, refusal detection and the launch through open(1). A
 * path is first judged as text, then by its extension, and on request by the package found on
 * disk. Escaping is a separate later step, so a path with quotes may pass the rules. The tests
 * share no state; the fixture writes its packages to a temporary directory, and the launch test
 * passes in its own launcher, so no process starts.
 */
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Channels/ChannelsLog.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace corvane;
namespace AS = corvane::AppleScriptSafety;
namespace fs = std::filesystem;

// The rows come in near pairs that mark where a rule ends. A ".." is refused as a whole path
// component, so "my..song.logicx" and a directory named "..." pass. The /dev/ rule is case
// sensitive, so "/Dev/" passes. White space at either end is refused, not trimmed.
TEST(AppleScriptSafetyPaths, PathRulesTable) {
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"/Users/me/Music/Song.logicx", true},
        {" /Users/me/Song.logicx", false},
        {"/Users/me/Song.logicx\t", false},
        {"/Users/me/Song.logicx\n", false},
        {"", false},
        {"Music/Song.logicx", false},
        {"/Users/me/../etc/Song.logicx", false},
        {"/Users/me/..", false},
        {"/Users/me/my..song.logicx", true},
        {"/Users/.../Song.logicx", true},
        {"/dev/null.logicx", false},
        {"/Dev/null.logicx", true},
        {"/Users/me/So\u200Bng.logicx", false},
        {"/Users/me/So\tng.logicx", false},
        {"/Users/me/So\u2028ng.logicx", false},     // line separator: the script splitter breaks there
        {"/Users/me/So\u2029ng.logicx", false},     // paragraph separator
        {"/Users/me/So\u0085ng.logicx", false},     // next line
        {"/Users/me/So\vng.logicx", false},
        {std::string("/Users/me/So\xFFng.logicx"), false}, // not UTF-8
        {"/Users/me/\"; do shell script \"rm -rf ~\"; \".logicx", true}, // passes the rules; escaped later
    };
    for (const auto& c : cases) EXPECT_EQ(AS::validatedProjectPath(c.path).has_value(), c.ok) << c.path;
}

TEST(AppleScriptSafetyPaths, ProjectURLWithoutExistingPackage) {
    EXPECT_TRUE(AS::validatedProjectURL("/nonexistent/dir/Song.LOGICX", false));
    EXPECT_FALSE(AS::validatedProjectURL("/nonexistent/dir/Song.logic", false));
    // The "." component and the doubled slash are removed, so /a/./b//Song.logicx becomes
    // /a/b/Song.logicx. The extension check above ignores case, and passing true additionally
    // requires a real package at the path.
    EXPECT_EQ(AS::projectFileURL("/a/./b//Song.logicx", false), "/a/b/Song.logicx");
    EXPECT_FALSE(AS::validatedProjectURL("/nonexistent/dir/Song.logicx", true));
}

class PackageFixture : public ::testing::Test {
protected:
    fs::path root;
    void SetUp() override {
        root = fs::temp_directory_path() / ("corvane-pkg-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }
    // Builds a package that is complete unless an argument spoils it: plist false leaves out the
    // information file, dataName replaces the expected ProjectData, and hiddenDir puts the data
    // under ".hidden" instead of "000".
    fs::path makePackage(const std::string& name, bool plist, const std::string& dataName, bool hiddenDir = false) {
        fs::path pkg = root / name;
        fs::create_directories(pkg / "Resources");
        if (plist) std::ofstream(pkg / "Resources" / "ProjectInformation.plist") << "x";
        fs::path alt = pkg / "Alternatives" / (hiddenDir ? ".hidden" : "000");
        fs::create_directories(alt);
        std::ofstream(alt / dataName) << "x";
        return pkg;
    }
};

TEST_F(PackageFixture, PackageCheck) {
    EXPECT_TRUE(AS::isLogicProjectPackage(makePackage("Good.logicx", true, "ProjectData")));
    EXPECT_TRUE(AS::validatedProjectURL((root / "Good.logicx").string(), true));
    EXPECT_FALSE(AS::isLogicProjectPackage(makePackage("NoPlist.logicx", false, "ProjectData")));
    // The data file's name must match in case too. On a file system that ignores case a plain
    // existence test would find this file, so the check has to compare the name as it is stored.
    EXPECT_FALSE(AS::isLogicProjectPackage(makePackage("Case.logicx", true, "projectdata")));
    EXPECT_FALSE(AS::isLogicProjectPackage(makePackage("Hidden.logicx", true, ".ProjectData")));
    EXPECT_FALSE(AS::isLogicProjectPackage(makePackage("HiddenDir.logicx", true, "ProjectData", true)));
    // The right extension is not enough: a regular file is not a package.
    std::ofstream(root / "Plain.logicx") << "x";
    EXPECT_FALSE(AS::isLogicProjectPackage((root / "Plain.logicx").string()));
    // A link to a good package is followed and accepted.
    fs::create_directory_symlink(root / "Good.logicx", root / "Link.logicx");
    EXPECT_TRUE(AS::isLogicProjectPackage((root / "Link.logicx").string()));
}

TEST(AppleScriptSafetyEscaping, PathLiteralAndCandidateList) {
    // Backslashes and quotes get a backslash in front, while line breaks are dropped without a
    // replacement, so c, d and e end up side by side.
    EXPECT_EQ(AS::escapePathLiteral("/a\\b\"c\nd\re"), "/a\\\\b\\\"cde");
    // The other line-breaking characters are dropped as well. The last escape is a form feed
    // followed by the letter f, which stays.
    EXPECT_EQ(AS::escapePathLiteral("/a\u2028b\u2029c\u0085d\ve\ff"), "/abcdef");
    EXPECT_EQ(AS::candidateListLiteral({"Edit", "Bearbeiten"}), "\"Edit\", \"Bearbeiten\"");
    EXPECT_EQ(AS::candidateListLiteral({"Say \"hi\"\\"}), "\"Say \\\"hi\\\"\\\\\"");
    // The list has no braces of its own; the snippets add them. An empty list therefore gives an
    // empty string.
    EXPECT_EQ(AS::candidateListLiteral({}), "");
}

TEST(AppleScriptSafetySnippets, LookupAndButtonSnippets) {
    // The loop leaves at the first candidate that exists, so the order of the labels is their
    // order of preference. Without a message the variable keeps missing value when nothing
    // matches, and the code after the snippet must test for it; with a message the script raises
    // an error instead.
    auto noMessage = AS::candidateElementLookupScript("menu bar item", {"File", "Ablage"}, " of menu bar 1", "barName",
                                                      std::nullopt);
    EXPECT_EQ(noMessage, "set barName to missing value\n"
                         "repeat with candidate in {\"File\", \"Ablage\"}\n"
                         "    if exists menu bar item candidate of menu bar 1 then\n"
                         "        set barName to candidate as text\n"
                         "        exit repeat\n"
                         "    end if\n"
                         "end repeat");
    auto withMessage = AS::candidateElementLookupScript("button", {"OK"}, "", "b", std::string_view("NOPE"));
    EXPECT_TRUE(withMessage.ends_with("\nif b is missing value then error \"NOPE\""));
    auto group = AS::groupButtonByLabelSnippet({"Marker"}, "markerWindow", "markerGroup", "MARKER_GROUP_NOT_FOUND");
    EXPECT_NE(group.find("set markerGroup to first group of markerWindow whose description is candidate"),
              std::string::npos);
    auto button = AS::buttonByLabelSnippet({"Edit"}, "markerGroup", "editButton", "MARKER_EDIT_BUTTON_NOT_FOUND");
    EXPECT_NE(button.find("set editButton to first button of markerGroup whose description is candidate"),
              std::string::npos);
    auto any = AS::anyLabelMatchSnippet({"Go To Position"}, "name of w", "found");
    // The variable is set before the search, so it has a value even when no label matches.
    EXPECT_TRUE(any.starts_with("set found to false\n"));
    EXPECT_NE(any.find("if name of w contains (candidate as text) then"), std::string::npos);
    EXPECT_NE(AS::windowEndingWithLabelSnippet({"Tracks"}, "w", "E").find("first window whose name ends with candidate"),
              std::string::npos);
}

// A refusal needs two signs in the text: a mention of System Events and a denial mark. Error -1743
// from Logic Pro alone does not count. Case is ignored, and the name may be written without its
// space.
TEST(AppleScriptSafetyDenial, SystemEventsRefusals) {
    EXPECT_TRUE(AS::isSystemEventsAutomationDenied("execution error: NOT AUTHORIZED to send apple events to system events."));
    EXPECT_FALSE(AS::isSystemEventsAutomationDenied("Logic Pro got an error: -1743"));
    EXPECT_TRUE(AS::isSystemEventsAutomationDenied("errAEEventNotPermitted from SystemEvents"));
    EXPECT_TRUE(AS::isSystemEventsAutomationDenied("System Events got an error (-1743)"));
    EXPECT_FALSE(AS::isSystemEventsAutomationDenied(""));
}

TEST(AppleScriptSafetyLaunch, OpenArgumentsAndOutcomes) {
    std::vector<std::string> seenArgs;
    std::string seenExe;
    std::vector<std::string> logs;
    ScopedChannelLogSink sink([&](ChannelLogLevel, std::string_view, std::string_view m) { logs.emplace_back(m); });
    // The launcher captures this by reference, so changing it between calls changes the next
    // launch result.
    AS::OpenLaunchOutcome outcome{AS::OpenLaunchOutcome::Kind::completed, 0, ""};
    auto launcher = [&](const std::string& exe, const std::vector<std::string>& args, long cap, double timeout) {
        seenExe = exe;
        seenArgs = args;
        EXPECT_EQ(cap, 4096);
        EXPECT_EQ(timeout, 5.0);
        return outcome;
    };
    EXPECT_TRUE(AS::launchProjectViaOpen("/p/S.logicx", "com.apple.logic10", launcher));
    EXPECT_EQ(seenExe, "/usr/bin/open");
    EXPECT_EQ(seenArgs, (std::vector<std::string>{"-b", "com.apple.logic10", "/p/S.logicx"}));
    outcome.exitCode = 1;
    EXPECT_FALSE(AS::launchProjectViaOpen("/p/S.logicx", "b", launcher));
    // A non-zero exit is reported through the return value alone, without a log line.
    EXPECT_TRUE(logs.empty());
    // The exit code is 0 here, yet the launch fails: the kind must be completed before the exit
    // code counts. This outcome is logged together with its message.
    outcome = {AS::OpenLaunchOutcome::Kind::timedOut, 0, "timedOut"};
    EXPECT_FALSE(AS::launchProjectViaOpen("/p/S.logicx", "b", launcher));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "Failed to launch project via open(1): timedOut");
}
