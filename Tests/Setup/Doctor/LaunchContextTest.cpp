/*
 * Tests how the doctor decides which application launched it, from a process's ancestors first and
 * from environment variables when no ancestor classifies. Most tests build a fake process table
 * from a map and pass it to the reader together with a starting pid and an environment, so the
 * result depends on nothing in the real system. Some call the ancestor walk directly to pin its
 * length and its stopping rules, and the bundle test puts application bundles in a temporary tree
 * so that paths can be traced to bundle identifiers. The last test uses the live table and so
 * depends on the name of the test executable.
 */
#include "Corvane/Setup/LaunchContext.hpp"
#include "Setup/Doctor/DoctorFiles.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane::SetupDoctor {
namespace {

using testing::DoctorTree;

// An entry with no path models a process that exists but whose executable cannot be read. A pid
// absent from the map models a process that cannot be read at all, and the walk treats the two
// differently.
struct FakeProcess {
    pid_t parent;
    std::optional<std::string> path;
};

ProcessTable tableOf(std::map<pid_t, FakeProcess> processes) {
    // Both callbacks hold the same map through a shared pointer, so the table can be copied or
    // returned and its lookups stay valid after this function ends.
    auto shared = std::make_shared<std::map<pid_t, FakeProcess>>(std::move(processes));
    ProcessTable table;
    table.parentOf = [shared](pid_t pid) -> std::optional<pid_t> {
        auto found = shared->find(pid);
        if (found == shared->end()) return std::nullopt;
        return found->second.parent;
    };
    table.executablePathOf = [shared](pid_t pid) -> std::optional<std::string> {
        auto found = shared->find(pid);
        if (found == shared->end()) return std::nullopt;
        return found->second.path;
    };
    return table;
}

LaunchContextSources sources(std::map<pid_t, FakeProcess> processes, pid_t start,
                             std::map<std::string, std::string> environment = {}) {
    LaunchContextSources s;
    s.processes = tableOf(std::move(processes));
    s.parent = start;
    // The environment is captured by value because the callback outlives the parameter. The name
    // is turned into a string for the lookup, since this map's default comparison cannot search by
    // string view.
    s.environment = [environment](std::string_view name) -> std::optional<std::string> {
        auto found = environment.find(std::string(name));
        if (found == environment.end()) return std::nullopt;
        return found->second;
    };
    return s;
}

TEST(LaunchContext, HintsClassifyInRuleOrder) {
    struct Case {
        std::string text;
        std::optional<LaunchContextInfo> expected;
    };
    // The rows overlap on purpose. The second holds a shorter name that another rule matches, yet
    // must come out as the desktop application. Surrounding blanks are trimmed from the hint, a
    // path is reduced to its last component, and a bundle identifier is kept whole. A plain shell
    // or blank text gives no result, which lets a caller go on to the next source.
    const std::vector<Case> cases{
        {"/Applications/Claude.app/Contents/MacOS/Claude", LaunchContextInfo{"claude_desktop", "Claude"}},
        {"com.anthropic.claudefordesktop", LaunchContextInfo{"claude_desktop", "com.anthropic.claudefordesktop"}},
        {" claude \n", LaunchContextInfo{"claude_code", "claude"}},
        {"Cursor Helper", LaunchContextInfo{"cursor", "Cursor Helper"}},
        {"com.microsoft.VSCode", LaunchContextInfo{"vscode", "com.microsoft.VSCode"}},
        {"/usr/local/bin/zed", LaunchContextInfo{"custom", "zed"}},
        {"iTerm2", LaunchContextInfo{"terminal", "iTerm2"}},
        {"zsh", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyLaunchHint(c.text), c.expected) << c.text;
}

TEST(LaunchContext, BundleIdentifiersOfAncestorsComeBeforeTheirNames) {
    DoctorTree tree;
    tree.bundle("System/Applications/Utilities/Terminal.app", "com.apple.Terminal", "2.14");
    tree.bundle("Applications/Claude.app", "com.anthropic.claudefordesktop", "1.0");
    const auto terminal = tree.path("System/Applications/Utilities/Terminal.app/Contents/MacOS/Terminal");
    // claude inside a shell inside Terminal: Terminal's bundle id decides.
    auto info = readLaunchContext(sources({{500, {400, "/usr/local/bin/claude"}},
                                           {400, {300, "/bin/zsh"}},
                                           {300, {1, terminal}}},
                                          500));
    EXPECT_EQ(info, (LaunchContextInfo{"terminal", "com.apple.Terminal"}));

    // A helper named after claude inside Claude.app's bundle: the bundle id says Desktop.
    const auto helper = tree.path("Applications/Claude.app/Contents/Helpers/claude-helper");
    // The file name alone would suggest the command line tool, so this result shows that the
    // identifier of the enclosing bundle is consulted before the name.
    EXPECT_EQ(readLaunchContext(sources({{600, {1, helper}}}, 600)),
              (LaunchContextInfo{"claude_desktop", "com.anthropic.claudefordesktop"}));
    // No bundle is written for the inner X.app, so the expected identifier is that of the
    // application around it.
    EXPECT_EQ(enclosingAppBundleID(tree.path("Applications/Claude.app/Contents/Frameworks/X.app/Contents/MacOS/X")),
              "com.anthropic.claudefordesktop");
}

TEST(LaunchContext, TheWalkStopsAtCyclesOwnParentsInitAndTwelveVisits) {
    // A cycle: each visited once; nothing classifies, so the environment decides.
    EXPECT_EQ(readLaunchContext(sources({{10, {11, "/bin/a"}}, {11, {10, "/bin/b"}}}, 10,
                                        {{"TERM_PROGRAM", "Apple_Terminal"}})),
              (LaunchContextInfo{"terminal", "Apple_Terminal"}));
    // Starting at 10, the walk records 10 and 11, then meets 10 again and stops, which gives two
    // entries.
    EXPECT_EQ(ancestorProcesses(tableOf({{10, {11, "/bin/a"}}, {11, {10, "/bin/b"}}}), 10).size(), 2u);

    // Its own parent: the walk ends before it is recorded.
    EXPECT_TRUE(ancestorProcesses(tableOf({{20, {20, "/usr/bin/claude"}}}), 20).empty());
    EXPECT_EQ(readLaunchContext(sources({{20, {20, "/usr/bin/claude"}}}, 20)), (LaunchContextInfo{"unknown", "unknown"}));

    // Thirteen levels: the thirteenth (claude) is beyond the walk.
    std::map<pid_t, FakeProcess> chain;
    // Pids 100 to 111 are twelve shells, each the child of the next number, and 112 sits above
    // them. A walk from 100 uses up its twelve visits at 111. With 100 erased, a walk from 101
    // ends exactly on 112 and finds the match.
    for (pid_t pid = 100; pid < 112; ++pid) chain[pid] = {pid + 1, "/bin/sh"};
    chain[112] = {1, "/usr/local/bin/claude"};
    EXPECT_EQ(ancestorProcesses(tableOf(chain), 100).size(), 12u);
    EXPECT_EQ(readLaunchContext(sources(chain, 100)), (LaunchContextInfo{"unknown", "unknown"}));
    chain.erase(100);
    EXPECT_EQ(readLaunchContext(sources(chain, 101)), (LaunchContextInfo{"claude_code", "claude"}));

    // An unreadable process ends the walk; one whose path is unreadable is passed over.
    EXPECT_TRUE(ancestorProcesses(tableOf({}), 42).empty());
    // Process 30 adds no entry because its path is missing, but its parent link is still followed
    // to 31, so one entry remains.
    auto skipped = ancestorProcesses(tableOf({{30, {31, std::nullopt}}, {31, {1, "/opt/cursor/Cursor"}}}), 30);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].name, "Cursor");
    // Pid 1 is not recorded even when the walk starts there.
    EXPECT_TRUE(ancestorProcesses(tableOf({{1, {0, "/sbin/init"}}}), 1).empty());
}

