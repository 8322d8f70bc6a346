// Times a passive fresh population read (tracks and strips, no navigation) on a simulated Logic Pro
// showing N tracks with their N Mixer strips, and counts the Accessibility calls it makes. Prints one
// line per round.
//
//   corvane-fresh-population-bench [TRACKS] [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;

int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    auto m = simlogic::demoScene();
    m.tracks.clear();
    for (int i = 0; i < tracks; ++i) {
        simlogic::Track t;
        t.name = "Track " + std::to_string(i + 1);
        m.tracks.push_back(t);
    }
    m.windows.mixer = true;
    m.assignIds();
    simlogic::SimulatedHost host(m);
    auto h = host.logic();
    auto logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
        [h]() -> std::optional<std::int32_t> { return h->pid(); }, AXHelpers::Runtime::live(host.accessibility())));
    AccessibilityChannel::Runtime::LiveInputs in;
    in.accessibility = host.accessibility();
    in.events = host.events();
    in.windowList = host.windowList();
    in.logicRuntime = logic;
    AccessibilityChannel channel(AccessibilityChannel::Runtime::live(in));
    std::printf("fresh population benchmark: %d tracks and strips, %d rounds\n", tracks, rounds);
    for (int i = 0; i < rounds; ++i) {
        host.tree()->resetCalls();
        AccessibilityChannel::FreshPopulationRead read;
        read.request.domains = {SessionPopulationObservation::Domain::tracks, SessionPopulationObservation::Domain::strips};
        const auto start = std::chrono::steady_clock::now();
        auto population = channel.readFreshPopulation(read);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!population) {
            std::printf("round %d: the read failed\n", i + 1);
            return 1;
        }
        std::printf("round %d: %.1f ms, %zu Accessibility calls, %zu tracks, %zu strips, stable %s\n", i + 1, ms,
                    host.tree()->totalCalls(), population->tracks ? population->tracks->size() : 0,
                    population->strips ? population->strips->size() : 0, population->stable ? "yes" : "no");
    }
    return 0;
}
