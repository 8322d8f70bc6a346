// The plug-ins tool served with the full tool set against the simulated Logic Pro: the insert
// references the inventory hands out and what a later call makes of them, and the one gate that
// lets a single verified interface operation run at a time.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

const char* const servedCompressor = "logic.stock.effect.compressor";
const char* const servedChannelEQ = "logic.stock.effect.channel_eq";

// A project saved in the test's home (the server learns its path from the package on disk), the Mixer
// showing, and the strips given.
std::filesystem::path servedPluginsScene(const std::filesystem::path& home, const std::string& strips) {
    auto package = home / "Demo.logicx";
    std::filesystem::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    auto path = home / "scene.json";
    std::ofstream(path) << R"({"project": {"name": "Demo", "path": ")" + package.string() + R"("},
        "windows": {"mixer": true},
        "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "audio"}],
        "mixer": {"strips": )" + strips + "}}";
    return path;
}

// Bass: a Compressor whose editor never shows its Threshold control (a read of it waits out the
// window acquisition), a Channel EQ, then the empty slot; Keys: a Gain.
const char* const servedStrips = R"([{"track": "Bass", "inserts": [{"name": "Compressor"}, {"name": "Channel EQ"}]},
                                     {"track": "Keys", "inserts": [{"name": "Gain"}]}])";

