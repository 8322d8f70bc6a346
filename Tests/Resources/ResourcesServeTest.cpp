// The logic:// resources through `corvane-harness serve` against the simulated Logic Pro: what the
// readers answer from its cache and live reads, with nothing pressed or written in the application.

#include "Transport/HarnessServe.hpp"

#include <thread>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;

class ResourcesServe : public ::testing::Test {
  protected:
    json read(Serve& serve, const std::string& uri) {
        auto answer = serve.request("resources/read", {{"uri", uri}});
        EXPECT_TRUE(answer && answer->contains("result")) << uri << ": " << (answer ? answer->dump() : "no answer");
        if (!answer || !answer->contains("result"))
            return json();
        const auto& item = (*answer)["result"]["contents"][0];
        EXPECT_EQ(item["uri"], uri);
        EXPECT_EQ(item["mimeType"], "application/json");
        return json::parse(item["text"].get<std::string>());
    }
    // Reads until the poller's first cycle has stored the tracks.
    json liveTracks(Serve& serve) {
        json body;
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
        std::ofstream(path) << text;
        return path;
    }
    TempDirectory home;
};

TEST_F(ResourcesServe, TracksTransportAndProjectFromTheLiveApplication) {
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto tracks = liveTracks(serve);
    ASSERT_EQ(tracks["source"], "ax_live");
    ASSERT_FALSE(tracks["data"].empty());
    for (const auto& row : tracks["data"])
        EXPECT_TRUE(row["track_ref"].get<std::string>().starts_with("trk_"));
    auto count = tracks["data"].size();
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
    EXPECT_TRUE(markers["reason"] == "marker_list_not_open" || markers["reason"] == "markers_not_polled_yet");
    EXPECT_EQ(read(serve, "logic://tracks/0/regions").is_array(), true);
    auto tempo = read(serve, "logic://tempo/map");
    EXPECT_TRUE(tempo.contains("data"));

    // Reads press nothing and save nothing: the application's state is as the scene left it.
    auto state = serve.finish();
    EXPECT_EQ(state["transport"]["playing"], false);
    EXPECT_EQ(state["transport"]["recording"], false);
}

TEST_F(ResourcesServe, TransportWithLogicProNotRunningFallsBackToTheDefault) {
    Serve serve(home.path(), {}, scene(R"({"application":{"running":false}})"));
    ASSERT_TRUE(serve.initialized());
    auto transport = read(serve, "logic://transport/state");
    EXPECT_EQ(transport["source"], "default");
    EXPECT_EQ(transport["stale"], false);
    EXPECT_EQ(transport["unverified"], true);
    EXPECT_TRUE(transport["refresh_error"].is_string());
    EXPECT_FALSE(transport.contains("observed_tempo"));
    EXPECT_TRUE(transport["fetched_at"].is_null());
}

TEST_F(ResourcesServe, RefusalsLibraryInventoryAndTheVersionedFlag) {
    auto inventory = home.path() / "Library" / "Application Support" / "Corvane" / "library-inventory.json";
    std::filesystem::create_directories(inventory.parent_path());
    std::ofstream(inventory) << "{\"source\": \"panel\", \"roots\": []}";
    Serve serve(home.path(), {}, std::nullopt, {"CORVANE_ADR006_VERSIONED_CACHE=1"}, true);
    ASSERT_TRUE(serve.initialized());
    for (const char* uri : {"logic://tracks/", "logic://tracks/x/regions", "logic://mixer/2?x=1", "LOGIC://markers",
                            "logic://markers#top", "logic://nothing", "logic://tracks/%30"}) {
        auto answer = serve.request("resources/read", {{"uri", uri}});
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["error"]["code"], -32602) << uri;
        EXPECT_EQ((*answer)["error"]["message"], std::string("Unknown resource URI: ") + uri);
    }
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
    EXPECT_FALSE(read(serve, "logic://markers").contains("etag"));
}

TEST_F(ResourcesServe, TracksChangingOverPollCyclesSendNoNotification) {
    // Tracks appear after the first and the second cycle (the poller runs every 3 seconds).
    Serve serve(home.path(), {},
                scene(R"({"scheduled":[{"at":2,"addTrack":{"name":"Late One","type":"audio"}},)"
                      R"({"at":5,"addTrack":{"name":"Late Two","type":"audio"}}]})"));
    ASSERT_TRUE(serve.initialized());
    auto first = liveTracks(serve);
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    auto later = read(serve, "logic://tracks");
    EXPECT_GT(later["data"].size(), first["data"].size());
    for (const auto& notification : serve.notifications())
        EXPECT_NE(notification["method"], "notifications/resources/updated") << notification.dump();
}

} // namespace
} // namespace corvane::test
