#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Accessibility/Library/LibraryOperations.hpp"
#include "Corvane/Accessibility/Library/LibraryPanelScan.hpp"
#include "Corvane/Accessibility/Library/LibraryScanGuards.hpp"

using namespace corvane;
using nlohmann::json;
using K = LibraryNodeKind;
using Path = std::vector<std::string>;

namespace {

// A probe over a map of path -> entries; unknown paths are unreadable. Records every call.
struct FakeProbe {
    // Keys use the numbered segments such as Sub[0], while values are the raw names as a panel
    // would show them. An empty list makes the entry a leaf, which is different from a path with
    // no entry.
    std::map<Path, std::vector<std::string>> entries;
    std::vector<std::string> calls;
    // The matching check alone gives the bad answer and later ones are fine again, so a walk that
    // ignored it would finish and fail the test.
    int focusLostAfter = -1;    // the focus check that answers false (0-based), -1: never
    int mutationAfter = -1;     // the change check that answers true, -1: never
    // Counted from 0 with the old value compared, so -1 can never match.
    int focusChecks = 0, mutationChecks = 0;

    // The lambdas hold a pointer to this object, so it must outlive the probe, and copies of the
    // probe share its log and counters.
    LibraryAccessor::TreeProbe probe() {
        LibraryAccessor::TreeProbe p;
        p.childrenAt = [this](const Path& path) -> std::optional<std::vector<std::string>> {
            std::string joined;
            for (const auto& s : path) joined += "/" + s;
            // Logged before the lookup, so failed reads show up too.
            calls.push_back("children " + joined);
            auto it = entries.find(path);
            if (it == entries.end()) return std::nullopt;
            return it->second;
        };
        p.focusOK = [this] { return focusChecks++ != focusLostAfter; };
        p.mutationSinceLastCheck = [this] { return mutationChecks++ == mutationAfter; };
        p.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        // The real hash is the default; a test can replace it to force collisions.
        p.visitedHash = LibraryScanGuards::hashLibraryPath;
        return p;
    }
};

// Leaves out the node it is given and lists parents before their children.
std::vector<std::string> kindsAndPaths(const LibraryNode& n) {
    std::vector<std::string> out;
    for (const auto& c : n.children) {
        out.push_back(std::string(rawValue(c.kind)) + " " + c.path);
        for (auto& s : kindsAndPaths(c)) out.push_back(s);
    }
    return out;
}

} // namespace

TEST(LibraryPanelWalk, WalksCategoriesAndMarksWhatItCannotRead) {
    FakeProbe f;
    // The blank entry is dropped, the two Pads become Pads[0] and Pads[1], and the trailing space
    // of "Keys " is kept, since it is part of the path used to read its children.
    f.entries[{}] = {"Bass", " \t", "Pads", "Pads", "Keys ", "Empty"};
    f.entries[{"Bass"}] = {"Sub", "", "Sub"};
    f.entries[{"Bass", "Sub[0]"}] = {};
    f.entries[{"Bass", "Sub[1]"}] = {};
    f.entries[{"Keys "}] = {"Rhodes"};
    f.entries[{"Keys ", "Rhodes"}] = {};
    // The read returned something, though all of it blank, so Empty is a folder without children
    // and not a leaf.
    f.entries[{"Empty"}] = {"  "};
    // Pads[0] and Pads[1] are unreadable: probeTimeout nodes.
    auto root = LibraryAccessor::scanLibraryPanel(12, 150, f.probe());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->categories, (std::vector<std::string>{"Bass", "Pads", "Pads", "Keys ", "Empty"}));
    EXPECT_EQ(kindsAndPaths(root->root),
              (std::vector<std::string>{"folder Bass", "leaf Bass/Sub[0]", "leaf Bass/Sub[1]", "probeTimeout Pads[0]",
                                        "probeTimeout Pads[1]", "folder Keys ", "leaf Keys /Rhodes", "folder Empty"}));
    EXPECT_EQ(root->probeTimeouts, 2);
    EXPECT_EQ(root->leafCount, 3);
    EXPECT_EQ(root->candidatePatchCount, 3);
    // The eight entries listed above plus the root.
    EXPECT_EQ(root->nodeCount, 1 + 8);
    EXPECT_EQ(root->presetsByCategory.at("Pads"), std::vector<std::string>{});
    // Preset lists hold display names, so the numbering seen in the paths does not appear here.
    EXPECT_EQ(root->presetsByCategory.at("Bass"), (std::vector<std::string>{"Sub", "Sub"}));
    EXPECT_EQ(root->measuredSettleDelayMs, 150);
    EXPECT_FALSE(root->selectionRestored);
    // No settle and no change check after an unreadable node.
    auto pads = std::find(f.calls.begin(), f.calls.end(), "children /Pads[0]");
    // Must be fatal, as the next line reads the entry after the one found.
    ASSERT_NE(pads, f.calls.end());
    EXPECT_EQ(*(pads + 1), "children /Pads[1]");
}

