/*
 * Runs a copied program with given input and collects its output, exit status and duration.
 * runProgram builds the argument and environment arrays first, then forks inside user.run: the
 * inner child becomes the program, while its parent feeds the pipe, waits and returns the
 * program's status as its own. Output needs no pipe here, because the program inherits the stdout
 * and stderr that user.run captures. The remaining functions prepare and read files for such runs,
 * and abort if ownership cannot be handed over.
 */
#include "ProgramRun.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orvo::testing {

ProgramCopy::ProgramCopy(const std::string& built) {
  // mkdtemp fills in the X characters in place and makes the folder 0700; it is opened to 0755
  // below so that the other user can reach the program.
  std::string folder = "/var/tmp/orvo-program-XXXXXX";
  if (!::mkdtemp(folder.data())) std::abort();
  folder_ = folder;
  ::chmod(folder_.c_str(), 0755);
  path_ = folder_ + "/" + std::filesystem::path(built).filename().string();
  std::error_code error;
  std::filesystem::copy_file(built, path_, error);
  if (error) std::abort();
  ::chmod(path_.c_str(), 0755);
}

ProgramCopy::~ProgramCopy() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

ProgramOutcome runProgram(const ThrowawayUserSession& user, const std::string& program, const std::string& input,
                          const ProgramOptions& options) {
  // Everything the child needs is made here: after the fork it only calls what is safe there.
  std::vector<std::string> argumentTexts{program};
  argumentTexts.insert(argumentTexts.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // These pointers lead into the strings, so argumentTexts must be complete by now and stay
  // unchanged until execve.
  for (std::string& text : argumentTexts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> environmentTexts;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    // The inherited HOME is dropped when one is given, so the program sees a single entry.
    if (!(options.home && text.starts_with("HOME="))) environmentTexts.push_back(text);
  }
  if (options.home) environmentTexts.push_back("HOME=" + *options.home);
  std::vector<char*> envp;
  for (std::string& text : environmentTexts) envp.push_back(text.data());
  envp.push_back(nullptr);

  const auto started = std::chrono::steady_clock::now();
  const ChildOutcome child = user.run([&](const ThrowawayUser&) {
    int in[2];
    if (::pipe(in) != 0) return 120;
    const pid_t pid = ::fork();
    if (pid < 0) return 121;
    // The program must not keep the write end of its own input, or it would never see that input
    // end.
    if (pid == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::close(in[0]);
      ::close(in[1]);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(122);
    }
    ::close(in[0]);
    // A program that stops reading early must not end the feeder.
    ::signal(SIGPIPE, SIG_IGN);
    // SIGPIPE is ignored only after the fork, since an ignored signal stays ignored across execve
    // and would change the program's behaviour.
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    int status = 0;
    if (options.inputLeftOpen) {
      // 1000 polls of 10 ms make up the 10 s.
      for (int waited = 0; waited < 10000; waited += 10) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          ::close(in[1]);
          return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        ::usleep(10000);
      }
      ::close(in[1]);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return 124;
    }
    ::close(in[1]);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal maps above 128: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  });
  ProgramOutcome outcome;
  // Includes the time user.run needs to set up its child, not just the program's own.
  outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  outcome.status = child.status;
  outcome.out = child.out;
  outcome.err = child.err;
  return outcome;
}

void makeUserFolders(const ThrowawayUser& user, const std::string& relative, unsigned mode) {
  std::string path = user.home;
  std::size_t start = 0;
  while (start < relative.size()) {
    const std::size_t slash = relative.find('/', start);
    const bool last = slash == std::string::npos;
    // "a/b" handles home/a, then home/a/b. A folder that already exists makes mkdir fail
    // harmlessly, but still gets the owner and mode set below.
    path += "/" + relative.substr(start, last ? std::string::npos : slash - start);
    ::mkdir(path.c_str(), 0700);
    if (::lchown(path.c_str(), user.uid, user.gid) != 0) std::abort();
    ::chmod(path.c_str(), last ? mode : 0700);
    if (last) break;
    start = slash + 1;
  }
}

void writeUserFile(const ThrowawayUser& user, const std::string& path, const std::string& contents, unsigned mode) {
  // Removed first so that a fresh file is created instead of writing through a link or into a file
  // with old permissions.
  std::filesystem::remove(path);
  // The temporary stream closes at the end of this statement, so the contents are written out
  // before the file changes hands.
  std::ofstream(path, std::ios::binary) << contents;
  if (::chown(path.c_str(), user.uid, user.gid) != 0) std::abort();
  ::chmod(path.c_str(), mode);
}

std::optional<std::string> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace orvo::testing
