// The cache core: revisions and the project epoch, stale-write refusal, the empty-poll debounce,
// placeholders, display writes, the snapshot and the fresh population acceptance.

#include "Corvane/State/StateCache.hpp"

#include <algorithm>

namespace corvane {

namespace {

// Keeps the cached picture of a project consistent while several writers update it. The public
// methods each take one locked turn and forward to the operation of the same name on the state,
// where operations call one another directly. A writer notes a section version or a boundary, does
// its slow read outside the lock, then comes back; the write is refused if the epoch or revision
// has moved meanwhile. A changed project path moves the epoch and clears the sections that
// belonged to the old project. Log lines gathered during a turn are written once the lock is
// released.
constexpr const char* cacheSubsystem = "cache";
constexpr const char* pollerSubsystem = "poller";

// Two reads of one track that tell the same. A reader that cannot tell a track's type answers unknown
// (the navigating census does), which is no sign that the type changed.
bool sameTrackState(const TrackState& a, const TrackState& b) {
    // Presence is compared first, so the dereferences on the right run only when both sides hold a
    // binding; two absent bindings count as equal.
    const bool sameBinding = a.physicalBinding.has_value() == b.physicalBinding.has_value() &&
                             (!a.physicalBinding || a.physicalBinding->equals(*b.physicalBinding));
    const bool sameType = a.type == b.type || a.type == TrackType::unknown || b.type == TrackType::unknown;
    return sameBinding && a.id == b.id && a.name == b.name && sameType && a.isMuted == b.isMuted &&
           a.isSoloed == b.isSoloed && a.isArmed == b.isArmed && a.isInputMonitoring == b.isInputMonitoring &&
           a.isSelected == b.isSelected && a.selectionReadback == b.selectionReadback &&
           a.hideButtonReadback == b.hideButtonReadback && a.volume == b.volume && a.pan == b.pan &&
           a.automationMode == b.automationMode && a.color == b.color && a.placeholder == b.placeholder &&
           a.liveIdentityBacked == b.liveIdentityBacked && a.isStackHeader == b.isStackHeader &&
           a.stackCollapsed == b.stackCollapsed;
}

bool sameTrackStates(const std::vector<TrackState>& a, const std::vector<TrackState>& b) {
    // The four-iterator form also compares lengths, so a longer or shorter list differs instead of
    // being read past its end. Order counts: the same tracks rearranged are a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameTrackState);
}

// The project as a read describes it. When and by which reader it was read, and the age of its last
// save, move with the reads and are not a change of the project.
bool sameProjectInfo(const ProjectInfo& a, const ProjectInfo& b) {
    // A field left out of this comparison can change without moving the project revision, because
    // updateProject bumps only when this answers false.
    return a.name == b.name && a.sampleRate == b.sampleRate && a.bitDepth == b.bitDepth && a.tempo == b.tempo &&
           a.timeSignature == b.timeSignature && a.trackCount == b.trackCount && a.filePath == b.filePath;
}

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\n\r\v\f");
    // Text of nothing but whitespace ends here; without this the substr below would start at npos
    // and throw.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\n\r\v\f");
    return text.substr(begin, end - begin + 1);
}

// The grapheme clusters of a display text, approximated by a base character with the combining
// marks and joiners that follow it (the surface writes ASCII; anything else keeps its marks).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    // Reads one UTF-8 code point and sets its length in bytes. A sequence cut off by the end of
    // the text, or a stray continuation byte, is taken as a single byte, so length is at least 1
    // and the loops below always advance.
    auto decode = [&](std::size_t at, std::size_t& length) -> char32_t {
        // Plain char may be signed; the cast keeps bytes from 0x80 up positive for the shifts and
        // comparisons that follow.
        const auto c = static_cast<unsigned char>(text[at]);
        length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (at + length > text.size()) length = 1;
        if (length == 1) return c;
        // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For C3 A9 this leaves 0x03, and the loop then gives (0x03 << 6) | 0x29 =
        // 0xE9.
        char32_t cp = c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
        return cp;
    };
    auto extends = [](char32_t cp) {
        return (cp >= 0x300 && cp <= 0x36F) || cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) ||
               (cp >= 0x1AB0 && cp <= 0x1AFF) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0x1F3FB && cp <= 0x1F3FF);
    };
    while (i < text.size()) {
        std::size_t length = 0;
        // Only the length matters here. The first code point starts a cluster whatever it is, so a
        // combining mark at the very start of the text gets a cell of its own.
        decode(i, length);
        std::string cluster = text.substr(i, length);
        i += length;
        // "e" followed by CC 81 (U+0301) becomes one three-byte cluster. A joiner is kept with the
        // character before it, but the base character after the joiner starts a new cluster.
        while (i < text.size()) {
            std::size_t next = 0;
            const char32_t cp = decode(i, next);
            if (!extends(cp)) break;
            cluster += text.substr(i, next);
            i += next;
        }
        out.push_back(std::move(cluster));
    }
    return out;
}

