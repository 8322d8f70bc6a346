// The plug-in preset menu: the walk over a fixture probe (kinds, counts, cycles, limits, stops) and
// the whole scan against plug-in windows of the simulated Logic Pro.

#include "Library/SimLibraryFixture.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Library/PluginInspector.hpp"

using namespace corvane;
using namespace corvane::librarytest;
using K = PluginPresetNodeKind;
using Path = std::vector<std::string>;

namespace {

PluginMenuItemInfo leaf(std::string name, K kind = K::leaf) { return {std::move(name), kind, false}; }
PluginMenuItemInfo folder(std::string name) { return {std::move(name), K::folder, true}; }

// Items per path; unknown paths are unreadable. Records every call.
struct FakeMenu {
    std::map<Path, std::vector<PluginMenuItemInfo>> items;
    std::vector<std::string> calls;
    int focusLostAt = -1, mutationAt = -1, focusChecks = 0, mutationChecks = 0;

    PluginPresetProbe probe() {
        PluginPresetProbe p;
        auto text = [](const Path& path) {
            std::string s;
            for (const auto& seg : path) s += "/" + seg;
            return s;
        };
        p.menuItemsAt = [this, text](const Path& path) -> std::optional<std::vector<PluginMenuItemInfo>> {
            calls.push_back("items " + text(path));
            auto it = items.find(path);
            if (it == items.end()) return std::nullopt;
            return it->second;
        };
        p.pressMenuItem = [this, text](const Path& path) {
            calls.push_back("press " + text(path));
            return true;
        };
        p.focusOK = [this] { return focusChecks++ != focusLostAt; };
        p.mutationSinceLastCheck = [this] { return mutationChecks++ == mutationAt; };
        p.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        p.visitedHash = PluginInspector::menuPathHash;
        return p;
    }
};

std::vector<std::string> flatten(const PluginPresetNode& n) {
    std::vector<std::string> out;
    for (const auto& c : n.children) {
        out.push_back(std::string(rawValue(c.kind)) + " " + c.path);
        for (auto& s : flatten(c)) out.push_back(s);
    }
    return out;
}

json presetWindow(std::string title, json items) {
    return {{"title", std::move(title)}, {"plugin", "Alchemy"}, {"value", "Default Preset"}, {"items", std::move(items)}};
}

// Six items, one of them a submenu of two presets.
json sixItems() {
    return json::array({"Init", "-", "Save As\u2026", "Bright Keys", "Soft Keys",
                        {{"name", "Pads"}, {"items", {"Warm Pad", "Glass Pad"}}}});
}

PluginScanServices counted(std::vector<int>& sleeps) {
    PluginScanServices s;
    s.sleep = [&sleeps](int ms) { sleeps.push_back(ms); };
    return s;
}

} // namespace

TEST(PluginPresetWalk, WalksSubmenusAndMarksWhatItCannotRead) {
    FakeMenu f;
    f.items[{}] = {leaf("Init"), leaf("", K::separator), leaf("Save As\u2026", K::action), folder("Pads"),
                   folder("Gone"), folder("Pads")};
    f.items[{"Pads"}] = {leaf("Warm"), folder("Deep")};
    f.items[{"Pads", "Deep"}] = {leaf("Sub")};
    auto tree = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 40);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root.name, "(root)");
    EXPECT_EQ(tree->root.path, "");
    EXPECT_EQ(flatten(tree->root),
              (std::vector<std::string>{"leaf Init", "separator ", "action Save As\u2026", "folder Pads",
                                        "leaf Pads/Warm", "folder Pads/Deep", "leaf Pads/Deep/Sub",
                                        "probeTimeout Gone", "cycle Pads"}));
    EXPECT_EQ(tree->cycleCount, 1);
    // Each submenu is pressed open and settles before it is read.
    EXPECT_EQ(std::vector<std::string>(f.calls.begin(), f.calls.begin() + 4),
              (std::vector<std::string>{"items ", "press /Pads", "sleep 40", "items /Pads"}));

    const auto counts = countPresetTree(tree->root);
    EXPECT_EQ(counts.nodes, 10);
    EXPECT_EQ(counts.leaves, 3);
    EXPECT_EQ(counts.folders, 3);
    EXPECT_EQ(counts.probeTimeouts, 1);
    EXPECT_EQ(counts.truncated, 0);
}

