// A resource read that hangs in Logic Pro answers its timeout body on the virtual deadline clock while
// the server goes on answering other requests; a read runs read operations only.

#include "Corvane/Server/LogicProServer.hpp"

#include "ServingTestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace corvane {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// An Accessibility channel whose transport read blocks until released; it counts every operation.
class HangingChannel final : public Channel {
  public:
    ChannelID id() const override { return ChannelID::accessibility; }
    std::expected<void, ChannelStartError> start() override { return {}; }
    void stop() override {}
    ChannelResult execute(const std::string& operation, const ChannelParams&) override {
        {
            std::lock_guard lock(mutex_);
            operations_.push_back(operation);
        }
        if (operation == "transport.get_state")
            released_.wait();
        return ChannelResult::error("not scripted");
    }
    ChannelHealth healthCheck() override { return {true, std::nullopt, "ready", ChannelVerificationStatus::runtimeReady}; }
    void release() { release_.set_value(); }
    std::vector<std::string> operations() {
        std::lock_guard lock(mutex_);
        return operations_;
    }

  private:
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
    std::mutex mutex_;
    std::vector<std::string> operations_;
};

TEST(ServerResourceRead, AHungLiveReadTimesOutWhileOtherRequestsAreAnswered) {
    servertest::VirtualTime time;
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    services.resourceDeadlineRuntime = time.runtime();
    auto server = std::make_shared<LogicProServer>(LogicProServerRuntimeOverrides{}, StatePoller::Runtime{},
                                                   std::make_shared<SagaJournal>(), nullptr, false, services);
    auto channel = std::make_shared<HangingChannel>();
    server->router()->registerChannel(channel);
    server->router()->startAll(true);
    server->registerHandlers([] { return false; });
    auto& mcp = server->mcpServer();

    auto pending = std::async(std::launch::async, [&] {
        return mcp.handleFrameForTesting(
            {R"({"jsonrpc":"2.0","id":1,"method":"resources/read","params":{"uri":"logic://transport/state"}})", false});
    });
    ASSERT_TRUE(time.waitForTimers(1));
    // The read hangs in Logic Pro; the server still answers the next requests.
    auto listed = json::parse(*mcp.handleFrameForTesting({R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", false}));
    EXPECT_TRUE(listed["result"]["tools"].is_array());
    auto called = json::parse(*mcp.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"logic_midi","arguments":{"command":"list_ports"}}})",
         false}));
    EXPECT_TRUE(called.contains("result"));
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);

    time.advance(25s);
    auto answer = pending.get();
    channel->release();
    ASSERT_TRUE(answer);
    auto item = json::parse(*answer)["result"]["contents"][0];
    EXPECT_EQ(item["uri"], "logic://transport/state");
    auto body = json::parse(item["text"].get<std::string>());
    EXPECT_EQ(body["error"], "operation_timeout");
    EXPECT_EQ(body["timeout_sec"], 25.0);
    EXPECT_TRUE(time.waitForWorkers());
    // Nothing but reads reached Logic Pro.
    for (const auto& operation : channel->operations())
        EXPECT_TRUE(operation == "transport.get_state" || operation == "transport.get_tempo") << operation;
}

// A burst of reads with a write among them, served as a client sends them: the reads take workers of
// their own and hold none while they wait, so the write is not queued behind them and answers with its
// own result, and every read answers with its contents.
TEST(ServerResourceRead, ABurstOfReadsNeitherStarvesAWriteNorGoesUnanswered) {
    auto transport = std::make_shared<servertest::QueueTransport>();
    std::atomic<int> writes{0};
    LogicProServerServices services;
    services.registryInvariantProblems = [] { return std::vector<std::string>{}; };
    services.fullToolSet = true;
    services.makeTransport = [transport] { return transport; };
    services.lookupHandler = [&](std::string_view, std::string_view,
                                 std::optional<MonotonicInstant>) -> std::optional<BoundToolHandler> {
        return [&](const json&) {
            ++writes;
            return makeToolResult(R"({"success":true,"state":"A"})", false);
        };
    };
    auto server = std::make_shared<LogicProServer>(std::nullopt, StatePoller::Runtime{}, nullptr, nullptr, false,
                                                   services);
    constexpr int reads = 300;
    for (int id = 1; id <= reads; ++id) {
        if (id == reads / 2)
            transport->push(json{{"jsonrpc", "2.0"},
                                 {"id", "write"},
                                 {"method", "tools/call"},
                                 {"params", {{"name", "logic_edit"}, {"arguments", {{"command", "undo"}}}}}}
                                .dump());
        transport->push(json{{"jsonrpc", "2.0"},
                             {"id", id},
                             {"method", "resources/read"},
                             {"params", {{"uri", "logic://tracks"}}}}
                            .dump());
    }
    std::thread serving([&] { (void)server->start(); });
    bool allAnswered = transport->waitForSent(reads + 1);
    transport->end();
    serving.join();
    ASSERT_TRUE(allAnswered) << transport->sent().size() << " of " << reads + 1 << " answered";

    std::set<json> readIDs;
    for (const auto& frame : transport->sent()) {
        auto answer = json::parse(frame);
        if (answer["id"] == "write") {
            EXPECT_EQ(answer["result"]["structuredContent"]["state"], "A") << frame;
            continue;
        }
        EXPECT_TRUE(answer["result"]["contents"].is_array()) << frame.substr(0, 300);
        readIDs.insert(answer["id"]);
    }
    EXPECT_EQ(readIDs.size(), static_cast<std::size_t>(reads));
    EXPECT_EQ(writes.load(), 1);
}

} // namespace
} // namespace corvane
