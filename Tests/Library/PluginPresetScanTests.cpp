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

// The last field is the submenu flag, false here. Passing another kind makes separators and
// actions from the same helper, neither of which the walk descends into.
PluginMenuItemInfo leaf(std::string name, K kind = K::leaf) { return {std::move(name), kind, false}; }
// Kind and submenu flag are set together because the walk lists an entry only when both hold.
// Tests that need them to disagree build the item by hand.
PluginMenuItemInfo folder(std::string name) { return {std::move(name), K::folder, true}; }

// Items per path; unknown paths are unreadable. Records every call.
struct FakeMenu {
    // Keyed by the path the walk asks for, so a repeated folder title needs its occurrence suffix
    // in the key, as in "Bank[1]". The empty path is the root menu.
    std::map<Path, std::vector<PluginMenuItemInfo>> items;
    std::vector<std::string> calls;
    // The two "At" values are zero-based check numbers that the counters are compared with. The
    // counters start at 0 and climb, so -1 is not reached and leaves that stop disarmed.
    int focusLostAt = -1, mutationAt = -1, focusChecks = 0, mutationChecks = 0;

    // The callbacks hold this object's address, so the FakeMenu has to stay alive and in place
    // while the probe is used. The probe is returned by value, which lets a test swap a single
    // callback and keep the rest.
    PluginPresetProbe probe() {
        PluginPresetProbe p;
        // Each segment gets a leading slash, so the root becomes an empty string and its listing
        // is logged as "items " with a trailing space. The expected call lists depend on that
        // space.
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
        // The post-increment numbers each check from 0. With focusLostAt = 1 the first check
        // passes, the second reports the loss, and later ones would pass again. The mutation check
        // below counts the same way with the answer inverted.
        p.focusOK = [this] { return focusChecks++ != focusLostAt; };
        p.mutationSinceLastCheck = [this] { return mutationChecks++ == mutationAt; };
        p.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        p.visitedHash = PluginInspector::menuPathHash;
        return p;
    }
};

// Pre-order listing of "kind path" lines: a folder comes directly before its own children. The
// node passed in is left out, so the root needs its own checks.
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

// Records each requested wait in place of sleeping, so tests run without delay and can compare the
// exact waits. The vector is held by reference and must outlive the returned services.
PluginScanServices counted(std::vector<int>& sleeps) {
    PluginScanServices s;
    s.sleep = [&sleeps](int ms) { sleeps.push_back(ms); };
    return s;
}

} // namespace

TEST(PluginPresetWalk, WalksFoldersWithoutPressingAndMarksWhatItCannotRead) {
    FakeMenu f;
    // "Gone" has no entry in the fixture, so its listing fails. That costs only this one node,
    // which becomes a probeTimeout; the walk as a whole still succeeds.
    f.items[{}] = {leaf("Init"), leaf("", K::separator), leaf(" \t\n", K::separator), leaf("Save As\u2026", K::action),
                   folder("Pads"), folder("Gone")};
    f.items[{"Pads"}] = {leaf("Warm"), folder("Deep")};
    f.items[{"Pads", "Deep"}] = {leaf("Sub")};
    auto tree = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 40);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->root.name, "(root)");
    EXPECT_EQ(tree->root.path, "");
    EXPECT_EQ(tree->root.kind, K::folder);
    // Untitled entries are left out; the walk keeps the kinds the probe reported.
    EXPECT_EQ(flatten(tree->root),
              (std::vector<std::string>{"leaf Init", "action Save As\u2026", "folder Pads", "leaf Pads/Warm",
                                        "folder Pads/Deep", "leaf Pads/Deep/Sub", "probeTimeout Gone"}));
    EXPECT_EQ(tree->cycleCount, 0);
    // Each folder settles before it is listed; nothing is ever pressed by the walk.
    EXPECT_EQ(f.calls, (std::vector<std::string>{"items ", "sleep 40", "items /Pads", "sleep 40", "items /Pads/Deep",
                                                 "sleep 40", "items /Gone"}));

    const auto counts = countPresetTree(tree->root);
    // The root is counted: 1 root + Init, Save As, Pads, Warm, Deep, Sub and Gone = 8. The action
    // and the timed-out folder add to the nodes but not to leaves or folders.
    EXPECT_EQ(counts.nodes, 8);
    EXPECT_EQ(counts.leaves, 3);
    EXPECT_EQ(counts.folders, 3);
    EXPECT_EQ(counts.probeTimeouts, 1);
    EXPECT_EQ(counts.truncated, 0);
}

