#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Both plug-in programs run the module in a child and answer from the parent alone: the module can
// neither disarm the time limit nor write on the caller's streams. The child has no descriptor of the
// caller's: its standard input is /dev/null, its standard output and error are pipes the parent copies
// to its own, and it tells the parent what it found over a report channel of framed records.
//
// The module's process runs below two small processes of ours: a keeper in the parent's process group
// and, where the kernel lets an unprivileged user make one, the first process of a PID namespace of
// the module's own. The module can then name no process outside that namespace (no signal reaches the
// parent or any other process of the user), and whatever it starts, in its group or not, ends when
// that first process ends: when the module's process ends, when the parent ends the run, and when the
// parent itself dies (each of the three dies with its parent).
namespace orvo_plugin_sandbox {

enum class RecordKind : char { stage = 'S', answer = 'A', failure = 'F' };

struct Record {
  RecordKind kind = RecordKind::stage;
  std::string payload;
};

// The child's end of the report channel.
class Report {
 public:
  explicit Report(int fd) : fd_(fd) {}
  // An answer or a failure returns once the parent has written it (or stopped reading).
  void send(RecordKind kind, std::string_view payload) const;

 private:
  int fd_;
};

// The parent's descriptors the child's standard output and error are copied to; the same one for
// both means one pipe, so the order of the child's writes on the two is kept.
struct Relay {
  int out = 2;
  int err = 2;
  // Whether superviseChild waits, before it returns, until what it relayed has reached the caller
  // (a caller that then writes its own lines with stdio); false for a caller that answers through
  // tellCaller and ends with flushCaller.
  bool drainBeforeReturn = true;
};

struct Outcome {
  bool signaled = false;  // the child ended by a signal
  int code = 0;           // its exit status, or the signal's number
  bool reportIntact = true;  // false: bytes on the report channel that are no record (delivery stopped)
};

// SIGALRM after `seconds`: kills the child's process group, writes `line` (a literal) to descriptor
// 2 without waiting (after a line break when what reached descriptor 2 ended inside a line; dropped
// when the caller's stream is full) and ends the process at once with `status`. Never cancelled.
void armWatchdog(unsigned seconds, const char* line, std::size_t length, int status);

// A process of the caller's own besides the child's (glimpser's X server) that the watchdog and the
// caller's cancel ask to end (SIGTERM) before the parent ends, and wait for a moment (then SIGKILL),
// so it tidies up after itself as on a clean end. -1 forgets it; the caller does that before it ends
// or reaps the process itself.
void endWithRun(pid_t pid);

// Forks the child and runs `body` in the module's process; its result is the child's exit status.
// The parent hands every record to `onRecord` in order, after copying what the child wrote on its
// streams before it, until the child has ended; then it ends everything of the child's. While it
// supervises, SIGTERM, SIGINT and SIGHUP end the child's processes and then the parent by the same
// signal.
Outcome superviseChild(const Relay& relay, const std::function<int(const Report&)>& body,
                       const std::function<void(const Record&)>& onRecord);

// The longest record payload the parent accepts.
constexpr std::size_t kMaxRecord = std::size_t(64) << 20;

// The most the parent relays of the child's output per caller descriptor; past it, one line says
// the output was cut, and the rest is read and dropped.
constexpr std::size_t kRelayCap = std::size_t(1) << 20;
// That line.
constexpr std::string_view kRelayCutLine = "(plug-in output cut: more than 1048576 bytes)\n";

// The parent's own writes on the caller's descriptors never wait for the caller: what cannot be
// written yet is queued behind what was relayed there. The text goes after a line break when what
// was relayed on that descriptor ended inside a line.
void tellCaller(int fd, std::string_view text);
// The run's last writes: waits until everything queued has reached the caller, closing standard
// output as soon as its part has (so a caller that reads it to its end first then reads standard
// error). Only the watchdog ends it sooner.
void flushCaller();

}  // namespace orvo_plugin_sandbox
