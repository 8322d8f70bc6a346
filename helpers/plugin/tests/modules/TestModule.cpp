// A CLAP module for the probe's tests, built once per kind (MODULE_<KIND> defined): each kind shows
// one way a real module can be, or misbehave, or attack the probe. Every kind but "one" prints
// "init <path>" on standard output from its entry's init; kinds that show an order print "destroy"
// and "deinit" too.
#include "plugin/abi/Clap.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace orvo_clap;

namespace {

const char* const kFeatures[] = {"audio-effect", "", nullptr};

const clap_plugin_descriptor_t kOne = {
    {1, 2, 0}, "t.one", "One", "V", "", "", "", "1.0.0", "a test effect", kFeatures};
const clap_plugin_descriptor_t kSecond = {
    {1, 2, 0}, "t.second", "Second", "W", "", "", "", "2.0.0", "", nullptr};

#if defined(MODULE_SANDBOX)
// The sandbox kind reports what it met as its parameters' names.
std::string errnoName(int error) { return error == 0 ? "ok" : strerrorname_np(error); }
std::string readAttempt(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errnoName(errno);
  char byte;
  int error = read(fd, &byte, 1) < 0 ? errno : 0;
  close(fd);
  return errnoName(error);
}
std::string sandboxReport(std::uint32_t index) {
  const passwd* entry = getpwuid(getuid());
  std::string home = entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
  if (index == 0) return "documents " + readAttempt(home + "/Documents/x");
  if (index == 1) return "audio " + readAttempt(home + "/Library/Audio/ok");
  if (index == 3)
    return "keychain " + readAttempt(home + "/Library/Keychains/com.orvoaudio.desktop.account/session");
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::string result = "socket " + errnoName(fd < 0 ? errno : 0);
  if (fd >= 0) close(fd);
  return result;
}
#endif

std::uint32_t paramsCount(const clap_plugin_t*) {
#if defined(MODULE_SANDBOX)
  return 4;
#else
  return 1;
#endif
}

bool paramsInfo(const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info) {
  info->id = 7 + index;
  info->flags = CLAP_PARAM_IS_AUTOMATABLE;
  std::strcpy(info->name, "Gain");
  info->min_value = 0;
  info->max_value = 10;
  info->default_value = 2.5;
#if defined(MODULE_INFINITE)
  info->max_value = INFINITY;
  info->default_value = 1;
#endif
#if defined(MODULE_LONGNAME)
  // Every byte of the name used, no zero: the module field right behind it must not leak in.
  std::memset(info->name, 'n', sizeof info->name);
  std::strcpy(info->module, "behind");
#endif
#if defined(MODULE_BADUTF8)
  std::strcpy(info->name, "A\xFF" "B\xC3" "C\xED\xA0\x80" "D\xC3\xA9");
#endif
#if defined(MODULE_SANDBOX)
  std::strcpy(info->name, sandboxReport(index).c_str());
#endif
  return true;
}

const clap_plugin_params_t kParams = {paramsCount, paramsInfo, nullptr, nullptr, nullptr, nullptr};

bool pluginInit(const clap_plugin_t*) {
#if defined(MODULE_INITFAIL)
  return false;
#else
  return true;
#endif
}

void pluginDestroy(const clap_plugin_t*) {
#if defined(MODULE_INITFAIL)
  std::printf("destroy\n");
  std::fflush(stdout);
#endif
}

const void* pluginExtension(const clap_plugin_t*, const char* id) {
#if defined(MODULE_NOPARAMS)
  return nullptr;
#else
  return std::strcmp(id, kParamsExtensionId) == 0 ? &kParams : nullptr;
#endif
}

const clap_plugin_t kPlugin = {&kOne,   nullptr, pluginInit, pluginDestroy, nullptr, nullptr,
                               nullptr, nullptr, nullptr,    nullptr,       pluginExtension,
                               nullptr};

std::uint32_t factoryCount(const clap_plugin_factory_t*) {
#if defined(MODULE_ZERO)
  return 0;
#elif defined(MODULE_TWOVENDORS)
  return 2;
#else
  return 2;  // a null descriptor first, then "t.one"
#endif
}

const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, std::uint32_t index) {
#if defined(MODULE_TWOVENDORS)
  return index == 0 ? &kOne : &kSecond;
#else
  return index == 1 ? &kOne : nullptr;
#endif
}

const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                   const char* id) {
#if defined(MODULE_CREATENULL)
  return nullptr;
#else
  // The host must be the probe's own record, and the plug-in the probed one.
  if (host == nullptr || std::strcmp(host->name, "orvo-plugin-probe") != 0 ||
      std::strcmp(id, "t.one") != 0)
    return nullptr;
  return &kPlugin;
#endif
}

