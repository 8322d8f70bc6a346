/*
 * Answers questions about running applications, windows and keyboard sources, and turns posted
 * events into calls on Logic Pro, all from memory. The desktop's own choices live in one State
 * behind one mutex; Logic Pro's are asked of logic_ when a call comes in. Which application is in
 * front is held on both sides, so code that changes it writes State first and Logic Pro's own flag
 * after. The mutex is not recursive: public methods that lock it are called before it is taken,
 * and launching, activation and event delivery reach Logic Pro with it released.
 */
#include "SimulatedLogic/SimulatedDesktop.hpp"

#include "Platform/TestRecord.hpp"
#include "SimulatedLogic/KeyLayouts.hpp"
#include "SimulatedLogic/Mixer/InsertPopupMenu.hpp"
#include "SimulatedLogic/Mixer/MixerInputPopup.hpp"
#include "SimulatedLogic/Mixer/RoutingPopups.hpp"
#include "SimulatedLogic/Mixer/MixerViewport.hpp"

#include <algorithm>
#include <set>

namespace corvane::simlogic {

using namespace corvane::platform;

struct SimulatedDesktop::State {
    mutable std::mutex mutex;
    // Logic Pro is not kept here. The constructor puts Finder in first, and frontPid relies on
    // that when it falls back to front().
    std::vector<RunningApplication> others;
    std::int32_t frontmost = 0;
    ActivationBehaviour activation = ActivationBehaviour::succeed;
    bool windowListAvailable = true;
    bool postAccess = true;
    // Both counters hold how many coming calls still have to fail; each failed call takes one off.
    // Keyboard and mouse events share failEvents.
    int failSources = 0;
    int failEvents = 0;
    // Starts at 1 because an event created without a source carries source id 0.
    std::uint64_t nextSource = 1;
    TestRecord<PostedEvent> posted{"posted events", 20000, false};
    InputSelectionBehaviour inputSelection = InputSelectionBehaviour::succeed;
    std::string currentSource = "com.apple.keylayout.US";
    TestRecord<std::int32_t> activations{"activation requests", 256, true};
    bool logicInstalled = true;
    bool logicNameProbeTimesOut = false;
    std::optional<platform::OperatingSystemVersion> macOSVersion;
    // The other applications with a bundle on this machine (running or not).
    std::vector<DesktopApplication> installed;
    std::set<std::string> notInstalled; // running from somewhere the workspace does not locate

