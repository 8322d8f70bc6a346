/*
 * Loads a CLAP binary, embeds the editor of exactly one of its plug-ins in the capture window and
 * has it photographed. Meanwhile the plug-in calls back into the host functions here, which only
 * record what it wants: timers in a map, a callback request in a flag. The settle loop inside
 * photograph then turns these records into calls through fireDueTimers and serviceCallback. Both
 * need activeClap, which is set after the plug-in's init and cleared before its destroy.
 */
#include "plugin/capture/ClapHost.hpp"

#include "plugin/capture/Capture.hpp"
#include "plugin/capture/Photograph.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

namespace orvo_glimpser {

using namespace orvo_clap;

namespace {

void clapNoop(const clap_host_t*) {}

const clap_host_timer_support_t timerHost = {registerTimer, unregisterTimer};

// Registration fails once this many timers are held, which bounds the work of one turn.
constexpr std::size_t kMaxTimers = 33;

// A plain file is its own executable; a folder is a bundle whose executable sits below
// Contents/MacOS, named after the folder without its last ".clap".
std::string declaredExecutable(const std::string& path) {
  struct stat st {};
  // A path that cannot be examined is returned as it is too, and dlopen then reports the failure.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path;
  std::string folder = path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  auto slash = folder.find_last_of('/');
  std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
  if (auto suffix = name.rfind(".clap"); suffix != std::string::npos) name.resize(suffix);
  std::string executable = folder + "/Contents/MacOS/" + name;
  require(stat(executable.c_str(), &st) == 0 && S_ISREG(st.st_mode),
          "CLAP bundle has no declared executable");
  return executable;
}

}  // namespace

// Restart and process requests go to clapNoop, since captureClap never activates the plug-in or
// processes audio.
const clap_host_t kClapHost = {
    {1, 2, 10}, nullptr,  "Orvo static thumbnail", "Orvo", "https://orvoaudio.com", "0.1.0",
    clapExtension, clapNoop, clapNoop, clapCallback,
};
const clap_plugin_t* activeClap = nullptr;
void (*mainCallback)() = nullptr;
std::atomic<bool> callbackRequested{false};
std::map<clap_id, ClapTimer> timers;
clap_id nextTimer = 1;

const void* clapExtension(const clap_host_t*, const char* id) {
  return id != nullptr && std::strcmp(id, kTimerSupportExtensionId) == 0 ? &timerHost : nullptr;
}

// May come from a thread other than the main one, so it only raises the flag; the call itself
// waits for serviceCallback.
void clapCallback(const clap_host_t*) { callbackRequested.exchange(true); }

void callClapMain() {
  if (activeClap != nullptr) activeClap->on_main_thread(activeClap);
}

bool registerTimer(const clap_host_t*, std::uint32_t periodMs, clap_id* id) {
  if (id == nullptr || timers.size() >= kMaxTimers) return false;
  *id = nextTimer++;
  // Periods of 0 to 10 ms all become 10, so a zero period cannot leave a timer permanently due.
  std::uint32_t period = periodMs < 11 ? 10 : periodMs;
  timers[*id] = {period, Clock::now() + std::chrono::milliseconds(period)};
  return true;
}

bool unregisterTimer(const clap_host_t*, clap_id id) { return timers.erase(id) == 1; }

void fireDueTimers(Clock::time_point now) {
  // Ids are gathered before any tick, because on_timer may register or unregister timers and so
  // change the map being walked.
  std::vector<clap_id> due;
  for (auto& [id, timer] : timers) {
    if (timer.due > now) continue;
    due.push_back(id);
    // Stepping from the old due time keeps the rhythm: period 10, due at 100, now 105 gives 110.
    // At now 135 the step still lies in the past, so the next tick is set to 145 and the missed
    // ones are dropped.
    timer.due += std::chrono::milliseconds(timer.periodMs);
    if (timer.due <= now) timer.due = now + std::chrono::milliseconds(timer.periodMs);
  }
  for (clap_id id : due) {
    // A tick may unregister timers, or the plug-in may have gone.
    if (activeClap == nullptr || timers.find(id) == timers.end()) continue;
    auto* support = static_cast<const clap_plugin_timer_support_t*>(
        activeClap->get_extension(activeClap, kTimerSupportExtensionId));
    if (support != nullptr) support->on_timer(activeClap, id);
  }
}

void serviceCallback() {
  // The flag is cleared before the call, so a request made during on_main_thread survives for the
  // next turn. Several requests made before one turn become a single call.
  if (callbackRequested.exchange(false) && mainCallback != nullptr && activeClap != nullptr)
    mainCallback();
}

void captureClap(const std::string& path, const std::string& classId, const std::string& output) {
  std::string executable = declaredExecutable(path);
  void* library = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  require(library != nullptr, "cannot load CLAP binary");
  auto* entry = static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"));
  require(entry != nullptr && entry->init(path.c_str()), "CLAP entry initialization failed");
  auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(kPluginFactoryId));
  require(factory != nullptr, "CLAP module has no plugin factory");

  // An empty classId matches every plug-in with an id, so it succeeds only for a module that
  // offers exactly one.
  std::vector<std::string> candidates;
  for (std::uint32_t i = 0; i < factory->get_plugin_count(factory); ++i) {
    const clap_plugin_descriptor_t* desc = factory->get_plugin_descriptor(factory, i);
    if (desc == nullptr || desc->id == nullptr) continue;
    if (!classId.empty() && classId != desc->id) continue;
    candidates.emplace_back(desc->id);
  }
  require(candidates.size() == 1, "select an exact CLAP plugin ID; none or multiple matched");
  exactClass = candidates.front();

  const clap_plugin_t* plugin = factory->create_plugin(factory, &kClapHost, exactClass.c_str());
  require(plugin != nullptr && plugin->init(plugin), "CLAP instance initialization failed");
  activeClap = plugin;
  mainCallback = callClapMain;

  auto* gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, kGuiExtensionId));
  require(gui != nullptr && gui->is_api_supported(plugin, kWindowApiX11, false) &&
              gui->create(plugin, kWindowApiX11, false),
          "CLAP has no embeddable Cocoa editor");
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  require(gui->get_size(plugin, &width, &height), "CLAP editor has no initial size");
  // The host window takes the editor's size before the editor is attached and shown in it.
  resizeHost(width, height);
  clap_window_t window{};
  window.api = kWindowApiX11;
  window.x11 = captureWindow.window;
  require(gui->set_parent(plugin, &window) && gui->show(plugin), "CLAP editor attachment failed");

  photograph(output);

  gui->hide(plugin);
  gui->destroy(plugin);
  // Cleared ahead of destroy, along with the timers, so that no tick or callback can reach a
  // plug-in that is being torn down.
  activeClap = nullptr;
  timers.clear();
  plugin->destroy(plugin);
  entry->deinit();
}

}  // namespace orvo_glimpser
