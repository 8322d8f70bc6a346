// The inventory's insert references on a server that has just started: the client reads no project
// resource and runs no inspection, and each verified read by reference right after the inventory
// answers State A, through the shipped `Corvane` (curated profile) and through `corvane-harness
// serve`; and again after a verified insert, once the client fetched the inventory afresh. The tests
// first wait for the poller's first pass (through the audit, which reads the cache alone and records
// nothing in the target registry): a reference's track is corroborated by the cached track list.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

// "Vocal" holds Channel EQ, Compressor (Threshold a 0...100 slider showing percent, at 30) and Gain,
// then its empty slot; "Bass" is selected; the Mixer shows. The project is saved in `home` as Logic
// Pro saves it.
std::filesystem::path freshScene(const std::filesystem::path& home) {
    auto package = home / "Song.logicx";
    std::filesystem::create_directories(package / "Alternatives" / "000");
    std::ofstream(package / "Alternatives" / "000" / "MetaData.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>NumberOfTracks</key><integer>2</integer>\n</dict>\n</plist>\n";
    json scene = {
        {"project", {{"name", "Song"}, {"path", package.string()}}},
        {"tracks", {{{"name", "Vocal"}, {"type", "audio"}}, {{"name", "Bass"}, {"type", "audio"}, {"selected", true}}}},
        {"windows", {{"mixer", true}}},
        {"mixer",
         {{"strips",
           {{{"track", "Vocal"},
             {"inserts",
              {{{"name", "Channel EQ"}, {"parameters", {{"Gain", 0.5}}}},
               {{"name", "Compressor"},
                {"parameters", {{"Threshold", 30}}},
                {"sliders",
                 {{"Threshold",
                   {{"min", 0}, {"max", 100}, {"display", {{"unit", "%"}, {"low", 0}, {"high", 100}, {"decimals", 0}}}}}}}},
               {{"name", "Gain"}, {"parameters", {{"Gain", 0.5}}}}}}}}},
          {"editors", {{"slotHelps", true}, {"takeFront", true}}}}},
    };
    auto path = home / "scene.json";
    std::ofstream(path) << scene.dump();
    return path;
}

// Vocal's insert references by insert index, straight from the inventory.
std::map<int, std::string> vocalReferences(Serve& serve) {
    std::map<int, std::string> refs;
    auto inventory = serve.call("logic_plugins", "get_inventory", {{"track", 0}});
    if (!inventory) return refs;
    EXPECT_EQ(inventory->body["state"], "A") << inventory->text;
    for (const auto& row : inventory->body.value("plugins", json::array()))
        if (row.contains("plugin_insert_ref")) refs[row["insert"].get<int>()] = row["plugin_insert_ref"];
    return refs;
}

struct Read {
    const char* command;
    int insert;
    json params;
    std::function<void(const json&)> check;
};

// The three reads by reference; `withPlan`: the plan too (the curated profile does not carry it).
std::vector<Read> reads(bool withPlan) {
    std::vector<Read> out = {
        {"get_param_verified", 1, {{"param", "threshold"}},
         [](const json& b) {
             EXPECT_EQ(b["observed_raw"], 30.0);
             EXPECT_EQ(b["observed_display"], "30 %");
         }},
        {"get_channel_eq_state_verified", 0, json::object(), [](const json& b) { EXPECT_EQ(b["bands"].size(), 8u); }},
    };
    if (withPlan)
        out.push_back({"plan_parameter_changes", 1,
                       {{"changes", json::array({{{"param", "threshold"}, {"value", 40}, {"unit", "percent"}}})}},
                       [](const json& b) {
                           ASSERT_EQ(b["entries"].size(), 1u) << b.dump();
                           EXPECT_EQ(b["entries"][0]["status"], "change");
                           EXPECT_EQ(b["entries"][0]["observed_before"], 30.0);
                       }});
    return out;
}

void readEachByReference(Serve& serve, const std::map<int, std::string>& refs, bool withPlan) {
    for (const auto& read : reads(withPlan)) {
        SCOPED_TRACE(read.command);
        ASSERT_TRUE(refs.contains(read.insert));
        json params = read.params;
        params["target_ref"] = refs.at(read.insert);
        auto answer = serve.call("logic_plugins", read.command, params);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->isError) << answer->text;
        EXPECT_EQ(answer->body["state"], "A") << answer->text;
        EXPECT_EQ(answer->body["target_ref"], refs.at(read.insert)) << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false) << answer->text;
        read.check(answer->body);
    }
}

TEST(FreshInventoryServe, TheShippedServerReadsByTheReferencesOfItsFirstInventory) {
    testing::TempDirectory home;
    Serve serve(Serve::Shipped{}, home.path(), freshScene(home.path()), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    ASSERT_TRUE(serve.awaitFirstPoll());
    auto refs = vocalReferences(serve);
    ASSERT_EQ(refs.size(), 4u); // three plug-ins and the empty slot
    readEachByReference(serve, refs, false);
}

TEST(FreshInventoryServe, TheHarnessReadsByTheReferencesOfItsFirstInventoryAndAgainAfterAVerifiedInsert) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, freshScene(home.path()), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    ASSERT_TRUE(serve.awaitFirstPoll());
    auto refs = vocalReferences(serve);
    ASSERT_EQ(refs.size(), 4u);
    readEachByReference(serve, refs, true);

    auto inserted = serve.call("logic_plugins", "insert_verified",
                               {{"target_ref", refs.at(3)}, {"plugin", "Gain"}, {"mode", "duplicate_applyback"},
                                {"project_expected_path", (home.path() / "Song.logicx").string()}});
    ASSERT_TRUE(inserted);
    ASSERT_EQ(inserted->body["state"], "A") << inserted->text;
    // What the insert made stale stays stale; the fresh inventory's references read again.
    auto old = serve.call("logic_plugins", "get_param_verified", {{"target_ref", refs.at(1)}, {"param", "threshold"}});
    ASSERT_TRUE(old);
    EXPECT_EQ(old->body["error"], "stale_target_reference") << old->text;
    auto fresh = vocalReferences(serve);
    ASSERT_EQ(fresh.size(), 5u) << "the Gain landed in the empty slot, which is followed by another";
    readEachByReference(serve, fresh, true);
    auto state = serve.finish();
    EXPECT_EQ(dumpedInsertNames(state, "Vocal"), (std::vector<std::string>{"Channel EQ", "Compressor", "Gain", "Gain"}));
}

} // namespace
} // namespace corvane::test
