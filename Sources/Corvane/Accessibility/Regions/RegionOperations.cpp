// Selecting the last region and moving the selected region to the playhead. Both prove their
// effect by reading the regions back; a read-back that cannot be made is reported, never guessed.

#include "Corvane/Accessibility/Regions/ArrangeRegions.hpp"

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Menus.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Transport.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Channels/AppleScriptSafety.hpp"
#include "Corvane/Core/Host/LogicProTarget.hpp"
#include "Corvane/Core/Registry/HonestContract.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace corvane {

namespace {

using json = nlohmann::json;
namespace LP = AXLogicProElements;
using HonestContract::FailureError;
using Reason = HonestContract::UnverifiedReason;

constexpr const char* kSelectVia = "deselect-all+ax-selected";
constexpr const char* kMoveVia = "applescript_menu";

// An unverified outcome travels as a successful result: the request ran, but its effect was not
// proven. Callers must read the encoded reason and not just the success flag.
ChannelResult stateB(Reason::Case reason, const json& members) {
    return ChannelResult::success(HonestContract::encodeUnverified(Reason(reason), members));
}

// A definite failure, sent as an error result with a hint for the caller.
ChannelResult stateC(FailureError error, const std::string& hint) {
    return ChannelResult::error(HonestContract::encodeFailure(error, hint));
}

// Identity rests on values, so regions from two separate enumerations can be compared. Two regions
// that share name, start bar and track index cannot be told apart here.
bool sameRegion(const RegionInfo& a, const RegionInfo& b) {
    return a.name == b.name && a.startBar == b.startBar && a.trackIndex == b.trackIndex;
}

const char* scopeOf(bool whole) {
    return whole ? ArrangeRegionScope::wholeArrangement : ArrangeRegionScope::visibleArea;
}

// An empty callback means no waiting, so callers can leave the pause out.
void pause(const AccessibilityChannel::SettlePause& settle) {
    if (settle) settle();
}

} // namespace

// Gives nothing both when the enumeration fails and when it finds no regions, so callers cannot
// tell the two apart.
std::optional<AccessibilityChannel::LastRegion> AccessibilityChannel::findLastRegion(const LP::Runtime& runtime) {
    auto read = enumerateArrangeRegions(runtime);
    if (!read || read->regions.empty()) return std::nullopt;
    auto regions = read->regions;
    // "Last" means the greatest start bar, then the greatest track index: of (bar 5, track 2),
    // (bar 9, track 0) and (bar 9, track 3) the last is (9, 3). The sort is stable, so a full tie
    // goes to the one enumerated later.
    std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) {
        if (a.second.startBar != b.second.startBar) return a.second.startBar < b.second.startBar;
        return a.second.trackIndex < b.second.trackIndex;
    });
    return LastRegion{regions.back().first, regions.back().second, read->coversWholeArrangement()};
}

// Returns what the setter reported, or false without a setter. selectLastRegion does not take this
// as proof and reads the selection back.
bool AccessibilityChannel::writeRegionSelected(const AXElement& region, const LP::Runtime& runtime) {
    if (!runtime.ax.setAttributeValue) return false;
    return runtime.ax.setAttributeValue(region, "AXSelected", AXValue(true));
}

// Finds the item by its identifier within the Edit menu and returns false if any step is
// impossible. True only says the press was reported as done, not that the selection is empty.
bool AccessibilityChannel::pressDeselectAll(const LP::Runtime& runtime) {
    auto item = LP::findMenuItemByIdentifier("deselectAll:", AXLocalePolicy::editMenuTitle(), runtime);
    if (!item) return false;
    auto enabled = AXHelpers::readBoolAttribute(*item, "AXEnabled", runtime.ax);
    // An enabled state that cannot be read is treated like a disabled item, so nothing is pressed.
    if (enabled != true || !runtime.ax.performAction) return false;
    return runtime.ax.performAction(*item, "AXPress");
}

std::optional<std::int64_t> AccessibilityChannel::readPlayheadBar(const LP::Runtime& runtime) {
    auto bar = LP::getTransportBar(runtime);
    if (!bar) return std::nullopt;
    const auto state = LP::readTransportState(*bar, runtime.ax);
    std::string first;
    std::size_t start = 0;
    // The bound includes size() because start may land there after a trailing dot; substr accepts
    // that position and returns an empty piece, which ends the loop.
    while (start <= state.position.size()) {
        auto dot = state.position.find('.', start);
        std::string piece = state.position.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!piece.empty()) {
            first = piece;
            break;
        }
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (first.empty()) return std::nullopt;
    return parseInteger(first);
}

