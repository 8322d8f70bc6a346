// Stands in for the desktop application's copy of the account helper in the runner's tests. It
// reads what to do from "behaviour" beside itself ("<mode> <exit status> <reply text>") and reports
// its open descriptors, its pid and its standard input into files there.

#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <string>
#include <unistd.h>

namespace {

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

void report(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void writeAll(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

[[noreturn]] void sleepForEver() {
  while (true) ::pause();
}

}  // namespace

int main(int, char** argv) {
  const std::string folder = folderOf(argv[0]);
  std::string descriptors;
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(fds);
    while (const dirent* entry = ::readdir(fds)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && name != std::to_string(own)) descriptors += name + " ";
    }
    ::closedir(fds);
  }
  report(folder + "/fds", descriptors);
  report(folder + "/pid", std::to_string(::getpid()));

  std::string mode;
  int status = 0;
  std::string reply;
  {
    std::ifstream behaviour(folder + "/behaviour");
    behaviour >> mode >> status;
    std::getline(behaviour, reply);
    if (!reply.empty() && reply.front() == ' ') reply.erase(0, 1);
  }

  if (mode == "exit-early") {
    writeAll(reply);
    return status;
  }
  std::string input;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0) input.append(buffer, static_cast<std::size_t>(n));
  report(folder + "/stdin", input);

  if (mode == "sleep") sleepForEver();
  if (mode == "flood") {
    writeAll(std::string(200000, 'x'));
    return 0;
  }
  if (mode == "grandchild") {
    const pid_t child = ::fork();
    if (child == 0) sleepForEver();
    report(folder + "/grandchild", std::to_string(child));
    sleepForEver();
  }
  writeAll(reply);
  return status;
}
