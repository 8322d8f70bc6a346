/*
 * Builds a complete simulated machine around one scene and connects its parts: accessibility tree,
 * Logic Pro, desktop, script runner, MIDI bus, control surface and host tools. The constructor
 * makes them in order of need and then links them with callbacks. The static functions lead to it
 * from a Model, a scene file or the environment, and hand a failed load back as a message.
 */
#include "SimulatedLogic/SimulatedHost.hpp"

#include "SimulatedLogic/Scene.hpp"

#include <cstdlib>

namespace corvane::simlogic {

// The model is moved into logic_, so the body reads the scene back through snapshots.
SimulatedHost::SimulatedHost(Model model, SimulatedLogicOptions options)
    : tree_(std::make_shared<platform::AXElementTree>()),
      logic_(std::make_shared<SimulatedLogicPro>(tree_, std::move(model), std::move(options))),
      desktop_(std::make_shared<SimulatedDesktop>(logic_)),
      osascript_(std::make_shared<SimulatedOsascript>(desktop_)),
      midi_(std::make_shared<platform::MIDIBus>()) {
    logic_->attachMIDI(midi_);
    // Needs both Logic Pro and the MIDI bus, which is why it is made only here.
    mackie_ = std::make_shared<MackiePeer>(logic_, midi_);
    const auto desktop = logic_->snapshot().desktop;
    hostTools_ = std::make_shared<SimulatedHostTools>(desktop.hostTools, desktop.signedPaths);
    mackie_->attach();
    // The scene says whether Logic Pro talks to a surface at all; binding one in the Setup window
    // (or closing the window with one bound) makes Logic Pro initialise it.
    const auto surface = logic_->snapshot().controlSurfaces;
    mackie_->setInstalled(surface.answering);
    mackie_->setSilent(surface.silent);
    // The peer is captured weakly, so the listener kept by logic_ does not keep it alive; once the
    // peer is gone the call does nothing.
    logic_->setControlSurfaceListener([peer = std::weak_ptr(mackie_)] {
        if (auto held = peer.lock()) held->reinitialise();
    });
    // The system-wide element names the application that has keyboard focus: the frontmost one.
    tree_->setReadHandler(tree_->createSystemWide(), "AXFocusedApplication",
                          [tree = std::weak_ptr(tree_), desktop = std::weak_ptr(desktop_)]()
                              -> std::expected<platform::AXValue, platform::AXError> {
                              // The handler belongs to the tree, so a strong pointer to the tree
                              // would keep it alive for good. The frontmost application is looked
                              // up on each read, so the answer follows every activation.
                              auto t = tree.lock();
                              auto d = desktop.lock();
                              if (!t || !d) return std::unexpected(platform::AXError::cannotComplete);
                              auto front = d->frontmostApplication();
                              // No frontmost application is a missing value, while a tree or
                              // desktop already gone is a failed call.
                              if (!front) return std::unexpected(platform::AXError::noValue);
                              return platform::AXValue(t->createApplication(front->pid));
                          });
}

// One switch for the five recorders, so that their records cover the same stretch of a test.
void SimulatedHost::setTestRecording(bool on) {
    tree_->setCallRecording(on);
    logic_->setTestRecording(on);
    desktop_->setPostedEventRecording(on);
    osascript_->setScriptRecording(on);
    midi_->setTrafficRecording(on);
}

std::expected<std::shared_ptr<SimulatedHost>, std::string> SimulatedHost::fromSceneFile(const std::string& path) {
    auto model = loadSceneFile(path);
    if (!model) return std::unexpected(model.error().message);
    return fromScene(std::move(*model));
}

std::shared_ptr<SimulatedHost> SimulatedHost::fromScene(Model model, platform::InterfaceLabelTranslator translator,
                                                        bool deferFirstRender) {
    SimulatedLogicOptions options;
    options.translator = std::move(translator);
    options.deferFirstRender = deferFirstRender;
    // Must happen before the model is moved below. An empty path leaves the default of the options
    // in place.
    if (!model.application.bundlePath.empty()) options.bundlePath = model.application.bundlePath;
    return std::make_shared<SimulatedHost>(std::move(model), std::move(options));
}

std::expected<Model, std::string> SimulatedHost::sceneFromEnvironment() {
    const char* scene = std::getenv("CORVANE_SIMULATED_SCENE");
    // An empty variable counts as unset and gives the demo. A scene that is named but does not
    // load is an error, not a reason to use the demo.
    if (scene && *scene) {
        auto model = loadSceneFile(scene);
        if (!model) return std::unexpected(model.error().message);
        return std::move(*model);
    }
    // The served demo shows the playhead in Beats, so all four position components read back.
    Model demo = demoScene();
    demo.ui.displayMode = "Beats";
    return demo;
}

// Uses the default translator and first-render setting of fromScene.
std::expected<std::shared_ptr<SimulatedHost>, std::string> SimulatedHost::fromEnvironment() {
    auto model = sceneFromEnvironment();
    if (!model) return std::unexpected(model.error());
    return fromScene(std::move(*model));
}

} // namespace corvane::simlogic
