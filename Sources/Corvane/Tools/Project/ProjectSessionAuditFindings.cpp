// The catalogue of session audit findings: each row's rule, sentence, evidence and provenance, in
// the order the builders emit them.

#include "Corvane/Tools/Project/ProjectSessionAudit.hpp"

#include <algorithm>
#include <map>

#include "Corvane/Core/Catalogs/CatalogText.hpp"
#include "Corvane/Core/ParamValues.hpp"

namespace corvane::ProjectSessionAudit {

namespace {

// The comparison is strict, so a time still at its distantPast default counts as unread.
bool findingsWereRead(Date fetchedAt) { return fetchedAt > distantPast; }

// Puts the separator before each item except the first: {3, 7, 12} gives "3,7,12", or "3_7_12"
// with "_". An empty list gives an empty string.
std::string findingsJoined(const std::vector<std::int64_t>& ids, const char* separator = ",") {
    std::string out;
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? separator : "") + std::to_string(ids[i]);
    return out;
}

// Several neighbouring parameters are strings, so the compiler will not notice category, summary
// or resource passed in the wrong order. Arguments are taken by value and moved on into the
// result.
Finding finding(std::string id, Severity severity, std::string category, std::string summary, std::string resource,
                std::optional<std::string> target, std::vector<std::string> values, std::string provenance) {
    // Positional initialisation, which has to follow the member order of Finding and
    // FindingEvidence.
    return Finding{std::move(id),
                   severity,
                   std::move(category),
                   std::move(summary),
                   FindingEvidence{std::move(resource), std::move(target), std::move(values)},
                   std::move(provenance)};
}

// Counts regions under their trackIndex, which the callers look up by TrackState id. The risk
// checks hold only while those two use the same numbering. Tracks without regions get no entry.
std::map<std::int64_t, std::int64_t> findingsRegionCounts(const Snapshot& snapshot) {
    std::map<std::int64_t, std::int64_t> counts;
    // A first access creates the entry at 0, so a track with three regions ends at 3.
    for (const auto& region : snapshot.regions) ++counts[region.trackIndex];
    return counts;
}

// Maps a track index to its strip by pointer into the snapshot, so the map must not outlive it.
std::map<std::int64_t, const ChannelStripState*> findingsStrips(const Snapshot& snapshot) {
    std::map<std::int64_t, const ChannelStripState*> strips;
    // emplace leaves an existing entry alone, so if two strips share a track index, the first one
    // in the snapshot is used.
    for (const auto& strip : snapshot.channelStrips) strips.emplace(strip.trackIndex, &strip);
    return strips;
}

// One track that has regions but no convincing plugin evidence, with the details its finding
// quotes. The track pointer borrows from the snapshot.
struct SoftwareInstrumentAudibilityRisk {
    const TrackState* track = nullptr;
    std::int64_t regionCount = 0;
    std::int64_t pluginCount = 0;
    std::string pluginsSource;
    std::string pluginsReadError;
};

// Finds tracks that hold regions and, by type or by name, play through external MIDI. The returned
// pointers refer to snapshot.tracks and are valid only as long as that vector is unchanged.
std::vector<std::pair<const TrackState*, std::int64_t>> externalMIDIRegionTracks(const Snapshot& snapshot) {
    std::vector<std::pair<const TrackState*, std::int64_t>> kept;
    // Without a region read there is nothing to count, so the result is empty. That means unknown,
    // not that no such track exists; trackFindings reports the unread inventory separately.
    if (!findingsWereRead(snapshot.regionsFetchedAt)) return kept;
    auto counts = findingsRegionCounts(snapshot);
    for (const auto& track : snapshot.tracks) {
        // Checking contains first keeps operator[] from inserting zero entries for tracks without
        // regions.
        const auto count = counts.contains(track.id) ? counts[track.id] : 0;
        if (count <= 0) continue;
        const auto name = CatalogText::lowercased(track.name);
        bool external = track.type == TrackType::externalMIDI;
        // A name match is enough even when the type says otherwise. A track called "GM Device 2"
        // matches "gm device" after lowercasing, whatever its type.
        for (const char* word : {"gm device", "general midi", "external midi", "external instrument"})
            external = external || name.find(word) != std::string::npos;
        if (external) kept.push_back({&track, count});
    }
    // Sorted by id so the report does not depend on snapshot order. Stability keeps tracks with
    // equal ids in the order they were seen.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first->id < b.first->id; });
    return kept;
}

// Works by exclusion: a software instrument track with regions is a risk unless its strip shows a
// working plugin. Missing or failed mixer data therefore counts against the track instead of
// hiding it.
std::vector<SoftwareInstrumentAudibilityRisk> softwareInstrumentAudibilityRisks(const Snapshot& snapshot) {
    std::vector<SoftwareInstrumentAudibilityRisk> risks;
    if (!findingsWereRead(snapshot.regionsFetchedAt)) return risks;
    auto counts = findingsRegionCounts(snapshot);
    auto strips = findingsStrips(snapshot);
    for (const auto& track : snapshot.tracks) {
        const auto count = counts.contains(track.id) ? counts[track.id] : 0;
        if (track.type != TrackType::softwareInstrument || count <= 0) continue;
        const ChannelStripState* strip = strips.contains(track.id) ? strips[track.id] : nullptr;
        // To be ruled out, a track needs a strip whose plugins came from "ax", no read error, and
        // at least one slot that is not bypassed and has a non-blank name. A single bypassed synth
        // fails the last test, and a missing pluginsSource fails the first because an empty
        // optional equals no string.
        bool safe = strip != nullptr && strip->pluginsSource == "ax" && !strip->pluginsReadError &&
                    std::any_of(strip->plugins.begin(), strip->plugins.end(), [](const PluginSlotState& slot) {
                        return !slot.isBypassed && !trimWhitespaceAndNewlines(slot.name).empty();
                    });
        if (safe) continue;
        // The plugin count includes bypassed and blank slots, so a risk can show plugins=1.
        // "<nil>" appears both when the track has no strip and when the strip lacks the value.
        risks.push_back({&track, count, strip ? static_cast<std::int64_t>(strip->plugins.size()) : 0,
                         strip && strip->pluginsSource ? *strip->pluginsSource : "<nil>",
                         strip && strip->pluginsReadError ? *strip->pluginsReadError : "<nil>"});
    }
    std::stable_sort(risks.begin(), risks.end(), [](const auto& a, const auto& b) { return a.track->id < b.track->id; });
    return risks;
}

} // namespace

