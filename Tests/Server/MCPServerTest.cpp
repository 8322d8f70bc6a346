/*
 * Checks how the server answers single JSON-RPC frames and one whole served session, all inside
 * the test process. Most tests pass a line to handleFrameForTesting on the fixture's server and
 * compare the parsed answer; where the spelling of a number, an escape or stored bytes matters,
 * they compare the raw text instead. The last test calls serve on an in-memory transport while a
 * second thread watches what has been sent. Handlers are looked up by method name, so one must be
 * registered before the frame that names it, and registering the name again replaces it.
 */
#include "Corvane/Server/MCP/MCPServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <stdexcept>

namespace corvane::mcp {
namespace {

using json = nlohmann::json;

// The three handlers stand for three outcomes: a result, a refusal chosen by the handler, and a
// result that cannot be written as JSON.
class MCPServerTest : public ::testing::Test {
  protected:
    MCPServerTest() : server({"corvane", "3.18.0"}, json{{"tools", {{"listChanged", false}}}}) {
        server.setRequestHandler("echo", [](const json& params, RequestCancellation&) -> MCPServer::Result {
            return json{{"got", params}};
        });
        server.setRequestHandler("refuse", [](const json&, RequestCancellation&) -> MCPServer::Result {
            return std::unexpected(MCPError::invalidParams("Unknown tool: x"));
        });
        // JSON has no NaN, and nlohmann's own dump would quietly write null for it. The error
        // table below expects -32603 instead, so the client never takes null for a real value.
        server.setRequestHandler("nan", [](const json&, RequestCancellation&) -> MCPServer::Result {
            return json{{"value", std::nan("")}};
        });
    }
    // An empty optional means the server chose not to answer, as for notifications. A reply that
    // is not valid JSON makes json::parse throw, which fails the test.
    std::optional<json> answer(const std::string& line) {
        auto reply = server.handleFrameForTesting({line, false});
        if (!reply)
            return std::nullopt;
        return json::parse(*reply);
    }
    MCPServer server;
};

TEST_F(MCPServerTest, InitializeNegotiatesTheProtocolVersion) {
    struct Case {
        json requested;
        std::string answered;
    };
    // A version the server knows is given back as requested. An unknown one, or null, is answered
    // with 2025-11-25 and not with an error.
    const Case cases[] = {{"2024-11-05", "2024-11-05"}, {"2025-03-26", "2025-03-26"}, {"2025-06-18", "2025-06-18"},
                          {"2025-11-25", "2025-11-25"}, {"1999-01-01", "2025-11-25"}, {nullptr, "2025-11-25"}};
    for (const auto& c : cases) {
        json request = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                        {"params", {{"protocolVersion", c.requested}, {"capabilities", json::object()}}}};
        auto reply = answer(request.dump());
        ASSERT_TRUE(reply);
        EXPECT_EQ((*reply)["result"]["protocolVersion"], c.answered);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((*reply)["result"]["serverInfo"], (json{{"name", "corvane"}, {"version", "3.18.0"}}));
        EXPECT_EQ((*reply)["result"]["capabilities"], (json{{"tools", {{"listChanged", false}}}}));
    }
}

TEST_F(MCPServerTest, ProtocolErrorsByTable) {
    struct Case {
        std::string line;
        int code;
        json id;
    };
    // The answer carries the request's id whenever it is a legal one, even if the rest of the
    // message is wrong; an object as id is not, so null takes its place. An array is refused as a
    // whole, although the ping inside it would be valid alone. An unknown method gives -32601,
    // while params that are an array give -32602.
    const Case cases[] = {
        {"{not json", -32700, nullptr},
        {"[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}]", -32600, nullptr},
        {"42", -32600, nullptr},
        {R"({"jsonrpc":"1.0","id":3,"method":"ping"})", -32600, 3},
        {R"({"jsonrpc":"2.0","id":4})", -32600, 4},
        {R"({"jsonrpc":"2.0","id":5,"method":7})", -32600, 5},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"ping"})", -32600, nullptr},
        {R"({"jsonrpc":"2.0","id":"s","method":"resources/list"})", -32601, "s"},
        {R"({"jsonrpc":"2.0","id":6,"method":"echo","params":[1]})", -32602, 6},
        {R"({"jsonrpc":"2.0","id":7,"method":"refuse"})", -32602, 7},
        {R"({"jsonrpc":"2.0","id":8,"method":"nan"})", -32603, 8},
    };
    for (const auto& c : cases) {
        auto reply = answer(c.line);
        ASSERT_TRUE(reply) << c.line;
        EXPECT_EQ((*reply)["error"]["code"], c.code) << c.line;
        EXPECT_EQ((*reply)["id"], c.id) << c.line;
        // JSON-RPC allows a result or an error in one answer, not both.
        EXPECT_FALSE(reply->contains("result"));
    }
    // The message a handler puts in its refusal reaches the client unchanged.
    EXPECT_EQ((*answer(R"({"jsonrpc":"2.0","id":7,"method":"refuse"})"))["error"]["message"], "Unknown tool: x");
    // The flag alone marks a line that was too long: the text is empty here and the answer is
    // still a parse error.
    auto oversized = server.handleFrameForTesting({"", true});
    ASSERT_TRUE(oversized);
    EXPECT_EQ(json::parse(*oversized)["error"]["code"], -32700);
}

