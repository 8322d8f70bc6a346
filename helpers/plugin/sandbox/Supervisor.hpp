#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Both plug-in programs run the module in a child and answer from the parent alone: the module can
// neither disarm the time limit nor write on the caller's streams. The child has no descriptor of the
// caller's: its standard input is /dev/null, its standard output and error are pipes the parent copies
// to its own, and it tells the parent what it found over a report channel of framed records. The parent
// ends the child's whole process group when the child ends or when the time limit passes.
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
};

struct Outcome {
  bool signaled = false;  // the child ended by a signal
  int code = 0;           // its exit status, or the signal's number
  bool reportIntact = true;  // false: bytes on the report channel that are no record (delivery stopped)
};

// SIGALRM after `seconds`: kills the child's process group, writes `line` (a literal) to descriptor
// 2 in one write and ends the process at once with `status`. Never cancelled.
void armWatchdog(unsigned seconds, const char* line, std::size_t length, int status);

// Forks the child (its own process group) and runs `body` there; its result is the child's exit
// status. The parent hands every record to `onRecord` in order, after copying what the child wrote
// on its streams before it, until the child has ended; then it ends the child's process group.
Outcome superviseChild(const Relay& relay, const std::function<int(const Report&)>& body,
                       const std::function<void(const Record&)>& onRecord);

// The longest record payload the parent accepts.
constexpr std::size_t kMaxRecord = std::size_t(64) << 20;

}  // namespace orvo_plugin_sandbox
