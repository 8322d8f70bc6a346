// Endpoint ownership: lock files (0600, held across processes, released once), the census, the
// stable unique IDs, and the port manager's creation rules on the in-process bus.

#include "MIDI/MIDITestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace corvane;
using Lock = VirtualMIDIEndpointOwnershipLock;

namespace {

// 0 when a forked process found the lock held, 1 when it got it, 2 otherwise.
int lockFromAnotherProcess(const std::string& dir, const std::string& file) {
    // A second process is needed to show that the lock holds beyond this one. The child opens the
    // lock file afresh by its path and so competes for it, instead of using the lock object it
    // inherited.
    pid_t pid = ::fork();
    // The child leaves through _exit, which skips exit handlers and static destructors. It must
    // not carry on into the rest of the test run that it was copied from.
    if (pid == 0) {
        auto got = Lock::openLockFileIn(dir, file);
        ::_exit(std::holds_alternative<Lock::Held>(got) ? 0 : std::holds_alternative<Lock::Acquired>(got) ? 1 : 2);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The child's answer travels in its exit code, which has to be unpacked from the wait status.
    return WEXITSTATUS(status);
}

TEST(OwnershipLockTest, LockFilesArePrivateAndHeldAgainstOtherProcessesUntilReleased) {
    miditest::LockDirectory dir;
    auto got = Lock::openLockFileIn(dir.path.string(), "x.lock");
    ASSERT_TRUE(std::holds_alternative<Lock::Acquired>(got));
    struct stat st {};
    ASSERT_EQ(::stat((dir.path / "x.lock").c_str(), &st), 0);
    // st_mode also carries the file type, so it is masked down to the permission bits before the
    // comparison.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The lock is still held through 'got', so the other process must find it taken.
    EXPECT_EQ(lockFromAnotherProcess(dir.path.string(), "x.lock"), 0);
    // This is a second handle on the same lock, and 'got' keeps the first. Nothing is destroyed
    // before the next checks, so it is the explicit release that lets the other process in.
    auto lock = std::get<Lock::Acquired>(got).lock;
    lock->release();
    lock->release(); // a second release does nothing
    EXPECT_EQ(lockFromAnotherProcess(dir.path.string(), "x.lock"), 1);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "x.lock")); // never deleted
}

TEST(OwnershipLockTest, AMissingDirectoryIsUnavailableWithItsErrno) {
    auto got = Lock::openLockFileIn("/nonexistent-corvane-dir", "x.lock");
    // A file that cannot be opened is a third outcome, apart from a lock that someone else holds,
    // and its reason carries the errno as a number.
    ASSERT_TRUE(std::holds_alternative<Lock::Unavailable>(got));
    EXPECT_EQ(std::get<Lock::Unavailable>(got).reason,
              "could not create virtual MIDI ownership lock file (errno " + std::to_string(ENOENT) + ")");
}

TEST(OwnershipLockTest, TheGroupAnswerIsKeptAndCreationsOfOneProcessTakeTurns) {
    int groupAttempts = 0, releases = 0;
    // The first closure counts its calls and answers that the lock is held. Two acquisitions must
    // give that answer while asking once, which shows that the group remembers it.
    Lock::ProcessGroup held([&] { ++groupAttempts; return Lock::Acquisition{Lock::Held{}}; },
                            [] { return Lock::Acquisition{Lock::Held{}}; });
    EXPECT_TRUE(std::holds_alternative<Lock::Held>(held.acquire()));
    EXPECT_TRUE(std::holds_alternative<Lock::Held>(held.acquire()));
    EXPECT_EQ(groupAttempts, 1);

    // The lock handed out here has a release action that only counts, so the turn-taking inside
    // one process can be tested without any file.
    auto acquired = [&] { return Lock::Acquisition{Lock::Acquired{std::make_shared<Lock>([&] { ++releases; })}}; };
    Lock::ProcessGroup group(acquired, acquired);
    auto first = std::get<Lock::Acquired>(group.acquire()).lock;
    // The flag is written by one thread while the other reads it, so it has to be atomic.
    std::atomic<bool> secondIn{false};
    std::thread second([&] {
        // This call must block for as long as the first lock is held, and return once that lock is
        // released.
        auto lock = std::get<Lock::Acquired>(group.acquire()).lock;
        secondIn = true;
        lock->release();
    });
    // The pause gives the second thread time to reach its acquire. A thread that is slow to start
    // cannot make the next check fail, because the flag is then still false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(secondIn);
    first->release();
    // The join comes before the last checks because both threads change the plain counter
    // 'releases'. After it, the second thread's increment is visible here.
    second.join();
    EXPECT_TRUE(secondIn);
    EXPECT_EQ(releases, 2);
}

