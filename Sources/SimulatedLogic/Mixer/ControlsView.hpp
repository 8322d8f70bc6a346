#pragma once
// The plug-in editor windows' View menu button and Controls view (ControlsView.cpp), hooked into the
// editor windows of MixerSlots.cpp; private to this directory. Scene member: ControlsViewScene.cpp.

#include <expected>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/View.hpp"

namespace corvane::simlogic {

struct ViewBuilder;
struct SimPlugin;

// One Controls row of a modelled plug-in.
struct ControlsRowModel {
    enum class Kind { checkbox, slider, samples, radio, popup };
    std::string label;
    Kind kind = Kind::slider;
    double value = 0;            // checkbox and radio: 0/1; popup: the choice's index
    std::string unit;            // a slider's display suffix
    std::string offTitle, onTitle;
    std::vector<std::string> choices;
};
// The rows of Gain, Channel EQ, Compressor, Noise Gate and Sample Delay; none for other plug-ins.
std::vector<ControlsRowModel> controlsRowsOf(const std::string& pluginName);

// The View switcher of editor `window` and, for an insert showing it, the Controls view in place of
// the editor's own sliders.
void renderControlsView(ViewBuilder& b, const Model& m, const SimEditorWindow& editor, const SimPlugin& plugin,
                        const std::string& window, double x, double y);
// The switcher, its menu and the Controls rows' presses; nothing for other keys.
std::optional<platform::AXError> controlsViewAction(Model& m, const std::string& key, const std::string& action);
// Live values of the moving rows (`rest` is the key below the strip); nothing for other keys.
std::optional<std::expected<platform::AXValue, platform::AXError>> controlsViewValue(const Model& m, const Track& t,
                                                                                    const std::string& rest);
// A late switch whose time has come; true when the view changed.
bool controlsViewDue(Model& m, double now);

std::optional<std::string> readControlsViewScene(const nlohmann::ordered_json& o, const Model& m,
                                                 ControlsViewState& out);
std::optional<nlohmann::ordered_json> dumpControlsViewScene(const Model& m);

} // namespace corvane::simlogic
