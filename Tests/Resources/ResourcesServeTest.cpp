// The logic:// resources through `corvane-harness serve` against the simulated Logic Pro: what the
// readers answer from its cache and live reads, with nothing pressed or written in the application.

#include "Transport/HarnessServe.hpp"

#include <thread>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;

// googletest builds a new fixture object for each test, so no test sees files another one wrote.
// What the server should find at start, such as a scene, a project package or a plug-in bundle, is
// written under home before the test constructs its Serve.
class ResourcesServe : public ::testing::Test {
  protected:
    // Returns the JSON carried by the first content item. A missing or refused answer is recorded
    // as a failure without ending the test, and the caller gets a null json. Requests that are
    // meant to be refused therefore go through serve.request directly.
    json read(Serve& serve, const std::string& uri) {
        auto answer = serve.request("resources/read", {{"uri", uri}});
        EXPECT_TRUE(answer && answer->contains("result")) << uri << ": " << (answer ? answer->dump() : "no answer");
        if (!answer || !answer->contains("result"))
            return json();
        const auto& item = (*answer)["result"]["contents"][0];
        EXPECT_EQ(item["uri"], uri);
        EXPECT_EQ(item["mimeType"], "application/json");
        // The body travels as a string inside the JSON answer, so it needs a parse of its own,
        // which throws on malformed text.
        return json::parse(item["text"].get<std::string>());
    }
    // Reads until the poller's first cycle has stored the tracks.
    json liveTracks(Serve& serve) {
        json body;
        // Gives up after 100 tries, about 5 seconds of sleeping (100 * 50 ms) plus the reads
        // themselves, and then returns the last body whatever its source. A test that depends on
        // live data has to check "source" itself.
        for (int attempt = 0; attempt < 100; ++attempt) {
            body = read(serve, "logic://tracks");
            if (body["source"] == "ax_live")
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return body;
    }
    std::filesystem::path scene(const std::string& text) {
        auto path = home.path() / "scene.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed on. A second call in the same test overwrites the
        // first scene.
        std::ofstream(path) << text;
        return path;
    }
    // As a fixture member it outlives the locals of the test body, so the Serve working in this
    // directory is destroyed first.
    TempDirectory home;
};

TEST_F(ResourcesServe, TracksTransportAndProjectFromTheLiveApplication) {
    // The project reference names a package on disk: the scene's project lives in this test's home,
    // saved there as Logic Pro would, never in a package some earlier run left on the machine.
    auto package = home.path() / "Demo.logicx";
    // std::ofstream does not create folders, so the package's inner path has to exist before the
    // plist is written.
    std::filesystem::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>4</integer>\n</dict>\n</plist>\n";
    Serve serve(home.path(), {},
                scene(R"({"project":{"name":"Demo","path":")" + package.string() + R"("}})"));
    ASSERT_TRUE(serve.initialized());
    auto tracks = liveTracks(serve);
    ASSERT_EQ(tracks["source"], "ax_live");
    ASSERT_FALSE(tracks["data"].empty());
    for (const auto& row : tracks["data"])
        EXPECT_TRUE(row["track_ref"].get<std::string>().starts_with("trk_"));
    auto count = tracks["data"].size();
    // A single track comes without the "data" wrapper the list has, so its name sits at the top
    // level.
    EXPECT_EQ(read(serve, "logic://tracks/0")["name"], tracks["data"][0]["name"]);
    auto outside = read(serve, "logic://tracks/" + std::to_string(count));
    EXPECT_EQ(outside["error"], "index_out_of_range");
    EXPECT_EQ(outside["available_count"], count);

    auto transport = read(serve, "logic://transport/state");
    EXPECT_EQ(transport["source"], "ax_live");
    EXPECT_EQ(transport["data"]["has_document"], true);
    EXPECT_TRUE(transport["data"]["state"]["position"].is_string());

    auto project = read(serve, "logic://project/info");
    EXPECT_EQ(project["data"]["name"], "Demo");
    EXPECT_TRUE(project["data"]["project_ref"].get<std::string>().starts_with("prj_"));

    auto surface = read(serve, "logic://mcu/state");
    EXPECT_EQ(surface["connection"]["isConnected"], false);
    auto markers = read(serve, "logic://markers");
    EXPECT_EQ(markers["readable"], false);
    // Which reason comes back depends on how far the poller has got when the read arrives, so both
    // are accepted.
    EXPECT_TRUE(markers["reason"] == "marker_list_not_open" || markers["reason"] == "markers_not_polled_yet");
    // The regions of a track come as a bare array, not as an object with a "data" member.
    EXPECT_EQ(read(serve, "logic://tracks/0/regions").is_array(), true);
    auto tempo = read(serve, "logic://tempo/map");
    EXPECT_TRUE(tempo.contains("data"));

    // Reads press nothing and save nothing: the application's state is as the scene left it.
    auto state = serve.finish();
    EXPECT_EQ(state["transport"]["playing"], false);
    EXPECT_EQ(state["transport"]["recording"], false);
}

// Keyboard focus resting on a Mixer channel strip (an insertion point on line 0, no text) is not
// typing: the poller still reads, so the tracks and the project fill.
TEST_F(ResourcesServe, KeyboardFocusOnAMixerStripStillFillsTracksAndProject) {
    Serve serve(home.path(), {}, std::filesystem::path(CORVANE_FIXTURES_DIR) / "scenes" / "held-association.json");
    ASSERT_TRUE(serve.initialized());
    auto tracks = liveTracks(serve);
    ASSERT_EQ(tracks["source"], "ax_live") << tracks.dump();
    ASSERT_FALSE(tracks["data"].empty());
    EXPECT_EQ(tracks["data"][0]["name"], "Bass");
    json project;
    // The project may be stored later than the tracks, so it gets a wait of its own. Indexing the
    // null json creates null members, which differ from "Held", so the loop body runs at least
    // once.
    for (int attempt = 0; attempt < 100 && project["data"]["name"] != "Held"; ++attempt) {
        project = read(serve, "logic://project/info");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(project["data"]["name"], "Held") << project.dump();
    // Reading moved nothing: the strip keeps the focus.
    auto state = serve.finish();
    EXPECT_EQ(state["mixer"]["navigation"]["focus"], "strip:Bass") << state["mixer"].dump();
}

TEST_F(ResourcesServe, TransportWithLogicProNotRunningFallsBackToTheDefault) {
    Serve serve(home.path(), {}, scene(R"({"application":{"running":false}})"));
    ASSERT_TRUE(serve.initialized());
    auto transport = read(serve, "logic://transport/state");
    // The answer marks itself as a default and not an observation: it is unverified and carries
    // the refresh error as text, while stale stays false.
    EXPECT_EQ(transport["source"], "default");
    EXPECT_EQ(transport["stale"], false);
    EXPECT_EQ(transport["unverified"], true);
    EXPECT_TRUE(transport["refresh_error"].is_string());
    // contains() would also find a member set to null, so this demands that the key is left out
    // altogether.
    EXPECT_FALSE(transport.contains("observed_tempo"));
    EXPECT_TRUE(transport["fetched_at"].is_null());
}

TEST_F(ResourcesServe, RefusalsLibraryInventoryAndTheVersionedFlag) {
    auto inventory = home.path() / "Library" / "Application Support" / "Corvane" / "library-inventory.json";
    std::filesystem::create_directories(inventory.parent_path());
    std::ofstream(inventory) << "{\"source\": \"panel\", \"roots\": []}";
    // The environment entry switches on the versioned cache, whose etag and section_revision are
    // checked at the end of this test.
    Serve serve(home.path(), {}, std::nullopt, {"CORVANE_ADR006_VERSIONED_CACHE=1"}, true);
    ASSERT_TRUE(serve.initialized());
    // Near misses of valid URIs: a missing or non-numeric index, a query, an upper-case scheme, a
    // fragment and an unknown name. %30 is the encoded digit 0, so its refusal shows that URIs are
    // matched as written, without decoding.
    for (const char* uri : {"logic://tracks/", "logic://tracks/x/regions", "logic://mixer/2?x=1", "LOGIC://markers",
                            "logic://markers#top", "logic://nothing", "logic://tracks/%30"}) {
        auto answer = serve.request("resources/read", {{"uri", uri}});
        ASSERT_TRUE(answer);
        // These are JSON-RPC errors, where -32602 means invalid params, unlike an index out of
        // range, which comes back as a result.
        EXPECT_EQ((*answer)["error"]["code"], -32602) << uri;
        EXPECT_EQ((*answer)["error"]["message"], std::string("Unknown resource URI: ") + uri);
    }
    // A missing, numeric or null uri leaves no URI to quote, so only the code is checked here, not
    // the message.
    for (const json& params : {json::object(), json{{"uri", 3}}, json{{"uri", nullptr}}}) {
        auto answer = serve.request("resources/read", params);
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["error"]["code"], -32602) << params.dump();
    }
    auto library = read(serve, "logic://library/inventory");
    EXPECT_EQ(library["data"], (json{{"source", "panel"}, {"roots", json::array()}}));
    EXPECT_EQ(library["ax_occluded"], false);
    auto tracks = liveTracks(serve);
    EXPECT_EQ(tracks["etag"].get<std::string>().size(), 16u);
    EXPECT_TRUE(tracks["section_revision"].is_number_unsigned());
    // Even with the flag set, the markers answer carries no etag in this state.
    EXPECT_FALSE(read(serve, "logic://markers").contains("etag"));
}

TEST_F(ResourcesServe, TracksChangingOverPollCyclesSendNoNotification) {
    // Tracks appear after the first and the second cycle (the poller runs every 3 seconds).
    Serve serve(home.path(), {},
                scene(R"({"scheduled":[{"at":2,"addTrack":{"name":"Late One","type":"audio"}},)"
                      R"({"at":5,"addTrack":{"name":"Late Two","type":"audio"}}]})"));
    ASSERT_TRUE(serve.initialized());
    // On a slow start this list may already hold "Late One". The size comparison below still works
    // as long as "Late Two" is yet to come.
    auto first = liveTracks(serve);
    // Read until a pass has stored the second change, however long the passes take.
    auto lists = [](const json& body, const char* name) {
        // Needed because later starts as null, and value() throws on a json that is not an object.
        if (!body.is_object()) return false;
        for (const auto& row : body.value("data", json::array()))
            if (row.value("name", "") == name) return true;
        return false;
    };
    json later;
    // Allows 300 tries, about 15 seconds of sleeping (300 * 50 ms), which leaves room for several
    // poll cycles after the second track is added.
    for (int attempt = 0; attempt < 300 && !lists(later, "Late Two"); ++attempt) {
        later = read(serve, "logic://tracks");
        if (!lists(later, "Late Two")) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(lists(later, "Late Two")) << later.dump();
    EXPECT_TRUE(lists(later, "Late One")) << later.dump();
    EXPECT_GT(later["data"].size(), first["data"].size());
    // The test sends no resources/subscribe, so a change of content must stay silent.
    // Notifications with other methods are allowed.
    for (const auto& notification : serve.notifications())
        EXPECT_NE(notification["method"], "notifications/resources/updated") << notification.dump();
}

TEST_F(ResourcesServe, StockPluginsFromTheScenesBundleUntilRestart) {
    auto bundle = home.path() / "Apps" / "Logic Pro.app";
    auto settings = bundle / "Contents" / "Resources" / "Plug-In Settings";
    auto touch = [](const std::filesystem::path& file) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << "preset";
    };
    touch(settings / "Compressor" / "Warm.pst");
    touch(settings / "Compressor" / "Vocals" / "Lead" / "Bright.pst");
    // Thirteen presets are one more than the 12 names an entry lists. Counting from 10 keeps the
    // numbers at two digits, so the names sort in numeric order.
    for (int i = 0; i < 13; ++i)
        touch(settings / "Channel EQ" / ("Preset " + std::to_string(10 + i) + ".pst"));
    Serve serve(home.path(), {},
                scene(R"({"application":{"version":"11.2.0","bundlePath":")" + bundle.string() + R"("}})"));
    ASSERT_TRUE(serve.initialized());
    auto compressor = read(serve, "logic://stock-plugins/logic.stock.effect.compressor");
    EXPECT_EQ(compressor["logic_version"], "11.2.0");
    EXPECT_EQ(compressor["catalog_source"], "static_catalog+local_logic_app");
    EXPECT_EQ(compressor["entry"]["availability_state"], "manifested");
    EXPECT_EQ(compressor["entry"]["known_presets"], json::array({"Bright", "Warm"}));
    ASSERT_EQ(compressor["factory_presets"].size(), 2u);
    // factory_presets keeps the subfolders as a category joined with slashes, while known_presets
    // above holds bare names. Warm.pst lies directly in the plug-in's folder and so has no
    // category.
    EXPECT_EQ(compressor["factory_presets"][0]["category"], "Vocals/Lead");
    EXPECT_FALSE(compressor["factory_presets"][1].contains("category"));
    auto eq = read(serve, "logic://stock-plugins/logic.stock.effect.channel_eq")["entry"];
    EXPECT_EQ(eq["known_presets"].size(), 12u);
    EXPECT_EQ(eq["known_presets_truncated"], true);
    EXPECT_EQ(eq["known_presets_total"], 13);
    auto census = read(serve, "logic://stock-plugins/census");
    // Only Compressor and Channel EQ have preset folders in this bundle, so 2 entries are
    // manifested and the other 102 of the 104 stay inferred.
    EXPECT_EQ(census["entries_by_state"]["manifested"], 2);
    EXPECT_EQ(census["entries_by_state"]["inferred"], 102);

    // A preset added while the server runs shows nothing new until a restart.
    touch(settings / "Compressor" / "Added.pst");
    EXPECT_EQ(read(serve, "logic://stock-plugins/logic.stock.effect.compressor")["entry"]["known_presets"].size(), 2u);
}

} // namespace
} // namespace corvane::test
