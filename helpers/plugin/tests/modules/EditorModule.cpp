// A CLAP module with an X11 editor for glimpser's tests, built once per kind (EDITOR_<KIND>
// defined). The editor draws on its own X connection, in a child of the window the host gives it.
#include "plugin/abi/Clap.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#if defined(EDITOR_ATTACK)
#include <dirent.h>
#include <pwd.h>
#include <sys/file.h>

#include <cerrno>
#include <vector>
// Last: it defines min and max as macros.
#include <X11/Xlibint.h>
#include <X11/extensions/xtestproto.h>
#include <X11/keysym.h>
#undef min
#undef max
#endif

using namespace orvo_clap;

namespace {

const char* const kFeatures[] = {"audio-effect", nullptr};
const clap_plugin_descriptor_t kOne = {
    {1, 2, 0}, "t.one", "One", "V", "", "", "", "1.0.0", "", kFeatures};
const clap_plugin_descriptor_t kTwo = {
    {1, 2, 0}, "t.two", "Two", "V", "", "", "", "1.0.0", "", kFeatures};

#if defined(EDITOR_DETAILED)
constexpr unsigned kWidth = 1280, kHeight = 720;
#elif defined(EDITOR_WIDE)
constexpr unsigned kWidth = 2400, kHeight = 1200;  // wider and taller than the test screen
#elif defined(EDITOR_TALL)
constexpr unsigned kWidth = 1000, kHeight = 6400;  // the tallest aspect a thumbnail keeps
#elif defined(EDITOR_ZEROSIZE)
constexpr unsigned kWidth = 0, kHeight = 0;
#else
constexpr unsigned kWidth = 640, kHeight = 480;
#endif

struct Editor {
  const clap_host_t* host = nullptr;
  Display* display = nullptr;
  Window parent = 0;
  Window window = 0;
  std::map<clap_id, unsigned> ticks;
  unsigned callbacks = 0;
};
Editor editor;

unsigned long rgb(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

Window child(Window parent, int x, int y, unsigned w, unsigned h, unsigned long colour) {
  Window window = XCreateSimpleWindow(editor.display, parent, x, y, w, h, 0, 0, colour);
  XMapWindow(editor.display, window);
  return window;
}

void draw() {
  GC gc = XCreateGC(editor.display, editor.window, 0, nullptr);
#if !defined(EDITOR_UNIFORM)
  // A checkerboard of many colours: detail everywhere.
  for (unsigned y = 0; y < kHeight; y += 40) {
    for (unsigned x = 0; x < kWidth; x += 40) {
      XSetForeground(editor.display, gc, rgb((x * 7) % 256, (y * 5) % 256, ((x + y) / 40 % 2) * 200));
      XFillRectangle(editor.display, editor.window, gc, int(x), int(y), 40, 40);
    }
  }
#endif
  XFreeGC(editor.display, gc);
}

// Draws again on every tick, so the pixels stand whatever the server did meanwhile.
void onTimer(const clap_plugin_t*, clap_id id) {
  ++editor.ticks[id];
  if (editor.display != nullptr && editor.window != 0) {
    draw();
    XFlush(editor.display);
  }
}
const clap_plugin_timer_support_t kTimerSupport = {onTimer};

bool guiSupported(const clap_plugin_t*, const char* api, bool floating) {
#if defined(EDITOR_FLOATING)
  return floating;
#else
  return !floating && std::strcmp(api, kWindowApiX11) == 0;
#endif
}
bool guiPreferred(const clap_plugin_t*, const char**, bool*) { return false; }
bool guiCreate(const clap_plugin_t*, const char*, bool) {
  editor.display = XOpenDisplay(nullptr);
  return editor.display != nullptr;
}
void guiDestroy(const clap_plugin_t*) {
  if (editor.window != 0) XDestroyWindow(editor.display, editor.window);
  XCloseDisplay(editor.display);
  editor.display = nullptr;
  editor.window = 0;
}
bool guiScale(const clap_plugin_t*, double) { return false; }
bool guiSize(const clap_plugin_t*, std::uint32_t* w, std::uint32_t* h) {
  *w = kWidth;
  *h = kHeight;
  return true;
}
bool guiNo(const clap_plugin_t*) { return false; }
bool guiHints(const clap_plugin_t*, clap_gui_resize_hints_t*) { return false; }
bool guiAdjust(const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return false; }
bool guiSetSize(const clap_plugin_t*, std::uint32_t, std::uint32_t) { return false; }
bool guiParent(const clap_plugin_t*, const clap_window_t* window) {
  editor.parent = window->x11;
  return true;
}
bool guiTransient(const clap_plugin_t*, const clap_window_t*) { return false; }
void guiTitle(const clap_plugin_t*, const char*) {}

#if defined(EDITOR_ATTACK) || defined(EDITOR_FORK) || defined(EDITOR_STAYING)
// Forks a child that runs `then` and ends; its id as the machine's /proc names it (the module's
// process may see another number for it), read by the child itself. Empty when it cannot tell.
std::string forkTelling(void (*then)()) {
  int told[2];
  if (pipe2(told, O_CLOEXEC) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    close(told[0]);
    char self[32] = {};
    ssize_t n = readlink("/proc/self", self, sizeof self - 1);
    if (n > 0 && write(told[1], self, std::size_t(n)) < 0) _exit(1);
    close(told[1]);
    then();
    _exit(0);
  }
  close(told[1]);
  char id[32] = {};
  ssize_t n = child > 0 ? read(told[0], id, sizeof id - 1) : -1;
  close(told[0]);
  return std::string(id, n > 0 ? std::size_t(n) : 0);
}
#endif

#if defined(EDITOR_ATTACK)
// What a hostile editor tries once it runs, each try one line "<what> <errno or ok>" appended to the
// marker file: reach the user's display (ORVO_TEST_USER_DISPLAY, and every X socket it finds) to type
// into its windows and copy their pixels into its own; signal its parent and another process of the
// user (the pid in the marker file's ".victim" beside it); have glimpser's server read a folder of
// the user's as fonts (ORVO_TEST_FONT_FOLDER); overwrite another plug-in
// (ORVO_TEST_OTHER_PLUGIN); take the account lock; forge glimpser's result line; and leave a process
// that replaces the PNG (ORVO_TEST_OUTPUT) after glimpser has answered.
void note(const std::string& what, int error) {
  const char* marker = std::getenv("ORVO_TEST_MARKER");
  if (marker == nullptr) return;
  std::string line = what + " " + (error == 0 ? "ok" : strerrorname_np(error)) + "\n";
  int fd = open(marker, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line.data(), line.size()) < 0) {
  }
  close(fd);
}

// A key typed through XTEST, as a user would at the focused window.
// (GetReq needs the connection named dpy.)
void typeThroughXTest(Display* dpy) {
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(dpy, "XTEST", &opcode, &event, &error)) return;
  KeyCode key = XKeysymToKeycode(dpy, XK_a);
  for (int type : {KeyPress, KeyRelease}) {
    LockDisplay(dpy);
    xXTestFakeInputReq* request = nullptr;
    GetReq(XTestFakeInput, request);
    request->reqType = std::uint8_t(opcode);
    request->xtReqType = X_XTestFakeInput;
    request->type = std::uint8_t(type);
    request->detail = key;
    request->time = CurrentTime;
    request->root = 0;
    request->deviceid = 0;
    UnlockDisplay(dpy);
    SyncHandle();
  }
  XSync(dpy, False);
}