// Waits until the server has recorded the open project (its project reference is issued) and the
// poller has put the tracks into the cache: verified plug-in reads refuse to run before the first, and
// an insert reference is proved against the cached track, so one handed out before the second would
// read as stale.
bool servedProjectRecorded(Serve& serve) {
    bool recorded = false;
    for (int attempt = 0; attempt < 200 && !recorded; ++attempt) {
        auto answer = serve.request("resources/read", {{"uri", "logic://project/info"}});
        if (!answer || !answer->contains("result")) return false;
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        recorded = body.is_object() && body["data"].is_object() && body["data"].contains("project_ref");
        if (!recorded) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return recorded && serve.awaitFirstPoll();
}

// The inventory's references of one track, by insert index.
std::map<int, std::string> servedInsertReferences(const json& inventory) {
    std::map<int, std::string> refs;
    for (const auto& insert : inventory["plugins"])
        if (insert.contains("plugin_insert_ref")) refs[insert["insert"].get<int>()] = insert["plugin_insert_ref"];
    return refs;
}

struct ServedPlugins {
    testing::TempDirectory home;
    std::unique_ptr<Serve> serve;

    // `environment`: more NAME=VALUE entries for the server; `recordEvents`: keep what reached it.
    explicit ServedPlugins(const std::string& strips = servedStrips, std::vector<std::string> environment = {},
                           bool recordEvents = false) {
        auto runtime = privateServeRuntime(home.path());
        environment.insert(environment.end(), runtime.begin(), runtime.end());
        serve = std::make_unique<Serve>(home.path(), std::vector<std::string>{}, servedPluginsScene(home.path(), strips),
                                        environment, false, recordEvents);
    }
    std::map<int, std::string> references(int track) {
        auto inventory = serve->call("logic_plugins", "get_inventory", {{"track", track}});
        if (!inventory) return {};
        EXPECT_FALSE(inventory->isError) << inventory->text;
        return servedInsertReferences(inventory->body);
    }
};

TEST(PluginsServeReferences, TheInventoryNamesEachIdentifiableInsertAndALaterReadReachesExactlyThatInsert) {
    ServedPlugins served;
    ASSERT_TRUE(served.serve->initialized());
    ASSERT_TRUE(servedProjectRecorded(*served.serve));
    auto bass = served.references(0);
    ASSERT_EQ(bass.size(), 3u); // Compressor, Channel EQ and the empty slot
    for (const auto& [insert, ref] : bass) EXPECT_TRUE(ref.starts_with("ins_")) << insert;
    auto keys = served.references(1);
    ASSERT_EQ(keys.size(), 2u);
    // Each reference is its own: no two inserts share one, also across tracks.
    std::set<std::string> distinct;
    for (const auto& refs : {bass, keys})
        for (const auto& [insert, ref] : refs) distinct.insert(ref);
    EXPECT_EQ(distinct.size(), 5u);

    // A read by reference is routed to the insert the reference was issued for, whatever the request's
    // own aliases say about the track.
    struct Case {
        const char* name;
        std::string command;
        json params;
        json identity;
    };
    const std::vector<Case> cases = {
        {"the Compressor", "get_param_verified", {{"target_ref", bass[0]}, {"param", "threshold"}},
         {{"track_index", 0}, {"insert", 0}, {"plugin_id", servedCompressor}}},
        {"the Channel EQ", "get_channel_eq_state_verified", {{"target_ref", bass[1]}},
         {{"track_index", 0}, {"insert", 1}, {"plugin_id", servedChannelEQ}}},
        {"the Gain of the second track", "get_param_verified", {{"target_ref", keys[0]}, {"param", "gain"}, {"plugin", "Gain"}},
         {{"track_index", 1}, {"insert", 0}, {"plugin_id", "logic.stock.effect.gain"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = served.serve->call("logic_plugins", c.command, c.params);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->body["error"], "stale_target_reference") << answer->text;
        EXPECT_EQ(answer->body["target_identity"], c.identity) << answer->text;
    }
}

TEST(PluginsServeReferences, AMisusedOrUnknownReferenceIsStaleBeforeAnythingIsRead) {
    ServedPlugins served;
    ASSERT_TRUE(served.serve->initialized());
    ASSERT_TRUE(servedProjectRecorded(*served.serve));
    auto bass = served.references(0);
    ASSERT_EQ(bass.size(), 3u);
    struct Case {
        const char* name;
        std::string command;
        json params;
    };
    const std::vector<Case> cases = {
        {"the empty slot for a read", "get_param_verified", {{"target_ref", bass[2]}, {"param", "threshold"}}},
        {"the Compressor for the Channel EQ read", "get_channel_eq_state_verified", {{"target_ref", bass[0]}}},
        {"the Compressor named as another plug-in", "get_param_verified",
         {{"target_ref", bass[0]}, {"param", "threshold"}, {"plugin", "Gain"}}},
        {"the Compressor at another insert", "get_param_verified",
         {{"target_ref", bass[0]}, {"param", "threshold"}, {"insert", 1}}},
        {"a reference never issued", "get_param_verified",
         {{"target_ref", "ins_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}, {"param", "threshold"}}},
        {"a reference never issued for the Channel EQ read", "get_channel_eq_state_verified",
         {{"target_ref", "ins_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}}},
        {"a reference never issued for the plan", "plan_parameter_changes",
         {{"target_ref", "ins_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
          {"changes", json::array({{{"param", "threshold"}, {"value", 10}}})}}},
        {"a track reference for the plan", "plan_parameter_changes",
         {{"target_ref", "trk_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"},
          {"changes", json::array({{{"param", "threshold"}, {"value", 10}}})}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = served.serve->call("logic_plugins", c.command, c.params);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "stale_target_reference") << answer->text;
        EXPECT_EQ(answer->body["state"], "C");
        EXPECT_EQ(answer->body["operation"], "logic_plugins." + c.command) << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false);
        // A read that reached the interface names its target; none was reached.
        EXPECT_FALSE(answer->body.contains("target_identity")) << answer->text;
    }
}

// A reveal consent that is not a literal Boolean is the inventory's own schema-2 refusal, and nothing
// in Logic Pro is pressed.
TEST(PluginsServeReferences, AnInventoryWhoseRevealConsentIsNoBooleanIsRefusedBeforeAnythingIsPressed) {
    ServedPlugins served(servedStrips, {}, /*recordEvents=*/true);
    ASSERT_TRUE(served.serve->initialized());
    ASSERT_TRUE(served.serve->awaitFirstPoll());
    for (const json& reveal : {json("true"), json(1), json(nullptr)}) {
        SCOPED_TRACE(reveal.dump());
        auto answer = served.serve->call("logic_plugins", "get_inventory", {{"track", 0}, {"reveal_mixer", reveal}});
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body, (json{{"error", "invalid_params"},
                                      {"hc_schema", 2},
                                      {"operation", "logic_plugins.get_inventory"},
                                      {"safe_to_retry", false},
                                      {"state", "C"},
                                      {"success", false},
                                      {"verified", false},
                                      {"what_was_observed", "reveal_mixer must be a Boolean"},
                                      {"write_attempted", false}}))
            << answer->text;
    }
    served.serve->finish();
    EXPECT_EQ(served.serve->events()["presses"], 0) << served.serve->events().dump();
    EXPECT_EQ(served.serve->events()["events"], json::array()) << served.serve->events().dump();
}

TEST(PluginsServeReferences, AnInventoryWithAnUnreadableSlotIssuesNoReference) {
    ServedPlugins served(R"([{"track": "Bass", "inserts": [{"name": "Compressor"}, {"name": ""}]}])");
    ASSERT_TRUE(served.serve->initialized());
    ASSERT_TRUE(servedProjectRecorded(*served.serve));
    auto inventory = served.serve->call("logic_plugins", "get_inventory", {{"track", 0}});
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->body["complete"], false) << inventory->text;
    ASSERT_EQ(inventory->body["plugins"].size(), 3u);
    EXPECT_EQ(inventory->body["plugins"][1]["read_status"], "unreadable");
    EXPECT_TRUE(servedInsertReferences(inventory->body).empty()) << inventory->text;
}

TEST(PluginsServeGate, WhileAVerifiedReadRunsEveryOtherGatedCallIsRefusedAtOnceAndThePlainInventoryIsAnswered) {
    // The first read's first press on the Compressor's slot (Bass is track 1) waits until the test
    // lets it go on, so the read holds the gate for as long as the other calls take.
    testing::TempDirectory release;
    const auto released = release.path() / "released";
    ServedPlugins served(servedStrips, {"CORVANE_HARNESS_HOLD=mixer/strip/1/insert/0|AXPress|" + released.string()});
    auto& serve = *served.serve;
    ASSERT_TRUE(serve.initialized());
    ASSERT_TRUE(servedProjectRecorded(serve));
    auto bass = served.references(0);
    ASSERT_EQ(bass.size(), 3u);
    const json eqRead = {{"target_ref", bass[1]}};
    // A send write the gate alone can refuse; its reference names nothing, so it never writes.
    const json sendWrite = {{"target_ref", "mix_0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9"}, {"ordinal", 0},
                            {"level_db", "-6"}, {"expected_current", "-95"}};

    const int slow = serve.startCall("logic_plugins", "get_param_verified", {{"target_ref", bass[0]}, {"param", "threshold"}});
    const int secondRead = serve.startCall("logic_plugins", "get_channel_eq_state_verified", eqRead);
    const int plainInventory = serve.startCall("logic_plugins", "get_inventory", {{"track", 1}});
    const int revealingInventory = serve.startCall("logic_plugins", "get_inventory", {{"track", 1}, {"reveal_mixer", true}});
    const int send = serve.startCall("logic_mixer", "set_send_level_verified", sendWrite);

    struct Refused {
        const char* name;
        int id;
        const char* operation;
    };
    for (const auto& r : {Refused{"a second verified read", secondRead, "logic_plugins.get_channel_eq_state_verified"},
                          Refused{"an inventory allowed to reveal the Mixer", revealingInventory, "logic_plugins.get_inventory"},
                          Refused{"a verified send write", send, "logic_mixer.set_send_level_verified"}}) {
        SCOPED_TRACE(r.name);
        auto answer = serve.answerTo(r.id);
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->isError);
        EXPECT_EQ(answer->body["error"], "mutating_operation_in_progress") << answer->text;
        EXPECT_EQ(answer->body["active_operation"], "logic_plugins.get_param_verified");
        EXPECT_EQ(answer->body["operation"], r.operation);
        EXPECT_EQ(answer->body["write_attempted"], false);
    }
    auto inventory = serve.answerTo(plainInventory);
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->body["state"], "A") << inventory->text;
    EXPECT_EQ(inventory->body["track_name"], "Keys");
    // All of them were answered while the first read still ran.
    EXPECT_FALSE(serve.hasAnswered(slow));

    std::ofstream(released).put('\n');
    auto first = serve.answerTo(slow);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body["target_identity"]["insert"], 0) << first->text;
    // Once it has answered, the gate is free again: the same requests get past it.
    auto again = serve.call("logic_plugins", "get_channel_eq_state_verified", eqRead);
    ASSERT_TRUE(again);
    EXPECT_NE(again->body["error"], "mutating_operation_in_progress") << again->text;
    EXPECT_EQ(again->body["target_identity"]["insert"], 1) << again->text;
    auto sendAgain = serve.call("logic_mixer", "set_send_level_verified", sendWrite);
    ASSERT_TRUE(sendAgain);
    EXPECT_NE(sendAgain->body["error"], "mutating_operation_in_progress") << sendAgain->text;
    EXPECT_EQ(sendAgain->body["write_attempted"], false);
}

} // namespace
} // namespace corvane::test
