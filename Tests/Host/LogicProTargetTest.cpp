/*
 * Checks how the application to drive is picked from an environment setting, the frontmost
 * application, the running ones and the installed ones, and how variant records are loaded from a
 * manifest. The resolution tests fill a FakeHost with a made-up desktop and hand its operations()
 * to the code under test, so no real application is needed. The manifest tests work on real files
 * in a temporary directory of their own, because ownership bits, file types and the working
 * directory are part of what is checked. In between, smaller tests fix the rules for comparing
 * process names and for quoting text in AppleScript.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "FakeDesktop.hpp"

namespace corvane {
namespace {

using App = LogicProTarget::RunningApplication;
using testing::FakeDesktop;

App app(std::int32_t pid, std::string bundleID, std::optional<std::string> url = std::nullopt) {
    return FakeDesktop::app(pid, std::move(bundleID), std::move(url));
}

// The target tests speak of running applications by bundle identifier and of the frontmost one by
// bundle identifier too.
struct FakeHost : FakeDesktop {
    std::map<std::string, std::vector<App>> running;
    std::optional<std::string> frontmost;
    // Rebuilds the flat application list from `running` on each call, so a later change to
    // `running` is seen only after operations() is called again. A change to `frontmost` is seen
    // at once, because its lambda reads the field through `this`. For the same reason the result
    // must not outlive the host.
    LogicProTarget::Operations operations() {
        // Without the clear, a second call would list the same applications twice. Anything a test
        // puts straight into `apps` is dropped here.
        apps.clear();
        // The map hands out its entries sorted by bundle identifier, so com.apple.logic10 is
        // listed before com.apple.mobilelogic whatever order a test adds them in.
        for (auto& [id, list] : running)
            for (auto& a : list) apps.push_back(a);
        auto ops = FakeDesktop::operations();
        // Has to follow the base call, which builds the whole set of operations that this one
        // replaces a member of.
        ops.frontmostBundleID = [this] { return frontmost; };
        return ops;
    }
};

// The expected answers for the two listed editions. The last value is true here even when the fake
// desktop has nothing installed or running, while an unlisted application that is not installed
// gets false, so it cannot be read as plainly "is installed".
const LogicProTarget kDesktop{LogicProVariant::desktop, "com.apple.logic10", "Logic Pro", true};
const LogicProTarget kCreator{LogicProVariant::creatorStudio, "com.apple.mobilelogic", "Logic Pro Creator Studio", true};

TEST(LogicProTarget, ResolutionFollowsEnvironmentFrontmostRunningInstalled) {
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> setUp;
        LogicProTarget expected;
    };
    // The rows go down the order of precedence: environment, then frontmost, then running, then
    // installed, then the desktop default. Each row sets up a weaker source that disagrees, or
    // leaves the stronger ones empty, to show which one decides.
    const std::vector<Case> cases = {
        {"nothing anywhere", [](FakeHost&) {}, kDesktop},
        {"environment names creator studio while desktop runs frontmost",
         [](FakeHost& h) {
             // The environment wins although creator studio is neither running nor installed in
             // this row and the other edition is both running and frontmost.
             h.environment = "com.apple.mobilelogic";
             h.running["com.apple.logic10"] = {app(10, "com.apple.logic10")};
             h.frontmost = "com.apple.logic10";
         },
         kCreator},
        {"both running, creator studio frontmost",
         [](FakeHost& h) {
             h.running["com.apple.logic10"] = {app(10, "com.apple.logic10")};
             h.running["com.apple.mobilelogic"] = {app(11, "com.apple.mobilelogic")};
             h.frontmost = "com.apple.mobilelogic";
         },
         kCreator},
        {"both running, neither frontmost",
         [](FakeHost& h) {
             h.running["com.apple.logic10"] = {app(10, "com.apple.logic10")};
             h.running["com.apple.mobilelogic"] = {app(11, "com.apple.mobilelogic")};
             // A frontmost application that is no Logic Pro edition settles nothing, and the tie
             // between the two running ones goes to desktop.
             h.frontmost = "com.apple.finder";
         },
         kDesktop},
        {"only creator studio installed",
         [](FakeHost& h) { h.installed["com.apple.mobilelogic"] = "/Applications/Logic Pro Creator Studio.app"; },
         kCreator},
        {"environment names an unlisted installed application",
         [](FakeHost& h) {
             // An identifier outside the variant table is still accepted, with the variant
             // `unknown`. Its process name comes from the installed bundle, where "DawExec" is
             // taken before "Daw"; in the next row there is no bundle, so the identifier itself
             // serves as the process name.
             h.environment = "com.example.daw";
             h.installed["com.example.daw"] = "/Applications/Daw.app";
             h.bundles["/Applications/Daw.app"] = {"com.example.daw", "DawExec", "Daw", {}, {}};
         },
         LogicProTarget{LogicProVariant::unknown, "com.example.daw", "DawExec", true}},
        {"environment names an unlisted application that is not installed",
         [](FakeHost& h) { h.environment = "com.example.daw"; },
         LogicProTarget{LogicProVariant::unknown, "com.example.daw", "com.example.daw", false}},
    };
    for (const auto& c : cases) {
        FakeHost host;
        c.setUp(host);
        // The uncached form is used so that one row's answer cannot be handed to the next.
        EXPECT_EQ(LogicProTarget::resolveUncached(host.operations()), c.expected) << c.name;
    }
}

TEST(LogicProTarget, RecordWhoseNameIsNoVariantFallsBackToDesktopDefault) {
    FakeHost host;
    // "beta" matches no LogicProVariant, so the record adds nothing to the supported variants, yet
    // lookups by its bundle identifier and process name still find it. Resolution needs a variant,
    // which is why a frontmost beta ends at the desktop default.
    host.policy = std::make_shared<LogicProVariantTable>(std::vector<LogicProVariantRecord>{
        {"beta", "com.apple.logicbeta", "Logic Pro Beta", "/Applications/Logic Pro Beta.app"},
        {"desktop", "com.apple.logic10", "Logic Pro", "/Applications/Logic Pro.app"}});
    host.frontmost = "com.apple.logicbeta";
    EXPECT_EQ(host.policy->supportedVariants(), std::vector<LogicProVariant>{LogicProVariant::desktop});
    EXPECT_TRUE(host.policy->recordWithBundleID("com.apple.logicbeta"));
    EXPECT_TRUE(host.policy->isSupportedProcessName("Logic Pro Beta"));
    EXPECT_EQ(LogicProTarget::resolveUncached(host.operations()), kDesktop);
}

TEST(LogicProTarget, CacheHoldsTheTargetForHalfASecond) {
    FakeHost host;
    host.running["com.apple.logic10"] = {app(10, "com.apple.logic10")};
    host.running["com.apple.mobilelogic"] = {app(11, "com.apple.mobilelogic")};
    host.frontmost = "com.apple.logic10";
    // A cache local to the test starts empty and shares no answer with other tests.
    LogicProTarget::TimedCache cache;
    EXPECT_EQ(cache.resolve(host.operations()), kDesktop);
    host.frontmost = "com.apple.mobilelogic";
    // At 499 ms the stored target is still given, although the frontmost application has changed.
    // One more millisecond makes 500 ms, and the target is resolved afresh. That also shows that a
    // hit does not renew the entry: if it did, the entry would be 1 ms old at the last call and
    // desktop would be returned again.
    host.now += std::chrono::milliseconds(499);
    EXPECT_EQ(cache.resolve(host.operations()), kDesktop);
    host.now += std::chrono::milliseconds(1);
    EXPECT_EQ(cache.resolve(host.operations()), kCreator);
}

TEST(LogicProTarget, FindRunningAndApplicationLocation) {
    FakeHost host;
    EXPECT_FALSE(LogicProTarget::findRunningLogicPro(host.operations()));
    EXPECT_EQ(LogicProTarget::applicationURL(host.operations()), "/Applications/Logic Pro.app");
    // Puts a second possible answer on disk, so the check on the running application's own
    // location below has something to win against.
    host.files.insert("/Applications/Logic Pro Creator Studio.app");
    host.frontmost = "com.apple.finder";
    host.running["com.apple.mobilelogic"] = {app(11, "com.apple.mobilelogic", "/Users/me/Apps/LPCS.app")};
    auto app = LogicProTarget::findRunningLogicPro(host.operations());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->pid, 11);
    EXPECT_EQ(LogicProTarget::applicationURL(host.operations()), "/Users/me/Apps/LPCS.app");
    host.environment = "com.apple.logic10"; // the environment alone decides
    // Creator studio is still running, but a search for the edition named by the environment does
    // not fall back to another one.
    EXPECT_FALSE(LogicProTarget::findRunningLogicPro(host.operations()));
}

TEST(LogicProVariantPolicy, ProcessNamesCompareWithNormalisedWhitespace) {
    // Whitespace is matched one character for one: a no-break space or a tab counts as a plain
    // space, but runs are not collapsed and ends are not trimmed. Two spaces or a leading space
    // therefore fail, and so does a difference in case.
    LogicProVariantTable table(LogicProVariantPolicy::embeddedRecords());
    EXPECT_TRUE(table.isSupportedProcessName("Logic\u00A0Pro"));
    EXPECT_TRUE(table.isSupportedProcessName("Logic\tPro"));
    EXPECT_FALSE(table.isSupportedProcessName("Logic  Pro"));
    EXPECT_FALSE(table.isSupportedProcessName(" Logic Pro"));
    EXPECT_FALSE(table.isSupportedProcessName("logic pro"));
}

TEST(LogicProAppleScriptTarget, FragmentsEscapeBackslashesThenQuotes) {
    // The order of escaping matters for the process name, which holds a backslash followed by a
    // quote. Doubling backslashes first and then escaping the quote gives three backslashes and a
    // quote. The other way round would give four backslashes and a bare quote, which would end the
    // AppleScript string early.
    auto fragments = LogicProAppleScriptTarget::make(
        LogicProTarget{LogicProVariant::unknown, "com.x\"y", "Name \\\" end", false});
    EXPECT_EQ(fragments.tellApplicationByBundleID, "tell application id \"com.x\\\"y\"");
    EXPECT_EQ(fragments.activateByBundleID, "tell application id \"com.x\\\"y\" to activate");
    EXPECT_EQ(fragments.quitByBundleID, "tell application id \"com.x\\\"y\" to quit");
    EXPECT_EQ(fragments.systemEventsProcessTarget, "process \"Name \\\\\\\" end\"");
}

// Gives each test an empty `install` and an empty `work` directory, and puts the working directory
// back afterwards.
class ManifestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        startDirectory = std::filesystem::current_path();
        // The process number and the test name keep runs side by side from sharing a directory.
        dir = std::filesystem::temp_directory_path() /
              ("corvane-manifest-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A directory left by an earlier process with the same number would otherwise lend its
        // files to this test.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir / "install");
        std::filesystem::create_directories(dir / "work");
    }
    // A test may move into the tree below; leaving it there would leave later children of this
    // program without a working directory once the tree is gone.
    void TearDown() override {
        std::filesystem::current_path(startDirectory);
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::filesystem::path& path, const std::string& content, mode_t mode = 0644) {
        // The stream is a temporary that closes at the end of this statement, so the content is on
        // disk before the mode is set and the path returned. The mode is set separately because
        // the umask would strip bits such as the group and other write bits of 0666 at creation.
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        return path.string();
    }
    std::filesystem::path startDirectory;
    std::filesystem::path dir;
    // Differs from the embedded desktop record in its bundle identifier, so a test can tell which
    // source answered. The key "extra" shows that unknown keys are tolerated.
    const std::string custom = R"({"supported_logic_pro_variants":[{"name":"desktop","bundle_id":"com.example.logic",
        "process_name":"Example","default_install_path":"/Applications/Example.app","extra":1}]})";
};

TEST_F(ManifestTest, OnlyTheNamedFileOrTheInstallDirectoryCount) {
    // A manifest planted in the working directory is never looked at.
    write(dir / "work" / "manifest.json", custom);
    std::filesystem::current_path(dir / "work");
    LogicProVariantPolicy::ManifestSources sources{std::nullopt, (dir / "install").string()};
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords());

    write(dir / "install" / "manifest.json", custom);
    auto records = LogicProVariantPolicy::loadRecords(sources);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].bundleID, "com.example.logic");

    // The variable, when set, decides alone: a missing file gives the embedded records.
    sources.manifestPathVariable = (dir / "missing.json").string();
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords());
    // A variable of nothing but whitespace counts as not set, so the manifest in the install
    // directory answers again.
    sources.manifestPathVariable = "   ";
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources).size(), 1u);
    // Whitespace around the path is trimmed at both ends, including the newline.
    sources.manifestPathVariable = "  " + write(dir / "named.json", custom) + "\n";
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources).size(), 1u);
}

TEST_F(ManifestTest, FilesWritableByOthersAreRefused) {
    LogicProVariantPolicy::ManifestSources sources{write(dir / "named.json", custom, 0666), std::nullopt};
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords());
    ::chmod((dir / "named.json").c_str(), 0620);
    // Mode 0620 lets the group write but not others, and that alone is enough to refuse the file.
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords());
    ::chmod((dir / "named.json").c_str(), 0600);
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources).size(), 1u);
    sources.manifestPathVariable = dir.string(); // a directory is no manifest
    EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords());
}

TEST_F(ManifestTest, MalformedManifestsFallBack) {
    // In turn: an empty list, a record without a process name, a number where text belongs, JSON
    // cut off in the middle, and an array at the top. In each case the embedded records are used
    // whole.
    for (std::string bad : {
             R"({"supported_logic_pro_variants":[]})",
             R"({"supported_logic_pro_variants":[{"name":"desktop","bundle_id":"a","default_install_path":"/x"}]})",
             R"({"supported_logic_pro_variants":[{"name":"desktop","bundle_id":1,"process_name":"p","default_install_path":"/x"}]})",
             R"({"supported_logic_pro_variants":)",
             R"([])",
         }) {
        LogicProVariantPolicy::ManifestSources sources{write(dir / "m.json", bad), std::nullopt};
        EXPECT_EQ(LogicProVariantPolicy::loadRecords(sources), LogicProVariantPolicy::embeddedRecords()) << bad;
    }
}

} // namespace
} // namespace corvane