    // Logic Pro's own frontmost flag wins (it may be changed through Accessibility); otherwise the
    // desktop's choice, falling back to Finder when that choice was Logic Pro.
    std::int32_t frontPid(const SimulatedLogicPro* logic) const {
        // Reads frontmost and others without locking, so the caller must hold the mutex. Example:
        // the desktop chose Logic Pro and its flag was then cleared through Accessibility; the
        // next line gives Finder, 101.
        if (logic && logic->frontmost()) return logic->pid();
        if (logic && frontmost == logic->pid()) return others.empty() ? 0 : others.front().pid;
        // This pid may belong to no running application; then no entry is marked active and
        // frontmostApplication returns nothing.
        return frontmost;
    }
};

// Fills State without locking, since no other thread can hold the object yet. Finder goes in
// before the scene's applications.
SimulatedDesktop::SimulatedDesktop(std::shared_ptr<SimulatedLogicPro> logic)
    : state_(std::make_unique<State>()), logic_(std::move(logic)) {
    RunningApplication finder;
    finder.pid = 101;
    finder.bundleIdentifier = "com.apple.finder";
    finder.bundlePath = "/System/Library/CoreServices/Finder.app";
    finder.executablePath = finder.bundlePath + "/Contents/MacOS/Finder";
    finder.localizedName = "Finder";
    state_->others.push_back(finder);
    // Logic Pro is the desktop's first choice only if it already runs; otherwise Finder is.
    state_->frontmost = logic_ && logic_->running() ? logic_->pid() : finder.pid;
    // Without Logic Pro there is no scene to read, so the defaults in State stand.
    if (!logic_) return;
    // The scene's desktop: Logic Pro's bundle, the other applications, event posting.
    const Model model = logic_->snapshot();
    state_->logicInstalled = model.application.installed;
    state_->postAccess = model.desktop.postEventAccess;
    state_->logicNameProbeTimesOut = model.desktop.logicNameProbeTimesOut;
    state_->currentSource = model.desktop.inputSource;
    if (model.desktop.macOSVersion) state_->macOSVersion = parseMacOSVersion(*model.desktop.macOSVersion);
    // Only running applications use up a pid: if the second of three is not running, the first
    // gets 2001 and the third 2002.
    std::int32_t pid = 2001;
    for (const auto& app : model.desktop.applications) {
        // Being installed and running are separate. An application can be running yet not
        // installed, and then it is in both notInstalled and others.
        if (app.installed) state_->installed.push_back(app);
        else state_->notInstalled.insert(app.bundleIdentifier);
        if (!app.running) continue;
        RunningApplication entry;
        entry.pid = pid++;
        entry.bundleIdentifier = app.bundleIdentifier;
        entry.bundlePath = app.path;
        entry.executablePath = app.path + "/Contents/MacOS/" + app.name;
        entry.localizedName = app.name;
        state_->others.push_back(entry);
    }
}

SimulatedDesktop::~SimulatedDesktop() = default;

namespace {
// Made anew from Logic Pro's live state for each list, so a launch or a quit shows without any
// stored entry to keep in step.
RunningApplication logicEntry(const SimulatedLogicPro& logic, bool frontmost) {
    RunningApplication app;
    app.pid = logic.pid();
    app.bundleIdentifier = logic.options().bundleIdentifier;
    app.bundlePath = logic.options().bundlePath;
    app.executablePath = app.bundlePath + "/Contents/MacOS/" + logic.options().processName;
    app.localizedName = logic.options().processName;
    app.terminated = !logic.running();
    app.active = frontmost && logic.running();
    return app;
}
} // namespace

// --- Workspace ------------------------------------------------------------------------------

std::vector<RunningApplication> SimulatedDesktop::runningApplications() {
    // Takes the lock itself, and the lookups below are built on it, so none of them may be called
    // with the mutex held.
    std::lock_guard lock(state_->mutex);
    std::vector<RunningApplication> out;
    const std::int32_t front = state_->frontPid(logic_.get());
    // Each entry is copied because active is worked out for this call alone; the stored ones are
    // not touched.
    for (auto app : state_->others) {
        app.active = app.pid == front;
        out.push_back(app);
    }
    // Logic Pro comes last and only while it runs, so a lookup by its pid finds nothing after it
    // quits.
    if (logic_ && logic_->running()) out.push_back(logicEntry(*logic_, front == logic_->pid()));
    return out;
}

std::optional<RunningApplication> SimulatedDesktop::runningApplication(std::int32_t pid) {
    for (const auto& app : runningApplications())
        if (app.pid == pid) return app;
    return std::nullopt;
}

// Can give several entries, since nothing keeps bundle identifiers unique among the other
// applications.
std::vector<RunningApplication> SimulatedDesktop::runningApplications(const std::string& bundleIdentifier) {
    std::vector<RunningApplication> out;
    for (const auto& app : runningApplications())
        if (app.bundleIdentifier == bundleIdentifier) out.push_back(app);
    return out;
}

std::optional<RunningApplication> SimulatedDesktop::frontmostApplication() {
    for (const auto& app : runningApplications())
        if (app.active) return app;
    return std::nullopt;
}

// Returns whether the request was accepted, which is not proof of a change: a caller has to read
// the frontmost application back to know.
bool SimulatedDesktop::activate(std::int32_t pid, ActivationOptions) {
    // Looked up before the lock below, because runningApplication takes the same mutex.
    bool known = runningApplication(pid).has_value();
    ActivationBehaviour behaviour;
    {
        std::lock_guard lock(state_->mutex);
        // Recorded before the checks, so requests for unknown pids and armed failures count too.
        state_->activations.append(pid);
        behaviour = state_->activation;
        if (!known || behaviour == ActivationBehaviour::fail) return false;
        // Neither State nor Logic Pro's flag changes here, so the previous application stays in
        // front.
        if (behaviour == ActivationBehaviour::claimWithoutEffect) return true;
        state_->frontmost = pid;
    }
    // Needed in both directions: frontPid looks at Logic Pro's flag first, so activating Finder
    // without clearing it would leave Logic Pro in front.
    if (logic_) logic_->setFrontmost(pid == logic_->pid());
    return true;
}

std::optional<std::string> SimulatedDesktop::applicationLocation(const std::string& bundleIdentifier) {
    std::lock_guard lock(state_->mutex);
    // Logic Pro's answer depends on logicInstalled alone; whether it is running makes no
    // difference here.
    if (logic_ && bundleIdentifier == logic_->options().bundleIdentifier) {
        if (!state_->logicInstalled) return std::nullopt;
        return logic_->options().bundlePath;
    }
    for (const auto& app : state_->installed)
        if (app.bundleIdentifier == bundleIdentifier) return app.path;
    // Has to come before the search of others: a running application that is not installed is
    // there with a path, which would otherwise be returned.
    if (state_->notInstalled.contains(bundleIdentifier)) return std::nullopt;
    // Finds Finder and applications added with addApplication, which the scene need not list.
    for (const auto& app : state_->others)
        if (app.bundleIdentifier == bundleIdentifier) return app.bundlePath;
    return std::nullopt;
}

std::optional<platform::OperatingSystemVersion> SimulatedDesktop::operatingSystemVersion() {
    std::lock_guard lock(state_->mutex);
    return state_->macOSVersion;
}

std::optional<BundleVersion> SimulatedDesktop::bundleVersion(const std::string& bundlePath) {
    auto description = bundleDescription(bundlePath);
    if (!description) return std::nullopt;
    return description->version;
}

std::optional<BundleDescription> SimulatedDesktop::bundleDescription(const std::string& bundlePath) {
    if (logic_ && bundlePath == logic_->options().bundlePath) {
        {
            // A bundle that is not on this machine has no Info.plist, unless it runs from somewhere.
            std::lock_guard lock(state_->mutex);
            // The two conditions together mean that a running Logic Pro is described even when it
            // is not installed.
            if (!state_->logicInstalled && !logic_->running()) return std::nullopt;
        }
        // Version and build come from the live model, so a change made to the model there shows in
        // the next description.
        auto model = logic_->snapshot();
        return BundleDescription{logic_->options().bundleIdentifier, logic_->options().processName,
                                 logic_->options().processName,
                                 BundleVersion{model.application.version, model.application.build}};
    }
    // Only the scene's installed applications carry a version. Finder or an added application has
    // no description unless the scene lists its path.
    std::lock_guard lock(state_->mutex);
    for (const auto& app : state_->installed)
        if (app.path == bundlePath)
            return BundleDescription{app.bundleIdentifier, app.name, app.name, BundleVersion{app.version, app.build}};
    return std::nullopt;
}

// Starts Logic Pro and brings it to the front. For any other application it only reports one that
// already runs, without activating it.
std::optional<std::int32_t> SimulatedDesktop::launchApplication(const std::string& bundleIdentifier) {
    if (logic_ && bundleIdentifier == logic_->options().bundleIdentifier) {
        // The location matters only when there is something to start; a running Logic Pro that is
        // not installed still gets through. applicationLocation locks, so it is called before the
        // lock below.
        if (!logic_->running() && !applicationLocation(bundleIdentifier)) return std::nullopt; // nothing to start
        logic_->launch();
        {
            std::lock_guard lock(state_->mutex);
            // The pid is read after launch, so the desktop's choice names the process that launch
            // left behind.
            state_->frontmost = logic_->pid();
        }
        logic_->setFrontmost(true);
        return logic_->pid();
    }
    std::lock_guard lock(state_->mutex);
    // An application that is installed but not running is not started, and the caller gets
    // nothing.
    for (const auto& app : state_->others)
        if (app.bundleIdentifier == bundleIdentifier) return app.pid;
    return std::nullopt;
}

// Only Logic Pro opens documents. It is launched and brought to the front first, so it may already
// be in front when opening the project fails.
bool SimulatedDesktop::openDocument(const std::string& bundleIdentifier, const std::string& path) {
    if (!logic_ || bundleIdentifier != logic_->options().bundleIdentifier) return false;
    if (!launchApplication(bundleIdentifier)) return false;
    return logic_->openProject(path);
}

// --- Window list ----------------------------------------------------------------------------

std::optional<std::vector<WindowInfo>> SimulatedDesktop::copyWindowInfo(WindowListOption option) {
    // The result is ordered front to back: menu bar, the frontmost application's windows, then the
    // rest. The order of the pushes below is therefore the stacking order, with menus ahead of
    // dialogs and dialogs ahead of project windows.
    std::int32_t front;
    std::vector<RunningApplication> others;
    {
        std::lock_guard lock(state_->mutex);
        // An unavailable list is nullopt, which a caller can tell from a list that holds no
        // application windows.
        if (!state_->windowListAvailable) return std::nullopt;
        front = state_->frontPid(logic_.get());
        // Copied so that the list is put together after the lock is released.
        others = state_->others;
    }
    std::vector<WindowInfo> logicWindows;
    if (logic_ && logic_->running()) {
        // One snapshot serves every check below, so the listed windows all belong to the same
        // moment.
        Model m = logic_->snapshot();
        const auto pid = logic_->pid();
        const std::string owner = logic_->options().processName;
        if (m.ui.displayMenuOpen)
            logicWindows.push_back({pid, owner, 300, windowlevel::popUpMenu, {780, 118, 260, 96}, std::string(), true, 1});
        if (m.regions.quantizeMenuOpen)
            logicWindows.push_back({pid, owner, 301, windowlevel::popUpMenu, {150, 600, 260, 240}, std::string(), true, 1});
        if (auto frame = mixerInputPopupWindowFrame(m))
            logicWindows.push_back({pid, owner, 304, windowlevel::popUpMenu,
                                    {frame->origin.x, frame->origin.y, frame->size.width, frame->size.height},
                                    std::string(), true, 1});
        // The count is raised on the live model, since m is a copy. The frame above was worked out
        // from m, so this listing still reflects the count before the increase.
        if (mixerInputPopupMovesWhenListed(m))
            logic_->mutate([](Model& live) { ++live.mixer.inputPopup.windowListings; });
        // Adds a second menu window for the same process beside the real popup, so a search by
        // owner and level alone finds two.
        if (mixerInputPopupOpen(m) && m.mixer.inputPopup.hasFault(InputPopupFaultKind::secondWindow))
            logicWindows.push_back({pid, owner, 307, windowlevel::popUpMenu, {900, 480, 260, 140}, std::string(), true, 1});
        if (auto frame = outputPopupWindowFrame(m))
            logicWindows.push_back({pid, owner, 306, windowlevel::popUpMenu,
                                    {frame->origin.x, frame->origin.y, frame->size.width, frame->size.height},
                                    std::string(), true, 1});
        if (insertPopupMenuOpen(m))
            logicWindows.push_back({pid, owner, 305, windowlevel::popUpMenu, {300, 200, 260, 96}, std::string(), true, 1});
        if (mixerViewportMenuOpen(m))
            logicWindows.push_back({pid, owner, 303, windowlevel::popUpMenu, {4, 560, 260, 52}, std::string(), true, 1});
        if (!m.menus.openMenu.empty())
            logicWindows.push_back({pid, owner, 302, windowlevel::popUpMenu, {10, 24, 260, 200}, std::string(), true, 1});
        // Walks backwards so that the newest dialog is in front: with ids 1 and 2 in that order,
        // window 202 is listed before 201.
        for (auto it = m.dialogs.rbegin(); it != m.dialogs.rend(); ++it) {
            // With a project open a sheet gets no window of its own; with none open it is listed
            // like any other dialog.
            if (it->sheet && m.project.open) continue;
            // The number follows from the dialog's id, so it stays the same from one listing to
            // the next. Blocking dialogs are modal panels, except the inputSource and
            // smartControls styles, which float as non-blocking ones do.
            logicWindows.push_back({pid, owner, static_cast<std::int64_t>(200 + it->id),
                                    it->blocking && it->style != DialogStyle::inputSource &&
                                            it->style != DialogStyle::smartControls
                                        ? windowlevel::modalPanel
                                        : windowlevel::floating,
                                    {470, 300, 500, 200}, it->title, true, 1});
        }
        if (m.project.open && m.ui.goToPositionOpen)
            logicWindows.push_back({pid, owner, 150, windowlevel::modalPanel, {520, 300, 400, 140},
                                    std::string("Go To Position"), true, 1});
        // Pushed before the Tracks window, so that the project's main window is the rearmost of
        // Logic Pro's.
        if (m.project.open && m.windows.markerList)
            logicWindows.push_back({pid, owner, 102, windowlevel::normal, {200, 200, 600, 400},
                                    m.project.name + " - Marker List", true, 1});
        if (m.project.open)
            logicWindows.push_back({pid, owner, 101, windowlevel::normal, {0, 25, 1440, 875},
                                    m.project.name + " - Tracks", true, 1});
        if (m.application.hidden) {
            // A hidden application's windows are off screen: listed only when all windows are asked for.
            if (option != WindowListOption::all) logicWindows.clear();
            // Reached with windows only when all were asked for; they keep their order and numbers
            // and differ only in being off screen.
            for (auto& w : logicWindows) w.onScreen = false;
        }
    }
    std::vector<WindowInfo> otherWindows;
    // Numbers follow the order in others and are given before any reordering, so Finder's window
    // is 50 whichever application is in front.
    std::int64_t number = 50;
    for (const auto& app : others)
        otherWindows.push_back({app.pid, app.localizedName, number++, windowlevel::normal, {100, 100, 800, 500},
                                app.localizedName, true, 1});
    std::vector<WindowInfo> out;
    out.push_back({0, "Window Server", 1, windowlevel::mainMenu, {0, 0, 1440, 24}, std::string("Menubar"), true, 1});
    // Uses the front pid taken under the lock, not a new question, so it matches the copied
    // others.
    const bool logicFront = logic_ && front == logic_->pid();
    auto append = [&](const std::vector<WindowInfo>& w) { out.insert(out.end(), w.begin(), w.end()); };
    if (logicFront) {
        append(logicWindows);
        append(otherWindows);
    } else {
        // The frontmost other application's windows come first.
        std::stable_partition(otherWindows.begin(), otherWindows.end(),
                              [&](const WindowInfo& w) { return w.ownerPid == front; });
        // With Finder in front the order is menu bar, Finder, the remaining applications as they
        // were added, then Logic Pro. The stable partition keeps the others in their order.
        append(otherWindows);
        append(logicWindows);
    }
    return out;
}

// --- Events ---------------------------------------------------------------------------------

bool SimulatedDesktop::preflightPostEventAccess() {
    std::lock_guard lock(state_->mutex);
    return state_->postAccess;
}

// Asking changes nothing: the answer is the current setting, and only the scene or
// setPostEventAccess decides it.
bool SimulatedDesktop::requestPostEventAccess() { return preflightPostEventAccess(); }

std::expected<EventSource, EventError> SimulatedDesktop::createSource(EventSourceState s) {
    std::lock_guard lock(state_->mutex);
    // After failSourceCreation(2) two calls fail and the third succeeds. A failed call uses up no
    // id.
    if (state_->failSources > 0) {
        --state_->failSources;
        return std::unexpected(EventError::sourceUnavailable);
    }
    return EventSource{state_->nextSource++, s};
}

namespace {
// UTF-8 text of the Basic Multilingual Plane as UTF-16.
std::u16string utf16OfBMP(const std::string& text) {
    // Worked example: the bytes E3 85 82 give 0x3000 | 0x140 | 0x02 = 0x3142, one Hangul letter.
    // Two bytes such as C3 BC give 0xC0 | 0x3C = 0xFC.
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            i += 1;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x1F) << 6) | (text[i + 1] & 0x3F)));
            i += 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            out.push_back(static_cast<char16_t>(((c & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F)));
            i += 3;
        } else {
            // Skips a byte that starts no complete sequence of up to three bytes. A four-byte
            // character is dropped whole: its lead byte and its three continuation bytes each end
            // up here.
            i += 1;
        }
    }
    return out;
}
} // namespace

