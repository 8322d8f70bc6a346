// Accessibility calls of inspect_session (plain, and navigating over all four domains) and of the
// verified output and input reads and an output write, through the served tool set, on a 3-strip and a
// 27-strip session, each request's own calls counted by the harness (the poller's loop counted apart):
// each stays within a bound that fails when a proof goes back to re-reading what it has just read, or
// walks the window again.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <optional>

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

// The Accessibility calls the server made so far outside the poller's loop (the harness writes its
// counts on SIGUSR1; the wait for the written copy is bounded).
std::size_t ownCallsSoFar(BoundsServe& serve, int& snapshot) {
    const json document = serve.countsSnapshot(++snapshot);
    EXPECT_TRUE(document.is_object()) << "no counts written";
    if (!document.is_object()) return 0;
    return document.value("ax_calls", std::size_t{0}) -
           document.value("ax_calls_by_thread", json::object()).value("corvane.poller", std::size_t{0});
}

// The calls one request makes itself: the server's calls over the request less the poller's.
template <typename Request> std::size_t ownCalls(BoundsServe& serve, int& snapshot, Request&& run) {
    const auto before = ownCallsSoFar(serve, snapshot);
    run();
    return ownCallsSoFar(serve, snapshot) - before;
}

struct BoundRow {
    int extra;
    std::size_t bound;
};

// One inspect_session of a settled session with `extra` more tracks, and the calls it made itself;
// none when the session did not settle.
struct Inspection {
    std::size_t calls = 0;
    BoundsServe::Answer report;
};
std::optional<Inspection> inspectionCalls(int extra, const json& params) {
    corvane::testing::TempDirectory home;
    BoundsServe serve(home.path(), boundsScene(home.path(), extra));
    if (!serve.settled()) return std::nullopt;
    int snapshot = 0;
    Inspection inspection;
    inspection.calls = ownCalls(serve, snapshot, [&] {
        inspection.report = serve.tool("logic_project", "inspect_session", params);
    });
    serve.finish();
    return inspection;
}

// Tracks and strips without navigation: two looks at the main window (the held read and the fresh
// one that confirms it), each reading every element once, in one multi-attribute call, and what the
// strip readers read twice twice; then the header rows proved again and the Mixer navigation's header
// walk. A whole-window walk added to either look goes past the bound.
TEST(InspectCallBoundsServed, APlainInspectionReadsEachElementOfItsLooksOnce) {
    for (const auto& row : {BoundRow{0, 1500}, BoundRow{24, 8000}}) {
        SCOPED_TRACE(row.extra + 3);
        const auto inspection = inspectionCalls(row.extra, {{"domains", {"tracks", "strips"}}});
        ASSERT_TRUE(inspection) << "the session did not settle";
        const auto& [calls, report] = *inspection;
        ASSERT_FALSE(report.isError) << report.text;
        EXPECT_EQ(report.body["strips"]["rows"].size(), static_cast<std::size_t>(row.extra + 3));
        EXPECT_LE(calls, row.bound) << calls;
    }
}

// With navigation and routing the inspection reads every strip's routing pop-ups through the verified
// routing reads, seven re-proofs of the strip binding per output pop-up and twelve per input pop-up,
// and each re-proof is, as its rule asks, a strict census of the whole main window (about 180 calls at
// 3 strips, 640 at 27). The bounds are what the inspection makes (20,000 and 266,384) with a tenth to
// spare; a re-proof added back to each pop-up read, or a second walk of the window in each re-proof,
// goes past them.
TEST(InspectCallBoundsServed, ANavigatingInspectionOfAllFourDomainsStaysWithinItsBound) {
    for (const auto& row : {BoundRow{0, 22000}, BoundRow{24, 293000}}) {
        SCOPED_TRACE(row.extra + 3);
        const auto inspection = inspectionCalls(
            row.extra, {{"domains", {"tracks", "strips", "associations", "routing"}}, {"allow_ui_navigation", true}});
        ASSERT_TRUE(inspection) << "the session did not settle";
        const auto& [calls, report] = *inspection;
        ASSERT_FALSE(report.isError) << report.text;
        EXPECT_EQ(report.body["strips"]["rows"].size(), static_cast<std::size_t>(row.extra + 3));
        EXPECT_TRUE(report.body.contains("routing")) << report.text;
        EXPECT_EQ(report.body["ui_effects"]["navigation_performed"], true) << report.text;
        EXPECT_LE(calls, row.bound) << calls;
    }
}

// The verified routing reads and write of one strip: their source-fact checkpoints prove the held
// strip binding again, seven times in the output read (the entry gate, the last checkpoints before the
// press, the acquired pop-up, the one-pass checks between and after the two reads and before the
// cancel, the closed pop-up), twelve in the input read (whose held proofs prove it twice each, and its
// input slot found again once more) and eight in the write, and each proof is a strict census of the
// main window, so the calls grow with the window, not with the one strip. The bounds are what each
// makes (output read 1,922 and 6,074, input read 2,677 and 8,869, write 1,476 and 5,844) with a tenth
// to spare, the 3-strip write at the 1,500 asked for; one more re-proof in a read goes past them.
struct RoutingRow {
    int extra;
    std::size_t read, input, write;
};