TEST(LibraryPanelWalk, DepthLimitBlankTopLevelAndCycles) {
    FakeProbe depth0;
    depth0.entries[{}] = {"A", "B"};
    auto truncated = LibraryAccessor::scanLibraryPanel(0, 5, depth0.probe());
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->truncatedBranches, 2);
    // The top level is read and settled once; its path has no segments, hence nothing after
    // "children ".
    EXPECT_EQ(depth0.calls, (std::vector<std::string>{"children ", "sleep 5"})) << "categories are never read";

    FakeProbe blank;
    blank.entries[{}] = {" ", "\t"};
    auto empty = LibraryAccessor::scanLibraryPanel(12, 0, blank.probe());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->nodeCount, 1);
    EXPECT_TRUE(empty->categories.empty());

    // Every identity collides: the second category is a cycle, read no further.
    FakeProbe same;
    same.entries[{}] = {"A", "B"};
    // B has no entry, so reading it would give a probeTimeout node. Seeing a cycle instead proves
    // that it was not read.
    same.entries[{"A"}] = {};
    auto probe = same.probe();
    probe.visitedHash = [](const Path&) { return std::uint64_t{7}; };
    auto cycled = LibraryAccessor::scanLibraryPanel(12, 0, probe);
    ASSERT_TRUE(cycled);
    EXPECT_EQ(cycled->cycleCount, 1);
    EXPECT_EQ(kindsAndPaths(cycled->root), (std::vector<std::string>{"leaf A", "cycle B"}));
}

TEST(LibraryPanelWalk, GivesUpOnFocusLossOrChange) {
    struct Case {
        const char* what;
        int focusLostAfter;
        int mutationAfter;
    };
    // A full walk checks focus before the top level (0), before A (1), inside A (2), inside x (3),
    // before B (4) and inside B (5). Changes are checked after the reads of the top level (0), A
    // (1), x (2) and B (3).
    const Case cases[] = {
        {"focus lost before the top level", 0, -1},
        {"focus lost before the second category", 4, -1},
        {"focus lost inside the last category's walk", 5, -1},
        {"change after the top-level read", -1, 0},
        {"change after the last read", -1, 3},
    };
    for (const auto& c : cases) {
        FakeProbe f;
        f.entries[{}] = {"A", "B"};
        f.entries[{"A"}] = {"x"};
        f.entries[{"A", "x"}] = {};
        f.entries[{"B"}] = {};
        f.focusLostAfter = c.focusLostAfter;
        f.mutationAfter = c.mutationAfter;
        // An interrupted walk gives no partial tree, even when the last read is the one disturbed.
        EXPECT_FALSE(LibraryAccessor::scanLibraryPanel(12, 0, f.probe())) << c.what;
    }
    // The same tree without interruptions runs to the end, which ties the failures above to the
    // scripted answers and confirms the check numbers they use.
    FakeProbe ok;
    ok.entries[{}] = {"A", "B"};
    ok.entries[{"A"}] = {"x"};
    ok.entries[{"A", "x"}] = {};
    ok.entries[{"B"}] = {};
    EXPECT_TRUE(LibraryAccessor::scanLibraryPanel(12, 0, ok.probe()));
    EXPECT_EQ(ok.focusChecks, 6);
    EXPECT_EQ(ok.mutationChecks, 4);
}