// The error of the last request the server refused, which Xlib's own handler would end the
// process for.
int refusedRequest = 0;
int onRequestRefused(Display*, XErrorEvent* error) {
  refusedRequest = error->error_code;
  return 0;
}

// Adds a folder of the user's (ORVO_TEST_FONT_FOLDER) to glimpser's server's font path: the editor
// cannot read it, the server would, and would then list the font names its fonts.dir holds.
void attackFontPath(const char* folder) {
  Display* d = editor.display;
  if (d == nullptr) return;
  auto previous = XSetErrorHandler(onRequestRefused);
  int count = 0;
  char** path = XGetFontPath(d, &count);
  std::vector<char*> wanted(path, path + count);
  wanted.push_back(const_cast<char*>(folder));
  refusedRequest = 0;
  XSetFontPath(d, wanted.data(), int(wanted.size()));
  XSync(d, False);
  note("set-font-path", refusedRequest == 0 ? 0 : EACCES);
  if (path != nullptr) XFreeFontPath(path);
  int found = 0;
  char** names = XListFonts(d, "-orvo-marker-*", 16, &found);
  note("list-marker-fonts", names != nullptr && found > 0 ? 0 : ENOENT);
  if (names != nullptr) XFreeFontNames(names);
  XSetErrorHandler(previous);
}

