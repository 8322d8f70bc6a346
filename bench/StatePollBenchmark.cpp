// Times the state poller's pass against a large simulated project: 200 tracks, the Marker List open
// with its markers, and a region list in the cache. Reports each kind of pass against the 3-second
// poll period, the Accessibility reads a pass makes, and the bytes of state the cache keeps. Run it
// by hand: corvane-state-bench [tracks] [markers] [regions per track] [passes]. Passes that leave the
// cache without the project's tracks and markers end the run with status 1.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/AccessibilityChannel.hpp"
#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Core/Log.hpp"
#include "Corvane/State/StatePoller.hpp"
#include "SimulatedLogic/SimulatedHost.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace corvane;

// Counts every Accessibility call the reads make, by wrapping the record's closures.
AXHelpers::Runtime counted(AXHelpers::Runtime ax, std::shared_ptr<std::atomic<long>> calls) {
    // Each wrapper copies the old closure into `inner` before `f` is overwritten, since a wrapper
    // that looked up `f` itself would end up calling itself. The shared counter is copied into the
    // wrapper too, so it lives as long as the returned record does. A closure that is empty stays
    // empty, so code that tests for its presence sees no difference.
    auto wrap = [&calls](auto& f) {
        if (!f) return;
        f = [inner = f, calls](auto&&... args) {
            ++*calls;
            return inner(std::forward<decltype(args)>(args)...);
        };
    };
    wrap(ax.attributeValue);
    wrap(ax.attributeIsSettable);
    wrap(ax.children);
    wrap(ax.childCount);
    wrap(ax.actionNames);
    wrap(ax.actionNamesResult);
    wrap(ax.childrenResult);
    wrap(ax.attributeValueResult);
    wrap(ax.attributeValuesResult);
    return ax;
}

// Builds the model with fixed arithmetic on the index and no randomness, so two runs with the same
// counts measure the same project. Only the first track is selected.
simlogic::Model largeProject(int trackCount, int markerCount) {
    simlogic::Model m;
    m.project.name = "Large";
    m.project.path = "/home/user/Music/Large.logicx";
    const simlogic::TrackType types[] = {simlogic::TrackType::audio, simlogic::TrackType::softwareInstrument,
                                         simlogic::TrackType::drummer, simlogic::TrackType::externalMIDI};
    for (int i = 0; i < trackCount; ++i) {
        simlogic::Track t;
        t.name = "Track " + std::to_string(i + 1);
        // The moduli differ so that the attributes fall in varied combinations. For i = 30 the
        // track is a drummer (30 % 4 = 2), not muted (30 % 7 = 2), at volume -6 (30 % 24 = 6) and
        // pan -1 (30 % 9 = 3, minus 4). Over the whole list volume stays within -23 to 0 and pan
        // within -4 to 4.
        t.type = types[i % 4];
        t.mute = i % 7 == 0;
        t.volume = -static_cast<double>(i % 24);
        t.pan = (i % 9) - 4;
        m.tracks.push_back(t);
    }
    m.tracks.front().selected = true;
    for (int i = 0; i < markerCount; ++i)
        m.markers.push_back({"Marker " + std::to_string(i + 1), std::to_string(1 + 4 * i) + ".1.1.1", false});
    m.windows.markerList = true;
    m.assignIds();
    return m;
}

// Times in milliseconds. The zero defaults are what a kind of pass that never ran prints.
struct Stats {
    double mean = 0, median = 0, max = 0;
};

// Takes the samples by value, so sorting leaves the caller's list in the order the passes ran.
// With an even count the median is the upper of the two middle values: four samples give index 2,
// the third smallest.
Stats stats(std::vector<double> v) {
    Stats s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.mean = std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
    s.median = v[v.size() / 2];
    s.max = v.back();
    return s;
}

// dump() without arguments writes compact JSON with no indentation, so the size is that of the
// bare encoding in bytes.
std::size_t encodedBytes(const nlohmann::json& j) { return j.dump().size(); }

} // namespace

