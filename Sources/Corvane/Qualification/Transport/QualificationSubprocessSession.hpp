#pragma once

// One child copy of the server for one qualification drive: started from a verified executable with
// the qualification flags, spoken to over its standard input and output one JSON-RPC message a line.
// A reader thread files every response under its integer id, a second keeps the tail of standard
// error; a requester waits for its id until a deadline; every frame sent or taken is recorded in a
// numbered transcript; shutdown escalates from closing the input to SIGTERM and SIGKILL. Blocking
// code on threads, driven from one thread one request at a time.

#include "Corvane/Qualification/Transport/QualificationTransportError.hpp"
#include "Corvane/Qualification/Transport/QualificationTransportRecords.hpp"

#include <nlohmann/json_fwd.hpp>

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane {

/// Splits a byte stream into newline-terminated frames and bounds what may wait for its newline.
class QualificationFrameSplitter {
  public:
    static constexpr std::size_t maxPendingBytes = 8'388'608;
    /// Appends `chunk` and moves every complete, non-empty frame into `frames`; fails with
    /// "frame exceeds size limit" when more than the limit then waits for its newline.
    std::expected<void, QualificationTransportError> feed(std::string_view chunk, std::vector<std::string>& frames);
    std::size_t pendingBytes() const { return pending_.size(); }

  private:
    std::string pending_;
};

class QualificationSubprocessSession {
  public:
    using Clock = std::chrono::steady_clock;
    using Direction = QualificationWireFrame::Direction;

    struct ShutdownOutcome {
        std::int32_t status = 0;
        bool forced = false;
        friend bool operator==(const ShutdownOutcome&, const ShutdownOutcome&) = default;
    };

    static constexpr std::size_t stderrTailBytes = 65'536;
    static constexpr std::size_t readChunkBytes = 65'536;

    QualificationSubprocessSession(QualificationDriveRequest request, double requestTimeout, double shutdownGrace);
    ~QualificationSubprocessSession();
    QualificationSubprocessSession(const QualificationSubprocessSession&) = delete;
    QualificationSubprocessSession& operator=(const QualificationSubprocessSession&) = delete;

    /// The request's environment without the target override and with the qualification flags.
    static std::map<std::string, std::string> childEnvironment(const std::map<std::string, std::string>& environment);

    std::expected<void, QualificationTransportError> launch();
    /// Writes `object` as one sorted, compact line and records it. An object whose integer "id" was
    /// written before is refused: a late answer to the first could otherwise satisfy the second.
    std::expected<void, QualificationTransportError> writeFrame(const nlohmann::json& object, Direction direction,
                                                                const std::string& operationID);
    /// The bytes of the response with `id`, received before `deadline`. A waiter that gives up leaves
    /// its id abandoned: a later answer to it is dropped, never stored.
    std::expected<std::string, QualificationTransportError> awaitResponse(std::int64_t id, const std::string& phase,
                                                                          Clock::time_point deadline);
    void recordFrame(Direction direction, const std::string& operationID, std::string_view bytes);
    /// Waits until every request whose waiter gave up before its answer came has been answered, the
    /// output ended, or `deadline` passed. Each late answer taken is recorded under its request's
    /// label; returns "LABEL (request ID)" for each request still unanswered.
    std::vector<std::string> awaitLateAnswers(Clock::time_point deadline);
    /// "LABEL (request ID)" for each request whose waiter gave up and whose answer has not come.
    std::vector<std::string> unansweredRequests() const;
    /// The first id from `id` upward that no request of this session carried yet.
    std::int64_t firstUnwrittenID(std::int64_t id) const;
    std::string stderrText() const;
    std::expected<ShutdownOutcome, QualificationTransportError> shutdown();
    std::vector<QualificationWireFrame> framesTranscript() const;

    double requestTimeout() const { return requestTimeout_; }
    double shutdownGrace() const { return shutdownGrace_; }
    pid_t childProcessID() const { return pid_; }

  private:
    struct ReceivedFrame {
        std::string data;
        Clock::time_point receivedAt;
    };

    void pumpStdout();
    void pumpStderr();
    // One chunk of at most `readChunkBytes`; empty at end of file. The stop pipe wins over data.
    std::expected<std::string, QualificationTransportError> readAvailable(int descriptor);
    std::optional<QualificationTransportError> routeFrame(const std::string& frame);
    void failFrames(const QualificationTransportError& error);
    void readerEnded();
    void appendStderr(std::string_view bytes);
    bool waitExited(double seconds);
    void closeDescriptor(int& descriptor);
    void terminateChildAfterFailedLaunch();

    QualificationDriveRequest request_;
    double requestTimeout_;
    double shutdownGrace_;

    pid_t pid_ = -1;
    int inputWrite_ = -1;
    int outputRead_ = -1;
    int errorRead_ = -1;
    int stopRead_ = -1;
    int stopWrite_ = -1;

    // Frame queue.
    mutable std::mutex framesMutex_;
    std::condition_variable framesChanged_;
    std::map<std::int64_t, ReceivedFrame> responses_;
    std::set<std::int64_t> abandonedIDs_;
    // Abandoned before any answer came, by label; and the answers that came for them afterwards.
    std::map<std::int64_t, std::string> unanswered_;
    std::vector<std::pair<std::string, std::string>> lateAnswers_;
    std::optional<QualificationTransportError> terminalError_;
    bool finished_ = false;

    // Standard error tail.
    mutable std::mutex stderrMutex_;
    std::string stderr_;

    // Running readers.
    std::mutex readersMutex_;
    std::condition_variable readersChanged_;
    int runningReaders_ = 0;

    // The child's termination, set by the thread that reaps it.
    std::mutex exitMutex_;
    std::condition_variable exitChanged_;
    bool exited_ = false;
    std::int32_t status_ = 0;

    mutable std::mutex stateMutex_;
    bool started_ = false;
    std::optional<ShutdownOutcome> shutdownOutcome_;
    std::vector<QualificationWireFrame> framesTranscript_;
    std::set<std::int64_t> writtenIDs_;

    std::thread stdoutReader_;
    std::thread stderrReader_;
    std::thread reaper_;
};

} // namespace corvane
