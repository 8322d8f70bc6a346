// The Mixer tool served with the full tool set against the simulated Logic Pro: what reaches the
// application (read back from the dumped scene) and what is refused before anything does.

#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvane::test {
namespace {

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file,
// so the scene is complete on disk before a Serve is given its path. Calling this twice for one
// home overwrites the first scene.
std::filesystem::path writeScene(const std::filesystem::path& home, const std::string& text) {
    auto path = home / "scene.json";
    std::ofstream(path) << text;
    return path;
}

// Names no tracks, yet the tests below rely on Bass at index 0 and Keys at index 1, which the
// simulated application supplies when a scene lists none.
const char* mixerScene = R"({"windows": {"mixer": true}, "mixer": {"area": "labelled"}})";

// Returns a copy of the first match. A missing track comes back as JSON null, so a later
// comparison such as null against 0.0 fails the expectation instead of passing unnoticed. The
// state must contain "tracks", because operator[] on a const json does not create a missing key.
json trackNamed(const json& state, const std::string& name) {
    for (const auto& track : state["tracks"])
        if (track["name"] == name) return track;
    return nullptr;
}

// The two writes deliberately use different parameter spellings, track with value and index with
// pan. The answers are then compared with the scene the application holds, so a claimed state A
// needs a matching change on the other side.
TEST(MixerServe, VolumeAndPanReachTheStripsAndTheSceneAgrees) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), mixerScene));
    ASSERT_TRUE(serve.initialized());
    auto volume = serve.call("logic_mixer", "set_volume", {{"track", 0}, {"value", 0.5}});
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->body["state"], "A") << volume->text;
    EXPECT_EQ(volume->body["target_identity"]["track_index"], 0);
    auto pan = serve.call("logic_mixer", "set_pan", {{"index", 1}, {"pan", -0.5}});
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->body["state"], "A") << pan->text;
    auto state = serve.finish();
    auto tracks = state["tracks"];
    // Stops the test before the indexing below when fewer than two tracks were dumped.
    ASSERT_GE(tracks.size(), 2u);
    // Compared with observed_raw and not with the requested 0.5, because the scene keeps volume on
    // its own scale (the slots fixture stores -6) while the command takes 0.0..1.0.
    EXPECT_EQ(tracks[0]["volume"], volume->body["observed_raw"]);
    EXPECT_EQ(tracks[1]["pan"], pan->body["observed_raw"]);
}

