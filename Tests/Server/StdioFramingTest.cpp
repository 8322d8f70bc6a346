// How standard input is cut into requests: line endings, blank lines, the last line and the line cap.

#include "Corvane/Server/SerializedStdioTransport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

// Feeds `writes` into a transport, each one read on its own (the next is written once the reader has
// taken the last), closes the input and answers every frame received.
std::vector<InboundFrame> framesFor(const std::vector<std::string>& writes, std::size_t maxLineBytes,
                                    std::function<std::string(std::string)> filter = {}) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    SerializedStdioTransport transport(
        {.inputFD = fds[0], .outputFD = -1, .maxLineBytes = maxLineBytes, .frameFilter = std::move(filter)});
    transport.connect();
    // Writing needs its own thread because this one blocks in `receive`, and the writer moves on
    // only as the pipe is drained.
    std::thread writer([&] {
        for (const auto& bytes : writes) {
            int unread = 0;
            // FIONREAD gives the bytes still unread in the pipe. Without waiting for zero, two
            // writes could merge into one read, and the cases about split lines would no longer
            // test a split.
            while (::ioctl(fds[0], FIONREAD, &unread) == 0 && unread > 0)
                std::this_thread::yield();
            EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        }
        ::close(fds[1]);
    });
    std::vector<InboundFrame> frames;
    // An empty optional ends the loop, which needs the writer to have closed its end of the pipe.
    // Bytes still buffered at that close stay readable, so the last write is not lost.
    while (auto frame = transport.receive())
        frames.push_back(std::move(*frame));
    // The join comes before the read end is closed because the writer still queries that
    // descriptor.
    writer.join();
    EXPECT_FALSE(transport.streamError());
    ::close(fds[0]);
    return frames;
}

// What arrived, one text per frame: the bytes, or "<oversized>".
std::vector<std::string> texts(const std::vector<InboundFrame>& frames) {
    // An oversized frame is shown by its marker alone, so the cases don't depend on what its bytes
    // hold.
    std::vector<std::string> out;
    for (const auto& frame : frames)
        out.push_back(frame.oversized ? "<oversized>" : frame.bytes);
    return out;
}

TEST(StdioLineEndings, CRLFBlankLinesAndTheLastLine) {
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> frames;
    };
    // Only one CR directly before the line end is dropped: a line ending in CR CR LF keeps its
    // first CR. Lines of nothing but spaces, tabs and a CR yield no frame, even as the
    // unterminated last line.
    const Case cases[] = {
        {"CRLF ending", {"{\"a\":1}\r\n{\"b\":2}\r\n"}, {"{\"a\":1}", "{\"b\":2}"}},
        {"CR and LF in separate reads", {"{\"a\":1}\r", "\n"}, {"{\"a\":1}"}},
        {"only the ending's CR goes", {"{\"a\":1}\r\r\n"}, {"{\"a\":1}\r"}},
        {"empty CRLF lines", {"\r\n\r\n{\"a\":1}\r\n\r\n"}, {"{\"a\":1}"}},
        {"blank lines", {" \n\t\n \t \r\n{\"a\":1}\n   \n"}, {"{\"a\":1}"}},
        {"last line without its line feed", {"{\"a\":1}\n{\"b\":2}"}, {"{\"a\":1}", "{\"b\":2}"}},
        {"last line split over reads, no line feed", {"{\"b\":", "2}"}, {"{\"b\":2}"}},
        {"last line with only a CR", {"{\"b\":2}\r"}, {"{\"b\":2}"}},
        {"blank last line", {"{\"a\":1}\n  \r"}, {"{\"a\":1}"}},
        {"nothing at all", {""}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(framesFor(c.writes, 1000)), c.frames) << c.name;
}

// Four lines go in and only `{}` has content, so the filter must run exactly once.
TEST(StdioLineEndings, BlankLinesNeverReachTheFilter) {
    int filtered = 0;
    auto frames = framesFor({" \r\n\r\n{}\r\n\t\n"}, 1000, [&](std::string line) {
        ++filtered;
        return line;
    });
    EXPECT_EQ(texts(frames), std::vector<std::string>{"{}"});
    EXPECT_EQ(filtered, 1);
}

TEST(StdioLineCap, ExactlyTheCapIsTakenOneByteMoreIsRefused) {
    constexpr std::size_t cap = 100;
    const std::string atCap(cap, 'x'), overCap(cap + 1, 'y');
    struct Case {
        const char* name;
        std::vector<std::string> writes;
        std::vector<std::string> frames;
    };
    // The cap counts the line without its ending: 100 bytes plus CRLF put 102 on the wire and
    // still pass, while 101 are refused under any ending. In the split case, pieces of 60 and 41
    // bytes each fit, so the length must add up across reads. The request after a refused line
    // must still arrive whole.
    const Case cases[] = {
        {"at the cap", {atCap + "\n"}, {atCap}},
        {"at the cap with CRLF", {atCap + "\r\n"}, {atCap}},
        {"at the cap, CR read before its LF", {atCap + "\r", "\n"}, {atCap}},
        {"at the cap, last line", {atCap}, {atCap}},
        {"one over", {overCap + "\n"}, {"<oversized>"}},
        {"one over with CRLF", {overCap + "\r\n"}, {"<oversized>"}},
        {"one over, CR read before its LF", {overCap + "\r", "\n"}, {"<oversized>"}},
        {"one over, last line", {overCap}, {"<oversized>"}},
        {"one over, then a request", {overCap + "\n{}\n"}, {"<oversized>", "{}"}},
        {"one over, split, then a request",
         {overCap.substr(0, 60), overCap.substr(60) + "\r\n{}"},
         {"<oversized>", "{}"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(texts(framesFor(c.writes, cap)), c.frames) << c.name;
}

} // namespace
} // namespace corvane
