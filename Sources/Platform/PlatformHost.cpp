/*
 * Keeps the process's single host in a slot guarded by a mutex. The slot takes either a finished
 * host or a factory; the first live call runs the factory and stores its result, and from then on
 * both installers answer false.
 */
#include "Platform/PlatformHost.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace corvane::platform {

namespace {
struct LiveSlot {
    std::mutex mutex;
    std::shared_ptr<PlatformHost> host;
    PlatformHost::Factory factory;
};
LiveSlot& liveSlot() {
    static LiveSlot slot;
    return slot;
}
} // namespace

std::shared_ptr<PlatformHost> PlatformHost::live() {
    auto& slot = liveSlot();
    std::lock_guard lock(slot.mutex);
    // The factory runs while the slot's mutex is held, and that mutex is not recursive, so a
    // factory must not call live or either installer.
    if (!slot.host && slot.factory) slot.host = slot.factory();
    if (!slot.host) {
        // A program that never chose a backend is a build fault, not a state to run on.
        std::fprintf(stderr, "corvane: no platform backend was installed\n");
        std::abort();
    }
    return slot.host;
}

bool PlatformHost::installLiveFactory(Factory factory) {
    auto& slot = liveSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.host || !factory) return false;
    slot.factory = std::move(factory);
    return true;
}

bool PlatformHost::installLive(std::shared_ptr<PlatformHost> host) {
    auto& slot = liveSlot();
    std::lock_guard lock(slot.mutex);
    if (slot.host || !host) return false;
    slot.host = std::move(host);
    return true;
}

} // namespace corvane::platform