TEST(PluginPresetWalk, DepthLimitAndStops) {
    FakeMenu deep;
    deep.items[{}] = {folder("A")};
    deep.items[{"A"}] = {folder("B")};
    deep.items[{"A", "B"}] = {leaf("C")};
    auto tree = PluginInspector::enumerateMenuTree(deep.probe(), 1, 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(flatten(tree->root), (std::vector<std::string>{"folder A", "truncated A/B"}));
    EXPECT_EQ(countPresetTree(tree->root).truncated, 1);

    const std::pair<int, PluginError::Kind> stops[] = {{1, PluginError::Kind::focusLost},
                                                       {1, PluginError::Kind::menuMutated}};
    for (const auto& [at, kind] : stops) {
        FakeMenu f;
        f.items = deep.items;
        if (kind == PluginError::Kind::focusLost) f.focusLostAt = at;
        else f.mutationAt = at;
        auto stopped = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 0);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, kind);
    }
}

TEST(PluginPresetWalk, AllLeavesCountTheRootAsTheOnlyFolder) {
    FakeMenu f;
    f.items[{}] = {leaf("a"), leaf("b"), leaf("c")};
    auto tree = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 0);
    ASSERT_TRUE(tree);
    const auto counts = countPresetTree(tree->root);
    EXPECT_EQ(counts.folders, 1);
    EXPECT_EQ(counts.nodes, counts.leaves + 1);
}

TEST(PluginPresetScan, AnswersTheCacheDocumentAndClosesTheMenu) {
    SimLogic sim(json{{"pluginPresets", {{"windows", {presetWindow("Keys", sixItems())}}}}});
    std::vector<int> sleeps;
    auto r = scanPluginPresets(*sim.logic, 120, counted(sleeps));
    ASSERT_TRUE(r.isSuccess()) << r.text;
    EXPECT_EQ(r.text.rfind("{\"contentHash\":\"(deferred)\",\"cycleCount\":0,", 0), 0u) << "sorted, compact";
    auto body = json::parse(r.text);
    EXPECT_EQ(body["schemaVersion"], 1);
    EXPECT_EQ(body["pluginName"], "(focused-plugin)");
    EXPECT_EQ(body["pluginIdentifier"], "(unknown \u2014 T6 will resolve via AU registry)");
    EXPECT_EQ(body["contentHash"], "(deferred)");
    EXPECT_FALSE(body.contains("pluginVersion"));
    EXPECT_EQ(body["measuredSubmenuOpenDelayMs"], 120);
    EXPECT_EQ(body["leafCount"], 5);
    EXPECT_EQ(body["folderCount"], 2);
    EXPECT_EQ(body["nodeCount"], 9);
    EXPECT_EQ(body["cycleCount"], 0);
    EXPECT_EQ(body["probeTimeouts"], 0);
    EXPECT_EQ(body["truncatedBranches"], 0);
    EXPECT_EQ(body["root"]["children"][5],
              json::parse(R"({"name":"Pads","path":"Pads","kind":"folder","children":[
                {"name":"Warm Pad","path":"Pads\/Warm Pad","kind":"leaf","children":[]},
                {"name":"Glass Pad","path":"Pads\/Glass Pad","kind":"leaf","children":[]}]})"));
    EXPECT_EQ(body["root"]["children"][1]["kind"], "separator");
    EXPECT_EQ(body["root"]["children"][2]["kind"], "action");
    EXPECT_EQ(sleeps, (std::vector<int>{350, 120}));
    auto state = sim.state();
    EXPECT_EQ(state["pluginPresets"]["menuOpen"], false);
    EXPECT_EQ(state["pluginPresets"]["windows"][0]["value"], "Default Preset") << "nothing was chosen";
}

