#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Accessibility/Plugins/TrackSelectionReadback.hpp"

// The exact-slot insert: Logic Pro prepared (a stale Go To Position dialog dismissed, the plug-in
// windows hidden, the track selected and proven, the Mixer's window raised), the requested slot
// proven empty three times and the same element, its own pop-up opened and proven to sit beside it,
// the exact leaf picked under the slot guard, and the strip's inventory watched for 2 s. Only that
// inventory can report a mount; a press or a pick proves nothing by itself.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
namespace H = AXHelpers;
using json = nlohmann::json;
using Outcome = InsertDriverOutcome;

namespace {

constexpr std::uint16_t kInsertEscapeKey = 53;
constexpr const char* kDirectStrategy = "slot_popup_direct_exact_leaf";
constexpr const char* kRecursiveStrategy = "slot_popup_recursive_exact_leaf";

std::chrono::steady_clock::time_point insertDriverNow(const E::Runtime& runtime) {
    return runtime.monotonicNow ? runtime.monotonicNow() : std::chrono::steady_clock::now();
}

// A pause on the runtime's clock; without one, a real pause, so that no poll ever spins.
void insertDriverPause(const E::Runtime& runtime, int ms) {
    if (runtime.sleep)
        runtime.sleep(ms / 1000.0);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

json frameOf(const AXElement& element, const H::Runtime& ax) {
    auto position = H::readPosition(element, ax);
    auto size = H::readSize(element, ax);
    if (!position || !size) return nullptr;
    return json{{"x", position->x}, {"y", position->y}, {"width", size->width}, {"height", size->height}};
}

struct SlotRead {
    enum class Kind { found, unavailable };
    Kind kind = Kind::unavailable;
    std::optional<E::PluginInsertSlot> slot;
};

// The retained binding, the strip's children and its slots; the slot at the index when there is one.
SlotRead readTargetSlot(int track, int slot, const E::Runtime& runtime) {
    auto binding = rebindRetainedPluginTrack(track, runtime);
    if (!binding) return {};
    auto children = E::readChildren(binding->strip, runtime.ax);
    if (!children) return {};
    auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    if (slot < 0 || static_cast<std::size_t>(slot) >= slots.size()) return {};
    return {SlotRead::Kind::found, slots[static_cast<std::size_t>(slot)]};
}

bool slotEmpty(const SlotRead& read) {
    return read.kind == SlotRead::Kind::found && read.slot->readStatus == E::SlotReadStatus::empty;
}

// The slot's pop-up closed with Escape sent to Logic Pro's process only: the pop-up is Logic Pro's,
// and an Escape at the system tap would reach whatever application holds the keyboard.
void postEscape(const E::Runtime& runtime, const DriverServices& services) {
    auto pid = runtime.logicProPID ? runtime.logicProPID() : std::nullopt;
    if (pid && services.hooks.postKeyEvent) (void)services.hooks.postKeyEvent(kInsertEscapeKey, 0, *pid);
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

} // namespace

Outcome insertViaExactSlotPopup(const InsertTarget& target, const E::Runtime& runtime,
                                const DriverServices& services, json& evidence) {
    const auto& ax = runtime.ax;
    const int track = target.track;
    const int slotIndex = target.slot;
    auto setup = [](const char* stage, bool actuated = false, bool safeToRetry = true) {
        return Outcome::setupFailure(stage, actuated, safeToRetry);
    };
    evidence = json::object();
    evidence["requested_track"] = track;
    evidence["requested_insert"] = slotIndex;
    evidence["requested_plugin_id"] = target.pluginID;
    evidence["search_query"] = target.searchName;
    evidence["write_source"] = "ax_exact_slot_popup";
    evidence["strategies_attempted"] = json::array();

    // 1-2. A dialog left open and the plug-in windows would swallow what follows; neither answer stops.
    evidence["go_to_position_closed"] =
        closeStaleGoToPositionDialog(runtime, [&services](std::int32_t pid) {
            return services.hooks.postKeyEvent && services.hooks.postKeyEvent(kInsertEscapeKey, 0, pid);
        });
    // The item is a toggle: pressed only while it shows the windows, and the evidence is its mark read
    // afterwards, so a second insert cannot show the user's editors again while claiming them hidden.
    evidence["plugin_windows_hidden"] = hidePluginWindows(runtime, services.hooks).hidden;
    insertDriverPause(runtime, 150);

    // 3-4. The track, selected and shown selected.
    const bool selected = E::selectTrackHeaderAtIndex(track, runtime);
    evidence["track_select_ok"] = selected;
    if (!selected) {
        evidence["track_select_verified"] = false;
        return Outcome::trackSelectionFailed("AX track selection write failed for track " + std::to_string(track));
    }
    const bool verified = VerifiedPluginChecks::awaitTrackSelectionReadback(track, runtime);
    evidence["track_select_verified"] = verified;
    if (!verified)
        return Outcome::trackSelectionFailed("track " + std::to_string(track) +
                                             " selection could not be verified via AXSelected readback");
    insertDriverPause(runtime, 150);

    // 5-6. The held binding again, and the window that shows the Mixer in front.
    if (auto held = AXPluginTrackBinding::heldBinding()) {
        const bool stable = held->awaitCurrent(
            runtime, 1200, 100, [&runtime] { return insertDriverNow(runtime); },
            [&runtime](std::chrono::milliseconds ms) {
                insertDriverPause(runtime, static_cast<int>(ms.count()));
                return true;
            });
        evidence["target_binding_stable_after_selection"] = stable;
        if (!stable) return setup("target_track_binding_changed_after_selection");
    }
    const bool raised = AccessibilityChannel::raiseTrackWindow(runtime);
    evidence["window_raised"] = raised;
    if (!raised) return setup("target_mixer_window_unavailable");
    insertDriverPause(runtime, 150);

    // 7-9. The inventory before, and the requested slot read twice.
    const auto before = readInsertInventoryMap(track, runtime);
    evidence["pre_inventory_readable"] = before.has_value();
    if (!before) return setup("pre_insert_inventory_unavailable");
    const auto first = readTargetSlot(track, slotIndex, runtime);
    if (first.kind != SlotRead::Kind::found) return setup("target_slot_not_found");
    if (before->contains(slotIndex) || !slotEmpty(first)) return setup("target_slot_no_longer_empty");
    evidence["target_slot_found"] = true;
    const auto second = readTargetSlot(track, slotIndex, runtime);
    if (!slotEmpty(second)) return setup("target_slot_no_longer_empty");
    const AXElement slotElement = second.slot->element;
    if (auto frame = frameOf(slotElement, ax); !frame.is_null()) evidence["target_slot_frame"] = frame;

    // 10-11. The menus already open, how the slot opens, and the slot a third time.
    const auto preexisting = searchablePopupMenus(runtime);
    if (!preexisting) return setup("popup_snapshot_unreadable");
    evidence["slot_popup_preexisting_menus"] = preexisting->size();
    const auto opener = legacyPluginMenuActionState(slotElement, ax);
    const auto third = readTargetSlot(track, slotIndex, runtime);
    if (!slotEmpty(third)) return setup("target_slot_no_longer_empty");
    if (!(third.slot->element == slotElement)) return setup("target_slot_element_replaced");

    // 12. Open it, unless the request may no longer write.
    if (opener == LegacyMenuAction::unreadable) {
        evidence["slot_popup_open_fallback_taken"] = false;
        evidence["slot_popup_open_action"] = "action_enumeration_failed";
        evidence["slot_popup_open_action_enumeration"] = "failed";
        evidence["slot_popup_open_setup_stage"] = "slot_action_enumeration_failed";
        return setup("slot_action_enumeration_failed");
    }
    if (services.mayContinueWriting && !services.mayContinueWriting()) return setup("operation_may_no_longer_write");
    if (opener == LegacyMenuAction::present) {
        if (ax.performAction) (void)ax.performAction(slotElement, kLegacyPluginMenuAction);
        evidence["slot_popup_open_fallback_taken"] = false;
        evidence["slot_popup_open_action"] = "custom_action";
        evidence["slot_popup_open_action_enumeration"] = "present";
    } else {
        evidence["slot_popup_open_fallback_taken"] = true;
        evidence["slot_popup_open_action"] = "coordinate_fallback";
        evidence["slot_popup_open_action_enumeration"] = "absent";
        switch (clickElementCentre(slotElement, ax, services.click)) {
        case CentreClick::frameUnreadable:
            return setup("target_slot_click_failed");
        case CentreClick::eventsUnavailable:
            return setup("target_slot_click_failed", true);
        case CentreClick::clicked:
            break;
        }
    }
    insertDriverPause(runtime, 250);

    // 13-14. A menu that was not open before, beside the slot.
    auto menu = awaitNewPopupMenu(runtime, 1200, *preexisting);
    if (!menu) {
        postEscape(runtime, services);
        return setup("slot_popup_menu_not_found", true);
    }
    evidence["slot_popup_menu_found"] = true;
    if (auto frame = frameOf(*menu, ax); !frame.is_null()) evidence["slot_popup_frame"] = frame;
    const bool anchored = isMenuAnchoredToSlot(*menu, slotElement, ax);
    evidence["slot_popup_anchor_verified"] = anchored;
    if (!anchored) {
        postEscape(runtime, services);
        return setup("slot_popup_not_anchored_to_target_slot", true);
    }

    // 15-17. The exact leaf, directly in the menu or below its categories.
    bool slotChanged = false;
    bool writeStopped = false;
    const SlotCommitContext guard{evidence, track,        slotIndex,   runtime, slotChanged,
                                  slotElement, services.mayContinueWriting, writeStopped};
    json strategies = json::array({kDirectStrategy});
    std::optional<std::string> winningStrategy, winningPath;
    if (auto leaf = findExactMenuLeaf(target.searchName, *menu, ax)) {
        auto label = menuItemLabel(*leaf, ax);
        std::optional<AXElement> pick;
        if (label && H::readBoolAttribute(*leaf, "AXEnabled", ax) == std::optional<bool>(true)) {
            if (auto submenu = firstSubmenu(*leaf, ax)) {
                if (isPluginFormatSubmenu(*submenu, ax)) pick = choosePluginFormatLeaf(*submenu, ax);
            } else {
                pick = *leaf;
            }
        }
        if (pick && slotCommitGuard(guard)) {
            if (ax.performAction) (void)ax.performAction(*pick, "AXPick");
            winningStrategy = kDirectStrategy;
            winningPath = *label;
        }
    }
    if (!winningStrategy) {
        strategies.push_back(kRecursiveStrategy);
        if (auto path = findExactLeafRecursively(target.searchName, *menu, {}, 5, guard)) {
            std::string joined;
            for (const auto& part : *path) joined += (joined.empty() ? "" : " > ") + part;
            winningStrategy = kRecursiveStrategy;
            winningPath = joined;
        }
    }
    if (!winningStrategy) {
        if (slotChanged || writeStopped) {
            evidence["slot_popup_cancel_attempted"] = true;
            evidence["slot_popup_cancel_returned"] = ax.performAction && ax.performAction(*menu, "AXCancel");
            if (writeStopped && !slotChanged) return setup("operation_may_no_longer_write", true, true);
            return setup("target_slot_changed_before_plugin_commit", true, false);
        }
        postEscape(runtime, services);
        return setup("plugin_exact_leaf_not_found", true);
    }
    evidence["strategies_attempted"] = strategies;
    evidence["winning_strategy"] = *winningStrategy;
    evidence["winning_menu_path"] = *winningPath;
    evidence["plugin_selection_id"] = target.pluginID;
    evidence["leaf_select_coord_free"] = true;

    // 19. The commit, watched for 2 s (and a bounded number of polls).
    constexpr int kCommitMs = 2000, kCommitPollMs = 120;
    const auto deadline = insertDriverNow(runtime) + std::chrono::milliseconds(kCommitMs);
    std::optional<Inventory> judged;
    bool changed = false;
    for (int poll = 0; poll < kCommitMs / kCommitPollMs + 2; ++poll) {
        if (auto read = readInsertInventoryMap(track, runtime)) {
            judged = read;
            if (!newMountsOfPlugin(*read, target.pluginID, *before).empty() || firstChangedInsertSlot(*before, *read)) {
                changed = true;
                break;
            }
        }
        insertDriverPause(runtime, kCommitPollMs);
        if (!(insertDriverNow(runtime) < deadline)) break;
    }
    if (!judged) return Outcome::readbackUnavailable();

    // 20. What landed where.
    if (auto mount = lowestNewMount(target.pluginID, *before, *judged)) {
        evidence["observed_slot"] = mount->first;
        evidence["observed_name"] = optionalText(mount->second);
        return Outcome::mounted(mount->first, target.pluginID, mount->second);
    }
    if (auto stray = firstChangedInsertSlot(*before, *judged)) {
        const auto& [straySlot, entry] = *stray;
        evidence["stray_mount_plugin_id"] = optionalText(entry.pluginID);
        evidence["stray_mount_name"] = optionalText(entry.name);
        RollbackResult rollback =
            services.rollback ? services.rollback(track, entry.pluginID, straySlot, false, entry.name, runtime)
                              : RollbackResult{};
        evidence["stray_rollback_succeeded"] = rollback.succeeded;
        evidence["stray_rollback_attempted"] = rollback.attempted;
        evidence["stray_rollback_retries"] = rollback.retries;
        evidence["stray_rollback_last_click"] = rollback.lastClickResult;
        if (!rollback.succeeded) return Outcome::rollbackFailed(straySlot, entry.pluginID, entry.name, rollback);
    }
    if (changed) {
        auto at = judged->find(slotIndex);
        return Outcome::mountMismatch(at == judged->end() ? std::nullopt : at->second.name);
    }
    return Outcome::postCommitTimeout("slot_popup_axpick_menu_select");
}

} // namespace corvane::VerifiedPluginInsert