TEST(PluginPresetWalk, RepeatedTitlesGetTheirOccurrenceAndFoldersAreListedByIt) {
    FakeMenu f;
    // Occurrences are numbered within one menu and need not be adjacent: the last Init becomes
    // Init[2] although Pad and both Banks lie between. A title that appears once, like Pad, gets
    // no suffix.
    f.items[{}] = {leaf("Init"), leaf("Init"), leaf(""), leaf(""), leaf("Pad"), folder("Bank"), folder("Bank"),
                   leaf("Init")};
    f.items[{"Bank[0]"}] = {leaf("A")};
    // Numbering starts afresh in each menu, so the lone A under Bank[0] stays plain while the two
    // here become A[0] and A[1].
    f.items[{"Bank[1]"}] = {leaf("A"), leaf("A")};
    auto tree = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(flatten(tree->root),
              (std::vector<std::string>{"leaf Init[0]", "leaf Init[1]", "leaf Pad", "folder Bank[0]", "leaf Bank[0]/A",
                                        "folder Bank[1]", "leaf Bank[1]/A[0]", "leaf Bank[1]/A[1]", "leaf Init[2]"}));
    // Eight entries minus the two blank ones. The blanks are dropped even though they repeat each
    // other.
    ASSERT_EQ(tree->root.children.size(), 6u);
    EXPECT_EQ(tree->root.children[1].name, "Init[1]");
    EXPECT_EQ(tree->root.children[2].name, "Pad");
    EXPECT_EQ(tree->cycleCount, 0);
}

TEST(PluginPresetWalk, DescendsOnlyIntoFoldersWithASubmenu) {
    FakeMenu f;
    // A leaf that claims a submenu, and a folder without one: neither is listed.
    f.items[{}] = {{"Odd", K::leaf, true}, {"Shell", K::folder, false}, folder("Real")};
    f.items[{"Real"}] = {leaf("x")};
    // These two menus are bait: if the walk descended into either entry, a "never" leaf would
    // appear in the tree and an extra listing in the calls.
    f.items[{"Odd"}] = {leaf("never")};
    f.items[{"Shell"}] = {leaf("never")};
    auto tree = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 5);
    ASSERT_TRUE(tree);
    EXPECT_EQ(flatten(tree->root), (std::vector<std::string>{"leaf Odd", "folder Shell", "folder Real", "leaf Real/x"}));
    EXPECT_EQ(f.calls, (std::vector<std::string>{"items ", "sleep 5", "items /Real"}));
}

TEST(PluginPresetWalk, ARepeatedHashIsACycle) {
    FakeMenu f;
    f.items[{}] = {folder("A"), folder("B"), leaf("c")};
    f.items[{"A"}] = {leaf("a1")};
    f.items[{"B"}] = {leaf("b1")};
    auto probe = f.probe();
    // The root hashes to 0 and every other path to 7, so A is accepted and B, arriving with the
    // same hash, is taken for a menu already visited. The leaves share that hash too but remain
    // leaves: only the folder is marked as a cycle.
    probe.visitedHash = [](const Path& path) -> std::uint64_t { return path.empty() ? 0 : 7; };
    auto tree = PluginInspector::enumerateMenuTree(probe, maxPluginMenuDepth, 0);
    ASSERT_TRUE(tree);
    EXPECT_EQ(flatten(tree->root), (std::vector<std::string>{"folder A", "leaf A/a1", "cycle B", "leaf c"}));
    EXPECT_EQ(tree->cycleCount, 1);
    EXPECT_EQ(std::count(f.calls.begin(), f.calls.end(), "items /B"), 0);
}