std::string changedSectionsText(const std::vector<CacheSectionID>& sections, const StateCache::CaptureBoundary& expected,
                                const StateCache::CaptureBoundary& current) {
    std::string list;
    for (auto section : sections) {
        auto e = expected.versions.find(section);
        auto c = current.versions.find(section);
        const bool inExpected = e != expected.versions.end();
        const bool inCurrent = c != current.versions.end();
        // A section held by only one of the two boundaries counts as changed, and the iterators
        // are dereferenced only when both were found.
        const bool changed = inExpected != inCurrent || (inExpected && !(e->second == c->second));
        if (!changed) continue;
        // The first name gets no separator, so two changed sections read as ["a", "b"] and none as
        // [].
        list += (list.empty() ? "\"" : ", \"") + std::string(rawValue(section)) + "\"";
    }
    return "[" + list + "]";
}

const char* flag(bool value) { return value ? "true" : "false"; }

} // namespace

// ---- Construction and hops ----

StateCache::StateCache(MonotonicClock sessionCaptureNow, WallClock now)
    : state_(sessionCaptureNow ? std::move(sessionCaptureNow) : MonotonicClock([] { return std::chrono::steady_clock::now(); }),
             now ? std::move(now) : WallClock([] { return std::chrono::system_clock::now(); })) {}

// Either clock may be an empty function: the constructor puts the steady clock or the system clock
// in its place.
std::shared_ptr<StateCache> StateCache::makeDefault(MonotonicClock sessionCaptureNow, WallClock now) {
    return std::make_shared<StateCache>(std::move(sessionCaptureNow), std::move(now));
}

// Runs after the lock is released, on the lines swapped out of the state, so slow log output does
// not hold up other callers. Any level but debug goes out as info.
void StateCache::emit(const std::vector<Isolated::PendingLog>& logs) {
    for (const auto& line : logs) {
        if (line.level == Log::Level::debug)
            Log::debug(line.text, line.subsystem);
        else
            Log::info(line.text, line.subsystem);
    }
}

// For callers outside a turn. A step already running inside isolated must call the operation on
// its Isolated argument instead, since the mutex is not recursive and a second lock on the same
// thread would hang or worse.
StateCache::CaptureBoundary StateCache::captureBoundary(const std::vector<CacheSectionID>& sections) {
    return isolated([&](Isolated& c) { return c.captureBoundary(sections); });
}

StateCache::SectionVersion StateCache::sectionVersion(CacheSectionID section) {
    return isolated([&](Isolated& c) { return c.sectionVersion(section); });
}

std::optional<SessionPopulationObservation::AcceptedPopulation>
StateCache::acceptFreshPopulation(const SessionPopulationObservation::FreshPopulation& population,
                                  const CaptureBoundary& expected,
                                  const std::optional<SessionPopulationObservation::Request>& request,
                                  const Abandon& abandon) {
    // The abandon callback runs inside this turn with the lock held, so it must be quick and must
    // not call back into the cache's public methods.
    return isolated([&](Isolated& c) { return c.acceptFreshPopulation(population, expected, request, abandon); });
}

