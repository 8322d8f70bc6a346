#pragma once

// The proven tie between an Arrange track (by header index) and the one Mixer strip that
// carries its exact name; refused with a short code whenever it cannot be proven.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"

namespace corvane {

namespace AXLogicProElements {
struct Runtime;
}

namespace AXPluginTrackBinding {

struct Binding {
    int trackIndex = 0;
    std::string trackName;
    int mixerStripIndex = 0;
    AXElement header;
    AXElement mixer;
    AXElement strip;

    bool isStillCurrent(const AXLogicProElements::Runtime& runtime) const;
    // Polls until the binding holds again, within the timeout; time and sleep are injected.
    bool awaitCurrent(const AXLogicProElements::Runtime& runtime, int timeoutMs, int pollIntervalMs,
                      const std::function<std::chrono::steady_clock::time_point()>& now,
                      const std::function<bool(std::chrono::milliseconds)>& sleep,
                      const std::function<bool()>& isCancelled = {}) const;
};

std::optional<Binding> bind(int trackIndex, const AXElement& mixer, const AXLogicProElements::Runtime& runtime,
                            const std::function<void(const std::string&)>& refusal = {},
                            const std::function<void(int)>& headerIndex = {});
std::optional<AXElement> windowOf(const Binding& binding, const AXLogicProElements::Runtime& runtime);
std::optional<AXElement> confirmLogicWindow(const AXElement& element, const AXLogicProElements::Runtime& runtime);

// The binding the verified plug-in operations publish while they write, for the life of a scope on
// this thread; the window raises act on its window only.
std::optional<Binding> heldBinding();
class HeldBindingScope {
  public:
    explicit HeldBindingScope(std::optional<Binding> binding);
    ~HeldBindingScope();
    HeldBindingScope(const HeldBindingScope&) = delete;
    HeldBindingScope& operator=(const HeldBindingScope&) = delete;

  private:
    std::optional<Binding> previous_;
};

} // namespace AXPluginTrackBinding

} // namespace corvane
