/*
 * Runs the disk scanner both on real folders under the temporary directory, which a small helper
 * builds and tears down, and on an accessor whose answers are plain lambdas. A scan takes the user
 * root first and the application root second and merges them into one tree, whose categories,
 * leaves, counts and warnings are then compared. Routing onto panel categories is also checked on
 * its own. The remaining cases cover missing, empty and unreadable folders, the depth limit and
 * the cut-off of the warning list.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvane/Core/Library/LibraryDiskScanner.hpp"

using namespace corvane;
namespace fs = std::filesystem;
namespace Disk = LibraryDiskScanner;

namespace {

// A temporary home with a user patch root; the application root is a second temporary tree.
struct PatchTree {
    fs::path base;
    fs::path home;
    fs::path app;

    // Composes paths without touching the disk, so a root exists once a test creates it and a
    // fresh tree stands for missing roots. Process id and object address keep trees that live at
    // the same time apart.
    PatchTree() {
        base = fs::temp_directory_path() / ("corvane-disk-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        home = base / "home";
        app = base / "Logic Pro.app";
    }
    ~PatchTree() {
        std::error_code ec;
        fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
        // The iterator yields a folder before the next increment opens it, so rights granted in
        // the body arrive in time for the descent. Without them remove_all could not empty folders
        // a test has locked. With the error_code forms a base that was never created just ends the
        // loop. Links are passed over because permissions would follow them to their target.
        for (auto it = fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base, ec);
    }
    fs::path userRoot() const { return home / "Music/Logic Pro Library.bundle/Patches/Instrument"; }
    fs::path appRoot() const { return app / "Contents/Resources/Library.bundle/Patches/Instrument"; }
    // A patch is a folder holding data.plist, not a single file. Missing parents are made on the
    // way, so the order of calls is free.
    void patch(const fs::path& root, const std::string& relative) {
        fs::create_directories(root / relative);
        std::ofstream(root / relative / "data.plist") << "x";
    }
    std::expected<LibraryRoot, Disk::ScanError> scan(bool withApp = true) const {
        return Disk::scan(home.string(), withApp ? app.string() : "", Disk::FileSystem::standard());
    }
};

// Lists a parent before its children and keeps their stored order, so comparing the result checks
// sorting as well as content.
std::vector<std::string> leafPaths(const LibraryNode& node) {
    std::vector<std::string> out;
    if (node.kind == LibraryNodeKind::leaf) out.push_back(node.path);
    for (const auto& c : node.children)
        for (auto& p : leafPaths(c)) out.push_back(p);
    return out;
}

} // namespace

TEST(LibraryDiskScanner, RoutesPatchesOntoPanelCategories) {
    using R = std::optional<std::vector<std::string>>;
    // Strings gives way to Orchestral, except that Studio Strings moves up to be the category
    // itself. The leading z01 is dropped from Kit Pieces, and Bass passes through unchanged. An
    // empty optional means the patch has no place on the panel.
    const std::pair<std::vector<std::string>, R> cases[] = {
        {{"Strings", "Studio Strings", "Cellos", "Warm"}, std::vector<std::string>{"Studio Strings", "Cellos", "Warm"}},
        {{"Strings", "Violins", "Solo"}, std::vector<std::string>{"Orchestral", "Violins", "Solo"}},
        {{"Drums & Percussion", "Electronic Drums", "z01 Kit Pieces", "808", "Kick"},
         std::vector<std::string>{"Electronic Drums", "Kit Pieces", "808", "Kick"}},
        {{"Bass", "Sub"}, std::vector<std::string>{"Bass", "Sub"}},
        {{"Brass & Woodwind", "Orchestral Brass", "Horn"}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& [components, want] : cases) EXPECT_EQ(Disk::panelRoute(components), want);
}

TEST(LibraryDiskScanner, ScansBothRootsIntoOneInventory) {
    PatchTree t;
    auto u = t.userRoot(), a = t.appRoot();
    // The suffix comes off first and then the blanks around the name, which gives Sub Bass.
    t.patch(u, "Bass/ Sub Bass .patch");
    t.patch(u, "Bass/Pads.patch");
    t.patch(u, "Bass/Pads/Deep.patch");
    t.patch(u, "Drums & Percussion/Electronic Drums/z01 Kit Pieces/808/Kick.patch");
    t.patch(u, "Drums & Percussion/Electronic Drums/z01 Kit Pieces/Template/Empty Pad.patch");
    t.patch(u, "Brass & Woodwind/Orchestral Brass/Horn.patch");
    t.patch(u, "Strings/Violins/Solo.patch");
    t.patch(u, "Synthesizer/Odd\\Name/Lead.PATCH/Inner.patch"); // the wrong-case suffix is an ordinary folder
    // Neither a dot-named patch nor an empty folder yields a leaf, so no Guitar category is
    // expected below.
    t.patch(u, "Guitar/.Hidden.patch");
    fs::create_directories(u / "Guitar/Nested");
    t.patch(a, "z_Legacy/Orchestral/Violins/Solo.patch");
    t.patch(a, "Bass/Sub Bass.patch");                   // the user's patch path once trimmed
    fs::create_symlink(a / "z_Legacy", u / "z_Legacy");    // the other root's folder, walked once
    fs::create_symlink(u / "Bass", u / "Bass/Loop");       // a loop

    auto scanned = t.scan();
    ASSERT_TRUE(scanned) << scanned.error().description();
    const auto& r = *scanned;
    EXPECT_EQ(r.categories, (std::vector<std::string>{"Bass", "Electronic Drums", "Orchestral", "Synthesizer"}));
    EXPECT_EQ(leafPaths(r.root),
              (std::vector<std::string>{"Bass/Pads", "Bass/Pads/Deep", "Bass/Sub Bass",
                                        "Electronic Drums/Kit Pieces/808/Kick", "Orchestral/Violins/Solo",
                                        "Synthesizer/Odd\\Name/Lead.PATCH/Inner"}));
    // Bass: the leaf Pads comes before the folder Pads of the same name.
    const auto& bass = r.root.children[0].children;
    // Fatal on a mismatch, because the next checks index into the list.
    ASSERT_EQ(bass.size(), 3u);
    EXPECT_EQ(bass[0].kind, LibraryNodeKind::leaf);
    EXPECT_EQ(bass[1].kind, LibraryNodeKind::folder);
    // Patches: Sub Bass, Pads, Deep, Kick, Empty Pad, Horn, two Solo (one panel leaf), Inner; the
    // application's Sub Bass repeats the user's.
    EXPECT_EQ(r.candidatePatchCount, 9);
    EXPECT_EQ(r.nonApplicablePatchCount, 2);
    // Nine candidates less the two without a route leave seven; the two Solo patches land on one
    // path, which makes six.
    EXPECT_EQ(r.leafCount, 6);
    // The root counts as a folder: with the ten folders below it that is 11, plus 6 leaves, so 17
    // nodes.
    EXPECT_EQ(r.nodeCount, r.leafCount + r.folderCount);
    EXPECT_EQ(r.skippedDirectoryCount, 0);
    // Warnings name the folder path on disk without the suffix, not a panel route, and Brass comes
    // before Drums although it was created later.
    EXPECT_EQ(r.scanWarnings,
              (std::vector<std::string>{
                  "unmapped_patch path=\"Brass & Woodwind/Orchestral Brass/Horn\" reason=\"non_applicable:no_panel_taxonomy_route\"",
                  "unmapped_patch path=\"Drums & Percussion/Electronic Drums/z01 Kit Pieces/Template/Empty Pad\" "
                  "reason=\"non_applicable:no_panel_template_route\""}));
    ASSERT_EQ(r.generatedAt.size(), 20u);
    EXPECT_EQ(r.generatedAt.back(), 'Z');
    EXPECT_EQ(r.measuredSettleDelayMs, 0);
}

TEST(LibraryDiskScanner, RootProblemsAndLimits) {
    {
        PatchTree t; // neither root exists
        auto r = t.scan(false);
        ASSERT_FALSE(r);
        // With both roots missing the scan is an error rather than an empty inventory, and it
        // names the user root.
        EXPECT_EQ(r.error().description(), "bundleNotFound(\"" + t.userRoot().string() + "\")");
    }
    {
        PatchTree t; // no application root, a user root with depth 12 and 13 patches
        std::string deep = "Bass";
        // Bass is level 1 and the loop adds d2 to d11, so Twelve.patch sits at level 12 and is
        // counted, while Thirteen.patch at level 13 is left out without a warning.
        for (int i = 2; i <= 11; ++i) deep += "/d" + std::to_string(i);
        t.patch(t.userRoot(), deep + "/Twelve.patch");
        t.patch(t.userRoot(), deep + "/d12/Thirteen.patch");
        auto r = t.scan(false);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->candidatePatchCount, 1);
        EXPECT_EQ(r->scanWarnings, std::vector<std::string>{
                                       "missing_bundle path=\"/Contents/Resources/Library.bundle/Patches/Instrument\""});
    }
    {
        PatchTree t; // both roots listable, no patches
        fs::create_directories(t.userRoot());
        fs::create_directories(t.appRoot());
        auto r = t.scan();
        ASSERT_TRUE(r);
        // Listable but empty roots are a success; the one node is the root folder itself.
        EXPECT_EQ(r->nodeCount, 1);
        EXPECT_EQ(r->folderCount, 1);
        EXPECT_TRUE(r->categories.empty());
        EXPECT_TRUE(r->scanWarnings.empty());
    }
}

TEST(LibraryDiskScanner, UnlistableFoldersThroughTheAccessorAreSkippedAndCounted) {
    // The accessor decides what fails, so this runs the same as any user (root included).
    Disk::FileSystem fake;
    fake.stat = [](const std::string& p) {
        return Disk::FileSystem::Entry{true, p.find(".plist") == std::string::npos};
    };
    // Paths resolve to themselves, so no two folders are taken for the same one.
    fake.resolve = [](const std::string& p) { return p; };
    fake.list = [](const std::string& p) -> std::expected<std::vector<std::string>, std::string> {
        if (p == "/u") return std::vector<std::string>{"Bass"};
        if (p == "/u/Bass") {
            std::vector<std::string> names{"Ok.patch"};
            // Starting at 100 keeps the names at three digits, so text order equals number order,
            // x100 to x169.
            for (int i = 0; i < 70; ++i) names.push_back("x" + std::to_string(100 + i));
            return names;
        }
        if (p == "/a") return std::unexpected(std::string("Operation not permitted"));
        return std::unexpected(std::string("Permission denied"));
    };
    auto r = Disk::scanRoots({"/u", "/a"}, fake, std::chrono::system_clock::now(), {});
    ASSERT_TRUE(r);
    // Ok.patch would fail to list as well, yet the count is 70 and not 71: a patch folder is taken
    // as a leaf and not walked into.
    EXPECT_EQ(r->skippedDirectoryCount, 70);
    EXPECT_EQ(r->leafCount, 1);
    // The list stops at 64 warnings while the counter goes on to 70. The last one kept is
    // therefore number 100 + 63.
    ASSERT_EQ(r->scanWarnings.size(), 64u);
    EXPECT_EQ(r->scanWarnings[0], "skipped_directory path=\"/u/Bass/x100\" reason=\"Permission denied\"");
    EXPECT_EQ(r->scanWarnings.back(), "skipped_directory path=\"/u/Bass/x163\" reason=\"Permission denied\"")
        << "the enumeration failure of the second root comes after the cap and is dropped";
}

TEST(LibraryDiskScanner, UnreadableFoldersOnDiskAreSkippedAndCounted) {
    PatchTree t; // the user root is a plain file; the application root has 70 unreadable folders
    // Just the parent is made, leaving the root's own name free for a plain file.
    fs::create_directories(t.userRoot().parent_path());
    std::ofstream(t.userRoot()) << "x";
    for (int i = 0; i < 70; ++i) {
        auto dir = t.appRoot() / "Bass" / ("locked" + std::to_string(100 + i));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::none);
    }
    auto r = t.scan();
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->scanWarnings.empty());
    // The user root is examined first, so its problem takes slot 0 and the locked folders follow
    // from slot 1. This check stands before the skip because it does not depend on permissions.
    EXPECT_EQ(r->scanWarnings[0], "not_directory path=\"" + t.userRoot().string() + "\"");
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    EXPECT_EQ(r->skippedDirectoryCount, 70);
    // One root warning and 70 skipped folders make 71, cut to 64.
    ASSERT_EQ(r->scanWarnings.size(), 64u);
    EXPECT_EQ(r->scanWarnings[1].rfind("skipped_directory path=\"", 0), 0u);
    EXPECT_NE(r->scanWarnings[1].find("reason=\"Permission denied\""), std::string::npos);
}
