#include <gtest/gtest.h>

#include <map>
#include <set>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"
#include "Support/GateHoldingRequest.hpp"

using namespace corvane;
using Ch = corvane::AccessibilityChannel;
using Scope = SessionPopulationObservation::Scope;

namespace {

struct SimulatedChannel {
    // The population reads run inside the census's gate-holding request.
    corvane::testsupport::GateHoldingRequest census;
    std::shared_ptr<simlogic::SimulatedHost> host = std::make_shared<simlogic::SimulatedHost>(simlogic::demoScene());
    std::shared_ptr<AXLogicProElements::Runtime> logic;
    std::optional<Ch> channel;

    SimulatedChannel() {
        auto ax = AXHelpers::Runtime::live(host->accessibility());
        auto h = host;
        logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
            [h]() -> std::optional<std::int32_t> {
                if (!h->logic()->running()) return std::nullopt;
                return h->logic()->pid();
            },
            ax));
        Ch::Runtime::LiveInputs in;
        in.accessibility = host->accessibility();
        in.events = host->events();
        in.windowList = host->windowList();
        in.logicRuntime = logic;
        in.sleepMicros = [](std::uint32_t) {};
        channel.emplace(Ch::Runtime::live(in));
    }
    AXElement window() { return *AXLogicProElements::findMainWindow(*logic); }
};

} // namespace

TEST(SimulatedChannel, HealthStates) {
    SimulatedChannel s;
    EXPECT_EQ(s.channel->healthCheck().detail, "AX connected to Logic Pro");
    EXPECT_TRUE(s.channel->runtime().hasVisibleWindow());
    s.host->tree()->setTrusted(false);
    EXPECT_EQ(s.channel->healthCheck().detail, "Accessibility not trusted — add this process in System Preferences");
    EXPECT_FALSE(s.channel->start());
    s.host->tree()->setTrusted(true);
    s.host->logic()->quit();
    EXPECT_EQ(s.channel->healthCheck().detail, "Logic Pro is not running");
    EXPECT_EQ(s.channel->execute("transport.play", {}), ChannelResult::error("Logic Pro is not running"));
    EXPECT_TRUE(s.channel->start()) << "starting while Logic Pro is closed succeeds";
}

TEST(SimulatedChannel, PopulationStableWhenIdleUnstableWhenATrackIsAdded) {
    SimulatedChannel s;
    const auto window = s.window();
    SessionPopulationObservation::Request request{Scope::wholeProject, {SessionPopulationObservation::Domain::tracks}};
    auto held = Ch::readPopulationSurface(window, {}, *s.channel, *s.logic, true, nullptr, {}, false, request.scope,
                                          request.domains);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->headers) << "the simulated track rail is read";
    ASSERT_TRUE(held->tracks);
    EXPECT_EQ(held->headers->size(), held->tracks->size());
    auto snapshot = [&] {
        std::vector<AXMixerInputSlotBinding> registry;
        std::vector<AXMixerStripBinding::Binding> conflicts;
        return Ch::readPopulationSnapshot(false, {}, *s.channel, *s.logic, true, nullptr, {}, false, request, window,
                                          registry, conflicts, *held, std::nullopt, std::nullopt, 0, {});
    };
    auto idle = snapshot();
    ASSERT_TRUE(idle);
    EXPECT_TRUE(idle->stable);
    EXPECT_FALSE(idle->presentationBinding) << "no validated project path, no presentation binding";

    s.host->logic()->mutate([](simlogic::Model& m) {
        simlogic::Track t;
        t.name = "Added";
        m.tracks.push_back(t);
    });
    auto moved = snapshot();
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->stable);
}

