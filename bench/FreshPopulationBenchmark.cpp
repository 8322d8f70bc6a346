// Times a passive fresh population read (tracks and strips, no navigation) on a simulated Logic Pro
// showing N tracks with their N Mixer strips, and counts the Accessibility calls it makes. Prints one
// line per round; a read that fails ends the run with status 1.
//
//   corvane-fresh-population-bench [TRACKS] [ROUNDS]
//
// Each round runs inside a request bound as the server binds a navigating read's: the mutation gate's
// lease held, and a deadline (the read checks both at every step, and stops when nothing is bound).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/LogicMutationGate.hpp"
#include "Corvane/Core/Tracing/OperationTraceContext.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
namespace SPO = SessionPopulationObservation;

namespace {

std::string readErrorText(const SPO::PopulationReadError& error) {
    std::string text = error.message;
    if (error.acquisition)
        text += std::string(text.empty() ? "(" : " (") + SPO::acquisitionErrorName(*error.acquisition) + ")";
    return text;
}

std::string failureText(const AccessibilityChannel::FreshPopulationFailure& failure) {
    if (const auto* refusal = std::get_if<SPO::PopulationReadError>(&failure)) return readErrorText(*refusal);
    const auto& cause = std::get<SPO::NavigationAcquisitionError>(failure).cause;
    if (const auto* acquisition = std::get_if<SPO::AcquisitionError>(&cause))
        return SPO::acquisitionErrorName(*acquisition);
    return readErrorText(std::get<SPO::PopulationReadError>(cause));
}

} // namespace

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
    auto gate = std::make_shared<LogicMutationGate>();
    for (int i = 0; i < rounds; ++i) {
        auto lease =
            gate->tryAcquire("bench.fresh_population", gate->now(), LogicMutationGate::ReclaimPolicy::automatic);
        if (!lease) {
            std::printf("round %d: the mutation gate was not free\n", i + 1);
            return 1;
        }
        OperationTraceContext::Fields fields;
        fields.mutationGateAcquired = true;
        fields.ownsGate = [gate, epoch = lease->epoch] { return gate->isHolder(epoch); };
        fields.deadline = gate->now() + std::chrono::minutes(10);
        OperationTraceContext::Binding request(OperationTraceContext::make(std::move(fields)));
        host.tree()->resetCalls();
        AccessibilityChannel::FreshPopulationRead read;
        read.request.domains = {SPO::Domain::tracks, SPO::Domain::strips};
        const auto start = std::chrono::steady_clock::now();
        auto population = channel.readFreshPopulation(read);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        gate->release(lease->epoch);
        if (!population) {
            std::printf("round %d: the read failed: %s\n", i + 1, failureText(population.error()).c_str());
            return 1;
        }
        std::printf("round %d: %.1f ms, %zu Accessibility calls, %zu tracks, %zu strips, stable %s\n", i + 1, ms,
                    host.tree()->totalCalls(), population->tracks ? population->tracks->size() : 0,
                    population->strips ? population->strips->size() : 0, population->stable ? "yes" : "no");
    }
    return 0;
}
