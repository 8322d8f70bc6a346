#include "plugin/guard/Guard.hpp"

#include "plugin/guard/RulePlan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <pwd.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

namespace orvo_helper_guard {

namespace {

constexpr std::string_view kHead = "(version 1)(allow default)(deny file-read* file-write* ";
constexpr std::string_view kVolumes = "(subpath \"/Volumes\")";
constexpr std::string_view kTail =
    ")(deny appleevent-send)(deny device-camera)(deny device-microphone)"
    "(deny network-outbound (remote ip))";

// Rights and scopes newer than the system's Landlock header, from the kernel's published interface.
constexpr std::uint64_t kAccessTruncate = 1ULL << 14;     // ABI 3
constexpr std::uint64_t kAccessIoctlDev = 1ULL << 15;     // ABI 5
constexpr std::uint64_t kAccessResolveUnix = 1ULL << 16;  // connecting to a path-named socket
constexpr std::uint64_t kAbiOneRights = (1ULL << 13) - 1;  // execute ... make-sym
constexpr std::uint64_t kScopeAbstractUnix = 1ULL << 0;  // ABI 6
constexpr std::uint64_t kScopeSignal = 1ULL << 1;        // ABI 6
constexpr std::uint64_t kReadRights =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;

// The ruleset's attributes as the kernel reads them now; an older kernel takes the longer record
// as long as what it does not know is zero.
struct RulesetAttr {
  std::uint64_t handledAccessFs = 0;
  std::uint64_t handledAccessNet = 0;
  std::uint64_t scoped = 0;
};

int createRuleset(const RulesetAttr& attr) {
  return int(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
}

// Whether the kernel handles this right: a ruleset for it is refused when it does not.
bool kernelHandles(std::uint64_t right) {
  RulesetAttr probe;
  probe.handledAccessFs = right;
  int fd = createRuleset(probe);
  if (fd < 0) return false;
  close(fd);
  return true;
}

std::uint64_t handledRights(long abi) {
  std::uint64_t rights = kAbiOneRights;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= kAccessTruncate;
  if (abi >= 5) rights |= kAccessIoctlDev;
  if (kernelHandles(kAccessResolveUnix)) rights |= kAccessResolveUnix;
  return rights;
}

// Where a terminal's input or a console's state is changed for another program to read.
constexpr unsigned long kTerminalInjections[] = {TIOCSTI, TIOCLINUX};

// What the display of a session is found by; a sandboxed process gets none of them.
constexpr const char* kDisplayVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                             "WAYLAND_SOCKET"};

// The rights Landlock accepts on a rule for something that is not a directory.
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | kAccessTruncate |
                                      kAccessIoctlDev;

std::optional<std::string> homeFolder() {
  const passwd* entry = getpwuid(getuid());
  if (entry == nullptr || entry->pw_dir == nullptr) return std::nullopt;
  return std::string(entry->pw_dir);
}

std::optional<std::vector<DirEntry>> listDirectory(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<DirEntry> out;
  while (const dirent* entry = readdir(dir)) {
    DirEntry item{entry->d_name, EntryKind::file};
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) item.kind = EntryKind::directory;
    if (type == DT_LNK) item.kind = EntryKind::link;
    out.push_back(std::move(item));
  }
  closedir(dir);
  return out;
}

// The path with every link on its existing part resolved: Landlock sees real directories, so a
// denied folder reached through a linked parent must be denied where it really lies.
std::string resolved(const std::string& path) {
  std::string head = path;
  std::string rest;
  while (!head.empty()) {
    char buffer[PATH_MAX];
    if (realpath(head.c_str(), buffer) != nullptr) return std::string(buffer) + rest;
    auto slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    rest = head.substr(slash) + rest;
    head.resize(slash);
  }
  return path;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool addRules(int ruleset, std::uint64_t handled, const std::string& home) {
  std::vector<Limit> limits;
  for (const auto& path : deniedPaths(home, listDirectory)) limits.push_back({resolved(path), 0});
  for (const auto& path : readOnlyPaths(home)) limits.push_back({resolved(path), kReadRights});
  // No path-named socket is reached through the tree; the display's own is granted on its own.
  const std::uint64_t rights = handled & ~kAccessResolveUnix;
  for (const auto& rule : planRules(limits, listDirectory, rights, kFileRights & rights)) {
    // Never followed: an entry that became a link since it was listed is left out.
    Descriptor entry(open(rule.path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
    if (entry.get() < 0) continue;
    struct stat st {};
    if (fstat(entry.get(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = S_ISDIR(st.st_mode) ? rule.access : rule.access & kFileRights;
    beneath.parent_fd = entry.get();
    if (syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0)
      return false;
  }
  return true;
}

// The one socket the sandboxed process may connect to: a socket of the user's own, never followed.
bool addSocketRule(int ruleset, const std::string& path) {
  Descriptor socket(open(path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (socket.get() < 0 || fstat(socket.get(), &st) != 0 || !S_ISSOCK(st.st_mode) ||
      st.st_uid != geteuid())
    return false;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = kAccessResolveUnix;
  beneath.parent_fd = socket.get();
  return syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
}

class Filter {
 public:
  Filter() : ctx_(seccomp_init(SCMP_ACT_ALLOW)) {}
  Filter(const Filter&) = delete;
  Filter& operator=(const Filter&) = delete;
  ~Filter() {
    if (ctx_ != nullptr) seccomp_release(ctx_);
  }
  scmp_filter_ctx get() const { return ctx_; }

 private:
  scmp_filter_ctx ctx_;
};

// Outbound IP is refused where it starts, at socket() for both IP families (the domain compared as
// the 32-bit int the kernel reads), and so are Unix sockets when none are allowed; io_uring is
// refused since its work passes no seccomp filter. The process group cannot be left, so ending the
// group ends every process of the run; no text is pushed into a terminal's input. The kernel's
// keyrings are shared with the caller's session (and may hold its secrets), so they are refused. A call of another
// architecture (int 0x80, x32) ends the whole process.
bool buildFilter(const Filter& filter, bool unixSockets) {
  scmp_filter_ctx ctx = filter.get();
  if (ctx == nullptr) return false;
  if (seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0) return false;
  std::vector<int> refused{AF_INET, AF_INET6};
  if (!unixSockets) refused.push_back(AF_UNIX);
  for (int domain : refused) {
    if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EACCES), SCMP_SYS(socket), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, 0xffffffffULL, scmp_datum_t(domain))) != 0)
      return false;
  }
  for (unsigned long request : kTerminalInjections) {
    if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1,
                         SCMP_A1(SCMP_CMP_MASKED_EQ, 0xffffffffULL, scmp_datum_t(request))) != 0)
      return false;
  }
  for (int call : {SCMP_SYS(setsid), SCMP_SYS(setpgid), SCMP_SYS(io_uring_setup), SCMP_SYS(keyctl),
                   SCMP_SYS(add_key), SCMP_SYS(request_key)})
    if (seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EPERM), call, 0) != 0) return false;
  return true;
}

}  // namespace

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string profileFor(std::string_view home) {
  std::string out(kHead);
  out += kVolumes;
  for (auto folder : kPersonalFolders) {
    out += " (subpath ";
    out += orvo_helper_guard::quoted(std::string(home) + "/" + std::string(folder));
    out += ")";
  }
  out += kTail;
  return out;
}