TEST(CensusTest, CountsForeignAndOwnEndpointsAndRoundTripsItsJSON) {
    miditest::BusWorld world;
    auto runtime = world.endpointRuntime();
    // A name that no endpoint bears is a successful observation of zero, not an unknown census.
    EXPECT_EQ(runtime.census("Keys"), VirtualMIDIEndpointCensus::observed(0, false));
    auto client = world.bus->clientCreate("c", nullptr);
    ASSERT_TRUE(client);
    auto a = world.bus->sourceCreate(*client, "Keys");
    auto b = world.bus->destinationCreate(*client, "Keys", platform::MIDIProtocol::midi1, nullptr);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    // The endpoints were created directly on the bus, so the test itself enters them in the set of
    // those owned by this process. Without that they would count as foreign.
    world.ownership->insert(*a);
    world.ownership->insert(*b);
    EXPECT_EQ(runtime.census("Keys"), VirtualMIDIEndpointCensus::observed(2, false));
    // The destination still exists on the bus and is merely no longer ours. The count therefore
    // stays at 2 while the foreign flag turns true.
    world.ownership->remove(*b);
    auto census = runtime.census("Keys");
    EXPECT_TRUE(census.hasForeignConflict());
    // The text can be compared as it stands because nlohmann::json keeps object keys sorted by
    // default.
    EXPECT_EQ(census.toJSON().dump(), R"({"endpoint_count":2,"has_foreign_endpoint":true,"state":"observed"})");
    EXPECT_EQ(VirtualMIDIEndpointCensus::fromJSON(census.toJSON()), census);
    auto unobserved = VirtualMIDIEndpointCensus::fromJSON(nlohmann::json{{"state", "unknown"}});
    ASSERT_TRUE(unobserved);
    EXPECT_EQ(unobserved->reason, "CoreMIDI endpoint census was not observed");
    EXPECT_FALSE(VirtualMIDIEndpointCensus::fromJSON(nlohmann::json{{"state", "maybe"}}));
}

