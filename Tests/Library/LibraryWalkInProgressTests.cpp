// A set_instrument walk that outlives its deadline keeps its thread until it ends: until then the
// channel refuses every Library write (the panel scan in each mode, set_instrument itself) without
// a click, once it has ended the panel scan runs again, and the channel's teardown waits for it.
// Time is virtual; the walk is held inside its first click.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Accessibility/Library/LibraryPanelScan.hpp"
#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Platform/AX/AX.hpp"

using namespace corvane;
using nlohmann::json;

namespace {

constexpr std::int32_t kPid = 5151;

// A main window holding the Library browser: categories "Bass" and "Keys", one preset "Sub".
struct LibraryWindow {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();

    AXElement node(const std::string& role, std::map<std::string, AXValue> attributes = {},
                   std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(kPid, role);
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes) tree->setAttribute(e, k, v);
        if (!children.empty()) tree->setChildren(e, children);
        return e;
    }
    AXElement row(const std::string& text, double x, double y) {
        return node("AXStaticText", {{"AXValue", AXValue(text)},
                                     {"AXPosition", AXValue(AXPoint{x, y})},
                                     {"AXSize", AXValue(AXSize{190, 20})}});
    }

    LibraryWindow() {
        tree->setProcessRunning(kPid, true);
        auto categories = node("AXList", {}, {row("Bass", 0, 100), row("Keys", 0, 120)});
        auto presets = node("AXList", {}, {row("Sub", 220, 100)});
        auto browser = node("AXBrowser", {{"AXDescription", AXValue("Library")},
                                          {"AXPosition", AXValue(AXPoint{0, 100})},
                                          {"AXSize", AXValue(AXSize{420, 400})}},
                            {categories, presets});
        auto window = node("AXWindow", {}, {browser});
        tree->setAttribute(tree->createApplication(kPid), "AXMainWindow", AXValue(window));
    }
};

// The channel over that window with a virtual clock, counted clicks and a first click that holds
// until released. The channel is dropped (joining the walk) only after the release.
struct HeldWalk {
    LibraryWindow window;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    double clock = 0;
    int clicks = 0;
    int panelWalks = 0;
    std::optional<AccessibilityChannel> channel;
    std::weak_ptr<int> runtimeHeld; // alive while anything (the channel, a walk) holds the interface runtime

    double now() {
        std::lock_guard lock(mutex);
        return clock;
    }
    void advance(double seconds) {
        std::lock_guard lock(mutex);
        clock += seconds;
    }
    int clickCount() {
        std::lock_guard lock(mutex);
        return clicks;
    }
    void releaseWalk() {
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        released.notify_all();
    }

    HeldWalk() {
        auto rt = std::make_shared<AXLogicProElements::Runtime>();
        rt->ax = AXHelpers::Runtime::live(window.tree);
        auto token = std::make_shared<int>(0);
        runtimeHeld = token;
        rt->logicProPID = [token] { return token ? std::optional<std::int32_t>(kPid) : std::nullopt; };
        rt->sleep = [this](double s) { advance(s); };

        AccessibilityChannel::Runtime r;
        r.isTrusted = [] { return true; };
        r.isLogicProRunning = [] { return true; };
        r.hasVisibleWindow = [] { return true; };
        r.logicRuntime = rt;
        auto& lib = r.library;
        lib.monotonicNow = [this] { return now(); };
        lib.monotonicSleep = [this](double s) { advance(s); };
        lib.sleepMillis = [this](std::uint32_t ms) { advance(ms / 1000.0); };
        lib.isLibraryPanelVisible = [](const AXLogicProElements::Runtime& logic) {
            return LibraryAccessor::isLibraryPanelVisible(logic);
        };
        lib.click = [this](double, double) {
            std::unique_lock lock(mutex);
            if (++clicks == 1) released.wait(lock, [this] { return release; });
            return true;
        };
        lib.doubleClick = [this](double, double) {
            std::lock_guard lock(mutex);
            ++clicks;
            return true;
        };
        lib.scanDisk = []() -> std::expected<LibraryRoot, std::string> {
            return std::unexpected(std::string("no Patches folder"));
        };
        lib.walkPanel = [this, click = lib.click](const AXLogicProElements::Runtime& logic) {
            ++panelWalks;
            LibraryAccessor::LiveProbeInputs inputs;
            inputs.rt = &logic;
            inputs.browser.click = [click](LibraryAccessor::Point p) { return click(p.x, p.y); };
            return LibraryAccessor::scanLibraryPanel(12, 150, LibraryAccessor::makeLiveProbe(inputs));
        };
        lib.encodeInventory = [](const LibraryRoot& root, const std::string& source) {
            return LibraryScanGuards::encodeLibraryInventoryJSON(root, source);
        };
        channel.emplace(std::move(r));
    }
    ~HeldWalk() {
        releaseWalk();
        channel.reset();
    }
};

std::string precondition(const ChannelResult& r) {
    auto body = json::parse(r.text, nullptr, false);
    if (body.is_discarded() || !body.contains("precondition")) return "";
    return body["precondition"].get<std::string>();
}

} // namespace

