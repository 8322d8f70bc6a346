/*
 * Builds the two settings that the Mixer tests read from. SimMixer starts one simulated host from
 * a scene model and layers a lookup runtime, a mouse helper and an accessibility channel over that
 * same host, so a test can act through one of them and then count calls or read events on the
 * host. The sleeps handed to these runtimes add to shared counters instead of waiting. TreeFixture
 * has no application behind it: a test builds elements by hand, forces statuses on chosen
 * attributes and passes the resulting runtime straight to a reader.
 */
#pragma once

// A simulated Logic Pro with its Mixer shown, the interface runtime over it (virtual sleeps that
// are only counted), the channel's live record and small readers of the simulated elements; and
// a bare element tree for census and reader fixtures.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Platform/AX/AX.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/SimulatedLogicRuntime.hpp"

namespace corvane::mixertest {

using json = nlohmann::json;
using Kind = AXLogicProElements::MixerAreaLookup::Kind;
using AcquisitionError = SessionPopulationObservation::AcquisitionError;

// A demo scene with the Mixer shown; `change` adjusts it before the host starts.
inline simlogic::Model mixerScene(const std::function<void(simlogic::Model&)>& change = {}) {
    auto m = simlogic::demoScene();
    m.windows.mixer = true;
    if (change)
        change(m);
    // Runs after the change, so ids are given on the track list the test ends up with; strip keys
    // are built from these ids.
    m.assignIds();
    return m;
}

struct SimMixer {
    std::shared_ptr<simlogic::SimulatedHost> host;
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    // The sleep lambdas hold their own reference to the counter, so a runtime or channel that
    // outlives the fixture still has a valid place to add to.
    std::shared_ptr<double> slept = std::make_shared<double>(0);
    std::shared_ptr<std::uint64_t> sleptMicros = std::make_shared<std::uint64_t>(0);

    explicit SimMixer(simlogic::Model model = mixerScene()) {
        host = std::make_shared<simlogic::SimulatedHost>(std::move(model));
        host->setTestRecording(true); // the tests count calls and read the events the app received
        // The lambdas below capture this copy rather than the fixture itself, which keeps the host
        // alive for them and leaves them valid if the fixture is moved.
        auto h = host;
        auto lookups = AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                // Asked again on each call, so a test that stops the simulated application sees
                // the pid disappear without rebuilding the runtime.
                if (!h->logic()->running())
                    return std::nullopt;
                return h->logic()->pid();
            },
            AXHelpers::Runtime::live(host->accessibility()));
        // Reports whatever application the simulated desktop has in front, which need not be Logic
        // Pro.
        lookups.focusedApplicationPID = [h]() -> std::optional<std::int32_t> {
            auto front = h->desktop()->frontmostApplication();
            if (!front)
                return std::nullopt;
            return front->pid;
        };
        // Counts seconds, while sleptMicros counts microseconds; the two totals are kept apart and
        // must not be added as they are.
        lookups.sleep = [s = slept](double seconds) { *s += seconds; };
        lookups.postEscapeToProcess = testsupport::simulatedEscapeToProcess(host);
        logic = std::make_shared<AXLogicProElements::Runtime>(std::move(lookups));
        // This hook is set through the namespace, not on the runtime, so it stays in place after
        // the fixture is gone. Its sleeps are dropped and do not show up in slept.
        AXLogicProElements::setCensusSleepForTesting([](double) {});
    }

    simlogic::SimulatedLogicPro& app() { return *host->logic(); }
    platform::AXElementTree& tree() { return *host->tree(); }

    AXMouseHelper::Runtime mouse() {
        return AXMouseHelper::Runtime::live(host->events(), std::nullopt, 1,
                                            [s = sleptMicros](std::uint32_t micros) { *s += micros; });
    }

    // Makes a new channel on each call, but over the same host, lookup runtime and sleep counter,
    // so two channels from one fixture see the same simulated application.
    std::shared_ptr<AccessibilityChannel> channel() {
        AccessibilityChannel::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = [s = sleptMicros](std::uint32_t micros) { *s += micros; };
        return std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(in),
                                                      AccessibilityChannel::builtInHandlers());
    }

    // A missing key records a failure but does not stop the test; the caller goes on with an empty
    // element, so later expectations may fail as well.
    AXElement el(const std::string& key) {
        auto e = app().element(key);
        EXPECT_TRUE(e.has_value()) << "no element for " << key;
        return e.value_or(AXElement());
    }
    // With duplicate names the first track in scene order wins. An unknown name records a failure
    // and yields 0.
    std::uint64_t trackId(const std::string& name) {
        for (const auto& t : app().snapshot().tracks)
            if (t.name == name)
                return t.id;
        ADD_FAILURE() << "no track " << name;
        return 0;
    }
    // Gives the key of the strip itself; for a track with id 7 it is "mixer/strip/7". Tests append
    // a part such as "/volume" to reach a control inside it.
    std::string strip(const std::string& name) { return "mixer/strip/" + std::to_string(trackId(name)); }
    // The pointer leads into the model passed in, so keep that model in a variable for as long as
    // the result is used; a temporary snapshot would leave it dangling.
    const simlogic::Track* track(const simlogic::Model& m, const std::string& name) {
        for (const auto& t : m.tracks)
            if (t.name == name)
                return &t;
        return nullptr;
    }
    // Dereferences the lookup at once, so call it only in a scene where the main window can be
    // found.
    AXElement window() { return *AXLogicProElements::findMainWindow(*logic); }

    // The binding of a strip, as a strip reader makes it.
    AXMixerStripBinding::Binding bind(const std::string& name) {
        auto w = window();
        auto document = AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(w, *logic));
        auto area = AXLogicProElements::findMixerGroup(w, logic->ax, false);
        EXPECT_EQ(area.kind, Kind::found);
        return {w, area.mixer.value_or(AXElement()), el(strip(name)), document.value_or("")};
    }

    // Adds performed actions and attribute writes, so a result of zero rules out both ways of
    // changing the application.
    std::size_t presses() {
        return tree().callCount(platform::AXCall::performAction) +
               tree().callCount(platform::AXCall::setAttributeValue);
    }
    std::vector<std::string> mouseEvents() {
        std::vector<std::string> out;
        for (const auto& e : app().receivedEvents())
            if (e.description.rfind("mouse", 0) == 0)
                out.push_back(e.description);
        return out;
    }
};