// The answer holds for this turn only. A write that depends on it belongs in the same isolated
// step as the check, the way updateTracksIfCurrent joins the two; otherwise another writer can
// come in between.
bool StateCache::admitVersionedWrite(const SectionVersion& observed, CacheSectionID section) {
    return isolated([&](Isolated& c) { return c.admitVersionedWrite(observed, section); });
}

bool StateCache::isCaptureCurrent(const SessionPopulationObservation::Capture& capture) {
    return isolated([&](Isolated& c) { return c.isCaptureCurrent(capture); });
}

StateCache::CacheSnapshot StateCache::snapshot() {
    return isolated([](Isolated& c) { return c.snapshot(); });
}

Date StateCache::now() {
    return isolated([](Isolated& c) { return c.now(); });
}

// ---- Paths ----

bool StateCache::isAbsoluteProjectPath(const std::optional<std::string>& path) {
    return path && trimmed(*path).starts_with('/');
}

// Splits at slashes and rebuilds the path from the parts kept. " /a/./b//../c/ " is trimmed, keeps
// a and b, drops b at the "..", then keeps c, giving "/a/c".
std::optional<std::string> StateCache::standardizedProjectPath(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    const std::string text = trimmed(*path);
    if (!text.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t at = 0;
    // The bound includes the end of the text, so a path ending in "/" yields one last empty part,
    // which is dropped; the step past the end then stops the loop.
    while (at <= text.size()) {
        auto next = text.find('/', at);
        if (next == std::string::npos) next = text.size();
        const std::string part = text.substr(at, next - at);
        if (part == "..") {
            // A ".." with nothing left to drop stays at the root, so "/../a" becomes "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string out;
    for (const auto& p : parts) out += "/" + p;
    // When no part survives, as for "/" or "/a/..", the answer is the root itself and not an empty
    // string.
    return out.empty() ? std::string("/") : out;
}

// ---- Core operations ----

using Isolated = StateCache::Isolated;

// The caller picks the sections, and a later comparison must ask for the same ones: a section
// missing on one side is reported as changed.
StateCache::CaptureBoundary Isolated::captureBoundary(const std::vector<CacheSectionID>& sections) const {
    CaptureBoundary boundary;
    for (auto section : sections) boundary.versions[section] = sectionVersion(section);
    boundary.occlusionRevision = occlusionRevision;
    boundary.hasDocument = hasDocument;
    boundary.axOccluded = axOccluded;
    return boundary;
}

StateCache::SectionVersion Isolated::sectionVersion(CacheSectionID section) const {
    auto it = sectionRevisions.find(section);
    // A section that was never bumped reads as revision 0, and the lookup adds no entry for it.
    return {projectEpoch, it == sectionRevisions.end() ? 0 : it->second};
}

// The first bump creates the entry at 0 and raises it to 1, which sets it apart from a section
// never written.
void Isolated::bumpSectionRevision(CacheSectionID section) { ++sectionRevisions[section]; }

bool Isolated::admitVersionedWrite(const SectionVersion& observed, CacheSectionID section) {
    const auto current = sectionVersion(section);
    // Only an exact match is admitted. A writer that noted epoch 2, revision 7 is refused once the
    // section stands at revision 8, and also once the epoch is 3.
    if (observed == current) return true;
    ++droppedStaleWriteCounts[section];
    log(Log::Level::debug,
        "stale write refused for " + std::string(rawValue(section)) + ": observed (epoch " +
            std::to_string(observed.projectEpoch) + ", rev " + std::to_string(observed.sectionRevision) +
            ") vs current (epoch " + std::to_string(current.projectEpoch) + ", rev " +
            std::to_string(current.sectionRevision) + ")",
        cacheSubsystem);
    return false;
}

// A project without an absolute path has no identity. Since the epoch is part of it, the same path
// opened again in a later epoch gives a different identity.
std::optional<StateCache::ProjectIdentity> Isolated::currentProjectIdentity() const {
    auto path = standardizedProjectPath(project.filePath);
    if (!path) return std::nullopt;
    return ProjectIdentity{projectEpoch, *path};
}

void Isolated::updateTracks(const std::vector<TrackState>& list) { storeTracks(list); }

bool Isolated::storeTracks(const std::vector<TrackState>& list) {
    // With three as the limit, the counter goes to 1 and 2 and the old list stays; the third empty
    // read resets it and falls through to be stored. With no document open, or with no tracks
    // held, an empty list is stored at once.
    if (list.empty() && hasDocument && !tracks.empty()) {
        // A header read that briefly sees nothing is not taken for an emptied project: two empty
        // polls in a row are ignored and the third is stored.
        if (++consecutiveEmptyPolls < emptyPollsBeforeStore) return false;
        consecutiveEmptyPolls = 0;
    } else if (!list.empty()) {
        // Any non-empty read breaks the run, so empty reads scattered among good ones never add up
        // to the limit.
        consecutiveEmptyPolls = 0;
    }
    const auto identity = currentProjectIdentity();
    // A read that finds what the cache holds is fresh, not a change: the revision stays, so a census
    // or plan taken over this section is not made stale by a poll that saw the same tracks.
    const bool changed = !sameTrackStates(tracks, list) || tracksProjectIdentity != identity;
    // The list and its fetch time are replaced even when nothing changed; only the revision
    // depends on the comparison, which therefore has to be made before this line.
    tracks = list;
    tracksFetchedAt = now();
    tracksProjectIdentity = identity;
    if (changed) bumpSectionRevision(CacheSectionID::tracks);
    return true;
}

bool Isolated::updateTracksIfCurrent(const std::vector<TrackState>& list, const SectionVersion& observed) {
    // The version is checked before the empty-read counter is touched, so a refused stale read
    // does not count towards emptying the list.
    if (!admitVersionedWrite(observed, CacheSectionID::tracks)) return false;
    return storeTracks(list);
}

void Isolated::storeStrips(const std::vector<ChannelStripState>& strips) {
    // Compared before the old strips are overwritten. Unlike tracks, an empty strip list has no
    // debounce and is stored at once.
    const bool changed = !(channelStrips == strips);
    channelStrips = strips;
    mixerFetchedAt = now();
    if (changed) bumpSectionRevision(CacheSectionID::mixer);
}

// Fills the list up to and including the index: index 2 on an empty list adds ids 0, 1 and 2,
// named "Track 1" to "Track 3". It neither bumps the revision nor sets the fetch time, so the
// caller must bump, and a snapshot still reports no track count before a real read.
void Isolated::ensureTrackPlaceholders(std::int64_t index) {
    if (index < 0) return;
    while (static_cast<std::int64_t>(tracks.size()) <= index) {
        TrackState t;
        t.id = static_cast<int>(tracks.size());
        t.name = "Track " + std::to_string(tracks.size() + 1);
        t.type = TrackType::unknown;
        t.automationMode = AutomationMode::off;
        tracks.push_back(std::move(t));
    }
}

// Existing strips are left alone, and each added one takes its own position as its track index.
// Bumping the mixer revision is left to the caller.
void Isolated::ensureStripPlaceholders(std::int64_t index) {
    if (index < 0) return;
    while (static_cast<std::int64_t>(channelStrips.size()) <= index) {
        ChannelStripState s;
        s.trackIndex = static_cast<std::int64_t>(channelStrips.size());
        channelStrips.push_back(std::move(s));
    }
}

void Isolated::markSelectedTrack(std::int64_t index) {
    ensureTrackPlaceholders(index);
    if (index < 0 || index >= static_cast<std::int64_t>(tracks.size())) return;
    // Selection is made exclusive by rewriting the flag on all tracks. Their readbacks are dropped
    // too, because they describe the selection as it was read before this change.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        tracks[i].isSelected = static_cast<std::int64_t>(i) == index;
        tracks[i].selectionReadback.reset();
    }
    bumpSectionRevision(CacheSectionID::tracks);
}

void Isolated::updateStripVolume(std::int64_t index, double volume) {
    ensureStripPlaceholders(index);
    // Must come before the cast below, which would turn a negative index into a huge one.
    if (index < 0) return;
    channelStrips[static_cast<std::size_t>(index)].volume = volume;
    // Stamped per strip, apart from mixerFetchedAt: one fader echo is not a read of the whole
    // Mixer.
    faderUpdatedAt[index] = now();
    bumpSectionRevision(CacheSectionID::mixer);
}

void Isolated::updateStripPan(std::int64_t index, double pan) {
    ensureStripPlaceholders(index);
    if (index < 0) return;
    // Values outside the range are pulled to its ends, so 1.4 is stored as 1.0.
    channelStrips[static_cast<std::size_t>(index)].pan = std::clamp(pan, -1.0, 1.0);
    panUpdatedAt[index] = now();
    bumpSectionRevision(CacheSectionID::mixer);
}

// The value and the time are looked up separately. A strip known only from a Mixer read answers a
// volume with no time, because the time is set only by updateStripVolume.
std::pair<std::optional<double>, std::optional<Date>> Isolated::faderUpdatedAtIndex(std::int64_t index) const {
    std::pair<std::optional<double>, std::optional<Date>> out;
    if (index >= 0 && index < static_cast<std::int64_t>(channelStrips.size()))
        out.first = channelStrips[static_cast<std::size_t>(index)].volume;
    if (auto it = faderUpdatedAt.find(index); it != faderUpdatedAt.end()) out.second = it->second;
    return out;
}

std::pair<std::optional<double>, std::optional<Date>> Isolated::panUpdatedAtIndex(std::int64_t index) const {
    std::pair<std::optional<double>, std::optional<Date>> out;
    if (index >= 0 && index < static_cast<std::int64_t>(channelStrips.size()))
        out.first = channelStrips[static_cast<std::size_t>(index)].pan;
    if (auto it = panUpdatedAt.find(index); it != panUpdatedAt.end()) out.second = it->second;
    return out;
}

bool Isolated::updateRegions(const std::vector<RegionState>& list, bool complete,
                             const std::optional<ProjectIdentity>& writer) {
    // Regions read under another epoch or path are dropped, leaving the stored list as it was. Two
    // absent identities match, so a project without a path can still store its regions. No section
    // revision guards regions; this check takes that place.
    if (writer != currentProjectIdentity()) return false;
    regions = list;
    regionsComplete = complete;
    regionsFetchedAt = now();
    regionsProjectIdentity = writer;
    return true;
}

void Isolated::updateMarkers(const std::vector<MarkerState>& list) {
    // The time and both flags are set even for an unchanged or empty list, so an empty list stored
    // here can be told from markers never read.
    markersFetchedAt = now();
    markersReadable = true;
    markersPollAttempted = true;
    if (list != markers) markers = list;
}

void Isolated::updateProject(const ProjectInfo& information) {
    const auto current = currentProjectIdentity();
    // Only the paths are compared below, not whole identities. The old one has to be taken before
    // project is overwritten.
    const std::optional<std::string> oldPath = current ? std::optional<std::string>(current->path) : std::nullopt;
    // Both sides are standardized, so "/a/b/" and "/a/b" are the same project and keep the epoch.
    // Going from no path to a path, or back, counts as a change.
    if (oldPath != standardizedProjectPath(information.filePath)) {
        ++projectEpoch;
        clearProjectScopedSections();
    }
    const bool changed = !sameProjectInfo(project, information);
    // Stored after the clearing and the comparison, both of which need the old record still in
    // place. From here currentProjectIdentity answers with the new path.
    project = information;
    projectFetchedAt = now();
    if (changed) bumpSectionRevision(CacheSectionID::project);
}

void Isolated::resetProject() {
    // Another document (or none) is in front now: until the poller reads it, neither an open document
    // nor a read of its project is known.
    project = ProjectInfo{};
    projectFetchedAt = distantPast;
    hasDocument = false;
    // Moved without comparing paths, so writers that began earlier are refused even when no path
    // was known. The next updateProject that brings a path moves the epoch once more.
    ++projectEpoch;
    clearProjectScopedSections();
    bumpSectionRevision(CacheSectionID::project);
}

// Empties what belongs to one project and leaves the project record, the control surface and the
// interface facts alone. The callers move the epoch, and the project revision is theirs to bump as
// well.
void Isolated::clearProjectScopedSections() {
    tracks.clear();
    channelStrips.clear();
    regions.clear();
    regionsComplete = false;
    tracksProjectIdentity.reset();
    regionsProjectIdentity.reset();
    markers.clear();
    markersReadable = false;
    markersPollAttempted = false;
    transport = TransportState{};
    // Back to the distant past means "not read": snapshot then omits the track count instead of
    // reporting 0.
    tracksFetchedAt = distantPast;
    mixerFetchedAt = distantPast;
    regionsFetchedAt = distantPast;
    markersFetchedAt = distantPast;
    bumpSectionRevision(CacheSectionID::transport);
    bumpSectionRevision(CacheSectionID::tracks);
    bumpSectionRevision(CacheSectionID::mixer);
}

void Isolated::writeMCUDisplay(bool upperRow, const std::string& text, std::int64_t displayOffset) {
    std::string& row = upperRow ? mcuDisplay.upperRow : mcuDisplay.lowerRow;
    // The offset runs over both rows, with the lower row starting at rowWidth; an offset of
    // rowWidth + 3 is therefore cell 3 of the lower row.
    const std::int64_t start = upperRow ? displayOffset : displayOffset - static_cast<std::int64_t>(MCUDisplayState::rowWidth);
    // The row is edited by clusters and not by bytes, so replacing a multi-byte character does not
    // shift the columns after it.
    auto cells = characters(row);
    const auto incoming = characters(text);
    for (std::size_t k = 0; k < incoming.size(); ++k) {
        const std::int64_t position = start + static_cast<std::int64_t>(k);
        // Text outside the row is clipped and does not spill into the other one. With a start of
        // -1, "AB" loses the A and puts B in cell 0; the number of cells stays the same.
        if (position < 0 || position >= static_cast<std::int64_t>(cells.size())) continue;
        cells[static_cast<std::size_t>(position)] = incoming[k];
    }
    row.clear();
    for (const auto& cell : cells) row += cell;
    if (upperRow) ++mcuUpperRowWriteSequence; // unsigned: wraps to 0 after its maximum
}

bool Isolated::updateMCUConnection(const MCUConnectionState& connection) {
    if (connection == mcuConnection) return false;
    mcuConnection = connection;
    return true;
}

StateCache::CacheSnapshot Isolated::snapshot() const {
    // Read once, so the poll mode and the transport age are measured against the same instant.
    const Date current = now();
    CacheSnapshot s;
    // The window is open at its end: 4.9 seconds after the last tool access is active, 5.0 is
    // idle. Before any access the distant past gives idle.
    s.pollMode = secondsBetween(lastToolAccess, current) < activePollWindowSeconds ? "active" : "idle";
    if (transport.lastUpdated > distantPast) s.transportAge = secondsBetween(transport.lastUpdated, current);
    if (tracksFetchedAt > distantPast) s.trackCount = static_cast<std::int64_t>(tracks.size());
    s.regionCount = static_cast<std::int64_t>(regions.size());
    s.markerCount = static_cast<std::int64_t>(markers.size());
    s.projectName = project.name;
    return s;
}

// ---- Fresh population acceptance ----

std::optional<SessionPopulationObservation::AcceptedPopulation>
Isolated::acceptFreshPopulation(const SessionPopulationObservation::FreshPopulation& population,
                                const CaptureBoundary& expected,
                                const std::optional<SessionPopulationObservation::Request>& request,
                                const Abandon& abandon) {
    using SessionPopulationObservation::Domain;
    // Answers false for every domain when there is no request, which leads to the full set of
    // sections below.
    auto has = [&](Domain d) {
        return request && std::find(request->domains.begin(), request->domains.end(), d) != request->domains.end();
    };
    // A request for tracks or hierarchy alone leaves the Mixer out of the comparison, so a fader
    // echo arriving during the read does not void it. The expected boundary must have been
    // captured over the same sections.
    const bool trackSideOnly = !population.strips && request && (has(Domain::tracks) || has(Domain::hierarchy)) &&
                               !has(Domain::strips) && !has(Domain::routing) && !has(Domain::associations);
    const std::vector<CacheSectionID> sections =
        trackSideOnly ? std::vector<CacheSectionID>{CacheSectionID::tracks, CacheSectionID::project}
                      : std::vector<CacheSectionID>{CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project};

    const bool abandoned = abandon && abandon();
    const auto current = captureBoundary(sections);
    // Abandonment and a moved boundary share one refusal and one log line. A read that was only
    // abandoned shows changed_sections=[] with both change flags false. Nothing has been stored at
    // this point.
    if (abandoned || !(current == expected)) {
        log(Log::Level::info,
            "Fresh population acceptance unavailable: changed_sections=" + changedSectionsText(sections, expected, current) +
                ", document_changed=" + flag(expected.hasDocument != current.hasDocument) + ", occlusion_changed=" +
                flag(expected.occlusionRevision != current.occlusionRevision || expected.axOccluded != current.axOccluded) +
                ", stable=" + flag(population.stable),
            pollerSubsystem);
        return std::nullopt;
    }

    // An unstable population, or one without a project, leaves the cache untouched but is still
    // answered below as a reading.
    if (population.stable && population.project) {
        // Has to come first: a new path clears tracks and strips, which would wipe them if they
        // were stored earlier, and the identity taken below needs the new path and epoch.
        updateProject(*population.project);
        hasDocument = true;
        // When the capture exposed tracks, the cache takes the restored list, while the answer
        // below still carries the tracks as they were read.
        const auto& list = population.hasCapturedTrackExposure ? population.restoredTracks : population.tracks;
        if (list) {
            // Written directly and not through storeTracks: an empty list is accepted at once, and
            // the revision moves even when the tracks are the same.
            tracks = *list;
            tracksFetchedAt = dateFromSeconds(population.endedAt);
            tracksProjectIdentity = currentProjectIdentity();
            consecutiveEmptyPolls = 0;
            bumpSectionRevision(CacheSectionID::tracks);
        }
        if (population.strips) {
            channelStrips = *population.strips;
            mixerFetchedAt = now();
            bumpSectionRevision(CacheSectionID::mixer);
        }
    }

    SessionPopulationObservation::AcceptedPopulation accepted;
    auto& state = accepted.reading.state;
    // Taken after the writes above, so the document flag and the epoch are those the accepted
    // reading now belongs to.
    state.hasDocument = hasDocument;
    state.axOccluded = axOccluded;
    state.projectEpoch = projectEpoch;
    state.project = population.project.value_or(ProjectInfo{});
    state.projectFetchedAt = projectFetchedAt;
    state.transport = transport;
    // The answer shows what this reading saw, not what the cache holds: a part that was not read
    // comes back empty with a distant-past time.
    state.tracks = population.tracks.value_or(std::vector<TrackState>{});
    state.tracksFetchedAt = population.tracks ? dateFromSeconds(population.endedAt) : distantPast;
    state.tracksProjectIdentity = tracksProjectIdentity;
    state.regions = regions;
    state.regionsFetchedAt = regionsFetchedAt;
    state.regionsComplete = regionsComplete;
    state.regionsProjectIdentity = regionsProjectIdentity;
    state.markers = markers;
    state.markersFetchedAt = markersFetchedAt;
    state.channelStrips = population.strips.value_or(std::vector<ChannelStripState>{});
    state.mixerFetchedAt = population.strips ? dateFromSeconds(population.endedAt) : distantPast;
    accepted.reading.fileTrackCount = population.fileTrackCount;
    accepted.reading.projectFileNotBound = false;
    // Captured after this turn's own bumps, so a later check against it does not fail because of
    // them. All three sections are included, even when the Mixer was left out of the comparison
    // above.
    accepted.boundary = captureBoundary({CacheSectionID::tracks, CacheSectionID::mixer, CacheSectionID::project});
    accepted.population = population;
    return accepted;
}

} // namespace corvane
