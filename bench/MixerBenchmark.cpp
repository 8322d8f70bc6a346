// Times the Mixer lookups and the census walk on a simulated Logic Pro with a 200-strip Mixer, and
// counts the Accessibility calls and examined elements to show the walk's 4096-node budget holds
// (also on a Mixer that is larger than the budget: LARGE strips, 1000 by default). Prints one line per
// measurement; a walk past the budget, or a Mixer without its main window, ends the run with a failure
// status.
//
//   corvane-mixer-bench [STRIPS] [ROUNDS] [LARGE]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Mixer/AXLogicProElements+Mixer.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
namespace E = AXLogicProElements;

namespace {

// The demo scene supplies everything except the tracks, which are replaced by `strips` plain ones.
// The ids are assigned last, once the new tracks are in the model.
simlogic::Model sceneWith(int strips, simlogic::MixerAreaForm form) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    for (int i = 0; i < strips; ++i) {
        simlogic::Track t;
        t.name = "Track " + std::to_string(i + 1);
        m.tracks.push_back(t);
    }
    m.windows.mixer = true;
    m.mixer.area = form;
    m.assignIds();
    return m;
}

// Means over the rounds of one measurement. The call count is an integer quotient, so a remainder
// is dropped: 50 calls in 20 rounds are reported as 2.
struct Measure {
    double microsPerRound = 0;
    std::size_t callsPerRound = 0;
};

// Resets the tree's call counter and then runs `body` for all rounds under one clock span, so
// neither earlier lookups nor an earlier measurement leak into the result. Whatever `body` returns
// is lost; a caller that needs it must store it through a capture.
Measure time(platform::AXElementTree& tree, int rounds, const std::function<void()>& body) {
    tree.resetCalls();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        body();
    auto elapsed =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return {elapsed / rounds, tree.totalCalls() / static_cast<std::size_t>(rounds)};
}

} // namespace

// Runs both Mixer forms with both strip counts, and prints four lines for each pair: a plain
// census, a strict census, the group lookup and the fader lookup. That makes 16 measurement lines
// in a full run. A missing main window stops at once with status 1, while a walk past the budget
// lets the remaining measurements finish and gives status 2 at the end.
int main(int argc, char** argv) {
    const int strips = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const int large = argc > 3 ? std::atoi(argv[3]) : 1000;
    std::printf("mixer benchmark: %d strips (and %d), %d rounds\n", strips, large, rounds);
    // Can only go from true to false, so a single walk past the budget decides the final status
    // even if later ones stay within it.
    bool budgetHeld = true;
    for (auto form : {simlogic::MixerAreaForm::identifiedGroup, simlogic::MixerAreaForm::labelled}) {
        const char* name = form == simlogic::MixerAreaForm::labelled ? "labelled" : "identified";
        for (int count : {strips, large}) {
            // Each combination gets its own host, so the element tree and its call counts start
            // anew for every form and strip count.
            simlogic::SimulatedHost host(sceneWith(count, form));
            auto h = host.logic();
            auto logic = E::Runtime::make([h]() -> std::optional<std::int32_t> { return h->pid(); },
                                          AXHelpers::Runtime::live(host.accessibility()));
            // Found once, outside the timed bodies, so the census and group figures leave out the
            // cost of finding the window.
            auto window = E::findMainWindow(logic);
            if (!window) {
                std::printf("no main window on the %s Mixer of %d strips\n", name, count);
                return 1;
            }
            auto& tree = *host.tree();
            for (bool strict : {false, true}) {
                // Declared outside the lambda because time() drops the body's result. It keeps the
                // walk of the last round that returned one, and stays default-constructed if none
                // did.
                E::MixerCensusWalk last;
                auto census = time(tree, rounds, [&] {
                    auto w =
                        E::runMixerCensus(*window, logic.ax, strict,
                                          E::MixerCensusInstance::make(E::MixerCensusInstance::Kind::plain));
                    if (w)
                        last = *w;
                });
                // Checked once per mode, after the timing, on the kept walk, so the comparison
                // adds nothing to the measured time.
                budgetHeld = budgetHeld && last.examined <= E::kMixerCensusBudget;
                std::printf(
                    "census %-10s %4d strips %-6s %9.1f us  %6zu AX calls  %4d examined  incomplete=%d "
                    "found=%d\n",
                    name, count, strict ? "strict" : "plain", census.microsPerRound, census.callsPerRound,
                    last.examined, last.incomplete,
                    E::chooseMixerArea(last, strict).kind == E::MixerAreaLookup::Kind::found);
            }
            auto lookup = time(tree, rounds, [&] { E::findMixerGroup(*window, logic.ax, false); });
            std::printf("findMixerGroup %-10s %4d strips %9.1f us  %6zu AX calls\n", name, count,
                        lookup.microsPerRound, lookup.callsPerRound);
            // Strip indexes start at 0, so `count - 1` is the last strip: 199 for a Mixer of 200.
            // This lookup takes the runtime, not the window found above.
            auto last = time(tree, rounds, [&] { E::volumeFaderOfStrip(count - 1, logic); });
            std::printf("volumeFaderOfStrip(last) %-10s %4d strips %9.1f us  %6zu AX calls\n", name, count,
                        last.microsPerRound, last.callsPerRound);
        }
    }
    std::printf("budget held: %s\n", budgetHeld ? "yes" : "NO");
    return budgetHeld ? 0 : 2;
}
