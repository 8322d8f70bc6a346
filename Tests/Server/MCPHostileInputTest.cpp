// Requests a hostile or unusual client can send: deep nesting and ids that no number type holds.

#include "Corvane/Server/MCP/MCPServer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace corvane::mcp {
namespace {

using json = nlohmann::json;

// A request whose params nest `levels` deep counting the message itself: {"params":{"x":[[...]]}}.
std::string nestedRequest(std::string_view id, std::size_t levels, bool closed = true) {
    // The message object and the params object are two of the levels, so 128 levels leave 126
    // arrays. The subtraction is unsigned, so levels must be at least 2 or the count wraps to a
    // huge value.
    std::size_t arrays = levels - 2;
    // With closed false the text stops after the last opening bracket: neither the arrays nor the
    // two objects are closed.
    return std::string(R"({"jsonrpc":"2.0","id":)") + std::string(id) + R"(,"method":"echo","params":{"x":)" +
           std::string(arrays, '[') + (closed ? std::string(arrays, ']') + "}}" : std::string());
}

// GoogleTest builds a new fixture for each test, so a handler that one test registers, such as
// "hold" below, is gone in the next.
class MCPHostileInputTest : public ::testing::Test {
  protected:
    MCPHostileInputTest() : server({"corvane", "3.18.0"}, json::object()) {
        // Handing params back under "got" lets a test see what the parser made of them.
        server.setRequestHandler("echo", [](const json& params, RequestCancellation&) -> MCPServer::Result {
            return json{{"got", params}};
        });
    }
    // A missing answer is recorded as a failure and turned into an empty string, on which
    // json::parse in the callers then throws. Only the first 200 characters of a line are printed,
    // since some lines here run to 600,000.
    std::string reply(const std::string& line) {
        auto answered = server.handleFrameForTesting({line, false});
        EXPECT_TRUE(answered) << line.substr(0, 200);
        return answered.value_or("");
    }
    MCPServer server;
};

TEST_F(MCPHostileInputTest, DeepNestingIsRefusedAsAnInvalidRequestAndServingGoesOn) {
    struct Case {
        const char* name;
        std::string line;
        int code; // 0: answered with a result
        json id;
    };
    // 128 levels is the deepest message still answered. One level more is refused, yet with the
    // request's own id, even when that id stands after the deep params. Text that never closes is
    // a parse error with a null id, although id 4 precedes the nesting. A notification that is too
    // deep is answered too, with a null id, where a well-formed one gets no answer.
    const Case cases[] = {
        {"128 levels", nestedRequest("1", 128), 0, 1},
        {"129 levels", nestedRequest("2", 129), -32600, 2},
        {"300,000 levels", nestedRequest("3", 300000), -32600, 3},
        {"300,000 levels, id after the params",
         R"({"jsonrpc":"2.0","method":"echo","params":{"x":)" + std::string(300000, '[') +
             std::string(300000, ']') + R"(},"id":"late"})",
         -32600, "late"},
        {"300,000 levels, not closed", nestedRequest("4", 300000, false), -32700, nullptr},
        {"300,000 levels at the top", std::string(300000, '[') + std::string(300000, ']'), -32600, nullptr},
        {"300,000 levels in a notification",
         R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" +
             std::string(300000, '[') + std::string(300000, ']') + "}}",
         -32600, nullptr},
    };
    // One server takes the cases in turn, so damage done by one of them shows in those after it.
    for (const auto& c : cases) {
        auto answer = json::parse(reply(c.line));
        EXPECT_EQ(answer["id"], c.id) << c.name;
        if (c.code == 0) {
            EXPECT_TRUE(answer["result"]["got"]["x"].is_array()) << c.name;
        } else {
            EXPECT_EQ(answer["error"]["code"], c.code) << c.name;
        }
        // The wording is fixed only for the depth refusal; the unclosed case ends in a parse
        // error, whose text is left open here.
        if (c.code == -32600) {
            EXPECT_EQ(answer["error"]["message"],
                      "Invalid Request: the message nests deeper than 128 levels");
        }
    }
    EXPECT_EQ(json::parse(reply(R"({"jsonrpc":"2.0","id":9,"method":"ping"})"))["result"], json::object());
}

TEST_F(MCPHostileInputTest, IdsComeBackExactlyAsWritten) {
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, and
    // 9223372036854775808 is 2^63, one more than a signed one holds. 9007199254740993 is 2^53 + 1,
    // which a double rounds to ...992. The other numbers and the escaped strings have a second
    // spelling with the same value, so decoding and encoding them again could change the text.
    const char* ids[] = {"100000000000000000000",
                         "-100000000000000000000",
                         "18446744073709551616",
                         "9223372036854775808",
                         "9007199254740993",
                         "1.0",
                         "1e2",
                         "-0",
                         "0.1",
                         "1.5E-3",
                         R"("a\/b")",
                         R"("\u00e9\n")",
                         R"("")"};
    for (std::string id : ids) {
        // Each id takes five routes through the server: a built-in method, a registered handler
        // with spaces around the id, an unknown method, a wrong protocol version, and a message
        // refused for its depth of 200.
        const std::string lines[] = {
            R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})",
            R"({"method":"echo","params":{"v":1}, "id" : )" + id + R"( ,"jsonrpc":"2.0"})",
            R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"no/such"})",
            R"({"jsonrpc":"1.0","id":)" + id + R"(,"method":"ping"})",
            nestedRequest(id, 200),
        };
        for (const auto& line : lines) {
            auto answer = reply(line);
            // The answer is searched as text because parsing it would lose the very difference
            // under test: 1e2 and 100.0 parse to the same number. The pattern relies on "jsonrpc"
            // following the id directly, in results and errors alike.
            EXPECT_NE(answer.find("\"id\":" + id + ",\"jsonrpc\":\"2.0\""), std::string::npos)
                << "id " << id << " in " << answer.substr(0, 200);
            // The id must appear as the client wrote it and still leave the whole answer valid
            // JSON.
            EXPECT_TRUE(json::accept(answer)) << answer.substr(0, 200);
        }
    }
}

