// The simulated plug-in editor sliders: writes reach the plug-in's parameter and the dump, in the
// scene's raw range, under each write behaviour; AXIncrement and AXDecrement step; the display text
// in dB or %; reads that jitter, find the value moved, or take their time.

#include "SimFixture.hpp"

#include "SimulatedLogic/Mixer/PluginSliders.hpp"

#include <nlohmann/json.hpp>

namespace simtest {
namespace {

// Puts a Compressor in the first insert of the first track. Only Threshold gets the behaviour, so
// start must be in that behaviour's raw range, for example 30 in 0 to 100, while Ratio stays a
// plain 0 to 1 parameter.
Model sliderModel(const PluginSliderBehaviour& behaviour, double start) {
    Model m = demoScene();
    StripSlots slots;
    SimPlugin compressor{"Compressor", false, {{"Ratio", 0.2}, {"Threshold", start}}};
    compressor.sliders["Threshold"] = behaviour;
    slots.inserts = {compressor};
    m.mixer.slots[m.tracks.at(0).id] = slots;
    m.windows.mixer = true;
    return m;
}

class PluginSliders : public SimHostTest {
  protected:
    // Seconds the host was asked to sleep. The sleep callback holds its own share of the vector,
    // so it stays valid for as long as the host keeps the callback. Opening another editor does
    // not empty it.
    std::shared_ptr<std::vector<double>> slept = std::make_shared<std::vector<double>>();