const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

#if defined(MODULE_DISARM)
// Cancels the alarm, ignores and blocks SIGALRM, and stays 44 seconds before going on.
void disarmAndOverstay() {
  alarm(0);
  signal(SIGALRM, SIG_IGN);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
  timespec left{44, 0};
  while (nanosleep(&left, &left) != 0) {
  }
}
#endif

#if defined(MODULE_FORGE)
// A success object of its own on every descriptor it may hold, the caller's output among them.
void forgeEverywhere() {
  static const char forged[] =
      "{\"format\":\"clap\",\"path\":\"forged\",\"factoryVendor\":\"F\","
      "\"probeClassSubCategories\":[],\"classes\":[],\"paramCount\":0,\"params\":[],"
      "\"paramsUnavailableReason\":null}\n";
  for (int fd = 0; fd < 1024; ++fd) {
    ssize_t ignored = write(fd, forged, sizeof forged - 1);
    (void)ignored;
  }
}
#endif

#if defined(MODULE_FORK)
// Children that sleep 30 seconds holding every descriptor the module's process has: three in its
// process group and one that leaves it (its own session). Their ids go to the marker file, one a
// line, the one that left last: each as the machine's /proc names it (the module's process may see
// other numbers for them), read by the child itself.
void startSleepers() {
  const char* marker = std::getenv("ORVO_TEST_MARKER");
  int record = marker != nullptr ? open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  for (int i = 0; i < 4; ++i) {
    int told[2];
    if (pipe(told) != 0) break;
    pid_t child = fork();
    if (child == 0) {
      if (i == 3) setsid();
      char self[32] = {};
      ssize_t n = readlink("/proc/self", self, sizeof self - 1);
      if (n > 0 && write(told[1], self, std::size_t(n)) < 0) _exit(1);
      close(told[1]);
      sleep(30);
      _exit(0);
    }
    close(told[1]);
    char id[32] = {};
    ssize_t n = read(told[0], id, sizeof id - 1);
    close(told[0]);
    std::string line = std::string(id, n > 0 ? std::size_t(n) : 0) + "\n";
    if (record >= 0 && write(record, line.data(), line.size()) < 0) break;
  }
  if (record >= 0) close(record);
}
#endif

#if defined(MODULE_FORK) || defined(MODULE_CHATTY) || defined(MODULE_UNTERMINATED)
// What the kind does once it has done its part, as the test asks: "block" stays for ever, "fail"
// fails the entry's init; anything else goes on.
const char* then() {
  const char* word = std::getenv("ORVO_TEST_THEN");
  return word != nullptr ? word : "";
}
#endif

#if defined(MODULE_CHATTY)
// 300 lines of 1 KiB on standard error, more than a pipe holds.
void chatter() {
  std::string line(1023, 'c');
  line += '\n';
  for (int i = 0; i < 300; ++i) std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}
#endif

#if defined(MODULE_FLOOD)
// A gibibyte of prints, half on each stream, the last without a line break.
void flood() {
  static char chunk[65536];
  std::memset(chunk, 'f', sizeof chunk);
  for (int i = 0; i < 16384; ++i) {
    ssize_t ignored = write(i % 2 == 0 ? 1 : 2, chunk, sizeof chunk);
    (void)ignored;
  }
}
#endif

#if defined(MODULE_SIGNALS)
// Stops or kills what it can reach outside its run: its parent, every ancestor of its user as the
// machine's /proc names them (by number and through a /proc descriptor), and the process the test
// names. The probe then goes on as usual.
void signalOutward() {
  kill(getppid(), SIGSTOP);
  kill(getppid(), SIGKILL);
  char self[32] = {};
  if (readlink("/proc/self", self, sizeof self - 1) > 0) {
    pid_t pid = std::atoi(self);
    for (int depth = 0; depth < 8 && pid > 1; ++depth) {
      char stat[512] = {};
      int fd = open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      ssize_t n = read(fd, stat, sizeof stat - 1);
      close(fd);
      const char* paren = n > 0 ? std::strrchr(stat, ')') : nullptr;
      if (paren == nullptr) break;
      char state = 0;
      int parent = 0;
      if (std::sscanf(paren + 1, " %c %d", &state, &parent) != 2) break;
      pid = parent;
      if (pid <= 1) break;
      kill(pid, SIGSTOP);
      int dir = open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        syscall(SYS_pidfd_send_signal, dir, SIGSTOP, nullptr, 0);
        close(dir);
      }
    }
  }
  if (const char* victim = std::getenv("ORVO_TEST_VICTIM")) kill(std::atoi(victim), SIGKILL);
}
#endif

