#pragma once

// MCP over standard input and output: JSON-RPC 2.0, one message per line. A reader thread cuts
// standard input into frames at line feeds (a CR before the line feed belongs to the line ending; blank
// lines carry nothing; a last line without its line feed still counts). Every outgoing frame goes through
// one serial writer, which starts a frame only once standard output takes bytes and then finishes it,
// waiting for room when the output is full. A client that stops reading gets a clean refusal before a
// frame starts; one that stops in the middle of a frame leaves the transport closed for writing, so that
// no later frame ever continues the cut line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace corvane {

/// A failed frame write. `outputStalled` and `posix` left nothing of the frame on the output; `frameCut`
/// wrote `written` of its `bytes` and then stalled (`code` 0) or failed (`code` the POSIX error), after
/// which the transport refuses every frame with `writesStopped`.
struct TransportError {
    enum class Kind { outputStalled, posix, frameCut, writesStopped };
    Kind kind = Kind::posix;
    std::int64_t bytes = 0;
    double seconds = 0;
    int code = 0;
    std::int64_t written = 0;
    std::string description() const;
};

/// One received line, without its line ending. `oversized` marks a line longer than the cap: its bytes
/// were dropped and the peer is answered with a parse error.
struct InboundFrame {
    std::string bytes;
    bool oversized = false;
};

/// What the MCP layer needs of a transport.
class MessageTransport {
  public:
    virtual ~MessageTransport() = default;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    /// The next frame; nothing when the stream has ended (normally or with `streamError`).
    virtual std::optional<InboundFrame> receive() = 0;
    virtual std::expected<void, TransportError> send(std::string frame) = 0;
};

class SerializedStdioTransport : public MessageTransport {
  public:
    static constexpr std::size_t readChunkSize = 65536;
    static constexpr std::size_t defaultMaxLineBytes = 16 * 1024 * 1024;

    struct Options {
        int inputFD = 0;
        int outputFD = 1;
        /// How long standard output may take no bytes before a frame is given up: refused when none of it
        /// was written, cut (and the transport closed for writing) when part of it was.
        double writeDeadline = 30.0;
        /// The longest line taken, not counting its line ending.
        std::size_t maxLineBytes = defaultMaxLineBytes;
        /// Reports a frame whose write began but has not finished within the deadline.
        std::function<void(std::int64_t bytes, double seconds)> reportMidFrameStall = {};
        /// Applied to every non-empty received line (the initialize capability sanitiser).
        std::function<std::string(std::string)> frameFilter = {};
    };

    SerializedStdioTransport();
    explicit SerializedStdioTransport(Options options);
    ~SerializedStdioTransport() override;

    void connect() override;
    void disconnect() override;
    std::optional<InboundFrame> receive() override;
    std::expected<void, TransportError> send(std::string frame) override;

    /// The read error that ended the stream, if one did.
    std::optional<TransportError> streamError() const;

    /// The default mid-frame report: one line straight to standard error.
    static void writeMidFrameStallLine(std::int64_t bytes, double seconds);

    /// How many of a frame's remaining `bytes` one write to the blocking descriptor `fd`, which polled
    /// writable, takes without blocking: all that fit when `fd` is a pipe holding nothing (it has its
    /// whole capacity free), else at most PIPE_BUF.
    static std::size_t blockingWriteSize(int fd, std::size_t bytes);

    struct Stream; // shared with the reader thread

  private:
    struct Writer;
    Options options_;
    std::shared_ptr<Stream> stream_;
    std::shared_ptr<Writer> writer_;
};

/// The seconds of a deadline as the transport's texts write them: at least one fractional digit.
std::string formatSecondsWithFraction(double seconds);

} // namespace corvane
