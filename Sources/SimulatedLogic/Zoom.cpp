#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include <algorithm>

// The Arrange area as Logic Pro nests it: the main window holds the Arrange group, which holds the
// group around the tracks area's outer split group and the group of the Horizontal and Vertical Zoom
// sliders (0 zoomed out ... 1 zoomed in; AXIncrement and AXDecrement step a tenth).

namespace corvane::simlogic {

using platform::AXError;

void renderArrangeArea(ViewBuilder& b, const Model& m) {
    b.add("arrange", "AXGroup", rect(0, 108, kScreenWidth, 792));
    b.child("main", "arrange");
    b.add("arrange/area", "AXGroup", rect(0, 108, kScreenWidth, 792));
    b.child("arrange", "arrange/area");
    b.add("arrange/zoom", "AXGroup", rect(1200, 880, 220, 20));
    b.child("arrange", "arrange/zoom");
    slider(b, "arrange/zoom", "tracks/hzoom", "Horizontal Zoom", m.ui.horizontalZoom, 0, 1, rect(1200, 880, 100, 20),
           true);
    slider(b, "arrange/zoom", "tracks/vzoom", "Vertical Zoom", m.ui.verticalZoom, 0, 1, rect(1310, 880, 100, 20), true);
}

std::optional<AXError> SimulatedLogicPro::Impl::zoomAction(const std::string& key, const std::string& action) {
    if (key != "tracks/hzoom" && key != "tracks/vzoom") return std::nullopt;
    double& zoom = key == "tracks/hzoom" ? model.ui.horizontalZoom : model.ui.verticalZoom;
    zoom = std::clamp(zoom + (action == "AXIncrement" ? 0.1 : -0.1), 0.0, 1.0);
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::zoomWrite(const std::string& key, const std::string& attribute,
                                                          const platform::AXValue& value) {
    if (key != "tracks/hzoom" && key != "tracks/vzoom") return std::nullopt;
    if (attribute != "AXValue") return AXError::attributeUnsupported;
    auto v = value.number();
    if (!v || *v < 0 || *v > 1) return AXError::illegalArgument;
    (key == "tracks/hzoom" ? model.ui.horizontalZoom : model.ui.verticalZoom) = *v;
    return AXError::success;
}

} // namespace corvane::simlogic
