#pragma once
// The strip slots, presentation controls, Inspector strip and plug-in editor windows of the
// simulated Mixer (MixerSlots.cpp); private to this directory. The scene members of the slots are
// read and dumped in MixerSlotsScene.cpp.

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/View.hpp"

#include <nlohmann/json.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane::simlogic {

struct ViewBuilder;

void renderStripSlots(ViewBuilder& b, const Model& m, const std::string& strip, const Track& t, double x, double y);
bool stripShown(const Model& m, const Track& t);
void renderMixerPresentation(ViewBuilder& b, const Model& m, const std::string& container, double x, double y);
void renderInspectorStrip(ViewBuilder& b, const Model& m);
// The keys of the open editor windows, oldest first.
std::vector<std::string> renderPluginWindows(ViewBuilder& b, const Model& m);
// The editor behaviours of PluginEditorBehaviour.cpp: an occupied insert slot's helps and further
// buttons, and the editors' front state, header text and close button (`focusedWindow` follows the front).
void decorateInsertSlot(ViewBuilder& b, const Model& m, std::uint64_t track, int insert, const std::string& key,
                        double x, double y);
void decoratePluginEditors(ViewBuilder& b, const Model& m, std::optional<std::string>& focusedWindow);
// The Mixer's "editors" member: {"slotHelps": true, "takeFront": true, "openDelay": 0.2,
// "frontProjectOnOpen": "/Users/me/Music/Other.logicx", "open": [{"track": "Vocal", "insert": 1}]}
// (the editor windows open at the start, read after the strips);
// dumped only when it differs from the defaults or an editor is open.
std::optional<std::string> readPluginEditorBehaviourScene(const nlohmann::ordered_json& o, const Model& m,
                                                          MixerState& mx);
std::optional<nlohmann::ordered_json> dumpPluginEditorBehaviourScene(const Model& m);

// Presses on the presentation controls and the editor windows; nothing for other keys.
std::optional<platform::AXError> mixerSlotsAction(Model& m, const std::string& key, const std::string& action);
// Presses on a strip's slot controls (`rest` is the key below the strip); nothing for other keys.
std::optional<platform::AXError> stripSlotsAction(Model& m, Track& t, const std::string& rest,
                                                  const std::string& action);
std::optional<std::expected<platform::AXValue, platform::AXError>> stripSlotsValue(const Model& m, const Track& t,
                                                                                   const std::string& rest);

// The slot members of one "strips" entry ("sends", "inserts", "midiEffects", "instrument"); the
// error names the member.
std::optional<std::string> readStripSlotsScene(const nlohmann::ordered_json& strip, const std::string& where,
                                               StripSlots& out);
void dumpStripSlotsScene(const StripSlots& slots, nlohmann::ordered_json& strip);
// The "presentation" member ({"shown", "mode", "filters"}) and "inspector".
std::optional<std::string> readPresentationScene(const nlohmann::ordered_json& p, MixerPresentationState& out);
nlohmann::ordered_json dumpPresentationScene(const MixerPresentationState& p);

} // namespace corvane::simlogic