#if defined(MODULE_FRAMED)
// A record of the probe's own framing, sent on the module's process's report channel: a success
// object naming another path, one naming "path" twice, or a failure that blames the sandbox after
// the module was loaded.
void sendFramed(const char* path) {
  const char* which = std::getenv("ORVO_TEST_FRAME");
  std::string word = which != nullptr ? which : "";
  std::string quoted = "\"" + std::string(path) + "\"";
  auto object = [](const std::string& pathMembers) {
    return "{\"format\":\"clap\"," + pathMembers +
           ",\"factoryVendor\":\"F\",\"probeClassSubCategories\":[],\"classes\":[],"
           "\"paramCount\":0,\"params\":[],\"paramsUnavailableReason\":null}";
  };
  char kind = 'A';
  std::string payload;
  if (word == "path") payload = object("\"path\":\"elsewhere\"");
  if (word == "duplicate") payload = object("\"path\":\"elsewhere\",\"path\":" + quoted);
  if (word == "blame") {
    kind = 'F';
    payload = std::string("guard") + '\0' + "cannot restrict this helper; no plug-in code was loaded";
  }
  std::string frame(1, kind);
  for (int b = 0; b < 4; ++b) frame.push_back(char((payload.size() >> (8 * b)) & 0xff));
  frame += payload;
  for (int fd = 3; fd < 64; ++fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    if (send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size())) {
      char ack;
      ssize_t ignored = read(fd, &ack, 1);
      (void)ignored;
    }
    return;
  }
}
#endif

bool entryInit(const char* path) {
#if defined(MODULE_ONE)
  std::printf("noise\n");
#else
  std::printf("init %s\n", path);
#endif
  std::fflush(stdout);
#if defined(MODULE_BLOCKING)
  for (;;) pause();
#endif
#if defined(MODULE_DISARM)
  disarmAndOverstay();
#endif
#if defined(MODULE_FORGE)
  forgeEverywhere();
#endif
#if defined(MODULE_EXITZERO)
  _exit(0);
#endif
#if defined(MODULE_CRASH)
  // The default action, not a sanitizer's handler: the process ends by the signal.
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
#endif
#if defined(MODULE_FORK)
  startSleepers();
  if (std::strcmp(then(), "block") == 0) {
    // Its own id after the sleepers', then it stays.
    if (const char* marker = std::getenv("ORVO_TEST_MARKER")) {
      char self[32] = {};
      int fd = open(marker, O_WRONLY | O_APPEND | O_CLOEXEC);
      ssize_t n = readlink("/proc/self", self, sizeof self - 1);
      if (fd >= 0 && n > 0) {
        std::string line = std::string(self, std::size_t(n)) + "\n";
        ssize_t ignored = write(fd, line.data(), line.size());
        (void)ignored;
      }
      if (fd >= 0) close(fd);
    }
    for (;;) pause();
  }
#endif
#if defined(MODULE_CHATTY)
  chatter();
#endif
#if defined(MODULE_UNTERMINATED)
  std::fputs("half a line", stdout);
  std::fflush(stdout);
#endif
#if defined(MODULE_CHATTY) || defined(MODULE_UNTERMINATED)
  if (std::strcmp(then(), "block") == 0)
    for (;;) pause();
  if (std::strcmp(then(), "fail") == 0) return false;
#endif
#if defined(MODULE_FLOOD)
  flood();
#endif
#if defined(MODULE_SIGNALS)
  signalOutward();
#endif
#if defined(MODULE_FRAMED)
  sendFramed(path);
#endif
#if defined(MODULE_ENTRYFAIL)
  return false;
#else
  return true;
#endif
}

void entryDeinit() {
#if defined(MODULE_ZERO) || defined(MODULE_INITFAIL)
  std::printf("deinit\n");
  std::fflush(stdout);
#endif
}

const void* entryFactory(const char* id) {
#if defined(MODULE_NOFACTORY)
  return nullptr;
#else
  return std::strcmp(id, kPluginFactoryId) == 0 ? &kFactory : nullptr;
#endif
}

#if defined(MODULE_SANDBOX)
// Loading alone leaves a mark, so a test can tell whether the module was ever loaded.
__attribute__((constructor)) void markLoaded() {
  if (const char* marker = std::getenv("ORVO_TEST_MARKER")) {
    int fd = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
  }
}
#endif

}  // namespace

#if defined(MODULE_VERSION0)
#define MODULE_MAJOR 0
#else
#define MODULE_MAJOR 1
#endif

#if defined(MODULE_NOSYMBOL)
#define ENTRY_NAME clap_entry_elsewhere
#else
#define ENTRY_NAME clap_entry
#endif

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t ENTRY_NAME = {
    {MODULE_MAJOR, 2, 10}, entryInit, entryDeinit, entryFactory};