// The checks are independent of each other, so one snapshot can yield several of these findings.
// Their order in the result is the order of the code.
std::vector<Finding> sessionFindings(const Snapshot& snapshot, const ProjectEvidence& project) {
    std::vector<Finding> out;
    if (!snapshot.hasDocument)
        out.push_back(finding("no_open_document", Severity::blocker, "system",
                              "No open Logic document is confirmed; cleanup mutation must not run.",
                              "logic://project/info", std::nullopt, {"has_document=false"}, "cache_fresh"));
    if (snapshot.axOccluded)
        out.push_back(finding("ax_occluded", Severity::warn, "system",
                              "Accessibility readback is currently occluded by a modal or floating window.",
                              "logic://system/health", std::nullopt, {"ax_occluded=true"}, "cache_stale"));
    // Tests that the optional is engaged, not that it has content. A dialog whose buttons are
    // unknown still blocks, with "dialog_buttons=" left blank.
    if (snapshot.blockingDialogButtons) {
        std::string buttons;
        // Joins the labels with commas, so Cancel and Save become "Cancel,Save".
        for (std::size_t i = 0; i < snapshot.blockingDialogButtons->size(); ++i)
            buttons += (i ? "," : "") + (*snapshot.blockingDialogButtons)[i];
        out.push_back(finding("export_blocked_by_modal_dialog", Severity::blocker, "system",
                              "A blocking modal dialog/sheet owns the Logic window; a bounce/export cannot run until it "
                              "is dismissed. The transport preflight refuses the same dialog with "
                              "preflight_blocking_dialog.",
                              "logic://system/health", std::nullopt,
                              {"blocking_dialog_present=true", "dialog_buttons=" + buttons}, "ax_live"));
    }
    // Either gap is enough. A name made only of spaces counts as missing here but is quoted as it
    // stands, since "<empty>" replaces just a zero-length name.
    if (trimWhitespaceAndNewlines(project.name).empty() || !project.filePath)
        out.push_back(finding("project_identity_ambiguous", Severity::warn, "project",
                              "Project identity is incomplete; confirm the intended session before cleanup.",
                              "logic://project/info", std::nullopt,
                              {"name=" + (project.name.empty() ? std::string("<empty>") : project.name),
                               "file_path=" + project.filePath.value_or("<nil>")},
                              project.provenance));
    // The snapshot has no separate fetch time for transport, so the state's own lastUpdated serves
    // as the read marker.
    if (!findingsWereRead(snapshot.transport.lastUpdated))
        out.push_back(finding("transport_unread", Severity::warn, "transport",
                              "Transport state has not been read; export and timing assumptions are unverified.",
                              "logic://transport/state", std::nullopt, {"last_updated=<none>"}, "unavailable"));
    return out;
}

