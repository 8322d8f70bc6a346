// One poll pass: the window and dialog state, then the project, tracks, transport and mixer
// sections, and the markers on every fifth pass that gets that far. Every section write is
// versioned: the pass notes the section's version before it reads and the cache admits the write
// only if nothing moved in between, so a poll never overwrites what a tool wrote meanwhile.

#include "Corvane/State/StatePoller.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Core/Log.hpp"

namespace corvane {

namespace {

using Isolated = StateCache::Isolated;

// A success result decoded into a record; nothing for an error result (skipped silently) and for a
// text that is not UTF-8, not JSON or not the record (logged at debug level with the label).
template <class T> std::optional<T> decoded(const ChannelResult& result, const char* label) {
    if (!result.isSuccess()) return std::nullopt;
    auto failed = [&](const std::string& why) {
        Log::debug(std::string(label) + " poll failed: " + why, "poller");
        return std::nullopt;
    };
    if (!isValidUTF8(result.text)) return failed("the result is not UTF-8 text");
    auto json = nlohmann::json::parse(result.text, nullptr, false);
    if (json.is_discarded()) return failed("the result is not valid JSON");
    auto record = decodeRecord<T>(json);
    if (!record) return failed(record.error());
    return std::move(*record);
}

} // namespace

bool StatePoller::pollSections(bool yielding) {
    std::vector<ResourceCacheKey> changed;
    auto add = [&](ResourceCacheKey key) {
        if (std::find(changed.begin(), changed.end(), key) == changed.end()) changed.push_back(key);
    };
    // A stop check trips once the help-read guard of the pass refused; a focus check (yielding
    // passes only) once the user types. Either ends the pass holding the keys collected so far.
    auto stopTrips = [] {
        auto guard = AXHelpers::currentHelpReadGuard();
        return guard && guard->refused();
    };
    auto focusTrips = [&] { return yielding && textEditing(); };
    auto publish = [&] { return publishChangedKeys(changed, yielding); };
    auto hold = [&] { return holdChangedKeys(changed); };

    // 1. Window.
    if (!runtime_.hasVisibleWindow || !runtime_.hasVisibleWindow()) {
        int misses = 0;
        {
            std::lock_guard guard(mutex_);
            misses = ++consecutiveWindowMisses_;
        }
        if (misses < windowMissLimit) return publish();
        // Every further pass without a window clears the document again.
        clearDocument();
        add(ResourceCacheKey::document);
        return publish();
    }
    {
        std::lock_guard guard(mutex_);
        consecutiveWindowMisses_ = 0;
    }
    auto dialog = runtime_.blockingDialogInfo ? runtime_.blockingDialogInfo() : std::nullopt;
    if (stopTrips()) return hold();
    cache_->isolated([&](Isolated& c) {
        c.blockingDialogButtons =
            dialog ? std::optional<std::vector<std::string>>(dialog->buttonTitles) : std::nullopt;
    });

    // 2. Focus check.
    if (focusTrips()) return hold();

    // 3. Project.
    bool projectRead = false;
    // The project epoch this pass reads under: a reset while it reads (a close, an open) leaves the
    // new document unknown, and this pass, begun before it, must not claim one.
    std::uint64_t passEpoch = 0;
    {
        const auto version = cache_->sectionVersion(CacheSectionID::project);
        passEpoch = version.projectEpoch;
        const auto result = execute("project.get_info");
        if (stopTrips()) return hold();
        if (auto project = decoded<ProjectInfo>(result, "ProjectInfo")) {
            if (!project->filePath || project->filePath->empty()) {
                if (focusTrips()) return hold();
                if (auto metadata = LogicProjectFileReader::read(runtime_.projectFileReader))
                    project->filePath = metadata->bundlePath;
            }
            const bool admitted = cache_->isolated([&](Isolated& c) {
                if (!c.admitVersionedWrite(version, CacheSectionID::project)) return false;
                c.updateProject(*project);
                passEpoch = c.projectEpoch;
                return true;
            });
            if (admitted) add(ResourceCacheKey::project);
            projectRead = true;
        }
        if (stopTrips() || focusTrips()) return hold();
    }

    // 4. Tracks: the channel's direct read first, its JSON operation when that gives nothing.
    {
        const auto version = cache_->sectionVersion(CacheSectionID::tracks);
        std::optional<std::vector<TrackState>> tracks;
        const auto* runtime = axChannel_ ? &axChannel_->runtime() : nullptr;
        if (runtime && yielding && runtime->trackStatesStopping) {
            auto [states, yielded] = runtime->trackStatesStopping([this] { return textEditing(); });
            if (yielded) return hold();
            tracks = std::move(states);
        } else if (runtime && runtime->trackStates) {
            tracks = runtime->trackStates();
        }
        if (stopTrips()) return hold();
        bool tracksRead = false;
        if (tracks) {
            if (cache_->isolated([&](Isolated& c) { return c.updateTracksIfCurrent(*tracks, version); }))
                add(ResourceCacheKey::tracks);
            tracksRead = true;
        } else {
            const auto fresh = cache_->sectionVersion(CacheSectionID::tracks);
            const auto result = execute("track.get_tracks");
            if (stopTrips()) return hold();
            if (auto list = decoded<std::vector<TrackState>>(result, "Track")) {
                const bool accepted =
                    cache_->isolated([&](Isolated& c) { return c.updateTracksIfCurrent(*list, fresh); });
                if (stopTrips()) return hold();
                if (accepted) add(ResourceCacheKey::tracks);
                tracksRead = true;
            } else if (stopTrips()) {
                return hold();
            }
        }
        if (tracksRead) {
            std::lock_guard guard(mutex_);
            consecutivePollMisses_ = 0;
        } else if (projectRead) {
            std::lock_guard guard(mutex_);
            consecutivePollMisses_ = 0;
        } else if (runtime_.dialogPresent && runtime_.dialogPresent()) {
            // A dialog in front hides the interface: the document is not taken for gone.
            cache_->isolated([](Isolated& c) {
                if (!c.axOccluded) ++c.occlusionRevision;
                c.axOccluded = true;
            });
            return publish();
        } else {
            int misses = 0;
            {
                std::lock_guard guard(mutex_);
                misses = ++consecutivePollMisses_;
            }
            if (misses < pollMissLimit) return publish();
            clearDocument();
            add(ResourceCacheKey::document);
            return publish();
        }
    }

    // 5. The document is present, unless the project was reset meanwhile: the next pass reads it afresh.
    const bool current = cache_->isolated([&](Isolated& c) {
        if (c.projectEpoch != passEpoch) return false;
        c.hasDocument = true;
        if (c.axOccluded) ++c.occlusionRevision;
        c.axOccluded = false;
        return true;
    });
    if (!current) return publish();
    if (focusTrips()) return hold();

    // 6. Transport.
    {
        const auto version = cache_->sectionVersion(CacheSectionID::transport);
        const auto result = execute("transport.get_state");
        if (stopTrips()) return hold();
        if (auto transport = decoded<TransportState>(result, "Transport")) {
            const bool admitted = cache_->isolated([&](Isolated& c) {
                if (!c.admitVersionedWrite(version, CacheSectionID::transport)) return false;
                c.transport = *transport;
                c.bumpSectionRevision(CacheSectionID::transport);
                return true;
            });
            if (stopTrips()) return hold();
            if (admitted) add(ResourceCacheKey::transport);
        } else if (stopTrips()) {
            return hold();
        }
        if (focusTrips()) return hold();
    }

    // 7. Mixer: the channel's direct read when it has one, else its JSON operation.
    {
        auto version = cache_->sectionVersion(CacheSectionID::mixer);
        std::optional<std::vector<ChannelStripState>> strips;
        const auto* runtime = axChannel_ ? &axChannel_->runtime() : nullptr;
        if (runtime && runtime->mixerStates) {
            auto [states, yielded] = runtime->mixerStates([this, yielding] { return yielding && textEditing(); });
            if (yielded) return hold();
            if (stopTrips()) return hold();
            strips = std::move(states);
        } else {
            if (stopTrips()) return hold();
            version = cache_->sectionVersion(CacheSectionID::mixer);
            const auto result = execute("mixer.get_state");
            if (stopTrips()) return hold();
            strips = decoded<std::vector<ChannelStripState>>(result, "Mixer");
            if (!strips && stopTrips()) return hold();
        }
        if (strips) {
            const bool admitted = cache_->isolated([&](Isolated& c) {
                if (!c.admitVersionedWrite(version, CacheSectionID::mixer)) return false;
                c.storeStrips(*strips);
                return true;
            });
            if (stopTrips()) return hold();
            if (admitted) add(ResourceCacheKey::mixer);
        }
    }

    // 8. Markers, on every fifth pass that gets here (the Marker List read is the costly one).
    int tick = 0;
    {
        std::lock_guard guard(mutex_);
        tick = ++markerPollTick_;
    }
    if (tick < markerPollPeriod) return publish();
    // Typing keeps the tick where it is, so the next pass that gets here polls the markers.
    if (focusTrips()) return hold();
    {
        std::lock_guard guard(mutex_);
        markerPollTick_ = 0;
    }
    const auto result = execute("nav.get_markers");
    if (auto markers = decoded<std::vector<MarkerState>>(result, "Marker")) {
        cache_->isolated([&](Isolated& c) { c.updateMarkers(*markers); });
        if (stopTrips()) return hold();
        add(ResourceCacheKey::markers);
        return publish();
    }
    if (stopTrips()) return hold();
    // The markers read before stay; the cache says they could not be read now.
    cache_->isolated([](Isolated& c) {
        c.markersReadable = false;
        c.markersPollAttempted = true;
    });
    return publish();
}

} // namespace corvane
