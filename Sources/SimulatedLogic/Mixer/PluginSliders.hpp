#pragma once
// The described sliders of the simulated plug-in editors (PluginSliders.cpp); private to this
// directory. The behaviours live in `Impl` members (SimulatedLogicProInternal.hpp).

#include "SimulatedLogic/Model.hpp"
#include "SimulatedLogic/View.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace corvane::simlogic {

struct ViewBuilder;

// Range, display text and live attributes of the slider drawn at `key` for `parameter`.
void decoratePluginSlider(ViewBuilder& b, const std::string& key, const SimPlugin& plugin, const std::string& parameter);
// The display text of `value` ("" without a display unit).
std::string pluginSliderDisplayText(const PluginSliderBehaviour& behaviour, double value);

// A plug-in's "sliders" member: {"Threshold": {"min": 0, "max": 100, "display": {"unit": "%", "low": 0,
// "high": 100, "decimals": 0}, "writes": "quantise", "quantum": 5, "stallAfter": 2, "step": 1,
// "jitter": 0.5, "drift": 0.25, "readDelay": 0.2}}; every member optional.
std::optional<std::string> readPluginSlidersScene(const nlohmann::ordered_json& o, const std::string& where,
                                                  SimPlugin& plugin);
void dumpPluginSlidersScene(const SimPlugin& plugin, nlohmann::ordered_json& out);

} // namespace corvane::simlogic
