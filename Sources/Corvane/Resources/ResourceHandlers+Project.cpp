// logic://project/info: one ProjectInfo record assembled field by field from the cached interface
// readings, the open package's metadata and fixed defaults, with its project reference.

#include "Corvane/Resources/ResourceHandlers.hpp"

#include "Corvane/State/ProjectIssuance.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sys/stat.h>

namespace corvane::ResourceHandlers {

using json = nlohmann::json;

namespace {

// Merges three sources into one project record: the cached project reading, the cached transport
// and track readings, and the metadata of the project file. Each field takes the first source that
// has something to say, and the choice sets a live or file flag and, for live values, records the
// time of the reading. Those flags and times then decide the source word, the age and the stamp.
// The registry is sampled before the cache and again before a reference is issued, so a project
// switch during the read ends in an error instead of a mixed record.
std::string trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\v\f";
    auto begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(space);
    return std::string(text.substr(begin, end - begin + 1));
}

std::string resolvedLinks(const std::string& path) {
    std::error_code error;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), error);
    return error ? path : resolved.string();
}

} // namespace

// Equal resolved paths match even if nothing exists there. Otherwise both must be existing
// directories with the same device and inode, which catches one bundle reached by two spellings,
// for example differing in case on a case-insensitive volume.
bool isSameProjectBundle(const std::string& path, const std::string& bundlePath) {
    auto a = resolvedLinks(path);
    auto b = resolvedLinks(bundlePath);
    if (a == b)
        return true;
    struct stat first {};
    struct stat second {};
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0)
        return false;
    if (!S_ISDIR(first.st_mode) || !S_ISDIR(second.st_mode))
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Gives no count, rather than zero, when the cached list is unfetched, empty or doubtful, so that
// the caller falls through to the project file.
std::optional<std::int64_t> liveTrackCount(const std::vector<TrackState>& tracks, Date tracksFetchedAt) {
    if (tracksFetchedAt <= distantPast || tracks.empty())
        return std::nullopt;
    // Three or more rows whose trimmed names all end in a colon are not taken for tracks. Two such
    // rows still count, and so does a longer list with one ordinary name in it.
    if (tracks.size() >= 3 && std::all_of(tracks.begin(), tracks.end(), [](const TrackState& t) {
            auto name = trimmed(t.name);
            return !name.empty() && name.back() == ':';
        }))
        return std::nullopt;
    // One placeholder voids the whole count, since the total would include a row that is not
    // confirmed.
    for (const auto& track : tracks)
        if (track.placeholder == std::optional<bool>(true))
            return std::nullopt;
    return static_cast<std::int64_t>(tracks.size());
}

