#pragma once
// How the simulated plug-in editor windows come and go and take the front (PluginEditorBehaviour.cpp).
// Plain data; everything defaults to the plain behaviour of MixerSlots.cpp.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "SimulatedLogic/Mixer/MixerSlotsModel.hpp"

namespace corvane::simlogic {

// A further button in an occupied insert slot, before its open control.
struct SlotExtraButton {
    std::string help;
    std::vector<std::string> actions{"AXPress"}; // e.g. "AXShowMenu", "Name:Show Menu\nTarget:0x0"
};

struct PluginEditorBehaviourState {
    // The slot's bypass, open and list controls carry AXHelp texts naming them.
    bool slotHelps = false;
    std::map<std::pair<std::uint64_t, int>, std::vector<SlotExtraButton>> extraButtons; // by (track, insert)
    // An editor opened by "open" shows this many seconds later on the application's clock; never with
    // `openNever`; a newly shown editor becomes the front window (main, focused, AXFocusedWindow).
    double openDelay = 0;
    bool openNever = false;
    bool newEditorsTakeFront = false;
    // AXMain and AXFocused of editors take writes; false refuses them (-25205).
    bool frontSettable = true;
    bool editorRaiseIgnored = false; // AXRaise on an editor answers success and changes nothing
    enum class MainRaise { works, noEffect, fails };
    MainRaise mainRaise = MainRaise::works; // AXRaise on the main window
    std::optional<std::string> headerName;  // the editors' name text reads this instead
    enum class CloseButton { works, ignoresPresses, missing, notAnElement };
    CloseButton closeButton = CloseButton::works;
    // A shown editor brings another project to the front: the front project becomes this saved
    // package (its path and name), as when the editor's window belongs to another open project.
    std::optional<std::string> frontProjectOnOpen;

    // Transient.
    std::optional<std::uint64_t> front; // the editor that is main and focused
    std::vector<std::pair<double, SimEditorWindow>> pending; // (shows at, editor)
};

} // namespace corvane::simlogic