std::expected<KeyboardEvent, EventError> SimulatedDesktop::createKeyboardEvent(const EventSource* source,
                                                                             std::uint16_t virtualKey, bool keyDown) {
    std::lock_guard lock(state_->mutex);
    // Checked before anything is built, and counted together with failed mouse events.
    if (state_->failEvents > 0) {
        --state_->failEvents;
        return std::unexpected(EventError::eventUnavailable);
    }
    KeyboardEvent e;
    e.virtualKey = virtualKey;
    e.keyDown = keyDown;
    // The id ties the event to its source in the posted record; 0 marks an event made without one.
    e.sourceId = source ? source->id : 0;
    // An input method that composes characters hands Logic Pro its own character for the key.
    for (const auto& l : knownKeyboardLayouts()) {
        // Only the current source matters, and only if it cannot type ASCII. With an ordinary
        // layout unicodeText keeps its default and the key code alone describes the key.
        if (l.identifier != state_->currentSource || l.asciiCapable) continue;
        // Uses the unshifted table, as no modifier is known here. A key that is not in the table
        // leaves the text unset.
        if (auto it = l.keys.find(virtualKey); it != l.keys.end()) e.unicodeText = utf16OfBMP(it->second);
    }
    return e;
}

std::expected<MouseEvent, EventError> SimulatedDesktop::createMouseEvent(const EventSource* source, MouseEventType type,
                                                                       double x, double y, MouseButton button) {
    std::lock_guard lock(state_->mutex);
    // The same counter as for keyboard events: after failEventCreation(1), whichever kind is
    // created first fails and the next one succeeds.
    if (state_->failEvents > 0) {
        --state_->failEvents;
        return std::unexpected(EventError::eventUnavailable);
    }
    MouseEvent e;
    e.type = type;
    e.x = x;
    e.y = y;
    e.button = button;
    e.sourceId = source ? source->id : 0;
    return e;
}