ReadResult readProjectInfo(const std::string& uri, const ReadServices& services) {
    auto stale = [] {
        return std::unexpected(ResourceError::internalError("project target snapshot became stale during resource "
                                                            "emission"));
    };
    // Taken before the cache is copied, because the later comparison can only notice changes made
    // after this point.
    TargetRegistrySnapshot snapshot;
    if (services.registry)
        snapshot = services.registry->snapshot();
    struct Copy {
        ProjectInfo project;
        Date projectFetchedAt;
        TransportState transport;
        std::vector<TrackState> tracks;
        Date tracksFetchedAt;
        bool axOccluded;
    };
    // All fields are copied in one isolated step, so project, transport and tracks come from the
    // same state of the cache.
    auto copy = services.cache->isolated([](StateCache::Isolated& state) {
        return Copy{state.project, state.projectFetchedAt, state.transport, state.tracks, state.tracksFetchedAt,
                    state.axOccluded};
    });
    bool projectObserved = copy.projectFetchedAt > distantPast || copy.project.lastUpdated > distantPast;
    bool transportObserved = copy.transport.lastUpdated > distantPast;
    Date readTime = services.currentTime();
    auto metadata = LogicProjectFileReader::read(services.projectFiles);

    if (metadata) {
        auto cachedPath = trimmed(copy.project.filePath.value_or(""));
        // If the cache and the file name different bundles, merging them would describe two
        // projects at once. An empty cached path cannot be compared and passes.
        if (!cachedPath.empty() && !isSameProjectBundle(cachedPath, metadata->bundlePath))
            return stale();
    }

    ProjectInfo record = projectObserved ? copy.project : ProjectInfo{};
    if (!projectObserved) {
        record.filePath.reset();
        record.source.reset();
        record.lastSavedAgeSec.reset();
    }
    // The newer of the two project times, or nothing when neither is past distantPast.
    std::optional<Date> observedAt;
    for (auto candidate : {copy.project.lastUpdated, copy.projectFetchedAt})
        if (candidate > distantPast && (!observedAt || candidate > *observedAt))
            observedAt = candidate;
    bool live = false;
    bool file = false;
    std::vector<Date> evidence;
    auto addObserved = [&] {
        if (observedAt)
            evidence.push_back(*observedAt);
    };

    // A project tempo of 120 is treated as the default and not as a reading. With 120 cached and a
    // transport tempo of 98, the record gets 98 and counts as live; without a transport reading,
    // the file's tempo is used.
    if (projectObserved && copy.project.tempo != 120.0) {
        addObserved();
        live = true;
    } else if (transportObserved) {
        record.tempo = copy.transport.tempo;
        evidence.push_back(copy.transport.lastUpdated);
        live = true;
    } else if (metadata && metadata->tempo) {
        record.tempo = *metadata->tempo;
        file = true;
    }
    if (transportObserved)
        record.sampleRate = copy.transport.sampleRate;

    // "4/4" plays the same part as 120 does for tempo, but there is no transport step: the next
    // choice is the file.
    if (projectObserved && copy.project.timeSignature != "4/4") {
        addObserved();
        live = true;
    } else if (metadata) {
        if (auto signature = metadata->timeSignatureText()) {
            record.timeSignature = *signature;
            file = true;
        }
    }

    // Zero means no count yet. The cached track list is tried next, then the file, whose count is
    // used only when positive.
    if (projectObserved && copy.project.trackCount != 0) {
        addObserved();
        live = true;
    } else if (auto count = liveTrackCount(copy.tracks, copy.tracksFetchedAt)) {
        record.trackCount = *count;
        evidence.push_back(copy.tracksFetchedAt);
        live = true;
    } else if (metadata && metadata->trackCount && *metadata->trackCount > 0) {
        record.trackCount = *metadata->trackCount;
        file = true;
    }

    if ((!record.filePath || record.filePath->empty()) && metadata)
        record.filePath = metadata->bundlePath;
    if (!projectObserved && metadata)
        record.lastUpdated = metadata->metadataMTime;

    Date now = services.currentTime();
    std::optional<Date> latestEvidence;
    // The newest reading sets the age for the whole record: a tempo 12 seconds old and tracks 2
    // seconds old give an age of 2, hence "ax_live". At exactly 5 seconds the word becomes
    // "cache".
    for (auto time : evidence)
        if (!latestEvidence || time > *latestEvidence)
            latestEvidence = time;
    std::string source;
    if (live) {
        Date basis = latestEvidence ? *latestEvidence : observedAt.value_or(distantPast);
        double age = secondsBetween(basis, now);
        source = (std::isfinite(age) && age < 5.0) ? "ax_live" : "cache";
    } else if (file) {
        // Reached only when no field was live. The metadata is present here, because the file flag
        // is set only in branches that tested it. A modification time in the future is reported as
        // age 0.
        source = "project_file";
        double age = secondsBetween(metadata->metadataMTime, now);
        record.lastSavedAgeSec = (std::isfinite(age) && age > 0) ? age : 0.0;
    } else {
        source = projectObserved ? "ax_live" : "default";
    }
    record.source = source;
    // Drops a saved age that came along with the cached copy, so the field appears only beside
    // "project_file".
    if (source != "project_file")
        record.lastSavedAgeSec.reset();

    json extra{{"source", source}};
    if (metadata) {
        extra["identity_source"] = "current_document_project_file";
        extra["identity_fetched_at"] = formatISO8601Fractional(readTime);
    }
    if (source == "project_file" && record.lastSavedAgeSec)
        extra["last_saved_age_sec"] = *record.lastSavedAgeSec;

    std::string data = recordText(toJSON(record), false, "ProjectInfo");
    if (services.registry) {
        auto descriptor = ProjectIssuance::issueProjectReference(trimmed(copy.project.name),
                                                                 trimmed(copy.project.filePath.value_or("")),
                                                                 snapshot.projectEpoch);
        if (descriptor) {
            // A changed epoch or topology generation means the copied readings may belong to
            // another project state, so the read fails before any reference is issued for them.
            auto current = services.registry->snapshot();
            if (current.projectEpoch != snapshot.projectEpoch ||
                current.topologyGeneration != snapshot.topologyGeneration)
                return stale();
            auto reference =
                services.registry->issueReference(TargetKind::project, *descriptor, descriptor->fingerprint());
            // The record is encoded again and read back as an object so that the reference can be
            // added, and the result replaces the plain text made above.
            json object = readBack(recordText(toJSON(record), true, "ProjectInfo"));
            if (!object.is_object())
                object = json::object();
            object["project_ref"] = reference.rawValue;
            data = dictionaryBody(object);
        }
    }

    // Stays empty for "default", which gives a null age and fetch time. File data is stamped with
    // the time of this read, while the file's own age travels in last_saved_age_sec.
    std::optional<Date> stampTime;
    if (source == "ax_live" || source == "cache")
        stampTime = latestEvidence ? latestEvidence : observedAt;
    else if (source == "project_file")
        stampTime = readTime;
    // Must follow the reference step, since the versioned members are derived from the final data
    // text. On a clash of keys the versioned member wins.
    if (services.versionedCacheEnabled())
        extra = mergedMembers(extra, versionedMembersFor(services, CacheSectionID::project, data));
    return contents(uri, stateEnvelope(cacheStamp(stampTime, now), copy.axOccluded, extra, data));
}

} // namespace corvane::ResourceHandlers
