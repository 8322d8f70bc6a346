#pragma once
// A strip's output pop-up: pressing the strip's output slot opens it. Its top level holds "No
// Output", the strip's current output (checked) and the "Output" and "Bus" submenus; the current
// output is checked in its submenu too. A strip with No Output opens it natively: an AXPopUpButton
// under the Mixer area holds the menu. A send slot (or an assigned send's destination button) opens
// the send pop-up: "No Send" ("No Output" checked after it for a send set to No Output), the
// Output and Bus submenus, the three send modes (checked only on an occupied slot, each send keeping
// its own) and "Independent Pan". Plain data; the scene member is "mixer.routingPopups".

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane::simlogic {

enum class RoutingPopupFaultKind {
    foreignMark,        // the entry titled `title` carries "•" instead of the check mark
    markUnreadable,     // the entry's AXMenuItemMarkChar read fails with `status`
    cancelIgnored,      // AXCancel on the menu answers success and leaves it open
    escapeIgnored,      // Escape leaves the menu open
    windowOutlivesMenu, // the pop-up-level window stays listed after the menu closed
    secondMenu,         // a second AXMenu stands under the Mixer area while the pop-up is open
    repeatedTitle,      // the entry titled `title` appears twice
    disabledEntry,      // the entry titled `title` is disabled
    leafIgnored,        // a leaf press closes the pop-up and changes nothing
    slotOpensNothing,   // pressing the output slot or a send slot opens no pop-up
    stripAdded,         // a leaf press also adds an aux strip (as Logic Pro does for an unused bus)
    stripRebuilt,       // a leaf press rebuilds the strip: the same track, new element identities
    peerStripsRebuilt,  // an output leaf press rebuilds every other strip (new element identities);
                        // the picked strip keeps its own
    stripRemoved,       // a leaf press also removes the last strip other than the source
    railIgnoredAfterPick, // after a leaf press, header selections through the rail change nothing
    playOnOpen,         // opening a routing pop-up starts playback
    labelCaseOnOpen,    // opening the output pop-up shows the slot's label in capitals
    labelBlanksOnOpen,  // opening the output pop-up shows the slot's label with its blank doubled
    peerSendOnOpen,     // opening a routing pop-up moves another strip's first send level by one
    menuLingers,        // a send leaf press takes effect and leaves the send pop-up open
    peerSendAfterPick,  // a send leaf press also moves another strip's first send level by one
    focusAfterPick,     // after a send leaf press the keyboard focus lands in the strip's name editor
    sendLevelAfterPick, // a send leaf press also moves the picked send's own level by one
    sendAddedAfterPick, // a send leaf press also adds a second send (to Bus 1) to the strip
    peersGainEmptySlot, // a send created on an empty slot gives every other strip showing one empty slot a second
    dialogOnOpen,       // opening a routing pop-up puts up a blocking alert; the pop-up stays open
};

struct RoutingPopupFault {
    RoutingPopupFaultKind kind = RoutingPopupFaultKind::cancelIgnored;
    std::string title;   // the entry, as shown (the mark, repeat and disable faults)
    int status = -25204; // markUnreadable
};

struct RoutingPopupState {
    std::vector<std::pair<int, int>> outputs{{1, 2}, {3, 4}}; // the Output submenu's physical pairs
    int buses = 8;      // the Bus submenu offers Bus 1 to Bus `buses`
    int busRange = 0;   // group the buses in range submenus ("Bus 1-4") of this size; 0: a flat list
    int busNesting = 1; // how many range submenus deep each bus stands
    std::vector<RoutingPopupFault> faults;
    std::string sendMode = "post_fader";        // the mode of every send that keeps none of its own
    std::string independentPan = "unchecked";   // "checked", "unchecked" or "disabled"
    int labelLag = 0; // after a pick the output slot still shows the old output for this many reads

    // Transient interface state (never in a scene).
    std::optional<std::uint64_t> openOn; // the track whose strip's output pop-up is open
    bool native = false;                 // opened as a native pop-up (the strip had No Output)
    std::optional<std::pair<std::uint64_t, std::size_t>> sendOpenOn; // the track and send slot whose pop-up is open
    bool lingeringWindow = false;        // a closed menu's window still listed (windowOutlivesMenu)
    std::optional<std::uint64_t> laggingOn; // the strip whose slot still shows `laggingLabel`
    std::string laggingLabel;
    int lagLeft = 0;
    bool railIgnored = false; // railIgnoredAfterPick has struck: rail selection writes change nothing

    bool hasFault(RoutingPopupFaultKind kind) const {
        for (const auto& f : faults)
            if (f.kind == kind) return true;
        return false;
    }
};

} // namespace corvane::simlogic