TEST(PluginPresetWalk, TheDepthLimitListsMenusDownToItAndTruncatesTheFoldersBelow) {
    // A chain of nested folders deeper than any limit tried.
    FakeMenu chain;
    Path path;
    // Fourteen menus, at depths 0 to 13. The chain must stay deeper than the largest limit tried:
    // if maxPluginMenuDepth reached 14, the last folder would be listed without an entry and end
    // as a probeTimeout instead of truncated.
    for (int depth = 0; depth < 14; ++depth) {
        chain.items[path] = {folder("F"), leaf("p")};
        path.push_back("F");
    }
    for (int limit : {0, 1, 3, maxPluginMenuDepth}) {
        SCOPED_TRACE(limit);
        // A fresh fake for each limit keeps the call log to one walk; only the items are copied.
        FakeMenu f;
        f.items = chain.items;
        auto tree = PluginInspector::enumerateMenuTree(f.probe(), limit, 9);
        ASSERT_TRUE(tree);
        const auto listed = std::count_if(f.calls.begin(), f.calls.end(), [](const std::string& c) {
            return c.rfind("items", 0) == 0;
        });
        const auto sleeps = std::count(f.calls.begin(), f.calls.end(), "sleep 9");
        // The root is depth 0 and is always listed, hence the extra one. With limit 1 the root and
        // F are listed, and the settles come before F and before the truncated F/F: two of each.
        EXPECT_EQ(listed, limit + 1);
        EXPECT_EQ(sleeps, limit + 1) << "one settle before every folder, the truncated one included";
        const PluginPresetNode* n = &tree->root;
        // Follows the first child, which is the nested folder because each menu puts F before the
        // leaf p. After limit + 1 steps it reaches the cut: for limit 3 that is F/F/F/F.
        for (int d = 0; d <= limit; ++d) {
            ASSERT_EQ(n->kind, K::folder);
            ASSERT_FALSE(n->children.empty());
            n = &n->children[0];
        }
        EXPECT_EQ(n->kind, K::truncated);
        EXPECT_EQ(n->path, PluginInspector::encodePath(Path(static_cast<std::size_t>(limit) + 1, "F")));
        EXPECT_TRUE(n->children.empty());
        EXPECT_EQ(countPresetTree(tree->root).truncated, 1);
    }
    // With the limit 0 every folder of the root is truncated, each after its settle.
    FakeMenu wide;
    wide.items[{}] = {folder("A"), folder("B"), leaf("c")};
    auto tree = PluginInspector::enumerateMenuTree(wide.probe(), 0, 3);
    ASSERT_TRUE(tree);
    EXPECT_EQ(flatten(tree->root), (std::vector<std::string>{"truncated A", "truncated B", "leaf c"}));
    EXPECT_EQ(wide.calls, (std::vector<std::string>{"items ", "sleep 3", "sleep 3"}));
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

    // The number is both the check that fails and the count of menus listed before it. At 0 the
    // root itself is stopped; at 2 the root and A are listed and the stop meets A/B.
    const std::pair<int, PluginError::Kind> stops[] = {{1, PluginError::Kind::focusLost},
                                                       {1, PluginError::Kind::menuMutated},
                                                       {0, PluginError::Kind::focusLost},
                                                       {2, PluginError::Kind::menuMutated}};
    for (const auto& [at, kind] : stops) {
        SCOPED_TRACE(at);
        FakeMenu f;
        f.items = deep.items;
        // Only one of the two stops is armed per round, so the error kind identifies the check
        // that ended the walk.
        if (kind == PluginError::Kind::focusLost) f.focusLostAt = at;
        else f.mutationAt = at;
        auto stopped = PluginInspector::enumerateMenuTree(f.probe(), maxPluginMenuDepth, 0);
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error().kind, kind);
        // The menus above the node that met the stop were listed; it and nothing after it.
        EXPECT_EQ(std::count_if(f.calls.begin(), f.calls.end(),
                                [](const std::string& c) { return c.rfind("items", 0) == 0; }),
                  at);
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
    // Compared on the raw text, since parsing would lose the key order and spacing that this line
    // pins down.
    EXPECT_EQ(r.text.rfind("{\"contentHash\":\"(deferred)\",\"cycleCount\":0,", 0), 0u) << "sorted, compact";
    auto body = json::parse(r.text);
    EXPECT_EQ(body["schemaVersion"], 1);
    EXPECT_EQ(body["pluginName"], "(focused-plugin)");
    EXPECT_EQ(body["pluginIdentifier"], "(unknown \u2014 T6 will resolve via AU registry)");
    EXPECT_EQ(body["contentHash"], "(deferred)");
    EXPECT_FALSE(body.contains("pluginVersion"));
    EXPECT_EQ(body["measuredSubmenuOpenDelayMs"], 120);
    // The separator is left out; the command is listed as the menu shows it, not as a kind of its own.
    EXPECT_EQ(body["leafCount"], 6);
    EXPECT_EQ(body["folderCount"], 2);
    EXPECT_EQ(body["nodeCount"], 8);
    EXPECT_EQ(body["cycleCount"], 0);
    EXPECT_EQ(body["probeTimeouts"], 0);
    EXPECT_EQ(body["truncatedBranches"], 0);
    ASSERT_EQ(body["root"]["children"].size(), 5u);
    EXPECT_EQ(body["root"]["children"][4],
              json::parse(R"({"name":"Pads","path":"Pads","kind":"folder","children":[
                {"name":"Warm Pad","path":"Pads\/Warm Pad","kind":"leaf","children":[]},
                {"name":"Glass Pad","path":"Pads\/Glass Pad","kind":"leaf","children":[]}]})"));
    EXPECT_EQ(body["root"]["children"][1], json::parse(R"({"name":"Save As\u2026","path":"Save As\u2026",
                                                          "kind":"leaf","children":[]})"));
    // Showing the menu, the walk's settle before Pads, and the listing's own settle after pressing it.
    EXPECT_EQ(sleeps, (std::vector<int>{350, 120, 120}));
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
    // This window offers the same six items as the plug-in window, so only its title can explain
    // why it is passed over.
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
        // Windows without a match leave the pop-up untouched, hence 0 presses. Four items are too
        // few to be accepted as the menu, so the press is tried as well before the error; the
        // five-item menu in the next test is accepted.
        SCOPED_TRACE(c.name);
        SimLogic sim(c.members.empty() ? json::object() : json{{"pluginPresets", c.members}});
        std::vector<int> sleeps;
        auto r = scanPluginPresets(*sim.logic, 0, counted(sleeps));
        if (c.error.empty()) {
            EXPECT_TRUE(r.isSuccess()) << r.text;
        } else {
            EXPECT_EQ(r.text, c.error);
        }
        // With no windows configured there is no pop-up element to count presses on, so the count
        // is checked only where one exists.
        if (sim.app().element("presetwindow/0/popup")) {
            EXPECT_EQ(sim.tree().callCount(platform::AXCall::performAction, sim.el("presetwindow/0/popup"), "AXPress"),
                      c.presses);
        }
    }
}

TEST(PluginPresetScan, TheFirstPluginWindowInWindowOrderIsScanned) {
    // The project window comes first but is skipped, so Bass is chosen over Keys by order. Its
    // distinct item names show which window was read.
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
        // Returns once the scan is inside its first wait, so the two refusals below are tested
        // while it is certainly in progress. The predicate covers a notification sent before this
        // thread began waiting.
        changed.wait(lock, [&] { return holding; });
    }
    // These checks must not leave the test early: returning before the join would destroy a
    // joinable std::thread and terminate the process.
    EXPECT_EQ(channel.execute("plugin.scan_presets", {}).text, "AX scan already in progress");
    // A library scan is refused as well while the preset scan runs, even in disk mode, and with
    // its own message.
    EXPECT_EQ(channel.execute("library.scan_all", {{"mode", "disk"}}).text, "Library scan already in progress");
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Joining comes before reading first, which the scan thread writes without holding the mutex.
    scan.join();
    EXPECT_TRUE(first.isSuccess()) << first.text;
    // A finished scan gives up its claim, so the same channel accepts another.
    EXPECT_TRUE(channel.execute("plugin.scan_presets", {{"submenuOpenDelayMs", "0"}}).isSuccess());
}