// Reports on inventory first, then names, regions and toggle conflicts. Most findings carry the
// provenance of the track evidence; those resting on another source name it themselves.
std::vector<Finding> trackFindings(const Snapshot& snapshot, const TrackEvidence& tracks) {
    std::vector<Finding> out;
    const auto& provenance = tracks.freshness.provenance;
    const bool tracksRead = findingsWereRead(snapshot.tracksFetchedAt);
    // An unknown file count becomes 0, and a total of 0 or more cannot be below that, so the gap
    // branch stays closed.
    const std::int64_t fileCount = snapshot.fileTrackCount.value_or(0);
    // At most one of these three findings is emitted, and the order decides which. Unread comes
    // first because its zero total proves nothing. With 12 tracks in the file and 8 read, the gap
    // is reported; with 5 in the file and 0 read, it is still a gap and not an empty inventory.
    if (!tracksRead) {
        out.push_back(finding("track_inventory_unread", Severity::warn, "tracks",
                              "Track inventory has not been read from the current session.", "logic://tracks",
                              std::nullopt, {"track_count=" + std::to_string(tracks.total)}, "unavailable"));
    } else if (tracks.total < fileCount) {
        out.push_back(finding("track_readback_gap", Severity::warn, "tracks",
                              "The project file reports more tracks than Accessibility surfaced; logic://tracks shows "
                              "file-derived rows the audit could not inspect.",
                              "logic://tracks", std::nullopt,
                              {"file_track_count=" + std::to_string(fileCount),
                               "ax_track_count=" + std::to_string(tracks.total)},
                              "project_file"));
    } else if (tracks.total == 0) {
        // Reached only when tracks were read, none were found and the file does not claim more.
        // That can be a genuine blank project, hence info and not warn.
        out.push_back(finding("track_inventory_empty", Severity::info, "tracks",
                              "Track inventory is empty; this may be a blank project or an incomplete readback.",
                              "logic://tracks", std::nullopt, {"track_count=0"}, provenance));
    }
    for (const auto& group : tracks.duplicateNames) {
        const auto ids = findingsJoined(group.indices);
        // The id combines the slugged name and the track ids: "Audio 1" on tracks 2 and 5 gives
        // duplicate_track_names_audio-1_2_5. The ids keep apart names that slug alike, such as
        // "Bass" and "Bass!".
        out.push_back(finding("duplicate_track_names_" + slug(group.name) + "_" + findingsJoined(group.indices, "_"),
                              Severity::warn, "tracks", "Duplicate track name detected: " + group.name + ".",
                              "logic://tracks", ids, {"name=" + group.name, "indices=" + ids}, provenance));
    }
    if (!tracks.unnamedTrackIndices.empty()) {
        const auto ids = findingsJoined(tracks.unnamedTrackIndices);
        out.push_back(finding("unnamed_or_placeholder_tracks", Severity::warn, "tracks",
                              "Unnamed or placeholder track names need confirmation before handoff.", "logic://tracks",
                              ids, {"indices=" + ids}, provenance));
    }
    // Region findings form a ladder: unread, then partial, then empty tracks. Empty tracks are
    // looked for only on the last rung, because under a partial list a track scrolled out of view
    // would wrongly be offered for cleanup.
    const bool regionsRead = findingsWereRead(snapshot.regionsFetchedAt);
    if (!regionsRead) {
        out.push_back(finding("region_inventory_unread", Severity::info, "regions",
                              "Region inventory is unavailable, so empty-track findings are intentionally withheld.",
                              "logic://project/audit", std::nullopt, {"regions_fetched_at=<none>"}, "unavailable"));
    } else if (!snapshot.regionsComplete) {
        // Filed under export although it concerns regions, and raised even when every track has a
        // visible region, since the unseen part is what matters.
        out.push_back(finding("region_inventory_partial", Severity::warn, "export",
                              "Region inventory covers only the visible arrange area; hidden or scrolled lanes may "
                              "contain additional regions.",
                              "logic://project/audit", std::nullopt,
                              {"complete=false", "scope=visible_arrange_area",
                               "visible_region_count=" + std::to_string(snapshot.regions.size())},
                              "ax_visible_subset"));
    } else if (auto empty = emptyTrackIndices(snapshot); !empty.empty()) {
        const auto ids = findingsJoined(empty);
        out.push_back(finding("empty_tracks_detected", Severity::info, "tracks",
                              "Tracks with no cached regions were detected; review manually before deleting or hiding "
                              "anything.",
                              "logic://tracks/{index}/regions", ids, {"indices=" + ids}, "cache_fresh"));
    }
    std::vector<std::int64_t> mutedSoloed, mutedArmed;
    for (const auto& track : snapshot.tracks) {
        // An unread toggle counts as off here, so no conflict is claimed without evidence.
        // exportRiskFindings reports the unread state itself. A track that is muted, soloed and
        // armed lands in both lists.
        const bool muted = track.isMuted.value_or(false);
        if (muted && track.isSoloed.value_or(false)) mutedSoloed.push_back(track.id);
        if (muted && track.isArmed.value_or(false)) mutedArmed.push_back(track.id);
    }
    if (!mutedSoloed.empty()) {
        const auto ids = findingsJoined(mutedSoloed);
        out.push_back(finding("muted_and_soloed_tracks", Severity::warn, "tracks",
                              "Some tracks are both muted and soloed, which is ambiguous for cleanup and export.",
                              "logic://tracks", ids, {"indices=" + ids}, provenance));
    }
    if (!mutedArmed.empty()) {
        const auto ids = findingsJoined(mutedArmed);
        out.push_back(finding("muted_and_armed_tracks", Severity::warn, "tracks",
                              "Some tracks are muted while record-armed; confirm intent before recording or cleanup.",
                              "logic://tracks", ids, {"indices=" + ids}, provenance));
    }
    return out;
}

