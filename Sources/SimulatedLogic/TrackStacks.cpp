#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

// The tracks area as a track-stack navigation meets it: the arrange focus holder (the Track
// Contents group, focusable by AXFocused), keyboard focus on a disclosure triangle, a header or its
// volume slider after a click, and the scroll bar's value. A click at a disclosure triangle opens
// or closes its stack; an AXPress on the triangle goes through the main window's own handling.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {
const std::string kFocusHolder = "tracks/contents";
}

void renderTrackStackFocus(ViewBuilder& b, const Model& m) {
    NodeSpec& holder = b.node(kFocusHolder);
    if (holder.key == kFocusHolder) {
        holder.attributes["AXFocused"] = AXValue(m.trackStacks.focusedKey == kFocusHolder);
        holder.settable.push_back("AXFocused");
    }
    NodeSpec& scroll = b.node("tracks/vscroll");
    if (scroll.key == "tracks/vscroll") scroll.attributes["AXValue"] = AXValue(m.trackStacks.verticalScroll);
}

std::optional<std::string> trackStackFocusKey(const ViewBuilder& b, const Model& m) {
    const auto& key = m.trackStacks.focusedKey;
    if (!key || !b.index.contains(*key)) return std::nullopt; // a focused element that went away leaves the window focused
    return key;
}

std::optional<AXError> SimulatedLogicPro::Impl::trackStackWrite(const std::string& key, const std::string& attribute,
                                                                const AXValue& value) {
    if (key != kFocusHolder || attribute != "AXFocused") return std::nullopt;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    if (*on) {
        model.trackStacks.focusedKey = key;
        model.mixer.focusedStrip.reset(); // focus leaves the Mixer strip it was on
    }
    else if (model.trackStacks.focusedKey == key) model.trackStacks.focusedKey.reset();
    return AXError::success;
}

bool SimulatedLogicPro::Impl::trackStackClick(const std::string& key, std::int64_t) {
    // A click on the parked header field that holds the tracks area's focus takes focus back to it
    // without starting an edit.
    if (model.trackStacks.focusedKey == key && model.ui.focusedField != key && key.rfind("track/", 0) == 0 &&
        key.size() > 5 && key.compare(key.size() - 5, 5, "/name") == 0)
        return true;
    const std::string suffix = "/disclosure";
    if (key.size() <= suffix.size() || key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    std::string rest;
    Track* t = trackOfKey(key, &rest);
    if (!t || rest != "disclosure") return false;
    if (model.trackStacks.disclosureClicksIgnored) return true;
    t->stackOpen = !t->stackOpen;
    const std::string header = key.substr(0, key.size() - suffix.size());
    switch (model.trackStacks.clickFocus) {
    case TrackStackInterface::ClickFocus::stays: break;
    case TrackStackInterface::ClickFocus::triangle: model.trackStacks.focusedKey = key; break;
    case TrackStackInterface::ClickFocus::header: model.trackStacks.focusedKey = header; break;
    case TrackStackInterface::ClickFocus::volume: model.trackStacks.focusedKey = header + "/volume"; break;
    }
    return true;
}

} // namespace corvane::simlogic