TEST(LibraryWalkInProgress, WritesRefusedUntilTheAbandonedWalkEnds) {
    HeldWalk h;
    auto& ch = *h.channel;
    EXPECT_FALSE(ch.fields().libraryWalkInProgress);

    // The walk clicks "Bass" and stays there; the deadline answers for it after 30 virtual seconds.
    auto load = ch.execute("track.set_instrument", {{"path", "Bass/Sub"}});
    ASSERT_FALSE(load.isSuccess());
    EXPECT_EQ(precondition(load), "library_nav_timeout") << load.text;
    EXPECT_GE(h.now(), 30.0);
    ASSERT_EQ(h.clickCount(), 1);
    ASSERT_TRUE(ch.fields().libraryWalkInProgress);

    struct Case {
        const char* operation;
        ChannelParams params;
    };
    const Case refused[] = {
        {"library.scan_all", {{"mode", "ax"}}},
        {"library.scan_all", {}}, // the failed disk scan falls back to the panel walk
        {"library.scan_all", {{"mode", "both"}}},
        {"track.set_instrument", {{"path", "Bass/Sub"}}},
    };
    for (const auto& c : refused) {
        auto r = ch.execute(c.operation, c.params);
        ASSERT_FALSE(r.isSuccess()) << c.operation;
        EXPECT_EQ(precondition(r), "library_walk_in_progress") << c.operation << " " << r.text;
        EXPECT_EQ(json::parse(r.text)["error"], "readback_unavailable");
    }
    EXPECT_EQ(h.clickCount(), 1) << "nothing clicked while the walk runs";
    EXPECT_EQ(h.panelWalks, 0);
    EXPECT_FALSE(ch.fields().lastScan) << "a refused scan records nothing";
    EXPECT_FALSE(ch.fields().libraryScanInProgress);

    // Released, the walk sees it was abandoned and ends without a further click.
    h.releaseWalk();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ch.fields().libraryWalkInProgress && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(ch.fields().libraryWalkInProgress);
    EXPECT_EQ(h.clickCount(), 1);

    auto scan = ch.execute("library.scan_all", {{"mode", "ax"}});
    ASSERT_TRUE(scan.isSuccess()) << scan.text;
    auto body = json::parse(scan.text);
    EXPECT_EQ(body["source"], "panel");
    EXPECT_EQ(body["root"]["leafCount"], 2) << "one preset under each category";
    EXPECT_EQ(h.panelWalks, 1);
    EXPECT_EQ(h.clickCount(), 3) << "the walk clicked both categories";
    EXPECT_EQ(ch.fields().lastScanSource, "panel");
}

// The channel's teardown waits for a walk abandoned at its deadline: once the channel is gone the
// walk has ended, clicked nothing more and holds nothing of the interface runtime.
TEST(LibraryWalkInProgress, TheChannelsTeardownAwaitsTheAbandonedWalk) {
    HeldWalk h;
    auto load = h.channel->execute("track.set_instrument", {{"path", "Bass/Sub"}});
    ASSERT_EQ(precondition(load), "library_nav_timeout") << load.text;
    ASSERT_TRUE(h.channel->fields().libraryWalkInProgress);

    // The walk is released only after the teardown has begun, so the teardown must wait for it.
    std::thread releaser([&h] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        h.releaseWalk();
    });
    h.channel.reset();
    const bool ended = h.runtimeHeld.expired();
    releaser.join();
    EXPECT_TRUE(ended) << "the abandoned walk outlived the channel";
    // A walk left running would still use this fixture: let it end before the fixture goes.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!h.runtimeHeld.expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(h.clickCount(), 1) << "the abandoned walk clicked nothing more";
}

// One Library interface job at a time: while a panel scan or an instrument load is clicking in the
// browser, the other is refused without a click, and both run once the first has finished.
TEST(LibraryWalkInProgress, AScanAndALoadNeverClickTogether) {
    struct Case {
        const char* name;
        const char* first;
        ChannelParams firstParams;
        const char* second;
        ChannelParams secondParams;
    };
    const Case cases[] = {
        {"a load while a scan clicks", "library.scan_all", {{"mode", "ax"}}, "track.set_instrument",
         {{"path", "Bass/Sub"}}},
        {"a scan while a load clicks", "track.set_instrument", {{"path", "Bass/Sub"}}, "library.scan_all",
         {{"mode", "ax"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldWalk h;
        auto& ch = *h.channel;
        std::optional<ChannelResult> first;
        std::thread running([&] { first = ch.execute(c.first, c.firstParams); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h.clickCount() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(h.clickCount(), 1) << "the first job holds inside its first click";

        auto second = ch.execute(c.second, c.secondParams);
        EXPECT_FALSE(second.isSuccess());
        EXPECT_EQ(precondition(second), "library_walk_in_progress") << second.text;
        EXPECT_EQ(h.clickCount(), 1) << "nothing clicked beside the running job";

        h.releaseWalk();
        running.join();
        ASSERT_TRUE(first.has_value());
        EXPECT_NE(precondition(*first), "library_walk_in_progress") << first->text;
        auto again = ch.execute(c.second, c.secondParams);
        EXPECT_NE(precondition(again), "library_walk_in_progress") << again.text;
    }
}
