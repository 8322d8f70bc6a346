/*
 * Tests several small, unrelated parts of the registry and server code: input assignments, the
 * executable lookup, feature flags, the filter for initialize frames, and temporary export files.
 * The first two and the filter work on plain values. The flag test changes the process environment
 * and clears it afterwards. The export tests create real directories and share one process-wide
 * registry, so what they register is visible to later tests in the same run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "Corvane/Core/Registry/AllowedExecutable.hpp"
#include "Corvane/Core/Registry/ExportTemporaryFiles.hpp"
#include "Corvane/Core/Registry/FeatureFlags.hpp"
#include "Corvane/Server/Registry/InitializeCapabilityFilter.hpp"
#include "Corvane/Core/Registry/InputAssignment.hpp"

using namespace corvane;
namespace fs = std::filesystem;

TEST(InputAssignment, EqualityAndTextForm) {
    EXPECT_EQ(InputAssignment::bus(3), InputAssignment::bus(3));
    EXPECT_NE(InputAssignment::bus(3), InputAssignment::bus(4));
    // The kind counts as well as the number: bus 3 and physical input 3 are different assignments.
    EXPECT_NE(InputAssignment::bus(3), InputAssignment::physical({3}));
    // Physical inputs are an ordered list, so the same two numbers swapped are another assignment.
    EXPECT_NE(InputAssignment::physical({1, 2}), InputAssignment::physical({2, 1}));
    EXPECT_NE(InputAssignment::physical({1, 2}), InputAssignment::physical({1}));
    EXPECT_EQ(InputAssignment::physical({}), InputAssignment::physical({}));
    // An empty list of physical inputs is a value of its own and not another way to say no input.
    EXPECT_NE(InputAssignment::physical({}), InputAssignment::noInput());
    EXPECT_EQ(InputAssignment::bus(12).text(), "bus(12)");
    EXPECT_EQ(InputAssignment::physical({1, 2}).text(), "physical([1, 2])");
    EXPECT_EQ(InputAssignment::noInput().text(), "noInput");
}

TEST(AllowedExecutable, OnlyExactAbsolutePaths) {
    // Two install locations lead to the same executable, so the path can't be recovered from the
    // result.
    EXPECT_EQ(allowedExecutableFromPath("/usr/local/bin/brew"), AllowedExecutable::brew);
    EXPECT_EQ(allowedExecutableFromPath("/opt/homebrew/bin/brew"), AllowedExecutable::brew);
    EXPECT_EQ(allowedExecutableFromPath("/usr/bin/osascript"), AllowedExecutable::osascript);
    EXPECT_EQ(allowedExecutableFromPath("/usr/local/bin/gh"), AllowedExecutable::gh);
    // A bare name is not searched for on PATH, and a known file name in another directory is not
    // enough.
    for (const char* bad : {"/usr/local/bin/curl", "curl", "/usr//bin/curl", "/usr/bin/ls", "/bin/sh", ""}) {
        EXPECT_FALSE(allowedExecutableFromPath(bad).has_value()) << bad;
    }
}

TEST(FeatureFlags, ExactTextComparison) {
    struct Case {
        const char* value; // nullptr: unset
        bool trace;
        bool optIn;
    };
    // Trace is on unless the text is exactly "0"; the other three are on only for exactly "1". So
    // "01" or "true" leaves each flag at the value it has when unset. The flags must be read on
    // each call: a value kept from the unset case would already fail at "0".
    for (const Case& c : {Case{nullptr, true, false}, Case{"0", false, false}, Case{"1", true, true},
                          Case{"false", true, false}, Case{"", true, false}, Case{"01", true, false},
                          Case{" 1", true, false}, Case{"true", true, false}}) {
        for (const char* name : {"CORVANE_ADR005_OPERATION_TRACE", "CORVANE_ADR004_MUTATION_SAGA",
                                 "CORVANE_ADR006_VERSIONED_CACHE", "CORVANE_ADR007_SELECTOR_ATLAS"}) {
            // A null value has to go through unsetenv, since setenv needs a string. The last
            // argument 1 overwrites what the previous case left behind.
            if (c.value) ::setenv(name, c.value, 1);
            else ::unsetenv(name);
        }
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(isOperationTraceEnabled(), c.trace);
        EXPECT_EQ(isMutationSagaEnabled(), c.optIn);
        EXPECT_EQ(isVersionedCacheEnabled(), c.optIn);
        EXPECT_EQ(isSelectorAtlasEnabled(), c.optIn);
    }
    // Keeps the last case's "true" from reaching later tests in the same process.
    for (const char* name : {"CORVANE_ADR005_OPERATION_TRACE", "CORVANE_ADR004_MUTATION_SAGA",
                             "CORVANE_ADR006_VERSIONED_CACHE", "CORVANE_ADR007_SELECTOR_ATLAS"}) {
        ::unsetenv(name);
    }
}

TEST(InitializeCapabilityFilter, RewritesOnlyTheExperimentalObject) {
    // The frame contains spellings that parsing and writing it again could change, such as the
    // long id, 1e2 and the escaped slash. The expected result keeps them byte for byte, so the
    // filter has to cut members out of the original text.
    std::string frame =
        R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
        R"("capabilities":{"experimental":{"a":"x","b":{"c":true},"n":1.50,"z":null,"s":"y\/z"},"roots":{}},"k":1e2}})";
    auto result = sanitizeInitializeCapabilities(frame);
    // The object, the number and the null are dropped; the string members a and s stay.
    EXPECT_EQ(result.removed, (std::vector<std::string>{"b", "n", "z"}));
    EXPECT_EQ(result.frame,
              R"({"jsonrpc":"2.0","id":12345678901234567890,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
              R"("capabilities":{"experimental":{"a":"x","s":"y\/z"},"roots":{}},"k":1e2}})");

    // When nothing is left, the empty experimental object stays in place instead of being removed
    // with its key.
    auto onlyObjects = sanitizeInitializeCapabilities(
        R"({"id":1,"method":"initialize","params":{"capabilities":{"experimental":{"b":[1]}}}})");
    EXPECT_EQ(onlyObjects.frame, R"({"id":1,"method":"initialize","params":{"capabilities":{"experimental":{}}}})");
}

TEST(InitializeCapabilityFilter, OtherFramesPassUnchanged) {
    // In order: only string members, no experimental key, another method, experimental as an
    // array, text that isn't JSON, and a JSON array at the top. Each must come back as it was,
    // without an exception.
    for (const char* frame : {
             R"({"id":1,"method":"initialize","params":{"capabilities":{"experimental":{"a":"x"}}}})",
             R"({"id":1,"method":"initialize","params":{"capabilities":{}}})",
             R"({"id":1,"method":"tools/call","params":{"capabilities":{"experimental":{"b":{}}}}})",
             R"({"id":1,"method":"initialize","params":{"capabilities":{"experimental":[1]}}})",
             R"(not json)",
             R"([1,2])",
         }) {
        auto result = sanitizeInitializeCapabilities(frame);
        EXPECT_EQ(result.frame, frame);
        EXPECT_TRUE(result.removed.empty());
    }
}

class ExportTemporaryFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test runs that happen at the same time out of each other's
        // directory.
        base = fs::temp_directory_path() / ("corvane-registry-test-" + std::to_string(::getpid()));
        fs::create_directories(base);
    }
    // Runs after a failed ASSERT too, so directories that a test didn't get to remove go away with
    // the base.
    void TearDown() override { fs::remove_all(base); }
    fs::path base;
};

TEST_F(ExportTemporaryFilesTest, CreatesPrivateDirectoriesAndTracksTheirFiles) {
    namespace E = ExportTemporaryFiles;
    // The base is passed once with a trailing slash and once without; both must work.
    auto first = E::makeTemporaryMIDIFile(base.string() + "/");
    auto second = E::makeTemporaryMIDIFile(base);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->directoryURL, second->directoryURL);
    EXPECT_NE(first->fileURL.filename(), second->fileURL.filename());
    auto prefix = "CorvaneExport-" + std::to_string(::getuid()) + "-";
    // The returned paths have links resolved. On macOS the temporary directory is usually reached
    // through /var, a link to /private/var, so comparing with the plain base could fail.
    EXPECT_EQ(first->directoryURL.parent_path(), fs::canonical(base));
    EXPECT_TRUE(first->directoryURL.filename().string().starts_with(prefix));
    EXPECT_EQ(first->fileURL.extension(), ".mid");
    EXPECT_EQ(first->fileURL.stem().string().size(), 36u);
    struct stat info {};
    ASSERT_EQ(::stat(first->directoryURL.c_str(), &info), 0);
    // The mask drops the file type bits from st_mode. What remains must be access for the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700);

    auto& registry = E::ManagedExportFileRegistry::shared();
    EXPECT_TRUE(registry.isManaged(first->fileURL));
    // The extra "." must not matter, so the registry can't compare the raw path text.
    EXPECT_TRUE(registry.isManaged(first->directoryURL / "." / first->fileURL.filename()));
    // Through a link to the base directory.
    auto link = base.parent_path() / ("corvane-registry-link-" + std::to_string(::getpid()));
    fs::create_directory_symlink(base, link);
    EXPECT_TRUE(registry.isManaged(link / first->directoryURL.filename() / first->fileURL.filename()));
    // Deletes the link and not the directory behind it. The link lies beside the base, where
    // TearDown would not reach it.
    fs::remove(link);
    EXPECT_FALSE(registry.isManaged(base / "other.mid"));

    // A sibling whose name shares the prefix keeps its registration.
    registry.registerFile(first->directoryURL.string() + "x/file.mid");
    E::remove(*first);
    EXPECT_FALSE(fs::exists(first->directoryURL));
    EXPECT_FALSE(registry.isManaged(first->fileURL));
    EXPECT_TRUE(registry.isManaged(first->directoryURL.string() + "x/file.mid"));
    EXPECT_TRUE(registry.isManaged(second->fileURL));

    fs::remove_all(second->directoryURL); // removed by someone else
    // With the directory already gone, remove must still drop the registration, or the registry
    // would keep a stale path.
    E::remove(*second);
    EXPECT_FALSE(registry.isManaged(second->fileURL));
}

TEST_F(ExportTemporaryFilesTest, MissingBaseFailsWithENOENT) {
    auto result = ExportTemporaryFiles::makeTemporaryMIDIFile(base / "missing");
    ASSERT_FALSE(result.has_value());
    // Error codes are equal only if the category matches too, so the same number in the system
    // category would fail. The missing base is reported in the result and not created.
    EXPECT_EQ(result.error(), std::error_code(ENOENT, std::generic_category()));
}

TEST(ExportTemporaryFilesPrivate, LivesInThePrivateTemporaryDirectory) {
    auto file = ExportTemporaryFiles::makeTemporaryMIDIFileInPrivateDirectory();
    ASSERT_TRUE(file.has_value()) << file.error().message();
    struct stat info {};
    ASSERT_EQ(::stat(file->directoryURL.parent_path().c_str(), &info), 0);
    // The mask 077 picks the group and other bits; none may be set on the parent directory.
    EXPECT_EQ(info.st_mode & 077, 0);
    EXPECT_EQ(info.st_uid, ::getuid());
    EXPECT_TRUE(ExportTemporaryFiles::ManagedExportFileRegistry::shared().isManaged(file->fileURL));
    // No fixture cleans up here, so the test removes its own directory.
    ExportTemporaryFiles::remove(*file);
    EXPECT_FALSE(fs::exists(file->directoryURL));
}
