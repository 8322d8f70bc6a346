// Times one census capture over a state cache of a few hundred tracks and Mixer strips (references
// issued by a real target registry), the report built from it, and its compact encoding. Prints one
// line per measurement, each the mean of ROUNDS runs.
//
//   corvane-population-report-bench [TRACKS] [ROUNDS]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Corvane/State/SessionPopulationReport.hpp"
#include "Corvane/State/StateCache.hpp"
#include "Corvane/State/TargetRegistry.hpp"
#include "Platform/AX/AXElementTree.hpp"

using namespace corvane;
namespace SPO = SessionPopulationObservation;
using Clock = std::chrono::steady_clock;

namespace {

// TRACKS tracks, each with a bound Mixer strip reading its own output bus, input slot and two sends.
void benchFill(StateCache& cache, platform::AXElementTree& tree, int tracks) {
    // The same project appears here as a file URL and below as a plain path in `project.filePath`;
    // change the two together.
    const std::string document = "file:///Users/bench/Big.logicx";
    auto window = tree.createElement(7, "AXWindow");
    auto mixer = tree.createElement(7, "AXGroup");
    std::vector<TrackState> rows;
    std::vector<ChannelStripState> strips;
    // Track and strip are made in the same pass, with `trackIndex` equal to the track's id and the
    // same name, so row t of one list belongs to row t of the other.
    for (int t = 0; t < tracks; ++t) {
        TrackState track;
        track.id = t;
        track.name = "Track " + std::to_string(t);
        track.isStackHeader = false;
        track.selectionReadback = t % 2 == 0;
        rows.push_back(track);
        ChannelStripState strip;
        strip.trackIndex = t;
        strip.name = track.name;
        // The strips share one window and one Mixer element, but each has a group element of its
        // own, which keeps their bindings distinct.
        strip.physicalBinding = AXMixerStripBinding::Binding{window, mixer, tree.createElement(7, "AXGroup"), document};
        // The bus number wraps after 64 tracks: tracks 0 and 64 both read "Bus 1", and track 63
        // reads "Bus 64". The sends below use buses 65 and 66, so no send names a bus that is also
        // an output.
        strip.output = "Bus " + std::to_string(1 + t % 64);
        strip.input = "Input 1";
        strip.inputObservation = InputSlotObservation{InputSlotObservation::State::observedSource, "Input 1"};
        std::vector<SendSlotObservation> sends(2);
        for (int s = 0; s < 2; ++s) {
            sends[s].ordinal = s;
            sends[s].state = SendSlotState::occupiedUnknownDestination;
            sends[s].levelRaw = 0.5;
            sends[s].destinationDisplay = "Bus " + std::to_string(65 + s);
        }
        strip.sendSlots = sends;
        strips.push_back(strip);
    }
    const auto now = std::chrono::system_clock::now();
    // Project, tracks and strips are written in one isolated call, and both lists carry the same
    // fetch time, so the cache receives them as one consistent state.
    cache.isolated([&](StateCache::Isolated& c) {
        c.project.name = "Big";
        c.project.filePath = "/Users/bench/Big.logicx";
        c.tracks = rows;
        c.tracksFetchedAt = now;
        c.channelStrips = strips;
        c.mixerFetchedAt = now;
    });
}

// One clock span covers the whole loop, so the clock is read twice in total and not around each
// step. The result is a mean; the spread between rounds is not visible.
template <class Step> double benchMeanMicroseconds(int rounds, Step&& step) {
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) step();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

} // namespace

// Capture, report and encoding are each run once untimed first. Those results supply the sizes in
// the first line and the fixed inputs for the timed steps.
int main(int argc, char** argv) {
    const int tracks = argc > 1 ? std::atoi(argv[1]) : 400;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 50;
    auto cache = StateCache::makeDefault([] { return Clock::now(); });
    platform::AXElementTree tree;
    benchFill(*cache, tree, tracks);
    TargetRegistry registry;
    SPO::Request request;
    request.domains = {SPO::Domain::tracks, SPO::Domain::strips, SPO::Domain::associations, SPO::Domain::hierarchy,
                       SPO::Domain::routing};
    // Holds the cache and the registry by reference, so all captures share one registry. The
    // untimed call below uses it first; the timed captures therefore start with a registry that
    // has already served these strips.
    auto take = [&] {
        return SPO::capture(*cache, &registry, LogicProjectFileReader::Runtime::inert(), std::nullopt, {},
                            std::nullopt, [] { return false; });
    };
    auto capture = take();
    // Without Mixer references the timings would not cover the work named in the printed
    // "references issued" line, so the run stops here.
    if (!capture.mixerReferences) {
        std::fprintf(stderr, "the capture issued no Mixer references\n");
        return 1;
    }
    auto report = SPO::makeReport(request, capture);
    auto text = SPO::encodePopulationReportJSONString(report);
    if (!text) {
        std::fprintf(stderr, "encoding failed: %s\n", text.error().c_str());
        return 1;
    }
    // `tracks` is printed for both counts because benchFill() makes exactly one strip per track.
    std::printf("tracks %d, strips %d, report %zu bytes, routing nodes %zu\n", tracks, tracks, text->size(),
                report.routing ? report.routing->nodes.size() : 0u);
    std::printf("capture (references issued): %.1f us\n", benchMeanMicroseconds(rounds, [&] { take(); }));
    // Reuses the one capture made above, so the figure holds the cost of building the report
    // alone; the encoding step likewise reuses the finished report.
    std::printf("report: %.1f us\n", benchMeanMicroseconds(rounds, [&] { (void)SPO::makeReport(request, capture); }));
    std::printf("encoding: %.1f us\n",
                benchMeanMicroseconds(rounds, [&] { (void)SPO::encodePopulationReportJSONString(report); }));
    return 0;
}
