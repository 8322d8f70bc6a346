#pragma once
// The simulated desktop: the Linux backend of the workspace, the window list, event posting and
// keyboard input sources. It hosts the simulated Logic Pro and a few other applications (Finder and
// those of the scene's `desktop` member, such as another Logic Pro edition), and
// delivers posted events to the application they reach. Tests arm its hooks: activation that
// fails or claims success without effect, an unavailable window list, event sources or events that
// cannot be created, input-source selection that fails or does not take effect.

#include "Platform/Events/Events.hpp"
#include "Platform/Events/WindowList.hpp"
#include "Platform/Input/InputSources.hpp"
#include "Platform/Workspace/Workspace.hpp"
#include "SimulatedLogic/SimulatedLogicPro.hpp"

#include <memory>
#include <mutex>

namespace corvane::simlogic {

struct PostedEvent {
    std::optional<std::int32_t> pid;        // posted to a process
    std::optional<platform::EventTapLocation> tap; // posted to a tap
    platform::Event event;
    std::optional<std::int32_t> deliveredTo; // the application that received it
};

enum class ActivationBehaviour { succeed, fail, claimWithoutEffect };
enum class InputSelectionBehaviour { succeed, fail, noEffect };

class SimulatedDesktop final : public platform::Workspace,
                               public platform::WindowList,
                               public platform::EventSystem,
                               public platform::InputSources {
public:
    explicit SimulatedDesktop(std::shared_ptr<SimulatedLogicPro> logic);
    ~SimulatedDesktop() override;

    std::shared_ptr<SimulatedLogicPro> logic() const { return logic_; }

    // --- Workspace ------------------------------------------------------------------------
    std::vector<platform::RunningApplication> runningApplications() override;
    std::optional<platform::RunningApplication> runningApplication(std::int32_t pid) override;
    std::vector<platform::RunningApplication> runningApplications(const std::string& bundleIdentifier) override;
    std::optional<platform::RunningApplication> frontmostApplication() override;
    bool activate(std::int32_t pid, platform::ActivationOptions options) override;
    std::optional<std::string> applicationLocation(const std::string& bundleIdentifier) override;
    std::optional<platform::BundleVersion> bundleVersion(const std::string& bundlePath) override;
    std::optional<platform::BundleDescription> bundleDescription(const std::string& bundlePath) override;
    std::optional<std::int32_t> launchApplication(const std::string& bundleIdentifier) override;
    bool openDocument(const std::string& bundleIdentifier, const std::string& path) override;

    // --- Window list ----------------------------------------------------------------------
    std::optional<std::vector<platform::WindowInfo>> copyWindowInfo(platform::WindowListOption option) override;

    // --- Events ---------------------------------------------------------------------------
    bool preflightPostEventAccess() override;
    bool requestPostEventAccess() override;
    std::expected<platform::EventSource, platform::EventError> createSource(platform::EventSourceState state) override;
    std::expected<platform::KeyboardEvent, platform::EventError>
    createKeyboardEvent(const platform::EventSource* source, std::uint16_t virtualKey, bool keyDown) override;
    std::expected<platform::MouseEvent, platform::EventError>
    createMouseEvent(const platform::EventSource* source, platform::MouseEventType type, double x, double y,
                     platform::MouseButton button) override;
    void post(platform::EventTapLocation tap, const platform::Event& event) override;
    void postToPid(std::int32_t pid, const platform::Event& event) override;

    // --- Input sources --------------------------------------------------------------------
    std::optional<platform::KeyboardLayout> currentKeyboardSource() override;
    std::optional<platform::KeyboardLayout> currentASCIICapableLayout() override;
    std::vector<platform::KeyboardLayout> enabledLayouts() override;
    std::int32_t select(const std::string& identifier) override;
    std::optional<std::string> translate(const std::string& layoutIdentifier, std::uint16_t virtualKey,
                                         bool shift) override;

    // --- Hooks ----------------------------------------------------------------------------
    // Other applications on the desktop (Finder is there from the start, frontmost only when
    // Logic Pro is not).
    void addApplication(platform::RunningApplication app, bool frontmost = false);
    void setFrontmost(std::int32_t pid);
    void setActivationBehaviour(ActivationBehaviour behaviour);
    void setWindowListAvailable(bool available);
    void setPostEventAccess(bool granted);
    // Whether Logic Pro's bundle is on this machine (the scene's `application.installed`).
    void setLogicInstalled(bool installed);
    // osascript's ask for Logic Pro's name runs out of time (the scene's `desktop.logicNameProbe`).
    void setLogicNameProbeTimesOut(bool timesOut);
    bool logicNameProbeTimesOut() const;
    void failSourceCreation(int times);
    void failEventCreation(int times);
    // Every posted event, kept only while recording is on (at most the last 20,000); reading the
    // record while it is off throws.
    void setPostedEventRecording(bool on);
    std::vector<PostedEvent> postedEvents() const;
    void setInputSelectionBehaviour(InputSelectionBehaviour behaviour);
    void setCurrentInputSource(const std::string& identifier);
    std::vector<std::int32_t> activationRequests() const; // the last 256

    // The layouts the desktop knows: U.S., ABC, a German layout and the Korean input method.
    static std::vector<platform::KeyboardLayout> knownLayouts();

private:
    struct State;
    std::unique_ptr<State> state_;
    std::shared_ptr<SimulatedLogicPro> logic_;
};

} // namespace corvane::simlogic