// The poller's passes run outside every request, so they hold no mutation gate: served, they still
// read every strip of the Mixer into the cache, and each element's AXHelp is read at most once per
// pass.
TEST(MixerServe, ThePollersMixerPassReadsEveryStripAndEachHelpOncePerPass) {
    testing::TempDirectory home;
    // Taken before the server exists, so the measured time covers the poller's whole life. A later
    // start could undercount the passes and make the upper bound at the end too strict.
    const auto started = std::chrono::steady_clock::now();
    Serve serve(home.path(), {}, writeScene(home.path(), mixerScene), {}, false, /*recordEvents=*/true);
    ASSERT_TRUE(serve.initialized());
    json polled;
    // The cache can be empty until the poller's first pass is done, so the resource is read again
    // every 50 ms, for roughly 10 s of waiting in total.
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto read = serve.request("resources/read", {{"uri", "logic://mixer"}});
        ASSERT_TRUE(read && read->contains("result"));
        // With exceptions switched off, unparsable text yields a discarded value that is not an
        // object, so the loop simply tries again.
        polled = json::parse((*read)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        if (polled.is_object() && polled["strips"].is_array() && !polled["strips"].empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(polled["strips"].is_array() && !polled["strips"].empty()) << polled.dump();
    auto state = serve.finish();
    ASSERT_TRUE(state.is_object());
    std::vector<std::string> cached, scene;
    for (const auto& strip : polled["strips"]) cached.push_back(strip.value("name", ""));
    for (const auto& track : state["tracks"]) scene.push_back(track.value("name", ""));
    // Vector equality covers count and order as well as names: a strip that is missing, doubled or
    // out of place fails here.
    EXPECT_EQ(cached, scene) << polled.dump();
    // The poller passes once as it starts, then once a cycle (3 s).
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The cast drops the unfinished cycle: 7.4 s gives 1 + 2 = 3 passes. The clock is read after
    // finish(), so shutdown time can only raise the bound.
    const int passes = 1 + static_cast<int>(seconds / 3.0);
    const auto help = serve.events()["help_reads"];
    // The lower bound gives the next check its meaning, since with no help reads recorded at all
    // "most" would stay within any number of passes.
    EXPECT_GE(help["elements"].get<int>(), static_cast<int>(scene.size())) << help;
    EXPECT_LE(help["most"].get<int>(), passes) << help << " in " << seconds << " s";
}

// The reference a client takes from logic://tracks, once the poller's first pass has stored the tracks.
std::optional<std::string> trackReference(Serve& serve, const std::string& name) {
    // Waits up to about 5 s for the tracks. Only a body that is not yet live is retried; an error
    // answer ends the search at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto answer = serve.request("resources/read", {{"uri", "logic://tracks"}});
        if (!answer || !answer->contains("result")) return std::nullopt;
        auto body = json::parse((*answer)["result"]["contents"][0]["text"].get<std::string>(), nullptr, false);
        // Once the source is ax_live the list is taken as final, so a name not found in it returns
        // nullopt without further waiting.
        if (body.is_object() && body["source"] == "ax_live") {
            for (const auto& row : body["data"])
                if (row["name"] == name) return row["track_ref"].get<std::string>();
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(MixerServe, WritesByTrackReferenceReachTheStripTheReferenceNames) {
    struct Case {
        std::string label;
        std::vector<std::string> ignored; // controls the application ignores
        std::string scene;
        std::string state; // the answer's state for both writes
    };
    const Case cases[] = {
        {"applied", {}, mixerScene, "A"},
        // Keys (track id 2) ignores its fader and pan writes: nothing changes, nothing is claimed.
        {"ignored",
         {"track/2/volume", "track/2/pan"},
         R"({"windows": {"mixer": true}, "mixer": {"area": "labelled", "faderWrites": "none"}})",
         "B"},
    };
    // Each case starts its own server in its own home, so neither the scene nor a track reference
    // carries over from the case before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDirectory home;
        Serve serve(home.path(), c.ignored, writeScene(home.path(), c.scene));
        ASSERT_TRUE(serve.initialized());
        auto reference = trackReference(serve, "Keys");
        ASSERT_TRUE(reference);
        auto volume = serve.call("logic_mixer", "set_volume", {{"target_ref", *reference}, {"value", 0.5}});
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->body["state"], c.state) << volume->text;
        auto pan = serve.call("logic_mixer", "set_pan", {{"target_ref", *reference}, {"pan", -0.5}});
        ASSERT_TRUE(pan);
        EXPECT_EQ(pan->body["state"], c.state) << pan->text;
        auto state = serve.finish();
        auto keys = trackNamed(state, "Keys");
        ASSERT_TRUE(keys.is_object());
        if (c.state == "A") {
            // The call passed only target_ref, so index 1 in the answer shows that the reference
            // was resolved to Keys.
            EXPECT_EQ(volume->body["target_identity"]["track_index"], 1) << volume->text;
            EXPECT_EQ(keys["volume"], volume->body["observed_raw"]);
            EXPECT_EQ(keys["pan"], pan->body["observed_raw"]);
            // Without this, the equality above could also hold if the fader had stayed at its
            // initial 0.0 and the answer had reported that.
            EXPECT_NE(keys["volume"], 0.0);
        } else {
            // An absent "verified" counts as false, so the answer may leave the field out but may
            // not claim success.
            EXPECT_NE(volume->body.value("verified", false), true);
            EXPECT_EQ(keys["volume"], 0.0);
            EXPECT_EQ(keys["pan"], 0);
        }
        // No other strip moved.
        EXPECT_EQ(trackNamed(state, "Bass")["volume"], 0.0);
    }
}

TEST(MixerServe, RefusalsComeBeforeAnythingReachesTheApplication) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), mixerScene));
    ASSERT_TRUE(serve.initialized());
    struct Case {
        std::string command;
        json params;
        std::string error;
        std::string hint; // empty: not compared
    };
    // The set_pan case sends value 0.1 and pan 0.2 together, and the pair is refused as ambiguous
    // input. The volume hint says 'volume' although the parameter sent was 'value', so the texts
    // are compared exactly as the server words them.
    const Case cases[] = {
        // A stale reference refuses before the (also bad) value is looked at.
        {"set_volume", {{"target_ref", "trk_00000000-0000-0000-0000-000000000000_1_0_0"}, {"value", 7}},
         "stale_target_reference", ""},
        {"set_volume", {{"track", 0}, {"value", 1.5}}, "invalid_params", "set_volume 'volume' must be in 0.0..1.0 (got 1.5)"},
        {"set_pan", {{"track", 0}, {"value", 0.1}, {"pan", 0.2}}, "invalid_params",
         "set_pan requires explicit numeric 'value' or 'pan'"},
        {"set_output", {}, "command_not_exposed", "mixer.set_output is not exposed in the production MCP contract"},
        {"toggle_eq", {}, "command_not_exposed", "mixer.toggle_eq is not exposed in the production MCP contract"},
        {"get_output_verified", {{"target_ref", "mix_gone"}}, "stale_target_reference", ""},
        // The gate was released by the refusal above: the next verified call reaches its own checks.
        {"get_send_destination_verified", {{"target_ref", "mix_gone"}, {"ordinal", 0}}, "stale_target_reference", ""},
    };
    // All cases run in order on one server, so each one also depends on the earlier refusals
    // having left it able to answer.
    for (const auto& c : cases) {
        auto answer = serve.call("logic_mixer", c.command, c.params);
        ASSERT_TRUE(answer) << c.command;
        EXPECT_TRUE(answer->isError) << c.command;
        EXPECT_EQ(answer->body["error"], c.error) << answer->text;
        if (!c.hint.empty()) {
            EXPECT_EQ(answer->body["hint"], c.hint) << c.command;
        }
        if (c.error == "stale_target_reference") {
            EXPECT_EQ(answer->body["write_attempted"], false) << c.command;
        }
    }
    auto state = serve.finish();
    // Bass is track 0, the target of the refused 1.5, and must still have its initial volume.
    EXPECT_EQ(trackNamed(state, "Bass")["volume"], 0.0);
}

