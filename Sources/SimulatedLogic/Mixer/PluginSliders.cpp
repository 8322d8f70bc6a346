#include "SimulatedLogic/SimulatedLogicProInternal.hpp"
#include "SimulatedLogic/ViewBuilder.hpp"

#include "SimulatedLogic/Mixer/PluginSliders.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

// What a plug-in editor's described slider does when it is written, stepped and read: writes reach
// the plug-in's parameter (and so the dump), within a raw range of the scene's choosing; a display
// text in dB or %; writes that set exactly, snap to a grid, are refused or ignored, move one step,
// overshoot or stall; AXIncrement/AXDecrement; reads that jitter, find the value moved, or take time.

namespace corvane::simlogic {

using platform::AXError;
using platform::AXValue;

namespace {

const PluginSliderBehaviour kPlainSlider{};

const PluginSliderBehaviour& behaviourOf(const SimPlugin& p, const std::string& parameter) {
    auto it = p.sliders.find(parameter);
    return it == p.sliders.end() ? kPlainSlider : it->second;
}

// The scene's behaviour to count on, or `plain` for a slider the scene left plain (nothing is added to
// the plug-in, so its dump stays as it was).
PluginSliderBehaviour& liveBehaviourOf(SimPlugin& p, const std::string& parameter, PluginSliderBehaviour& plain) {
    auto it = p.sliders.find(parameter);
    return it == p.sliders.end() ? plain : it->second;
}

bool readsLive(const PluginSliderBehaviour& s) { return s.jitter != 0 || s.drift != 0 || s.readDelay > 0; }

double clampToRange(const PluginSliderBehaviour& s, double v) { return std::clamp(v, std::min(s.min, s.max), std::max(s.min, s.max)); }

// One step of `quantum` from `from` toward `to`, never past it.
double stepToward(double from, double to, double quantum) {
    if (std::fabs(to - from) <= quantum) return to;
    return from + (to > from ? quantum : -quantum);
}

// The slider behind "pluginwindow/<id>/parameter/<i>": its plug-in and parameter name.
struct SliderTarget {
    SimPlugin* plugin = nullptr;
    std::string parameter;
};

std::optional<SliderTarget> sliderAt(Model& m, const std::string& key) {
    const std::string prefix = "pluginwindow/";
    if (!startsWith(key, prefix)) return std::nullopt;
    const std::string rest = key.substr(prefix.size());
    const auto slash = rest.find('/');
    if (slash == std::string::npos || !startsWith(rest.substr(slash + 1), "parameter/")) return std::nullopt;
    const std::uint64_t id = std::strtoull(rest.substr(0, slash).c_str(), nullptr, 10);
    const auto index = std::strtoul(rest.substr(slash + 11).c_str(), nullptr, 10);
    auto editor = std::find_if(m.mixer.editors.begin(), m.mixer.editors.end(),
                               [&](const SimEditorWindow& e) { return e.id == id; });
    if (editor == m.mixer.editors.end()) return std::nullopt;
    auto slots = m.mixer.slots.find(editor->track);
    if (slots == m.mixer.slots.end()) return std::nullopt;
    SimPlugin* p = nullptr;
    if (editor->insert < 0) p = slots->second.instrument ? &*slots->second.instrument : nullptr;
    else if (editor->insert < static_cast<int>(slots->second.inserts.size()))
        p = &slots->second.inserts[static_cast<std::size_t>(editor->insert)];
    if (!p || index >= p->parameters.size()) return std::nullopt;
    auto it = p->parameters.begin();
    std::advance(it, static_cast<long>(index));
    return SliderTarget{p, it->first};
}

} // namespace

std::string pluginSliderDisplayText(const PluginSliderBehaviour& s, double value) {
    if (s.display.unit.empty()) return "";
    const double span = s.max - s.min;
    const double shown = span == 0 ? s.display.low : s.display.low + (value - s.min) / span * (s.display.high - s.display.low);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", std::clamp(s.display.decimals, 0, 6), shown);
    std::string out = text;
    // No "-0.0 dB": a value that rounds to zero shows unsigned.
    if (out.starts_with("-") && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out + " " + s.display.unit;
}

void decoratePluginSlider(ViewBuilder& b, const std::string& key, const SimPlugin& plugin, const std::string& parameter) {
    const PluginSliderBehaviour& s = behaviourOf(plugin, parameter);
    NodeSpec& n = b.node(key);
    n.attributes["AXMinValue"] = AXValue(s.min);
    n.attributes["AXMaxValue"] = AXValue(s.max);
    const double value = plugin.parameters.at(parameter);
    if (!s.display.unit.empty()) n.attributes["AXValueDescription"] = AXValue(pluginSliderDisplayText(s, value));
    if (readsLive(s)) {
        n.dynamic.push_back("AXValue");
        if (!s.display.unit.empty()) n.dynamic.push_back("AXValueDescription");
    }
}

std::optional<AXError> SimulatedLogicPro::Impl::pluginSliderWrite(const std::string& key, const std::string& attribute,
                                                                  const AXValue& value) {
    if (attribute != "AXValue") return std::nullopt;
    auto target = sliderAt(model, key);
    if (!target) return std::nullopt;
    auto written = value.isNumber() ? value.number() : std::nullopt;
    if (!written || !std::isfinite(*written)) return AXError::illegalArgument;
    PluginSliderBehaviour plain;
    PluginSliderBehaviour& s = liveBehaviourOf(*target->plugin, target->parameter, plain);
    double& current = target->plugin->parameters[target->parameter];
    ++s.writesTaken;
    switch (s.writes) {
    case PluginSliderWrites::exact: current = clampToRange(s, *written); break;
    case PluginSliderWrites::quantise:
        current = clampToRange(s, s.quantum > 0 ? s.min + std::round((*written - s.min) / s.quantum) * s.quantum : *written);
        break;
    case PluginSliderWrites::refuse: return AXError::cannotComplete;
    case PluginSliderWrites::ignore: break;
    case PluginSliderWrites::unit: current = clampToRange(s, stepToward(current, *written, s.quantum)); break;
    case PluginSliderWrites::overshoot:
        // Past the first written value by a step, then on in the same direction with every write.
        if (s.runawayDirection == 0 && *written != current) {
            s.runawayDirection = *written > current ? 1 : -1;
            current = clampToRange(s, *written + s.runawayDirection * s.quantum);
        } else if (s.runawayDirection != 0) {
            current = clampToRange(s, current + s.runawayDirection * s.quantum);
        }
        break;
    case PluginSliderWrites::stall:
        if (s.writesTaken <= s.stallAfter) current = clampToRange(s, stepToward(current, *written, s.quantum));
        break;
    }
    return AXError::success;
}

std::optional<AXError> SimulatedLogicPro::Impl::pluginSliderAction(const std::string& key, const std::string& action) {
    if (action != "AXIncrement" && action != "AXDecrement") return std::nullopt;
    auto target = sliderAt(model, key);
    if (!target) return std::nullopt;
    const PluginSliderBehaviour& s = behaviourOf(*target->plugin, target->parameter);
    double& current = target->plugin->parameters[target->parameter];
    current = clampToRange(s, current + (action == "AXIncrement" ? s.step : -s.step));
    return AXError::success;
}

std::optional<std::expected<AXValue, AXError>> SimulatedLogicPro::Impl::pluginSliderValue(const std::string& key,
                                                                                         const std::string& attribute) {
    auto target = sliderAt(model, key);
    if (!target) return std::nullopt;
    PluginSliderBehaviour plain;
    PluginSliderBehaviour& s = liveBehaviourOf(*target->plugin, target->parameter, plain);
    double& current = target->plugin->parameters[target->parameter];
    if (attribute == "AXValueDescription") return AXValue(pluginSliderDisplayText(s, current));
    if (attribute != "AXValue") return std::nullopt;
    ++s.reads;
    current += s.drift; // the plug-in moves it on its own between reads
    return AXValue(current + (s.reads % 2 == 0 ? s.jitter : 0.0));
}

double SimulatedLogicPro::Impl::pluginSliderReadDelay(const std::string& key, const std::string& attribute) {
    if (attribute != "AXValue") return 0;
    auto target = sliderAt(model, key);
    return target ? behaviourOf(*target->plugin, target->parameter).readDelay : 0;
}

} // namespace corvane::simlogic