TEST_F(MCPServerTest, PingNotificationsAndResponsesFromTheClient) {
    auto pong = answer(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    ASSERT_TRUE(pong);
    EXPECT_EQ((*pong)["result"], json::object());
    // Without an id there is nothing to answer, whether the notification is known, names a request
    // that is not running, or is unknown.
    EXPECT_FALSE(answer(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"));
    EXPECT_FALSE(answer(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":9}})"));
    EXPECT_FALSE(answer(R"({"jsonrpc":"2.0","method":"unknown/notification"})"));
    // This one has an id but carries a result, so it counts as a response and is dropped. Compare
    // id 4 in the table above, with neither method nor result, which is refused with -32600.
    EXPECT_FALSE(answer(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
}

TEST_F(MCPServerTest, IdAndNumbersSurviveUnchanged) {
    // Both integers lie above 2^53, where a double can no longer hold every integer:
    // 9007199254740993 would come back as ...992 and 12345678901234567 as ...568.
    auto raw = server.handleFrameForTesting(
        {R"({"jsonrpc":"2.0","id":9007199254740993,"method":"echo","params":{"n":12345678901234567,"f":0.1,"s":"a/b"}})",
         false});
    ASSERT_TRUE(raw);
    EXPECT_NE(raw->find("\"id\":9007199254740993"), std::string::npos) << *raw;
    EXPECT_NE(raw->find("\"n\":12345678901234567"), std::string::npos) << *raw;
    EXPECT_NE(raw->find("\"f\":0.1"), std::string::npos) << *raw;
    // The string went in as a/b and comes out with the slash escaped, which is the same value in
    // JSON.
    EXPECT_NE(raw->find("a\\/b"), std::string::npos) << *raw;
}


// A stored answer is written as stored, around the id as the client wrote it: spacing and member order
// that an encoding would change come through unchanged, the same bytes for every request. Its refusal
// and its failure are answered like any handler's, and a later handler for the method replaces it.
TEST_F(MCPServerTest, EncodedHandlersWriteTheirStoredBytes) {
    auto stored = std::make_shared<const std::string>(R"({"z": 1,"a":[true]})");
    int asked = 0;
    // The handler returns a shared pointer to constant text, so every request is answered from the
    // same string. It captures the locals by reference, which holds because it is called only
    // within this test.
    server.setEncodedRequestHandler("stored", [&](const json& params) -> MCPServer::EncodedResult {
        ++asked;
        if (params.contains("refuse"))
            return std::unexpected(MCPError::invalidParams("Invalid pagination cursor"));
        // The exception's text must stay inside the server: the expected frame for id 3 carries a
        // general message and not "internal detail".
        if (params.contains("throw"))
            throw std::runtime_error("internal detail");
        return stored;
    });
    struct Case {
        std::string line;
        std::string frame;
    };
    // The frames are compared whole, so member order counts as well: "error" stands before "id",
    // and "result" comes last.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":1,"method":"stored"})", R"({"id":1,"jsonrpc":"2.0","result":{"z": 1,"a":[true]}})"},
        {R"({"jsonrpc":"2.0","id":"a\u0062","method":"stored","params":{}})",
         R"({"id":"a\u0062","jsonrpc":"2.0","result":{"z": 1,"a":[true]}})"},
        {R"({"jsonrpc":"2.0","id":1.0,"method":"stored"})", R"({"id":1.0,"jsonrpc":"2.0","result":{"z": 1,"a":[true]}})"},
        {R"({"jsonrpc":"2.0","id":2,"method":"stored","params":{"refuse":1}})",
         R"({"error":{"code":-32602,"message":"Invalid pagination cursor"},"id":2,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"stored","params":{"throw":1}})",
         R"({"error":{"code":-32603,"message":"Internal error: the request failed unexpectedly"},"id":3,"jsonrpc":"2.0"})"},
    };
    for (const auto& c : cases) {
        auto frame = server.handleFrameForTesting({c.line, false});
        ASSERT_TRUE(frame) << c.line;
        EXPECT_EQ(*frame, c.frame) << c.line;
    }
    // One call for each of the five cases, with the refusal and the exception included.
    EXPECT_EQ(asked, 5);

    server.setRequestHandler("stored", [](const json&, RequestCancellation&) -> MCPServer::Result {
        return json{{"fresh", true}};
    });
    EXPECT_EQ(server.handleFrameForTesting({R"({"jsonrpc":"2.0","id":4,"method":"stored"})", false}),
              R"({"id":4,"jsonrpc":"2.0","result":{"fresh":true}})");
    // Still five: the replaced handler was not asked again.
    EXPECT_EQ(asked, 5);
}
// A transport fed from memory, collecting what is sent.
class ServerMemoryTransport : public MessageTransport {
  public:
    explicit ServerMemoryTransport(std::vector<std::string> lines) {
        for (auto& l : lines)
            frames.push_back({std::move(l), false});
    }
    void connect() override {}
    void disconnect() override {}
    // The frames are taken without the lock because only the serving side touches them after
    // construction. The mutex is there for sent, which the test below reads from another thread.
    std::optional<InboundFrame> receive() override {
        if (frames.empty())
            return std::nullopt;
        auto f = frames.front();
        frames.erase(frames.begin());
        return f;
    }
    std::expected<void, TransportError> send(std::string frame) override {
        std::lock_guard guard(mutex);
        sent.push_back(std::move(frame));
        return {};
    }
    std::vector<InboundFrame> frames;
    std::mutex mutex;
    // Whoever reads this while serve is running must hold the mutex.
    std::vector<std::string> sent;
};

TEST_F(MCPServerTest, ServeAnswersConcurrentHandlersBeforeReturning) {
    std::atomic<bool> release{false};
    server.setRequestHandler(
        "slow",
        [&](const json&, RequestCancellation&) -> MCPServer::Result {
            // The call cannot end by itself; it waits for the releaser thread below.
            while (!release.load())
                std::this_thread::yield();
            return json{{"done", true}};
        },
        true);
    // The slow call comes first, so the ping can be answered early only if the handler does not
    // hold up the reading loop.
    auto transport = std::make_shared<ServerMemoryTransport>(
        std::vector<std::string>{R"({"jsonrpc":"2.0","id":1,"method":"slow"})", R"({"jsonrpc":"2.0","id":2,"method":"ping"})"});
    std::atomic<bool> answeredWhileSlow{false};
    std::thread releaser([&] {
        // The ping is answered while the slow call still runs; the wait is bounded, and the slow call is
        // let go either way so that a failure cannot hang the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            // The lock is dropped at the end of each round, which lets send add its frame between
            // two looks.
            std::lock_guard guard(transport->mutex);
            if (!transport->sent.empty()) {
                answeredWhileSlow = true;
                break;
            }
        }
        release = true;
    });
    // The input ends right after the ping, while the slow call may still be running. serve has to
    // wait for that call's answer before it returns.
    ASSERT_TRUE(server.serve(transport));
    // After the join no other thread of the test uses the transport, so sent is read below without
    // the lock.
    releaser.join();
    EXPECT_TRUE(answeredWhileSlow);
    ASSERT_EQ(transport->sent.size(), 2u);
    // The answers stand in the order they were finished, not in the order of the requests.
    EXPECT_EQ(json::parse(transport->sent[0])["id"], 2);
    EXPECT_EQ(json::parse(transport->sent[1])["result"]["done"], true);
}

} // namespace
} // namespace corvane::mcp
