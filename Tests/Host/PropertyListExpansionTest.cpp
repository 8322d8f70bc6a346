/*
 * Checks that parsing a binary property list stays bounded when a few bytes describe a huge tree,
 * and that reading a list from disk stops at a size limit. The binary cases build documents in
 * memory with a writer whose calls return object indices, so one object can be referenced from
 * several places, and the parser must expand each reference into a full copy of the value. The
 * file cases go through a fixture that gives each test its own temporary directory.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "BinaryPlistWriter.hpp"
#include "Corvane/Core/Host/HostPlatform.hpp"
#include "Corvane/Core/Host/PropertyList.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A binary list of `levels` arrays, each holding the previous one twice, over one string: a handful
// of bytes per level that expands into 2^(levels+1) - 1 values.
std::string doublingChain(int levels) {
    testing::BinaryPlistWriter w;
    int previous = w.string("x");
    for (int level = 0; level < levels; ++level)
        previous = w.array({previous, previous});
    return w.build(previous);
}

// Counts the value itself plus, by recursion, the items below it; dictionary keys are not counted.
// A shared object counts once for each place it appears, so an array holding one string twice
// gives 3. The walk covers the expanded tree, so call it only on a list the parser has accepted.
std::uint64_t countValues(const PropertyListValue& value) {
    std::uint64_t count = 1;
    if (auto* array = value.array())
        for (const auto& item : *array)
            count += countValues(item);
    if (auto* dictionary = value.dictionary())
        for (const auto& [key, item] : *dictionary)
            count += countValues(item);
    return count;
}

TEST(PropertyListExpansion, CraftedSharedReferencesAreRefusedQuickly) {
    const std::string crafted = doublingChain(32);
    // Pins the input as tiny: 8 bytes of magic, 2 for the string, 32 arrays of 3, 33 offsets of 2
    // and a 32-byte trailer make 204.
    ASSERT_EQ(crafted.size(), 204u);
    const auto start = std::chrono::steady_clock::now();
    auto parsed = parsePropertyList(crafted);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message, "the property list holds too many values");
    // Expanding all 2^32 references would take hours; the bound leaves room for a loaded machine.
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(PropertyListExpansion, SharedObjectsExpandUpToTheCap) {
    struct Case {
        int levels;
        bool accepted;
    };
    // 2^17 - 1 = 131,071 values fit under the 200,000 cap; 2^18 - 1 = 262,143 do not.
    for (Case c : {Case{1, true}, Case{10, true}, Case{16, true}, Case{17, false}}) {
        auto parsed = parsePropertyList(doublingChain(c.levels));
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.levels << " levels";
        // A refused list has no value to count, and the check above has already recorded a wrong
        // verdict.
        if (!parsed)
            continue;
        // The string is 1 value, and each level doubles the count and adds its own array: 1, 3, 7
        // and so on, so 10 levels give 2,047.
        EXPECT_EQ(countValues(*parsed), (std::uint64_t{1} << (c.levels + 1)) - 1) << c.levels << " levels";
        // Both places a shared object appears hold the whole object.
        const auto& top = *parsed->array();
        ASSERT_EQ(top.size(), 2u);
        EXPECT_EQ(top[0], top[1]);
    }
}

TEST(PropertyListExpansion, SharedKeysAndValuesInDictionaries) {
    testing::BinaryPlistWriter w;
    int key = w.string("Name"), value = w.string("Logic Pro");
    int inner = w.dictionary({{key, value}});
    int top = w.dictionary({{w.string("A"), inner}, {w.string("B"), inner}, {key, value}});
    auto parsed = parsePropertyList(w.build(top));
    ASSERT_TRUE(parsed) << parsed.error().message;
    const auto& d = *parsed->dictionary();
    EXPECT_EQ(*d.at("Name").string(), "Logic Pro");
    EXPECT_EQ(*d.at("A").dictionary()->at("Name").string(), "Logic Pro");
    EXPECT_EQ(d.at("A"), d.at("B"));

    // Sharing does not hide a cycle: a container that holds itself through a shared child.
    testing::BinaryPlistWriter cyclic;
    // The index is reserved before the contents exist, so that the child can refer to its parent;
    // set() then closes the loop from outer to child and back to outer.
    int outer = cyclic.reserve();
    int child = cyclic.array({outer});
    cyclic.set(outer, testing::BinaryPlistWriter::arrayOf({child, child}));
    EXPECT_FALSE(parsePropertyList(cyclic.build(outer)));
}

// Owns a fresh directory per test. SetUp must succeed before write() is used, since paths are
// built on dir_.
class PropertyListFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corvane-plist-XXXXXX").string();
        // mkdtemp replaces the X characters in place, which is why it gets the string's own
        // writable buffer and dir_ is assigned only afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string write(const std::string& name, const std::string& bytes) {
        fs::create_directories((dir_ / name).parent_path());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can open the returned path.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return (dir_ / name).string();
    }
    fs::path dir_;
};

// The cap is inclusive: 16 bytes pass a cap of 16, while 17 are an error and not a shortened read.
// An empty file is a success with no bytes, distinct from a missing one.
TEST_F(PropertyListFileTest, ReadsAreCappedAtTheGivenSize) {
    EXPECT_EQ(readPropertyListFile(write("exact", std::string(16, 'a')), 16), std::string(16, 'a'));
    EXPECT_FALSE(readPropertyListFile(write("over", std::string(17, 'a')), 16));
    EXPECT_EQ(readPropertyListFile(write("empty", ""), 16), "");
    EXPECT_FALSE(readPropertyListFile((dir_ / "missing").string(), 16));
    EXPECT_FALSE(readPropertyListFile(dir_.string(), 16)); // a directory reads as an error
}

TEST_F(PropertyListFileTest, BundleInfoPlistLargerThanTheCapIsNotRead) {
    const std::string head =
        "<plist><dict><key>CFBundleIdentifier</key><string>com.apple.logic10</string></dict></plist>";
    write("Small.app/Contents/Info.plist", head);
    auto small = readBundleInfoFromDisk((dir_ / "Small.app").string());
    ASSERT_TRUE(small);
    EXPECT_EQ(small->identifier, "com.apple.logic10");

    // The spaces bring the file to exactly one byte over the cap, and the same head was read
    // successfully above, so size is the only difference.
    write("Large.app/Contents/Info.plist",
          head + std::string(maximumPropertyListFileBytes - head.size() + 1, ' '));
    EXPECT_FALSE(readBundleInfoFromDisk((dir_ / "Large.app").string()));
}

} // namespace
} // namespace corvane
