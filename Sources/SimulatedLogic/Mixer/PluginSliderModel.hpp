#pragma once
// How one described slider of a simulated plug-in editor behaves (PluginSliders.cpp): its raw range,
// its display text, what an AXValue write does to it, and the faults of its reads. Plain data kept
// with the plug-in's parameter it draws; a parameter without one is a plain 0...1 slider that sets
// exactly.

#include <string>

namespace corvane::simlogic {

// The display text: the raw range mapped linearly onto [low, high], written with `decimals`
// decimals, a space and `unit` ("-20.0 dB", "30 %"); no unit: no AXValueDescription.
struct PluginSliderDisplay {
    std::string unit;
    double low = 0;
    double high = 0;
    int decimals = 1;
    bool operator==(const PluginSliderDisplay&) const = default;
};

// What an AXValue write does: set exactly; round to the `quantum` grid; answer failure and change
// nothing; answer success and change nothing; move one `quantum` toward the written value (Logic
// Pro's stepping sliders); land `quantum` beyond the first written value and run on by `quantum` in
// that direction with every later write; or step like `unit` for `stallAfter` writes and then stop.
enum class PluginSliderWrites { exact, quantise, refuse, ignore, unit, overshoot, stall };

struct PluginSliderBehaviour {
    double min = 0;
    double max = 1;
    PluginSliderDisplay display;
    PluginSliderWrites writes = PluginSliderWrites::exact;
    double quantum = 1;
    int stallAfter = 0;
    double step = 1;      // what AXIncrement and AXDecrement add and take away
    double jitter = 0;    // every second AXValue read is this much above the value
    double drift = 0;     // every AXValue read moves the value by this much
    double readDelay = 0; // seconds every AXValue read of the slider takes

    // Transient.
    int writesTaken = 0;
    int runawayDirection = 0; // overshoot: +1 or -1 once the first write moved it
    int reads = 0;
    bool operator==(const PluginSliderBehaviour&) const = default;
};

} // namespace corvane::simlogic
