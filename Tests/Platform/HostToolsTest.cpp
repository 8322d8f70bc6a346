/*
 * Checks the answers given in place of codesign, xattr and lipo, then the process runner that
 * chooses between such answers and real programs. The first test calls the answer functions
 * directly with argument lists; the second goes through the runner with full executable paths.
 * Both work on temporary files that they remove at the end. The code relies on Linux, through its
 * extended attribute call and /proc.
 */
#include "Corvane/Core/Host/HostProcessRunner.hpp"
#include "Platform/Tools/HostTools.hpp"
#include "SimulatedLogic/SimulatedHostTools.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using corvane::platform::ToolAnswer;

// Creates a file with the given content and returns its path, leaving removal to the caller.
// mkstemp overwrites the six X characters in the string itself, so pattern holds the real name
// afterwards. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
// function that returns a value.
std::string temporaryFile(const std::string& content) {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-tools-XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    EXPECT_GE(fd, 0);
    ::write(fd, content.data(), content.size());
    ::close(fd);
    return pattern;
}

TEST(HostTools, CodesignXattrAndLipoAnswerForWhatThisHostShows) {
    const std::vector<std::string> verify{"--verify", "--strict", "--verbose=2", "/x/Corvane"};
    EXPECT_EQ(corvane::platform::codesignAnswer(verify, false),
              (ToolAnswer{1, "", "/x/Corvane: code object is not signed at all\n"}));
    // The arguments are the same as above, so the flag alone turns exit status 1 into 0.
    EXPECT_EQ(corvane::platform::codesignAnswer(verify, true).exitStatus, 0);

    auto file = temporaryFile("plain");
    const std::vector<std::string> read{"-p", "com.apple.quarantine", file};
    // This has to run before the attribute is set below, as it expects the answer for a file
    // without one.
    EXPECT_EQ(corvane::platform::xattrAnswer(read),
              (ToolAnswer{1, "", "xattr: " + file + ": No such xattr: com.apple.quarantine\n"}));
    const std::string value = "0081;5f0e;Safari;";
    // Linux lets ordinary processes set attributes under the "user." prefix, so the value is
    // stored under that name while the query still uses the plain one. The file system holding the
    // temporary directory must support such attributes.
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.quarantine", value.data(), value.size(), 0), 0);
    EXPECT_EQ(corvane::platform::xattrAnswer(read), (ToolAnswer{0, value + "\n", ""}));

    // This very program is an ELF file of the machine it runs on.
    auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    auto arch = corvane::platform::lipoAnswer(std::vector<std::string>{"-archs", self});
    EXPECT_EQ(arch.exitStatus, 0);
#if defined(__x86_64__)
    EXPECT_EQ(arch.standardOutput, "x86_64\n");
#elif defined(__aarch64__)
    EXPECT_EQ(arch.standardOutput, "arm64\n");
#endif
    // The file holds just the text "plain", so there is no architecture to report.
    EXPECT_EQ(corvane::platform::lipoAnswer(std::vector<std::string>{"-archs", file}).exitStatus, 1);
    std::filesystem::remove(file);
}

TEST(HostTools, TheRunnerHandsTheStoodInToolsToTheDesktopAndTheRestToTheMachine) {
    auto signedFile = temporaryFile("x");
    // The first set names the tools to stand in for, the second the files that count as signed.
    // The runner is later given "/usr/bin/codesign" although the set says "codesign", so the match
    // is not on the full path.
    auto tools = std::make_shared<corvane::simlogic::SimulatedHostTools>(std::set<std::string>{"codesign"},
                                                                        std::set<std::string>{signedFile});
    auto runner = corvane::HostProcessRunner::make(nullptr, nullptr, tools);
    auto signedAnswer = runner("/usr/bin/codesign", {"--verify", signedFile}, 1 << 20, 1.5);
    // The variant is asserted first because std::get throws when it holds another alternative.
    ASSERT_TRUE(std::holds_alternative<corvane::BoundedProcessRunner::Output>(signedAnswer));
    EXPECT_EQ(std::get<corvane::BoundedProcessRunner::Output>(signedAnswer).exitCode, 0);
    // xattr is not stood in for here, and Linux has no /usr/bin/xattr: it cannot be started.
    auto xattr = runner("/usr/bin/xattr", {"-p", "com.apple.quarantine", signedFile}, 1 << 20, 1.5);
    // A program that cannot be started is reported as its own alternative, apart from one that ran
    // and exited with an error.
    EXPECT_TRUE(std::holds_alternative<corvane::BoundedProcessRunner::SpawnFailed>(xattr));
    auto echo = runner("/bin/echo", {"real"}, 1 << 20, 1.5);
    ASSERT_TRUE(std::holds_alternative<corvane::BoundedProcessRunner::Output>(echo));
    EXPECT_EQ(std::get<corvane::BoundedProcessRunner::Output>(echo).stdout, "real\n");
    std::filesystem::remove(signedFile);
}

} // namespace