TEST(LibraryPanelWalk, SiblingsAndPathIdentity) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Numbers count equal names alone, so Lead gets none. The em space counts as blank and uses up
    // no number.
    EXPECT_EQ(LibraryAccessor::disambiguateSiblings({"Pads", " ", "Lead", "Pads", "\xE2\x80\x83", "Pads"}),
              (Pairs{{"Pads", "Pads[0]"}, {"Lead", "Lead"}, {"Pads", "Pads[1]"}, {"Pads", "Pads[2]"}}));
    // The boundary between segments must enter the hash, or a slash inside a name would look like
    // a level.
    EXPECT_NE(LibraryScanGuards::hashLibraryPath({"A", "B"}), LibraryScanGuards::hashLibraryPath({"A/B"}));
    EXPECT_EQ(LibraryScanGuards::hashLibraryPath({"A", "B"}), LibraryScanGuards::hashLibraryPath({"A", "B"}));

    // The change check compares with the first reading, never the previous one.
    std::vector<std::optional<LibraryAccessor::Inventory>> reads{
        LibraryAccessor::Inventory{{"A", "B"}, {}, {}, {}}, LibraryAccessor::Inventory{{"B", "A"}, {}, {}, {}},
        LibraryAccessor::Inventory{{"A", "B"}, {}, {}, {}}, std::nullopt};
    // Four readings serve three calls, the first being the baseline. The index is not
    // bounds-checked, so a detector that read more often would run past the script.
    std::size_t next = 0;
    LibraryScanGuards::MutationDetector detector([&] { return reads[next++]; });
    EXPECT_TRUE(detector.changed());
    EXPECT_FALSE(detector.changed()) << "the reorder was undone";
    EXPECT_TRUE(detector.changed()) << "a closed panel reads as no categories";
    std::size_t none = 0;
    LibraryScanGuards::MutationDetector closed([&] {
        ++none;
        return std::optional<LibraryAccessor::Inventory>();
    });
    // Closed at the baseline and closed now count as the same state.
    EXPECT_FALSE(closed.changed());
}

TEST(LibraryColumns, GroupingByCentre) {
    using Item = LibraryAccessor::ColumnItem;
    // A centre is cut toward zero to a multiple of 20, so 115 gives 100 and -15 gives 0. A key 20
    // away from a group joins it, while 140 is 40 away from 100 and starts its own.
    auto groups = LibraryAccessor::groupColumns({Item{"a", {100, 10}}, Item{"b", {115, 30}}, Item{"c", {131, 50}},
                                                 Item{"d", {141, 70}}, Item{"e", {-15, 0}}, Item{"f", {47.9, 0}},
                                                 Item{"nan", {std::nan(""), 0}}});
    // Keys: 100, 100, 120 (joins 100), 140 (new), -15 -> 0, 47.9 -> 40; the NaN has no key.
    ASSERT_EQ(groups.size(), 4u);
    // Groups come out from left to right although e and f were given last.
    const double xs[] = {0, 40, 100, 140};
    const std::size_t sizes[] = {1, 1, 3, 1};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(groups[i].x, xs[i]);
        EXPECT_EQ(groups[i].items.size(), sizes[i]);
    }
    EXPECT_EQ(groups[2].items[2].text, "c");
}

