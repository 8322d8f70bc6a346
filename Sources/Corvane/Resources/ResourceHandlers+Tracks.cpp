// logic://tracks (the cached list with provenance and track references) and logic://tracks/{index}.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/State/TrackReferenceIssuance.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

namespace {

// Strips ASCII white space from both ends: " Kick: " has its first kept character at 1 and its
// last at 5, so five characters remain. Blank text gives an empty string.
std::string trimmedTrackText(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    auto begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(space);
    return std::string(text.substr(begin, end - begin + 1));
}

// Three or more rows all ending in ":" are interface labels that a read took for names.
bool isLabelContaminated(const std::vector<TrackState>& rows) {
    // One or two names ending in a colon may be genuine. The size test also keeps an empty list
    // from passing, since all_of is true for no rows.
    if (rows.size() < 3)
        return false;
    // One ordinary name clears the whole list: "Mute:", "Solo:" and "Volume:" are contaminated,
    // but adding "Bass" makes all four rows count as tracks. Blank names also clear it.
    return std::all_of(rows.begin(), rows.end(), [](const TrackState& row) {
        auto name = trimmedTrackText(row.name);
        return !name.empty() && name.back() == ':';
    });
}

// Takes a one-based number and stores a zero-based id, so 3 gives id 2 and the name "Track 3". The
// placeholder flag tells such a row from one that was read.
TrackState synthesisedRow(int number) {
    TrackState row;
    row.id = number - 1;
    row.name = "Track " + std::to_string(number);
    row.type = TrackType::unknown;
    row.isSelected = false;
    row.volume = 0.0;
    row.pan = 0.0;
    row.automationMode = AutomationMode::off;
    row.placeholder = true;
    return row;
}

json rowsArray(const std::vector<TrackState>& rows) {
    json out = json::array();
    for (const auto& row : rows)
        out.push_back(toJSON(row));
    return out;
}

} // namespace

// The index is the row's place in the list, not its id. A row whose collapsed state is unknown is
// skipped just like an expanded one.
json collapsedTrackStacks(const std::vector<TrackState>& rows) {
    json out = json::array();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].stackCollapsed == std::optional<bool>(true))
            out.push_back(json{{"index", i}, {"name", rows[i].name}});
    return out;
}

