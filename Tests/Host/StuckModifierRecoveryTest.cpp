/*
 * Checks the recovery of modifier keys left down by a process that died in the middle of a chord.
 * Each fixture test writes marker files into its own directory and runs recovery with the real
 * operations, except that posting is replaced by a recorder and some tests replace removal too.
 * Results are then read from four places: the returned key codes, the posted keys, the files that
 * remain and the captured log. The last test covers the directory meant to hold the markers.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

#include "../Tracing/LogCapture.hpp"
#include "Corvane/Core/Host/StuckModifierRecovery.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
namespace SMR = StuckModifierRecovery;

// Gives the id of a process that has ended. The wait matters: until the parent collects it, an
// exited child still occupies its id and would look alive.
std::int32_t deadPID() {
    pid_t child = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers copied
    // from the test process.
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Only the posting of events is faked by default, so liveness checks and file removal act on the
// real system and the real directory.
class StuckModifierRecoveryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("corvane-markers-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        operations = SMR::Operations::live();
        operations.postClearEvent = [this](std::uint16_t keyCode) {
            postedKeys.push_back(keyCode);
            return true;
        };
    }
    void TearDown() override { fs::remove_all(dir); }
    void writeFile(const std::string& name, const std::string& content) { std::ofstream(dir / name) << content; }
    // The id in the file name and the one inside the marker are given separately, so a test can
    // let them differ.
    void writeMarker(std::int32_t filePID, SMR::Marker marker) {
        writeFile(SMR::markerFileName(filePID), marker.encode());
    }

    fs::path dir;
    SMR::Operations operations;
    std::vector<std::uint16_t> postedKeys;
    testing::LogCapture log;
};

TEST_F(StuckModifierRecoveryTest, OnlyDeadAndUnreadableMarkersGoAndDeadOnesPostOneKeyUp) {
    const std::int32_t self = ::getpid();
    const std::int32_t dead = deadPID();
    writeMarker(dead, {6, 1048576, dead});
    writeMarker(self, {7, 1048576, self});
    writeMarker(1, {8, 131072, 1});          // a running process (maybe another user's)
    writeMarker(0, {9, 131072, 0});          // pid 0 counts as alive
    // A negative id, like pid 0, is treated as alive, so this marker stays.
    writeFile("chord-in-flight-31.json", R"({"keyCode":10,"flags":1,"pid":-4})");
    writeFile("chord-in-flight-32.json", "not json");
    // Key codes are 16-bit, so 70000 exceeds the limit of 65535 and the whole marker counts as
    // unreadable.
    writeFile("chord-in-flight-33.json", R"({"keyCode":70000,"flags":1,"pid":33})"); // out of range
    writeFile("chord-in-flight-34.json", R"({"flags":1,"pid":34})");                 // key missing
    fs::create_directory(dir / "chord-in-flight-35.json");                            // unreadable
    // The wrong extension here and the leading dot below put these names outside the marker
    // pattern; they stay whatever they contain.
    writeFile("chord-in-flight-12.txt", R"({"keyCode":11,"flags":1,"pid":12})");
    writeFile(".chord-in-flight-36.json", "not json");

    auto answer = SMR::recoverFromMarkers(dir.string(), self, operations);
    // Only the dead process's marker yields a key. Files 32 to 35 are deleted as unreadable, but
    // with no key to release they post nothing and log nothing.
    EXPECT_EQ(answer, std::vector<std::uint16_t>{6});
    EXPECT_EQ(postedKeys, std::vector<std::uint16_t>{6});

    std::set<std::string> remaining;
    // Directory iteration has no fixed order, so the names go into a set before they are compared.
    for (const auto& entry : fs::directory_iterator(dir)) remaining.insert(entry.path().filename().string());
    EXPECT_EQ(remaining, (std::set<std::string>{SMR::markerFileName(self), "chord-in-flight-1.json",
                                                "chord-in-flight-0.json", "chord-in-flight-31.json",
                                                "chord-in-flight-12.txt", ".chord-in-flight-36.json"}));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO cgEvent: posted a modifier-clear event for a recovery "
                                                    "marker (key 6); delivery is not verified"});
}

TEST_F(StuckModifierRecoveryTest, FailedOrIneffectiveRemovalPostsNothing) {
    const std::int32_t dead = deadPID();
    writeMarker(dead, {6, 1048576, dead});
    const std::string path = (dir / SMR::markerFileName(dead)).string();

    operations.remove = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected("Operation not permitted");
    };
    EXPECT_TRUE(SMR::recoverFromMarkers(dir.string(), ::getpid(), operations).empty());
    operations.remove = [](const std::string&) -> std::expected<void, std::string> { return {}; };
    EXPECT_TRUE(SMR::recoverFromMarkers(dir.string(), ::getpid(), operations).empty());
    EXPECT_TRUE(postedKeys.empty());
    // One warning per call, and the marker from the first call is still there for the second.
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"WARN cgEvent: could not remove modifier recovery marker at " + path +
                                            ": Operation not permitted",
                                        "WARN cgEvent: modifier recovery marker remained after removal at " + path}));
}

TEST_F(StuckModifierRecoveryTest, UnpostableEventIsWarnedAndMissingDirectoryIsQuiet) {
    const std::int32_t dead = deadPID();
    writeMarker(dead, {6, 0, dead});
    operations.postClearEvent = [](std::uint16_t) { return false; };
    EXPECT_TRUE(SMR::recoverFromMarkers(dir.string(), ::getpid(), operations).empty());
    // Removal comes before posting, so a failed post still uses up the marker and is not tried
    // again.
    EXPECT_FALSE(fs::exists(dir / SMR::markerFileName(dead)));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARN cgEvent: modifier recovery marker was found, but its clear "
                                                    "event could not be built and posted (key 6)"});
    EXPECT_TRUE(SMR::recoverFromMarkers(std::nullopt, 1, operations).empty());
    EXPECT_TRUE(SMR::recoverFromMarkers((dir / "absent").string(), 1, operations).empty());
}

TEST_F(StuckModifierRecoveryTest, MarkerFormatAndRemoval) {
    // The largest 64-bit value must come back exactly; passing through a double would round it up
    // to 2^64.
    SMR::Marker marker{6, 18446744073709551615ull, -3};
    EXPECT_EQ(SMR::Marker::decode(marker.encode()), marker);
    // Fields are found by name, so their order in the file is free.
    EXPECT_EQ(SMR::Marker::decode(R"({"pid":4242,"flags":1048576,"keyCode":6})"), (SMR::Marker{6, 1048576, 4242}));
    // Flags are unsigned and key codes whole numbers: -1 and 6.5 are refused, not converted.
    EXPECT_FALSE(SMR::Marker::decode(R"({"keyCode":6,"flags":-1,"pid":1})"));
    EXPECT_FALSE(SMR::Marker::decode(R"({"keyCode":6.5,"flags":1,"pid":1})"));
    EXPECT_EQ(SMR::markerFileName(4242), "chord-in-flight-4242.json");

    writeMarker(5, marker);
    // Removal goes by the path alone, so the differing id inside this marker does not matter.
    SMR::removeMarker((dir / SMR::markerFileName(5)).string());
    EXPECT_FALSE(fs::exists(dir / SMR::markerFileName(5)));
    SMR::removeMarker((dir / "never-there.json").string());
    SMR::removeMarker(std::nullopt);
    // Covers all three calls: a file that was there, one that was not, and no path at all are
    // equally silent.
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(StuckModifierRecoveryDirectory, IsThePrivatePerUserTemporaryDirectory) {
    const auto base = std::filesystem::temp_directory_path() / ("corvane-xdg-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    std::filesystem::create_directories(base);
    ::setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    // The call creates the "corvane" directory itself; only its parent exists beforehand.
    auto directory = StuckModifierRecovery::supportDirectory();
    ASSERT_TRUE(directory);
    EXPECT_EQ(*directory, (base / "corvane").string());
    // The mask drops the special mode bits, leaving exactly read, write and search for the owner.
    EXPECT_EQ(std::filesystem::status(*directory).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    // A link planted in place of the directory is refused rather than followed.
    std::filesystem::remove_all(base / "corvane");
    // The link's target is an existing directory, so the refusal below can only be due to the link
    // and not to a missing target.
    std::filesystem::create_directory_symlink(base, base / "corvane");
    EXPECT_FALSE(StuckModifierRecovery::supportDirectory());
    ::unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(base);
}

} // namespace
} // namespace corvane
