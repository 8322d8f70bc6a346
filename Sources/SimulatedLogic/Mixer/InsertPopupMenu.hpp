#pragma once
// The insert pop-up module's rendering and scene member (behaviour is on SimulatedLogicPro::Impl).
//   "mixer": {"insertPopup": {"customAction": true, "mountDelay": 0.2,
//                             "fault": "none" | "other_slot" | "other_plugin" | "no_mount" | "late" |
//                                      "no_menu" | "far_menu" | "slot_replaced" | "no_submenu",
//                             "otherSlot": 0, "otherPlugin": "Gain", "readLag": 0}}
// "readLag": seconds for which a strip reads as before after Edit > Undo took an insert out.

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

bool insertPopupMenuOpen(const Model& m);
// Window > All Plug-in Windows' check mark: some plug-in editor window is shown.
bool pluginWindowsShown(const Model& m);
// The inserts a strip's slots read: `inserts`, or what they showed before an undone mount while
// that read lags.
const std::vector<SimPlugin>& insertsAsRead(const Model& m, std::uint64_t track, const std::vector<SimPlugin>& inserts);
// The empty slot's actions: AXPress, and the legacy plug-in menu action unless the scene takes it away.
void decorateEmptyInsertSlot(ViewBuilder& b, const Model& m, const std::string& key);
// The open pop-up, as the last child of the Mixer area.
void renderInsertPopupMenu(ViewBuilder& b, const Model& m, const std::string& area);

std::optional<std::string> readInsertPopupScene(const nlohmann::ordered_json& o, InsertPopupState& p);
// Nothing when every member has its default.
std::optional<nlohmann::ordered_json> dumpInsertPopupScene(const InsertPopupState& p);

} // namespace corvane::simlogic