// Picks the best rows at hand, attaches references if there is a registry, then describes where
// the rows came from. The source string chosen early decides the references, the readable flag and
// the reason, so a new source value must be handled in all three places.
ReadResult readTracks(const std::string& uri, const ReadServices& services) {
    // The registry snapshot is taken before the rows are copied. Taken later, it would hide a
    // registry change that fell between the two steps, and references could be issued for outdated
    // rows.
    std::optional<TargetRegistrySnapshot> bookmark;
    if (services.registry)
        bookmark = services.registry->snapshot();
    struct Copy {
        std::vector<TrackState> tracks;
        Date fetchedAt;
        bool axOccluded;
    };
    auto copy = services.cache->isolated([](StateCache::Isolated& state) {
        return Copy{state.tracks, state.tracksFetchedAt, state.axOccluded};
    });
    bool fetched = copy.fetchedAt > distantPast;
    // A contaminated list is treated as no list at all, so label texts are not served as track
    // names and the project file is tried instead.
    std::vector<TrackState> rows = isLabelContaminated(copy.tracks) ? std::vector<TrackState>{} : copy.tracks;
    std::string source;
    if (!rows.empty()) {
        source = fetched ? "ax_live" : "cache";
    } else {
        // The file is read just when there are no usable rows. It supplies a count and no names: a
        // count of 3 gives "Track 1" to "Track 3", while a missing count or one below 1 leaves the
        // list empty with source "default".
        auto metadata = LogicProjectFileReader::read(services.projectFiles);
        if (!metadata || !metadata->trackCount || *metadata->trackCount < 1) {
            source = "default";
        } else {
            for (std::int64_t i = 1; i <= *metadata->trackCount; ++i)
                rows.push_back(synthesisedRow(static_cast<int>(i)));
            source = fetched ? "ax_live_with_file_count" : "project_file";
        }
    }
    std::string data;
    if (!services.registry) {
        data = recordText(rowsArray(rows), false, "Array<TrackState>");
    } else {
        // One slot for each row, all empty at first. Cached and synthesised rows keep them empty,
        // because references are issued for live rows alone.
        std::vector<std::optional<TargetReference>> references(rows.size());
        if (source == "ax_live") {
            auto issued = SessionPopulationObservation::issueTrackReferences(rows, *services.registry, *bookmark);
            // A stale snapshot fails the whole read, so no client receives rows with references
            // that may point at other tracks.
            if (!issued)
                return std::unexpected(
                    ResourceError::internalError("track target snapshot became stale during resource emission"));
            references = issued->byRow;
        }
        json list = json::array();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // The row is encoded and read back so that track_ref joins the same members the plain
            // encoder writes. If the result is not an object, an empty one takes its place and
            // later rows keep their positions.
            json object = readBack(recordText(toJSON(rows[i]), true, "TrackState"));
            if (!object.is_object())
                object = json::object();
            if (i < references.size() && references[i])
                object["track_ref"] = references[i]->rawValue;
            list.push_back(std::move(object));
        }
        data = dictionaryBody(list);
    }
    // No source here proves that every track was seen, so complete and verified_empty stay false
    // even for a live read.
    json extra{{"source", source},
               {"readable", source == "ax_live"},
               {"complete", false},
               {"verified_empty", false}};
    // The reason follows the source: a live list names its collapsed stacks if it has some, rows
    // from the cache or no rows mean no live read, and what remains are synthesised names.
    if (source == "ax_live") {
        auto collapsed = collapsedTrackStacks(rows);
        if (!collapsed.empty()) {
            extra["reason"] = "collapsed_track_stack";
            extra["collapsed_stacks"] = collapsed;
        } else {
            extra["reason"] = "track_population_not_verified";
        }
    } else if (source == "cache" || rows.empty()) {
        extra["reason"] = "no_live_track_read_yet";
    } else {
        extra["reason"] = "track_names_synthesised_from_project_file";
    }
    // The versioned members are computed over the data text, so this must come after the text is
    // final.
    if (services.versionedCacheEnabled())
        extra = mergedMembers(extra, versionedMembersFor(services, CacheSectionID::tracks, data));
    auto stamp = cacheStamp(copy.fetchedAt, services.currentTime());
    return contents(uri, stateEnvelope(stamp, copy.axOccluded, extra, data));
}

// Looks the index up as a row position in the cached list, without the label check or the project
// file fallback of readTracks. A miss is answered with a failure body that lists the valid
// indices.
ReadResult readTrack(std::int64_t index, const std::string& uri, const ReadServices& services) {
    auto rows = services.cache->isolated([](StateCache::Isolated& state) { return state.tracks; });
    // The count is made signed so that it compares properly with a negative index.
    auto count = static_cast<std::int64_t>(rows.size());
    if (index >= 0 && index < count)
        return contents(uri, recordText(toJSON(rows[static_cast<std::size_t>(index)]), false, "TrackState"));
    json reasons;
    auto collapsed = collapsedTrackStacks(rows);
    if (!collapsed.empty())
        reasons = json{{"reason", "collapsed_track_stack"}, {"collapsed_stacks", collapsed}};
    else
        reasons = json{{"reason", "track_population_not_verified"}};
    std::string detail = std::to_string(count) + " track(s) visible, but the inventory is incomplete.";
    std::string hint = "No track at index " + std::to_string(index) + "; " + detail +
                       " Read the parent collection resource for the current valid indices.";
    // With two rows cached, a request for index 5 reports available_count 2 and available_indices
    // [0,1]; with none cached the array is empty.
    json indices = json::array();
    for (std::int64_t i = 0; i < count; ++i)
        indices.push_back(i);
    json extra{{"uri", uri},
               {"requested_index", index},
               {"available_count", count},
               {"available_indices", indices},
               {"collection", "track"}};
    for (const auto& [key, value] : reasons.items())
        extra[key] = value;
    return contents(uri, HonestContract::encodeFailure(HonestContract::FailureError::indexOutOfRange, hint, extra));
}

} // namespace corvane::ResourceHandlers