TEST(MixerServe, InsertAsksFirstThenRoutesAndClaimsNothingUnproven) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), mixerScene));
    ASSERT_TRUE(serve.initialized());
    auto ask = serve.call("logic_mixer", "insert_plugin", {{"track", 0}, {"slot", 0}, {"plugin_name", "compressor"}});
    ASSERT_TRUE(ask);
    // A request for confirmation is an ordinary answer, not an error; the client tells it apart by
    // confirmation_required.
    EXPECT_FALSE(ask->isError);
    EXPECT_EQ(ask->body["confirmation_required"], true);
    // The command is ready to send back: "compressor" has become "Compressor" and the confirmed
    // flag is added.
    EXPECT_EQ(ask->body["confirm_command"], "logic_mixer(\"insert_plugin\", {\"track\": 0, \"slot\": 0, \"plugin_name\": "
                                            "\"Compressor\", \"confirmed\": true})");
    auto insert = serve.call("logic_mixer", "insert_plugin",
                             {{"track", 0}, {"slot", 0}, {"plugin_name", "compressor"}, {"confirmed", true}});
    ASSERT_TRUE(insert);
    EXPECT_NE(insert->body.value("verified", false), true) << insert->text;
    EXPECT_NE(insert->body["state"], "A");
    auto state = serve.finish();
    // Absent strips or inserts are read as empty lists, so only an insert actually present in the
    // dumped scene fails the test.
    for (const auto& strip : state["mixer"].value("strips", json::array()))
        EXPECT_TRUE(strip.value("inserts", json::array()).empty()) << strip;
}

