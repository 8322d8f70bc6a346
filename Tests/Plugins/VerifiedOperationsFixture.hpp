/*
 * Builds a small two-track project, runs the verified operations on it and hands their answers
 * back as parsed JSON. A test arranges the model first, then passes one of the parameter sets to a
 * request method, which makes fresh bindings, calls the operation and parses its text. Meanwhile
 * the wrapped action entries write to a shared log and call a shared hook, through which a test
 * can change the application in the middle of a request. Afterwards the test compares the answer
 * with the model, read through snapshots, and with the log.
 */
#pragma once

// The four verified parameter operations over a simulated Logic Pro on virtual time, bound as the
// Accessibility channel's rows bind them (the live bindings); only a write's front-document reader
// is this fixture's, since the process-wide one reads another simulated host. The scene: "Vocal"
// (track 0) and "Bass" (track 1, selected), the Mixer shown, Vocal's inserts Channel EQ, Compressor
// (Threshold a 0...100 slider showing percent, at 30) and Gain; Bass holds a Compressor too.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Plugins/VerifiedParameterOperations.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterRows.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "Plugins/InventoryFixture.hpp"

namespace corvane::pluginstest {

// The scene, the front document and the parameter sets below share this path, so the projects
// agree by default and a test gets a mismatch by changing one of them.
inline constexpr const char* kVerifiedProject = "/tmp/corvane-verified-tests/Song.logicx";
inline constexpr const char* kVerifiedCompressor = "logic.stock.effect.compressor";
inline constexpr const char* kVerifiedChannelEQ = "logic.stock.effect.channel_eq";

// Raw and displayed ranges are both 0...100, so raw 30 shows as "30 %" and a test can use one
// number for both. `writes` and `quantum` let a test choose how the slider answers a write.
inline simlogic::PluginSliderBehaviour
verifiedThresholdSlider(simlogic::PluginSliderWrites writes = simlogic::PluginSliderWrites::exact,
                        double quantum = 1) {
    simlogic::PluginSliderBehaviour s;
    s.min = 0;
    s.max = 100;
    s.display = {"%", 0, 100, 0};
    s.writes = writes;
    s.quantum = quantum;
    return s;
}

inline simlogic::Model verifiedOperationsScene() {
    auto m = simlogic::demoScene();
    m.project.path = kVerifiedProject;
    m.tracks.clear();
    simlogic::Track vocal;
    vocal.name = "Vocal";
    vocal.type = simlogic::TrackType::audio;
    // Bass is copied before anything is selected, so it shares Vocal's type and only Bass ends up
    // selected. A write to Vocal therefore has to move the selection, which makes the move
    // visible.
    simlogic::Track bass = vocal;
    bass.name = "Bass";
    bass.selected = true;
    m.tracks = {vocal, bass};
    m.windows.mixer = true;
    // The slots below are keyed by track id, so the ids have to be assigned before the first strip
    // is filled.
    m.assignIds();
    simlogic::StripSlots slots;
    slots.inserts = {{"Channel EQ", false, {{"Gain", 0.5}}},
                     {"Compressor", false, {{"Threshold", 30}, {"Ratio", 0.2}}},
                     {"Gain", false, {{"Gain", 0.5}}}};
    // The key must match the parameter's name in the insert above. Ratio gets no slider behaviour
    // here.
    slots.inserts[1].sliders["Threshold"] = verifiedThresholdSlider();
    m.mixer.slots[m.tracks[0].id] = slots;
    // Bass's Compressor stands at 50 and Vocal's at 30, so a value taken from the wrong strip
    // would show.
    simlogic::StripSlots bassSlots;
    bassSlots.inserts = {{"Compressor", false, {{"Threshold", 50}}}};
    m.mixer.slots[m.tracks[1].id] = bassSlots;
    m.mixer.editorBehaviour.slotHelps = true;
    m.mixer.editorBehaviour.newEditorsTakeFront = true;
    return m;
}

struct VerifiedOperationsSim : InventorySim {
    // Only the write bindings consult this. Changing it puts another project in front for a write,
    // while a read is steered through the model's own project path.
    std::optional<std::string> frontDocument = std::string(kVerifiedProject);
    std::shared_ptr<std::vector<std::string>> actions = std::make_shared<std::vector<std::string>>();
    // The wrappers hold copies of this pointer, so a test must assign through it, as in
    // `*sim.afterAction = ...`. Replacing the pointer would leave the wrappers with the old, empty
    // hook.
    std::shared_ptr<std::function<void(const std::string&)>> afterAction =
        std::make_shared<std::function<void(const std::string&)>>();

    explicit VerifiedOperationsSim(simlogic::Model model = verifiedOperationsScene())
        : InventorySim(std::move(model)) {
        // Every action, by either entry, is logged by the key it was sent to, and a test may act after it.
        auto record = [h = host, log = actions](const AXElement& e, std::string_view action) {
            // An entry is the key, a space and the action, such as "mixer/strip/ID/insert/1/open
            // AXPress", and tests match on its ending. An element without a key is logged as "?".
            log->push_back(h->logic()->keyOf(e).value_or("?") + " " + std::string(action));
            // The lambda returns a copy, so the caller's entry stays valid when the action or the
            // hook adds to the log or clears it.
            return log->back();
        };
        // The entry being replaced is kept and called from the wrapper, so the simulation still
        // carries out the action.
        auto perform = logic->ax.performAction;
        logic->ax.performAction = [record, perform, after = afterAction](const AXElement& e,
                                                                         std::string_view action) {
            // The entry is made before the action runs, because an action such as closing an
            // editor may remove the element that the key is looked up from.
            const std::string entry = record(e, action);
            bool ok = perform(e, action);
            // The hook runs whether or not the action succeeded. Calling an empty `std::function`
            // would throw, hence the test.
            if (*after)
                (*after)(entry);
            return ok;
        };
        auto performResult = logic->ax.performActionResult;
        logic->ax.performActionResult = [record, performResult,
                                         after = afterAction](const AXElement& e, std::string_view action) {
            const std::string entry = record(e, action);
            auto result = performResult(e, action);
            if (*after)
                (*after)(entry);
            return result;
        };
    }