// Emits the two silent-bounce blockers first, then the warnings about solo, unread toggles and arm
// state. The blockers need a region read; the warnings work from track data alone.
std::vector<Finding> exportRiskFindings(const Snapshot& snapshot, const TrackEvidence& tracks) {
    std::vector<Finding> out;
    const auto& provenance = tracks.freshness.provenance;
    if (auto external = externalMIDIRegionTracks(snapshot); !external.empty()) {
        std::vector<std::int64_t> ids;
        std::vector<std::string> values;
        for (const auto& [track, count] : external) {
            ids.push_back(track->id);
            // One entry per track, for example "track=4,name=GM Device 1,regions=3". The name goes
            // in unescaped, so a comma in it cannot be told from a field separator.
            values.push_back("track=" + std::to_string(track->id) + ",name=" + track->name +
                             ",regions=" + std::to_string(count));
        }
        // Added once after the track entries, so it is the last value however many tracks are
        // listed.
        values.push_back("risk=silent_logic_bounce");
        out.push_back(finding("external_midi_regions_bounce_risk", Severity::blocker, "export",
                              "MIDI regions are placed on GM Device / External MIDI tracks; track and region readback "
                              "do not prove audible Logic Bounce routing.",
                              "logic://tracks", findingsJoined(ids), values, "ax_live"));
    }
    // The risks hold pointers into the snapshot, which the caller keeps alive for the whole call.
    if (auto risks = softwareInstrumentAudibilityRisks(snapshot); !risks.empty()) {
        std::vector<std::int64_t> ids;
        std::vector<std::string> values;
        for (const auto& risk : risks) {
            const auto id = std::to_string(risk.track->id);
            ids.push_back(risk.track->id);
            // Each track contributes two entries, this one with counts and the next with the
            // plugin source and read error. Two risky tracks give five values, counting the
            // closing risk line.
            values.push_back("track=" + id + ",name=" + risk.track->name + ",regions=" +
                             std::to_string(risk.regionCount) + ",plugins=" + std::to_string(risk.pluginCount));
            values.push_back("track=" + id + ",plugins_source=" + risk.pluginsSource +
                             ",plugins_read_error=" + risk.pluginsReadError);
        }
        values.push_back("risk=silent_logic_bounce");
        out.push_back(finding("software_instrument_regions_without_audible_plugin", Severity::blocker, "export",
                              "Software Instrument tracks contain regions but have no readable instrument/plugin "
                              "evidence; track and region readback alone do not prove audible Logic Bounce routing.",
                              "logic://mixer", findingsJoined(ids), values, "ax_live"));
    }
    // Relies on the evidence list, which cannot show a track whose solo state was not read. The
    // next check covers that case.
    if (!tracks.soloedIndices.empty()) {
        const auto ids = findingsJoined(tracks.soloedIndices);
        out.push_back(finding("soloed_tracks_present", Severity::warn, "export",
                              "Soloed tracks can make exports omit unintended material.", "logic://tracks", ids,
                              {"soloed_indices=" + ids}, provenance));
    }
    // One list per toggle for the evidence, plus a combined one for the target. If mute and solo
    // are both unread on track 3, it appears in the first two lists and once in unreadAny.
    std::vector<std::int64_t> unreadMute, unreadSolo, unreadArm, unreadAny;
    for (const auto& track : snapshot.tracks) {
        if (!track.isMuted) unreadMute.push_back(track.id);
        if (!track.isSoloed) unreadSolo.push_back(track.id);
        if (!track.isArmed) unreadArm.push_back(track.id);
        // The target lists each id once, in snapshot order.
        if ((!track.isMuted || !track.isSoloed || !track.isArmed) &&
            std::find(unreadAny.begin(), unreadAny.end(), track.id) == unreadAny.end())
            unreadAny.push_back(track.id);
    }
    // One finding covers the three toggles. A toggle that was read on every track still gets its
    // entry, with nothing after the equals sign.
    if (!unreadAny.empty())
        out.push_back(finding("track_toggles_unread", Severity::warn, "export",
                              "Mute, Solo or Record Enable could not be read on some tracks, so whether they are muted, "
                              "soloed or armed is unknown.",
                              "logic://tracks", findingsJoined(unreadAny),
                              {"unread_mute_indices=" + findingsJoined(unreadMute),
                               "unread_solo_indices=" + findingsJoined(unreadSolo),
                               "unread_arm_indices=" + findingsJoined(unreadArm)},
                              provenance));
    if (!tracks.armedIndices.empty()) {
        const auto ids = findingsJoined(tracks.armedIndices);
        out.push_back(finding("armed_tracks_present", Severity::warn, "export",
                              "Record-armed tracks should be reviewed before cleanup or export.", "logic://tracks", ids,
                              {"armed_indices=" + ids}, provenance));
    }
    return out;
}

