// The approval store holds no lock of its own while an update waits for the file lock (up to five
// seconds of sleeps) or runs its hook between read and write: the channels' health checks query the
// same store meanwhile and must be answered at once, from the file as it stands.

#include "Corvane/Core/Host/ManualValidationStore.hpp"
#include "Support/BoundedCall.hpp"
#include "TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace corvane;
using corvane::testing::BoundedCall;
using corvane::testing::TempDirectory;
using namespace std::chrono;

TEST(ManualValidationStoreActor, QueriesAreAnsweredWhileAnUpdateWaitsOrRunsItsHook) {
    enum class CallOut { lockWait, hook };
    struct Case {
        const char* name;
        CallOut callOut;
        bool updateSucceeds;
    };
    const std::vector<Case> cases{{"lock wait", CallOut::lockWait, false}, {"hook", CallOut::hook, true}};
    for (const auto& c : cases) {
        TempDirectory tmp;
        const auto file = tmp.path() / "Corvane" / "operator-approvals.json";
        ASSERT_TRUE(ManualValidationStore(file).record(ManualValidationChannel::scripter, std::string("checked")));

        std::optional<ManualValidationStore> store;
        std::vector<BoundedCall> calls;
        int callOuts = 0, blocked = 0;
        // Another caller's queries, made from inside the call-out.
        auto during = [&] {
            ++callOuts;
            auto& call = calls.emplace_back([&store] {
                EXPECT_TRUE(store->isApproved(ManualValidationChannel::scripter));
                EXPECT_EQ(store->allApprovals().size(), 1u);
                EXPECT_TRUE(store->health().ok);
            });
            if (!call.finishedWithin()) ++blocked;
        };

        auto now = std::make_shared<system_clock::time_point>(system_clock::time_point(seconds(1'738'315'800)));
        ManualValidationStore::Runtime runtime;
        runtime.now = [now] { return *now; };
        runtime.sleep = [&, now](milliseconds d) {
            *now += d;
            if (c.callOut == CallOut::lockWait && callOuts == 0) during();
        };
        if (c.callOut == CallOut::hook) runtime.beforeSaveWhileLocked = during;
        runtime.warn = [](std::string_view) {};
        store.emplace(file, runtime);

        // For the lock wait, another process holds the file lock until the update gives up.
        int held = -1;
        if (c.callOut == CallOut::lockWait) {
            held = ::open((file.string() + ".lock").c_str(), O_RDWR);
            ASSERT_GE(held, 0);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        auto updated = store->record(ManualValidationChannel::midiKeyCommands, std::nullopt);
        if (held >= 0) ::close(held);

        EXPECT_EQ(updated.has_value(), c.updateSucceeds) << c.name;
        EXPECT_EQ(callOuts, 1) << c.name;
        EXPECT_EQ(blocked, 0) << "a query waited behind the store's " << c.name;
        calls.clear(); // joined while the store still stands
    }
}