TEST(MixerServe, AFaderThatIgnoresWritesIsNotStateA) {
    testing::TempDirectory home;
    // The ignore list goes by track id, which starts at 1, while the command below goes by index,
    // so track/1 and track 0 are both Bass.
    Serve serve(home.path(), {"track/1/volume"},
                writeScene(home.path(), R"({"windows": {"mixer": true}, "mixer": {"area": "labelled", "faderWrites": "none"}})"));
    ASSERT_TRUE(serve.initialized());
    auto volume = serve.call("logic_mixer", "set_volume", {{"track", 0}, {"value", 0.5}});
    ASSERT_TRUE(volume);
    EXPECT_NE(volume->body["state"], "A") << volume->text;
    EXPECT_NE(volume->body.value("verified", false), true);
    auto state = serve.finish();
    EXPECT_EQ(trackNamed(state, "Bass")["volume"], 0.0);
}

// Sixteen audio tracks: two full banks of eight on the control surface, each name unique in its
// six LCD characters.
std::string sixteenTrackMixerScene() {
    json tracks = json::array();
    for (int i = 1; i <= 16; ++i) {
        char name[16];
        // The zero padding keeps every name at exactly six characters, "Trk 01" to "Trk 16", so
        // the expected LCD text has equally wide cells.
        std::snprintf(name, sizeof name, "Trk %02d", i);
        tracks.push_back({{"name", name}, {"type", "audio"}});
    }
    return json{{"windows", {{"mixer", true}}}, {"mixer", {{"area", "labelled"}}}, {"tracks", tracks}}.dump();
}

TEST(MixerServe, MasterVolumeAndBankReachTheControlSurface) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, writeScene(home.path(), sixteenTrackMixerScene()), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    // The first Mackie Control write after the start: the lazy start waits for the surface's answer
    // to the handshake, so one call suffices.
    auto master = serve.call("logic_mixer", "set_master_volume", {{"value", 0.75}});
    ASSERT_TRUE(master);
    EXPECT_EQ(master->body["state"], "A") << master->text;
    EXPECT_EQ(master->body["readback_source"], "mcu_echo");
    // Mackie Control faders travel as 14-bit pitch bend values, so the echoed position is rounded
    // and needs a tolerance. A missing "observed" reads as 0.0 and fails.
    EXPECT_NEAR(master->body.value("observed", 0.0), 0.75, 1e-3);
    // One bank to the right: the LCD upper row redraws from the first eight tracks to the next eight.
    auto bank = serve.call("logic_mixer", "bank", {{"direction", "right"}});
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->body["operation"], "mixer.bank") << bank->text;
    EXPECT_EQ(bank->body["state"], "A") << bank->text;
    EXPECT_EQ(bank->body["verified"], true) << bank->text;
    EXPECT_EQ(bank->body["verify_source"], "mcu_lcd_upper_row") << bank->text;
    EXPECT_EQ(bank->body["banks_requested"], 1) << bank->text;
    EXPECT_EQ(bank->body["banks_moved"], 1) << bank->text;
    EXPECT_EQ(bank->body["bank_bookkeeping_before"], 0) << bank->text;
    EXPECT_EQ(bank->body["bank_bookkeeping_after"], 1) << bank->text;
    // Eight cells of seven characters, a six-character name and a space, make a row of 56. The
    // trailing space belongs to the last cell.
    EXPECT_EQ(bank->body["window_before"], "Trk 01 Trk 02 Trk 03 Trk 04 Trk 05 Trk 06 Trk 07 Trk 08 ") << bank->text;
    EXPECT_EQ(bank->body["window_after"], "Trk 09 Trk 10 Trk 11 Trk 12 Trk 13 Trk 14 Trk 15 Trk 16 ") << bank->text;
    // The same row as window_after cut every seven characters: cell 0 is "Trk 09 " and cell 7,
    // from offset 49, is "Trk 16 ". The padding is kept.
    EXPECT_EQ(bank->body["strips"],
              json::parse(R"(["Trk 09 ","Trk 10 ","Trk 11 ","Trk 12 ","Trk 13 ","Trk 14 ","Trk 15 ","Trk 16 "])"))
        << bank->text;
    serve.finish();
}

} // namespace
} // namespace corvane::test