void SimulatedDesktop::post(EventTapLocation tap, const Event& event) {
    // The receiver is settled under the lock and used after it, so delivery can lead back into the
    // desktop without a deadlock.
    std::optional<std::int32_t> target;
    {
        std::lock_guard lock(state_->mutex);
        // Keys go to the frontmost application; a click goes to the window under it, which here
        // is Logic Pro's whenever it runs.
        const bool isMouse = std::holds_alternative<MouseEvent>(event);
        if (logic_ && logic_->running() && (isMouse || state_->frontPid(logic_.get()) == logic_->pid()))
            target = logic_->pid();
        // A click brings Logic Pro to the front, as on a real desktop; a key press leaves the
        // frontmost application alone.
        if (isMouse && target) state_->frontmost = *target;
        // Events that reach nobody are recorded as well, with an empty deliveredTo.
        state_->posted.append(PostedEvent{std::nullopt, tap, event, target});
    }
    if (target) {
        // Set before delivery, so Logic Pro already counts as frontmost while it handles the
        // click.
        if (std::holds_alternative<MouseEvent>(event)) logic_->setFrontmost(true);
        logic_->deliverEvent(event);
    }
}

void SimulatedDesktop::postToPid(std::int32_t pid, const Event& event) {
    // The frontmost application plays no part: Logic Pro gets the event in the background too, and
    // is not brought forward. Any other pid is recorded but receives nothing.
    bool deliver = logic_ && pid == logic_->pid() && logic_->running();
    {
        std::lock_guard lock(state_->mutex);
        state_->posted.append(
            PostedEvent{pid, std::nullopt, event, deliver ? std::optional<std::int32_t>(pid) : std::nullopt});
    }
    if (deliver) logic_->deliverEvent(event);
}

