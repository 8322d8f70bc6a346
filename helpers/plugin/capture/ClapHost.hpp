#pragma once

#include "plugin/abi/Clap.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

// The CLAP host glimpser offers while an editor is shown: timer support and main-thread callbacks.
namespace orvo_glimpser {

using Clock = std::chrono::steady_clock;

extern const orvo_clap::clap_host_t kClapHost;
extern const orvo_clap::clap_plugin_t* activeClap;
extern void (*mainCallback)();
extern std::atomic<bool> callbackRequested;

struct ClapTimer {
  std::uint32_t periodMs = 0;
  Clock::time_point due;
};
extern std::map<orvo_clap::clap_id, ClapTimer> timers;
extern orvo_clap::clap_id nextTimer;

const void* clapExtension(const orvo_clap::clap_host_t* host, const char* id);
void clapCallback(const orvo_clap::clap_host_t* host);
void callClapMain();
bool registerTimer(const orvo_clap::clap_host_t* host, std::uint32_t periodMs,
                   orvo_clap::clap_id* id);
bool unregisterTimer(const orvo_clap::clap_host_t* host, orvo_clap::clap_id id);
// Ticks every timer that is due at `now` (the plug-in's on_timer, while one is active).
void fireDueTimers(Clock::time_point now);
// One turn's callback service: a pending request becomes one on_main_thread call.
void serviceCallback();

// The "clap" capture: loads the bundle, picks exactly one plug-in, embeds its editor in the capture
// window and photographs it.
void captureClap(const std::string& path, const std::string& classId, const std::string& output);

}  // namespace orvo_glimpser