// The target is fixed before anything changes, then come Deselect All, a check that the selection
// is empty, the write, and a fresh read. Empty writer or deselectAll arguments select the built-in
// steps, and settle runs after each action so the interface can catch up before it is read.
ChannelResult AccessibilityChannel::selectLastRegion(const LP::Runtime& runtime, const RegionSelectionWriter& writer,
                                                     const DeselectAllStep& deselectAll, const SettlePause& settle) {
    auto target = findLastRegion(runtime);
    if (!target)
        return stateC(FailureError::elementNotFound, "region.select_last: no region found in the visible arrange area");

    // The reported outcome is kept only for the result message. Whether to go on depends on the
    // selection read back after the pause.
    const bool deselectReported = deselectAll ? deselectAll(runtime) : pressDeselectAll(runtime);
    pause(settle);
    auto before = selectedRegions(runtime);
    if (!before)
        return stateB(Reason::Case::readbackUnavailable,
                      {{"via", kSelectVia}, {"note", "could not read the selection after Deselect All"}});
    // The write needs an empty selection as its starting point, so that a later selection of the
    // target can be credited to it.
    if (!before->empty())
        // A write that only toggles could not be told from one that selects: nothing is written.
        return stateB(Reason::Case::noopUnobservable,
                      {{"via", kSelectVia},
                       {"selected_before_count", before->size()},
                       {"deselect_reported", deselectReported},
                       {"note", "Deselect All did not empty the selection, so a write that only TOGGLES cannot be "
                                "shown to have established this selection"}});

    const bool written = writer ? writer(target->element, runtime) : writeRegionSelected(target->element, runtime);
    pause(settle);
    auto after = selectedRegions(runtime);
    if (!after)
        return stateB(Reason::Case::readbackUnavailable, {{"via", kSelectVia},
                                                          {"expected_name", target->info.name},
                                                          {"expected_start_bar", target->info.startBar},
                                                          {"note", "could not read the selection after the write"}});
    // Failure needs both signs: the write reported no success and nothing is selected. If the
    // write reported failure but something is selected, the code goes on and lets the read-back
    // decide.
    if (after->empty() && !written)
        return stateC(FailureError::axWriteFailed,
                      "region.select_last: the target region's AXSelected attribute could not be written and nothing "
                      "is selected; no fallback was attempted");

    // The last region is looked up again because the arrangement may read differently after the
    // write. If this second look finds nothing, stillLast is false and the result cannot be
    // verified.
    auto last = findLastRegion(runtime);
    const bool stillLast = last && sameRegion(last->info, target->info);
    const bool whole = last ? last->wholeArrangement : target->wholeArrangement;
    // Both outcomes below share these members, so a mismatch shows what was expected next to what
    // was seen. write_reported_success is information only and does not enter the verdict.
    json members = {{"via", kSelectVia},
                    {"write_reported_success", written},
                    {"target_is_still_last", stillLast},
                    {"expected_name", target->info.name},
                    {"expected_start_bar", target->info.startBar},
                    {"expected_track_index", target->info.trackIndex},
                    {"selected_count", after->size()},
                    {"scope", scopeOf(whole)}};
    if (!whole) members["scope_reason"] = ArrangeRegionScope::viewportReason;
    // Only the first selected region is described; selected_count tells the reader when there are
    // more.
    if (!after->empty()) {
        members["selected_name"] = after->front().name;
        members["selected_start_bar"] = after->front().startBar;
        members["selected_track_index"] = after->front().trackIndex;
    }
    // Verified needs exactly one selected region, matching the target, with the target still the
    // last one. An extra selected region or a later region that has turned up makes it a mismatch.
    if (after->size() == 1 && stillLast && sameRegion(after->front(), target->info))
        return ChannelResult::success(HonestContract::encodeVerified(members));
    return stateB(Reason::Case::readbackMismatch, members);
}