    // The front-document reader holds `this`, so the bindings must not outlive the simulation. It
    // reads the field when called, so a change made after binding still counts.
    VerifiedPluginRequests::VerifiedOperationBindings bindings(bool write) {
        auto b = VerifiedPluginRequests::liveVerifiedOperationBindings(*logic, write, {});
        if (write)
            b.frontDocument = [this] { return frontDocument; };
        return b;
    }
    // Text that is not a JSON object fails the expectation without ending the test, and the parsed
    // value is returned all the same.
    json answer(const std::pair<std::string, bool>& result, bool& isError) {
        isError = result.second;
        auto parsed = json::parse(result.first, nullptr, false);
        EXPECT_TRUE(parsed.is_object()) << result.first;
        return parsed;
    }
    json getParam(const ChannelParams& params, bool* isError = nullptr) {
        bool error = false;
        auto j = answer(VerifiedPluginRequests::getPluginParamVerified(params, bindings(false)), error);
        if (isError)
            *isError = error;
        return j;
    }
    json getEQState(const ChannelParams& params) {
        bool error = false;
        return answer(VerifiedPluginRequests::getChannelEQStateVerified(params, bindings(false)), error);
    }
    json setParam(const ChannelParams& params, bool* isError = nullptr) {
        bool error = false;
        auto j = answer(VerifiedPluginRequests::setPluginParamVerified(params, bindings(true)), error);
        if (isError)
            *isError = error;
        return j;
    }
    json setEQBand(const ChannelParams& params) {
        bool error = false;
        return answer(VerifiedPluginRequests::setEQBandVerified(params, bindings(true)), error);
    }

    std::uint64_t trackId(std::size_t track) { return app().snapshot().tracks.at(track).id; }
    // Returns a copy out of a snapshot, so changing it leaves the application as it was;
    // `mutatePlugin` is the way to change an insert.
    simlogic::SimPlugin plugin(std::size_t track, int insert) {
        auto m = app().snapshot();
        return m.mixer.slots.at(m.tracks.at(track).id).inserts.at(static_cast<std::size_t>(insert));
    }
    double parameter(std::size_t track, int insert, const std::string& name) {
        return plugin(track, insert).parameters.at(name);
    }
    void mutatePlugin(std::size_t track, int insert,
                      const std::function<void(simlogic::SimPlugin&)>& change) {
        app().mutate([&](simlogic::Model& m) {
            change(m.mixer.slots[m.tracks.at(track).id].inserts.at(static_cast<std::size_t>(insert)));
        });
    }
    std::vector<bool> selection() {
        std::vector<bool> out;
        for (const auto& t : app().snapshot().tracks)
            out.push_back(t.selected);
        return out;
    }
    std::size_t editorCount() { return app().snapshot().mixer.editors.size(); }
    // Opens the editor of a Vocal insert as a user would, and forgets the press.
    void openEditor(int insert) {
        // The strip is always Vocal's. The assertions return from this helper alone, so a test
        // that depends on the editor should check `editorCount` itself.
        auto slot = app().element("mixer/strip/" + std::to_string(trackId(0)) + "/insert/" +
                                  std::to_string(insert) + "/open");
        ASSERT_TRUE(slot.has_value());
        ASSERT_TRUE(logic->ax.performAction(*slot, "AXPress"));
        // Clearing the log leaves it to the request that follows. A hook already set in
        // `afterAction` would still have run for this press.
        actions->clear();
    }
    std::vector<std::string> pressesAndWrites() const { return *actions; }
};

inline ChannelParams verifiedReadParams(const std::string& param = "threshold",
                                        const std::string& track = "0", const std::string& insert = "1") {
    // The expected identity is the Compressor's whatever the insert. Bass holds its Compressor at
    // insert 0, so reading it takes track "1" with insert "0".
    return {{"track", track},
            {"insert", insert},
            {"plugin", "Compressor"},
            {"param", param},
            {"project_expected_path", kVerifiedProject},
            {"expected_track_name", track == "0" ? "Vocal" : "Bass"},
            {"expected_slot_read_status", "ok"},
            {"expected_plugin_identity", kVerifiedCompressor}};
}

inline ChannelParams verifiedEQReadParams() {
    return {{"track", "0"},
            {"insert", "0"},
            {"plugin", "Channel EQ"},
            {"project_expected_path", kVerifiedProject},
            {"expected_track_name", "Vocal"},
            {"expected_slot_read_status", "ok"},
            {"expected_plugin_identity", kVerifiedChannelEQ}};
}

// No expected track name is given, so the write goes by index until a test adds
// `expected_track_name`.
inline ChannelParams verifiedWriteParams(const std::string& value, const std::string& param = "threshold") {
    return {{"track", "0"},
            {"insert", "1"},
            {"plugin", "Compressor"},
            {"param", param},
            {"value", value},
            {"mode", "duplicate_applyback"},
            {"project_expected_path", kVerifiedProject}};
}

} // namespace corvane::pluginstest
