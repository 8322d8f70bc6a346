// The served tests' answer reader: an error the server answers with a null id (a line it could not read
// as a request) ends the wait for an answer at once, instead of the wait running to its bound.

#include "ResponseReader.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

namespace {

using json = nlohmann::json;

// The server's side of a pipe that the reader reads, kept open so that no end of input stops the wait.
struct AnswerPipe {
    int fds[2] = {-1, -1};
    AnswerPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~AnswerPipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    void write(const std::string& lines) {
        ASSERT_EQ(::write(fds[1], lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    }
};

const std::string unreadRequest =
    R"({"error":{"code":-32700,"message":"Parse error: the line is not valid JSON"},"id":null,"jsonrpc":"2.0"})"
    "\n";

TEST(ResponseReader, AnErrorWithANullIdEndsTheWaitAndAnAnswerBesideItIsKept) {
    const struct {
        const char* name;
        std::string lines;
        bool answered;
    } cases[] = {
        {"the error alone", unreadRequest, false},
        {"the awaited answer after it", unreadRequest + R"({"id":7,"jsonrpc":"2.0","result":{}})" "\n", true},
        {"a notification, then the error",
         R"({"jsonrpc":"2.0","method":"notifications/message","params":{}})" "\n" + unreadRequest, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerPipe pipe;
        pipe.write(c.lines);
        corvane::test::ResponseReader reader;
        reader.fd = pipe.fds[0];
        const auto started = std::chrono::steady_clock::now();
        auto answer = reader.response(7);
        // Far below the reader's own five-minute bound, which is all a missed error would leave.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
        EXPECT_EQ(answer.has_value(), c.answered);
        ASSERT_EQ(reader.unreadRequests.size(), 1u);
        EXPECT_EQ(reader.unreadRequests[0]["error"]["code"], -32700);
    }
}

} // namespace