int main(int argc, char** argv) {
    const int trackCount = argc > 1 ? std::atoi(argv[1]) : 200;
    const int markerCount = argc > 2 ? std::atoi(argv[2]) : 50;
    const int regionsPerTrack = argc > 3 ? std::atoi(argv[3]) : 4;
    const int passes = argc > 4 ? std::atoi(argv[4]) : 20;
    Log::overrideConfigurationForTesting(3, false); // errors only: the bench times the pass, not the log

    auto host = std::make_shared<simlogic::SimulatedHost>(largeProject(trackCount, markerCount));
    // The counter is never reset. Every figure printed from it is a difference between a reading
    // before and one after the work.
    auto calls = std::make_shared<std::atomic<long>>(0);
    // Only calls made through this wrapped record are counted. The poller and the channel are both
    // given `logic`, so what either reads through it lands in the same counter. The pid closure
    // holds its own reference to the host and keeps it alive.
    auto logic = std::make_shared<AXLogicProElements::Runtime>(AXLogicProElements::Runtime::make(
        [host]() -> std::optional<std::int32_t> { return host->logic()->pid(); },
        counted(AXHelpers::Runtime::live(host->accessibility()), calls)));
    AccessibilityChannel::Runtime::LiveInputs inputs;
    inputs.accessibility = host->accessibility();
    inputs.events = host->events();
    inputs.windowList = host->windowList();
    inputs.logicRuntime = logic;
    // Pauses requested through this closure return at once, so the timings hold work and not
    // waiting.
    inputs.sleepMicros = [](std::uint32_t) {};
    auto channel = std::make_shared<AccessibilityChannel>(AccessibilityChannel::Runtime::live(inputs));
    auto cache = StateCache::makeDefault([] { return Clock::now(); });
    StatePoller poller(channel, cache,
                       StatePoller::Runtime::over(logic, channel->runtime().hasVisibleWindow,
                                                  LogicProjectFileReader::Runtime::inert()),
                       [](const auto&, const auto&) { return true; });

    // Regions come from the region reads, not from the poll; the cache keeps them all the same.
    cache->isolated([&](StateCache::Isolated& c) {
        // Each region starts where the one before it ends: on every track they run 1 to 9, 9 to
        // 17, 17 to 25 and 25 to 33 with the default four. The defaults make 800 regions in all.
        std::vector<RegionState> regions;
        for (int t = 0; t < trackCount; ++t)
            for (int r = 0; r < regionsPerTrack; ++r)
                regions.push_back(RegionState::fromRegionInfo(
                    {"Region " + std::to_string(r + 1), t, 1 + 8 * r, 9 + 8 * r, "audio", std::nullopt}));
        c.updateRegions(regions, true, c.currentProjectIdentity());
    });

    // Returns the elapsed milliseconds and hands the number of Accessibility calls back through
    // `callCount`.
    auto timePass = [&](bool yielding, long& callCount) {
        const long before = calls->load();
        const auto start = Clock::now();
        if (yielding)
            poller.pollOnce();
        else
            poller.runCoalescedCycle(false);
        callCount = calls->load() - before;
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };

    long firstCalls = 0;
    // Timed apart and kept out of both averages, because this pass starts from a cache that has
    // been given nothing but regions.
    const double first = timePass(true, firstCalls); // the first pass also reads the Marker List
    std::vector<double> plain, withMarkers;
    long plainCalls = 0, markerCalls = 0;
    for (int i = 0; i < passes; ++i) {
        long c = 0;
        // The tick is read before the pass, because the test below uses it to tell which kind of
        // pass is about to run. If the period were 5, a tick of 4 would file the pass under the
        // marker reads and a tick of 3 under the plain ones. The call counts are those of the last
        // pass of each kind, not averages.
        const int tickBefore = poller.fields().markerPollTick;
        const double ms = timePass(true, c);
        if (tickBefore + 1 >= StatePoller::markerPollPeriod) {
            withMarkers.push_back(ms);
            markerCalls = c;
        } else {
            plain.push_back(ms);
            plainCalls = c;
        }
    }

    const auto tracks = cache->isolated([](StateCache::Isolated& c) { return c.tracks.size(); });
    const auto markers = cache->isolated([](StateCache::Isolated& c) { return c.markers.size(); });
    // A vector of pairs, not a map, so the sections print in the order they are added here.
    const auto sizes = cache->isolated([](StateCache::Isolated& c) {
        std::vector<std::pair<std::string, std::size_t>> out;
        out.emplace_back("project", encodedBytes(toJSON(c.project)));
        out.emplace_back("transport", encodedBytes(toJSON(c.transport)));
        out.emplace_back("tracks", encodedBytes(toJSONArray(c.tracks)));
        out.emplace_back("mixer", encodedBytes(toJSONArray(c.channelStrips)));
        out.emplace_back("markers", encodedBytes(toJSONArray(c.markers)));
        out.emplace_back("regions", encodedBytes(toJSONArray(c.regions)));
        return out;
    });
    // What the records occupy in memory: the records themselves and the text they own.
    const auto memory = cache->isolated([](StateCache::Isolated& c) {
        std::size_t bytes = sizeof(StateCache::Isolated);
        // Text of up to 15 characters usually sits inside the string object, which sizeof has
        // already counted, so it adds nothing. Longer text has its own allocation: a capacity of
        // 30 adds 31 bytes, the last for the terminator.
        auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
        for (const auto& t : c.tracks) bytes += sizeof(TrackState) + text(t.name);
        for (const auto& m : c.markers) bytes += sizeof(MarkerState) + text(m.name) + text(m.position);
        for (const auto& r : c.regions)
            bytes += sizeof(RegionState) + text(r.id) + text(r.name) + text(r.startPosition) + text(r.endPosition) +
                     text(r.length);
        bytes += c.channelStrips.size() * sizeof(ChannelStripState);
        return bytes;
    });

    // Where a pass's reads go: each read of the channel on its own.
    auto readCost = [&](const char* what, const std::function<void()>& read) {
        // The time is taken before printf runs, so console output is not part of it. These reads
        // come after the passes and after the cache has been measured, so they cannot alter those
        // figures.
        const long before = calls->load();
        const auto start = Clock::now();
        read();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("  %-28s %8.2f ms  %6ld AX calls\n", what, ms, calls->load() - before);
    };
    std::printf("the reads of one pass:\n");
    readCost("window list (visible window)", [&] { channel->runtime().hasVisibleWindow(); });
    readCost("project.get_info", [&] { channel->execute("project.get_info", {}); });
    readCost("track list (direct read)", [&] { channel->runtime().trackStates(); });
    readCost("transport.get_state", [&] { channel->execute("transport.get_state", {}); });
    readCost("nav.get_markers", [&] { channel->execute("nav.get_markers", {}); });
    readCost("keyboard focus", [&] { AccessibilityChannel::readLogicKeyboardFocus(*logic); });

    const auto p = stats(plain), m = stats(withMarkers);
    // In milliseconds, like the samples, so a mean of 30 ms prints as 1.000% of the period.
    const double period = 3000.0;
    std::printf("state poll benchmark: %d tracks, %d markers, %d regions (%d per track), %d passes\n", trackCount,
                markerCount, trackCount * regionsPerTrack, regionsPerTrack, passes);
    std::printf("cache after the passes: %zu tracks, %zu markers\n", tracks, markers);
    std::printf("first pass (with markers):  %8.2f ms  %6.3f%% of the 3 s period  %ld AX calls\n", first,
                100 * first / period, firstCalls);
    std::printf("pass without markers:       mean %8.2f ms  median %8.2f  max %8.2f  %6.3f%% of the period  %ld AX calls\n",
                p.mean, p.median, p.max, 100 * p.mean / period, plainCalls);
    std::printf("pass with the marker read:  mean %8.2f ms  median %8.2f  max %8.2f  %6.3f%% of the period  %ld AX calls\n",
                m.mean, m.median, m.max, 100 * m.mean / period, markerCalls);
    std::size_t total = 0;
    std::printf("state kept, as JSON:");
    for (const auto& [section, bytes] : sizes) {
        std::printf(" %s %zu B;", section.c_str(), bytes);
        total += bytes;
    }
    std::printf(" total %zu B\n", total);
    std::printf("state kept, in memory (records and their text): about %zu B\n", memory);
    // Checked last, so a failing run still prints its measurements. The counts must match exactly;
    // surplus tracks or markers fail the run as well.
    if (tracks != static_cast<std::size_t>(trackCount) || markers != static_cast<std::size_t>(markerCount)) {
        std::printf("the passes failed: the cache holds %zu of %d tracks and %zu of %d markers\n", tracks, trackCount,
                    markers, markerCount);
        return 1;
    }
    return 0;
}