TEST(InspectCallBoundsServed, AVerifiedOutputReadAndWriteStayWithinTheirBounds) {
    for (const auto& row : {RoutingRow{0, 2100, 2950, 1500}, RoutingRow{24, 6700, 9750, 6450}}) {
        SCOPED_TRACE(row.extra + 3);
        corvane::testing::TempDirectory home;
        BoundsServe serve(home.path(), boundsScene(home.path(), row.extra));
        ASSERT_TRUE(serve.settled());
        auto census = serve.tool("logic_project", "inspect_session", {{"domains", {"tracks", "strips"}}});
        ASSERT_FALSE(census.isError) << census.text;
        const auto reference = stripReference(census.body, "Gtr");
        ASSERT_EQ(reference.rfind("mix_", 0), 0u) << census.text;
        const auto aux = stripReference(census.body, "Aux 2");
        ASSERT_EQ(aux.rfind("mix_", 0), 0u) << census.text;
        int snapshot = 0;
        BoundsServe::Answer read, input, write;
        const auto readCalls = ownCalls(serve, snapshot, [&] {
            read = serve.tool("logic_mixer", "get_output_verified", {{"target_ref", reference}});
        });
        EXPECT_EQ(read.body["state"], "A") << read.text;
        EXPECT_LE(readCalls, row.read) << readCalls;
        const auto inputCalls = ownCalls(serve, snapshot, [&] {
            input = serve.tool("logic_mixer", "get_input_bus_verified", {{"target_ref", aux}});
        });
        EXPECT_EQ(input.body["state"], "A") << input.text;
        EXPECT_EQ(input.body["current_input"], json({{"kind", "bus"}, {"number", 2}})) << input.text;
        EXPECT_LE(inputCalls, row.input) << inputCalls;
        const auto writeCalls = ownCalls(serve, snapshot, [&] {
            write = serve.tool("logic_mixer", "set_output_verified",
                               {{"target_ref", reference},
                                {"destination", {{"kind", "bus"}, {"number", 5}}},
                                {"expected_current", {{"kind", "bus"}, {"number", 2}}}});
        });
        EXPECT_EQ(write.body["state"], "A") << write.text;
        EXPECT_EQ(write.body["after"], json({{"kind", "bus"}, {"number", 5}})) << write.text;
        EXPECT_LE(writeCalls, row.write) << writeCalls;
        const json state = serve.finish();
        std::string output;
        for (const auto& strip : state["mixer"]["strips"])
            if (strip.value("track", "") == "Gtr") output = strip.value("output", "");
        EXPECT_EQ(output, "Bus 5") << state["mixer"];
    }
}

// A navigating inspection whose deadline answers while Gtr's output pop-up is being opened (the press
// held in Logic Pro until then): the inspection, let go, closes the pop-up it opened before it ends,
// and a verified read of the same output made right after finds the interface as the user left it.
TEST(InspectCallBoundsServed, AnInspectionAbandonedAtItsDeadlineLeavesNoPopupOpen) {
    corvane::testing::TempDirectory home;
    corvane::test::HeldAction held(home.path(), "mixer/strip/1/output");
    corvane::test::Serve serve(home.path(), {}, corvane::test::writeServeScene(home.path(), boundsScene(home.path(), 0)),
                               {held.environment()}, false, false,
                               {"--call-deadline", "logic_project.inspect_session=8"});
    ASSERT_TRUE(serve.settled());
    auto census = serve.call("logic_project", "inspect_session", {{"domains", {"tracks", "strips"}}});
    ASSERT_TRUE(census);
    const auto reference = stripReference(census->body, "Gtr");
    ASSERT_EQ(reference.rfind("mix_", 0), 0u) << census->text;
    const int id = serve.startCall("logic_project", "inspect_session",
                                   {{"domains", {"tracks", "strips", "associations", "routing"}},
                                    {"allow_ui_navigation", true}});
    ASSERT_TRUE(held.awaitReached(serve));
    auto abandoned = serve.answerTo(id);
    ASSERT_TRUE(abandoned);
    EXPECT_EQ(abandoned->body["error"], "operation_timeout") << abandoned->text;
    held.release();
    // The abandoned inspection holds the gate until it has closed what it opened and ended.
    std::optional<corvane::test::Serve::Answer> read;
    ASSERT_TRUE(corvane::test::awaitState([&] {
        read = serve.call("logic_mixer", "get_output_verified", {{"target_ref", reference}});
        return read && read->body.value("error", "") != "mutating_operation_in_progress";
    }));
    EXPECT_EQ(read->body["state"], "A") << read->text;
    EXPECT_EQ(read->body["current_output"], json({{"kind", "bus"}, {"number", 2}})) << read->text;
    EXPECT_EQ(read->body["popup_menu_state"], "closed") << read->text;
    serve.finish();
}

} // namespace
