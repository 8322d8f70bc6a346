// The atlas capture on the simulated Logic Pro in-process: the running desktop edition identified,
// baseline files listed, read through the bounded reader and paired with live captures of their
// scopes, and every file dropped when the application does not answer as a recording needs.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Qualification/Atlas/AtlasCapture.hpp"
#include "Corvane/Qualification/Atlas/AtlasDiff.hpp"
#include "Corvane/Qualification/Evidence/EvidenceFileReader.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>

namespace corvane::test {
namespace {

using namespace AtlasQualification;
using corvane::testing::TempDirectory;
namespace fs = std::filesystem;

// Records baselines from a simulated window into a temporary folder, then checks how the capture
// lists, reads and resolves them and pairs each with a live capture of the same scope. One
// simulated host feeds both the accessibility reads and the lookup of the running edition, so
// quitting the application or editing its tree changes what later calls see. Since baseline and
// capture come from the same window, an untouched tree gives equal pairs, and each test then
// disturbs one side: the files, the window, the variant or the tree. The last test takes the same
// path through the process environment and the platform's own host.
struct CaptureRig : ::testing::Test {
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    // Members are initialised in the order they are declared: this one needs the host above it,
    // and the reference below points into this one. Reordering them would read a member before it
    // is built.
    AXLogicProElements::Runtime lookups = testsupport::simulatedLogicRuntime(host);
    const AXHelpers::Runtime& ax = lookups.ax;
    TempDirectory dir;

    std::string desktopBundleID() const { return LogicProVariantPolicy::shared()->recordNamed("desktop")->bundleID; }
    AXElement window() {
        // An ASSERT cannot be used in a function that returns a value, so a missing window is
        // recorded as a failure and a default element is returned for the test to go on with.
        auto found = AXLogicProElements::findMainWindow(lookups);
        EXPECT_TRUE(found.has_value());
        return found.value_or(AXElement{});
    }
    // The version is the same literal that the baselines are written with. The process id comes
    // from the simulated application, so it must still be running when this is called.
    RunningVariant variant() { return RunningVariant{host->logic()->pid(), desktopBundleID(), "12.0.1"}; }

    LogicProTarget::Operations operations() {
        auto platform = HostPlatform::fromPlatformHost(host);
        LogicProTarget::Operations ops;
        // This source and the next give no answer, so neither an environment setting nor the
        // frontmost application can decide which edition is found.
        ops.bundleIDFromEnvironment = [] { return std::optional<std::string>(); };
        ops.frontmostBundleID = [] { return std::optional<std::string>(); };
        ops.runningApplicationsWithBundleID = platform.runningApplicationsWithBundleID;
        ops.applicationURLForBundleID = platform.applicationLocation;
        ops.bundleInfo = platform.bundleInfo;
        // Any path counts as present, so the lookup does not depend on what is installed on the
        // machine that runs the tests.
        ops.fileExists = [](const std::string&) { return true; };
        ops.now = [] { return std::chrono::system_clock::time_point{}; };
        ops.policy = LogicProVariantPolicy::shared();
        // Each call creates its own cache. The check after quit() relies on this: nothing stored
        // by the earlier lookup can answer the second one.
        ops.cache = std::make_shared<LogicProTarget::TimedCache>();
        return ops;
    }

    // A baseline as the snapshot probe records it: the scope's element captured to depth 6.
    std::string baseline(const std::string& scope) {
        auto element = resolveBaselineScope(scope, window(), ax);
        EXPECT_TRUE(element.has_value()) << scope;
        // The expectation above does not stop the function, so without this return the next line
        // would dereference an empty optional.
        if (!element) return {};
        auto root = AXSnapshot::Node::capture(*element, 0, captureDepth, ax);
        // The control bar is stored in its normalised form, and the comparison is by exact name:
        // "control bar" in small letters would be stored as captured.
        if (scope == "Control Bar") root = AXSnapshot::Node::normalizedForComparison(root, "Control Bar");
        return AXSnapshot::encodeDocument(AXSnapshot::Document{"12.0.1", "en-US", scope, "ax", root});
    }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    void recordBoth(const std::string& rail = "rail.json", const std::string& bar = "bar.json") {
        write(rail, baseline("Track Headers"));
        write(bar, baseline("Control Bar"));
    }
    // The window is looked up again on each call, so a capture sees the tree as the test has left
    // it.
    CaptureResult capture() { return captureAtlasPairs(dir.path(), window(), ax, variant()); }
};

TEST_F(CaptureRig, TheRunningDesktopEditionWithItsVersion) {
    auto found = identifyLogicVariant(operations());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->processID, host->logic()->pid());
    EXPECT_EQ(found->bundleID, desktopBundleID());
    EXPECT_EQ(found->version, host->logic()->snapshot().application.version);

