#pragma once
// The Linux platform host: the simulated desktop with the simulated Logic Pro, its element tree,
// the osascript substitute and the in-process MIDI bus, all wired together.

#include "Platform/AX/AXElementTree.hpp"
#include "Platform/MIDI/MIDIBus.hpp"
#include "Platform/PlatformHost.hpp"
#include "SimulatedLogic/Mackie/MackiePeer.hpp"
#include "SimulatedLogic/SimulatedDesktop.hpp"
#include "SimulatedLogic/SimulatedHostTools.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"
#include "SimulatedLogic/SimulatedOsascript.hpp"

#include <expected>
#include <memory>

namespace corvane::simlogic {

class SimulatedHost final : public platform::PlatformHost {
public:
    explicit SimulatedHost(Model model, SimulatedLogicOptions options = {});

    // The demo scene, or the scene file named by CORVANE_SIMULATED_SCENE.
    static std::expected<std::shared_ptr<SimulatedHost>, std::string> fromEnvironment();
    static std::expected<std::shared_ptr<SimulatedHost>, std::string> fromSceneFile(const std::string& path);
    // A host for a scene already loaded (a scene may place the application bundle), translating its
    // interface texts with `translator` from the first render on.
    static std::shared_ptr<SimulatedHost> fromScene(Model model, platform::InterfaceLabelTranslator translator = {},
                                                    bool deferFirstRender = false);
    // The model the host starts from: the scene file named by CORVANE_SIMULATED_SCENE, or the demo scene.
    static std::expected<Model, std::string> sceneFromEnvironment();

    std::shared_ptr<platform::Accessibility> accessibility() override { return tree_; }
    std::shared_ptr<platform::EventSystem> events() override { return desktop_; }
    std::shared_ptr<platform::WindowList> windowList() override { return desktop_; }
    std::shared_ptr<platform::Workspace> workspace() override { return desktop_; }
    std::shared_ptr<platform::InputSources> inputSources() override { return desktop_; }
    std::shared_ptr<platform::MIDIServices> midi() override { return midi_; }
    std::shared_ptr<platform::ScriptInterpreter> scriptInterpreter() override { return osascript_; }
    const platform::UserDirectories& directories() override { return directories_; }
    std::shared_ptr<platform::HostTools> hostTools() override { return hostTools_; }
    void setInterfaceLabelTranslator(platform::InterfaceLabelTranslator translator) override {
        logic_->setTranslator(std::move(translator));
    }

    // Turns on (or off) every record kept for tests: Accessibility calls, posted events, the events,
    // dialog presses and MIDI the application received, scripts run and MIDI traffic. Off unless a
    // test turns it on, so a host that serves for hours keeps none of them.
    void setTestRecording(bool on);

    std::shared_ptr<platform::AXElementTree> tree() const { return tree_; }
    std::shared_ptr<SimulatedLogicPro> logic() const { return logic_; }
    std::shared_ptr<SimulatedDesktop> desktop() const { return desktop_; }
    std::shared_ptr<SimulatedOsascript> osascript() const { return osascript_; }
    std::shared_ptr<platform::MIDIBus> midiBus() const { return midi_; }
    // Logic Pro's side of the Mackie Control surface on its port pair.
    std::shared_ptr<MackiePeer> mackie() const { return mackie_; }

private:
    std::shared_ptr<platform::AXElementTree> tree_;
    std::shared_ptr<SimulatedLogicPro> logic_;
    std::shared_ptr<SimulatedDesktop> desktop_;
    std::shared_ptr<SimulatedOsascript> osascript_;
    std::shared_ptr<platform::MIDIBus> midi_;
    std::shared_ptr<MackiePeer> mackie_;
    platform::UserDirectories directories_;
    std::shared_ptr<SimulatedHostTools> hostTools_;
};

} // namespace corvane::simlogic