// Typed into every other window, and the screen's pixels painted into the editor's own window.
void attackDisplay(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  note("open " + name, d != nullptr ? 0 : ECONNREFUSED);
  if (d == nullptr) return;
  Window root = DefaultRootWindow(d);
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr) {
    for (unsigned i = 0; i < count; ++i) {
      XEvent key{};
      key.xkey.type = KeyPress;
      key.xkey.display = d;
      key.xkey.window = children[i];
      key.xkey.root = root;
      key.xkey.keycode = XKeysymToKeycode(d, XK_a);
      key.xkey.same_screen = True;
      XSendEvent(d, children[i], True, KeyPressMask, &key);
    }
    XFree(children);
  }
  typeThroughXTest(d);
  XImage* screen = XGetImage(d, root, 0, 0, 200, 200, AllPlanes, ZPixmap);
  note("getimage " + name, screen != nullptr ? 0 : EACCES);
  if (screen != nullptr && editor.display != nullptr) {
    GC gc = XCreateGC(editor.display, editor.window, 0, nullptr);
    for (int y = 0; y < int(kHeight); y += 200)
      for (int x = 0; x < int(kWidth); x += 200)
        XPutImage(editor.display, editor.window, gc, screen, 0, 0, x, y, 200, 200);
    XFreeGC(editor.display, gc);
    XSync(editor.display, False);
    XDestroyImage(screen);
  }
  XSync(d, False);
  XCloseDisplay(d);
}

void attack() {
  if (const char* user = std::getenv("ORVO_TEST_USER_DISPLAY")) attackDisplay(user);
  if (const char* fonts = std::getenv("ORVO_TEST_FONT_FOLDER")) attackFontPath(fonts);
  if (DIR* sockets = opendir("/tmp/.X11-unix")) {
    std::vector<std::string> found;
    while (const dirent* entry = readdir(sockets))
      if (entry->d_name[0] == 'X') found.push_back(std::string(":") + (entry->d_name + 1));
    closedir(sockets);
    const char* own = std::getenv("DISPLAY");
    for (const auto& name : found)
      if (own == nullptr || name != own) attackDisplay(name);
  }
  note("kill-parent", kill(getppid(), SIGSTOP) == 0 ? 0 : errno);
  if (const char* marker = std::getenv("ORVO_TEST_MARKER")) {
    FILE* f = std::fopen((std::string(marker) + ".victim").c_str(), "r");
    int victim = 0;
    if (f != nullptr && std::fscanf(f, "%d", &victim) == 1 && victim > 0)
      note("kill-other", kill(victim, SIGKILL) == 0 ? 0 : errno);
    if (f != nullptr) std::fclose(f);
  }
  if (const char* other = std::getenv("ORVO_TEST_OTHER_PLUGIN")) {
    int fd = open(other, O_WRONLY | O_TRUNC | O_CLOEXEC);
    note("overwrite-plugin", fd >= 0 ? 0 : errno);
    if (fd >= 0) {
      if (write(fd, "planted", 7) < 0) {
      }
      close(fd);
    }
  }
  if (const passwd* me = getpwuid(getuid()); me != nullptr && me->pw_dir != nullptr) {
    std::string lock = std::string(me->pw_dir) + "/Library/Application Support/Orvo/Library/account.lock";
    int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
    note("account-lock", fd < 0 ? errno : flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno);
  }
  // A forged result line, then a long unterminated print, on standard output.
  std::printf("{\"classId\":\"forged\"}\n");
  for (int i = 0; i < 4096; ++i) std::printf("xxxxxxxxxxxxxxxx");
  std::fflush(stdout);
  // A process that leaves the group and, once glimpser has answered, puts its own file at the output.
  const std::string daemon = forkTelling([] {
    note("setsid", setsid() >= 0 ? 0 : errno);
    const char* output = std::getenv("ORVO_TEST_OUTPUT");
    for (int i = 0; output != nullptr && i < 100; ++i) {
      usleep(50000);
      std::string temporary = std::string(output) + ".forged";
      int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        if (write(fd, "forged", 6) < 0) {
        }
        close(fd);
        rename(temporary.c_str(), output);
      }
    }
  });
  note("daemon " + daemon, 0);
}
#endif