std::string profile() {
  auto home = homeFolder();
  return home ? profileFor(*home) : std::string();
}

bool apply() { return apply(Confinement{}); }

bool apply(const Confinement& confinement) {
  for (const char* name : kDisplayVariables) unsetenv(name);
  if (profile().empty()) return false;
  auto home = homeFolder();
  if (!home) return false;
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;

  // ENOSYS without Landlock; EOPNOTSUPP when it is built but not among the active security modules.
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 1) return false;
  RulesetAttr attr;
  attr.handledAccessFs = handledRights(abi);
  // Signals and abstract sockets reach no process outside the sandbox, where the kernel scopes them.
  if (abi >= 6) attr.scoped = kScopeAbstractUnix | kScopeSignal;
  const bool display = !confinement.displaySocket.empty();
  const bool unixSockets = display || confinement.listens;
  // Unix sockets are allowed only where nothing else of the session can be connected to: the
  // user's display listens on an abstract and a path-named socket.
  if (unixSockets && ((attr.handledAccessFs & kAccessResolveUnix) == 0 ||
                      (attr.scoped & kScopeAbstractUnix) == 0))
    return false;
  Descriptor ruleset(createRuleset(attr));
  if (ruleset.get() < 0 || !addRules(ruleset.get(), attr.handledAccessFs, *home)) return false;
  if (display && !addSocketRule(ruleset.get(), confinement.displaySocket)) return false;

  Filter filter;
  if (!buildFilter(filter, unixSockets)) return false;
  if (syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0) return false;
  return seccomp_load(filter.get()) == 0;
}

}  // namespace orvo_helper_guard