TEST(LaunchContext, TheEnvironmentDecidesWhenNoAncestorDoes) {
    // Both variables would classify, and the bundle identifier wins over the terminal name.
    EXPECT_EQ(readLaunchContext(sources({}, 5, {{"__CFBundleIdentifier", "com.todesktop.cursor"}, {"TERM_PROGRAM", "iTerm.app"}})),
              (LaunchContextInfo{"cursor", "com.todesktop.cursor"}));
    // This terminal name gives unknown, although a bundle identifier for the same editor
    // classifies in the hint test. An empty value also ends as unknown.
    EXPECT_EQ(readLaunchContext(sources({}, 5, {{"TERM_PROGRAM", "vscode"}})), (LaunchContextInfo{"unknown", "unknown"}));
    EXPECT_EQ(readLaunchContext(sources({}, 5, {{"TERM_PROGRAM", ""}})), (LaunchContextInfo{"unknown", "unknown"}));
}

TEST(LaunchContext, TheRealProcessTableNamesThisProcessesParent) {
    auto table = ProcessTable::live();
    EXPECT_EQ(table.parentOf(::getpid()), ::getppid());
    auto self = table.executablePathOf(::getpid());
    ASSERT_TRUE(self);
    // The suffix ties the test to an executable called test_setup, so renaming that target means
    // changing this line and the ancestor name below.
    EXPECT_TRUE(self->ends_with("/test_setup")) << *self;
    auto ancestors = ancestorProcesses(table, ::getpid());
    ASSERT_FALSE(ancestors.empty());
    // The walk starts with the given process itself, not with its parent.
    EXPECT_EQ(ancestors[0].pid, ::getpid());
    EXPECT_EQ(ancestors[0].name, "test_setup");
    EXPECT_LE(ancestors.size(), 12u);
    // The live reader names some context and never fails.
    auto live = readLaunchContext();
    EXPECT_FALSE(live.context.empty());
    EXPECT_FALSE(live.responsibleHint.empty());
}

} // namespace
} // namespace corvane::SetupDoctor
