/*
 * Runs one server executable as a child process and exchanges newline-delimited JSON-RPC messages
 * with it over pipes. launch checks the file's digest, spawns the child and starts a reaper thread
 * and two reader threads, so it has to succeed before writeFrame has a pipe to write to. Bytes
 * from the child's output go through readAvailable and the frame splitter to routeFrame, which
 * files each answer by id for awaitResponse to collect. An id whose waiter gave up takes another
 * path, through the late answers that awaitLateAnswers records. shutdown asks the child to end
 * with growing force, and the destructor cleans up whatever is left.
 */
#include "Corvane/Qualification/Transport/QualificationSubprocessSession.hpp"

#include "Corvane/Core/Host/BoundedProcessRunner.hpp"
#include "Corvane/Core/Host/SecureFD.hpp"
#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Tracing/OperationTrace.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane {

namespace {

// Deep enough for any answer of the server; deeper input is refused before anything walks it.
constexpr std::size_t kMaxFrameDepth = 512;

std::string errnoText(int error) { return std::to_string(error); }

// The executable named on the command line is read for its digest without waiting on a FIFO or
// reading a device planted in its place.
std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    auto bytes = SecureFD::readRegularFile(path.string());
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The digest of the file, or the launch failure that reading it gave.
std::expected<std::string, QualificationTransportError> fileDigest(const std::filesystem::path& path) {
    auto bytes = readWholeFile(path);
    if (!bytes) return std::unexpected(QualificationTransportError::launchFailed("cannot read executable: " + path.string()));
    return sha256Hex(*bytes);
}

// Writes every byte; a closed reader is a failure, never a SIGPIPE that ends the program: the signal
// is blocked on this thread for the write and a SIGPIPE it raised is taken back before unblocking.
bool writeAll(int descriptor, std::string_view bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    // A SIGPIPE that was pending before the write belongs to someone else, so it must be left
    // pending and not taken back below.
    const bool alreadyPending = sigismember(&pendingBefore, SIGPIPE) == 1;
    bool ok = true;
    bool brokenPipe = false;
    while (!bytes.empty()) {
        ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            brokenPipe = errno == EPIPE;
            ok = false;
            break;
        }
        // A pipe may accept only part of the data, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (brokenPipe && !alreadyPending) {
        const timespec now{0, 0};
        // The zero timeout makes this a poll: it removes the pending signal or returns at once.
        // Unblocking with the signal still pending would deliver it and, by default, end the
        // program.
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return ok;
}

// The integer a JSON-RPC id stands for: a fraction is cut off; non-numbers and numbers outside
// 64 bits stand for none.
std::optional<std::int64_t> integerID(const nlohmann::json& id) {
    // The library counts unsigned values as integers too, so they are excluded here and get their
    // own range check below.
    if (id.is_number_integer() && !id.is_number_unsigned()) return id.get<std::int64_t>();
    if (id.is_number_unsigned()) {
        auto value = id.get<std::uint64_t>();
        if (value > std::uint64_t(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    if (id.is_number_float()) {
        double value = std::trunc(id.get<double>());
        // The bounds are -2^63, which a double holds exactly and is allowed, and 2^63, which is
        // one past the largest 64-bit integer and is refused. Casting a value outside them would
        // be undefined. An id of 7.0 or 7.9 gives 7, and -7.9 gives -7.
        if (!std::isfinite(value) || value < -9.2233720368547758e18 || value >= 9.2233720368547758e18) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    return std::nullopt;
}

// Linux allows 15 characters and a terminator for a thread name; a longer one is refused and the
// thread keeps its old name. "corvane.q.out" has 13.
void nameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

} // namespace

// What is left in pending_ between calls never contains a newline, so the search starts at the
// newly added bytes. With "ab" waiting and "c\n\nde" arriving, the first newline is at 3 and gives
// "abc", the one at 4 closes an empty frame that is skipped, and "de" stays waiting.
std::expected<void, QualificationTransportError> QualificationFrameSplitter::feed(std::string_view chunk,
                                                                                 std::vector<std::string>& frames) {
    const std::size_t searchFrom = pending_.size();
    pending_.append(chunk);
    std::size_t start = 0;
    std::size_t newline = pending_.find('\n', searchFrom);
    while (newline != std::string::npos) {
        if (newline > start) frames.emplace_back(pending_, start, newline - start);
        start = newline + 1;
        newline = pending_.find('\n', start);
    }
    pending_.erase(0, start);
    // The limit applies only to the unfinished rest. Frames completed by the same chunk are
    // already in the caller's vector when this fails.
    if (pending_.size() > maxPendingBytes)
        return std::unexpected(QualificationTransportError::malformedFrame("frame exceeds size limit"));
    return {};
}

QualificationSubprocessSession::QualificationSubprocessSession(QualificationDriveRequest request, double requestTimeout,
                                                               double shutdownGrace)
    : request_(std::move(request)), requestTimeout_(requestTimeout), shutdownGrace_(shutdownGrace) {}

// The order matters. The reaper can be joined only once the child is dying, and exitMutex_ must be
// free by then because the reaper takes it. The readers are joined after the stop byte, and the
// descriptors they poll are closed last, so that no reader can touch a number that was closed and
// reused.
QualificationSubprocessSession::~QualificationSubprocessSession() {
    // A session dropped without a finished shutdown still leaves no child and no thread behind.
    closeDescriptor(inputWrite_);
    {
        std::lock_guard lock(exitMutex_);
        if (pid_ > 0 && !exited_) ::kill(pid_, SIGKILL);
    }
    if (reaper_.joinable()) reaper_.join();
    if (stopWrite_ >= 0) {
        const char stop = 1;
        writeAll(stopWrite_, std::string_view(&stop, 1));
    }
    if (stdoutReader_.joinable()) stdoutReader_.join();
    if (stderrReader_.joinable()) stderrReader_.join();
    closeDescriptor(outputRead_);
    closeDescriptor(errorRead_);
    closeDescriptor(stopRead_);
    closeDescriptor(stopWrite_);
}

std::map<std::string, std::string>
QualificationSubprocessSession::childEnvironment(const std::map<std::string, std::string>& environment) {
    auto child = environment;
    child.erase("CORVANE_ADR002_TARGET_REF");
    // Assigned after the copy, so these values win over any the request gives for the same names.
    child["CORVANE_ADR003_STRICT_PARAMS"] = "1";
    child["CORVANE_ADR005_OPERATION_TRACE"] = "1";
    return child;
}

void QualificationSubprocessSession::closeDescriptor(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    // The -1 makes a second call do nothing, which matters because shutdown and the destructor
    // both close the input.
    descriptor = -1;
}

std::expected<void, QualificationTransportError> QualificationSubprocessSession::launch() {
    const auto executable = request_.executableURL.lexically_normal();
    if (::access(request_.executableURL.c_str(), X_OK) != 0)
        return std::unexpected(QualificationTransportError::launchFailed("not executable: " + request_.executableURL.string()));
    if (request_.expectedExecutableSHA256) {
        auto digest = fileDigest(executable);
        if (!digest) return std::unexpected(digest.error());
        if (*digest != *request_.expectedExecutableSHA256)
            return std::unexpected(QualificationTransportError::launchFailed("qualification executable changed"));
    }

    int input[2], output[2], error[2], stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0)
        return std::unexpected(QualificationTransportError::launchFailed("reader stop pipe: errno " + errnoText(errno)));
    // Stored in members at once, so the destructor closes this pair on any later failure. The
    // three other pairs stay local until after the spawn and are closed by hand on the error
    // paths.
    stopRead_ = stop[0];
    stopWrite_ = stop[1];
    if (::pipe2(input, O_CLOEXEC) != 0) return std::unexpected(QualificationTransportError::launchFailed("pipe: errno " + errnoText(errno)));
    if (::pipe2(output, O_CLOEXEC) != 0) {
        // Saved first because close may overwrite errno.
        int e = errno;
        ::close(input[0]);
        ::close(input[1]);
        return std::unexpected(QualificationTransportError::launchFailed("pipe: errno " + errnoText(e)));
    }
    if (::pipe2(error, O_CLOEXEC) != 0) {
        int e = errno;
        for (int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
        return std::unexpected(QualificationTransportError::launchFailed("pipe: errno " + errnoText(e)));
    }

    // The environment replaces the whole environment: nothing of this program reaches the child
    // unless the request lists it.
    std::vector<std::string> environment;
    for (const auto& [name, value] : childEnvironment(request_.environment)) environment.push_back(name + "=" + value);
    // The pointers refer into the strings of the vector above, so they are collected only once it
    // is complete. A later push_back could move the strings and leave the pointers dangling. The
    // argument list follows the same rule.
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> arguments{executable.string()};
    arguments.insert(arguments.end(), request_.arguments.begin(), request_.arguments.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The child starts in the folder of its executable. A bare file name has an empty parent,
    // which is replaced by the current folder.
    const auto folder = executable.parent_path().empty() ? std::filesystem::path(".") : executable.parent_path();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All pipe ends are close-on-exec, but the copies dup2 makes are not, so the child keeps just
    // its three standard streams. If it also inherited the write end of its own input, closing
    // ours would never give it end of file.
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A spawned process inherits the caller's blocked and ignored signals. The empty mask and the
    // two defaults make sure that the SIGTERM sent by shutdown reaches the child and is not
    // ignored from the start.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    // posix_spawn returns the error number instead of setting errno, hence strerror(spawned)
    // below.
    const int spawned = ::posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    // The child's ends were closed just above: while this process held the write ends of output
    // and error, the readers would never see end of file. The remaining ends go into members
    // before the result is checked, so a failed spawn leaves them to the destructor.
    inputWrite_ = input[1];
    outputRead_ = output[0];
    errorRead_ = error[0];
    if (spawned != 0)
        return std::unexpected(QualificationTransportError::launchFailed("launch failed: " + std::string(std::strerror(spawned))));

    // Reaped by its own pid only, never by waiting for any child: other parts of the program run
    // children of their own. The exit is seen first without reaping, so that the pid cannot be reused
    // while a signal may still be sent to it.
    pid_ = child;
    reaper_ = std::thread([this, child] {
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {}
        // Reaping and setting exited_ happen under one lock. Code that holds exitMutex_ and finds
        // exited_ false therefore knows that the pid still belongs to this child, even if it has
        // already died, and may signal it.
        std::lock_guard lock(exitMutex_);
        int raw = 0;
        while (::waitpid(child, &raw, 0) < 0 && errno == EINTR) {}
        // An exit code of 3 gives 3, and death by SIGKILL gives 9. The number alone does not tell
        // an exit code from a signal.
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? WTERMSIG(raw) : raw;
        exited_ = true;
        exitChanged_.notify_all();
    });

    // The file could have been replaced between the first reading and the spawn, so it is hashed
    // again. On a mismatch the child is terminated and launch fails before started_ is set and
    // before any reader runs.
    if (request_.expectedExecutableSHA256) {
        auto digest = fileDigest(executable);
        if (!digest || *digest != *request_.expectedExecutableSHA256) {
            terminateChildAfterFailedLaunch();
            if (!digest) return std::unexpected(QualificationTransportError::launchFailed(digest.error().description()));
            return std::unexpected(QualificationTransportError::launchFailed("qualification executable changed"));
        }
    }

    {
        std::lock_guard lock(stateMutex_);
        started_ = true;
    }
    {
        std::lock_guard lock(readersMutex_);
        // Set before the threads start, because a reader may finish at once and count itself down.
        runningReaders_ = 2;
    }
    stdoutReader_ = std::thread([this] {
        nameThisThread("corvane.q.out");
        pumpStdout();
    });
    stderrReader_ = std::thread([this] {
        nameThisThread("corvane.q.err");
        pumpStderr();
    });
    return {};
}

// Only sends the signal and does not wait. The reaper collects the child, and the destructor uses
// SIGKILL if it is still running by then.
void QualificationSubprocessSession::terminateChildAfterFailedLaunch() {
    std::lock_guard lock(exitMutex_);
    if (!exited_) ::kill(pid_, SIGTERM);
}

// Waits without a timeout until the descriptor has data or is closed by its writers, or a stop
// arrives. The stop byte is never read out of its pipe, so a single byte stays visible to both
// readers and ends both.
std::expected<std::string, QualificationTransportError> QualificationSubprocessSession::readAvailable(int descriptor) {
    char buffer[readChunkBytes];
    for (;;) {
        pollfd entries[2] = {{stopRead_, POLLIN, 0}, {descriptor, POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(QualificationTransportError::malformedFrame(
                "poll failed on fd " + std::to_string(descriptor) + ": errno " + errnoText(errno)));
        }
        // A stop wins over pending data.
        if (entries[0].revents != 0)
            return std::unexpected(QualificationTransportError::malformedFrame(
                "read on fd " + std::to_string(descriptor) + " stopped at shutdown before end of file"));
        ssize_t n = ::read(descriptor, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(QualificationTransportError::malformedFrame(
                "read failed on fd " + std::to_string(descriptor) + ": errno " + errnoText(errno)));
        }
        return std::string(buffer, static_cast<std::size_t>(n));
    }
}

void QualificationSubprocessSession::failFrames(const QualificationTransportError& error) {
    std::lock_guard lock(framesMutex_);
    // The first error is kept, so waiters see the original cause and not something that followed
    // from it.
    if (!terminalError_) terminalError_ = error;
    framesChanged_.notify_all();
}

void QualificationSubprocessSession::readerEnded() {
    std::lock_guard lock(readersMutex_);
    --runningReaders_;
    readersChanged_.notify_all();
}

void QualificationSubprocessSession::pumpStdout() {
    QualificationFrameSplitter splitter;
    std::vector<std::string> frames;
    for (;;) {
        auto chunk = readAvailable(outputRead_);
        if (!chunk) {
            failFrames(chunk.error());
            break;
        }
        if (chunk->empty()) {
            // End of file is a normal finish only between frames. Leftover bytes mean that the
            // last message was cut off.
            if (splitter.pendingBytes() == 0) {
                std::lock_guard lock(framesMutex_);
                finished_ = true;
                framesChanged_.notify_all();
            } else {
                failFrames(QualificationTransportError::malformedFrame("unterminated frame"));
            }
            break;
        }
        frames.clear();
        auto fed = splitter.feed(*chunk, frames);
        std::optional<QualificationTransportError> failure;
        // Complete frames are routed before a size failure from feed is reported, so an answer
        // that came in the same chunk still reaches its waiter. A routing failure takes precedence
        // over the size failure.
        for (const auto& frame : frames) {
            if ((failure = routeFrame(frame))) break;
        }
        if (!failure && !fed) failure = fed.error();
        if (failure) {
            failFrames(*failure);
            break;
        }
    }
    readerEnded();
}

// Returns an error only for a frame that breaks the protocol, and that ends the reading of output.
// Notifications and ids that integerID cannot read are skipped without error, as no waiter could
// ask for them.
std::optional<QualificationTransportError> QualificationSubprocessSession::routeFrame(const std::string& frame) {
    // Taken before parsing, so that the time spent on a large frame does not count against the
    // deadline awaitResponse compares it with.
    const auto receivedAt = Clock::now();
    auto parsed = parseJSONWithDepthLimit(frame, kMaxFrameDepth);
    // A bare scalar is no message either.
    if (!parsed || !(parsed->is_object() || parsed->is_array()))
        return QualificationTransportError::malformedFrame("invalid JSON");
    if (!parsed->is_object()) return QualificationTransportError::malformedFrame("top-level frame is not an object");
    auto version = parsed->find("jsonrpc");
    if (version == parsed->end() || !version->is_string() || version->get<std::string>() != "2.0")
        return QualificationTransportError::malformedFrame("missing jsonrpc 2.0");
    auto idMember = parsed->find("id");
    if (idMember == parsed->end()) return std::nullopt; // a notification of the child
    auto id = integerID(*idMember);
    if (!id) return std::nullopt;
    std::lock_guard lock(framesMutex_);
    if (abandonedIDs_.contains(*id)) { // its waiter gave up
        // Only the first answer to an abandoned id is kept as a late one. The entry is then
        // removed, so a further answer to that id is dropped.
        if (auto late = unanswered_.find(*id); late != unanswered_.end()) {
            lateAnswers_.emplace_back(late->second, frame);
            unanswered_.erase(late);
            framesChanged_.notify_all();
        }
        return std::nullopt;
    }
    // Stored even if nobody waits yet; awaitResponse finds it when it is called. A second answer
    // that comes before the first is taken replaces it.
    responses_[*id] = ReceivedFrame{frame, receivedAt};
    framesChanged_.notify_all();
    return std::nullopt;
}

void QualificationSubprocessSession::appendStderr(std::string_view bytes) {
    std::lock_guard lock(stderrMutex_);
    stderr_.append(bytes);
    // Keeps the newest bytes: with 65,530 held and 10 added, the first 4 are dropped. The cut may
    // split a UTF-8 character, which is why the text is decoded leniently, and only when
    // stderrText is called.
    if (stderr_.size() > stderrTailBytes) stderr_.erase(0, stderr_.size() - stderrTailBytes);
}

// Reads on even when nobody asks for the text, because a child that fills its error pipe would
// block. A read failure is noted in the tail and does not fail the frames.
void QualificationSubprocessSession::pumpStderr() {
    for (;;) {
        auto chunk = readAvailable(errorRead_);
        if (!chunk) {
            appendStderr("\n[qualification-transport] stderr capture ended early: " + chunk.error().description() + "\n");
            break;
        }
        if (chunk->empty()) break;
        appendStderr(*chunk);
    }
    readerEnded();
}

std::string QualificationSubprocessSession::stderrText() const {
    std::lock_guard lock(stderrMutex_);
    return BoundedProcessRunner::decodeUTF8Lossy(stderr_);
}

// With 1, 2 and 4 written, starting at 1 gives 3 and starting at 4 gives 5.
std::int64_t QualificationSubprocessSession::firstUnwrittenID(std::int64_t id) const {
    std::lock_guard lock(stateMutex_);
    while (writtenIDs_.contains(id)) ++id;
    return id;
}

std::expected<void, QualificationTransportError>
QualificationSubprocessSession::writeFrame(const nlohmann::json& object, Direction direction, const std::string& operationID) {
    auto encoded = writeJSON(object, true);
    if (!encoded) return std::unexpected(QualificationTransportError::protocolViolation("request encoding failed"));
    std::optional<std::int64_t> id;
    if (object.is_object() && object.contains("id")) id = integerID(object["id"]);
    // The id is checked before the write but marked only after it succeeded, so a failed write
    // does not use it up. stateMutex_ is released in between, as the write may block; this relies
    // on one thread sending at a time. Objects without an integer id skip both steps.
    if (id) {
        std::lock_guard lock(stateMutex_);
        if (writtenIDs_.contains(*id)) return std::unexpected(QualificationTransportError::protocolViolation("request id reused"));
    }
    std::string line = *encoded + "\n";
    if (inputWrite_ < 0 || !writeAll(inputWrite_, line)) return std::unexpected(QualificationTransportError::closedPipe("write"));
    if (id) {
        std::lock_guard lock(stateMutex_);
        writtenIDs_.insert(*id);
    }
    recordFrame(direction, operationID, *encoded);
    return {};
}

std::expected<std::string, QualificationTransportError>
QualificationSubprocessSession::awaitResponse(std::int64_t id, const std::string& phase, Clock::time_point deadline) {
    std::unique_lock lock(framesMutex_);
    // Called with framesMutex_ held, so no answer can slip in between abandoning the id and
    // listing it as unanswered. When the answer is already here but late, `answered` is true and
    // nothing is left to wait for.
    auto giveUp = [&](QualificationTransportError error, bool answered) -> std::expected<std::string, QualificationTransportError> {
        abandonedIDs_.insert(id);
        responses_.erase(id);
        if (!answered) unanswered_[id] = phase;
        return std::unexpected(std::move(error));
    };
    for (;;) {
        // Checked before the errors and the end of output, so an answer that arrived before the
        // child went away is still returned. The frame is not recorded in the transcript here.
        if (auto stored = responses_.find(id); stored != responses_.end()) {
            auto frame = std::move(stored->second);
            responses_.erase(stored);
            // Judged by arrival, not by when this thread woke. With a deadline at 100, a frame
            // received at 99 is returned even if the waiter runs at 105, while one received at 100
            // is a timeout.
            if (frame.receivedAt < deadline) return std::move(frame.data);
            return giveUp(QualificationTransportError::requestTimeout(phase), true);
        }
        if (terminalError_) return giveUp(*terminalError_, false);
        if (finished_) return giveUp(QualificationTransportError::closedPipe(phase), false);
        if (Clock::now() >= deadline) return giveUp(QualificationTransportError::requestTimeout(phase), false);
        framesChanged_.wait_until(lock, deadline);
    }
}

std::vector<std::string> QualificationSubprocessSession::awaitLateAnswers(Clock::time_point deadline) {
    std::vector<std::pair<std::string, std::string>> taken;
    {
        std::unique_lock lock(framesMutex_);
        // Once the output has ended or failed, the reader is gone and no further answer can come,
        // so waiting on would be pointless.
        framesChanged_.wait_until(lock, deadline, [&] { return unanswered_.empty() || finished_ || terminalError_; });
        // Taken out under the lock and recorded after its release. recordFrame needs stateMutex_,
        // and no method here holds two of the session's mutexes at once, which rules out a
        // deadlock through lock order.
        taken = std::exchange(lateAnswers_, {});
    }
    for (const auto& [label, frame] : taken) recordFrame(Direction::response, label, frame);
    return unansweredRequests();
}

std::vector<std::string> QualificationSubprocessSession::unansweredRequests() const {
    std::lock_guard lock(framesMutex_);
    std::vector<std::string> pending;
    for (const auto& [id, label] : unanswered_) pending.push_back(label + " (request " + std::to_string(id) + ")");
    return pending;
}

void QualificationSubprocessSession::recordFrame(Direction direction, const std::string& operationID, std::string_view bytes) {
    std::lock_guard lock(stateMutex_);
    // The size before the push is the frame's number, so numbering starts at 0 without gaps.
    // Reading it and pushing have to stay under the same lock.
    framesTranscript_.push_back(QualificationWireFrame{static_cast<std::int64_t>(framesTranscript_.size()), direction,
                                                       operationID, BoundedProcessRunner::decodeUTF8Lossy(bytes)});
}

std::vector<QualificationWireFrame> QualificationSubprocessSession::framesTranscript() const {
    std::lock_guard lock(stateMutex_);
    return framesTranscript_;
}

bool QualificationSubprocessSession::waitExited(double seconds) {
    std::unique_lock lock(exitMutex_);
    // Returns at once if the child has already been reaped; false means that the time ran out.
    return exitChanged_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return exited_; });
}

// Each wait lasts at most one grace period: up to three for the child and two for the readers.
// With a grace of 2 seconds, the waits add up to 10 seconds at most.
std::expected<QualificationSubprocessSession::ShutdownOutcome, QualificationTransportError>
QualificationSubprocessSession::shutdown() {
    {
        std::lock_guard lock(stateMutex_);
        // Only a completed shutdown is stored. After a timeout, another call goes through the
        // steps again.
        if (shutdownOutcome_) return *shutdownOutcome_;
        if (!started_) return ShutdownOutcome{0, false};
    }
    // End of file on its input is the child's request to finish by itself; signals follow only if
    // it does not.
    closeDescriptor(inputWrite_);
    bool forced = false;
    if (!waitExited(shutdownGrace_)) {
        forced = true;
        {
            std::lock_guard lock(exitMutex_);
            // Checked again under the lock, since the child may have been reaped after the wait
            // ran out. `forced` stays true even then.
            if (!exited_) ::kill(pid_, SIGTERM);
        }
        if (!waitExited(shutdownGrace_)) {
            {
                std::lock_guard lock(exitMutex_);
                if (!exited_) ::kill(pid_, SIGKILL);
            }
            if (!waitExited(shutdownGrace_)) return std::unexpected(QualificationTransportError::shutdownTimeout());
        }
    }
    auto readersDone = [&] {
        std::unique_lock lock(readersMutex_);
        return readersChanged_.wait_for(lock, std::chrono::duration<double>(shutdownGrace_), [&] { return runningReaders_ == 0; });
    };
    if (!readersDone()) {
        // Something else holds the child's output open (a grandchild): the stop byte wakes the readers.
        const char stop = 1;
        if (stopWrite_ >= 0) writeAll(stopWrite_, std::string_view(&stop, 1));
        if (!readersDone()) return std::unexpected(QualificationTransportError::shutdownTimeout());
    }
    // These joins are short: counting down is the last thing a reader does, and the reaper has
    // already set exited_. The joinable checks let a repeated call pass threads that were joined
    // before.
    if (stdoutReader_.joinable()) stdoutReader_.join();
    if (stderrReader_.joinable()) stderrReader_.join();
    if (reaper_.joinable()) reaper_.join();
    ShutdownOutcome outcome;
    {
        std::lock_guard lock(exitMutex_);
        outcome = ShutdownOutcome{status_, forced};
    }
    std::lock_guard lock(stateMutex_);
    shutdownOutcome_ = outcome;
    return outcome;
}

} // namespace corvane