// The surface read is one look at the main window: a reader is answered what an earlier one read of an
// element (the first touch reads the common attributes in one call, which also serves the census), and
// a proof that reads a value twice to see it hold still reads it twice.
TEST(SimulatedChannel, OneSurfaceReadSharesItsReadsBetweenReaders) {
    SimulatedChannel s;
    s.host->logic()->mutate([](simlogic::Model& m) {
        m.windows.mixer = true;
        for (auto& t : m.tracks) {
            t.hidden = false;
            t.stackOpen = true; // every row shown, so that the single-page proof runs to its end
        }
        m.ui.hiddenTracksShown = true;
    });
    s.host->setTestRecording(true);
    const auto window = s.window();
    s.host->tree()->resetCalls();
    auto read = Ch::readPopulationSurface(window, {}, *s.channel, *s.logic, true, nullptr, {}, true,
                                          Scope::wholeProject,
                                          {SessionPopulationObservation::Domain::tracks,
                                           SessionPopulationObservation::Domain::strips,
                                           SessionPopulationObservation::Domain::routing});
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->strips);
    ASSERT_FALSE(read->strips->empty());
    ASSERT_TRUE(read->tracks);
    // The window and what it holds (the locale and host read goes through the channel's own runtime).
    std::set<std::uint64_t> shown;
    std::vector<AXElement> pending{window};
    while (!pending.empty()) {
        auto e = pending.back();
        pending.pop_back();
        if (!shown.insert(e.serial()).second) continue;
        for (const auto& child : s.host->tree()->childrenOf(e)) pending.push_back(child);
    }
    // Every element's common attributes are read in one call, once: the census's batches come from
    // the look, which read them at each element's first touch by the track header walk.
    // (The look over controls asks for their own attributes in that call too.)
    const std::string common = "AXRole,AXIdentifier,AXDescription,AXTitle,AXChildren";
    std::map<std::uint64_t, int> batched;
    for (const auto& call : s.host->tree()->calls())
        if (call.call == platform::AXCall::copyMultipleAttributeValues && call.name.starts_with(common) &&
            shown.contains(call.element.serial()))
            ++batched[call.element.serial()];
    EXPECT_GT(batched.size(), read->strips->size() * 4);
    for (const auto& [element, times] : batched) EXPECT_EQ(times, 1) << "element " << element;
    // What a rule reads again still reaches the interface: the strip name text (read twice and compared
    // byte for byte), the title read again before the chooser test, the census's children after a help
    // read, and the frames the single-page proof reads twice.
    // Reads of an attribute, alone or in a multi-attribute read.
    auto single = [&](const AXElement& e, const std::string& name) {
        std::size_t n = 0;
        for (const auto& call : s.host->tree()->calls()) {
            if (!(call.element == e)) continue;
            if (call.call == platform::AXCall::copyAttributeValue && call.name == name) ++n;
            if (call.call == platform::AXCall::copyMultipleAttributeValues &&
                ("," + call.name + ",").find("," + name + ",") != std::string::npos)
                ++n;
        }
        return n;
    };
    const auto& first = (*read->strips)[0];
    ASSERT_TRUE(first.typeLabelBinding);
    EXPECT_GE(single(first.typeLabelBinding->control, "AXValue"), 2u);
    EXPECT_GE(single(window, "AXTitle"), 2u);
    ASSERT_TRUE(read->mixer);
    EXPECT_GE(single(*read->mixer, "AXChildren"), 2u);
    ASSERT_TRUE(read->singlePageEnd);
    EXPECT_GE(s.host->tree()->callCount(platform::AXCall::copyMultipleAttributeValues, read->singlePageEnd->headerScroll,
                                        "AXPosition,AXSize"),
              2u);

    // And the selected-track proof's second read of the rail's selection.
    s.host->tree()->resetCalls();
    auto selection = Ch::readPopulationSurface(window, {}, *s.channel, *s.logic, true, nullptr, {}, false,
                                               Scope::selection, {SessionPopulationObservation::Domain::tracks});
    ASSERT_TRUE(selection);
    ASSERT_TRUE(selection->selectedTracks);
    EXPECT_GE(single(selection->selectedTracks->rail, "AXSelectedChildren"), 2u);
}

TEST(SimulatedChannel, SinglePageProofUntilRowsExceedTheViewport) {
    SimulatedChannel s;
    s.host->logic()->mutate([](simlogic::Model& m) {
        for (auto& t : m.tracks) {
            t.hidden = false;
            t.stackOpen = true; // a collapsed stack hides rows, so no single-page claim
        }
        m.ui.hiddenTracksShown = true;
    });
    auto read = [&] {
        return Ch::readPopulationSurface(s.window(), {}, *s.channel, *s.logic, true, nullptr, {}, false,
                                         Scope::wholeProject, {SessionPopulationObservation::Domain::tracks});
    };
    auto few = read();
    ASSERT_TRUE(few);
    ASSERT_TRUE(few->hiddenView) << "the Show/Hide Hidden Tracks control is proven";
    EXPECT_TRUE(few->singlePageEnd) << "every row of the demo scene is shown";
    s.host->logic()->mutate([](simlogic::Model& m) {
        for (int i = 0; i < 60; ++i) {
            simlogic::Track t;
            t.name = "Extra " + std::to_string(i);
            m.tracks.push_back(t);
        }
    });
    auto many = read();
    ASSERT_TRUE(many);
    EXPECT_FALSE(many->singlePageEnd);
}
