// The idle poller's Accessibility calls through `corvane-harness serve --events-out`, on a 3-strip and a
// 27-strip session shaped like a real one (inserts, sends, auxes on buses; a stack and a hidden track in
// the larger one): the calls its loop thread makes over whole passes, nothing else touching Logic Pro,
// stay within a bound per second of the 3-second period.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"


namespace corvane::test {
namespace {

namespace fs = std::filesystem;

constexpr double kPollPeriodSeconds = 3.0;
constexpr const char* kPollerThread = "corvane.poller";

// "Gtr" on Bus 2 with two inserts, "Aux 2" and "Aux 5" reading their buses (Aux 5 sends to Bus 1);
// from 11 strips a stack "Strings" with "Violins" and a hidden "Guide"; then audio tracks with a send
// and an insert each up to `strips`.
json sessionScene(const fs::path& home, int strips) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}},
                   {{"name", "Aux 2"}, {"type", "aux"}},
                   {{"name", "Aux 5"}, {"type", "aux"}}};
    json mixer = {{{"track", "Gtr"},
                   {"input", ""},
                   {"output", "Bus 2"},
                   {"inserts", {{{"name", "Compressor"}}, {{"name", "Channel EQ"}}}}},
                  {{"track", "Aux 2"}, {"input", "Bus 2"}},
                  {{"track", "Aux 5"},
                   {"input", "Bus 5"},
                   {"sends", {{{"destination", "Bus 1"}, {"level", 0}, {"mode", "post_fader"}}}}}};
    if (strips >= 11) {
        tracks.push_back({{"name", "Strings"}, {"type", "stack"}});
        tracks.push_back({{"name", "Violins"}, {"type", "software_instrument"}, {"stack", "Strings"}});
        tracks.push_back({{"name", "Guide"}, {"type", "audio"}, {"hidden", true}});
    }
    for (int i = static_cast<int>(tracks.size()); i < strips; ++i) {
        const std::string name = "Track " + std::to_string(i + 1);
        tracks.push_back({{"name", name}, {"type", "audio"}});
        mixer.push_back({{"track", name},
                         {"output", "Stereo Output"},
                         {"sends", {{{"destination", "Bus 1"}, {"level", 10}}}},
                         {"inserts", {{{"name", "Gain"}}}}});
    }
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks.size() << "</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", package.string()}}},
            {"tracks", tracks},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"strips", mixer}}}};
}

// The harness's counts, written afresh on each SIGUSR1.
class CountedServe : public Serve {
  public:
    CountedServe(const fs::path& home, const json& scene)
        : Serve(home, {}, writeServeScene(home, scene), privateServeRuntime(home), false, true) {}

    // The counts of a snapshot written after this call (an empty value when none came).
    json counts() { return countsSnapshot(++snapshots_); }
    // The first snapshot that counts at least `passes` loop passes.
    json countsAfterPasses(std::uint64_t passes) {
        json document;
        const bool reached = awaitState([&] {
            document = counts();
            return document.is_object() && document.value("poll_passes", std::uint64_t{0}) >= passes;
        });
        return reached ? document : json();
    }

  private:
    int snapshots_ = 0;
};

std::size_t pollerCalls(const json& counts) {
    return counts.value("ax_calls_by_thread", json::object()).value(kPollerThread, std::size_t{0});
}

struct Row {
    int strips;
    // Calls per second of the poll period.
    double bound;
};

// A pass reads, as the section polls ask, the window and dialog state, the project, every track
// header, the control bar and every Mixer strip (the markers on every fifth pass). With each attribute
// of an element asked once per section read, and the five a walk reads of every element in one
// multiple-attribute read, what is left is the floor of those reads (3 strips, 27 strips, a pass):
// - the AXHelp reads, once per element of each header and each strip: 82 and 731;
// - the keyboard focus (two calls), which the type classification and the help-read guard ask before
//   each of those, and the track and strip reads between headers and strips; a question asked again
//   with nothing read in between is answered from the last look: 91 and 763 asks;
// - the header, control-bar and Mixer-area lookups, each a walk of the whole main window (the Mixer
//   area has no identifier here, so its lookup proves there is none before its census; the control
//   bar must be the window's only one): 116 and 728 elements, three times;
// - the other attributes the header, slider, slot and frame readers read: the rest.
// That is 828 calls a pass at 3 strips and 6,267 at 27 (276 and 2,089 a second); the bounds sit just
// above. Each header's help texts read afresh by each of its finders, with a fresh focus look before
// each, adds about 120 calls a pass at 3 strips and 1,060 at 27; a strip read whose finders each walk
// the strip again adds about 1,800 and 15,000.
TEST(StatePollerCallBoundsServe, TheIdlePollerStaysWithinItsCallsPerSecond) {
    for (const auto& row : {Row{3, 310}, Row{27, 2360}}) {
        SCOPED_TRACE(row.strips);
        testing::TempDirectory home;
        CountedServe serve(home.path(), sessionScene(home.path(), row.strips));
        ASSERT_TRUE(serve.settled());
        // From the end of a pass to the end of three more: whole passes only. A pass is counted when it
        // ends and the next begins 3 seconds later, so the snapshot that first shows a new count is
        // taken between two passes, however slowly the machine runs them.
        const json seen = serve.counts();
        ASSERT_TRUE(seen.is_object()) << "the harness wrote no counts";
        const json first = serve.countsAfterPasses(seen.value("poll_passes", std::uint64_t{0}) + 1);
        ASSERT_TRUE(first.is_object()) << "no pass was counted";
        const auto from = first["poll_passes"].get<std::uint64_t>();
        const json last = serve.countsAfterPasses(from + 3);
        ASSERT_TRUE(last.is_object()) << "the loop stopped passing";
        EXPECT_EQ(last["presses"], first["presses"]) << "the idle poller presses nothing";
        const auto passes = last["poll_passes"].get<std::uint64_t>() - from;
        const auto calls = pollerCalls(last) - pollerCalls(first);
        ASSERT_GT(calls, 0u) << "the poller's thread is counted";
        const double perSecond = static_cast<double>(calls) / (static_cast<double>(passes) * kPollPeriodSeconds);
        EXPECT_LE(perSecond, row.bound) << calls << " calls over " << passes << " passes";
        serve.finish();
    }
}

} // namespace
} // namespace corvane::test
