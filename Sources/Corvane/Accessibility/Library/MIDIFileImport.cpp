/*
 * Imports a MIDI file into Logic Pro by running an AppleScript and then judges the outcome from
 * what the Accessibility tree shows, not from the script's word alone. Track count and region
 * signatures are read before the script and again after it, and the difference decides the answer.
 * Access to the application goes through MIDIImportDependencies, whose default version wraps a
 * shared copy of the Accessibility runtime. The answer is a failure, a verified success, or an
 * unverified success when the import happened but its result could not be confirmed.
 */
#include "Corvane/Accessibility/Library/MIDIFileImport.hpp"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <set>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+HeaderState.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"

namespace corvane {

namespace {

using json = nlohmann::json;
using HonestContract::FailureError;

constexpr const char* kDenial = AppleScriptSafety::systemEventsAutomationDeniedRemediation;

// Text of nothing but whitespace gives an empty string.
std::string trimmed(const std::string& s) {
    const char* space = " \t\r\n\v\f";
    auto b = s.find_first_not_of(space);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// rfind limited to position 0 tests the start only and does not search the rest of the string.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

json regionJSON(const RegionInfo& r) {
    json j{{"name", r.name}, {"track_index", r.trackIndex}, {"start_bar", r.startBar}, {"end_bar", r.endBar},
           {"kind", r.kind}};
    if (r.rawHelp && !r.rawHelp->empty()) j["raw_help"] = *r.rawHelp;
    return j;
}

json regionsJSON(const std::vector<RegionInfo>& regions) {
    json list = json::array();
    for (const auto& r : regions) list.push_back(regionJSON(r));
    return list;
}

// The script's reply: the channel's {"result": ...} unwrapped, trimmed.
std::string replyOf(const std::string& text) {
    const std::string t = trimmed(text);
    // With exceptions turned off, invalid JSON yields a discarded value that is not an object, so
    // a plain-text reply falls through and is returned trimmed.
    auto parsed = json::parse(t, nullptr, false);
    if (parsed.is_object() && parsed.contains("result") && parsed["result"].is_string())
        return trimmed(parsed["result"].get<std::string>());
    return t;
}

// Matches a marker anywhere in the lowercased name, so "GM Device 3" counts as well as "gm
// device".
bool isGMDeviceLane(const std::string& name) {
    const auto lower = AXLocalePolicy::lowercased(name);
    for (const char* marker : {"gm device", "general midi", "external midi", "external instrument"})
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

// Builds message text, not JSON: Kick and Bass become ["Kick", "Bass"], with quotes inside a name
// left unescaped.
std::string bracketedNames(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ", \"" : "\"") + names[i] + "\"";
    return out + "]";
}

// What the reads after the import found. regions, the two lists and complete come from the latest
// read that succeeded; error is set only if the very last read failed, so regions and error can
// both be present.
struct Readback {
    std::optional<std::vector<RegionInfo>> regions;
    std::vector<RegionInfo> newMIDIRegions;
    std::vector<RegionInfo> importedRegions;
    bool complete = false;
    std::optional<std::string> error;
};

} // namespace

// Identity of a region for the before and after comparison. A region that was renamed, moved or
// resized gets another signature and counts as new; rawHelp is left out, so a different help text
// alone does not.
std::string regionSignature(const RegionInfo& r) {
    return r.name + "|" + std::to_string(r.trackIndex) + "|" + std::to_string(r.startBar) + "|" +
           std::to_string(r.endBar) + "|" + r.kind;
}

bool systemEventsAutomationGranted(const std::function<ChannelResult(const std::string& script, double limit)>& run) {
    if (!run) return false;
    // A harmless script that changes nothing but needs the same permission as the import. It gets
    // one second, so an unanswered permission prompt doesn't hold the call for long.
    auto result = run("tell application \"System Events\" to return name", 1.0);
    // Denied, timed out, failed to start or answered something else: not granted.
    return result.isSuccess() && replyOf(result.text) == "System Events";
}

// The lambdas share one heap copy of the runtime, so the dependencies remain usable after the
// caller's reference has gone.
MIDIImportDependencies defaultMIDIImportDependencies(
    const AXLogicProElements::Runtime& runtime, std::function<std::expected<ArrangeRegionRead, std::string>()> regionReader) {
    MIDIImportDependencies d;
    const auto rt = std::make_shared<AXLogicProElements::Runtime>(runtime);
    // Prefers the runner that enforces a time limit. With only the plain runner the limit is
    // dropped, and with neither the call fails like any other script error.
    auto run = [rt](const std::string& script, double limit) -> ChannelResult {
        if (rt->executeAppleScriptWithTimeout) return rt->executeAppleScriptWithTimeout(script, limit);
        if (rt->executeAppleScript) return rt->executeAppleScript(script);
        return ChannelResult::error("AppleScript error: no script runner");
    };
    d.fileExists = [](const std::string& path) {
        std::error_code ec;
        // The error_code overload answers false instead of throwing when the path can't be
        // examined. A directory is not a regular file and is refused too.
        return std::filesystem::is_regular_file(path, ec);
    };
    d.preflight = [run] { return systemEventsAutomationGranted(run); };
    d.runScript = [run, budget = MIDIImportBudgets{}.script](const std::string& script) { return run(script, budget); };
    d.readTrackCount = [rt] { return static_cast<int>(AXLogicProElements::layoutItemsOfContainer(*rt).size()); };
    d.readTrackNames = [rt] {
        std::vector<std::string> names;
        const auto rows = AXLogicProElements::layoutItemsOfContainer(*rt);
        for (std::size_t i = 0; i < rows.size(); ++i)
            names.push_back(AXLogicProElements::readTrackHeaderState(rows[i], static_cast<int>(i), rt->ax).name);
        return names;
    };
    // Without a reader each region read fails. The import still runs, but a new track then ends as
    // readbackUnavailable, unless a GM lane is found first.
    d.readArrangeRegions = regionReader ? std::move(regionReader)
                                        : []() -> std::expected<ArrangeRegionRead, std::string> {
        return std::unexpected(std::string("Arrange region enumeration is not available in this build"));
    };
    d.pause = [rt] {
        if (rt->sleep) rt->sleep(0.1);
    };
    // Resolved at each call and not when the dependencies are built, so the script addresses the
    // target that is current at import time.
    d.target = [] { return LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent()); };
    // A steady clock, so adjusting the system time cannot distort the measured script duration.
    d.monotonicSeconds = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    return d;
}

ChannelResult importMIDIFile(const std::string& path, const MIDIImportDependencies& d) {
    // An unset fileExists is treated like a missing file, so nothing runs without that check. The
    // preflight below follows the same rule.
    if (!d.fileExists || !d.fileExists(path))
        return ChannelResult::error(HonestContract::encodeFailure(FailureError::invalidParams,
                                                                  std::string("midi.import_file: file not found"),
                                                                  json{{"requested", path}}));
    // Comes before the script so that a denied permission is reported with nothing written, which
    // write_attempted false tells the caller.
    if (!d.preflight || !d.preflight())
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::systemEventsAutomationDenied, std::string(kDenial),
            json{{"permission", "automation_system_events"},
                 {"failure_stage", "preflight_system_events_permission"},
                 {"write_attempted", false},
                 {"safe_to_retry", false},
                 {"remediation", kDenial}}));

    // Without a counter both counts are 0, so the import ends as "did not create a new track".
    auto readCount = [&] { return d.readTrackCount ? d.readTrackCount() : 0; };
    auto readRegions = [&]() -> std::expected<ArrangeRegionRead, std::string> {
        if (!d.readArrangeRegions) return std::unexpected(std::string("no region reader"));
        return d.readArrangeRegions();
    };
    auto pause = [&] {
        if (d.pause) d.pause();
    };

    // Must be read before the script runs. The count also serves as the index of the first new
    // track: with 4 tracks before and 6 after, the new ones are 4 and 5.
    const int before = readCount();
    // Unset means the regions could not be read; an empty set means there were none. The
    // comparison further down treats the two differently.
    std::optional<std::set<std::string>> beforeSignatures;
    std::optional<std::size_t> regionCountBefore;
    std::optional<std::string> beforeError;
    if (auto read = readRegions()) {
        beforeSignatures.emplace();
        for (const auto& r : read->regions) beforeSignatures->insert(regionSignature(r));
        regionCountBefore = read->regions.size();
    } else {
        beforeError = read.error();
    }

    const auto script = midiImportScript(path, d.target ? d.target() : LogicProAppleScriptTarget{});
    const double started = d.monotonicSeconds ? d.monotonicSeconds() : 0;
    auto ran = d.runScript ? d.runScript(script) : ChannelResult::error("AppleScript error: no script runner");
    const double elapsed = (d.monotonicSeconds ? d.monotonicSeconds() : 0) - started;
    // Never negative, and 0 when no clock is given; 1.2345 s is recorded as 1234 ms.
    const auto elapsedMs = elapsed > 0 ? static_cast<long long>(std::floor(elapsed * 1000)) : 0LL;
    OperationTraceContext::recordOnCurrentTrace(TracePhase::scriptSegmentCompleted,
                                                {{"applescript_duration_ms", std::to_string(elapsedMs)}});

    // Details for the answers that end before the readback, where no dialog is claimed to have
    // been seen.
    json stopped{{"requested", path},
                 {"track_count_before", before},
                 {"file_open_dialog_seen", false},
                 {"tempo_dialog_seen", false}};
    if (!ran.isSuccess()) {
        // A denial that is already encoded goes back unchanged; wrapping it as axWriteFailed would
        // hide its error code from the caller.
        if (HonestContract::failureErrorCode(ran.text) == std::optional<std::string>("system_events_automation_denied"))
            return ChannelResult::error(ran.text);
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed, "midi.import_file osascript failed: " + ran.text, stopped));
    }
    const std::string reply = replyOf(ran.text);
    // Only these reply prefixes stop the import. Any other reply goes on to the readback, which
    // decides whether something was created.
    if (startsWith(reply, "MENU_ERROR") || startsWith(reply, "IMPORT_BTN_ERROR"))
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::axWriteFailed, "midi.import_file menu/button click failed: " + reply, stopped));
    if (startsWith(reply, "DIALOG_NOT_FOUND")) {
        // The exact text is needed here because this answer adds that no path was typed. Other
        // missing dialogs may come at a later step and get the plain message.
        if (reply == "DIALOG_NOT_FOUND: file-open sheet did not appear") {
            stopped["missing_element"] = "file_open_sheet";
            return ChannelResult::error(HonestContract::encodeFailure(
                FailureError::dialogNotFound,
                "midi.import_file: " + reply +
                    ". The File \u2192 Import \u2192 MIDI File open sheet never appeared (likely an occluded or "
                    "unhealthy Logic session). No path keystroke was issued.",
                stopped));
        }
        return ChannelResult::error(
            HonestContract::encodeFailure(FailureError::dialogNotFound, "midi.import_file: " + reply, stopped));
    }
    const bool tempoSeen = reply.find("TEMPO_SEEN") != std::string::npos;

    // The new track: up to six reads, 100 ms apart.
    int after = readCount();
    // Starts at 1 because the first read has been made above. It ends as soon as the count grows,
    // so a quick import costs no pause and a failed one costs five.
    for (int reads = 1; after <= before && reads < 6; ++reads) {
        pause();
        after = readCount();
    }

    // The regions: ten reads in all; a later success replaces an earlier one, a later failure is kept
    // beside it.
    Readback back;
    // Does not stop at the first good read, since regions may show up later than their track. With
    // the default pause the nine waits add about 0.9 s to each import that gets this far.
    for (int reads = 0; reads < 10; ++reads) {
        if (reads > 0) pause();
        auto read = readRegions();
        if (!read) {
            // Earlier regions are kept, but a failure on the last read still turns the final
            // answer into readbackUnavailable.
            back.error = read.error();
            continue;
        }
        back.error.reset();
        back.regions = read->regions;
        back.complete = read->complete;
        // Cleared on each success so that regions from an earlier read are not listed twice.
        back.newMIDIRegions.clear();
        back.importedRegions.clear();
        for (const auto& r : read->regions) {
            if (AXLocalePolicy::lowercased(r.kind) != "midi") continue;
            const bool seenBefore = beforeSignatures && beforeSignatures->contains(regionSignature(r));
            // Without a baseline nothing can be called new, so this list stays empty; the imported
            // list below can still be filled from track positions alone.
            if (beforeSignatures && !seenBefore) back.newMIDIRegions.push_back(r);
            // The region must also lie on a track added by this import. With before 4 and after 6,
            // a new region on track 4 or 5 counts, while one on track 3 appears only among the new
            // MIDI regions.
            if (!seenBefore && r.trackIndex >= before && r.trackIndex < after) back.importedRegions.push_back(r);
        }
    }

    json keys{{"requested", path},
              {"track_count_before", before},
              {"track_count_after", after},
              {"observed_delta", after - before},
              {"via", "ax_menu_import"},
              {"file_open_dialog_seen", true},
              {"tempo_dialog_seen", tempoSeen}};
    // Exactly one of the two keys is present, so a reader can tell zero regions from a failed
    // read.
    if (regionCountBefore) keys["region_count_before"] = *regionCountBefore;
    else keys["region_readback_before_error"] = beforeError.value_or("");
    if (back.regions) {
        keys["region_count_after"] = back.regions->size();
        keys["new_midi_region_count"] = back.newMIDIRegions.size();
        keys["new_midi_regions"] = regionsJSON(back.newMIDIRegions);
        keys["imported_region_count"] = back.importedRegions.size();
        keys["imported_regions"] = regionsJSON(back.importedRegions);
    }
    if (back.error) keys["region_readback_after_error"] = *back.error;

    // Tested before lanes and regions: without an added track, new regions elsewhere do not make
    // the import a success.
    if (after <= before)
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::readbackMismatch, std::string("midi.import_file did not create a new track"), keys));
    std::vector<std::string> lanes, gmLanes;
    if (d.readTrackNames) {
        const auto names = d.readTrackNames();
        // Starts at the old count and so skips the tracks that existed before. If fewer names than
        // that come back, both lists stay empty.
        for (std::size_t i = static_cast<std::size_t>(before); i < names.size(); ++i) {
            lanes.push_back(names[i]);
            if (isGMDeviceLane(names[i])) gmLanes.push_back(names[i]);
        }
    }
    // A single GM lane is enough, and it takes precedence over the region checks: even with
    // imported regions found, the answer stays unverified because the result may be silent.
    if (!gmLanes.empty()) {
        keys["imported_lanes"] = lanes;
        keys["gm_device_lanes"] = gmLanes;
        keys["audible"] = false;
        keys["hint"] = "Imported SMF lanes " + bracketedNames(gmLanes) +
                       " are GM Device / external-MIDI synth lanes that route to a General MIDI device and may "
                       "bounce SILENT. Assign an audible Software Instrument (e.g. create a Software Instrument "
                       "track and copy the regions, or re-import onto a Software Instrument track) before relying "
                       "on the bounce.";
        return ChannelResult::success(
            HonestContract::encodeUnverified(HonestContract::UnverifiedReason(HonestContract::UnverifiedReason::Case::importedAsGMDevice), keys));
    }
    // Only the last read matters here. The regions an earlier read found are still in the keys,
    // but they do not make the import verified.
    if (back.error)
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::readbackUnavailable,
            "midi.import_file created a new track, but AX region readback was unavailable: " + *back.error, keys));
    // Verified needs both a new track and at least one MIDI region on it.
    if (!back.importedRegions.empty()) return ChannelResult::success(HonestContract::encodeVerified(keys));
    // Only a read that covered the whole arrangement can prove that the region is absent, so only
    // then is the empty result a failure.
    if (back.complete) {
        keys["region_readback_complete"] = true;
        keys["region_readback_scope"] = "whole_arrangement";
        return ChannelResult::error(HonestContract::encodeFailure(
            FailureError::readbackMismatch,
            std::string("midi.import_file created a new track but did not create a verifiable MIDI region. The region "
                        "readback covered the whole arrangement, so this is an absence that was looked for, not one "
                        "that was out of view."),
            keys));
    }
    // Sent as an unverified success and not as an error, because a caller that retries on errors
    // would add a second track.
    keys["region_readback_complete"] = false;
    keys["region_readback_scope"] = "visible_arrange_area";
    keys["region_readback_limit"] = "logic_ax_viewport_only";
    keys["hint"] = "midi.import_file created a new track, but no imported MIDI region was visible to the region "
                   "readback. That readback only covers the visible_arrange_area, so this is not evidence the "
                   "import produced nothing \u2014 a track outside the visible arrangement reads the same way. Do "
                   "NOT retry blindly: the track-count delta shows a track was already created, and a second call "
                   "would create another.";
    return ChannelResult::success(
        HonestContract::encodeUnverified(HonestContract::UnverifiedReason(HonestContract::UnverifiedReason::Case::readbackUnavailable), keys));
}

} // namespace corvane