// --- Input sources --------------------------------------------------------------------------

std::vector<KeyboardLayout> SimulatedDesktop::knownLayouts() { return knownKeyboardLayouts(); }

std::optional<KeyboardLayout> SimulatedDesktop::currentKeyboardSource() {
    // Copied out so that the search through the layouts needs no lock.
    std::string current;
    {
        std::lock_guard lock(state_->mutex);
        current = state_->currentSource;
    }
    for (const auto& l : knownLayouts())
        if (l.identifier == current) return l;
    // Reached when setCurrentInputSource named a source that is not among the known layouts.
    return std::nullopt;
}

std::optional<KeyboardLayout> SimulatedDesktop::currentASCIICapableLayout() {
    auto current = currentKeyboardSource();
    if (current && current->asciiCapable) return current;
    // With an input method such as the Korean one selected, U.S. stands in for it. The selection
    // itself does not change.
    for (const auto& l : knownLayouts())
        if (l.identifier == "com.apple.keylayout.US") return l;
    return std::nullopt;
}

std::vector<KeyboardLayout> SimulatedDesktop::enabledLayouts() {
    std::vector<KeyboardLayout> out;
    // Both conditions are needed: an enabled input method that is not a keyboard layout is left
    // out.
    for (const auto& l : knownLayouts())
        if (l.enabled && l.isKeyboardLayout) out.push_back(l);
    return out;
}

