// The server's temporary MIDI files: their directory names, the registry that alone makes them
// importable, and their removal.

#include "CommandLine/TempDirectory.hpp"
#include "Corvane/Accessibility/Library/ManagedMIDIFiles.hpp"
#include "Corvane/Accessibility/Library/TemporaryMIDIFile.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using SMFWriter::ManagedMIDIFileRegistry;
using SMFWriter::TemporaryMIDIFile;

TEST(TemporaryMIDIFile, ADirectoryOfItsOwnNamedForTheUserAndRegistered) {
    testing::TempDirectory parent;
    const std::string prefix = "Corvane-" + std::to_string(::getuid()) + "-";
    // With and without a trailing separator the directory lands right below the parent.
    for (const auto& given : {parent.path().string(), parent.path().string() + "/"}) {
        auto file = TemporaryMIDIFile::create(given);
        ASSERT_TRUE(file) << given;
        EXPECT_EQ(file->directoryURL.parent_path(), parent.path()) << given;
        const auto name = file->directoryURL.filename().string();
        EXPECT_EQ(name.size(), prefix.size() + 6) << name;
        EXPECT_TRUE(name.starts_with(prefix)) << name;
        EXPECT_EQ(file->directoryURL.string().find("//"), std::string::npos) << file->directoryURL;
        EXPECT_EQ(fs::status(file->directoryURL).permissions() & fs::perms::all, fs::perms::owner_all);
        const auto base = file->fileURL.filename().string();
        EXPECT_EQ(base.size(), 36u + 4u) << base;
        EXPECT_TRUE(base.ends_with(".mid")) << base;
        EXPECT_EQ(base.substr(0, 36).find_first_of("abcdef"), std::string::npos)
            << "upper-case UUID: " << base;
        EXPECT_TRUE(ManagedMIDIFileRegistry::shared().contains(file->fileURL.string()));
        TemporaryMIDIFile::remove(*file);
        EXPECT_FALSE(fs::exists(file->directoryURL));
        EXPECT_FALSE(ManagedMIDIFileRegistry::shared().contains(file->fileURL.string()));
    }
    // A parent that does not exist: the creation's error, nothing registered.
    auto missing = TemporaryMIDIFile::create(parent.path() / "absent");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(TemporaryMIDIFile, RegistryFollowsLinksAndForgetsFilesRemovedBySomeoneElse) {
    testing::TempDirectory parent, links;
    auto file = TemporaryMIDIFile::create(parent.path());
    ASSERT_TRUE(file);
    // The same file named through a link to its directory is the registered file.
    const auto linked = links.path() / "dir";
    fs::create_directory_symlink(file->directoryURL, linked);
    EXPECT_TRUE(ManagedMIDIFileRegistry::shared().contains((linked / file->fileURL.filename()).string()));
    EXPECT_TRUE(ManagedMIDIFileRegistry::shared().contains(file->directoryURL.string() + "/./" +
                                                           file->fileURL.filename().string()));
    EXPECT_FALSE(
        ManagedMIDIFileRegistry::shared().contains((parent.path() / file->fileURL.filename()).string()));

    // Deleted behind the server's back: removal still unregisters it.
    fs::remove_all(file->directoryURL);
    TemporaryMIDIFile::remove(*file);
    EXPECT_FALSE(ManagedMIDIFileRegistry::shared().contains(file->fileURL.string()));
}

} // namespace
} // namespace corvane