// Builds the script as text and runs nothing. The menu names are looked up at run time among all
// the label forms, so the same script serves different interface languages.
std::string AccessibilityChannel::moveToPlayheadScript(const std::string& activateStatement,
                                                       const std::string& processReference) {
    const std::string twelve(12, ' ');
    const std::string editBar = " of menu bar 1";
    // These container phrases use the script variables editBarName and moveItemName, so the
    // lookups must stay in the order Edit, Move, To Playhead: each relies on the name found before
    // it.
    const std::string moveMenu = " of menu 1 of menu bar item editBarName of menu bar 1";
    const std::string toPlayhead = " of menu 1 of menu item moveItemName of menu 1 of menu bar item editBarName of menu bar 1";
    auto edit = AppleScriptSafety::candidateElementLookupScript(
        "menu bar item", AXLocalePolicy::editMenuTitle().allLabels(), editBar, "editBarName", "EDIT_MENU_BAR_NOT_FOUND");
    auto move = AppleScriptSafety::candidateElementLookupScript(
        "menu item", AXLocalePolicy::moveMenuItem().allLabels(), moveMenu, "moveItemName", "MOVE_MENU_ITEM_NOT_FOUND");
    auto item = AppleScriptSafety::candidateElementLookupScript("menu item",
                                                                AXLocalePolicy::moveToPlayheadMenuItem().allLabels(),
                                                                toPlayhead, "toPlayheadItemName",
                                                                "TO_PLAYHEAD_MENU_ITEM_NOT_FOUND");
    // Activation comes first and outside the try block. Lookup or click errors inside the block
    // are returned as text beginning "MENU_ERROR", which moveSelectedRegionToPlayhead searches
    // for; that prefix must stay the same in both places.
    return activateStatement + "\n" + "delay 0.1\n" + "tell application \"System Events\"\n" + "    tell " +
           processReference + "\n" + "        try\n" + twelve + edit + "\n" + twelve + move + "\n" + twelve + item +
           "\n" + twelve +
           "click menu item toPlayheadItemName of menu 1 of menu item moveItemName of menu 1 of menu bar item "
           "editBarName of menu bar 1\n" +
           "        on error errMsg\n" + twelve + "return \"MENU_ERROR: \" & errMsg\n" + "        end try\n" +
           "    end tell\n" + "end tell\n" + "return \"OK\"";
}

// Reads the selection, clicks the menu command through the runner, waits, then compares the region
// with its earlier state and with the playhead. Verified requires a tracked region that really
// moved and now starts within one bar of the playhead.
ChannelResult AccessibilityChannel::moveSelectedRegionToPlayhead(const LP::Runtime& runtime,
                                                                 const RegionScriptRunner& runner,
                                                                 const SettlePause& settle) {
    auto before = selectedRegions(runtime);
    std::optional<RegionInfo> pre;
    // If the selection is unreadable or empty, pre stays empty and the command is still sent.
    // Without an earlier state the result can then be unverified at best.
    if (before && before->size() == 1) pre = before->front();
    if (before && before->size() > 1) {
        // Logic Pro would move them all, and one read-back cannot certify the rest: nothing is sent.
        json names = json::array();
        for (const auto& r : *before) names.push_back(r.name);
        return stateB(Reason::Case::readbackUnavailable,
                      {{"operation", "region.move_to_playhead"},
                       {"selected_count", before->size()},
                       {"selected_names", names},
                       {"note", "Logic moves the whole selection; this readback corroborates one region and cannot "
                                "certify the rest. Select a single region to get State A."}});
    }

    const auto target = LogicProAppleScriptTarget::make(LogicProTarget::resolveCurrent());
    const auto script = moveToPlayheadScript(target.activateByBundleID, target.systemEventsProcessTarget);
    if (!runner) return stateC(FailureError::axWriteFailed, "region.move_to_playhead failed: no AppleScript runner");
    auto ran = runner(script);
    if (!ran.isSuccess()) return stateC(FailureError::axWriteFailed, "region.move_to_playhead failed: " + ran.text);
    std::string output = ran.text;
    // The runner's text may be a JSON object with a string "result" or plain output. With
    // exceptions turned off, unparsable text yields a discarded value, is_object() is false, and
    // the raw text is used.
    if (auto parsed = json::parse(ran.text, nullptr, false); parsed.is_object() && parsed["result"].is_string())
        output = parsed["result"].get<std::string>();
    // The script catches its own menu errors and ends normally, so a successful run can still
    // carry a failure in its text.
    if (output.rfind("MENU_ERROR", 0) == 0)
        return stateC(FailureError::axWriteFailed, "region.move_to_playhead menu click failed: " + output);
    pause(settle);

    auto afterRead = selectedRegions(runtime);
    std::optional<RegionInfo> post;
    if (afterRead && afterRead->size() == 1) post = afterRead->front();
    // The playhead is read after the move, together with the region, so both values describe the
    // same moment as nearly as possible.
    const auto playhead = readPlayheadBar(runtime);
    // In this report -1 means "not read" for both bars, whereas the full report further down uses
    // null for the playhead.
    if (!pre)
        return stateB(Reason::Case::readbackUnavailable, {{"via", kMoveVia},
                                                          {"note", "no selected region pre-state"},
                                                          {"post_start_bar", post ? post->startBar : -1},
                                                          {"playhead_bar", playhead.value_or(-1)}});
    // A start bar of zero or less is treated as unreadable, as is a selection that no longer holds
    // exactly one region.
    if (!post || post->startBar <= 0)
        return stateB(Reason::Case::readbackUnavailable, {{"via", kMoveVia},
                                                          {"pre_start_bar", pre->startBar},
                                                          {"playhead_bar", playhead.value_or(-1)},
                                                          {"note", "post startBar not readable"}});
    json members = {{"via", kMoveVia},
                    {"region_name", pre->name},
                    {"post_region_name", post->name},
                    {"pre_track_index", pre->trackIndex},
                    {"post_track_index", post->trackIndex},
                    {"pre_start_bar", pre->startBar},
                    {"post_start_bar", post->startBar},
                    {"playhead_bar", playhead ? json(*playhead) : json(nullptr)}};
    // A negative track index cannot identify a track, so equal negative values on both sides must
    // not pass as the same region.
    const bool sameTrackedRegion = pre->trackIndex >= 0 && pre->name == post->name && pre->trackIndex == post->trackIndex;
    if (!sameTrackedRegion) {
        members["note"] = "the region selected after the move is not the one selected before it";
        return stateB(Reason::Case::readbackMismatch, members);
    }
    // Movement is measured in start bars, so a shift that leaves the start bar unchanged counts as
    // not moved and stays unverified.
    const bool moved = post->startBar != pre->startBar;
    // A region that already sat beside the playhead and did not move proves nothing.
    if (moved && playhead && std::llabs(post->startBar - *playhead) <= 1) {
        members["requested"] = *playhead;
        members["observed"] = post->startBar;
        return ChannelResult::success(HonestContract::encodeVerified(members));
    }
    if (!moved) members["note"] = "no position change";
    return stateB(Reason::Case::readbackMismatch, members);
}