// Returns a status code, 0 for success. With noEffect armed it is 0 although the source stays as
// it was, so only reading the current source back shows the result.
std::int32_t SimulatedDesktop::select(const std::string& identifier) {
    constexpr std::int32_t paramErr = -50;
    bool known = false;
    // A layout that exists but is not selectable counts as unknown. This runs before the lock
    // because it needs nothing from State.
    for (const auto& l : knownLayouts()) known = known || (l.identifier == identifier && l.selectable);
    std::lock_guard lock(state_->mutex);
    if (!known || state_->inputSelection == InputSelectionBehaviour::fail) return paramErr;
    if (state_->inputSelection == InputSelectionBehaviour::succeed) state_->currentSource = identifier;
    return 0;
}

std::optional<std::string> SimulatedDesktop::translate(const std::string& layoutIdentifier, std::uint16_t virtualKey,
                                                       bool shift) {
    for (const auto& l : knownLayouts()) {
        if (l.identifier != layoutIdentifier) continue;
        // Falls back to the plain table only if the layout has no shifted table at all. Where
        // there is one, a key missing from it gives nothing, not its unshifted character.
        const auto& map = shift && !l.shiftedKeys.empty() ? l.shiftedKeys : l.keys;
        auto it = map.find(virtualKey);
        if (it == map.end()) return std::nullopt;
        return it->second;
    }
    return std::nullopt;
}