    host->logic()->quit();
    EXPECT_FALSE(identifyLogicVariant(operations()).has_value());
}

TEST_F(CaptureRig, AnUnchangedInterfacePairsEveryBaselineAndReusesInFull) {
    // Four names try the listing: an upper-case extension is accepted, a name that ends in .bak is
    // neither paired nor dropped, and the hidden file is read and found to be no document.
    write("B.JSON", baseline("Track Headers"));
    write("a.json", baseline("Control Bar"));
    write("c.json.bak", baseline("Control Bar"));
    write(".hidden.json", "not a document");
    auto result = capture();
    ASSERT_EQ(result.pairs.size(), 2u);
    // String order puts upper-case letters first; the hidden file is listed, and dropped.
    EXPECT_EQ(result.pairs[0].scope, "Track Headers");
    EXPECT_EQ(result.pairs[1].scope, "Control Bar");
    EXPECT_EQ(result.dropped, std::vector<std::string>{".hidden.json"});
    for (const auto& pair : result.pairs) {
        // The whole trees are compared, so one changed attribute anywhere in the scope would show
        // here.
        EXPECT_EQ(pair.current.root, pair.baseline.root) << pair.scope;
        EXPECT_EQ(pair.current.capturedFrom, "ax");
        EXPECT_EQ(pair.current.locale, "en-US");
        EXPECT_EQ(pair.current.logicVersion, "12.0.1");
    }
    // A dropped file alone is enough to make the diff fail closed, so it has to go before full
    // reuse can be expected.
    fs::remove(dir.path() / ".hidden.json");
    auto clean = capture();
    auto outcome = diff(true, clean.pairs, clean.dropped);
    EXPECT_EQ(outcome.verdict, QualificationReuse::reuseFull)
        << verdictText(outcome.verdict, outcome.drifts, outcome.unmeasured, outcome.dropped);
    EXPECT_TRUE(outcome.unmeasured.empty());

    // Through the entry over the same sources.
    auto entry = compareWithBaselines(dir.path().string(), operations(), ax);
    EXPECT_EQ(entry, clean);
    // No folder, an empty path and a folder that does not exist give the same empty result, with
    // nothing in the dropped list.
    EXPECT_EQ(compareWithBaselines(std::nullopt, operations(), ax), CaptureResult{});
    EXPECT_EQ(compareWithBaselines(std::string(), operations(), ax), CaptureResult{});
    EXPECT_EQ(compareWithBaselines((dir.path() / "missing").string(), operations(), ax), CaptureResult{});
}

TEST_F(CaptureRig, BadFilesAreDroppedByNameAndTheOthersGoOn) {
    recordBoth();
    // The bad files differ in how far they get: this one does not parse, the array parses but is
    // no object, the next lacks a field, and the last is a complete document whose scope matches
    // no element.
    write("broken.json", "{\"scope\": ");
    write("array.json", "[]");
    auto document = nlohmann::json::parse(baseline("Control Bar"));
    document.erase("capturedFrom");
    write("nosource.json", document.dump());
    auto elsewhere = nlohmann::json::parse(baseline("Control Bar"));
    elsewhere["scope"] = "Nowhere";
    write("elsewhere.json", elsewhere.dump());
    // The link leads to a baseline that does pair under its own name, so the drop is owed to the
    // link and not to the content.
    fs::create_symlink(dir.path() / "rail.json", dir.path() / "link.json");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. A
    // reader that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.json");

    auto result = capture();
    EXPECT_EQ(result.dropped, (std::vector<std::string>{"array.json", "broken.json", "elsewhere.json", "fifo.json",
                                                        "folder.json", "link.json", "nosource.json"}));
    ASSERT_EQ(result.pairs.size(), 2u);
    EXPECT_EQ(result.pairs[0].scope, "Control Bar");
    EXPECT_EQ(result.pairs[1].scope, "Track Headers");
    // Both pairs are good and cover the two scopes, yet the seven dropped names still decide the
    // verdict.
    EXPECT_EQ(diff(true, result.pairs, result.dropped).verdict, QualificationReuse::failClosedMutation);
}

TEST_F(CaptureRig, AFileBeyondTheEvidenceLimitIsDropped) {
    recordBoth();
    // A valid document that trailing blanks carry past the limit: whole, it would pair.
    auto document = baseline("Control Bar");
    // The padding brings the file to exactly one byte over the limit. A document of 2000 bytes
    // would get limit - 1999 blanks. The sum is unsigned, so the baseline itself must not be
    // larger than limit + 1.
    write("huge.json", document + std::string(evidenceFileSizeLimit + 1 - document.size(), ' '));
    auto result = capture();
    EXPECT_EQ(result.dropped, std::vector<std::string>{"huge.json"});
    EXPECT_EQ(result.pairs.size(), 2u);
}

TEST_F(CaptureRig, AnyFailedPreconditionDropsEveryFile) {
    recordBoth();
    auto tree = host->tree();
    auto app = tree->createApplication(host->logic()->pid());
    // A case changes one input and passes the others through: the variant, the window, or the
    // status the tree reports for one accessibility call.
    struct Case {
        const char* name;
        std::function<RunningVariant(RunningVariant)> variant;
        std::function<AXElement(AXElement)> window;
        std::optional<platform::AXForcedStatus> forced;
    };
    // Generic, so the one lambda fits both function types of a case.
    auto same = [](auto v) { return v; };
    // Some lambdas hold references to locals of this test, so the table must not outlive it. An
    // absent menu bar and one that cannot be read are separate cases with the same result: without
    // a locale nothing is paired.
    const std::vector<Case> cases = {
        {"no process", [](RunningVariant v) { v.processID = 0; return v; }, same, std::nullopt},
        {"creator edition", [](RunningVariant v) { v.bundleID = "com.apple.mobilelogic"; return v; }, same, std::nullopt},
        {"unknown bundle", [](RunningVariant v) { v.bundleID = "com.example.daw"; return v; }, same, std::nullopt},
        {"placeholder version", [](RunningVariant v) { v.version = "Unknown\n"; return v; }, same, std::nullopt},
        {"empty version", [](RunningVariant v) { v.version = " "; return v; }, same, std::nullopt},
        {"not a window", same, [&](AXElement) { return *host->logic()->element("controlbar"); }, std::nullopt},
        {"window not listed", same,
         [&](AXElement) {
             auto stray = tree->createElement(host->logic()->pid(), "AXWindow");
             tree->setAttribute(stray, "AXRole", platform::AXValue(std::string("AXWindow")));
             return stray;
         },
         std::nullopt},
        {"windows unreadable", same, same,
         platform::AXForcedStatus{platform::AXCall::copyAttributeValue, app, "AXWindows", platform::AXError::cannotComplete, std::nullopt}},
        {"role unreadable", same, same,
         platform::AXForcedStatus{platform::AXCall::copyAttributeValue, {}, "AXRole", platform::AXError::cannotComplete, 1}},
        {"locale absent", same, same,
         platform::AXForcedStatus{platform::AXCall::copyAttributeValue, app, "AXMenuBar", platform::AXError::noValue, std::nullopt}},
        {"locale unreadable", same, same,
         platform::AXForcedStatus{platform::AXCall::copyAttributeValue, app, "AXMenuBar", platform::AXError::cannotComplete, std::nullopt}},
    };
    for (const auto& c : cases) {
        // The window is found before the status is forced. In the other order the lookup itself
        // could fail, and the case would no longer test the capture.
        auto w = c.window(window());
        if (c.forced) tree->forceStatus(*c.forced);
        auto result = captureAtlasPairs(dir.path(), w, ax, c.variant(variant()));
        // Cleared at once, so that the next round finds its window in an undisturbed tree.
        tree->clearForcedStatuses();
        EXPECT_TRUE(result.pairs.empty()) << c.name;
        // The files are sound, but they are still reported by name, so a refused capture cannot
        // pass for an empty folder.
        EXPECT_EQ(result.dropped, (std::vector<std::string>{"bar.json", "rail.json"})) << c.name;
    }
    // With nothing forced, the same files pair.
    EXPECT_EQ(capture().pairs.size(), 2u);
}

TEST_F(CaptureRig, ScopesResolveToOneElement) {
    auto w = window();
    auto bar = resolveBaselineScope("control bar", w, ax);
    ASSERT_TRUE(bar.has_value());
    EXPECT_EQ(AXHelpers::readStringAttribute(*bar, "AXDescription", ax), "Control Bar");
    // The lower-case word stands for the window element itself. Written "Window" it finds nothing,
    // as checked further down.
    EXPECT_EQ(resolveBaselineScope("window", w, ax), w);
    // For a described element, letter case and surrounding white space make no difference.
    auto rail = resolveBaselineScope("  track headers\n", w, ax);
    ASSERT_TRUE(rail.has_value());
    EXPECT_EQ(AXHelpers::readStringAttribute(*rail, "AXDescription", ax), "Track Headers");
    EXPECT_FALSE(resolveBaselineScope("Window", w, ax).has_value());
    EXPECT_FALSE(resolveBaselineScope("   ", w, ax).has_value());
    EXPECT_FALSE(resolveBaselineScope("Nowhere", w, ax).has_value());

    // Two groups described alike: ambiguous, so nothing.
    auto tree = host->tree();
    auto twin = tree->createElement(host->logic()->pid(), "AXGroup");
    tree->setAttribute(twin, "AXRole", platform::AXValue(std::string("AXGroup")));
    tree->setAttribute(twin, "AXDescription", platform::AXValue(std::string("Track Headers")));
    auto children = ax.children(w);
    // The twin is appended to the existing children and the full list is written back, so the real
    // rail stays in place and there are two matches.
    children.push_back(twin);
    tree->setChildren(w, children);
    EXPECT_FALSE(resolveBaselineScope("Track Headers", w, ax).has_value());
}

TEST_F(CaptureRig, AWindowScopeCapturesTheWholeWindowToDepthSix) {
    write("window.json", baseline("window"));
    auto result = capture();
    ASSERT_EQ(result.pairs.size(), 1u);
    EXPECT_EQ(result.pairs[0].current.root.role, "AXWindow");
    // Depth counts steps below the root: a leaf is 0 and its parent 1. The function calls itself
    // through the captured variable, which is why it needs a named std::function type.
    std::function<int(const AXSnapshot::Node&)> depth = [&](const AXSnapshot::Node& n) {
        int deepest = 0;
        for (const auto& c : n.children) deepest = std::max(deepest, 1 + depth(c));
        return deepest;
    };
    // Equality asks for more than a limit: the simulated window must be at least this deep, or the
    // test could not tell a capture that stops early.
    EXPECT_EQ(depth(result.pairs[0].current.root), captureDepth);
}

} // namespace
} // namespace corvane::test

