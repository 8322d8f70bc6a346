// The preset inspector beyond the walk: path texts, resolving and selecting entries, the preset
// records' JSON, the live menu reads and presses (small element trees and the simulated Logic Pro),
// the preset pop-up and window finders, track plug-in windows and Audio Unit versions.

#include "Library/SimLibraryFixture.hpp"

#include "Accessibility/AXFixture.hpp"
#include "Corvane/Accessibility/Library/PluginInspector.hpp"
#include "Corvane/Core/JSONHelpers.hpp"

using namespace corvane;
using namespace corvane::librarytest;
using K = PluginPresetNodeKind;
using Path = std::vector<std::string>;

namespace {

// The second field, the path, is left empty, so a tree built here carries no paths unless a test
// sets them itself, as sampleCache does for two of its nodes.
PluginPresetNode node(std::string name, K kind, std::vector<PluginPresetNode> children = {}) {
    return {std::move(name), "", kind, std::move(children)};
}

// Writes each hop as index:name with a space between hops, so {2, "Init[1]"} reads 2:Init[1]. An
// empty hop list gives an empty text, which the resolve test uses to tell "the root itself" from
// "no entry".
std::string hopsText(const std::vector<MenuHop>& hops) {
    std::string s;
    for (const auto& h : hops) s += (s.empty() ? "" : " ") + std::to_string(h.indexInParent) + ":" + h.name;
    return s;
}

// A probe whose presses and sleeps are recorded; presses of `failing` fail.
struct PressRecorder {
    std::vector<std::string> calls;
    // Compared with the whole path of a press, not with its last segment. Left empty, it matches
    // only the empty path, so by default presses of real entries succeed.
    Path failing;
    // Both callbacks capture this recorder by pointer, so it has to outlive the probe and stay
    // where it is while the probe is in use.
    PluginPresetProbe probe() {
        PluginPresetProbe p;
        p.pressMenuItem = [this](const Path& path) {
            // The press is noted before its outcome is decided, so a failing press still appears
            // in the list and a test can see where a selection stopped.
            calls.push_back("press " + PluginInspector::encodePath(path));
            return path != failing;
        };
        p.sleep = [this](int ms) { calls.push_back("sleep " + std::to_string(ms)); };
        return p;
    }
};

} // namespace

// ---- Path texts ----