    // Starts on `model` with the Compressor's editor open; the answer is the Threshold slider's key.
    std::string open(Model model) {
        SimulatedLogicOptions options;
        options.clock = clock.function();
        options.sleep = [s = slept](double seconds) { s->push_back(seconds); };
        // Every call builds a new host, so a test can open several models in turn without one
        // affecting the next. The clock and the sleep callback must be in the options before that.
        host = std::make_shared<SimulatedHost>(std::move(model), options);
        const auto track = logic().snapshot().tracks.at(0).id;
        EXPECT_EQ(press("mixer/strip/" + std::to_string(track) + "/insert/0/open", "AXPress"), AXError::success);
        const auto editors = logic().snapshot().mixer.editors;
        // This check does not end the function, so the returned key falls back to id 0 instead of
        // calling back() on an empty list.
        EXPECT_EQ(editors.size(), 1u);
        // Parameters are drawn in name order: Ratio, then Threshold.
        return "pluginwindow/" + std::to_string(editors.empty() ? 0 : editors.back().id) + "/parameter/1";
    }
    // Goes through the Accessibility tree as a client would, so the slider's write behaviour
    // applies.
    AXError write(const std::string& key, double v) { return tree().setAttributeValue(el(key), "AXValue", AXValue(v)); }
    // Reads the stored parameter past the slider, so jitter and drift do not touch it. It relies
    // on the Compressor's strip being the first in the slots map.
    double modelValue() { return logic().snapshot().mixer.slots.begin()->second.inserts.at(0).parameters.at("Threshold"); }
};

// quantum is the grid for quantise and the distance moved for unit, overshoot and stall;
// stallAfter is the number of writes that still move the value.
PluginSliderBehaviour sliderBehaving(PluginSliderWrites writes, double quantum = 1, int stallAfter = 0) {
    PluginSliderBehaviour s;
    s.min = 0;
    s.max = 100;
    s.writes = writes;
    s.quantum = quantum;
    s.stallAfter = stallAfter;
    return s;
}

TEST_F(PluginSliders, EachWriteBehaviourMovesTheModelAsItSays) {
    struct Case {
        const char* name;
        PluginSliderBehaviour behaviour;
        std::vector<double> writes;
        AXError status;
        std::vector<double> after; // the model's value after each write
    };
    // All cases start at 30. Quantise rounds to the nearest 5: 42 gives 40 and 43 gives 45. Unit
    // moves by 10 but stops at the target: 40, then 45. Overshoot lands 5 past the target, 45
    // giving 50, and then climbs by 5 per write even when 0 is asked for. Stall moves by 5 twice,
    // to 35 and 40, and then stays. Only refuse reports an error, so a caller has to read the
    // value back to notice the others.
    const std::vector<Case> cases = {
        {"exact, clamped to the range", sliderBehaving(PluginSliderWrites::exact), {45.5, 140}, AXError::success, {45.5, 100}},
        {"quantised", sliderBehaving(PluginSliderWrites::quantise, 5), {42, 43}, AXError::success, {40, 45}},
        {"refused", sliderBehaving(PluginSliderWrites::refuse), {45}, AXError::cannotComplete, {30}},
        {"ignored", sliderBehaving(PluginSliderWrites::ignore), {45}, AXError::success, {30}},
        {"one step toward", sliderBehaving(PluginSliderWrites::unit, 10), {45, 45, 45}, AXError::success, {40, 45, 45}},
        {"runaway past it", sliderBehaving(PluginSliderWrites::overshoot, 5), {45, 45, 0}, AXError::success, {50, 55, 60}},
        {"stalls after two", sliderBehaving(PluginSliderWrites::stall, 5, 2), {45, 45, 45}, AXError::success, {35, 40, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string key = open(sliderModel(c.behaviour, 30));
        std::vector<double> seen;
        for (double w : c.writes) {
            EXPECT_EQ(write(key, w), c.status);
            seen.push_back(modelValue());
            EXPECT_EQ(attr(key, "AXValue").number(), modelValue()) << "the slider shows the model";
        }
        EXPECT_EQ(seen, c.after);
        auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
        // The dump carries the raw value, such as 45 of 100, and not a fraction of the range.
        EXPECT_EQ(dumped["mixer"]["strips"][0]["inserts"][0]["parameters"]["Threshold"], c.after.back());
    }
}

TEST_F(PluginSliders, APlainSliderTakesWritesWithinZeroToOne) {
    Model m = sliderModel(sliderBehaving(PluginSliderWrites::exact), 30);
    // Without a slider entry the parameter falls back to the plain range, so its value must be
    // replaced as well: 30 would lie outside 0 to 1.
    m.mixer.slots.begin()->second.inserts[0].sliders.clear();
    m.mixer.slots.begin()->second.inserts[0].parameters["Threshold"] = 0.3;
    const std::string key = open(std::move(m));
    EXPECT_EQ(write(key, 0.75), AXError::success);
    EXPECT_EQ(modelValue(), 0.75);
    // A number outside the range is clamped and still succeeds; a value of the wrong type, as in
    // the text write below, is refused and not parsed.
    EXPECT_EQ(write(key, 3), AXError::success);
    EXPECT_EQ(modelValue(), 1.0);
    EXPECT_EQ(tree().setAttributeValue(el(key), "AXValue", AXValue("0.5")), AXError::illegalArgument);
    auto dumped = nlohmann::json::parse(dumpScene(logic().snapshot()));
    EXPECT_FALSE(dumped["mixer"]["strips"][0]["inserts"][0].contains("sliders"))
        << "a plain slider stays plain in the dump";
}

TEST_F(PluginSliders, StepsAndDisplayTexts) {
    auto s = sliderBehaving(PluginSliderWrites::exact);
    s.min = 0;
    s.max = 480;
    s.step = 1;
    // The raw range is mapped linearly onto -24 to 24 and shown with one decimal. 480 raw steps
    // cover 48 dB, so one step is 0.1 dB: 239 gives -24 + 23.9 = -0.1.
    s.display = {"dB", -24, 24, 1};
    const std::string key = open(sliderModel(s, 239));
    EXPECT_EQ(text(key, "AXValueDescription"), "-0.1 dB");
    EXPECT_EQ(press(key, "AXIncrement"), AXError::success);
    EXPECT_EQ(modelValue(), 240);
    // The middle of the range must read as zero without a minus sign.
    EXPECT_EQ(text(key, "AXValueDescription"), "0.0 dB");
    EXPECT_EQ(press(key, "AXIncrement"), AXError::success);
    EXPECT_EQ(text(key, "AXValueDescription"), "0.1 dB");
    // Two steps down from 241 pass 240 and end at the starting value.
    EXPECT_EQ(press(key, "AXDecrement"), AXError::success);
    EXPECT_EQ(press(key, "AXDecrement"), AXError::success);
    EXPECT_EQ(modelValue(), 239);
    EXPECT_EQ(attr(key, "AXMinValue").number(), 0);
    EXPECT_EQ(attr(key, "AXMaxValue").number(), 480);
    PluginSliderBehaviour percent;
    percent.min = 0;
    percent.max = 100;
    percent.display = {"%", 0, 100, 0};
    // Calls the formatter directly, with no host. Both ranges are 0 to 100, so 30 stays 30, and
    // zero decimals leave out the point.
    EXPECT_EQ(pluginSliderDisplayText(percent, 30), "30 %");
}

TEST_F(PluginSliders, ReadsThatJitterMoveOrTakeTime) {
    auto s = sliderBehaving(PluginSliderWrites::exact);
    s.jitter = 0.5;
    s.readDelay = 0.2;
    const std::string key = open(sliderModel(s, 30));
    std::vector<double> reads;
    // A read that gives no number is stored as -1, so it shows up in the comparison below.
    for (int i = 0; i < 4; ++i) reads.push_back(attr(key, "AXValue").number().value_or(-1));
    // The offset comes on every second read, which makes the sequence predictable.
    EXPECT_EQ(reads, (std::vector<double>{30, 30.5, 30, 30.5}));
    EXPECT_EQ(modelValue(), 30) << "jitter is only in what is read";
    EXPECT_EQ(*slept, (std::vector<double>{0.2, 0.2, 0.2, 0.2})) << "every value read of the slow plug-in takes its time";
    attr(key, "AXMinValue");
    EXPECT_EQ(slept->size(), 4u) << "other attributes answer at once";

    auto drifting = sliderBehaving(PluginSliderWrites::exact);
    // Unlike jitter, drift changes the parameter itself. Each value read adds 0.25 first and
    // returns the result: 30 becomes 30.25, then 30.5.
    drifting.drift = 0.25;
    const std::string moving = open(sliderModel(drifting, 30));
    EXPECT_EQ(attr(moving, "AXValue").number(), 30.25);
    EXPECT_EQ(attr(moving, "AXValue").number(), 30.5);
    EXPECT_EQ(modelValue(), 30.5) << "the plug-in itself moved it";
}

TEST_F(PluginSliders, TheSceneMemberRoundTripsAndRefusesWhatItDoesNotKnow) {
    auto s = sliderBehaving(PluginSliderWrites::stall, 2.5, 3);
    s.display = {"dB", -30, 0, 1};
    s.jitter = 0.5;
    s.readDelay = 0.1;
    Model m = sliderModel(s, 30);
    auto reloaded = loadScene(dumpScene(m));
    ASSERT_TRUE(reloaded.has_value());
    const auto& back = reloaded->mixer.slots.begin()->second.inserts.at(0).sliders;
    ASSERT_TRUE(back.contains("Threshold"));
    // Compares the whole behaviour, so a member lost in the dump or on loading fails here if it
    // was set to something other than its default.
    EXPECT_EQ(back.at("Threshold"), s);

    // The refusal cases start from a scene that loads, so the single change each one makes is the
    // only possible cause of its error.
    auto scene = nlohmann::ordered_json::parse(dumpScene(m));
    struct Case {
        const char* name;
        // Receives the plug-in's "sliders" object, whose members are keyed by parameter name.
        std::function<void(nlohmann::ordered_json&)> change;
        const char* error;
    };
    // "Knee" gets an empty object, so the missing parameter is the only thing to object to: the
    // plug-in has just Ratio and Threshold.
    for (const auto& c : {Case{"unknown member", [](auto& j) { j["Threshold"]["speed"] = 1; }, "unknown member \"speed\""},
                          Case{"unknown parameter", [](auto& j) { j["Knee"] = nlohmann::ordered_json::object(); },
                               "names no parameter"},
                          Case{"unknown write behaviour", [](auto& j) { j["Threshold"]["writes"] = "sometimes"; },
                               ".writes: must be"}}) {
        SCOPED_TRACE(c.name);
        // Works on a copy, so changes do not add up from case to case; target refers into that
        // copy, so the edit is in what gets dumped.
        auto changed = scene;
        auto& target = changed["mixer"]["strips"][0]["inserts"][0]["sliders"];
        c.change(target);
        auto loaded = loadScene(changed.dump());
        ASSERT_FALSE(loaded.has_value());
        EXPECT_NE(loaded.error().message.find(c.error), std::string::npos) << loaded.error().message;
    }
}

} // namespace
} // namespace simtest