TEST(LibraryDeadlineRunner, FirstOutcomeWinsOnVirtualTime) {
    double clock = 0;
    // Sleeping just advances the number, so a 30 second deadline passes without a real wait.
    LibraryScanGuards::DeadlineClock virtualClock{[&] { return clock; }, [&](double s) { clock += s; }};
    {
        LibraryScanGuards::DeadlineRunner runner(virtualClock);
        // The result is an optional flag: a walk that says false has answered, and an empty value
        // is kept for the deadline.
        EXPECT_EQ(runner.run(30, [](const std::atomic<bool>&) { return false; }), false) << "false is an answer";
        EXPECT_EQ(runner.run(30, [](const std::atomic<bool>&) { return true; }), true);
        EXPECT_FALSE(runner.busy());
    }
    // A walk still running at the deadline: nothing is answered, the walk sees the flag and its
    // late true changes nothing; the runner reports it busy until it has ended.
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> sawAbandoned{false};
    // Declared after the mutex, the condition variable and the flags, and so destroyed before
    // them: its destructor joins the walk while the variables that walk refers to still exist.
    LibraryScanGuards::DeadlineRunner runner(virtualClock);
    clock = 0;
    // The walk waits until release is set further down, so the deadline is what ends this call.
    auto result = runner.run(30, [&](const std::atomic<bool>& abandoned) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        sawAbandoned = abandoned.load();
        return true;
    });
    EXPECT_EQ(result, std::nullopt);
    EXPECT_GE(clock, 30.0);
    EXPECT_TRUE(runner.busy());
    {
        std::lock_guard lock(m);
        // Set under the lock so that the waiting walk cannot miss it. If it stayed false, the join
        // at the end of the test would hang.
        release = true;
    }
    cv.notify_all();
    // The runner's destructor joins the walk; its late answer was dropped.
}