TEST(PluginPresetPaths, ParseSplitsAtUnescapedSlashesAndRefusesEmptySegmentsAndDanglingEscapes) {
    struct Case {
        const char* text;
        Path segments;
        const char* reason; // null: parses
    };
    // The backslash rows read left to right in pairs: in A\\\/B the first pair gives a backslash
    // and the second a slash, so the text is one segment, A\/B. A backslash before anything but a
    // slash or another backslash, or at the end, is a dangling escape. One closing slash is
    // dropped in A/B/, and "/" alone gives no segments, but a second slash leaves an empty segment
    // and is refused.
    const Case cases[] = {
        {R"(A\/B/C)", {"A/B", "C"}, nullptr},
        {"A/B/", {"A", "B"}, nullptr},
        {"A", {"A"}, nullptr},
        {"", {}, nullptr},
        {"/", {}, nullptr},
        {R"(A\\/B)", {"A\\", "B"}, nullptr},
        {R"(A\\\/B)", {"A\\/B"}, nullptr},
        {R"(A\/)", {"A/"}, nullptr},
        {"Init[1]/Pad", {"Init[1]", "Pad"}, nullptr},
        {"Fl\u00fcgel/\uAE30\uBCF8", {"Fl\u00fcgel", "\uAE30\uBCF8"}, nullptr},
        {"/A", {}, "empty segment"},
        {"A//B", {}, "empty segment"},
        {"A//", {}, "empty segment"},
        {R"(A\\/)", {}, "empty segment"},
        {R"(A\B)", {}, "dangling escape"},
        {R"(A\)", {}, "dangling escape"},
        {R"(\)", {}, "dangling escape"},
        {R"(A\\\B)", {}, "dangling escape"},
        {R"(A/B\)", {}, "dangling escape"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto parsed = PluginInspector::parsePath(c.text);
        if (!c.reason) {
            // On failure the reason is printed, and the assertion leaves the test before the
            // result is dereferenced.
            ASSERT_TRUE(parsed) << parsed.error().reason;
            EXPECT_EQ(*parsed, c.segments);
        } else {
            ASSERT_FALSE(parsed);
            // The whole error is compared, so the wording of the two reasons is part of what the
            // parser has to keep.
            EXPECT_EQ(parsed.error(), PluginError::invalidPath(c.reason));
        }
    }
}

// Encoding must be the inverse of parsing, because resolved and walked entries are passed around
// as text. Both special characters are escaped inside a segment, while the slash between segments
// stays bare: {"a/b"} gives a\/b and {"a", "b"} gives a/b.
TEST(PluginPresetPaths, EncodeEscapesAndRoundTripsThroughParse) {
    EXPECT_EQ(PluginInspector::encodePath({"a\\b"}), R"(a\\b)");
    EXPECT_EQ(PluginInspector::encodePath({"a/b"}), R"(a\/b)");
    EXPECT_EQ(PluginInspector::encodePath({"a", "b"}), "a/b");
    EXPECT_EQ(PluginInspector::encodePath({}), "");
    // These lists put the special characters where a careless escape would merge or split
    // segments. {"end\\", "x"} becomes end\\/x, where the slash must still separate although a
    // backslash stands before it. No list holds an empty segment, since the parser never hands one
    // back and the round trip could not hold.
    const Path lists[] = {{"Pads", "Warm"},     {"A/B", "C"},    {"back\\slash"},    {"\\"}, {"/"},
                          {"\\/", "/\\", "//"}, {"end\\", "x"}, {"Init[1]", "a b"}, {"\uAE30\uBCF8/\u2026"}};
    for (const auto& segments : lists) {
        const auto text = PluginInspector::encodePath(segments);
        SCOPED_TRACE(text);
        auto back = PluginInspector::parsePath(text);
        ASSERT_TRUE(back) << back.error().reason;
        EXPECT_EQ(*back, segments);
    }
}

// The number is taken from the last bracket pair, so A[x][2] is occurrence 2 of "A[x]". Signs are
// accepted here, and a negative number is turned down later, by resolving. A text with spaces, two
// signs, a fraction or a number too large for 64 bits is no index at all, and the segment is then
// just a name.
TEST(PluginPresetPaths, IndexedSegments) {
    struct Case {
        const char* segment;
        std::optional<std::pair<std::string, std::int64_t>> parsed;
    };
    const Case cases[] = {
        {"Init[1]", std::make_pair("Init", 1)},
        {"Init[0]", std::make_pair("Init", 0)},
        {"A[x][2]", std::make_pair("A[x]", 2)},
        {"[3]", std::make_pair("", 3)},
        {"Init[-1]", std::make_pair("Init", -1)},
        {"Init[+2]", std::make_pair("Init", 2)},
        {"Init[12]", std::make_pair("Init", 12)},
        {"Init", std::nullopt},
        {"Init[]", std::nullopt},
        {"Init[b]", std::nullopt},
        {"Init[1]x", std::nullopt},
        {"Init[ 1]", std::nullopt},
        {"Init[1 ]", std::nullopt},
        {"Init[+-2]", std::nullopt},
        {"Init[1.5]", std::nullopt},
        {"Init[99999999999999999999]", std::nullopt},
        {"Init1]", std::nullopt},
        {"]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        EXPECT_EQ(PluginInspector::parseIndexedSegment(c.segment), c.parsed);
    }
}

// A hop's index is the position among all siblings, not the occurrence: the root's "Init" entries
// stand at 0 and 2, so Init[1] resolves to 2:Init[1]. The hop keeps the segment as written, suffix
// included, rather than the entry's bare title. A plain repeated name takes its first occurrence.
TEST(PluginPresetPaths, ResolveFindsExactNamesThenOccurrences) {
    const auto root = node("(root)", K::folder,
                           {node("Init", K::leaf), node("Pad", K::leaf), node("Init", K::leaf),
                            node("Bank", K::folder, {node("Lead[1]", K::leaf), node("Lead", K::leaf), node("x", K::leaf)}),
                            node("Lead", K::leaf)});
    struct Case {
        const char* text;
        std::optional<std::string> hops; // none: no entry
    };
    const Case cases[] = {
        {"Init[1]", "2:Init[1]"},
        {"Init[0]", "0:Init[0]"},
        {"Init", "0:Init"},
        {"Init[2]", std::nullopt},
        {"Init[-1]", std::nullopt},
        {"Pad[0]", "1:Pad[0]"},
        {"Pad[1]", std::nullopt},
        {"Bank/x", "3:Bank 2:x"},
        {"Bank/Lead[1]", "3:Bank 0:Lead[1]"}, // an entry titled so is taken before the occurrence
        {"Bank/Lead[0]", "3:Bank 1:Lead[0]"},
        {"Bank/x/more", std::nullopt},
        {"Missing", std::nullopt},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The result has two layers: an error for a text that does not parse, and an empty
        // optional for a well-formed path that names nothing. The empty text is neither; it
        // resolves to a hop list with no hops.
        auto resolved = PluginInspector::resolveMenuPath(c.text, root);
        ASSERT_TRUE(resolved);
        ASSERT_EQ(resolved->has_value(), c.hops.has_value());
        if (c.hops) {
            EXPECT_EQ(hopsText(**resolved), *c.hops);
        }
    }
    // A malformed path is refused even where its first part exists, as with Init//Pad, and is not
    // reported as a missing entry.
    for (const char* bad : {"Init//Pad", R"(Init\x)"}) {
        auto refused = PluginInspector::resolveMenuPath(bad, root);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().kind, PluginError::Kind::invalidPath);
    }
}

// Walks a menu with awkward titles and checks that the names the walk gives out can be used as
// paths. The walk numbers repeated titles and leaves unique ones plain, so the fixture's submenus
// are keyed by "A/B[0]" and "A/B[1]" but by "Deep" without a suffix.
TEST(PluginPresetPaths, EveryWalkedEntryResolvesBackToItself) {
    // Repeated, escaped and nested titles, as a fixture menu lists them.
    std::map<Path, std::vector<PluginMenuItemInfo>> menus;
    menus[{}] = {{"Init", K::leaf, false},  {"Init", K::leaf, false},     {"A/B", K::folder, true},
                 {"A/B", K::folder, true},  {"back\\slash", K::leaf, false}, {"", K::separator, false}};
    menus[{"A/B[0]"}] = {{"x", K::leaf, false}, {"Deep", K::folder, true}};
    menus[{"A/B[0]", "Deep"}] = {{"x", K::leaf, false}, {"x", K::leaf, false}};
    // An entry whose real title looks like an index. Parsed as an index it would mean occurrence 0
    // of an empty title, so it can be reached only because exact names are tried first.
    menus[{"A/B[1]"}] = {{"[0]", K::leaf, false}};
    PluginPresetProbe probe;
    // A path that is not in the map answers nullopt, which stands for a menu that could not be
    // read. If the walk asked with other names than the keys above, those entries would be missing
    // and the count at the end would fall short.
    probe.menuItemsAt = [&](const Path& path) -> std::optional<std::vector<PluginMenuItemInfo>> {
        auto it = menus.find(path);
        if (it == menus.end()) return std::nullopt;
        return it->second;
    };
    probe.visitedHash = PluginInspector::menuPathHash;
    auto tree = PluginInspector::enumerateMenuTree(probe, maxPluginMenuDepth, 0);
    ASSERT_TRUE(tree);
    int visited = 0;
    // Held in a std::function so that the lambda can call itself. A failed ASSERT inside it only
    // returns from the current call and the callers carry on, so the visit count below also guards
    // against branches that were skipped.
    std::function<void(const PluginPresetNode&, const Path&)> check = [&](const PluginPresetNode& n,
                                                                          const Path& segments) {
        for (std::size_t i = 0; i < n.children.size(); ++i) {
            const auto& child = n.children[i];
            auto path = segments;
            path.push_back(child.name);
            const auto text = PluginInspector::encodePath(path);
            SCOPED_TRACE(text);
            auto hops = PluginInspector::resolveMenuPath(text, tree->root);
            ASSERT_TRUE(hops);
            ASSERT_TRUE(hops->has_value());
            // Following the hops' indices reaches this very child.
            const PluginPresetNode* at = &tree->root;
            for (const auto& hop : **hops) {
                // Checked before indexing, since a wrong hop could otherwise read past the
                // children.
                ASSERT_LT(static_cast<std::size_t>(hop.indexInParent), at->children.size());
                at = &at->children[static_cast<std::size_t>(hop.indexInParent)];
            }
            // Addresses are compared, not values: the two "x" leaves under Deep would be easy to
            // confuse by content. This works because the nodes are passed by reference and the
            // tree is not copied during the check.
            EXPECT_EQ(at, &child);
            ++visited;
            check(child, path);
        }
    };
    check(tree->root, {});
    // Five entries at the root, two under A/B[0], two under Deep and one under A/B[1] make ten.
    // The root's separator is not among them, because the walk leaves separators out of the tree.
    EXPECT_EQ(visited, 10);
}

// Selecting presses growing prefixes by name: first Bank, then Bank/Init[1], then the full path.
// The hops' indices (3, 0, 2) play no part in what is pressed. The delay falls between presses
// only, so nothing is slept after the last one.
TEST(PluginPresetPaths, SelectPressesEachPrefixAndStopsAtTheFirstFailure) {
    const std::vector<MenuHop> hops = {{3, "Bank"}, {0, "Init[1]"}, {2, "a/b"}};
    PressRecorder ok;
    ASSERT_TRUE(PluginInspector::selectMenuPath(hops, ok.probe(), 30));
    EXPECT_EQ(ok.calls, (std::vector<std::string>{"press Bank", "sleep 30", "press Bank/Init[1]", "sleep 30",
                                                  R"(press Bank/Init[1]/a\/b)"}));

    PressRecorder failing;
    failing.failing = {"Bank", "Init[1]"};
    auto stopped = PluginInspector::selectMenuPath(hops, failing.probe(), 30);
    ASSERT_FALSE(stopped);
    // The error carries the prefix that failed, not the full target, so a caller can tell how deep
    // the selection got. The calls below show no sleep and no further press after the failure.
    EXPECT_EQ(stopped.error(), PluginError::pressFailedAt({"Bank", "Init[1]"}));
    EXPECT_EQ(failing.calls, (std::vector<std::string>{"press Bank", "sleep 30", "press Bank/Init[1]"}));

    PressRecorder none;
    // No hops means the root menu itself: that is a success without a single press.
    EXPECT_TRUE(PluginInspector::selectMenuPath({}, none.probe(), 30));
    EXPECT_TRUE(none.calls.empty());
}

// ---- Records ----

namespace {

// A record with one branch of each unusual kind, so that the JSON tests cover them. Other tests
// address its children by position (0 is Init, 2 the probe timeout, 4 the Pads folder), so
// reordering the children would break them.
PluginPresetCache sampleCache() {
    PluginPresetCache c;
    c.schemaVersion = 1;
    c.pluginName = "Alchemy";
    c.pluginIdentifier = "aumu:Alc1:Appl";
    c.contentHash = "(deferred)";
    c.generatedAt = "2024-05-01T10:20:30Z";
    c.scanDurationMs = 1234;
    c.measuredSubmenuOpenDelayMs = 250;
    c.root = node("(root)", K::folder,
                  {node("Init", K::leaf), node("Bank", K::truncated), node("Gone", K::probeTimeout),
                   node("Loop", K::cycle), node("Pads", K::folder, {node("Warm", K::leaf)})});
    c.root.children[4].path = "Pads";
    c.root.children[4].children[0].path = "Pads/Warm";
    // The counts come from the tree: 7 nodes with the root, 2 leaves (Init, Warm), 2 folders (the
    // root and Pads), 1 truncated and 1 timed out. The cycle count is set by hand, because the
    // tally counts cycles only as nodes.
    const auto counts = countPresetTree(c.root);
    c.truncatedBranches = counts.truncated;
    c.probeTimeouts = counts.probeTimeouts;
    c.cycleCount = 1;
    c.nodeCount = counts.nodes;
    c.leafCount = counts.leaves;
    c.folderCount = counts.folders;
    return c;
}

} // namespace

// Runs with and without a version, because the optional field is the one whose key may be left
// out. Writing to text and parsing it again, rather than decoding the JSON value directly, also
// covers the text form.
TEST(PluginPresetRecords, CacheAndInventoryRoundTripThroughTheirText) {
    for (const auto& version : {std::optional<std::string>(), std::optional<std::string>("1.2.3")}) {
        auto cache = sampleCache();
        cache.pluginVersion = version;
        const auto text = writeJSON(toJSON(cache), true);
        ASSERT_TRUE(text);
        SCOPED_TRACE(*text);
        EXPECT_EQ(text->find("pluginVersion") != std::string::npos, version.has_value()) << "absent, not null";
        auto back = decodePluginPresetCache(json::parse(*text));
        ASSERT_TRUE(back) << back.error().key << ": " << back.error().problem;
        EXPECT_EQ(*back, cache);
    }
    PluginPresetInventory inventory{1, "2024-05-01T10:20:30Z", {}};
    inventory.plugins["Alchemy"] = sampleCache();
    auto other = sampleCache();
    other.pluginName = "Sculpture";
    // The tree loses its Pads folder while the counts stay as they were. The record must still
    // come back equal, so decoding has to keep the stored numbers and not recompute them.
    other.root.children.pop_back();
    inventory.plugins["Sculpture"] = other;
    const auto text = writeJSON(toJSON(inventory), true);
    ASSERT_TRUE(text);
    auto back = decodePluginPresetInventory(json::parse(*text));
    ASSERT_TRUE(back) << back.error().key << ": " << back.error().problem;
    EXPECT_EQ(*back, inventory);
    // Makes sure that the two keys do not come back holding the same record.
    EXPECT_NE(back->plugins.at("Sculpture"), back->plugins.at("Alchemy"));
}

TEST(PluginPresetRecords, TheJSONFormUsesCamelCaseKeysAndRawKinds) {
    const auto cache = sampleCache();
    // On a const JSON value, operator[] cannot add a missing key, so the lookups below depend on
    // the keys being there.
    const auto j = toJSON(cache);
    EXPECT_EQ(j["root"]["name"], "(root)");
    EXPECT_EQ(j["root"]["path"], "");
    EXPECT_EQ(j["root"]["children"][2]["kind"], "probeTimeout");
    // A leaf still writes an empty list. That matters because decoding refuses a node without
    // "children".
    EXPECT_EQ(j["root"]["children"][0]["children"], json::array());
    std::vector<std::string> keys;
    for (const auto& [key, value] : j.items()) keys.push_back(key);
    // JSON objects iterate their keys in sorted order here, so the list is alphabetical.
    // "pluginVersion" is not in it because the sample has no version.
    EXPECT_EQ(keys, (std::vector<std::string>{"contentHash", "cycleCount", "folderCount", "generatedAt", "leafCount",
                                              "measuredSubmenuOpenDelayMs", "nodeCount", "pluginIdentifier",
                                              "pluginName", "probeTimeouts", "root", "scanDurationMs",
                                              "schemaVersion", "truncatedBranches"}));
    // The kinds are listed by hand, so a new kind has to be added here to be covered.
    for (auto kind : {K::folder, K::leaf, K::separator, K::action, K::truncated, K::probeTimeout, K::cycle})
        EXPECT_EQ(pluginPresetNodeKindFromRaw(rawValue(kind)), kind) << rawValue(kind);
}

// Each row spoils a fresh copy in one place and expects the error to name that place. The key is
// the path from the top of the record, with list positions in brackets, so a fault deep in the
// tree can be found from the message alone.
TEST(PluginPresetRecords, DecodingRefusesAMissingKeyAWrongTypeOrAnUnknownKind) {
    const json good = toJSON(sampleCache());
    struct Case {
        const char* name;
        std::function<void(json&)> spoil;
        PresetDecodeError error;
    };
    // Numbers are taken strictly: "7" as text and 1.5 are both "not an integer", with no
    // conversion or rounding. The value 1 << 40 is an integer but does not fit the field, so it
    // has an error of its own. Kinds are case-sensitive, so "Folder" is unknown.
    const Case cases[] = {
        {"capitalised kind", [](json& j) { j["root"]["children"][0]["kind"] = "Folder"; },
         {"root.children[0].kind", "unknown kind \"Folder\""}},
        {"missing leafCount", [](json& j) { j.erase("leafCount"); }, {"leafCount", "missing"}},
        {"missing root", [](json& j) { j.erase("root"); }, {"root", "missing"}},
        {"missing children", [](json& j) { j["root"]["children"][4].erase("children"); },
         {"root.children[4].children", "missing"}},
        {"text count", [](json& j) { j["nodeCount"] = "7"; }, {"nodeCount", "not an integer"}},
        {"fractional count", [](json& j) { j["scanDurationMs"] = 1.5; }, {"scanDurationMs", "not an integer"}},
        {"huge count", [](json& j) { j["cycleCount"] = 1ll << 40; }, {"cycleCount", "out of range"}},
        {"numeric name", [](json& j) { j["pluginName"] = 3; }, {"pluginName", "not a string"}},
        {"numeric version", [](json& j) { j["pluginVersion"] = 3; }, {"pluginVersion", "not a string"}},
        {"children not a list", [](json& j) { j["root"]["children"] = json::object(); },
         {"root.children", "not an array"}},
        {"deep node not an object", [](json& j) { j["root"]["children"][4]["children"][0] = "Warm"; },
         {"root.children[4].children[0]", "not an object"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json spoiled = good;
        c.spoil(spoiled);
        auto decoded = decodePluginPresetCache(spoiled);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.error);
    }
    // Reading is more lenient than writing for this field: the writer leaves an absent version
    // out, but a null is also read as no version.
    json nullVersion = good;
    nullVersion["pluginVersion"] = nullptr;
    auto decoded = decodePluginPresetCache(nullVersion);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->pluginVersion);

    // A faulty record inside an inventory is reported under its map key, here plugins.k. One bad
    // record refuses the whole inventory.
    auto inventory = decodePluginPresetInventory({{"schemaVersion", 1}, {"generatedAt", "t"}, {"plugins", {{"k", {}}}}});
    ASSERT_FALSE(inventory);
    EXPECT_EQ(inventory.error().key, "plugins.k");
    auto noPlugins = decodePluginPresetInventory({{"schemaVersion", 1}, {"generatedAt", "t"}});
    ASSERT_FALSE(noPlugins);
    EXPECT_EQ(noPlugins.error(), (PresetDecodeError{"plugins", "missing"}));
}

TEST(PluginPresetRecords, CountsByKind) {
    const auto small = node("(root)", K::folder, {node("a", K::leaf), node("b", K::leaf), node("c", K::truncated)});
    // The root is counted too, both as a node and as a folder, which gives 4 nodes for three
    // children and 1 folder.
    auto counts = countPresetTree(small);
    EXPECT_EQ((std::vector<int>{counts.nodes, counts.leaves, counts.folders, counts.truncated, counts.probeTimeouts}),
              (std::vector<int>{4, 2, 1, 1, 0}));
    // Separators, actions and cycles count only as nodes.
    const auto mixed = node("(root)", K::folder,
                            {node("", K::separator), node("Save", K::action), node("L", K::cycle),
                             node("T", K::probeTimeout), node("F", K::folder, {node("x", K::leaf)})});
    // The seven nodes are the root, its five children and the leaf inside F. The two folders are
    // the root and F.
    counts = countPresetTree(mixed);
    EXPECT_EQ((std::vector<int>{counts.nodes, counts.leaves, counts.folders, counts.truncated, counts.probeTimeouts}),
              (std::vector<int>{7, 1, 2, 0, 1}));
}

// ---- Live menu operations ----

namespace {

// A small open menu: items with titles, some with a submenu, each press recorded in order.
struct MenuFixture : corvane::testing::AXFixture {
    std::vector<std::string> presses;
    std::vector<int> sleeps;
    // Maps elements back to their tags. Its size also numbers the next tag, so tags follow the
    // order in which elements are created.
    std::vector<std::pair<AXElement, std::string>> names;

    // The children exist before their parent is made, so a submenu and its items have lower
    // numbers than the item that holds them. With "Sub" built first, the tags run Sub#0, (menu)#1,
    // Deep#2.
    AXElement item(const std::string& title, std::vector<AXElement> children = {},
                   const std::string& role = "AXMenuItem") {
        auto e = node(role, {{"AXTitle", AXValue(title)}}, std::move(children));
        record(e, title);
        return e;
    }
    AXElement menu(std::vector<AXElement> items) {
        auto e = node("AXMenu", {}, std::move(items));
        record(e, "(menu)");
        return e;
    }
    // Gives the element a unique tag and a press handler that records it. The number is what tells
    // items with the same title apart. The handler holds a pointer to the fixture, so the fixture
    // must not be copied or moved once elements exist. A test that sets its own handler afterwards
    // replaces this one, and those presses are no longer recorded.
    void record(const AXElement& e, const std::string& label) {
        const std::string tag = label + "#" + std::to_string(names.size());
        names.emplace_back(e, tag);
        tree->setActions(e, {"AXPress"});
        tree->setActionHandler(e, "AXPress", [this, tag] {
            presses.push_back(tag);
            return platform::AXError::success;
        });
    }
    // Answers "none" for no element and "?" for an element made without a tag, so that a wrong
    // result shows up as text in a failed comparison.
    std::string tagOf(const std::optional<AXElement>& e) const {
        if (!e) return "none";
        for (const auto& [el, tag] : names)
            if (el == *e) return tag;
        return "?";
    }
    PluginInspector::MenuSleep sleep() {
        return [this](int ms) { sleeps.push_back(ms); };
    }
};

} // namespace

// Navigation returns the menu under the last item, pressing one item for each segment on the way.
// An occurrence out of range falls back to the first item with that title, whereas resolveMenuPath
// finds no entry for Init[2] when there are two. A title that is not there stops before any press.
TEST(PluginPresetLiveMenu, NavigationPressesEveryItemOnThePathAndPicksOccurrences) {
    MenuFixture f;
    // Two "Bass" folders, the second holding "Deep" with its own menu, and a leaf.
    auto deep = f.item("Deep", {f.menu({f.item("Sub")})});
    auto root = f.menu({f.item("Bass", {f.menu({f.item("b0")})}), f.item("Bass", {f.menu({deep, f.item("Deep")})}),
                        f.item("Lead")});
    const AXUIElementSendable open{root};
    struct Case {
        Path path;
        std::string reached;
        std::vector<std::string> presses;
    };
    const Case cases[] = {
        {{}, "(menu)#10", {}},
        {{"Bass"}, "(menu)#4", {"Bass#5"}},
        {{"Bass[0]"}, "(menu)#4", {"Bass#5"}},
        {{"Bass[1]"}, "(menu)#7", {"Bass#8"}},
        {{"Bass[5]"}, "(menu)#4", {"Bass#5"}},  // past the occurrences: the first
        {{"Bass[-1]"}, "(menu)#4", {"Bass#5"}}, // negative: the first as well
        {{"Bass[1]", "Deep"}, "(menu)#1", {"Bass#8", "Deep#2"}},
        {{"Bass[1]", "Deep[1]"}, "none", {"Bass#8", "Deep#6"}}, // pressed, but no submenu under it
        {{"Bass[1]", "Deep", "Sub"}, "none", {"Bass#8", "Deep#2", "Sub#0"}},
        {{"Lead"}, "none", {"Lead#9"}},
        {{"Pad"}, "none", {}},
        {{"Lead", "x"}, "none", {"Lead#9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(PluginInspector::encodePath(c.path));
        f.presses.clear();
        f.sleeps.clear();
        auto reached = PluginInspector::navigateMenuPath(c.path, open, 25, f.runtime, f.sleep());
        EXPECT_EQ(f.tagOf(reached), c.reached);
        EXPECT_EQ(f.presses, c.presses);
        // The settle also follows a press that opens nothing, as for Lead, because whether a
        // submenu appears is only known after waiting.
        EXPECT_EQ(f.sleeps, std::vector<int>(c.presses.size(), 25)) << "one settle after every press";
    }
}

// A title of nothing but spaces and tabs makes a separator, even when the item has a submenu, and
// that submenu is then not reported. A newline is not counted as blank, so "\n" is a leaf. An
// ellipsis does not make an item an action here. The static text is passed over, and a child that
// is not a menu does not turn Shell into a folder.
TEST(PluginPresetLiveMenu, ItemInfoAndListingDescribeMenuItemsOnly) {
    MenuFixture f;
    auto root = f.menu({f.item("Init"), f.item(""), f.item(" \t "), f.item("\n"), f.item("Save As\u2026"),
                        f.item("Pads", {f.menu({f.item("Warm")})}), f.item("  ", {f.menu({f.item("hidden")})}),
                        f.item("Note", {}, "AXStaticText"), f.item("Shell", {f.node("AXGroup")})});
    struct Expect {
        std::string name;
        K kind;
        bool hasSubmenu;
    };
    const std::vector<Expect> expected = {{"Init", K::leaf, false},          {"", K::separator, false},
                                          {" \t ", K::separator, false},     {"\n", K::leaf, false},
                                          {"Save As\u2026", K::leaf, false}, {"Pads", K::folder, true},
                                          {"  ", K::separator, false},       {"Shell", K::leaf, false}};
    auto listed = PluginInspector::listMenuItems({}, AXUIElementSendable{root}, 0, f.runtime, f.sleep());
    ASSERT_TRUE(listed);
    // Nine children give eight rows, since Note is not a menu item. The size has to match before
    // the loop indexes both lists.
    ASSERT_EQ(listed->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ((*listed)[i], (PluginMenuItemInfo{expected[i].name, expected[i].kind, expected[i].hasSubmenu}));
    }
    EXPECT_TRUE(f.presses.empty()) << "listing the open menu presses nothing";
    EXPECT_FALSE(PluginInspector::menuItemInfo(root, f.runtime)) << "a menu is not an item";

    auto sub = PluginInspector::listMenuItems({"Pads"}, AXUIElementSendable{root}, 15, f.runtime, f.sleep());
    ASSERT_TRUE(sub);
    EXPECT_EQ(*sub, (std::vector<PluginMenuItemInfo>{{"Warm", K::leaf, false}}));
    EXPECT_EQ(f.presses.size(), 1u);
    // A submenu that is there but lists nothing is read as empty, not as unreadable.
    auto emptyRoot = f.menu({f.item("Empty", {f.menu({})})});
    auto empty = PluginInspector::listMenuItems({"Empty"}, AXUIElementSendable{emptyRoot}, 0, f.runtime, f.sleep());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // Two ways to be unreadable: Init exists but has no submenu, and Nope matches no item. Both
    // give no list, unlike the empty submenu above.
    EXPECT_FALSE(PluginInspector::listMenuItems({"Init"}, AXUIElementSendable{root}, 0, f.runtime, f.sleep()));
    EXPECT_FALSE(PluginInspector::listMenuItems({"Nope"}, AXUIElementSendable{root}, 0, f.runtime, f.sleep()));
}

// Joins the live probe to the walk, path resolving and selection against the simulated
// application. The pop-up has to be pressed first, because the menu can be found only once it is
// open.
TEST(PluginPresetLiveMenu, TheLiveProbeWalksTheSimulatedMenuByOccurrenceAndSelectsAnEntry) {
    // Repeated titles at the root and in a submenu, a blank entry, and a nested folder.
    const json items = json::array({"Init", "Init", {{"name", "Bank"}, {"items", {"x"}}},
                                    {{"name", "Bank"}, {"items", json::array({"y", "y", {{"name", "Deep"}, {"items", {"z"}}}})}},
                                    "   ", "-", "Pad"});
    const json window = {{"title", "Keys"}, {"value", "Default Preset"}, {"items", items}};
    SimLogic sim(json{{"pluginPresets", {{"windows", json::array({window})}}}});
    const auto& ax = sim.logic->ax;
    ASSERT_TRUE(ax.performAction(sim.el("presetwindow/0/popup"), "AXPress"));
    auto menu = PluginInspector::findMenuWithChildren(sim.app().applicationElement(), 5, 0, 5, ax);
    ASSERT_TRUE(menu);
    std::vector<int> sleeps;
    const auto probe = PluginInspector::liveProbe(AXUIElementSendable{*menu}, 20, ax,
                                                  [&sleeps](int ms) { sleeps.push_back(ms); });
    auto tree = PluginInspector::enumerateMenuTree(probe, maxPluginMenuDepth, 20);
    ASSERT_TRUE(tree);
    std::vector<std::string> flat;
    std::function<void(const PluginPresetNode&)> walk = [&](const PluginPresetNode& n) {
        for (const auto& c : n.children) {
            flat.push_back(std::string(rawValue(c.kind)) + " " + c.path);
            walk(c);
        }
    };
    walk(tree->root);
    EXPECT_EQ(flat, (std::vector<std::string>{"leaf Init[0]", "leaf Init[1]", "folder Bank[0]", "leaf Bank[0]/x",
                                              "folder Bank[1]", "leaf Bank[1]/y[0]", "leaf Bank[1]/y[1]",
                                              "folder Bank[1]/Deep", "leaf Bank[1]/Deep/z", "leaf Pad"}));
    EXPECT_EQ(sim.state()["pluginPresets"]["windows"][0]["value"], "Default Preset") << "the walk chose nothing";
    // Every listing navigates afresh from the open menu: the second Bank is pressed for its own
    // listing and again on the way to Deep.
    const auto presses = [&](const std::string& key) {
        // The counts run from the start of the simulation, so they are read here, before the
        // selection below presses the second Bank once more.
        return sim.tree().callCount(platform::AXCall::performAction, sim.el(key), "AXPress");
    };
    EXPECT_EQ(presses("presetwindow/0/popup/menu/item/2"), 1u);
    EXPECT_EQ(presses("presetwindow/0/popup/menu/item/3"), 2u);
    EXPECT_EQ(sleeps, std::vector<int>(7, 20)) << "three folders settle in the walk, four presses in the listings";

    // Through the same probe a folder's press is answered by its submenu, which takes no press here:
    // the selection stops at the folder, having chosen nothing.
    auto nested = PluginInspector::resolveMenuPath("Bank[1]/y[1]", tree->root);
    ASSERT_TRUE(nested);
    ASSERT_TRUE(nested->has_value());
    EXPECT_EQ(hopsText(**nested), "3:Bank[1] 1:y[1]");
    auto stopped = PluginInspector::selectMenuPath(**nested, probe, 20);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), PluginError::pressFailedAt({"Bank[1]"}));
    EXPECT_EQ(sim.state()["pluginPresets"]["windows"][0]["value"], "Default Preset");

    // An entry of the root menu: the second "Init" is chosen and the menu closes.
    auto hops = PluginInspector::resolveMenuPath("Init[1]", tree->root);
    ASSERT_TRUE(hops);
    ASSERT_TRUE(hops->has_value());
    EXPECT_EQ(hopsText(**hops), "1:Init[1]");
    // Both elements are fetched while the menu is still open, because the selection closes it.
    const auto firstInit = sim.el("presetwindow/0/popup/menu/item/0");
    const auto secondInit = sim.el("presetwindow/0/popup/menu/item/1");
    ASSERT_TRUE(PluginInspector::selectMenuPath(**hops, probe, 20));
    auto state = sim.state();
    // The value would read "Init" whichever of the two entries was chosen, so only the press
    // counts below can show that the second one was used.
    EXPECT_EQ(state["pluginPresets"]["windows"][0]["value"], "Init");
    EXPECT_EQ(state["pluginPresets"]["menuOpen"], false);
    EXPECT_EQ(sim.tree().callCount(platform::AXCall::performAction, secondInit, "AXPress"), 1u)
        << "the second Init, not the first";
    EXPECT_EQ(sim.tree().callCount(platform::AXCall::performAction, firstInit, "AXPress"), 0u);
}

// The answer is the outcome of the final press alone. It is false when the press returns an error,
// as for Stuck, and also when no item matches, as for Nope.
TEST(PluginPresetLiveMenu, PressingAPathAnswersWhetherItsLastPressWentThrough) {
    MenuFixture f;
    auto sub = f.menu({f.item("Warm")});
    auto pads = f.item("Pads", {sub});
    auto stuck = f.item("Stuck");
    auto root = f.menu({f.item("Init"), pads, stuck});
    f.tree->setActionHandler(stuck, "AXPress", [] { return platform::AXError::cannotComplete; });
    const AXUIElementSendable open{root};
    EXPECT_TRUE(PluginInspector::pressMenuPath({"Init"}, open, 0, f.runtime, f.sleep()));
    EXPECT_TRUE(PluginInspector::pressMenuPath({"Pads", "Warm"}, open, 0, f.runtime, f.sleep()));
    EXPECT_FALSE(PluginInspector::pressMenuPath({"Stuck"}, open, 0, f.runtime, f.sleep()));
    EXPECT_FALSE(PluginInspector::pressMenuPath({"Nope"}, open, 0, f.runtime, f.sleep()));
    // A folder: its item is pressed on the way, then its submenu.
    f.presses.clear();
    // This replaces the recording handler, so the submenu's own press leaves no trace in the list
    // below. Only the folder item, Pads#2, appears there, and the refused press of the submenu
    // makes the whole call false.
    f.tree->setActionHandler(sub, "AXPress", [] { return platform::AXError::actionUnsupported; });
    EXPECT_FALSE(PluginInspector::pressMenuPath({"Pads"}, open, 0, f.runtime, f.sleep()));
    EXPECT_EQ(f.presses, (std::vector<std::string>{"Pads#2"}));
}

// ---- Windows ----

TEST(PluginPresetWindows, ThePresetPopupIsFoundByItsGenericNamesWithinTheDepth) {
    // The value must equal one of the generic names exactly: "default" in lower case and a
    // preset's own name are not matched. Depth counts levels below the window, and 8 is still
    // found while 9 is not.
    struct Case {
        std::string value;
        int depth; // of the pop-up below the window
        bool found;
    };
    const Case cases[] = {
        {"Default", 1, true},          {"\uAE30\uBCF8", 1, true},   {"Preset", 1, true},
        {"\uD504\uB9AC\uC14B", 1, true}, {"Default Preset", 1, true}, {"default", 1, false},
        {"Warm Pad", 1, false},        {"Default", 8, true},        {"Default", 9, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value + " at " + std::to_string(c.depth));
        corvane::testing::AXFixture f;
        auto popup = f.node("AXPopUpButton", {{"AXValue", AXValue(c.value)}});
        AXElement inner = popup;
        // Wraps the pop-up in depth - 1 groups, so a depth of 1 puts it directly in the window and
        // 8 puts seven groups in between.
        for (int d = 1; d < c.depth; ++d) inner = f.node("AXGroup", {}, {inner});
        auto window = f.node("AXWindow", {{"AXTitle", AXValue(std::string("Keys"))}}, {inner});
        auto app = f.app();
        f.tree->setAttribute(app, "AXWindows", AXValue(std::vector<AXValue>{AXValue(window)}));
        auto hit = PluginInspector::isPresetPopup(window, 0, 8, f.runtime);
        EXPECT_EQ(hit.has_value(), c.found);
        if (hit) {
            EXPECT_EQ(*hit, popup);
        }
        // The window search must agree with the direct check in each row, which also pins its own
        // depth limit between 8 and 9.
        EXPECT_EQ(PluginInspector::findPresetPluginWindow(app, f.runtime).has_value(), c.found);
    }
}

// The project window holds the same generic pop-up as Keys, so its title alone rules it out. Bass
// is passed over for another reason: its pop-up shows a named preset.
TEST(PluginPresetWindows, ProjectWindowsAreNeverPluginWindows) {
    corvane::testing::AXFixture f;
    auto popupIn = [&](const char* title, const char* value) {
        return f.node("AXWindow", {{"AXTitle", AXValue(std::string(title))}},
                      {f.node("AXPopUpButton", {{"AXValue", AXValue(std::string(value))}})});
    };
    auto project = popupIn("Demo.logicx - Tracks", "Default");
    auto named = popupIn("Bass", "Fat Bass");
    auto keys = popupIn("Keys", "Default");
    auto untitled = f.node("AXWindow", {}, {f.node("AXPopUpButton", {{"AXValue", AXValue(std::string("Preset"))}})});
    auto app = f.app();
    // Each call replaces the application's whole window list. Order matters, because the first
    // window that qualifies is the one returned.
    auto windows = [&](std::vector<AXElement> list) {
        std::vector<AXValue> values;
        for (auto& w : list) values.emplace_back(w);
        f.tree->setAttribute(app, "AXWindows", AXValue(values));
    };
    windows({project, named, keys});
    EXPECT_EQ(PluginInspector::findPresetPluginWindow(app, f.runtime), std::optional<AXElement>(keys));
    windows({project});
    EXPECT_FALSE(PluginInspector::findPresetPluginWindow(app, f.runtime));
    windows({project, untitled, keys});
    EXPECT_EQ(PluginInspector::findPresetPluginWindow(app, f.runtime), std::optional<AXElement>(untitled))
        << "a window without a title is considered";
}

// The opener is called once, then the finder is asked until it answers or the time runs out. At
// least one look is made even with a time-out of 0. With 250 ms the looks fall at 0, 100, 200 and
// 300 ms: the pause is not shortened to fit, and the last look comes after the limit has passed.
TEST(PluginPresetWindows, OpeningATrackWindowLooksUntilItAppearsOrTheTimeOutPasses) {
    corvane::testing::AXFixture f;
    const AXUIElementSendable window{f.node("AXWindow")};
    struct Case {
        const char* name;
        std::int64_t timeoutMs;
        int appearsOnLook; // 0: never
        bool openFails;
        int looks;
        std::vector<int> sleeps;
        const char* outcome;
    };
    const Case cases[] = {
        {"time-out 0, not there", 0, 0, false, 1, {}, "timeout"},
        {"there at once", 0, 1, false, 1, {}, "window"},
        {"appears on the third look", 1000, 3, false, 3, {100, 100}, "window"},
        {"never, 250 ms", 250, 0, false, 4, {100, 100, 100}, "timeout"},
        {"opener fails", 1000, 1, true, 0, {}, "open failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock moves only when the code under test sleeps, so the timing is exact and the
        // test does not wait. It starts at 5000 so that a time-out measured from zero instead of
        // from the call would show up.
        std::int64_t clock = 5000;
        int looks = 0;
        std::vector<std::int64_t> opened;
        std::vector<int> sleeps;
        PluginWindowRuntime rt;
        rt.nowMs = [&] { return clock; };
        rt.openWindow = [&](std::int64_t track) -> std::expected<AXUIElementSendable, PluginWindowOpenFailure> {
            opened.push_back(track);
            if (c.openFails) return std::unexpected(PluginWindowOpenFailure{"no such track"});
            return AXUIElementSendable{f.node("AXWindow")}; // not the track's window: never answered
        };
        rt.findWindow = [&](std::int64_t track) -> std::optional<AXUIElementSendable> {
            EXPECT_EQ(track, 7);
            ++looks;
            if (c.appearsOnLook && looks >= c.appearsOnLook) return window;
            return std::nullopt;
        };
        auto result = PluginInspector::openPluginWindow(7, rt, [&](int ms) {
            sleeps.push_back(ms);
            clock += ms;
        }, c.timeoutMs);
        // One call per run: the window is not opened again while it is being waited for.
        EXPECT_EQ(opened, std::vector<std::int64_t>{7});
        EXPECT_EQ(looks, c.looks);
        EXPECT_EQ(sleeps, c.sleeps);
        const std::string outcome(c.outcome);
        if (outcome == "window") {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->element, window.element);
        } else {
            // The error is one of two types: a PluginError for the time-out, or the opener's own
            // failure passed on with its message. The type is asserted first because std::get
            // throws on the wrong one.
            ASSERT_FALSE(result);
            if (outcome == "timeout") {
                ASSERT_TRUE(std::holds_alternative<PluginError>(result.error()));
                EXPECT_EQ(std::get<PluginError>(result.error()), PluginError::openTimeout(7));
            } else {
                ASSERT_TRUE(std::holds_alternative<PluginWindowOpenFailure>(result.error()));
                EXPECT_EQ(std::get<PluginWindowOpenFailure>(result.error()).message, "no such track");
            }
        }
    }
}

// The upper 16 bits are the major number and the two lower bytes are the minor and the patch
// number, each written in decimal: 0x20A00 is 2, 0x0A, 0, so 2.10.0. Zero means no version, though
// 0x1 is already 0.0.1. The largest value checks that the major part is read unsigned and in full
// 16 bits.
TEST(PluginPresetWindows, AudioUnitVersions) {
    const std::pair<std::uint32_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt},          {0x10203, "1.2.3"},        {0x20A00, "2.10.0"},
        {0x10000, "1.0.0"},         {0x1000000, "256.0.0"},    {0x1, "0.0.1"},
        {0xFFFFFFFF, "65535.255.255"}, {0x00FF0000, "255.0.0"}, {0x0000FF00, "0.255.0"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(PluginInspector::decodeAUVersion(number), text) << number;
}