inline json body(const ChannelResult& r) {
    // Parsing without exceptions turns malformed text into a discarded value, so a bad reply fails
    // the expectation on it instead of throwing here.
    return json::parse(r.text, nullptr, false);
}

// A bare element tree: nodes with a role and attributes, for census and reader cases.
struct TreeFixture {
    std::shared_ptr<platform::AXElementTree> tree = std::make_shared<platform::AXElementTree>();
    AXHelpers::Runtime ax = AXHelpers::Runtime::live(tree);
    static constexpr std::int32_t pid = 4242;

    TreeFixture() {
        tree->setProcessRunning(pid, true);
        tree->setCallRecording(true); // the tests count calls per element
    }

    AXElement node(const std::string& role, std::map<std::string, AXValue> attributes = {},
                   std::vector<AXElement> children = {}) {
        AXElement e = tree->createElement(pid, role);
        // The role is stored as a plain attribute too, since readers fetch it by name. The loop
        // below runs afterwards, so an "AXRole" entry in the map replaces it.
        tree->setAttribute(e, "AXRole", AXValue(role));
        for (auto& [k, v] : attributes)
            tree->setAttribute(e, k, v);
        if (!children.empty())
            tree->setChildren(e, children);
        return e;
    }
    void force(const AXElement& e, const std::string& attribute, std::int32_t status) {
        // Affects just the single-attribute copy of this one attribute on this one element; its
        // other attributes still read normally.
        tree->forceStatus(platform::AXForcedStatus{platform::AXCall::copyAttributeValue, e, attribute,
                                                   static_cast<platform::AXError>(status), std::nullopt});
    }
    // The runtime without the multi-attribute read, for the single-read paths.
    AXHelpers::Runtime single() const {
        auto r = ax;
        // Cleared on a copy, so the fixture's own runtime keeps its multi-attribute read.
        r.attributeValuesResult = nullptr;
        return r;
    }
};

} // namespace corvane::mixertest
