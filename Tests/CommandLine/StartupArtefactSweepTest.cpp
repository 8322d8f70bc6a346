/*
 * Checks that a marker file limits how often a sweep runs, and that the directory meant for it is
 * accepted only when private. The marker tests put something, or nothing, at a path in a temporary
 * directory, claim it, and look at the answer and at what is left there. Ages are reckoned from a
 * fixed clock, except in the scheduling test, which needs real time. The last test points
 * XDG_RUNTIME_DIR at its own directory and afterwards puts the old value back.
 */
#include "Corvane/Server/CommandLine/StartupArtefactSweep.hpp"
#include "TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <utime.h>

using namespace corvane;
using corvane::testing::TempDirectory;
using namespace std::chrono;

namespace {

struct SweepFixture : ::testing::Test {
    TempDirectory tmp;
    std::filesystem::path marker = tmp.path() / "corvane-orphan-sweep-1000.marker";
    system_clock::time_point now = system_clock::time_point(seconds(1'800'000'000));

    // Leaves the marker at 0644, so a later 0600 shows that the claim replaced it or tightened its
    // mode.
    void makeMarker(system_clock::time_point modified) {
        std::ofstream(marker).close();
        ::chmod(marker.c_str(), 0644);
        struct utimbuf times{system_clock::to_time_t(modified), system_clock::to_time_t(modified)};
        ASSERT_EQ(::utime(marker.c_str(), &times), 0);
    }
    time_t mtime() {
        struct stat st{};
        EXPECT_EQ(::lstat(marker.c_str(), &st), 0);
        return st.st_mtime;
    }
    // lstat looks at the item itself, so a symbolic link fails here even when its target is a
    // private regular file.
    bool isPrivateRegularFile() {
        struct stat st{};
        return ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0777) == 0600;
    }
};

} // namespace

TEST_F(SweepFixture, NoMarkerCreatesAPrivateOne) {
    EXPECT_TRUE(claimOrphanSweepMarker(now, marker));
    EXPECT_TRUE(isPrivateRegularFile());
}

// A marker is due from exactly one hour on: 3599 seconds refuses, 3600 claims. One dated in the
// future is due too; otherwise a clock set back would hold sweeps off until time caught up.
TEST_F(SweepFixture, MarkerAgeDecides) {
    struct Case {
        const char* what;
        system_clock::duration age;
        bool due;
    };
    const Case cases[] = {
        {"ten minutes old", minutes(10), false},
        {"just made", seconds(0), false},
        {"59:59 old", seconds(3599), false},
        {"61 minutes old", minutes(61), true},
        {"exactly an hour", seconds(3600), true},
        {"in the future", -minutes(5), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeMarker(now - c.age);
        auto before = mtime();
        EXPECT_EQ(claimOrphanSweepMarker(now, marker), c.due);
        if (c.due) {
            EXPECT_TRUE(isPrivateRegularFile());
            EXPECT_NE(mtime(), before);
        } else {
            // A refusal must leave the time alone, or frequent starts would keep pushing the next
            // sweep off.
            EXPECT_EQ(mtime(), before);
        }
        std::filesystem::remove(marker);
    }
    makeMarker(now - minutes(2));
    EXPECT_TRUE(claimOrphanSweepMarker(now, marker, seconds(60))); // a shorter interval
}

TEST_F(SweepFixture, OddItemsAreRemovedNotFollowed) {
    // A directory with something in it needs a recursive removal; a plain remove would fail.
    std::filesystem::create_directories(marker / "inside");
    EXPECT_TRUE(claimOrphanSweepMarker(now, marker));
    EXPECT_TRUE(isPrivateRegularFile());
    std::filesystem::remove(marker);

    auto target = tmp.path() / "target";
    std::ofstream(target) << "keep";
    std::filesystem::create_symlink(target, marker);
    EXPECT_TRUE(claimOrphanSweepMarker(now, marker));
    EXPECT_TRUE(isPrivateRegularFile());
    std::ifstream in(target);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "keep");
}

TEST_F(SweepFixture, UnremovableItemMeansNoSweep) {
    if (::geteuid() == 0) GTEST_SKIP() << "root can remove anything";
    std::filesystem::create_directories(marker / "inside");
    // Without write permission on the directory that holds it, f cannot be unlinked. The mode is
    // put back afterwards because TempDirectory's destructor restores only its top directory
    // before removing the tree.
    std::ofstream(marker / "inside" / "f").close();
    ::chmod((marker / "inside").c_str(), 0500);
    EXPECT_FALSE(claimOrphanSweepMarker(now, marker));
    ::chmod((marker / "inside").c_str(), 0700);
}

TEST_F(SweepFixture, UnwritableDirectoryMeansNoSweep) {
    EXPECT_FALSE(claimOrphanSweepMarker(now, tmp.path() / "missing" / "marker"));
}

TEST_F(SweepFixture, ScheduleSubmitsOnlyWhenClaimed) {
    now = system_clock::now(); // the marker gets the real file-system time
    int submitted = 0, ran = 0;
    // The submit hook runs the work inline, so both counters are final when the call returns. The
    // clock hook holds now by reference and follows later changes to it.
    OrphanSweepRuntime runtime{[&] { return now; }, [&] { return std::optional(marker); },
                               [&](std::function<void()> work) {
                                   ++submitted;
                                   work();
                               }};
    scheduleOrphanSweep([&] { ++ran; }, runtime);
    scheduleOrphanSweep([&] { ++ran; }, runtime);
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(ran, 1);
    runtime.markerURL = [] { return std::optional<std::filesystem::path>(); };
    // Two hours on, the marker would be due again, so only the missing path can stop this call.
    now += hours(2);
    scheduleOrphanSweep([&] { ++ran; }, runtime);
    EXPECT_EQ(ran, 1);
}

TEST(PrivateTemporaryDirectory, IsPrivateAndRefusesForeignOrOpenDirectories) {
    TempDirectory tmp;
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv may invalidate the pointer from getenv; after that, saved only tells
    // whether the variable was set.
    std::string savedValue = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", tmp.path().c_str(), 1);
    auto dir = privateTemporaryDirectory();
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, tmp.path() / "corvane");
    struct stat st{};
    ASSERT_EQ(::lstat(dir->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto marker = orphanSweepMarkerURL();
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->filename(), "corvane-orphan-sweep-" + std::to_string(::getuid()) + ".marker");

    ::chmod(dir->c_str(), 0755);
    EXPECT_FALSE(privateTemporaryDirectory());
    std::filesystem::remove(*dir);
    // The link leads to a directory mkdtemp made with mode 0700 for this user, so being a link is
    // the ground for refusal.
    std::filesystem::create_directory_symlink(tmp.path(), *dir);
    EXPECT_FALSE(privateTemporaryDirectory());
    EXPECT_FALSE(orphanSweepMarkerURL());
    if (saved) ::setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
}
