// The probes over the real interface lookups, against the platform's in-memory element tree.

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Server/CommandLine/CommandLineRouter.hpp"
#include "Corvane/Server/CommandLine/InterfaceProbes.hpp"
#include "Platform/AX/AX.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using nlohmann::json;

namespace {

struct LiveProbeFixture : ::testing::Test {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    std::int32_t pid = 4242;
    AXElement app;
    std::string out;

    void SetUp() override {
        tree->setProcessRunning(pid, true);
        app = tree->createApplication(pid);
    }
    // The role is given twice, to createElement and as the AXRole attribute. A node without
    // children gets no setChildren call, and children must exist before their parent, so trees are
    // written from the inside out.
    AXElement node(const std::string& role, std::map<std::string, AXValue> attrs = {}, std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(pid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (const auto& [k, v] : attrs) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }
    // Registers the same windows as children of the application and under AXWindows, with the
    // first as AXMainWindow. An empty list sets no main window.
    void windows(const std::vector<AXElement>& list) {
        tree->setChildren(app, list);
        tree->setAttribute(app, "AXWindows", AXValue::elements(list));
        if (!list.empty()) tree->setAttribute(app, "AXMainWindow", AXValue(list.front()));
    }
    // Builds the runtime anew on each call over the shared tree, so changes a test makes to the
    // tree between runs are seen. Standard error is dropped, which leaves out and the exit status
    // to assert on.
    int run(std::vector<std::string> args) {
        out.clear();
        auto ax = AXHelpers::Runtime::live(tree);
        ax.attributeValuesResult = nullptr;
        std::int32_t p = pid;
        CommandLineEnvironment env;
        env.arguments = std::move(args);
        env.writeStandardOutput = [this](std::string_view t) { out += t; };
        env.writeStandardError = [](std::string_view) {};
        env.makeApprovalStore = [] { return std::shared_ptr<ManualValidationStoring>(); };
        env.probes = InterfaceProbeRuntime::overLookups(
            AXLogicProElements::Runtime::make([p]() -> std::optional<std::int32_t> { return p; }, ax));
        return runCommandLineMode(env);
    }
};

} // namespace

TEST_F(LiveProbeFixture, LocatorCensusReadsTheLiveTree) {
    auto play = node("AXButton", {{"AXDescription", AXValue("Play")}});
    auto stop = node("AXButton", {{"AXDescription", AXValue("Stop")}});
    auto bar = node("AXGroup", {{"AXDescription", AXValue("Control Bar")}}, {play, stop});
    // Close sits in the window but outside the bar: the search from Control Bar counts Play and
    // Stop, 2, and the search of the whole window counts 3.
    windows({node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}}, {bar, node("AXButton", {{"AXDescription", AXValue("Close")}})})});

    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXButton", "--probe-locator-from", "Control Bar"}), 0) << out;
    auto j = json::parse(out);
    EXPECT_EQ(j["candidates"], 2);
    EXPECT_EQ(j["containerCandidates"], 1);
    EXPECT_EQ(j["candidateNames"].size(), 2u);

    EXPECT_EQ(run({"Corvane", "--probe-locator-census", "AXButton"}), 0);
    EXPECT_EQ(json::parse(out)["candidates"], 3);
}

TEST_F(LiveProbeFixture, WithoutLogicProThereIsNoMainWindow) {
    // The pid lookup in run() still answers 4242, but the process is marked as not running and
    // windows() was not called. No probe has a window to start from, and each ends with status 1
    // and the same line.
    tree->setProcessRunning(pid, false);
    for (const char* probe : {"--probe-locator-census", "--ax-snapshot", "--probe-selection-census"}) {
        EXPECT_EQ(run({"Corvane", probe}), 1) << probe;
        EXPECT_EQ(out, "{\"ok\":false,\"error\":\"no main window\"}\n") << probe;
    }
}

TEST_F(LiveProbeFixture, SelectionCensusNamesLookupsNotInThisBuild) {
    // The lone group has no description and no children, so it is not taken for the track headers
    // and the first site reports 0 survivors.
    windows({node("AXWindow", {{"AXTitle", AXValue("Demo - Tracks")}}, {node("AXGroup")})});
    EXPECT_EQ(run({"Corvane", "--probe-selection-census"}), 0) << out;
    auto sites = json::parse(out)["sites"];
    ASSERT_FALSE(sites.empty());
    EXPECT_EQ(sites[0]["site"], "AXLogicProElements.isTrackHeadersGroup");
    EXPECT_EQ(sites[0]["survivors"], 0);
    // The Mixer strip lookups are in this build: a window without a Mixer is measured as such.
    bool mixerNamed = false;
    // A site without an unreachable member falls back to the empty string and does not match.
    for (const auto& s : sites)
        if (s.value("unreachable", "") == "no mixer channel strip in this UI state") mixerNamed = true;
    EXPECT_TRUE(mixerNamed);
    EXPECT_EQ(sites.back()["site"], "getControlBar() vs the transport scan's first survivor");
}
