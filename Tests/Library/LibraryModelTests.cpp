/*
 * Checks the library tree as plain data, with no disk or panel involved. Hand-built nodes go
 * through assembleRoot, which derives the counts and the preset lists, and the resulting root is
 * then written to JSON and read back, or searched by path. Most cases start from one sample tree,
 * so a change to it shifts the expected numbers in several tests. Path parsing is tested apart
 * from resolution, which relies on the same escaping and trimming rules.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

using namespace corvane;
using nlohmann::json;
using K = LibraryNodeKind;

namespace {

// Name and path are passed separately because they can differ, as with X stored under Pads[0]/X.
LibraryNode leaf(const std::string& name, const std::string& path) { return {name, path, K::leaf, {}}; }

// Bass (A, B, Sub(C)), Drums (probeTimeout), Keys (leaf).
std::vector<LibraryNode> sampleChildren() {
    // Seven nodes plus the root make 8. Leaves are A, B, C and Keys; folders are the root, Bass
    // and Sub; Drums is neither, so 4 + 3 falls one short of the node count.
    return {{"Bass", "Bass", K::folder, {leaf("A", "Bass/A"), leaf("B", "Bass/B"), {"Sub", "Bass/Sub", K::folder, {leaf("C", "Bass/Sub/C")}}}},
            {"Drums", "Drums", K::probeTimeout, {}},
            leaf("Keys", "Keys")};
}

} // namespace

TEST(LibraryModel, CountsCategoriesAndPresetLists) {
    auto root = LibraryAccessor::assembleRoot(sampleChildren(), {"Bass", "Drums", "Keys"});
    EXPECT_EQ(root.nodeCount, 8);
    EXPECT_EQ(root.leafCount, 4);
    EXPECT_EQ(root.folderCount, 3);
    EXPECT_EQ(root.candidatePatchCount, 4);
    // The list is flattened: C sits inside Sub but is filed under the top-level Bass.
    EXPECT_EQ(root.presetsByCategory.at("Bass"), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(root.presetsByCategory.at("Drums").empty());
    EXPECT_TRUE(root.presetsByCategory.at("Keys").empty()) << "a top-level leaf has an empty list";

    auto empty = LibraryAccessor::assembleRoot({}, {});
    EXPECT_EQ((LibraryAccessor::NodeCounts{empty.nodeCount, empty.leafCount, empty.folderCount}),
              (LibraryAccessor::NodeCounts{1, 0, 1}));

    // A later top-level node of the same name replaces the earlier list; repeated presets stay.
    auto twice = LibraryAccessor::buildPresetsByCategory(
        {{"Pads", "Pads[0]", K::folder, {leaf("X", "Pads[0]/X"), leaf("X", "Pads[0]/X")}},
         {"Pads", "Pads[1]", K::folder, {leaf("Y", "Pads[1]/Y")}}});
    EXPECT_EQ(twice.at("Pads"), std::vector<std::string>{"Y"});
    std::vector<std::string> names;
    // Appends names rather than paths to the caller's vector and keeps repeats.
    LibraryAccessor::collectLeafNames({"P", "P", K::folder, {leaf("X", "P/X"), leaf("X", "P/X")}}, names);
    EXPECT_EQ(names, (std::vector<std::string>{"X", "X"}));
}

TEST(LibraryModel, DocumentRoundTripAndStrictDecoding) {
    auto root = LibraryAccessor::assembleRoot(sampleChildren(), {"Bass", "Drums", "Keys"});
    root.generatedAt = "2026-01-02T03:04:05Z";
    root.scanWarnings = {"missing_bundle path=\"/x\""};
    // The name changes but the path and the preset key stay Bass, so the round trip also shows
    // that the decoder does not tie them together.
    root.root.children[0].name = "Synth/Pad";
    json doc = root;
    auto text = writeJSON(doc, true);
    ASSERT_TRUE(text);
    // Parsing turns the escaped form back into a plain slash, so the comparison below still holds.
    EXPECT_NE(text->find("Synth\\/Pad"), std::string::npos) << "a slash in a name is escaped";
    auto back = decodeLibraryRoot(json::parse(*text));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, root);

    // The stored file's leading "source" member is ignored.
    json file = doc;
    file["source"] = "disk";
    EXPECT_TRUE(decodeLibraryRoot(file));

    // Optional members take their defaults; every other missing member fails the decode.
    json lean = doc;
    for (const char* k : {"candidatePatchCount", "nonApplicablePatchCount", "skippedDirectoryCount", "scanWarnings"})
        lean.erase(k);
    // The tree has 4 leaves, so a result of 9 proves that the default is taken from the leafCount
    // member and not from a recount.
    lean["leafCount"] = 9;
    auto defaults = decodeLibraryRoot(lean);
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->candidatePatchCount, 9);
    EXPECT_EQ(defaults->nonApplicablePatchCount, 0);
    EXPECT_TRUE(defaults->scanWarnings.empty());
    for (const char* k : {"generatedAt", "scanDurationMs", "selectionRestored", "root", "categories", "presetsByCategory"}) {
        json missing = doc;
        missing.erase(k);
        EXPECT_FALSE(decodeLibraryRoot(missing)) << k;
    }
    struct Bad {
        const char* what;
        std::function<void(json&)> edit;
    };
    // Kinds must match their exact spelling, a leaf needs its children array even when empty, and
    // numbers and flags are not converted from other JSON types: the text "8" fails although its
    // value is right.
    const Bad bad[] = {
        {"kind in another case", [](json& j) { j["root"]["children"][2]["kind"] = "Leaf"; }},
        {"kind with underscore", [](json& j) { j["root"]["children"][1]["kind"] = "probe_timeout"; }},
        {"node without children", [](json& j) { j["root"]["children"][2].erase("children"); }},
        {"count as text", [](json& j) { j["nodeCount"] = "8"; }},
        {"flag as number", [](json& j) { j["selectionRestored"] = 1; }},
    };
    for (const auto& b : bad) {
        json edited = doc;
        b.edit(edited);
        EXPECT_FALSE(decodeLibraryRoot(edited)) << b.what;
    }
}

TEST(LibraryModel, InventorySnapshotMembers) {
    LibraryAccessor::Inventory inv{{"Bass"}, {}, std::nullopt, std::nullopt};
    json j = inv;
    // Absent selections are left out of the object, not written as null.
    EXPECT_EQ(j, json::parse(R"({"categories":["Bass"],"presetsByCategory":{}})"));
    inv.currentCategory = "Bass";
    inv.currentPreset = "Sub";
    inv.presetsByCategory["Bass"] = {"Sub"};
    auto back = decodeLibraryInventory(json(inv));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, inv);
}

TEST(LibraryPaths, Parsing) {
    using Segs = std::optional<std::vector<std::string>>;
    // Blanks around the whole path are trimmed, then one trailing slash is dropped, so "Bass/ "
    // becomes Bass. Blanks inside belong to their segment, and a backslash before a slash makes it
    // part of the name. An empty segment rejects the path: "Bass/Sub//" still has one after the
    // final slash is gone.
    const std::pair<const char*, Segs> cases[] = {
        {"Bass/Sub Bass", std::vector<std::string>{"Bass", "Sub Bass"}},
        {" \tBass/Sub Bass/ ", std::vector<std::string>{"Bass", "Sub Bass"}},
        {"Synth\\/Pad/Warm", std::vector<std::string>{"Synth/Pad", "Warm"}},
        {"Bass/Odd\\/", std::vector<std::string>{"Bass", "Odd/"}},
        {"Bass / Sub", std::vector<std::string>{"Bass ", " Sub"}},
        {"Bass/ ", std::vector<std::string>{"Bass"}},
        {"Bass/ /Sub", std::vector<std::string>{"Bass", " ", "Sub"}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"/", std::nullopt},
        {"/Bass/Sub", std::nullopt},
        {"Bass//Sub", std::nullopt},
        {"Bass/Sub//", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(LibraryAccessor::parseLibraryPath(text), want) << text;
}

TEST(LibraryPaths, Resolution) {
    auto children = sampleChildren();
    children.push_back({"Synth/Pad", "Synth/Pad", K::folder, {}});
    // Both nodes are named Pads and differ in path alone. The search enters the first match and
    // does not come back for the second, so Pads/First is found and Pads/Second is a miss.
    children.push_back({"Pads", "Pads[0]", K::folder, {leaf("First", "Pads[0]/First")}});
    children.push_back({"Pads", "Pads[1]", K::folder, {leaf("Second", "Pads[1]/Second")}});
    // Name and path disagree on purpose: asking for Alias succeeds, so the last part of a stored
    // path can match as well as the name.
    children.push_back({"Renamed", "Bass/Alias", K::leaf, {}});
    auto root = LibraryAccessor::assembleRoot(children, {});
    using Miss = LibraryAccessor::PathResolution::Miss;
    struct Case {
        const char* path;
        bool exists;
        std::optional<K> kind;
        // Set for folders alone: an empty list is a folder without children, and no value means
        // another kind or a miss.
        std::optional<std::vector<std::string>> children;
        // Holds the kind of miss, the segment that failed and the parent path reached so far,
        // which is empty at the root.
        std::optional<Miss> miss;
        // Built from the requested segments, not the stored path: Pads/First comes back without
        // the [0].
        std::optional<std::string> matched;
    };
    const Case cases[] = {
        {"Bass/Sub/C", true, K::leaf, std::nullopt, std::nullopt, "Bass/Sub/C"},
        {"Bass/", true, K::folder, std::vector<std::string>{"A", "B", "Sub"}, std::nullopt, "Bass"},
        {"Synth\\/Pad", true, K::folder, std::vector<std::string>{}, std::nullopt, "Synth/Pad"},
        {"Drums", true, K::probeTimeout, std::nullopt, std::nullopt, "Drums"},
        {"Pads/First", true, K::leaf, std::nullopt, std::nullopt, "Pads/First"},
        {"Pads/Second", false, std::nullopt, std::nullopt, Miss{Miss::Kind::segmentNotFound, "Second", "Pads"}, std::nullopt},
        {"Alias", true, K::leaf, std::nullopt, std::nullopt, "Alias"},
        {"bass", false, std::nullopt, std::nullopt, Miss{Miss::Kind::segmentNotFound, "bass", ""}, std::nullopt},
        {"Bass/ /A", false, std::nullopt, std::nullopt, Miss{Miss::Kind::segmentNotFound, " ", "Bass"}, std::nullopt},
        {"Bass//A", false, std::nullopt, std::nullopt, Miss{Miss::Kind::malformedPath, "", ""}, std::nullopt},
        // A decomposed "é" finds the composed name.
        {"Caf\x65\xCC\x81", false, std::nullopt, std::nullopt, Miss{Miss::Kind::segmentNotFound, "Caf\x65\xCC\x81", ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = LibraryAccessor::resolvePath(c.path, root);
        EXPECT_EQ(r.exists, c.exists) << c.path;
        EXPECT_EQ(r.kind, c.kind) << c.path;
        EXPECT_EQ(r.children, c.children) << c.path;
        EXPECT_EQ(r.miss, c.miss) << c.path;
        EXPECT_EQ(r.matchedPath, c.matched) << c.path;
    }
    // The tree stores é as one code point while the request spells it as e plus a combining
    // accent, so names are matched by canonical equivalence and not byte by byte.
    auto cafe = LibraryAccessor::assembleRoot({leaf("Caf\xC3\xA9", "Caf\xC3\xA9")}, {});
    EXPECT_TRUE(LibraryAccessor::resolvePath("Caf\x65\xCC\x81", cafe).exists);
}
