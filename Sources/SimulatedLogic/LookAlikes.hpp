#pragma once
// Windows and controls of Logic Pro that look like what the interface lookups search for but must
// never be taken for it: dialog-shaped windows that do not block (a plug-in editor with its bypass
// toggle, the docked Smart Controls pane, the keyboard input-source window) and transport-shaped
// toggles outside the transport ("Catch Playhead", "Loop Browser").

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/View.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::simlogic {

using LabelFunction = std::function<std::string(std::string_view)>;

// Scene spellings of Dialog::lookAlike: "plugin_editor", "smart_controls", "input_source".
bool isKnownLookAlike(std::string_view kind);

struct LookAlikeWindow {
    std::map<std::string, platform::AXValue, std::less<>> attributes;  // set on the window
    std::map<std::string, std::string, std::less<>> elementRefs;       // attribute → child key
    std::vector<NodeSpec> children;                                   // direct children, in order
};

// The window content of a look-alike dialog shown under `key`.
LookAlikeWindow lookAlikeWindow(const Dialog& dialog, const std::string& key, platform::AXRect frame,
                                const LabelFunction& label);

// The transport look-alikes shown in the tracks area's legend.
std::vector<NodeSpec> legendLookAlikes(const Model& model, const LabelFunction& label, platform::AXRect frame);

} // namespace corvane::simlogic