TEST(LibraryPathAnswers, RecordedScansDecide) {
    // The two trees differ on purpose: Kit is a leaf here but a folder on disk, and Deep exists on
    // disk alone.
    auto panel = LibraryAccessor::assembleRoot(
        {{"Bass", "Bass", K::folder, {{"Sub", "Bass/Sub", K::leaf, {}}, {"Kit", "Bass/Kit", K::leaf, {}}}}}, {"Bass"});
    auto disk = LibraryAccessor::assembleRoot(
        {{"Bass", "Bass", K::folder,
          {{"Sub", "Bass/Sub", K::leaf, {}}, {"Kit", "Bass/Kit", K::folder, {{"K1", "Bass/Kit/K1", K::leaf, {}}}},
           {"Deep", "Bass/Deep", K::leaf, {}}}}},
        {"Bass"});
    auto run = [](const RecordedLibraryScans& scans, const std::string& path) {
        auto r = resolveLibraryPath({{"path", path}}, scans);
        // A path that is not found is still a successful answer with exists set to false; a
        // missing parameter is an error.
        EXPECT_TRUE(r.isSuccess()) << r.text;
        return json::parse(r.text);
    };
    EXPECT_EQ(resolveLibraryPath({}, {}), ChannelResult::error("Missing 'path' parameter for library.resolve_path"));
    EXPECT_EQ(run({}, "Bass/Sub"), json::parse(R"({"exists":false,"reason":"No cached library scan; call scan_library first"})"));

    // Panel scan, disk scan, latest scan and the source label of the latest.
    RecordedLibraryScans both{panel, disk, panel, "panel"};
    EXPECT_EQ(run(both, "Bass/Sub"),
              json::parse(R"({"exists":true,"kind":"leaf","matchedPath":"Bass/Sub","loadable":true,"source":"panel"})"));
    // The panel has the path, so the source stays panel, but the disk shows it to be a folder.
    // That supplies the kind and the children and makes it not loadable.
    auto kit = run(both, "Bass/Kit");
    EXPECT_EQ(kit["kind"], "folder");
    EXPECT_EQ(kit["loadable"], false);
    EXPECT_EQ(kit["reason"], "folder_path");
    EXPECT_EQ(kit["children"], json::array({"K1"}));
    EXPECT_EQ(kit["source"], "panel");
    EXPECT_EQ(kit["warning"], "Library path 'Bass/Kit' resolves to folder; set_instrument accepts only leaf preset paths.");
    // The panel was scanned and lacks this path, so a leaf known from the disk is reported as not
    // loadable.
    auto deep = run(both, "Bass/Deep");
    EXPECT_EQ(deep["source"], "disk-only");
    EXPECT_EQ(deep["loadable"], false);
    EXPECT_FALSE(deep.contains("reason")) << "a leaf has no reason";
    auto missing = run(both, "Bass/Nope");
    EXPECT_EQ(missing["reason"], "Library path segment 'Nope' was not found under 'Bass' in the scanned library cache.");
    EXPECT_EQ(run(both, "Keys")["reason"], "Library path segment 'Keys' was not found at the library root in the scanned library cache.");
    auto malformed = run(both, "   ");
    EXPECT_EQ(malformed["exists"], false);
    EXPECT_EQ(malformed["source"], "panel");
    EXPECT_EQ(malformed["reason"].get<std::string>().rfind("Malformed library path;", 0), 0u);

    RecordedLibraryScans diskOnly{std::nullopt, disk, disk, "disk"};
    EXPECT_EQ(run(diskOnly, "Bass/Deep")["source"], "disk");
    // With no panel scan recorded to contradict it, the same leaf counts as loadable.
    EXPECT_EQ(run(diskOnly, "Bass/Deep")["loadable"], true);

    RecordedLibraryScans combined{std::nullopt, std::nullopt, disk, "both"};
    auto fromBoth = run(combined, "Bass/Sub");
    EXPECT_EQ(fromBoth["source"], "both");
    EXPECT_EQ(fromBoth["loadable"], false);
    EXPECT_EQ(fromBoth["warning"], "Path resolved from both cache; may not be loadable via Library Panel.");

    // The inventory gate's hooks: the disk decides the kind except where it sees a leaf; the
    // panel alone decides whether the path exists.
    auto hooks = LibraryPanelHooks::overScans(panel, disk);
    EXPECT_EQ(hooks.inventoryKind("Bass/Kit"), K::folder);
    EXPECT_EQ(hooks.inventoryKind("Bass/Sub"), K::leaf);
    // Deep is on disk, but the panel was scanned without it, so the answer is a firm no.
    EXPECT_EQ(hooks.inventoryContains("Bass/Deep"), false);
    // No value means unknown because nothing was scanned, and callers must keep that apart from
    // false.
    EXPECT_EQ(LibraryPanelHooks::overScans(std::nullopt, std::nullopt).inventoryContains("Bass/Sub"), std::nullopt);
}

TEST(LibraryInventoryFile, EnvelopeAndFileForm) {
    auto root = LibraryAccessor::assembleRoot({{"Synth/Pad", "Synth/Pad", K::leaf, {}}}, {"Synth/Pad"});
    auto envelope = LibraryScanGuards::encodeLibraryInventoryJSON(root, "panel");
    ASSERT_TRUE(envelope.isSuccess());
    // Source is expected before root, an order that sorted JSON keys would not give.
    EXPECT_EQ(envelope.text.rfind("{\"source\":\"panel\",\"root\":{", 0), 0u);
    EXPECT_EQ(envelope.text.substr(envelope.text.size() - 2), "}}");
    EXPECT_NE(envelope.text.find("Synth\\/Pad"), std::string::npos);
    auto file = LibraryScanGuards::inventoryFileText(root, "ax");
    ASSERT_TRUE(file);
    // In the file form source sits beside the root's own members instead of wrapping them, which
    // is why the decoder can read the file directly.
    EXPECT_EQ(file->rfind("{\n  \"source\" : \"ax\",", 0), 0u) << *file;
    auto decoded = decodeLibraryRoot(json::parse(*file));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, root);
}
