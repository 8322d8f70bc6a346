#include "ResourceFixture.hpp"

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using namespace ResourceHandlers;

// A working directory and a home directory of their own under a temporary root.
class LibraryInventoryResource : public ResourceFixture {
  protected:
    LibraryInventoryResource() {
        // The process id and the test name keep runs in parallel out of one another's tree.
        root = fs::temp_directory_path() / ("corvane-inventory-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "work" / "Resources");
        fs::create_directories(root / "home" / "Music" / "Logic");
        fs::create_directories(root / "elsewhere");
        // canonical() needs an existing path, so it follows the creation. The temporary directory
        // may itself be reached through a link, and the expected strings built from `root` have to
        // equal resolved paths.
        root = fs::canonical(root);
        environment["HOME"] = (root / "home").string();
        services.currentDirectory = [this] { return (root / "work").string(); };
    }
    ~LibraryInventoryResource() override { fs::remove_all(root); }

    fs::path write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed before the path is
        // returned. Binary mode keeps the bytes as given, which the size and byte-for-byte checks
        // rely on.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    fs::path root;
};

TEST_F(LibraryInventoryResource, NothingFoundAnswersTheNotCachedBody) {
    EXPECT_EQ(text(read("logic://library/inventory", services)), libraryInventoryNotCachedBody);
    auto candidates = libraryInventoryCandidatePaths(services);
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], "Resources/library-inventory.json");
    EXPECT_EQ(candidates[2], (root / "home" / "Library" / "Application Support" / "Corvane" / "library-inventory.json").string());
    // Two of the four candidates depend on HOME and drop out without it.
    environment.erase("HOME");
    EXPECT_EQ(libraryInventoryCandidatePaths(services).size(), 2u);
}

TEST_F(LibraryInventoryResource, TheStoredTextIsAnsweredByteForByte) {
    // The uneven spacing and the unsorted keys would not survive parsing and writing out again, so
    // finding this text in the answer shows that it was spliced in as stored.
    std::string stored = "{\n  \"source\": \"ax\",\n  \"b\": 1, \"a\": [1, 2]\n}";
    auto file = write(root / "work" / "Resources" / "library-inventory-disk.json", stored);
    auto answer = text(read("logic://library/inventory", services));
    EXPECT_TRUE(answer.starts_with("{\"cache_age_sec\":"));
    EXPECT_NE(answer.find(",\"ax_occluded\":false,\"data\":" + stored + "}"), std::string::npos);
    EXPECT_FALSE(json::parse(answer)["fetched_at"].is_null());
    // The panel scan's file comes before the disk scan's.
    write(root / "work" / "Resources" / "library-inventory.json", "[]");
    EXPECT_TRUE(text(read("logic://library/inventory", services)).ends_with("\"data\":[]}"));
}

TEST_F(LibraryInventoryResource, CandidateAllowlistAndSizeRules) {
    auto outside = write(root / "elsewhere" / "inv.json", "{\"from\":\"env\"}");
    write(root / "work" / "Resources" / "library-inventory.json", "{\"from\":\"default\"}");
    environment["CORVANE_LIBRARY_INVENTORY"] = outside.string();
    // Outside every root: rejected, and the first default candidate answers.
    EXPECT_EQ(json::parse(text(read("logic://library/inventory", services)))["data"]["from"], "default");
    environment["CORVANE_INVENTORY_ALLOWLIST"] = "::" + (root / "elsewhere").string() + ":";
    EXPECT_EQ(json::parse(text(read("logic://library/inventory", services)))["data"]["from"], "env");

    auto allowlist = libraryInventoryAllowlist(services);
    // The closing slash keeps a prefix comparison at a folder boundary: ".../Logic/" is no prefix
    // of ".../LogicOld/c.json".
    for (const auto& entry : allowlist)
        EXPECT_TRUE(entry.ends_with("/")) << entry;
    EXPECT_EQ(std::count(allowlist.begin(), allowlist.end(), (root / "elsewhere").string() + "/"), 1);
    // The tilde stands for HOME, and a root named twice is kept once.
    environment["CORVANE_INVENTORY_ALLOWLIST"] = "~/Music/Logic:~/Music/Logic";
    auto expanded = libraryInventoryAllowlist(services);
    EXPECT_EQ(std::count(expanded.begin(), expanded.end(), (root / "home" / "Music" / "Logic").string() + "/"), 1);

    struct Case {
        const char* name;
        fs::path file;
        std::string content;
        bool accepted;
    };
    auto logic = root / "home" / "Music" / "Logic";
    fs::create_directories(root / "home" / "Music" / "LogicOld");
    fs::create_directories(logic / "dir.json");
    // The link's target holds {"from":"env"}, so following it would show in the answer as data
    // other than the default file's.
    fs::create_symlink(outside, logic / "link.json");
    for (const auto& c : std::vector<Case>{
             {"inside a root", logic / "a.json", "{}", true},
             {"upper-case extension", logic / "b.JSON", "{}", false},
             {"sibling folder sharing the root's prefix", root / "home" / "Music" / "LogicOld" / "c.json", "{}", false},
             {"a link inside a root to a file outside", logic / "link.json", "", false},
             {"a directory named .json", logic / "dir.json", "", false},
             {"a bare JSON number", logic / "d.json", "3", false},
             {"not UTF-8", logic / "e.json", "[\"\xff\"]", false},
         }) {
        SCOPED_TRACE(c.name);
        // Empty content marks a link or directory made above; writing there would overwrite the
        // link's target or fail on the directory.
        if (!c.content.empty())
            write(c.file, c.content);
        environment["CORVANE_LIBRARY_INVENTORY"] = c.file.string();
        auto resolved = resolveLibraryInventoryPath(c.file.string(), libraryInventoryAllowlist(services), services);
        auto answer = json::parse(text(read("logic://library/inventory", services)));
        // A refused file lets the default candidate written earlier answer, so any other data must
        // come from the file under test.
        bool servedThisFile = answer["data"] != json{{"from", "default"}};
        EXPECT_EQ(servedThisFile, c.accepted);
        // These three kinds are refused while the path is resolved. For the remaining cases the
        // answer alone is checked.
        if (c.file.extension() == ".JSON" || fs::is_directory(c.file) || fs::is_symlink(c.file)) {
            EXPECT_FALSE(resolved);
        }
    }
}

TEST_F(LibraryInventoryResource, SizeCapAtItsBoundary) {
    auto file = root / "work" / "Resources" / "library-inventory.json";
    // Brackets around spaces are a valid empty array of exactly the cap's length. The space added
    // later is still valid JSON, so size alone decides both results.
    std::string exact(libraryInventorySizeCap, ' ');
    exact.front() = '[';
    exact.back() = ']';
    write(file, exact);
    auto allowlist = libraryInventoryAllowlist(services);
    EXPECT_TRUE(resolveLibraryInventoryPath(file.string(), allowlist, services));
    write(file, exact + " ");
    EXPECT_FALSE(resolveLibraryInventoryPath(file.string(), allowlist, services));
    EXPECT_EQ(text(read("logic://library/inventory", services)), libraryInventoryNotCachedBody);
}

} // namespace
} // namespace corvane::testing
