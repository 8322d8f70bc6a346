// record_sequence after the import: the import's own verdict, the wait for the new track header and
// the read-back of the region it holds. Success is built only here, from a region read on the new
// track within the expected bars.

#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <set>

#include "Corvane/Core/TextLibraries.hpp"
#include "Corvane/Tools/Registry/DispatcherHelpers.hpp"
#include "Corvane/Tools/Tracks/RecordSequence.hpp"

namespace corvane::TrackDispatcher {

using nlohmann::json;

namespace {

// With the constant below this makes a bar 4 * 480 = 1920 ticks. The value has to equal the
// resolution the note events were converted at, or the expected end bar comes out wrong.
constexpr std::int64_t ticksPerBeat = 480;
constexpr std::int64_t beatsPerBar = 4;

// Fields copied from the import's JSON answer into the failure response when present; a key the
// import left out is left out there too.
const std::vector<std::string>& importFailureEvidenceKeys() {
    static const std::vector<std::string> keys = {"file_open_dialog_seen", "tempo_dialog_seen", "missing_element",
                                                  "osascript_stderr"};
    return keys;
}

// Evidence carried over when the import itself answers verified: false. It includes the track
// counts, because that path returns before this file counts any headers.
const std::vector<std::string>& unverifiedImportEvidenceKeys() {
    static const std::vector<std::string> keys = {"audible",        "gm_device_lanes",  "imported_lanes",
                                                  "track_count_before", "track_count_after", "observed_delta",
                                                  "file_open_dialog_seen", "tempo_dialog_seen"};
    return keys;
}

// Names in the order a file browser shows them (numbers by value, case folded).
int compareNames(const std::string& a, const std::string& b) {
    // The collator is built on the first comparison and shared by later ones; call_once keeps two
    // threads from building it at the same time.
    static std::once_flag once;
    static std::unique_ptr<icu::Collator> collator;
    std::call_once(once, [] {
        UErrorCode status = U_ZERO_ERROR;
        collator = TextLibraries::rootCollator(status);
        if (!collator) return;
        // Numeric collation puts "Take 2" before "Take 10". Secondary strength ignores case but
        // still tells accented letters apart, so "bass" and "Bass" compare as equal.
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        collator->setStrength(icu::Collator::SECONDARY);
    });
    // Without a collator, or when a comparison fails, plain byte order decides, so two names still
    // get a definite order.
    if (!collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    auto order = collator->compare(icu::UnicodeString::fromUTF8(a), icu::UnicodeString::fromUTF8(b), status);
    return U_FAILURE(status) ? a.compare(b) : static_cast<int>(order);
}

// Strict comparison: two regions equal in all four respects are not greater than one another,
// which is what lets latestRegion keep the earlier one. The name is compared last, and only when
// track and both bars agree.
bool isGreater(const RegionInfo& a, const RegionInfo& than) {
    if (a.trackIndex != than.trackIndex) return a.trackIndex > than.trackIndex;
    if (a.endBar != than.endBar) return a.endBar > than.endBar;
    if (a.startBar != than.startBar) return a.startBar > than.startBar;
    return compareNames(a.name, than.name) > 0;
}

// The prefix keeps a region seen on another track apart from the expected values, as in
// observed_start_bar. With an empty prefix the track index is left out, since the base response
// already names the created track.
void addRegionFields(Response& response, const RegionInfo& region, const std::string& prefix) {
    response[prefix + "region_name"] = region.name;
    response[prefix + "start_bar"] = region.startBar;
    response[prefix + "end_bar"] = region.endBar;
    response[prefix + "region_kind"] = region.kind;
    if (!prefix.empty()) response[prefix + "track_index"] = region.trackIndex;
    if (region.rawHelp && !region.rawHelp->empty()) response[prefix + "raw_help"] = *region.rawHelp;
}

// Takes the response by value and overwrites just these four fields, so the evidence gathered
// before the failure stays in the answer.
Response failedWith(Response response, const std::string& error, const std::string& hint) {
    response["success"] = false;
    response["verified"] = false;
    response["error"] = error;
    response["hint"] = hint;
    return response;
}

// The common fields of failures found before any region is read. The stage tells whether the
// import step or the wait for the new track stopped the command.
Response baseFailure(const ImportContext& context, const std::string& error, const std::string& stage) {
    return Response{{"success", false},       {"verified", false},         {"error", error},
                    {"failure_stage", stage}, {"bar", context.bar},        {"note_count", context.noteCount},
                    {"method", "smf_import"}};
}

// The raw answer goes into detail and hint first, so an import that failed with plain text still
// reports its message. Structured fields are added afterwards, if the text turns out to be JSON.
ToolResult respondToImportFailure(const std::string& text, const ImportContext& context) {
    auto response = baseFailure(context, "import_failure", "midi.import_file");
    response["detail"] = text;
    response["hint"] = "record_sequence failed at midi.import_file: " + text;
    // With exceptions turned off, text that is not JSON gives a discarded value. That value is no
    // object, so the whole block below is skipped.
    auto object = json::parse(text, nullptr, false);
    if (object.is_object()) {
        for (const auto& key : importFailureEvidenceKeys())
            if (object.contains(key)) response[key] = object[key];
        if (object.contains("error") && object["error"].is_string()) {
            const auto error = object["error"].get<std::string>();
            response["import_error"] = error;
            // This one error replaces the general import_failure code, because the caller has to
            // act on it differently. Other import errors stay visible under import_error alone.
            if (error == "system_events_automation_denied") {
                response["error"] = error;
                // The import's own hint wins here, but only when it is a string; otherwise the
                // general hint set above remains.
                if (object.contains("hint") && object["hint"].is_string()) response["hint"] = object["hint"];
            }
        }
    }
    return encodeRecordSequenceResponse(std::move(response), context.displayModeEvidence);
}

// Handles an import that ran but said itself that the result is not verified. No region is read
// afterwards, so a matching region cannot turn this into a success.
ToolResult respondToUnverifiedImport(const std::string& text, const json& object, const ImportContext& context) {
    std::string reason = "import_unverified";
    // A missing or non-string reason leaves the default in place, which leads to the
    // import_unverified error below.
    if (object.contains("reason") && object["reason"].is_string()) reason = object["reason"].get<std::string>();
    // This reason gets its own error code, because the region may well be in place while its sound
    // is not proven.
    const bool gmDevice = reason == "imported_as_gm_device";
    auto response = baseFailure(context, gmDevice ? "audibility_unverified" : "import_unverified", "midi.import_file");
    response["import_reason"] = reason;
    response["detail"] = text;
    response["hint"] = gmDevice ? "record_sequence imported GM Device / external-MIDI lane(s); region readback cannot "
                                  "prove audible routing, so the take is blocked before a silent Logic Bounce can be "
                                  "claimed."
                                : "record_sequence import returned an unverified State B result; refusing to promote "
                                  "it to a verified take.";
    for (const auto& key : unverifiedImportEvidenceKeys())
        if (object.contains(key)) response[key] = object[key];
    return encodeRecordSequenceResponse(std::move(response), context.displayModeEvidence);
}

// Reached when the import reported no failure but the header count never rose above the baseline.
// Both counts are returned so the caller can compare them with the screen.
ToolResult respondToMissingTrack(std::int64_t lastCount, const ImportContext& context) {
    auto response = baseFailure(context, "import_failure", "track_creation");
    response["track_count_before"] = context.trackCountBefore;
    response["track_count_after"] = lastCount;
    // The 500ms in this text comes from the five waits of 100 ms in awaitTrackCountDelta; change
    // both together.
    response["hint"] = "record_sequence: import handler reported success but live AX still shows " +
                       std::to_string(lastCount) + " tracks (no delta within 500ms). Check Logic Pro UI and retry.";
    return encodeRecordSequenceResponse(std::move(response), context.displayModeEvidence);
}

} // namespace

// The end bar is the first bar line at or after the last note's end, counted from 1. At 1920 ticks
// per bar and bar 1, a last tick of 1920 gives (1920 + 1919) / 1920 + 1 = 2, while 1921 gives 3.
// For bar 3 and a last tick of 480, the total is 480 + 3840 = 4320 and the result is 4.
std::int64_t expectedRegionEndBar(const std::vector<SMFWriter::NoteEvent>& events, std::int64_t bar,
                                  std::int64_t beats, std::int64_t ticks) {
    const std::int64_t ticksPerBar = beats * ticks;
    // Keeps the division below from running with a zero or negative bar length, and answers the
    // same minimum of 2 as an empty note list at bar 1.
    if (ticksPerBar <= 0) return 2;
    std::int64_t lastTick = 0;
    // The latest end counts, not the last event in the list, because a long early note can outlast
    // the notes after it.
    for (const auto& event : events) lastTick = std::max(lastTick, event.offsetTicks + event.durationTicks);
    // Notes meant for a later bar are still measured from bar 1, so the bars before them are added
    // as leading ticks. A bar below 1 adds nothing.
    const std::int64_t total = lastTick + std::max<std::int64_t>(bar - 1, 0) * ticksPerBar;
    // Adding ticksPerBar - 1 rounds up to a whole bar. The floor of 2 makes even an empty list
    // span one bar, from 1 to 2.
    return std::max<std::int64_t>((total + ticksPerBar - 1) / ticksPerBar + 1, 2);
}

// Used to tell new regions from those seen before the import. A region named Bass on track 2 from
// bar 1 to 5 gives "Bass|2|1|5|" followed by its kind. A region that is moved, renamed or resized
// therefore gets a new key and counts as new.
std::string regionIdentityKey(const RegionInfo& region) {
    return region.name + "|" + std::to_string(region.trackIndex) + "|" + std::to_string(region.startBar) + "|" +
           std::to_string(region.endBar) + "|" + region.kind;
}

// One pass that replaces the best so far only when a region is strictly greater. An empty list
// gives nothing, which evaluateRegionReadback uses as its test for no candidate.
std::optional<RegionInfo> latestRegion(const std::vector<RegionInfo>& regions) {
    std::optional<RegionInfo> best;
    for (const auto& region : regions)
        if (!best || isGreater(region, *best)) best = region;
    return best;
}

// The higher the rank, the more the failure says about where the region went. Responses without a
// string error rank 0.
int readbackFailureRank(const Response& response) {
    if (!response.contains("error") || !response["error"].is_string()) return 0;
    const auto error = response["error"].get<std::string>();
    if (error == "wrong_track_import") return 3;
    if (error == "timing_mismatch") return 2;
    if (error == "unreadable_readback") return 1;
    return 0;
}

// The given text is echoed back and nothing is loaded, so a caller that still sends the old
// parameter can see that it had no effect.
std::string legacyInstrumentNote(const json& params) {
    auto text = readAliasedStringParam(params, {"instrument_path", "instrument"}, "");
    if (text.empty()) return "not-attempted";
    return "ignored:" + text +
           " (v3.0.8: internal auto-load removed to prevent corrupting a pre-existing track \u2014 call "
           "set_instrument explicitly; see CHANGELOG v3.0.8 for the selectTrackViaAX limitation on fresh SMF-created "
           "tracks)";
}

// The created track is judged first, then regions that newly appeared on other tracks, and last
// the case where nothing usable was found. The order matters: a region on the created track
// settles the verdict even if another new region turned up elsewhere.
RegionReadbackVerdict evaluateRegionReadback(const std::vector<RegionInfo>& regions, bool deltaMode,
                                             const std::vector<std::string>& keysBefore, std::int64_t createdTrack,
                                             std::int64_t expectedStartBar, std::int64_t expectedEndBar,
                                             const Response& base, const std::string& source) {
    using Kind = RegionReadbackVerdict::Kind;
    // Each evaluation starts from a copy of the base, so fields from an earlier read cannot leak
    // into this one.
    Response response = base;
    std::vector<RegionInfo> onCreated;
    for (const auto& region : regions)
        if (region.trackIndex == createdTrack) onCreated.push_back(region);
    if (auto region = latestRegion(onCreated)) {
        response["verify_source"] = source;
        addRegionFields(response, *region, "");
        // A negative bar marks a position that could not be read. It is tested before the
        // comparison, or it would be reported as a timing mismatch although no timing was seen.
        if (region->startBar < 0 || region->endBar < 0) {
            return {Kind::failed, failedWith(std::move(response), "unreadable_readback",
                                             "record_sequence found a region on the created track, but AX did not "
                                             "expose readable start/end bars")};
        }
        // Both ends must match exactly. With an expected span of 1 to 3, a region from 1 to 4
        // fails as a timing mismatch.
        if (region->startBar == expectedStartBar && region->endBar == expectedEndBar) {
            response["success"] = true;
            response["verified"] = true;
            return {Kind::verified, std::move(response)};
        }
        return {Kind::failed, failedWith(std::move(response), "timing_mismatch",
                                         "record_sequence region readback did not match the expected bar envelope")};
    }
    const std::set<std::string> before(keysBefore.begin(), keysBefore.end());
    std::vector<RegionInfo> elsewhere;
    // Without a list from before the import, an old region on another track cannot be told from a
    // misplaced new one, so this search is skipped.
    if (deltaMode) {
        // With track 5 created, an unknown key on track 2 counts as misplaced, while a key already
        // seen on track 2 does not. A negative track index is left out because it names no track
        // to report.
        for (const auto& region : regions)
            if (!before.contains(regionIdentityKey(region)) && region.trackIndex >= 0 && region.trackIndex != createdTrack)
                elsewhere.push_back(region);
    }
    if (auto region = latestRegion(elsewhere)) {
        response["verify_source"] = source;
        response = failedWith(std::move(response), "wrong_track_import",
                              "record_sequence imported a region, but AX readback placed it on track " +
                                  std::to_string(region->trackIndex) + " instead of the newly created track " +
                                  std::to_string(createdTrack));
        // Reported under the observed_ prefix, so these values are not taken for those of the
        // created track.
        addRegionFields(response, *region, "observed_");
        return {Kind::failed, std::move(response)};
    }
    // An empty read is kept apart from a failure: the caller does not store it as its best failure
    // and simply reads again.
    if (regions.empty()) return {Kind::noRegions, std::move(response)};
    response["verify_source"] = source;
    return {Kind::failed, failedWith(std::move(response), "unreadable_readback",
                                     "record_sequence imported a new track but no MIDI region could be verified on the "
                                     "created track")};
}

// Polls because the region may show up in the interface later than its track. The first verified
// read ends the loop; otherwise the highest ranked failure is answered after the tenth read.
ToolResult verifyImportedRegion(std::int64_t createdTrack, const std::optional<std::string>& createdName,
                                const ImportContext& context, const std::string& instrument,
                                const RecordSequenceRuntime& runtime) {
    const std::int64_t endBar = expectedRegionEndBar(context.events, context.bar, beatsPerBar, ticksPerBeat);
    // The expected start is 1 whatever bar was asked for, since the import happens at bar 1 and
    // the requested bar enters through the end bar. For bar 3 the region runs from bar 1 and the
    // notes follow two empty bars.
    Response base = {{"bar", context.bar},
                     {"created_track", createdTrack},
                     {"recorded_to_track", createdTrack},
                     {"target_track_index", createdTrack},
                     {"target_track_name", createdName.value_or("")},
                     {"note_count", context.noteCount},
                     {"method", "smf_import"},
                     {"instrument", instrument},
                     {"expected_start_bar", 1},
                     {"expected_end_bar", endBar}};
    // The base's own keys win over display mode evidence of the same name, so that evidence cannot
    // replace the track or bar values.
    for (const auto& [key, value] : context.displayModeEvidence.items())
        if (!base.contains(key)) base[key] = value;
    // A list taken before the import turns delta mode on even when it is empty; then every region
    // found afterwards counts as new.
    const bool deltaMode = context.regionsBefore.has_value();
    const std::string source = deltaMode ? "ax_region_delta" : "ax_region_readback";
    std::vector<std::string> keysBefore;
    if (context.regionsBefore)
        for (const auto& region : *context.regionsBefore) keysBefore.push_back(regionIdentityKey(region));
    const std::set<std::string> before(keysBefore.begin(), keysBefore.end());

    std::optional<Response> best;
    std::int64_t regionCount = 0, newRegionCount = 0;
    std::optional<std::string> readError;
    for (int read = 1; read <= 10; ++read) {
        auto regions = runtime.enumerateRegions();
        if (!regions) {
            // The latest error text is kept although later reads may succeed, and it is attached
            // to the final failure.
            readError = regions.error();
        } else {
            // Both counts describe the last read that succeeded, which may be a later one than the
            // read the chosen failure came from.
            regionCount = static_cast<std::int64_t>(regions->size());
            newRegionCount = 0;
            if (deltaMode)
                for (const auto& region : *regions) newRegionCount += before.contains(regionIdentityKey(region)) ? 0 : 1;
            auto verdict = evaluateRegionReadback(*regions, deltaMode, keysBefore, createdTrack, 1, endBar, base, source);
            if (verdict.kind == RegionReadbackVerdict::Kind::verified)
                return encodeRecordSequenceResponse(std::move(verdict.response), Response::object(), false);
            // Strictly greater means the first failure of a rank is kept. A timing_mismatch
            // replaces an earlier unreadable_readback, but a second timing_mismatch does not
            // replace the first.
            if (verdict.kind == RegionReadbackVerdict::Kind::failed &&
                (!best || readbackFailureRank(verdict.response) > readbackFailureRank(*best)))
                best = std::move(verdict.response);
        }
        // There is no pause after the last read, since nothing would follow it.
        if (read < 10) {
            try {
                runtime.settle();
            } catch (const std::exception&) {
                // A cancelled wait only shortens the pause; the reads go on.
            }
        }
    }
    Response failure;
    if (best) {
        failure = std::move(*best);
    } else {
        // Reached when the reads all failed or came back empty. A read error, if there was one, is
        // named in the hint; otherwise the hint says that no region was seen.
        failure = failedWith(base, "unreadable_readback",
                             readError ? "record_sequence region readback failed: " + *readError
                                       : "record_sequence imported a new track but no MIDI region could be verified "
                                         "from AX readback");
        failure["verify_source"] = source;
    }
    failure["region_count"] = regionCount;
    failure["new_region_count"] = newRegionCount;
    if (readError) failure["readback_error"] = *readError;
    return encodeRecordSequenceResponse(std::move(failure), Response::object());
}

// Reads once before any wait, so a header that is already there costs no delay. With a baseline of
// 8, a reading of 9 ends the wait, and after five waits the last count is returned even if it is
// still 8.
std::int64_t awaitTrackCountDelta(std::int64_t baseline, const std::function<std::int64_t()>& countTrackHeaders,
                                  const std::function<void(std::chrono::nanoseconds)>& sleep) {
    std::int64_t count = countTrackHeaders();
    // A count below the baseline also keeps the loop going, so a passing drop while the interface
    // redraws is not taken for a result.
    for (int waits = 0; count <= baseline && waits < 5; ++waits) {
        try {
            sleep(std::chrono::milliseconds(100));
        } catch (const std::exception&) {
            // An interrupted wait is no error: the next read follows at once.
        }
        count = countTrackHeaders();
    }
    return count;
}

// The checks run from the cheapest evidence to the strongest: the import's own failure, its own
// doubt, a new track header, and last the region on that track. Each stage returns at once when it
// fails, so a region is read only when a new track exists.
ToolResult finishRecordSequenceImport(const ChannelResult& import, const json& params, const ImportContext& context,
                                      const RecordSequenceRuntime& runtime, const RecordSequenceServices& services) {
    if (!import.isSuccess()) return respondToImportFailure(import.text, context);
    auto object = json::parse(import.text, nullptr, false);
    // Just an explicit verified: false stops here. An answer that is not JSON, or has no boolean
    // under verified, goes on to be judged by the headers and regions.
    if (object.is_object() && object.contains("verified") && object["verified"].is_boolean() &&
        !object["verified"].get<bool>())
        return respondToUnverifiedImport(import.text, object, context);
    const auto count = awaitTrackCountDelta(context.trackCountBefore, runtime.countTrackHeaders, services.sleep);
    if (count <= context.trackCountBefore) return respondToMissingTrack(count, context);
    // Track indices start at 0 and the last header is taken as the new track. With 8 tracks before
    // and 9 after, the created track has index 8.
    const std::int64_t created = count - 1;
    return verifyImportedRegion(created, runtime.trackNameAtIndex(created), context, legacyInstrumentNote(params),
                                runtime);
}

} // namespace corvane::TrackDispatcher
