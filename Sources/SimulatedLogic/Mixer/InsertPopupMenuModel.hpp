#pragma once
// An empty insert slot's plug-in pop-up: opened by the slot's custom action (the legacy plug-in
// menu) or a click, a searchable AXMenu beside the slot; picking a plug-in's format leaf mounts it
// after a delay and records "Insert Plug-in in Channel Strip" for Edit > Undo. Plain data; the
// scene member is "mixer.insertPopup".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedLogic/Mixer/MixerSlotsModel.hpp"

namespace corvane::simlogic {

// How the application misbehaves around the pop-up.
enum class InsertPopupFault {
    none,
    otherSlot,    // the plug-in mounts above the insert at `otherSlot`, not in the empty slot
    otherPlugin,  // `otherPlugin` mounts instead of the picked one
    noMount,      // the pick is accepted and nothing mounts
    late,         // the plug-in mounts 2.5 s after the pick
    noMenu,       // the slot opens nothing
    farMenu,      // the menu opens far from the slot
    slotReplaced, // opening the menu replaces the slot's element
    noSubmenu,    // a category's submenu never opens
};

struct InsertPopupState {
    bool customAction = true; // the empty slot offers the legacy plug-in menu action
    double mountDelay = 0.2;  // seconds from the pick to the mount
    InsertPopupFault fault = InsertPopupFault::none;
    int otherSlot = 0;
    std::string otherPlugin = "Gain";
    // After Edit > Undo takes an insert out, the strip's slots read as they did before for this many
    // seconds, although the slots from the removed one down are new elements already.
    double readLag = 0;

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> openOn; // the track whose empty slot's pop-up is open
    struct PendingMount {
        double at = 0;
        std::uint64_t track = 0;
        std::size_t position = 0;
        std::string name;
    };
    std::vector<PendingMount> pending;
    std::vector<PendingMount> mounted; // what Edit > Undo of an insert takes out again, the last last
    struct LaggingRead {
        double until = 0;
        std::vector<SimPlugin> inserts; // what the strip's slots read until then
    };
    std::map<std::uint64_t, LaggingRead> lagging; // by track

    // Window > All Plug-in Windows put them away (a scene gives them as "mixer.editors.hidden").
    std::vector<SimEditorWindow> hiddenEditors;
};

} // namespace corvane::simlogic