// The census over a catalog of closures: what each read answers, and the census it makes.
TEST(CensusTest, ReadsTheWholeCatalogAndComparesNamesCanonically) {
    using C = VirtualMIDIEndpointCensus;
    // One entry of the made-up catalog; 'own' decides whether its reference is entered in the
    // process ownership.
    struct Endpoint {
        platform::MIDIEndpointRef ref;
        std::optional<std::string> name; // none: the name read fails
        bool own;
    };
    struct Case {
        const char* label;
        std::optional<std::vector<Endpoint>> catalog; // none: the catalog read fails
        C census;
    };
    // Both spell the same word. The first uses one code point for the accented letter, the second
    // an e followed by a combining accent, so their bytes differ although they are canonically
    // equal.
    const std::string nfc = "Caf\u00e9", nfd = "Cafe\u0301";
    // The census is always asked for the composed spelling. Canonical equality does not fold case,
    // so the lower-case name is not counted. One unreadable name makes the whole census unknown,
    // even with two matches beside it, since a complete count can no longer be given.
    const std::vector<Case> cases = {
        {"the catalog unreadable", std::nullopt, C::unknown("catalog probe failed")},
        {"no endpoints at all", std::vector<Endpoint>{}, C::observed(0, false)},
        {"other names only", std::vector<Endpoint>{{1, "Other", false}, {2, "caf\u00e9", false}}, C::observed(0, false)},
        {"two own", std::vector<Endpoint>{{1, nfc, true}, {2, "Other", false}, {3, nfc, true}}, C::observed(2, false)},
        {"one of them foreign", std::vector<Endpoint>{{1, nfc, true}, {3, nfc, false}}, C::observed(2, true)},
        {"canonically equal names count", std::vector<Endpoint>{{1, nfd, true}, {2, nfc, false}}, C::observed(2, true)},
        {"a failed name read of another endpoint",
         std::vector<Endpoint>{{1, nfc, true}, {7, std::nullopt, false}, {3, nfc, true}},
         C::unknown("no name for 7")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto ownership = std::make_shared<VirtualMIDIEndpointProcessOwnership>();
        std::map<platform::MIDIEndpointRef, std::optional<std::string>> names;
        std::vector<platform::MIDIEndpointRef> refs;
        if (c.catalog)
            for (const auto& e : *c.catalog) {
                refs.push_back(e.ref);
                names[e.ref] = e.name;
                if (e.own) ownership->insert(e.ref);
            }
        VirtualMIDIEndpointRuntime runtime;
        // The closures refer to locals of this loop pass, and the runtime that holds them ends
        // with the same pass. Either a value or a reason is returned, and the reason is what the
        // unknown census must repeat.
        runtime.allEndpoints = [&]() -> VirtualMIDIEndpointRuntime::CatalogRead {
            if (!c.catalog) return {std::nullopt, "catalog probe failed"};
            return {refs, {}};
        };
        runtime.endpointName = [&](platform::MIDIEndpointRef ref) -> VirtualMIDIEndpointRuntime::NameRead {
            // Reference 7 is stored with an empty name, so its read fails with "no name for 7".
            if (auto name = names[ref]) return {*name, {}};
            return {std::nullopt, "no name for " + std::to_string(ref)};
        };
        runtime.processOwnership = ownership;
        auto census = runtime.census(nfc);
        EXPECT_EQ(census, c.census);
        // A conflict needs both an observed state and a flag that is true. Comparing with an
        // optional makes an absent flag count as no conflict.
        EXPECT_EQ(census.hasForeignConflict(), c.census.state == VirtualMIDIEndpointCensusState::observed &&
                                                   c.census.hasForeignEndpoint == std::optional<bool>(true));
        // What the census writes reads back as the same census.
        auto again = C::fromJSON(census.toJSON());
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(*again, census);
    }
}

TEST(CensusTest, DecodesByStateAndTheKeysPresent) {
    using C = VirtualMIDIEndpointCensus;
    using S = VirtualMIDIEndpointCensusState;
    const std::string unobserved = "CoreMIDI endpoint census was not observed";
    struct Case {
        const char* json;
        std::optional<C> census; // nothing: the decoding fails
    };
    // A null key counts as absent, so a null flag beside a count of 2 still gives unknown. An
    // empty reason is kept, while a null or missing one gets the default. A reason of the wrong
    // type fails for the unknown state but is ignored for the observed one, where reasons are
    // dropped. The count 18446744073709551615 is 2^64 - 1 and does not fit a signed 64-bit
    // integer, so it fails where -1 passes.
    const std::vector<Case> cases = {
        // No state: both the count and the flag make it observed, either alone does not.
        {R"({"endpoint_count":2,"has_foreign_endpoint":false})", C::observed(2, false)},
        {R"({"endpoint_count":2,"has_foreign_endpoint":true,"reason":"old"})", C::observed(2, true)},
        {R"({"endpoint_count":2})", C::unknown(unobserved)},
        {R"({"has_foreign_endpoint":true,"reason":"gone"})", C::unknown("gone")},
        {R"({})", C::unknown(unobserved)},
        {R"({"endpoint_count":null,"has_foreign_endpoint":false,"state":null})", C::unknown(unobserved)},
        // Observed: count and flag as read, a reason dropped.
        {R"({"state":"observed","endpoint_count":1,"has_foreign_endpoint":false,"reason":"stale"})",
         C::observed(1, false)},
        {R"({"state":"observed","reason":7})", C{S::observed, std::nullopt, std::nullopt, std::nullopt}},
        {R"({"state":"observed","endpoint_count":3})", C{S::observed, 3, std::nullopt, std::nullopt}},
        // Unknown: never a count or a flag, always a reason.
        {R"({"state":"unknown","endpoint_count":2,"has_foreign_endpoint":false})", C::unknown(unobserved)},
        {R"({"state":"unknown","reason":"probe failed"})", C::unknown("probe failed")},
        // Wrong types and states fail.
        {R"({"state":"maybe"})", std::nullopt},
        {R"({"state":1})", std::nullopt},
        {R"({"endpoint_count":"2","has_foreign_endpoint":false})", std::nullopt},
        {R"({"endpoint_count":1.5,"has_foreign_endpoint":false})", std::nullopt},
        {R"({"endpoint_count":2,"has_foreign_endpoint":"no"})", std::nullopt},
        {R"({"state":"unknown","reason":false})", std::nullopt},
        {R"([])", std::nullopt},
        // More types and texts: the count is a signed 64-bit integer, the state's text exact.
        {R"({"endpoint_count":-1,"has_foreign_endpoint":false})", C::observed(-1, false)},
        {R"({"endpoint_count":true,"has_foreign_endpoint":false})", std::nullopt},
        {R"({"endpoint_count":18446744073709551615,"has_foreign_endpoint":false})", std::nullopt},
        {R"({"endpoint_count":2,"has_foreign_endpoint":0})", std::nullopt},
        {R"({"endpoint_count":2,"has_foreign_endpoint":null})", C::unknown(unobserved)},
        {R"({"state":"Observed","endpoint_count":2,"has_foreign_endpoint":false})", std::nullopt},
        {R"({"state":"","endpoint_count":2,"has_foreign_endpoint":false})", std::nullopt},
        {R"({"state":"unknown","reason":null})", C::unknown(unobserved)},
        {R"({"state":"unknown","reason":""})", C::unknown("")},
        {R"("observed")", std::nullopt},
    };
    for (const auto& c : cases) {
        auto decoded = C::fromJSON(nlohmann::json::parse(c.json));
        // A row without a census expects an error, and there is then no value to compare.
        if (!c.census) {
            EXPECT_FALSE(decoded) << c.json;
            continue;
        }
        ASSERT_TRUE(decoded) << c.json << ": " << decoded.error();
        EXPECT_EQ(*decoded, *c.census) << c.json;
    }
}

TEST(CensusTest, WritesOnlyTheKeysOfItsState) {
    using C = VirtualMIDIEndpointCensus;
    using S = VirtualMIDIEndpointCensusState;
    struct Case {
        C census;
        const char* json;
    };
    // The rows fill in fields that do not belong to their state, such as a reason on an observed
    // census or a count on an unknown one. Those must not be written, and an absent field leaves
    // out its key instead of writing null.
    const std::vector<Case> cases = {
        {C::observed(2, false), R"({"endpoint_count":2,"has_foreign_endpoint":false,"state":"observed"})"},
        {C{S::observed, 2, false, "stale"}, R"({"endpoint_count":2,"has_foreign_endpoint":false,"state":"observed"})"},
        {C{S::observed, std::nullopt, true, std::nullopt}, R"({"has_foreign_endpoint":true,"state":"observed"})"},
        {C::unknown("probe failed"), R"({"reason":"probe failed","state":"unknown"})"},
        {C{S::unknown, 4, true, std::nullopt}, R"({"state":"unknown"})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.census.toJSON(), nlohmann::json::parse(c.json)) << c.json;
        // What was written reads back as written (an unknown census without a reason gains the default).
        auto again = C::fromJSON(c.census.toJSON());
        ASSERT_TRUE(again) << c.json;
        if (c.census.state == S::observed || c.census.reason) {
            EXPECT_EQ(again->toJSON(), c.census.toJSON()) << c.json;
        }
    }
}

TEST(CensusTest, StableUniqueIDsDependOnNameAndKindOnly) {
    // The same name is used for both kinds, so the inequality below can come from the kind alone.
    auto s = VirtualMIDIEndpointRuntime::stableUniqueID("Corvane-MCU-Internal", VirtualMIDIEndpointKind::source);
    auto d = VirtualMIDIEndpointRuntime::stableUniqueID("Corvane-MCU-Internal", VirtualMIDIEndpointKind::destination);
    EXPECT_NE(s, d);
    EXPECT_GT(s, 0);
    EXPECT_EQ(s, VirtualMIDIEndpointRuntime::stableUniqueID("Corvane-MCU-Internal", VirtualMIDIEndpointKind::source));
    // FNV-1a of "Corvane\u{1F}source\u{1F}A" with the six-character separators, low 31 bits.
    std::uint32_t h = 0x811C9DC5u;
    // Each byte is mixed in by xor first and multiplication second, the order that makes it
    // FNV-1a. The 32-bit unsigned product wraps around by design.
    for (unsigned char c : std::string("Corvane\\u{1F}source\\u{1F}A")) h = (h ^ c) * 16777619u;
    // Clearing the top bit keeps the ID from being negative when it is stored as a signed 32-bit
    // integer.
    EXPECT_EQ(VirtualMIDIEndpointRuntime::stableUniqueID("A", VirtualMIDIEndpointKind::source),
              static_cast<std::int32_t>(h & 0x7FFFFFFF));
}

// The manager is built from the world's runtime, so the world has to be declared first. It is then
// also destroyed last, after the manager that uses it.
struct PortManagerTest : ::testing::Test {
    miditest::BusWorld world;
    MIDIPortManager manager{world.portRuntime()};
};

TEST_F(PortManagerTest, CreatesReusesAndRefusesByModeAndReservedNames) {
    EXPECT_EQ(manager.createSendOnly("X").error().description(), "MIDI port manager is not running");
    ASSERT_TRUE(manager.start());
    auto pair = manager.createBidirectional("Surface", nullptr);
    ASSERT_TRUE(pair);
    EXPECT_TRUE(pair->destination);
    // Asking again for the same name in the same mode gives back the same source. The send-only
    // request that follows shows that another mode is a conflict, not a reuse.
    EXPECT_EQ(manager.createBidirectional("Surface", nullptr)->source, pair->source);
    auto conflict = manager.createSendOnly("Surface");
    ASSERT_FALSE(conflict);
    EXPECT_EQ(conflict.error().description(), "MIDI port 'Surface' already exists as bidirectional, not send_only");
    EXPECT_EQ(manager.createCallerPort("Corvane-KeyCmd-Internal").error().kind, MIDIPortError::Kind::reservedName);
    // The loop fills the whole allowance for caller ports although "Surface" already exists, so a
    // port made by createBidirectional does not use it up. A repeated name still succeeds at the
    // limit because it needs no new port.
    for (std::size_t i = 0; i < MIDIPortManager::maxCallerPorts; ++i)
        ASSERT_TRUE(manager.createCallerPort("Port " + std::to_string(i)));
    EXPECT_TRUE(manager.createCallerPort("Port 0")); // an existing one is answered again
    EXPECT_EQ(manager.createCallerPort("One too many").error().kind, MIDIPortError::Kind::portLimitReached);
    // Stopping must take back everything the manager made: its sources, its destinations and their
    // entries in the ownership set.
    manager.stop();
    EXPECT_EQ(world.bus->numberOfSources(), 0u);
    EXPECT_EQ(world.bus->numberOfDestinations(), 0u);
    EXPECT_TRUE(world.ownership->endpoints.empty());
}

TEST_F(PortManagerTest, AForeignEndpointOrACollidingIDRefusesAndLeavesNothing) {
    ASSERT_TRUE(manager.start());
    // A second client on the same bus plays the other process. Its sources are not entered in the
    // ownership set, which is what makes them foreign.
    auto other = world.bus->clientCreate("other", nullptr);
    ASSERT_TRUE(other);
    ASSERT_TRUE(world.bus->sourceCreate(*other, "Taken"));
    auto refused = manager.createSendOnly("Taken");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description(), "MIDI port 'Taken' ownership conflict: 1 matching endpoint(s) are held by "
                                             "another process or left by a stale endpoint");
    auto squatter = world.bus->sourceCreate(*other, "Squatter");
    ASSERT_TRUE(squatter);
    // "Squatter" gets the unique ID that the name "Mine" leads to. The names differ, so the census
    // for "Mine" finds nothing and the collision of IDs is the one ground for refusal.
    world.bus->setIntegerProperty(*squatter, "uniqueID",
                                  VirtualMIDIEndpointRuntime::stableUniqueID("Mine", VirtualMIDIEndpointKind::source));
    auto collided = manager.createSendOnly("Mine");
    ASSERT_FALSE(collided);
    EXPECT_EQ(collided.error().kind, MIDIPortError::Kind::uniqueIDCollision);
    // Two sources remain, "Taken" and "Squatter". A source left over from either refused request
    // would make it three.
    EXPECT_EQ(world.bus->numberOfSources(), 2u); // the two foreign ones only
    EXPECT_TRUE(world.ownership->endpoints.empty());
}

} // namespace
