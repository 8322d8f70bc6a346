#pragma once

// One entry of a verified sort's expected order: the caller's track reference with the index and name
// it had before the sort. The tool encodes these and the channel decodes them, so both share this type.

#include <cstdint>
#include <string>

namespace corvane {

struct TrackSortExpectedTrack {
    std::string reference;
    std::int64_t beforeIndex = 0;
    std::string beforeName;
    friend bool operator==(const TrackSortExpectedTrack&, const TrackSortExpectedTrack&) = default;
};

} // namespace corvane