// Builds the handlers by operation name. Each operation that changes something captures its own
// copy of settle, which in turn holds a copy of sleepMicros, so the table does not depend on the
// argument staying alive.
AccessibilityChannel::HandlerTable AccessibilityChannel::regionHandlers(const SleepMicros& sleepMicros) {
    // 350 ms after every interface action before reading back, on the record's (virtual in tests) clock.
    SettlePause settle = [sleepMicros] {
        // Without a sleep function the pause does nothing and read-backs follow the action at
        // once.
        if (sleepMicros) sleepMicros(350000);
    };
    HandlerTable rows;
    rows["region.get_regions"] = [](const HandlerContext& c) {
        if (!c.logicRuntime) return ChannelResult::error("Cannot locate Logic Pro main window");
        return getRegions(*c.logicRuntime);
    };
    rows["region.select_last"] = [settle](const HandlerContext& c) {
        if (!c.logicRuntime)
            return stateC(FailureError::elementNotFound, "region.select_last: no region found in the visible arrange area");
        // The two empty arguments make selectLastRegion use pressDeselectAll and
        // writeRegionSelected.
        return selectLastRegion(*c.logicRuntime, {}, {}, settle);
    };
    rows["region.move_to_playhead"] = [settle](const HandlerContext& c) {
        if (!c.logicRuntime) return stateC(FailureError::axWriteFailed, "region.move_to_playhead failed: no interface runtime");
        auto runtime = c.logicRuntime;
        // Wraps the runtime's optional script call as a runner, so the runner is always set here.
        // If the runtime cannot run scripts, the error comes back through the runner's result and
        // is reported as a failed move.
        RegionScriptRunner runner = [runtime](const std::string& script) {
            if (!runtime->executeAppleScriptWithTimeout) return ChannelResult::error("no AppleScript runner");
            return runtime->executeAppleScriptWithTimeout(script, 5.0);
        };
        return moveSelectedRegionToPlayhead(*runtime, runner, settle);
    };
    return rows;
}

} // namespace corvane
