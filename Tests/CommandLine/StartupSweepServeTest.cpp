// The start-up sweep as a client meets it: the shipped `Corvane`, started without arguments and
// answering `initialize`, removes only this user's stale temporary MIDI directories and legacy files,
// and a per-track export's directory a crash left behind.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

void setModified(const fs::path& path, std::chrono::seconds ago) {
    const auto when = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - ago);
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

TEST(StartupSweepServe, TheShippedServerSweepsOnlyStaleManagedItemsOfThisUser) {
    testing::TempDirectory home;
    const auto run = home.path() / "run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    const auto scene = home.path() / "scene.json";
    std::ofstream(scene) << json{{"project", {{"name", "Demo"}, {"path", (home.path() / "Music" / "Demo.logicx").string()}}}}.dump();

    const std::string uid = std::to_string(::getuid());
    const auto smf = home.path() / "Library" / "Caches" / "Corvane" / "smf";
    fs::create_directories(smf);
    fs::permissions(smf, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path stale = smf / ("Corvane-" + uid + "-AAAAAA"), fresh = smf / ("Corvane-" + uid + "-BBBBBB"),
                   foreign = smf / "Corvane-12345-CCCCCC", regular = smf / ("Corvane-" + uid + "-DDDDDD"),
                   link = smf / ("Corvane-" + uid + "-LINKED");
    for (const auto& dir : {stale, fresh, foreign}) {
        fs::create_directories(dir);
        std::ofstream(dir / "take.mid") << "MThd";
    }
    std::ofstream(regular) << "x";
    testing::TempDirectory target;
    fs::create_directory_symlink(target.path(), link);
    setModified(stale, std::chrono::seconds(600));
    for (const auto& old : {foreign, regular, link})
        setModified(old, std::chrono::hours(2));

    // The private temporary directory: a per-track export's directory left by a crash.
    const auto privateDirectory = run / "corvane";
    fs::create_directories(privateDirectory);
    fs::permissions(privateDirectory, fs::perms::owner_all, fs::perm_options::replace);
    const auto export_ = privateDirectory / ("CorvaneExport-" + uid + "-EEEEEE");
    fs::create_directories(export_);
    std::ofstream(export_ / "copy.mid") << "MThd";
    setModified(export_, std::chrono::seconds(600));

    // The legacy root is shared: names of this run only, and only when this user may write there.
    const fs::path legacy = "/tmp/Corvane";
    std::error_code error;
    fs::create_directories(legacy, error);
    const std::string tag = std::to_string(::getpid());
    const fs::path oldMid = legacy / ("old-" + tag + ".mid"), youngMid = legacy / ("young-" + tag + ".mid"),
                   oldText = legacy / ("old-" + tag + ".txt");
    bool legacyWritable = true;
    for (const auto& file : {oldMid, youngMid, oldText}) {
        std::ofstream out(file);
        out << "MThd";
        legacyWritable = legacyWritable && out.good();
    }
    if (legacyWritable) {
        setModified(oldMid, std::chrono::hours(1));
        setModified(oldText, std::chrono::hours(1));
    }

    {
        Serve serve(Serve::Shipped{}, home.path(), scene, {"XDG_RUNTIME_DIR=" + run.string()});
        ASSERT_TRUE(serve.initialized());
        serve.finish(); // the server's end waits for the sweep it scheduled
    }

    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(export_));
    EXPECT_TRUE(fs::exists(fresh / "take.mid"));
    EXPECT_TRUE(fs::exists(foreign / "take.mid"));
    EXPECT_TRUE(fs::is_regular_file(regular));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(target.path()));
    EXPECT_TRUE(fs::exists(privateDirectory / ("corvane-orphan-sweep-" + uid + ".marker")));
    if (legacyWritable) {
        EXPECT_FALSE(fs::exists(oldMid));
        EXPECT_TRUE(fs::exists(youngMid));
        EXPECT_TRUE(fs::exists(oldText));
    }
    for (const auto& file : {oldMid, youngMid, oldText})
        fs::remove(file, error);
}

} // namespace
} // namespace corvane::test
