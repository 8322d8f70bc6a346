/*
 * Connects a simulated application to the runtimes of the control surface setup and the arm key
 * setup, so that a whole setup can run without real waiting. Presses pass through a wrapped
 * performAction that logs them and then calls the afterPress hook, while chords and text become
 * keyboard events. Most state is held through shared pointers that the closures copy, so a change
 * made during a run is seen at the next check. The locale and frontmost fields are plain values
 * read when armRuntime is called, and have to be set before that.
 */
#pragma once
// The simulated Logic Pro with the closures the two setups take: presses, chords and typing reach
// the simulated application; time is virtual; cancellation and gate ownership are switches a test
// can flip, also from inside a press.

#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Setup/ArmKeyCommandSetup.hpp"
#include "Corvane/Accessibility/Setup/ControlSurfaceSetup.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

struct SetupSim {
    std::shared_ptr<simlogic::SimulatedHost> host;
    AXHelpers::Runtime ax;
    AXLogicProElements::Runtime elements;
    // The view keys of every element pressed, in order.
    std::shared_ptr<std::vector<std::string>> presses = std::make_shared<std::vector<std::string>>();
    // The chords posted (key code, flags), in order.
    std::shared_ptr<std::vector<std::pair<std::uint16_t, std::uint64_t>>> chords =
        std::make_shared<std::vector<std::pair<std::uint16_t, std::uint64_t>>>();
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    std::shared_ptr<bool> ownsGate = std::make_shared<bool>(true);
    // The sum of the seconds both runtimes asked to sleep. The pauses of elements are dropped and
    // do not count here.
    std::shared_ptr<double> slept = std::make_shared<double>(0);
    // Runs after each press with the pressed key (to cancel mid-run, say).
    std::shared_ptr<std::function<void(const std::string&)>> afterPress =
        std::make_shared<std::function<void(const std::string&)>>();
    // Chords the desktop refuses to post.
    std::shared_ptr<std::vector<std::pair<std::uint16_t, std::uint64_t>>> refusedChords =
        std::make_shared<std::vector<std::pair<std::uint16_t, std::uint64_t>>>();
    std::optional<std::string> locale;
    bool frontmost = true;

    explicit SetupSim(const std::string& language = "en") {
        simlogic::SimulatedLogicOptions options;
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene(), options);
        host->logic()->setLanguage(language);
        // No record-enable chord set up yet: the setup under test is what assigns one.
        host->logic()->mutate([](simlogic::Model& m) { m.ui.armKey = simlogic::InterfaceState::ArmKey::unmapped; });
        ax = AXHelpers::Runtime::live(host->accessibility());
        auto logic = host->logic();
        // The original function is copied first, so the wrapper calls it and not itself.
        auto base = ax.performAction;
        // The wrapper holds shared pointers and not this, so copies of ax can be passed around
        // freely.
        auto log = presses;
        auto after = afterPress;
        ax.performAction = [base, logic, log, after](const AXElement& e, std::string_view action) {
            // The key is read first: a press may take its element away (a menu item, a sheet's button).
            const std::string key = logic->keyOf(e).value_or("?");
            const bool ok = base(e, action);
            // A press is logged even if it failed; other actions are not logged. The hook runs
            // once the press has taken effect, so a flag it flips cannot stop that press, only
            // what follows.
            if (action == "AXPress") {
                log->push_back(key);
                if (*after) (*after)(key);
            }
            return ok;
        };
        const std::int32_t pid = logic->pid();
        // Built after performAction is replaced, so that the runtime is given the logging version.
        elements = AXLogicProElements::Runtime::make([pid] { return std::optional<std::int32_t>(pid); }, ax);
        elements.sleep = [](double) {};
    }

    simlogic::Model model() const { return host->logic()->snapshot(); }
    void mutate(const std::function<void(simlogic::Model&)>& change) { host->logic()->mutate(change); }
    bool pressed(const std::string& key) const {
        for (const auto& k : *presses)
            if (k == key) return true;
        return false;
    }

    // Records the chord before looking at refusals, so chords also lists the ones that were
    // refused. A refused chord returns false and sends no event.
    bool post(std::uint16_t key, std::uint64_t flags) const {
        chords->emplace_back(key, flags);
        for (const auto& refused : *refusedChords)
            if (refused == std::pair{key, flags}) return false;
        platform::KeyboardEvent down;
        down.virtualKey = key;
        down.flags = flags;
        host->logic()->deliverEvent(down);
        // The release is a copy of the press, so key and flags agree and only keyDown differs.
        platform::KeyboardEvent up = down;
        up.keyDown = false;
        host->logic()->deliverEvent(up);
        return true;
    }

    // These closures keep only shared state, so this runtime does not point back to the SetupSim.
    ControlSurfaceSetup::Runtime controlSurfaceRuntime() const {
        ControlSurfaceSetup::Runtime r;
        r.activateLogic = [] {};
        r.sleep = [s = slept](double seconds) { *s += seconds; };
        r.isCancelled = [c = cancelled] { return *c; };
        r.ownsGate = [g = ownsGate] { return *g; };
        r.ax = ax;
        r.elements = elements;
        return r;
    }

    // Several closures here hold this, so the SetupSim must outlive the runtime and stay where it
    // is.
    ArmKeyCommandSetup::Runtime armRuntime() const {
        ArmKeyCommandSetup::Runtime r;
        r.activateLogic = [] {};
        r.logicIsFrontmost = [f = frontmost] { return f; };
        r.postChord = [this](std::uint16_t key, std::uint64_t flags) { return post(key, flags); };
        // Decodes the UTF-8 text first and then sends one keyboard event per character, as typing
        // would.
        r.typeText = [this](const std::string& text) {
            std::u16string units;
            for (std::size_t i = 0; i < text.size();) {
                unsigned char c = static_cast<unsigned char>(text[i]);
                // The lead byte tells how many bytes follow, and the mask keeps its payload bits.
                // For é, the bytes 0xC3 0xA9 give extra 1 and 0xC3 & 0x1F = 3; the next byte adds
                // 0x29, so 3 * 64 + 41 = 0xE9.
                int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
                std::uint32_t cp = extra ? c & (0x3F >> extra) : c;
                for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
                i += 1 + extra;
                units.push_back(static_cast<char16_t>(cp));
            }
            for (char16_t unit : units) {
                // Checked before each character, so a cancel or a lost gate in the middle stops
                // the typing there. What was already typed stays, and false tells the caller that
                // the text is incomplete.
                if (*cancelled || !*ownsGate) return false;
                platform::KeyboardEvent e;
                e.unicodeText = std::u16string(1, unit);
                host->logic()->deliverEvent(e);
            }
            return true;
        };
        r.sleep = [s = slept](double seconds) { *s += seconds; };
        r.isCancelled = [c = cancelled] { return *c; };
        r.ownsGate = [g = ownsGate] { return *g; };
        r.uiLocale = [l = locale] { return l; };
        r.ax = ax;
        r.elements = elements;
        // The flip test posts through post as well, so its chords are logged and can be refused
        // like any other. It watches the gate but is not given the cancel flag.
        r.verifyArmFlip = [this](std::uint16_t key, std::uint64_t flags) {
            return AccessibilityChannel::runArmChordFlipTest(
                key, flags, elements, [](std::uint32_t) {},
                [this](std::uint16_t k, std::uint64_t f) { return post(k, f); }, [] {}, [] { return true; },
                [g = ownsGate] { return *g; });
        };
        return r;
    }
};

} // namespace corvane::testing