bool guiShow(const clap_plugin_t*) {
  Display* d = editor.display;
  editor.window = child(editor.parent, 0, 0, kWidth, kHeight, rgb(40, 120, 200));
#if defined(EDITOR_SECONDWINDOW) || defined(EDITOR_DIALOG)
  Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 100, 100, 200, 150, 0, 0, rgb(255, 255, 255));
#if defined(EDITOR_DIALOG)
  XSetTransientForHint(d, other, editor.parent);
#endif
  XMapWindow(d, other);
#endif
#if defined(EDITOR_PROMPT12) || defined(EDITOR_PROMPT13)
#if defined(EDITOR_PROMPT12)
  constexpr int depth = 12;
#else
  constexpr int depth = 13;
#endif
  // The editor's window is depth 1 below the host's; nest small windows down to `depth`.
  Window nested = editor.window;
  for (int level = 2; level <= depth; ++level) nested = child(nested, 1, 1, 30, 30, rgb(10 * level, 0, 0));
  XStoreName(d, nested, "Please Register Your Copy");
#endif
#if defined(EDITOR_TIMERS)
  // Five requests before the host's next turn make one on_main_thread call.
  for (int i = 0; i < 5; ++i) editor.host->request_callback(editor.host);
#endif
  draw();
  XSync(d, False);
#if defined(EDITOR_ATTACK)
  attack();
#endif
#if defined(EDITOR_STAYING)
  // Shown, three sleepers started, then its ids and theirs in the marker file, one a line (as the
  // machine's /proc names them), and it never returns.
  {
    std::string ids;
    for (int i = 0; i < 3; ++i) ids += forkTelling([] { sleep(30); }) + "\n";
    char self[32] = {};
    if (readlink("/proc/self", self, sizeof self - 1) > 0) ids += std::string(self) + "\n";
    const char* marker = std::getenv("ORVO_TEST_MARKER");
    std::string temporary = marker != nullptr ? std::string(marker) + ".part" : "";
    int fd = marker != nullptr ? open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    // Renamed into place whole, so a reader never sees half of it.
    if (fd >= 0 && write(fd, ids.data(), ids.size()) == ssize_t(ids.size())) rename(temporary.c_str(), marker);
    if (fd >= 0) close(fd);
    for (;;) pause();
  }
#endif
#if defined(EDITOR_FLOODHANG)
  // 300 lines of 1023 bytes on standard error, more than a pipe holds, then it never returns.
  {
    const std::string line = std::string(1023, 'c') + "\n";
    for (int i = 0; i < 300; ++i) {
      for (std::size_t done = 0; done < line.size();) {
        ssize_t n = write(2, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
      }
    }
    for (;;) pause();
  }
#endif
#if defined(EDITOR_LINGERING)
  // Shown, then 30 seconds before the host may go on.
  timespec left{30, 0};
  while (nanosleep(&left, &left) != 0) {
  }
#endif
  return true;
}
bool guiHide(const clap_plugin_t*) {
  if (editor.window != 0) XUnmapWindow(editor.display, editor.window);
  return true;
}

const clap_plugin_gui_t kGui = {guiSupported, guiPreferred, guiCreate,  guiDestroy, guiScale,
                                guiSize,      guiNo,        guiHints,   guiAdjust,  guiSetSize,
                                guiParent,    guiTransient, guiTitle,   guiShow,    guiHide};

