#pragma once

// The walk of Logic Pro's Library panel into a LibraryRoot. The walk itself never touches the
// interface: it asks a TreeProbe for the entries under a path, lets the panel settle, asks
// whether the panel changed, and before each node whether it may go on. Focus lost or a change
// seen gives up the whole scan; unreadable, too deep and already-seen branches become marked,
// counted nodes.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Corvane/Accessibility/Library/LibraryBrowser.hpp"
#include "Corvane/Core/Library/LibraryModel.hpp"

namespace corvane::LibraryAccessor {

struct TreeProbe {
    std::function<std::optional<std::vector<std::string>>(const std::vector<std::string>& path)> childrenAt;
    std::function<bool()> focusOK;
    std::function<bool()> mutationSinceLastCheck;
    std::function<void(int millis)> sleep;
    std::function<std::uint64_t(const std::vector<std::string>& path)> visitedHash;
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Blank names dropped (spaces and tabs only), repeats given "name[i]" segments.
std::vector<std::pair<std::string, std::string>> disambiguateSiblings(const std::vector<std::string>& names);

std::optional<LibraryRoot> scanLibraryPanel(int maxDepth, int settleDelayMs, const TreeProbe& probe,
                                            const WallClock& clock = {});

// The probe library.scan_all builds: categories from the browser, one category's preset column
// after clicking it, nothing below; focus from the focused application; changes against the
// category list read when the probe was built.
struct LiveProbeInputs {
    const AXLogicProElements::Runtime* rt = nullptr;
    BrowserRuntime browser;
    std::optional<std::int32_t> logicPID;
    std::function<std::optional<std::int32_t>()> focusedApplicationPID;
};
TreeProbe makeLiveProbe(const LiveProbeInputs& inputs);

} // namespace corvane::LibraryAccessor