// Returns at most one finding. Markers that were read and exist give an empty list.
std::vector<Finding> markerFindings(const Snapshot& snapshot) {
    // Has to come before the empty check: an unread marker list is empty too, and would otherwise
    // be reported as a session without markers.
    if (!findingsWereRead(snapshot.markersFetchedAt))
        return {finding("marker_inventory_unread", Severity::info, "markers", "Marker structure has not been read.",
                        "logic://markers", std::nullopt, {"markers_fetched_at=<none>"}, "unavailable")};
    if (snapshot.markers.empty())
        return {finding("marker_structure_missing", Severity::info, "markers",
                        "No markers are present in the cached session view.", "logic://markers", std::nullopt,
                        {"marker_count=0"}, "cache_fresh")};
    return {};
}

// Works from the mixer evidence alone, so freshness must already have been condensed into
// dataSource. The three checks are independent and can fire together.
std::vector<Finding> mixerFindings(const MixerEvidence& mixer) {
    std::vector<Finding> out;
    const auto& provenance = mixer.freshness.provenance;
    // Any other dataSource text passes without a finding, so a new stale or hidden state has to be
    // added here as well.
    if (mixer.dataSource == "mixer_not_visible" || mixer.dataSource == "cache_stale")
        out.push_back(finding("mixer_inventory_not_fresh", Severity::warn, "mixer",
                              "Mixer and plugin-slot inventory is not fresh enough for safe cleanup mutation.",
                              "logic://mixer", std::nullopt, {"data_source=" + mixer.dataSource}, provenance));
    // The error texts themselves become the evidence values, one per entry, in the order they were
    // collected.
    if (!mixer.pluginReadErrors.empty())
        out.push_back(finding("plugin_inventory_errors", Severity::warn, "plugins",
                              "One or more plugin slots reported read errors.", "logic://mixer", std::nullopt,
                              mixer.pluginReadErrors, provenance));
    // Informational, yet it names every occupied slot so that a cleanup plan can be checked
    // against the list. An entry reads like "track=1,slot=0,name=Compressor".
    if (!mixer.occupiedPluginSlots.empty()) {
        std::vector<std::string> values;
        for (const auto& slot : mixer.occupiedPluginSlots)
            values.push_back("track=" + std::to_string(slot.trackIndex) + ",slot=" + std::to_string(slot.slotIndex) +
                             ",name=" + slot.name);
        out.push_back(finding("occupied_plugin_slots_present", Severity::info, "plugins",
                              "Occupied plugin slots are present; cleanup plans must preserve them unless explicitly "
                              "confirmed.",
                              "logic://mixer", std::nullopt, values, provenance));
    }
    return out;
}

} // namespace corvane::ProjectSessionAudit
