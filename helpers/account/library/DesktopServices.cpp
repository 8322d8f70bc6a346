#include "library/DesktopServices.hpp"

#include <cerrno>
#include <csignal>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "library/FileSystem.hpp"
#include "library/UserHome.hpp"

extern char** environ;

namespace orvo::library {

namespace {

class SystemClipboardWriter : public ClipboardWriter {
public:
  bool write(const std::string& text) override { return orvo::share::system::copyText(text); }
};

}  // namespace

bool SystemBrowserOpener::open(const std::string& url) { return orvo::share::system::openHttpsUrl(url); }

std::shared_ptr<BrowserOpener> makeSystemBrowserOpener() { return std::make_shared<SystemBrowserOpener>(); }

std::shared_ptr<ClipboardWriter> makeSystemClipboardWriter() { return std::make_shared<SystemClipboardWriter>(); }

std::mutex& clipboardMutex() {
  static std::mutex mutex;
  return mutex;
}

std::string defaultLibraryRoot(const std::string& home) {
  const std::string root = fs::join(home, "Library/Application Support/Orvo/Library");
  return fs::makePrivateRoot(root) ? root : std::string();
}

std::string defaultLibraryRoot() { return defaultLibraryRoot(userHomeFolder()); }

}  // namespace orvo::library

namespace orvo::share::system {

namespace {

bool urlAccepted(const std::string& url) {
  if (!url.starts_with("https://")) return false;
  if (url.find_first_of("\t\n\r \"<>") != std::string::npos) return false;
  CURLU* parsed = curl_url();
  if (!parsed) return false;
  bool ok = false;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) ok = std::string(scheme) == "https";
    curl_free(scheme);
  }
  curl_url_cleanup(parsed);
  return ok;
}

}  // namespace

bool hasClipboard() { return false; }

bool hasBrowser(const std::string& opener) {
  struct stat st {};
  return ::stat(opener.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(opener.c_str(), X_OK) == 0;
}

bool hasSavePanel() { return false; }

bool copyText(const std::string&) {
  std::lock_guard lock(orvo::library::clipboardMutex());
  return false;
}

bool openHttpsUrl(const std::string& url, const std::string& opener, std::chrono::milliseconds wait) {
  // A refused link is never handed to the opener.
  if (!urlAccepted(url) || !hasBrowser(opener)) return false;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  // Its output must not mix into the helper's reply on standard output.
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  std::string program = opener;
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, opener.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;

  const auto deadline = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return false;
}

orvo::library::SaveResult saveTextFile(const std::string&, const std::string&, std::string& error) {
  error = "Could not save the file.";
  return orvo::library::SaveResult::failed;
}

}  // namespace orvo::share::system
