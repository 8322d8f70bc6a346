#pragma once

// A simulated Logic Pro a held selection association can be acquired on, through the production
// Accessibility runtime over the simulated host and on virtual time: the demo project with the Mixer
// shown, one track selected and keyboard focus on that track's strip (or on the rail, or a parked
// header field, when a test says so). Every Accessibility call can be counted and recorded.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Corvane/Accessibility/Lookup/AXLogicProElements+Tracks.hpp"
#include "Corvane/Accessibility/Association/HeldSelectionAssociation.hpp"
#include "Corvane/Accessibility/ReadFocusScope.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "TrackStacks/TrackStackFixture.hpp"

namespace corvane::assoctest {

using Association = AccessibilityChannel::HeldSelectionAssociation;

// The scene file of these tests: five tracks (Bass selected; Room an aux track hidden from the rail
// and filtered out of the Mixer), the Mixer shown as a labelled area that lists its selected strip,
// keyboard focus on Bass's strip. `change` adjusts it before the application starts.
inline simlogic::Model heldScene(const std::function<void(simlogic::Model&)>& change = {}) {
    auto loaded = simlogic::loadSceneFile(std::string(CORVANE_FIXTURES_DIR) + "/scenes/held-association.json");
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
    auto m = loaded ? *loaded : simlogic::demoScene();
    m.assignIds();
    if (change) change(m);
    return m;
}

// Wraps every reading and writing closure so that each call is reported first.
inline AXHelpers::Runtime observedRuntime(AXHelpers::Runtime ax, std::function<void(const char*)> seen) {
    auto wrap = [&seen](auto& f, const char* name) {
        if (!f) return;
        f = [seen, name, inner = f](auto&&... args) {
            seen(name);
            return inner(std::forward<decltype(args)>(args)...);
        };
    };
    wrap(ax.attributeValue, "read");
    wrap(ax.attributeValueResult, "read");
    wrap(ax.attributeValuesResult, "read");
    wrap(ax.children, "read");
    wrap(ax.childrenResult, "read");
    wrap(ax.attributeIsSettable, "read");
    wrap(ax.elementAtPosition, "read");
    wrap(ax.actionNames, "read");
    wrap(ax.actionNamesResult, "read");
    wrap(ax.setAttributeValue, "write");
    wrap(ax.performAction, "action");
    wrap(ax.performActionResult, "action");
    return ax;
}

struct HeldSim : trackstackstest::StackSim {
    // Calls through `observed` since the counters were last cleared.
    std::shared_ptr<int> reads = std::make_shared<int>(0);
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    std::shared_ptr<int> actions = std::make_shared<int>(0);
    AXLogicProElements::Runtime observed;

    explicit HeldSim(simlogic::Model m = heldScene()) : StackSim(std::move(m)) {
        // The base parks focus on the track contents; a strip or field focus of the scene stays.
        observed = logic;
        observed.ax = observedRuntime(logic.ax, [r = reads, w = writes, a = actions](const char* kind) {
            const std::string k = kind;
            ++*(k == "read" ? r : k == "write" ? w : a);
        });
    }
    void clearCounts() {
        *reads = *writes = *actions = 0;
        sim.host->tree()->resetCalls();
    }
    std::uint64_t trackId(const std::string& name) {
        auto m = model();
        auto* t = m.trackByName(name);
        EXPECT_TRUE(t) << name;
        return t ? t->id : 0;
    }
    std::uint64_t trackId(std::size_t index) { return model().tracks.at(index).id; }
    AXElement strip(const std::string& name) { return element("mixer/strip/" + std::to_string(trackId(name))); }
    AXElement header(const std::string& name) { return element("track/" + std::to_string(trackId(name))); }
    // Writes and actions that reached the simulated application since the counters were cleared.
    std::size_t platformWrites() { return platformCalls(platform::AXCall::setAttributeValue); }
    std::size_t platformActions() { return platformCalls(platform::AXCall::performAction); }
    std::size_t platformCalls(platform::AXCall kind) { return sim.host->tree()->callCount(kind); }
    std::string document() {
        return AXLogicProElements::documentText(AXLogicProElements::readWindowDocument(window(), logic)).value_or("");
    }

    struct Options {
        std::optional<Association::ExpectedProject> project;
        bool verifyProject = false;
        std::shared_ptr<PassiveHeaderReadFocus> headerFocus;
        std::optional<std::vector<AXTrackBinding::Binding>> retained;
        const Association* renewing = nullptr;
        std::optional<AXMixerStripBinding::Binding> strip;
    };
    std::shared_ptr<Association> acquire() { return acquire(Options()); }
    std::shared_ptr<Association> acquire(const Options& o) {
        return AccessibilityChannel::acquireHeldSelectionAssociation(window(), observed, o.project, o.verifyProject,
                                                                     o.headerFocus, o.retained, o.renewing, o.strip);
    }
    // One new binding per header row, in order, as a caller that holds them would pass them.
    std::vector<AXTrackBinding::Binding> bindingsOfHeaders() {
        auto rows = AXLogicProElements::readVerifiedTrackHeaders(window(), logic).rows;
        std::vector<AXTrackBinding::Binding> bindings;
        for (const auto& row : rows)
            bindings.push_back(AXTrackBinding::Binding::make(window(), row, document(), observed, rows));
        return bindings;
    }
};

} // namespace corvane::assoctest