namespace corvane::test {
namespace {

// The entry over the process environment and the program's own platform host.
TEST(AtlasEnvironmentEntry, ReadsTheVariableAndTheLiveHost) {
    TempDirectory dir;
    auto ax = AXHelpers::Runtime::live(platform::PlatformHost::live()->accessibility());
    // Here the edition comes from the machine's own state, so the test fails at once unless a
    // supported edition is running with a main window.
    auto running = AtlasQualification::identifyLogicVariant();
    ASSERT_TRUE(running.has_value());
    std::int32_t pid = running->processID;
    auto window = AXLogicProElements::findMainWindow(
        AXLogicProElements::Runtime::make([pid]() -> std::optional<std::int32_t> { return pid; }, ax));
    ASSERT_TRUE(window.has_value());
    auto rail = AtlasQualification::resolveBaselineScope("Track Headers", *window, ax);
    ASSERT_TRUE(rail.has_value());
    auto root = AXSnapshot::Node::capture(*rail, 0, AtlasQualification::captureDepth, ax);
    std::ofstream(dir.path() / "rail.json") << AXSnapshot::encodeDocument({"12.0.1", "en-US", "Track Headers", "ax", root});

    ::unsetenv(AtlasQualification::baselinesVariable);
    // An unset variable and, below, an empty one both mean that there is nothing to compare.
    EXPECT_EQ(AtlasQualification::compareWithEnvironmentBaselines(), AtlasQualification::CaptureResult{});
    ::setenv(AtlasQualification::baselinesVariable, "", 1);
    EXPECT_EQ(AtlasQualification::compareWithEnvironmentBaselines(), AtlasQualification::CaptureResult{});
    ::setenv(AtlasQualification::baselinesVariable, dir.path().c_str(), 1);
    auto result = AtlasQualification::compareWithEnvironmentBaselines();
    ::unsetenv(AtlasQualification::baselinesVariable);
    // The variable is unset before the results are judged, so an assertion that ends the test here
    // leaves no setting behind for other tests in the process.
    ASSERT_EQ(result.pairs.size(), 1u);
    EXPECT_EQ(result.pairs[0].scope, "Track Headers");
    // The baseline was captured from the live window moments before, so the two agree only if the
    // interface stayed still in between.
    EXPECT_EQ(result.pairs[0].current.root, root);
    EXPECT_TRUE(result.dropped.empty());
}

} // namespace
} // namespace corvane::test