TEST(PluginPresetScan, FindsTheMenuByShowMenuElsePressAndRefusesWhatItCannotFind) {
    struct Case {
        const char* name;
        json members;
        std::string error; // empty: a document
        std::size_t presses; // AXPress on the pop-up
    };
    const json logicx = presetWindow("Demo.logicx - Tracks", sixItems());
    const Case cases[] = {
        {"show menu opens it", {{"windows", {presetWindow("Keys", sixItems())}}}, "", 0},
        {"show menu ignored", {{"windows", {presetWindow("Keys", sixItems())}}, {"faults", {{"ignoreShowMenu", true}}}},
         "", 1},
        {"no plug-in window", json::object(),
         "No plugin window with Setting dropdown found. Open an instrument plugin window first.", 0},
        {"only a project window", {{"windows", {logicx}}},
         "No plugin window with Setting dropdown found. Open an instrument plugin window first.", 0},
        {"four items", {{"windows", {presetWindow("Keys", {"a", "b", "c", "d"})}}},
         "Setting menu did not appear after AXShowMenu/AXPress (or already dismissed)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimLogic sim(c.members.empty() ? json::object() : json{{"pluginPresets", c.members}});
        std::vector<int> sleeps;
        auto r = scanPluginPresets(*sim.logic, 0, counted(sleeps));
        if (c.error.empty()) {
            EXPECT_TRUE(r.isSuccess()) << r.text;
        } else {
            EXPECT_EQ(r.text, c.error);
        }
        if (sim.app().element("presetwindow/0/popup")) {
            EXPECT_EQ(sim.tree().callCount(platform::AXCall::performAction, sim.el("presetwindow/0/popup"), "AXPress"),
                      c.presses);
        }
    }
}

TEST(PluginPresetScan, TheFirstPluginWindowInWindowOrderIsScanned) {
    SimLogic sim(json{{"pluginPresets",
                   {{"windows",
                     {presetWindow("Demo.logicx", sixItems()),
                      presetWindow("Bass", json::array({"b1", "b2", "b3", "b4", "b5"})),
                      presetWindow("Keys", sixItems())}}}}});
    std::vector<int> sleeps;
    auto r = scanPluginPresets(*sim.logic, 0, counted(sleeps));
    ASSERT_TRUE(r.isSuccess()) << r.text;
    EXPECT_EQ(json::parse(r.text)["root"]["children"][0]["name"], "b1");
    EXPECT_EQ(json::parse(r.text)["leafCount"], 5);

    sim.app().quit();
    EXPECT_EQ(scanPluginPresets(*sim.logic, 0, counted(sleeps)).text, "Logic Pro is not running");
}

TEST(PluginPresetScan, OneScanAtATimeThroughTheChannel) {
    SimLogic sim(json{{"pluginPresets", {{"windows", {presetWindow("Keys", sixItems())}}}}});
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, release = false;
    AccessibilityChannel::Runtime r;
    r.isTrusted = [] { return true; };
    r.isLogicProRunning = [] { return true; };
    r.logicRuntime = sim.logic;
    // The first wait of the scan (after showing the menu) holds until released.
    r.library.sleepMillis = [&](std::uint32_t) {
        std::unique_lock lock(mutex);
        if (holding || release) return;
        holding = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    AccessibilityChannel channel(std::move(r));
    ChannelResult first;
    std::thread scan([&] { first = channel.execute("plugin.scan_presets", {{"submenuOpenDelayMs", "0"}}); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    EXPECT_EQ(channel.execute("plugin.scan_presets", {}).text, "AX scan already in progress");
    EXPECT_EQ(channel.execute("library.scan_all", {{"mode", "disk"}}).text, "Library scan already in progress");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    scan.join();
    EXPECT_TRUE(first.isSuccess()) << first.text;
    EXPECT_TRUE(channel.execute("plugin.scan_presets", {{"submenuOpenDelayMs", "0"}}).isSuccess());
}
