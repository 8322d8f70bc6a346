/*
 * Builds a one-track model and wraps it in a runtime whose sleeps, clocks and actions a test can
 * control and inspect. A test usually opens an editor, captures the held target, changes the
 * editor behaviour and then passes `logic` to the code it checks, reading the presses and the
 * elapsed time afterwards. The clock, the log and the after-action hook sit behind shared pointers
 * because the runtime's lambdas keep using them. The order matters: a target captured after a
 * change to its slot would already contain that change.
 */
#pragma once

// A simulated Logic Pro on virtual time for the editor opener and the proven close: a "Vocal" strip
// with Channel EQ, Compressor and Gain inserts, the runtime's sleep advancing the clock the
// application's delayed editors are timed on, the opener's wall clock on the same time, and a log of
// the keys every action was sent to.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/Plugins/AXPluginTrackBinding.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Plugins/AcquiredEditorRechecks.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

namespace corvane::openertest {

inline constexpr const char* kCompressor = "logic.stock.effect.compressor";
inline constexpr const char* kChannelEQ = "logic.stock.effect.channel_eq";

inline simlogic::Model openerScene() {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    simlogic::Track vocal;
    vocal.name = "Vocal";
    vocal.type = simlogic::TrackType::audio;
    vocal.selected = true;
    m.tracks.push_back(vocal);
    m.windows.mixer = true;
    // Ids must be assigned before the slots are stored, because the slots are keyed by the track's
    // id.
    m.assignIds();
    simlogic::StripSlots slots;
    // Inserts are counted from zero, so the Compressor that the tests target is insert 1.
    slots.inserts = {{"Channel EQ", false, {{"Gain", 0.5}}},
                     {"Compressor", false, {{"Threshold", 0.3}, {"Ratio", 0.2}}},
                     {"Gain", false, {{"Gain", 0.5}}}};
    m.mixer.slots[m.tracks[0].id] = slots;
    m.mixer.editorBehaviour.slotHelps = true;
    m.mixer.editorBehaviour.newEditorsTakeFront = true;
    return m;
}

struct OpenerSim {
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<std::uint64_t> micros = std::make_shared<std::uint64_t>(0);
    std::shared_ptr<std::vector<std::string>> actions = std::make_shared<std::vector<std::string>>();
    // Empty until a test assigns a function through the pointer. The runtime's lambda holds the
    // same pointer, so a hook set after construction still takes effect.
    std::shared_ptr<std::function<void()>> afterAction = std::make_shared<std::function<void()>>();
    AXLogicProElements::Runtime logic;

    explicit OpenerSim(simlogic::Model model = openerScene()) {
        simlogic::SimulatedLogicOptions options;
        options.clock = [t = micros] { return static_cast<double>(*t) / 1e6; };
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), std::move(options));
        host->setTestRecording(true);
        auto h = host;
        logic = testsupport::simulatedLogicRuntime(host);
        // Adding 0.5 rounds to the nearest microsecond. Without it a product such as 149999.99
        // would be cut to 149999, and repeated sleeps would drift away from the times the tests
        // expect.
        logic.sleep = [t = micros](double seconds) { *t += static_cast<std::uint64_t>(seconds * 1e6 + 0.5); };
        logic.monotonicNow = [t = micros] {
            return std::chrono::steady_clock::time_point(std::chrono::microseconds(*t));
        };
        // Keeps the original action before the member is replaced; calling the member from inside
        // the wrapper would make it call itself.
        auto perform = logic.ax.performAction;
        logic.ax.performAction = [h, perform, log = actions, after = afterAction](const AXElement& e,
                                                                                  std::string_view action) {
            // The key is looked up before the action runs, since a successful close can remove the
            // element it was sent to. Logging first also means that an action which fails is
            // recorded.
            log->push_back(h->logic()->keyOf(e).value_or("?") + " " + std::string(action));
            bool ok = perform(e, action);
            // Runs before the caller gets the result, so a test can change the application between
            // a press and the caller's next look at it.
            if (*after) (*after)();
            return ok;
        };
        // Census pauses do nothing here, so they take no real time and add nothing to the virtual
        // seconds.
        AXLogicProElements::setCensusSleepForTesting([](double) {});
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    std::uint64_t trackId() { return app().snapshot().tracks.at(0).id; }
    std::string slotKey(int insert) {
        return "mixer/strip/" + std::to_string(trackId()) + "/insert/" + std::to_string(insert);
    }
    // An unknown key fails the test without stopping it, and the caller goes on with an empty
    // element.
    AXElement el(const std::string& key) {
        auto e = app().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    std::string keyOf(const AXElement& e) { return app().keyOf(e).value_or("?"); }
    std::chrono::system_clock::time_point wallNow() const {
        return std::chrono::system_clock::time_point(std::chrono::microseconds(*micros));
    }
    double seconds() const { return static_cast<double>(*micros) / 1e6; }
    void behave(const std::function<void(simlogic::PluginEditorBehaviourState&)>& change) {
        app().mutate([&](simlogic::Model& m) { change(m.mixer.editorBehaviour); });
    }
    // Opens the editor of an insert directly, as a user would, and forgets the press.
    std::string openEditor(int insert) {
        // This goes through the logging wrapper, so the log has to be cleared afterwards, which
        // drops earlier entries too. The new editor must be in the snapshot at once because the
        // last one is returned as the new one; set a delay only after this call.
        EXPECT_TRUE(logic.ax.performAction(el(slotKey(insert) + "/open"), "AXPress"));
        actions->clear();
        auto editors = app().snapshot().mixer.editors;
        return "pluginwindow/" + std::to_string(editors.back().id);
    }
    std::size_t editorCount() { return app().snapshot().mixer.editors.size(); }
    std::vector<std::string> presses() const {
        std::vector<std::string> out;
        // The suffix " AXPress" has eight characters, so cutting them off leaves the key alone.
        // Presses that failed are included.
        for (const auto& a : *actions)
            if (a.ends_with(" AXPress")) out.push_back(a.substr(0, a.size() - 8));
        return out;
    }

    // The held target of insert `insert` on the Vocal track.
    VerifiedPluginChecks::HeldTarget held(int insert, const std::string& pluginID) {
        // Found the way the application is read: main window, mixer, the strip bound to track 0,
        // then its insert slots. The inventory is a copy of that moment and does not follow later
        // changes to the model.
        VerifiedPluginChecks::HeldTarget target;
        auto main = AXLogicProElements::findMainWindow(logic);
        EXPECT_TRUE(main.has_value());
        auto area = AXLogicProElements::findMixerGroup(main.value_or(AXElement()), logic.ax, false);
        auto binding = AXPluginTrackBinding::bind(0, area.mixer.value_or(AXElement()), logic);
        EXPECT_TRUE(binding.has_value());
        if (binding) target.binding = *binding;
        target.insertIndex = insert;
        // Unreadable children are replaced by an empty list, which is then read for slots like any
        // other.
        auto children = AXHelpers::readChildrenResult(target.binding.strip, logic.ax);
        target.inventory = AXLogicProElements::readPluginInsertSlots(children.value_or(std::vector<AXElement>{}), logic.ax);
        // Stored as given and not compared with the slot, so the caller must pass the id of the
        // plug-in the insert really holds.
        target.pluginID = pluginID;
        target.windowTitle = "Vocal";
        return target;
    }
};

} // namespace corvane::openertest