TEST_F(MCPHostileInputTest, AByteOrderMarkBeforeTheMessageKeepsItsId) {
    const std::string bom = "\xEF\xBB\xBF";
    // The three lines cover a built-in method, a handler and an error answer; the last one also
    // has spaces between the mark and the message.
    const std::string lines[] = {
        bom + R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
        bom + R"({"jsonrpc":"2.0","id":"s-8","method":"echo","params":{"v":1}})",
        bom + R"(  {"jsonrpc":"2.0","id":9,"method":"no/such"})",
    };
    const json ids[] = {7, "s-8", 9};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        auto answer = json::parse(reply(lines[i]));
        EXPECT_EQ(answer["id"], ids[i]) << lines[i];
    }
    EXPECT_EQ(json::parse(reply(lines[1]))["result"]["got"]["v"], 1);
}

TEST_F(MCPHostileInputTest, LoneSurrogateEscapesAreReadAsTheReplacementCharacter) {
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* escaped; // the JSON string's text between its quotation marks
        std::string decoded;
    };
    const Case cases[] = {
        {R"(\ud83c)", replacement},
        {R"(a\ud83cb)", "a" + replacement + "b"},
        {R"(\udf89)", replacement},
        {R"(\ud83c\ud83c\udf89)", replacement + "\xF0\x9F\x8E\x89"},
        {R"(\ud83c\u0041)", replacement + "A"},
        {R"(\uDBFF\uDBFF\uDFFF)", replacement + "\xF4\x8F\xBF\xBF"}, // U+10FFFF after a lone half
        {R"(\ud83c\udf89)", "\xF0\x9F\x8E\x89"},    // a whole pair is untouched
        {R"(\\ud83c)", "\\ud83c"},                   // an escaped backslash, then plain text
        {R"(\\\ud83c)", "\\" + replacement},
    };
    for (const auto& c : cases) {
        // The text is pasted in undecoded, so the server meets the escape itself and not the
        // character it stands for.
        std::string line = std::string(R"({"jsonrpc":"2.0","id":3,"method":"echo","params":{"v":")") + c.escaped +
                           R"("}})";
        auto answer = json::parse(reply(line));
        EXPECT_EQ(answer["id"], 3) << c.escaped;
        EXPECT_EQ(answer["result"]["got"]["v"], c.decoded) << c.escaped;
    }
    // A lone half in the id itself: the answer carries the id exactly as the client wrote it.
    auto answer = reply(R"({"jsonrpc":"2.0","id":"x\ud83c","method":"ping"})");
    EXPECT_NE(answer.find(R"("id":"x\ud83c")"), std::string::npos) << answer;
}

