#pragma once
// The tempo map of the open project as "project.get_tempo_map" answers it.

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Library/TempoMapAX.hpp"

namespace corvane {

struct AccessibilityChannel::TempoMapObservation {
    std::string projectFilePath; // the project document held during the read
    TempoMapAX::Snapshot snapshot;
    bool operator==(const TempoMapObservation&) const = default;
};

namespace ProjectTempoMap {
// The path of a file URL whose host is absent, empty or "localhost"; nothing for any other URL
// or an empty path. A trailing slash (a package's URL) is not part of the path.
std::optional<std::string> localFilePath(const std::string& url);
nlohmann::json toJSON(const AccessibilityChannel::TempoMapObservation& observation);
} // namespace ProjectTempoMap

} // namespace corvane
