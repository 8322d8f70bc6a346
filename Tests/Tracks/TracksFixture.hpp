/*
 * Joins a simulated host, the lookups, the accessibility channel and a router into one object
 * whose parts share a single clock. A request goes in through the router, its result is kept for
 * status checks and its text comes back as JSON. Tests arrange state by changing the application's
 * model directly, then read snapshots of that model to see what really happened. The host and the
 * lookups must exist before the channel is built, and the channel has to be built again when its
 * environment changes.
 */
#pragma once

// A simulated Logic Pro on virtual time behind the channel router: every pause of the track
// operations advances the clock and runs what a test scheduled for that moment (an effect that
// lands late), and the key events the application received can be read back.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Labels/AXLocalePolicy.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Tracks/TrackHeaderOperations.hpp"
#include "Corvane/Channels/ChannelRouter.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace corvane::trackstest {

using json = nlohmann::json;

// Time moves only through sleep(), so a scheduled effect can never run between two pauses.
struct VirtualTime {
    std::uint64_t micros = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> due;
    // The whole pause is added first, then everything due runs. A callback set for 700000 with
    // pauses of 500000 runs in the second one and sees 1000000. Callbacks due in the same pause
    // run in the order they were added, not by their times.
    void sleep(std::uint32_t us) {
        micros += us;
        for (auto it = due.begin(); it != due.end();) {
            if (it->first <= micros) {
                // The function is moved out and its entry erased before the call, so each callback
                // runs once and is no longer listed while it runs.
                auto f = std::move(it->second);
                it = due.erase(it);
                f();
            } else {
                ++it;
            }
        }
    }
    // The time is absolute; for a delay, add it to the current micros. A time already past still
    // waits for the next sleep().
    void at(std::uint64_t when, std::function<void()> f) { due.emplace_back(when, std::move(f)); }
};

struct SimTracks {
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::shared_ptr<VirtualTime> time = std::make_shared<VirtualTime>();
    std::map<std::string, std::string> environment;
    std::shared_ptr<AccessibilityChannel> channel;
    std::unique_ptr<ChannelRouter> router;

    explicit SimTracks(simlogic::Model model = simlogic::demoScene()) {
        // Done before the model is handed over, because selection and element keys go by track id.
        model.assignIds();
        // The application's own clock is the virtual one, so what it does later lands on the pauses.
        simlogic::SimulatedLogicOptions options;
        // Converts to seconds: 700000 microseconds read as 0.7. The closure shares ownership of
        // the clock, as the others below do.
        options.clock = [t = time] { return static_cast<double>(t->micros) / 1e6; };
        options.translator = AXLocalePolicy::labelTranslator();
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model), std::move(options));
        host->setTestRecording(true);
        auto h = host;
        auto lookups = AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                // Asked anew at each lookup, so an application that stops running is seen as
                // having no process from then on.
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()));
        auto t = time;
        // Seconds become whole microseconds, 0.5 giving 500000. The 32-bit count limits one pause
        // to about 4294 seconds.
        lookups.sleep = [t](double seconds) { t->sleep(static_cast<std::uint32_t>(seconds * 1e6)); };
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
        // This wait is dropped altogether: it takes no real time and does not move the virtual
        // clock.
        AXLogicProElements::setCensusSleepForTesting([](double) {});
        rebuildChannel();
    }

    AccessibilityChannel::TrackKeyServices services() {
        auto h = host;
        auto t = time;
        AccessibilityChannel::TrackKeyServices s;
        s.activate = [h] { h->desktop()->activate(h->logic()->pid(), {}); };
        // The keyboard belongs to the frontmost application, so the answer is false when another
        // one is in front or none is.
        s.logicOwnsKeyboard = [h] {
            auto front = h->desktop()->frontmostApplication();
            return front && front->pid == h->logic()->pid();
        };
        s.currentInputSourceID = [h]() -> std::optional<std::string> {
            auto current = h->desktop()->currentKeyboardSource();
            if (!current) return std::nullopt;
            return current->identifier;
        };
        s.sleepMicros = [t](std::uint32_t us) { t->sleep(us); };
        // Copied at this moment; a later change to the fixture's environment has no effect until
        // the channel is rebuilt.
        s.environment = environment;
        return s;
    }

    // Builds the channel again, e.g. after the environment changed.
    void rebuildChannel() {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        auto t = time;
        in.sleepMicros = [t](std::uint32_t us) { t->sleep(us); };
        in.trackKeys = services();
        in.inputSources = host->inputSources();
        channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in));
        // A new router, so requests cannot reach the channel that was replaced.
        router = std::make_unique<ChannelRouter>();
        router->registerChannel(channel);
    }

    ChannelResult last;
    // Text that is not JSON comes back as a JSON string, so plain messages do not stop the test
    // here; looking up a field in such an answer throws.
    json route(const std::string& op, const ChannelParams& params) {
        last = router->route(op, params);
        auto parsed = json::parse(last.text, nullptr, false);
        return parsed.is_discarded() ? json(last.text) : parsed;
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    simlogic::Model model() { return app().snapshot(); }
    // Returns a copy, since the snapshot it comes from ends with the call. Later changes to the
    // model do not show in it.
    simlogic::Track track(std::size_t index) {
        auto snapshot = model();
        return *snapshot.visibleTracks().at(index);
    }
    // For id 7 the part "arm" gives "track/7/arm", and an empty part gives "track/7".
    std::string key(std::size_t index, const std::string& part) {
        auto id = track(index).id;
        return "track/" + std::to_string(id) + (part.empty() ? "" : "/" + part);
    }
    // Indices count shown headers, but the change goes by id over all tracks, so hidden ones are
    // deselected too. An index beyond the headers throws. No accessibility action is involved, so
    // the press count stays as it was.
    void selectOnly(std::vector<std::size_t> indices) {
        auto snapshot = model();
        auto shown = snapshot.visibleTracks();
        std::set<std::uint64_t> ids;
        for (auto i : indices) ids.insert(shown.at(i)->id);
        app().mutate([&](simlogic::Model& m) {
            for (auto& t : m.tracks) t.selected = ids.contains(t.id);
        });
    }
    // Key-down events Logic Pro received, as "key <code> down".
    std::vector<std::string> keysDown() {
        // The cut keeps the five characters of " down" and drops whatever follows them in the
        // description.
        std::vector<std::string> out;
        for (const auto& e : app().receivedEvents())
            if (e.description.rfind("key ", 0) == 0 && e.description.find(" down") != std::string::npos)
                out.push_back(e.description.substr(0, e.description.find(" down") + 5));
        return out;
    }
    // Counts performed actions on any element since the fixture was built; compare two readings to
    // judge a single request.
    std::size_t presses() { return host->tree()->callCount(platform::AXCall::performAction); }
};

} // namespace corvane::trackstest
