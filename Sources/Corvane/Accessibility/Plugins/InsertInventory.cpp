/*
 * Binds a track to its mixer strip, reads which plug-ins sit in the strip's insert slots, and
 * compares two such readings. Every read goes through rebindRetainedPluginTrack first, so a track,
 * header or strip that no longer matches the held binding stops it. An inventory maps slot index
 * to entry and leaves empty slots out, so a missing key means an empty slot and a missing
 * inventory means the strip could not be read. slotCommitGuard uses the same rebinding to decide
 * whether a pick may still go ahead, and reports through its context.
 */
#include "Corvane/Accessibility/Plugins/VerifiedInsert.hpp"

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+MixerSlots.hpp"
#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"

// The reads the verified insert repeats before, during and after its pick: the track bound afresh
// to its strip (the same track, header and strip while a binding is held), the strip's inventory
// read whole or not at all, the comparisons of two inventories, and the guard before every pick.

namespace corvane::VerifiedPluginInsert {

namespace E = AXLogicProElements;
using json = nlohmann::json;

// Binds the track again on each call instead of trusting an earlier result. With a binding held,
// the fresh one must agree with it in index, name, header and strip; otherwise the matching reason
// goes to the refusal callback and nothing is returned. The callback may be empty.
std::optional<Binding> rebindRetainedPluginTrack(int trackIndex, const E::Runtime& runtime, const Refusal& refusal) {
    auto refuse = [&refusal](const std::string& reason) {
        if (refusal) refusal(reason);
    };
    const auto held = AXPluginTrackBinding::heldBinding();
    std::optional<AXElement> mixer;
    if (held) {
        // The held Mixer is used as it is: a moved window must not move the binding elsewhere.
        mixer = held->mixer;
    } else {
        auto window = E::findMainWindow(runtime);
        if (!window) {
            refuse("mixer_unavailable");
            return std::nullopt;
        }
        auto area = E::findMixerGroup(*window, runtime.ax, false);
        if (area.kind != E::MixerAreaLookup::Kind::found || !area.mixer) {
            refuse("mixer_unavailable");
            return std::nullopt;
        }
        mixer = area.mixer;
    }
    auto fresh = AXPluginTrackBinding::bind(trackIndex, *mixer, runtime, refusal);
    // Without a held binding there is nothing to compare with, so the fresh one stands as it is.
    if (!fresh || !held) return fresh;
    if (fresh->trackIndex != held->trackIndex || fresh->trackName != held->trackName) {
        refuse("retained_track_mismatch");
        return std::nullopt;
    }
    // An equal index and name do not prove the same track, since two tracks can share a name and
    // swap places. The header and strip elements are therefore compared as well.
    if (!(fresh->header == held->header)) {
        refuse("retained_header_mismatch");
        return std::nullopt;
    }
    if (!(fresh->strip == held->strip)) {
        refuse("retained_strip_mismatch");
        return std::nullopt;
    }
    return fresh;
}

namespace {

Entry inventoryEntryOf(const E::PluginInsertSlot& slot) {
    Entry entry;
    entry.name = slot.name;
    // The ID comes from looking the name up in the stock catalog, so a plug-in the catalog does
    // not know has a name but no ID.
    if (slot.name) entry.pluginID = stockPluginIDForAlias(*slot.name);
    return entry;
}

} // namespace

// Returns the occupied slots by index. A strip whose slots are all empty gives an empty map, which
// differs from no result: the first is a valid reading, the second means nothing can be concluded.
std::optional<Inventory> readInsertInventoryMap(int trackIndex, const E::Runtime& runtime) {
    auto binding = rebindRetainedPluginTrack(trackIndex, runtime);
    if (!binding) return std::nullopt;
    auto children = E::readChildren(binding->strip, runtime.ax);
    if (!children) return std::nullopt;
    const auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    // A strip without slots yields no inventory, never an empty one.
    if (slots.empty()) return std::nullopt;
    Inventory inventory;
    for (const auto& slot : slots) {
        // One slot that cannot be read or classified voids the whole reading. Skipping it would
        // make it look empty, and a later comparison could then take its plug-in for a new one.
        if (slot.readStatus == E::SlotReadStatus::occupiedUnreadable ||
            slot.readStatus == E::SlotReadStatus::unclassified)
            return std::nullopt;
        if (slot.readStatus != E::SlotReadStatus::occupiedReadable) continue;
        inventory[slot.index] = inventoryEntryOf(slot);
    }
    return inventory;
}

// Reads one slot together with its element, for callers that need to act on that very insert. An
// index out of range, or a slot that is empty or unreadable, gives nothing.
std::optional<InsertInstance> readInsertInstance(int trackIndex, std::int64_t slotIndex, const E::Runtime& runtime) {
    auto binding = rebindRetainedPluginTrack(trackIndex, runtime);
    if (!binding) return std::nullopt;
    auto children = E::readChildren(binding->strip, runtime.ax);
    if (!children) return std::nullopt;
    const auto slots = E::readPluginInsertSlots(*children, runtime.ax);
    if (slotIndex < 0 || static_cast<std::size_t>(slotIndex) >= slots.size()) return std::nullopt;
    const auto& slot = slots[static_cast<std::size_t>(slotIndex)];
    if (slot.readStatus != E::SlotReadStatus::occupiedReadable) return std::nullopt;
    return InsertInstance{slot.element, inventoryEntryOf(slot)};
}

// A slot absent before counts as different. The name is compared as well as the ID, because two
// plug-ins outside the catalog both lack an ID and differ by name alone.
bool inventoryEntryDiffers(std::int64_t slot, const Entry& after, const Inventory& before) {
    auto it = before.find(slot);
    if (it == before.end()) return true;
    if (it->second.pluginID != after.pluginID) return true;
    return it->second.name != after.name;
}

// Keeps the slots that hold the plug-in now and did not before. With A in slot 1 before, and A in
// slots 1 and 3 after, the result is slot 3 alone. A slot that went from B to A counts too.
Inventory newMountsOfPlugin(const Inventory& after, const std::string& pluginID, const Inventory& before) {
    Inventory mounts;
    for (const auto& [slot, entry] : after) {
        if (entry.pluginID != pluginID) continue;
        auto was = before.find(slot);
        if (was != before.end() && was->second.pluginID == pluginID) continue;
        mounts[slot] = entry;
    }
    return mounts;
}

std::optional<std::pair<std::int64_t, std::optional<std::string>>>
lowestNewMount(const std::string& pluginID, const Inventory& before, const Inventory& after) {
    auto mounts = newMountsOfPlugin(after, pluginID, before);
    if (mounts.empty()) return std::nullopt;
    return std::pair{mounts.begin()->first, mounts.begin()->second.name};
}

std::optional<std::pair<std::int64_t, Entry>> firstChangedInsertSlot(const Inventory& before, const Inventory& after) {
    // The map is ordered by slot, so the first difference is the lowest; emptied slots are not changes.
    for (const auto& [slot, entry] : after)
        if (inventoryEntryDiffers(slot, entry, before)) return std::pair{slot, entry};
    return std::nullopt;
}

// Tells whether an insert that landed in the wrong place has left. With anySlot the plug-in must
// be absent from the whole strip, and without an ID that question has no answer. Otherwise just
// the given slot is judged.
std::optional<bool> isStrayGone(const Inventory& inventory, const std::optional<std::string>& pluginID,
                                std::int64_t slot, bool anySlot, const std::optional<std::string>& name) {
    if (anySlot) {
        if (!pluginID) return std::nullopt;
        for (const auto& [at, entry] : inventory)
            if (entry.pluginID == pluginID) return false;
        return true;
    }
    auto it = inventory.find(slot);
    // An empty slot settles it, whatever is known of the stray.
    if (it == inventory.end()) return true;
    if (pluginID) return it->second.pluginID != pluginID;
    // With neither ID nor name, an occupied slot cannot be told from the stray, so it counts as
    // still there.
    if (!name) return false;
    return it->second.name != name;
}

void recordSlotCommitFailureStage(const std::string& stage, json& evidence) {
    evidence["slot_commit_failure_stage"] = stage;
}

// Passes only if the write may continue and the slot, found afresh, is empty and is the same
// element the caller started from. A refusal sets writeStopped or slotChanged, so the caller can
// tell a halted operation from a slot that could not be confirmed.
bool slotCommitGuard(const SlotCommitContext& c) {
    json& evidence = c.evidence;
    // The guard may run more than once on the same evidence, so findings of an earlier pass are
    // removed before they can mix with this one.
    for (const char* key : {"slot_commit_empty_observed", "slot_commit_same_physical_element",
                            "slot_commit_read_status", "slot_commit_failure_stage"})
        evidence.erase(key);
    // A request abandoned at its deadline, or whose gate was taken over, picks nothing more.
    if (c.mayContinueWriting && !c.mayContinueWriting()) {
        recordSlotCommitFailureStage("operation_may_no_longer_write", evidence);
        evidence["slot_commit_target_resolved"] = false;
        c.writeStopped = true;
        return false;
    }
    std::optional<E::PluginInsertSlot> slot;
    auto binding = rebindRetainedPluginTrack(c.trackIndex, c.runtime, [&evidence](const std::string& reason) {
        recordSlotCommitFailureStage(reason, evidence);
    });
    if (binding) {
        auto children = E::readChildren(binding->strip, c.runtime.ax);
        if (!children) {
            recordSlotCommitFailureStage("slot_inventory_unavailable", evidence);
        } else {
            auto slots = E::readPluginInsertSlots(*children, c.runtime.ax);
            if (c.slotIndex >= 0 && static_cast<std::size_t>(c.slotIndex) < slots.size())
                slot = slots[static_cast<std::size_t>(c.slotIndex)];
            else
                recordSlotCommitFailureStage("slot_index_absent", evidence);
        }
    }
    evidence["slot_commit_target_resolved"] = slot.has_value();
    if (slot) {
        // The index alone is not enough: if slots shift, the same index can point at another slot,
        // and an empty one would look just as good.
        const bool same = slot->element == c.expectedSlot;
        const bool empty = slot->readStatus == E::SlotReadStatus::empty;
        evidence["slot_commit_read_status"] = E::slotReadStatusText(slot->readStatus);
        evidence["slot_commit_empty_observed"] = empty;
        evidence["slot_commit_same_physical_element"] = same;
        if (empty && same) return true;
    }
    // Also reached when the track or its slots could not be read, so the flag covers an
    // unconfirmed slot as well as one seen to differ.
    c.slotChanged = true;
    return false;
}

} // namespace corvane::VerifiedPluginInsert
