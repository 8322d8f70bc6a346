/*
 * Exercises the store that keeps operator approvals in a JSON file, checking both what it answers
 * and what it leaves on disk: contents, permissions and the lock file beside it. The fixture gives
 * each test its own temporary directory and passes the store a clock, a sleep and a warning sink.
 * Lock waits therefore run on virtual time and can be counted. Stores made in one test share the
 * file and that clock, which is how the contention tests set one store or descriptor against
 * another. The closing tests cover parsing of channel names and the printed list.
 */
#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Support/PlantedFifo.hpp"
#include "TempDirectory.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using corvane::testing::TempDirectory;
using nlohmann::json;
using namespace std::chrono;

namespace {

// Binary mode keeps the bytes as they are, so a test can show that a file was not rewritten.
std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Makes the parent directories first, since tests plant files before a store has created any. The
// temporary stream closes at the end of the statement, so the text is on disk before the next
// read.
void writeAll(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If stat fails, the
// zeroed struct yields mode 0. The mask drops the file type bits.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st{};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// Virtual wall clock: sleeps advance it, nothing really waits.
struct VirtualClock {
    system_clock::time_point now = system_clock::time_point(seconds(1'738'315'800)); // 2025-01-31T09:30:00Z
    milliseconds slept{0};
    int sleeps = 0;
};

// The paths are built from one another, so tmp, dir and file must stay declared in this order.
struct StoreFixture : ::testing::Test {
    TempDirectory tmp;
    std::filesystem::path dir = tmp.path() / "Library" / "Application Support" / "Corvane";
    std::filesystem::path file = dir / "operator-approvals.json";
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::vector<std::string> warnings;

    // The clock is captured as a shared pointer, but warn captures the fixture itself, so a store
    // must not outlive the test that made it.
    ManualValidationStore::Runtime runtime() {
        ManualValidationStore::Runtime r;
        auto c = clock;
        r.now = [c] { return c->now; };
        r.sleep = [c](milliseconds d) {
            c->now += d;
            c->slept += d;
            ++c->sleeps;
        };
        r.warn = [this](std::string_view m) { warnings.emplace_back(m); };
        return r;
    }
    // Each call makes a new store over the same file; what one wrote reaches the next through the
    // disk.
    ManualValidationStore store() { return ManualValidationStore(file, runtime()); }
    json fileJSON() { return json::parse(readAll(file)); }
};

} // namespace

// A missing file means no approvals and a healthy store, not a corrupt one, and asking must not
// create even the parent directory.
TEST_F(StoreFixture, QueriesWithoutFileTouchNothing) {
    auto s = store();
    EXPECT_FALSE(s.isApproved(ManualValidationChannel::midiKeyCommands));
    EXPECT_FALSE(s.isApproved(ManualValidationChannel::scripter));
    EXPECT_TRUE(s.allApprovals().empty());
    EXPECT_EQ(s.health(), ManualValidationStoreHealth::healthy());
    EXPECT_EQ(formatApprovalList(s.allApprovals()), "No manual-validation channels have been approved.");
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "Library"));
    EXPECT_TRUE(warnings.empty());
}

// Revoking something never approved still writes the file, so this is the shortest way to see the
// modes of a newly created store.
TEST_F(StoreFixture, RevokeWithoutFileCreatesPrivateEmptyStore) {
    auto s = store();
    ASSERT_TRUE(s.revoke(ManualValidationChannel::scripter));
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir.parent_path()), 0700u); // missing parents too
    EXPECT_EQ(modeOf(std::filesystem::path(file.string() + ".lock")), 0600u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(fileJSON(), json::parse(R"({"approvals":{}})"));
}