// Serves lines from memory; input ends once all are taken, and every sent frame is kept.
class MemoryTransport : public MessageTransport {
  public:
    explicit MemoryTransport(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
    void connect() override {}
    void disconnect() override {}
    std::optional<InboundFrame> receive() override {
        std::lock_guard guard(mutex_);
        if (lines_.empty()) {
            // Set on the call after the last line was handed out, not together with that line. A
            // handler that sees it knows the serving loop has come back for more input.
            inputEnded = true;
            return std::nullopt;
        }
        InboundFrame frame{std::move(lines_.front()), false};
        lines_.pop_front();
        return frame;
    }
    std::expected<void, TransportError> send(std::string frame) override {
        std::lock_guard guard(mutex_);
        sent_.push_back(std::move(frame));
        return {};
    }
    std::vector<std::string> sent() {
        // The copy is made under the lock, so the caller can read it while further frames arrive.
        std::lock_guard guard(mutex_);
        return sent_;
    }
    // Atomic because the "hold" handler polls it without taking the mutex.
    std::atomic<bool> inputEnded{false};

  private:
    std::mutex mutex_;
    std::deque<std::string> lines_;
    std::vector<std::string> sent_;
};

TEST_F(MCPHostileInputTest, CancellationReachesOnlyTheRequestWithThatId) {
    // The handler below captures this empty pointer by reference, so it has to be set before serve
    // can start a call.
    std::shared_ptr<MemoryTransport> transport;
    // Each call runs until it is cancelled or the input has ended (by then every cancellation was read).
    server.setRequestHandler(
        "hold",
        [&](const json&, RequestCancellation& cancellation) -> MCPServer::Result {
            // This wait works only because the handler is registered with true as its last
            // argument and so runs beside the reading loop. If it held that loop up, neither the
            // cancellations nor the end of input would ever be read.
            while (!cancellation.isCancelled() && !transport->inputEnded)
                std::this_thread::yield();
            return json{{"cancelled", cancellation.isCancelled()}};
        },
        true);
    auto call = [](const std::string& id) {
        return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"hold"})";
    };
    auto cancel = [](const std::string& id) {
        return R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id + "}}";
    };
    // Two integers a double cannot tell apart, and a string id cancelled under another spelling.
    transport = std::make_shared<MemoryTransport>(
        std::vector<std::string>{call("100000000000000000000"), call("100000000000000000001"), call(R"("a")"),
                                 cancel("100000000000000000000"), cancel(R"("\u0061")")});
    ASSERT_TRUE(server.serve(transport, std::chrono::seconds(10)));
    auto sent = transport->sent();
    // A cancelled call gets no answer at all, so of the three calls one frame remains. Had the two
    // large ids been compared as doubles, both would equal 1e20 and the second call would have
    // been cancelled too.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], R"({"id":100000000000000000001,"jsonrpc":"2.0","result":{"cancelled":false}})");
}

} // namespace
} // namespace corvane::mcp
