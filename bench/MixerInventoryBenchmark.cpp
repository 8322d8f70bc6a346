// Times "mixer.get_state" on a simulated Logic Pro whose Mixer shows 200 strips, each with two
// inserts and an assigned send, and counts the AXHelp reads per element to show that each strip's
// help is read at most once per inventory read. Prints one line per measurement.
//
//   corvane-mixer-inventory-bench [STRIPS] [ROUNDS]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "Corvane/Accessibility/AXHelpers.hpp"
#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "SimulatedLogic/Scene.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

using namespace corvane;
namespace E = AXLogicProElements;

namespace {

// Works in two passes because the slots are keyed by track id: the tracks go in first, assignIds()
// then numbers them, and only after that can each track's inserts and send be stored under `t.id`.
// Filling the slots in the first loop would use ids that were not yet assigned.
simlogic::Model sceneWith(int strips) {
    auto m = simlogic::demoScene();
    m.tracks.clear();
    for (int i = 0; i < strips; ++i) {
        simlogic::Track t;
        t.name = "Track " + std::to_string(i + 1);
        m.tracks.push_back(t);
    }
    m.windows.mixer = true;
    m.assignIds();
    for (const auto& t : m.tracks) {
        simlogic::StripSlots s;
        s.inserts = {{"Channel EQ", false, {}}, {"Compressor", true, {}}};
        s.sends = {simlogic::SimSend{"Bus 1", 90, "-3.0 dB", false}};
        m.mixer.slots[t.id] = s;
    }
    return m;
}

// Every element below `root`, root included.
void collect(platform::AXElementTree& tree, const platform::AXElement& root, std::vector<platform::AXElement>& out) {
    // The parent is added before its children. The vector is appended to and not cleared, so the
    // caller passes an empty one.
    out.push_back(root);
    for (const auto& c : tree.childrenOf(root))
        collect(tree, c, out);
}

} // namespace

// Status 1 means that the Mixer element was not there or a read failed; status 2 means that the
// reads succeeded but some element had its help read more than once in a round.
int main(int argc, char** argv) {
    const int strips = argc > 1 ? std::atoi(argv[1]) : 200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("mixer inventory benchmark: %d strips, %d rounds\n", strips, rounds);
    simlogic::SimulatedHost host(sceneWith(strips));
    host.setTestRecording(true);
    auto h = host.logic();
    auto logic = std::make_shared<E::Runtime>(E::Runtime::make([h]() -> std::optional<std::int32_t> { return h->pid(); },
                                                               AXHelpers::Runtime::live(host.accessibility())));
    AccessibilityChannel::Runtime::LiveInputs in;
    in.accessibility = host.accessibility();
    in.logicRuntime = logic;
    AccessibilityChannel channel(AccessibilityChannel::Runtime::live(in));
    auto& tree = *host.tree();
    auto area = h->element("mixer");
    if (!area)
        return 1;
    std::vector<platform::AXElement> elements;
    // Collected once, before the counter is first reset, so this walk's own calls are not charged
    // to a round. The same element handles then serve as keys for the per-element counts in every
    // round.
    collect(tree, *area, elements);

    std::size_t maxHelpReads = 0, records = 0;
    double total = 0;
    for (int i = 0; i < rounds; ++i) {
        // The reset makes the counts per read. Without it, five rounds with one help read each
        // would add up to 5 for an element and fail the final check.
        tree.resetCalls();
        auto start = std::chrono::steady_clock::now();
        auto result = channel.execute("mixer.get_state", {});
        // The time is taken before the counts are gathered, so looping over the elements does not
        // lengthen the result.
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!result.isSuccess()) {
            std::printf("mixer.get_state failed: %s\n", result.text.c_str());
            return 1;
        }
        records = static_cast<std::size_t>(std::count(result.text.begin(), result.text.end(), '{'));
        // The maximum runs over all elements and all rounds: one element read twice in one round
        // is enough to make it 2.
        for (const auto& e : elements)
            maxHelpReads = std::max(maxHelpReads, tree.callCount(platform::AXCall::copyAttributeValue, e, "AXHelp"));
        std::printf("round %d: %zu AX calls\n", i + 1, tree.totalCalls());
    }
    std::printf("mixer.get_state %d strips: %.1f ms per read, %zu JSON objects, at most %zu AXHelp read(s) per "
                "element\n",
                strips, total / rounds, records, maxHelpReads);
    return maxHelpReads <= 1 ? 0 : 2;
}
