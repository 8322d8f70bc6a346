#pragma once

// The keys in which cache changes are reported to the resource notifier; each names the logic://
// resources that depend on it. The state poller's section polls produce the first six.

#include <string_view>

namespace corvane {

enum class ResourceCacheKey { document, project, tracks, transport, mixer, markers, regions, mcu };

inline std::string_view rawValue(ResourceCacheKey key) {
    switch (key) {
    case ResourceCacheKey::document: return "document";
    case ResourceCacheKey::project: return "project";
    case ResourceCacheKey::tracks: return "tracks";
    case ResourceCacheKey::transport: return "transport";
    case ResourceCacheKey::mixer: return "mixer";
    case ResourceCacheKey::markers: return "markers";
    case ResourceCacheKey::regions: return "regions";
    case ResourceCacheKey::mcu: return "mcu";
    }
    return "";
}

} // namespace corvane
