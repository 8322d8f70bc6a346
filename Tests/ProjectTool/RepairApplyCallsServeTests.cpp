// The Accessibility calls of an approved repair that moves Gtr's output from Bus 2 to Bus 5, through
// the built test executable with the mutation saga on, on a session of 3 strips and on one with 24 more
// audio tracks. The apply's own calls are the session's total with the apply less the total of the
// same session planned and left alone, the poller's loop left out of both.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <algorithm>
#include <iostream>
#include <fstream>

namespace repair_apply_calls_served {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Gtr (audio, selected, no input slot) on Bus 2, Aux 2 and Aux 5 receiving their buses, and `extra`
// audio tracks with one output each; the Mixer shown and following the selection.
json callsScene(const fs::path& home, int extra) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = {{{"track", "Gtr"}, {"input", ""}, {"output", "Bus 2"}}};
    for (int bus : {2, 5}) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    for (int i = 1; i <= extra; ++i) {
        const std::string name = "Track " + std::to_string(i);
        tracks.push_back({{"name", name}, {"type", "audio"}});
        strips.push_back({{"track", name}, {"input", ""}, {"output", "Stereo Output"}});
    }
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks.size() << "</integer>\n</dict>\n</plist>\n";
    return {{"project", {{"name", "Song"}, {"path", (package).string()}}},
            {"tracks", tracks},
            {"windows", {{"mixer", true}}},
            {"mixer",
             {{"area", "labelled"},
              {"presentation", {{"shown", true}}},
              {"navigation", {{"focus", "strip:Gtr"}}},
              {"selectionFollow", json::object()},
              {"inputPopup", {{"buses", 6}}},
              {"strips", strips}}}};
}

class CallsServe : public corvane::test::Serve {
  public:
    CallsServe(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene),
                               {"CORVANE_ADR004_MUTATION_SAGA=1"}, false, true) {}
    Answer project(const std::string& command, const json& params) {
        auto answer = call("logic_project", command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

json planOutput(CallsServe& serve) {
    auto inspection = serve.project("inspect_session", {{"domains", {"tracks", "strips", "associations", "routing"}},
                                                        {"allow_ui_navigation", true}});
    EXPECT_FALSE(inspection.isError) << inspection.text;
    json trackRef;
    for (const auto& row : inspection.body["tracks"]["rows"])
        if (row.value("name", "") == "Gtr") trackRef = row.value("track_ref", json());
    json policy = {{"schema", "corvane_repair_policy.v1"},
                   {"project_ref", inspection.body["project"]["project_ref"]},
                   {"targets", {{{"handle", "a"}, {"track_ref", trackRef}}}},
                   {"outputs", {{{"target", "a"}, {"bus", 5}}}}};
    auto plan = serve.project("plan_session_repair", {{"snapshot_id", inspection.body["snapshot_id"]}, {"policy", policy}});
    EXPECT_FALSE(plan.isError) << plan.text;
    EXPECT_EQ(plan.body["executable"], true) << plan.text;
    return plan.body;
}

// The session's calls up to its end outside the poller's loop, with the repair applied or not.
std::size_t sessionCalls(int extra, bool apply) {
    corvane::testing::TempDirectory home;
    CallsServe serve(home.path(), callsScene(home.path(), extra));
    EXPECT_TRUE(serve.settled());
    const json plan = planOutput(serve);
    if (apply) {
        auto answer = serve.project("apply_session_repair", {{"plan_id", plan["plan_id"]},
                                                             {"digest", plan["digest"]},
                                                             {"confirmed", true},
                                                             {"idempotency_key", "repair-1"}});
        EXPECT_FALSE(answer.isError) << answer.text;
        EXPECT_EQ(answer.body["saga_state"], "completed") << answer.text;
    }
    auto state = serve.finish();
    EXPECT_EQ(corvane::test::dumpedStripOutput(state, "Gtr"), apply ? "Bus 5" : "Bus 2");
    // The poller's loop is counted apart: how many of its passes fall inside the apply is the machine's
    // speed, not the repair's.
    const json events = serve.events();
    const auto poller = events.value("ax_calls_by_thread", json::object()).value("corvane.poller", std::size_t{0});
    const auto all = events.value("ax_calls", std::size_t{0});
    EXPECT_GE(all, poller);
    return all - std::min(all, poller);
}

// Ceilings just above today's counts (about 58,900 at 3 strips and 287,000 at 27), so that a change
// bringing back a walk of the session inside a re-proof, or a stop rule asked before every help text,
// fails. The goal is 10,000 at 3 strips and four times the 3-strip count at 27; what the repair's own
// checks read stands above it: the saga reads the output goal three times (before the run, before the
// write, after it), and each reading makes two native proofs of the held header and strip, three
// checked routing reads (the two receivers' inputs and the source's output) and two footprint samples
// of every header and strip; the first reading also walks the track headers, selecting each in turn
// to learn the track/strip pairs, with the viewport, ownership and focus proofs of every selection,
// so that part grows with the square of the session. Most of the rest are the strict census walks of
// the strip revalidations inside the checked reads; lower these as those get cheaper.
constexpr std::size_t kCeilingAt3 = 65'000;
constexpr std::size_t kCeilingAt27 = 316'000;

TEST(RepairApplyCallsServed, TheBusChangeStaysUnderItsCallCeilingAt3And27Strips) {
    struct Row {
        int extra;
        std::size_t ceiling;
    };
    for (const Row row : {Row{0, kCeilingAt3}, Row{24, kCeilingAt27}}) {
        SCOPED_TRACE(row.extra + 3);
        const std::size_t planned = sessionCalls(row.extra, false);
        const std::size_t applied = sessionCalls(row.extra, true);
        ASSERT_GT(planned, 0u) << "the harness reports no ax_calls";
        ASSERT_GT(applied, planned);
        EXPECT_LE(applied - planned, row.ceiling) << "planned " << planned << ", applied " << applied;
        std::cout << "[ apply calls ] " << row.extra + 3 << " strips: " << applied - planned << "\n";
    }
}

} // namespace repair_apply_calls_served
