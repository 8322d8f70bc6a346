// Accessibility calls of a navigating inspect_session and of a verified output write, through the
// served tool set, on a 3-strip and a 27-strip session, counted by the harness over the whole session:
// each stays within a bound that fails when a proof goes back to re-reading what it has just read.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

void writeBoundsPackage(const fs::path& home, std::size_t tracks) {
    const fs::path package = home / "Song.logicx";
    fs::create_directories(package / "Resources");
    fs::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Resources" / "ProjectInformation.plist") << "<plist/>";
    std::ofstream(package / "Alternatives" / "000" / "ProjectData") << "data";
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>NumberOfTracks</key><integer>" << tracks << "</integer>\n</dict>\n</plist>\n";
}

// Gtr (audio, selected) on Bus 2, Aux 2 and Aux 5 reading their buses, and `extra` more audio tracks
// each on Stereo Output; the Mixer shown and following the selection.
json boundsScene(const fs::path& home, int extra) {
    json tracks = {{{"name", "Gtr"}, {"type", "audio"}, {"selected", true}}};
    json strips = {{{"track", "Gtr"}, {"input", ""}, {"output", "Bus 2"}}};
    for (int bus : {2, 5}) {
        const std::string name = "Aux " + std::to_string(bus);
        tracks.push_back({{"name", name}, {"type", "aux"}});
        strips.push_back({{"track", name}, {"input", "Bus " + std::to_string(bus)}});
    }
    for (int i = 0; i < extra; ++i) {
        const std::string name = "Audio " + std::to_string(i + 1);
        tracks.push_back({{"name", name}, {"type", "audio"}});
        strips.push_back({{"track", name}, {"input", ""}, {"output", "Stereo Output"}});
    }
    writeBoundsPackage(home, tracks.size());
    return {{"project", {{"name", "Song"}, {"path", (home / "Song.logicx").string()}}},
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

class BoundsServe : public corvane::test::Serve {
  public:
    BoundsServe(const fs::path& home, const json& scene)
        : corvane::test::Serve(home, {}, corvane::test::writeServeScene(home, scene), {}, false, true) {}
    Answer tool(const std::string& tool, const std::string& command, const json& params) {
        auto answer = call(tool, command, params);
        return answer ? *answer : Answer{json(), true, "(no answer)"};
    }
};

std::string stripReference(const json& report, const std::string& name) {
    for (const auto& row : report.value("strips", json::object()).value("rows", json::array()))
        if (row.value("name", "") == name && row.contains("mixer_strip_ref"))
            return row["mixer_strip_ref"].get<std::string>();
    return "";
}

// The calls of a whole served session: start-up with its first poll pass, and the operations (no poll
// pass runs while an operation reads Logic Pro). Each bound leaves room for two more poll passes in the
// gaps between the calls of a slow run (about 3,000 calls each at 3 strips, 18,500 at 27); a walk of
// the window added to each re-proof of the inspection's routing reads goes far past it.
std::size_t sessionCalls(BoundsServe& serve, json* state = nullptr) {
    auto dumped = serve.finish();
    if (state) *state = dumped;
    auto events = serve.events();
    EXPECT_TRUE(events.contains("ax_calls")) << events.dump();
    return events.value("ax_calls", std::size_t{0});
}

struct BoundRow {
    int extra;
    std::size_t bound;
};

TEST(InspectCallBoundsServed, ANavigatingInspectionOfAllFourDomainsStaysWithinItsBound) {
    for (const auto& row : {BoundRow{0, 50000}, BoundRow{24, 560000}}) {
        SCOPED_TRACE(row.extra + 3);
        corvane::testing::TempDirectory home;
        BoundsServe serve(home.path(), boundsScene(home.path(), row.extra));
        ASSERT_TRUE(serve.settled());
        auto report = serve.tool("logic_project", "inspect_session",
                                 {{"domains", {"tracks", "strips", "associations", "routing"}},
                                  {"allow_ui_navigation", true}});
        ASSERT_FALSE(report.isError) << report.text;
        EXPECT_EQ(report.body["strips"]["rows"].size(), static_cast<std::size_t>(row.extra + 3));
        EXPECT_TRUE(report.body.contains("routing")) << report.text;
        EXPECT_EQ(report.body["ui_effects"]["navigation_performed"], true) << report.text;
        EXPECT_LE(sessionCalls(serve), row.bound);
    }
}

TEST(InspectCallBoundsServed, AVerifiedOutputWriteStaysWithinItsBound) {
    for (const auto& row : {BoundRow{0, 16000}, BoundRow{24, 95000}}) {
        SCOPED_TRACE(row.extra + 3);
        corvane::testing::TempDirectory home;
        BoundsServe serve(home.path(), boundsScene(home.path(), row.extra));
        ASSERT_TRUE(serve.settled());
        auto census = serve.tool("logic_project", "inspect_session", {{"domains", {"tracks", "strips"}}});
        ASSERT_FALSE(census.isError) << census.text;
        const auto reference = stripReference(census.body, "Gtr");
        ASSERT_EQ(reference.rfind("mix_", 0), 0u) << census.text;
        auto write = serve.tool("logic_mixer", "set_output_verified",
                                {{"target_ref", reference},
                                 {"destination", {{"kind", "bus"}, {"number", 5}}},
                                 {"expected_current", {{"kind", "bus"}, {"number", 2}}}});
        EXPECT_EQ(write.body["state"], "A") << write.text;
        EXPECT_EQ(write.body["after"], json({{"kind", "bus"}, {"number", 5}})) << write.text;
        json state;
        EXPECT_LE(sessionCalls(serve, &state), row.bound);
        std::string output;
        for (const auto& strip : state["mixer"]["strips"])
            if (strip.value("track", "") == "Gtr") output = strip.value("output", "");
        EXPECT_EQ(output, "Bus 5") << state["mixer"];
    }
}

} // namespace