// --- Hooks ----------------------------------------------------------------------------------

void SimulatedDesktop::addApplication(RunningApplication app, bool frontmost) {
    {
        std::lock_guard lock(state_->mutex);
        // The pid is read before app is moved into the list on the next line.
        if (frontmost) state_->frontmost = app.pid;
        state_->others.push_back(std::move(app));
    }
    // Without this Logic Pro's own flag would still win in frontPid, and the new application would
    // not come to the front.
    if (frontmost && logic_) logic_->setFrontmost(false);
}

// Acts like a successful activate, but ignores the armed behaviour, does not check that the pid is
// running and records no request.
void SimulatedDesktop::setFrontmost(std::int32_t pid) {
    {
        std::lock_guard lock(state_->mutex);
        state_->frontmost = pid;
    }
    if (logic_) logic_->setFrontmost(pid == logic_->pid());
}

void SimulatedDesktop::setActivationBehaviour(ActivationBehaviour behaviour) {
    std::lock_guard lock(state_->mutex);
    state_->activation = behaviour;
}

// Turned off, copyWindowInfo returns nothing at all, before it looks at any application.
void SimulatedDesktop::setWindowListAvailable(bool available) {
    std::lock_guard lock(state_->mutex);
    state_->windowListAvailable = available;
}

// Changes where Logic Pro is located and whether it can be started; a running one keeps running.
void SimulatedDesktop::setLogicInstalled(bool installed) {
    std::lock_guard lock(state_->mutex);
    state_->logicInstalled = installed;
}

// The desktop only keeps this flag for whoever asks; none of its own answers depend on it.
void SimulatedDesktop::setLogicNameProbeTimesOut(bool timesOut) {
    std::lock_guard lock(state_->mutex);
    state_->logicNameProbeTimesOut = timesOut;
}

bool SimulatedDesktop::logicNameProbeTimesOut() const {
    std::lock_guard lock(state_->mutex);
    return state_->logicNameProbeTimesOut;
}

void SimulatedDesktop::setPostEventAccess(bool granted) {
    std::lock_guard lock(state_->mutex);
    state_->postAccess = granted;
}

// Sets the count and does not add to it, so a second call replaces what was left and 0 disarms the
// failure.
void SimulatedDesktop::failSourceCreation(int times) {
    std::lock_guard lock(state_->mutex);
    state_->failSources = times;
}

void SimulatedDesktop::failEventCreation(int times) {
    std::lock_guard lock(state_->mutex);
    state_->failEvents = times;
}

void SimulatedDesktop::setPostedEventRecording(bool on) {
    std::lock_guard lock(state_->mutex);
    state_->posted.setEnabled(on);
}

std::vector<PostedEvent> SimulatedDesktop::postedEvents() const {
    std::lock_guard lock(state_->mutex);
    return state_->posted.snapshot();
}

void SimulatedDesktop::setInputSelectionBehaviour(InputSelectionBehaviour behaviour) {
    std::lock_guard lock(state_->mutex);
    state_->inputSelection = behaviour;
}

// Skips the checks in select: any identifier is taken, even an unknown one, whatever selection
// behaviour is armed.
void SimulatedDesktop::setCurrentInputSource(const std::string& identifier) {
    std::lock_guard lock(state_->mutex);
    state_->currentSource = identifier;
}

// Holds every pid passed to activate, refused ones included; setFrontmost and launchApplication
// add nothing.
std::vector<std::int32_t> SimulatedDesktop::activationRequests() const {
    std::lock_guard lock(state_->mutex);
    return state_->activations.snapshot();
}

} // namespace corvane::simlogic
