// goto_position through the built test executable serving its full tool set against the demo scene:
// the Go To Position dialog moves the playhead, the move is proved from the transport read back, and
// the simulated application's written state shows it. Each server gets its own private temporary
// directory, where the dialog lock and the per-run ledger directories live.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <sys/file.h>
#include <sys/stat.h>

namespace {

using json = nlohmann::json;
using corvane::test::Serve;
namespace fs = std::filesystem;

struct GoToPositionServe : ::testing::Test {
    corvane::testing::TempDirectory home;
    fs::path runtimeDir = home.path() / "run";
    fs::path privateDir = runtimeDir / "corvane";
    GoToPositionServe() { ::mkdir(runtimeDir.c_str(), 0700); }

    std::unique_ptr<Serve> serve(const std::vector<std::string>& ignoredPresses = {}) {
        return std::make_unique<Serve>(home.path(), ignoredPresses, std::nullopt,
                                       std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtimeDir.string()});
    }
    std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        if (!fs::exists(privateDir)) return out;
        for (const auto& e : fs::directory_iterator(privateDir))
            if (e.path().filename().string().starts_with("corvane-goto-position-") &&
                e.path().filename() != "corvane-goto-position-dialog.lock")
                out.push_back(e.path());
        return out;
    }
};

TEST_F(GoToPositionServe, TheMoveIsProvedAndTheApplicationShowsTheNewPosition) {
    auto s = serve();
    ASSERT_TRUE(s->initialized());
    auto moved = s->transport("goto_position", {{"bar", 9}});
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->isError) << moved->body;
    EXPECT_EQ(moved->body["state"], "A") << moved->body;
    EXPECT_EQ(moved->body["requested"], "9.1.1.1");
    EXPECT_EQ(moved->body["observed"], "9.1.1.1");
    EXPECT_EQ(moved->body["observed_before"], "1.1.1.1");
    EXPECT_EQ(moved->body["verification_source"], "transport_state");
    EXPECT_EQ(moved->body["unobserved_position_components"], json::array());
    EXPECT_EQ(moved->body["observed_position_components"], json({"bar", "beat", "subdivision", "tick"}));
    EXPECT_EQ(moved->body["via"], "dialog");
    EXPECT_EQ(moved->body["write_attempted"], true);
    EXPECT_TRUE(moved->body.contains("observed_time_position"));
    EXPECT_TRUE(moved->body.contains("trace_id"));
    // The run took the lock in the private directory and removed its own ledger directory.
    EXPECT_TRUE(fs::exists(privateDir / "corvane-goto-position-dialog.lock"));
    EXPECT_TRUE(leftovers().empty());
    auto state = s->finish();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["transport"]["position"], "9.1.1.1") << state["transport"];
}

// A position written with a sign or leading zeros names the same place: moving there is proved, and
// asking again answers already there without sending anything.
TEST_F(GoToPositionServe, EquivalentPositionTextsAreJudgedByTheirOneForm) {
    auto s = serve();
    ASSERT_TRUE(s->initialized());
    auto moved = s->transport("goto_position", {{"position", "+9.1.1.1"}});
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->isError) << moved->body;
    EXPECT_EQ(moved->body["state"], "A") << moved->body;
    EXPECT_EQ(moved->body["requested"], "+9.1.1.1");
    EXPECT_EQ(moved->body["observed"], "9.1.1.1");
    auto again = s->transport("goto_position", {{"position", "09.1.1.1"}});
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->isError) << again->body;
    EXPECT_EQ(again->body["state"], "A") << again->body;
    EXPECT_EQ(again->body["unchanged"], true);
    EXPECT_EQ(again->body["write_attempted"], false);
    EXPECT_EQ(again->body["operation"], "transport.goto_position");
    EXPECT_EQ(s->finish()["transport"]["position"], "9.1.1.1");
}

TEST_F(GoToPositionServe, AlreadyThereSendsNothing) {
    auto s = serve();
    ASSERT_TRUE(s->initialized());
    auto there = s->transport("goto_position", {{"position", "1.1.1.1"}});
    ASSERT_TRUE(there);
    EXPECT_FALSE(there->isError) << there->body;
    EXPECT_EQ(there->body["state"], "A") << there->body;
    EXPECT_EQ(there->body["unchanged"], true);
    EXPECT_EQ(there->body["write_attempted"], false);
    EXPECT_EQ(there->body["observed"], "1.1.1.1");
    // No dialog run: the lock file was never even created.
    EXPECT_FALSE(fs::exists(privateDir / "corvane-goto-position-dialog.lock"));
    EXPECT_EQ(s->finish()["transport"]["position"], "1.1.1.1");
}

// The dialog closes on Return without moving the playhead: the read-back refuses the verdict.
TEST_F(GoToPositionServe, ADialogThatIgnoresTheEntryIsNeverProved) {
    auto s = serve({"gotoposition"});
    ASSERT_TRUE(s->initialized());
    auto moved = s->transport("goto_position", {{"bar", 9}});
    ASSERT_TRUE(moved);
    EXPECT_TRUE(moved->isError) << moved->body;
    EXPECT_NE(moved->body["state"], "A") << moved->body;
    EXPECT_EQ(moved->body["observed"], "1.1.1.1");
    EXPECT_EQ(s->finish()["transport"]["position"], "1.1.1.1");
}

// Another process holds the dialog lock: refused at once, nothing typed, no other route tried.
TEST_F(GoToPositionServe, ALockHeldByAnotherProcessRefusesAtOnce) {
    ASSERT_EQ(::mkdir(privateDir.c_str(), 0700), 0);
    const fs::path lockPath = privateDir / "corvane-goto-position-dialog.lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto s = serve();
    ASSERT_TRUE(s->initialized());
    auto refused = s->transport("goto_position", {{"bar", 9}});
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->isError) << refused->body;
    EXPECT_EQ(refused->body["error"], "mutating_operation_in_progress") << refused->body;
    EXPECT_EQ(refused->body["write_attempted"], false);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(s->finish()["transport"]["position"], "1.1.1.1");
    ::close(fd);
}

// The private temporary directory is open to others, so the lock cannot live there: the refusal
// names that, says a retry will not help, and stays the same on the next call.
TEST_F(GoToPositionServe, AnUnusablePrivateDirectoryIsNamedAndNotRetryable) {
    ASSERT_EQ(::mkdir(privateDir.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(privateDir.c_str(), 0755), 0);
    auto s = serve();
    ASSERT_TRUE(s->initialized());
    for (int call = 0; call < 2; ++call) {
        auto refused = s->transport("goto_position", {{"bar", 9}});
        ASSERT_TRUE(refused);
        EXPECT_TRUE(refused->isError) << refused->body;
        EXPECT_EQ(refused->body["error"], "unsupported_state") << refused->body;
        EXPECT_EQ(refused->body["safe_to_retry"], false) << refused->body;
        EXPECT_EQ(refused->body["write_attempted"], false) << refused->body;
        EXPECT_NE(refused->body["hint"].get<std::string>().find("accessible to other users"), std::string::npos)
            << refused->body;
    }
    EXPECT_FALSE(fs::exists(privateDir / "corvane-goto-position-dialog.lock"));
    EXPECT_EQ(s->finish()["transport"]["position"], "1.1.1.1");
}

} // namespace