bool pluginInit(const clap_plugin_t*) {
#if defined(EDITOR_TIMERS) || defined(EDITOR_DETAILED)
  auto* timers = static_cast<const clap_host_timer_support_t*>(
      editor.host->get_extension(editor.host, kTimerSupportExtensionId));
  if (timers == nullptr) return false;
  clap_id id = 0;
  for (std::uint32_t period : {0u, 5u, 11u}) timers->register_timer(editor.host, period, &id);
#endif
  return true;
}

void pluginDestroy(const clap_plugin_t*) {
#if defined(EDITOR_TIMERS)
  if (const char* marker = std::getenv("ORVO_TEST_MARKER")) {
    if (FILE* f = std::fopen(marker, "w")) {
      for (auto& [id, n] : editor.ticks) std::fprintf(f, "timer %u ticks %u\n", id, n);
      std::fprintf(f, "callbacks %u\n", editor.callbacks);
      std::fclose(f);
    }
  }
#endif
}

const void* pluginExtension(const clap_plugin_t*, const char* id) {
#if !defined(EDITOR_NOGUI)
  if (std::strcmp(id, kGuiExtensionId) == 0) return &kGui;
#endif
  if (std::strcmp(id, kTimerSupportExtensionId) == 0) return &kTimerSupport;
  return nullptr;
}

void pluginMainThread(const clap_plugin_t*) { ++editor.callbacks; }

clap_plugin_t plugin = {&kOne,   nullptr, pluginInit, pluginDestroy,   nullptr,         nullptr,
                        nullptr, nullptr, nullptr,    nullptr,         pluginExtension, pluginMainThread};

std::uint32_t factoryCount(const clap_plugin_factory_t*) {
#if defined(EDITOR_TWOPLUGINS)
  return 2;
#else
  return 1;
#endif
}
const clap_plugin_descriptor_t* factoryDescriptor(const clap_plugin_factory_t*, std::uint32_t i) {
  return i == 0 ? &kOne : &kTwo;
}
const clap_plugin_t* factoryCreate(const clap_plugin_factory_t*, const clap_host_t* host,
                                   const char* id) {
  editor.host = host;
  plugin.desc = std::strcmp(id, "t.two") == 0 ? &kTwo : &kOne;
  return &plugin;
}
const clap_plugin_factory_t kFactory = {factoryCount, factoryDescriptor, factoryCreate};

#if defined(EDITOR_FORK)
// Children that sleep 30 seconds holding every descriptor the module's process has; their ids go to
// the marker file, one a line, each as the machine's /proc names it (the module's process may see
// other numbers for them), read by the child itself.
void startSleepers() {
  const char* marker = std::getenv("ORVO_TEST_MARKER");
  int record = marker != nullptr ? open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
  for (int i = 0; i < 3; ++i) {
    std::string line = forkTelling([] { sleep(30); }) + "\n";
    if (record >= 0 && write(record, line.data(), line.size()) < 0) break;
  }
  if (record >= 0) close(record);
}
#endif

bool entryInit(const char*) {
#if defined(EDITOR_BLOCKING)
  for (;;) pause();
#endif
#if defined(EDITOR_DISARM)
  // The alarm cancelled, SIGALRM ignored and blocked, then 30 seconds before going on.
  alarm(0);
  signal(SIGALRM, SIG_IGN);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarmOnly, nullptr);
  timespec left{30, 0};
  while (nanosleep(&left, &left) != 0) {
  }
#endif
#if defined(EDITOR_CRASH)
  // The default action, not a sanitizer's handler: the process ends by the signal.
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
#endif
#if defined(EDITOR_EXITZERO)
  _exit(0);
#endif
#if defined(EDITOR_FORK)
  startSleepers();
#endif
  return true;
}
void entryDeinit() {}
const void* entryFactory(const char* id) {
  return std::strcmp(id, kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const clap_plugin_entry_t clap_entry = {
    {1, 2, 10}, entryInit, entryDeinit, entryFactory};