TEST_F(StoreFixture, RecordStoresTrimmedNoteKindAndReferenceDate) {
    auto s = store();
    ASSERT_TRUE(s.record(ManualValidationChannel::midiKeyCommands, std::string("  checked preset \n")));
    // A note of nothing but blanks is empty after trimming and is stored as no note key at all,
    // not as an empty string.
    ASSERT_TRUE(s.recordSkip(ManualValidationChannel::scripter, std::string("   ")));
    auto j = fileJSON();
    auto& k = j["approvals"]["MIDIKeyCommands"];
    EXPECT_EQ(k["note"], "checked preset");
    EXPECT_EQ(k["kind"], "approved");
    // Dates are written as seconds since the start of 2001 in UTC, not 1970: 1738315800 -
    // 978307200 = 760008600.
    EXPECT_DOUBLE_EQ(k["approved_at"].get<double>(), 1'738'315'800.0 - 978'307'200.0);
    EXPECT_FALSE(j["approvals"]["Scripter"].contains("note"));
    EXPECT_EQ(j["approvals"]["Scripter"]["kind"], "intentionally_skipped");
    // Sorted keys: the key-command channel first.
    auto text = readAll(file);
    EXPECT_LT(text.find("MIDIKeyCommands"), text.find("Scripter"));
    EXPECT_LT(text.find("approved_at"), text.find("\"kind\""));
}

TEST_F(StoreFixture, LaterDecisionReplacesEarlierOne) {
    auto s = store();
    ASSERT_TRUE(s.record(ManualValidationChannel::scripter, std::string("first")));
    EXPECT_TRUE(s.isApproved(ManualValidationChannel::scripter));
    // Moves time on so that the second decision's date differs from the first. Whole seconds
    // survive the trip through a JSON double exactly, which lets the dates be compared for
    // equality below.
    clock->now += seconds(60);
    ASSERT_TRUE(s.record(ManualValidationChannel::scripter, std::string("second")));
    auto all = s.allApprovals();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.at(ManualValidationChannel::scripter).note, "second");
    EXPECT_EQ(all.at(ManualValidationChannel::scripter).approvedAt, clock->now);

    // A skip replaces the approval under the same channel. It still appears in the full list, but
    // neither isApproved nor approval reports it.
    ASSERT_TRUE(s.recordSkip(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_FALSE(s.isApproved(ManualValidationChannel::scripter));
    EXPECT_FALSE(s.approval(ManualValidationChannel::scripter).has_value());
    ASSERT_EQ(s.allApprovals().size(), 1u);
    EXPECT_EQ(s.allApprovals().at(ManualValidationChannel::scripter).kind,
              ManualValidationApproval::Kind::intentionallySkipped);

    ASSERT_TRUE(s.revoke(ManualValidationChannel::scripter));
    EXPECT_TRUE(s.allApprovals().empty());
}

// An entry with a date but no kind, or a null one, counts as approved; a null note reads as no
// note.
TEST_F(StoreFixture, MissingOrNullKindReadsAsApproval) {
    writeAll(file, R"({"approvals":{"MIDIKeyCommands":{"approved_at":1.5},"Scripter":{"approved_at":2,"kind":null,"note":null}}})");
    auto s = store();
    EXPECT_TRUE(s.isApproved(ManualValidationChannel::midiKeyCommands));
    EXPECT_TRUE(s.isApproved(ManualValidationChannel::scripter));
    EXPECT_FALSE(s.allApprovals().at(ManualValidationChannel::scripter).note.has_value());
}

// An update reads the file, changes one channel and writes it back, so an entry under an unknown
// channel name has to be carried along unchanged. The listing leaves it out.
TEST_F(StoreFixture, ForeignMembersSurviveUpdatesAndAreNeverAnswered) {
    writeAll(file, R"({"approvals":{"Other":{"approved_at":12.25,"kind":"approved","note":"x"}},"extra":1})");
    auto s = store();
    ASSERT_TRUE(s.record(ManualValidationChannel::midiKeyCommands, std::nullopt));
    ASSERT_TRUE(s.revoke(ManualValidationChannel::scripter));
    auto j = fileJSON();
    EXPECT_EQ(j["approvals"]["Other"], json::parse(R"({"approved_at":12.25,"kind":"approved","note":"x"})"));
    auto all = s.allApprovals();
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(all.contains(ManualValidationChannel::midiKeyCommands));
}

TEST_F(StoreFixture, CorruptFilesAreReportedAndNeverRewritten) {
    // From text that is not JSON to valid JSON of the wrong shape: no approvals member, an entry
    // without its date, and a kind that is present but unknown. An absent kind, by contrast, is
    // accepted.
    const std::vector<std::string> corrupt = {
        "not json",
        "{}",
        R"({"approvals":{"Scripter":{"kind":"approved"}}})",
        R"({"approvals":{"Scripter":{"approved_at":1,"kind":"maybe"}}})",
    };
    for (const auto& text : corrupt) {
        SCOPED_TRACE(text);
        writeAll(file, text);
        warnings.clear();
        auto s = store();
        EXPECT_FALSE(s.isApproved(ManualValidationChannel::scripter));
        EXPECT_TRUE(s.allApprovals().empty());
        EXPECT_EQ(s.health(), ManualValidationStoreHealth::corrupt("json_decode_failed"));
        // One warning for each of the three queries above, as each reads the file afresh. The
        // count is taken before the updates, so it says nothing about theirs.
        ASSERT_EQ(warnings.size(), 3u);
        // Finding the text at position 0 means the warning starts with it; the rest depends on the
        // parse error.
        EXPECT_EQ(warnings[0].rfind("Failed to read manual validation store: ", 0), 0u);
        // An update that cannot read the old contents must fail, because writing would replace
        // whatever the operator had there.
        EXPECT_FALSE(s.record(ManualValidationChannel::scripter, std::nullopt));
        EXPECT_FALSE(s.recordSkip(ManualValidationChannel::scripter, std::nullopt));
        EXPECT_FALSE(s.revoke(ManualValidationChannel::scripter));
        EXPECT_EQ(readAll(file), text);
    }
}

// A FIFO in the file's place is an unreadable file, answered at once: the server's health and every
// channel's approval read it, and none of them may wait for a writer.
TEST_F(StoreFixture, AFifoInPlaceOfTheFileReadsAsUnreadableAtOnce) {
    corvane::testing::PlantedFifo fifo(file);
    ASSERT_TRUE(fifo.made());
    auto s = store();
    // The starting values are the opposite of what is expected, so a result that was never
    // assigned cannot pass.
    bool approved = true, updated = true;
    ManualValidationApprovals approvals{{ManualValidationChannel::scripter, {}}};
    ManualValidationStoreHealth health;
    corvane::testing::BoundedCall call([&] {
        approved = s.isApproved(ManualValidationChannel::midiKeyCommands);
        approvals = s.allApprovals();
        health = s.health();
        updated = s.record(ManualValidationChannel::scripter, std::nullopt).has_value();
    });
    // Stops the test here if the calls hang, before the results they write by reference are looked
    // at.
    ASSERT_TRUE(fifo.finishesPromptly(call));
    EXPECT_FALSE(approved);
    EXPECT_TRUE(approvals.empty());
    EXPECT_EQ(health, ManualValidationStoreHealth::corrupt("json_decode_failed"));
    EXPECT_FALSE(updated);
    // The three queries warn once each; the failed update reports through its result and adds no
    // warning.
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_EQ(warnings[0], "Failed to read manual validation store: cannot read " + file.string() + ": not a regular file");
    struct stat st{};
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the update leaves what it could not read in place";
}

TEST_F(StoreFixture, HeldLockTimesOutAfterFiveSecondsWithoutWriting) {
    auto s = store();
    // The first record also creates the lock file, which the open below relies on, as it does not
    // pass O_CREAT.
    ASSERT_TRUE(s.record(ManualValidationChannel::scripter, std::nullopt));
    auto before = readAll(file);
    int held = ::open((file.string() + ".lock").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    // A flock belongs to the open file description, so this separate open shuts the store out even
    // within one process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    auto result = s.record(ManualValidationChannel::midiKeyCommands, std::nullopt);
    ::close(held);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().posixCode, ETIMEDOUT);
    EXPECT_EQ(clock->slept, seconds(5));
    // Five seconds in 200 sleeps makes 25 ms between attempts. The clock is virtual, so the test
    // itself does not wait.
    EXPECT_EQ(clock->sleeps, 200);
    EXPECT_EQ(readAll(file), before);
}

TEST_F(StoreFixture, UpdateGoesAheadOnceTheLockIsFree) {
    auto s = store();
    ASSERT_TRUE(s.revoke(ManualValidationChannel::scripter));
    int held = ::open((file.string() + ".lock").c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The sleep is replaced by one that releases the lock during its third call. The attempt after
    // that succeeds, so exactly three sleeps are expected. The pointer refers to a local, so the
    // waiting store must not be used after this test returns.
    auto rt = runtime();
    int* heldPtr = &held;
    auto c = clock;
    rt.sleep = [c, heldPtr](milliseconds d) {
        c->now += d;
        if (++c->sleeps == 3) ::flock(*heldPtr, LOCK_UN);
    };
    ManualValidationStore waiting(file, rt);
    ASSERT_TRUE(waiting.record(ManualValidationChannel::scripter, std::nullopt));
    ::close(held);
    EXPECT_EQ(clock->sleeps, 3);
    EXPECT_TRUE(waiting.isApproved(ManualValidationChannel::scripter));
}

TEST_F(StoreFixture, ConcurrentUpdatesFromTwoStoresLoseNothing) {
    // The second store's update runs while the first holds the lock between read and write; the
    // second must wait (here: time out on the virtual clock) rather than interleave.
    auto rtA = runtime();
    // Starts as true so that the test fails if the hook never runs.
    bool secondResult = true;
    rtA.beforeSaveWhileLocked = [&] {
        // Built with a plain runtime that has no hook, so its update does not call back into this
        // one.
        ManualValidationStore other(file, runtime());
        secondResult = other.record(ManualValidationChannel::scripter, std::nullopt).has_value();
    };
    ManualValidationStore a(file, rtA);
    ASSERT_TRUE(a.record(ManualValidationChannel::midiKeyCommands, std::nullopt));
    EXPECT_FALSE(secondResult);
    // With the first update finished the lock is free. The new entry joins the one already
    // written, giving two channels and showing that neither update overwrote the other.
    ASSERT_TRUE(store().record(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_EQ(store().allApprovals().size(), 2u);
}

TEST_F(StoreFixture, ExistingDirectoryOfOtherNameKeepsItsPermissions) {
    auto other = tmp.path() / "shared";
    // The mode is set with chmod afterwards because the one given at creation depends on the
    // umask.
    std::filesystem::create_directories(other);
    ::chmod(other.c_str(), 0755);
    ManualValidationStore s(other / "approvals.json", runtime());
    ASSERT_TRUE(s.record(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_EQ(modeOf(other), 0755u);
    // The file is private even where the directory is left open to others.
    EXPECT_EQ(modeOf(other / "approvals.json"), 0600u);
    // A "Corvane" directory that exists already is hardened.
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0755);
    ASSERT_TRUE(store().record(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_EQ(modeOf(dir), 0700u);
}

TEST_F(StoreFixture, LockFileThatIsASymlinkIsRefused) {
    std::filesystem::create_directories(dir);
    auto target = tmp.path() / "elsewhere";
    // The link points to a path that does not exist. Opening the lock through it with creation
    // allowed would make that file, so its absence afterwards shows the link was not followed, and
    // the missing approvals file shows that nothing was written without a lock.
    std::filesystem::create_symlink(target, file.string() + ".lock");
    EXPECT_FALSE(store().record(ManualValidationChannel::scripter, std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(ManualValidationChannelParsing, AcceptsTheOperatorSpellings) {
    // Case, outer blanks and the separators space, hyphen and underscore make no difference, and
    // "key cmd" is accepted as a short form. The whole word must match: "midi" is too short and
    // "scripters" too long.
    const std::vector<std::pair<std::string, std::optional<ManualValidationChannel>>> cases = {
        {"MIDI_Key-Commands", ManualValidationChannel::midiKeyCommands},
        {"key cmd", ManualValidationChannel::midiKeyCommands},
        {"KEYCMD", ManualValidationChannel::midiKeyCommands},
        {"Key-Commands", ManualValidationChannel::midiKeyCommands},
        {" MIDIKeyCommands\n", ManualValidationChannel::midiKeyCommands},
        {"SCRIPTER", ManualValidationChannel::scripter},
        {"midi", std::nullopt},
        {"", std::nullopt},
        {"scripters", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseManualValidationChannel(text), expected) << text;
}

TEST(ManualValidationListing, OrdersChannelsAndShowsNotesAndKinds) {
    ManualValidationApprovals approvals;
    // The extra 700 ms must be cut off, not rounded: the list shows 09:30:00Z and not 09:30:01Z.
    auto t = system_clock::time_point(seconds(1'738'315'800)) + milliseconds(700);
    // Scripter is filled in first, yet the key-command channel is expected on the first line, so
    // the order does not come from insertion.
    approvals[ManualValidationChannel::scripter] = {t, std::nullopt, ManualValidationApproval::Kind::intentionallySkipped};
    approvals[ManualValidationChannel::midiKeyCommands] = {t, std::string("preset v2"), ManualValidationApproval::Kind::approved};
    EXPECT_EQ(formatApprovalList(approvals),
              "MIDIKeyCommands: approved at 2025-01-31T09:30:00Z \xE2\x80\x94 preset v2\n"
              "Scripter: intentionally skipped at 2025-01-31T09:30:00Z");
    // An empty note prints like a missing one. The first 50 characters are the 49 up to the end of
    // the date plus the newline, so nothing, not even the dash, may stand between them.
    approvals[ManualValidationChannel::midiKeyCommands].note = std::string();
    EXPECT_EQ(formatApprovalList(approvals).substr(0, 50), "MIDIKeyCommands: approved at 2025-01-31T09:30:00Z\n");
    EXPECT_EQ(formatApprovalList(approvals).find("\xE2\x80\x94"), std::string::npos);
}
