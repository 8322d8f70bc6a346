// Real served answers judged by their oracles, each beside the body of the resource a qualification
// run reads back for it: the answer that says what the operation promises passes, the one that does
// not (the application ignored the press, the readback disagrees, the literal is wrong) fails, and no
// served answer is ever left without a verdict.

#include "Audio/AudioFixtures.hpp"
#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace corvane::test {
namespace {

using corvane::testing::TempDirectory;
using nlohmann::json;

std::string resourceBody(Serve& serve, const std::string& uri) {
    auto answer = serve.request("resources/read", {{"uri", uri}});
    if (!answer || !answer->contains("result")) return {};
    return (*answer)["result"]["contents"][0]["text"].get<std::string>();
}

// The oracle's verdict on a served answer; a missing verdict is a failure of the test itself.
bool verdict(const char* operation, const std::string& response, const std::string& readback) {
    const OperationOracle* oracle = OperationOracle::find(operation);
    EXPECT_TRUE(oracle) << operation;
    if (!oracle) return false;
    auto judged = oracle->evaluate(response, readback);
    EXPECT_TRUE(judged.has_value()) << operation << " gave no verdict on " << response;
    return judged.value_or(false);
}

TEST(OracleServe, TransportAnswersPassOnlyWhenTheyAreVerified) {
    struct Case {
        const char* name;
        std::vector<std::string> ignoredPresses;
        bool playPasses;
    };
    const Case cases[] = {
        {"the press takes effect", {}, true},
        {"the application ignores the press", {"controlbar/play"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory home;
        Serve serve(home.path(), c.ignoredPresses);
        ASSERT_TRUE(serve.initialized());
        auto play = serve.transport("play");
        ASSERT_TRUE(play);
        EXPECT_EQ(verdict("transport.play", play->text, resourceBody(serve, "logic://transport/state")), c.playPasses)
            << play->text;
        if (c.playPasses) {
            auto stop = serve.transport("stop");
            ASSERT_TRUE(stop);
            EXPECT_TRUE(verdict("transport.stop", stop->text, resourceBody(serve, "logic://transport/state"))) << stop->text;
        }
        serve.finish();
    }
}

TEST(OracleServe, MIDIPortsMustAgreeWithTheirResourceInOrder) {
    TempDirectory home;
    // A runtime directory of its own: the virtual MIDI ports are owned by one server per directory, and
    // servers of other tests running at the same time must not take them.
    const auto runtime = home.path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    Serve serve(home.path(), {}, std::nullopt, {"XDG_RUNTIME_DIR=" + runtime.string()});
    ASSERT_TRUE(serve.initialized());
    auto ports = serve.call("logic_midi", "list_ports", json::object());
    ASSERT_TRUE(ports);
    const std::string readback = resourceBody(serve, "logic://midi/ports");
    EXPECT_TRUE(verdict("midi.list_ports", ports->text, readback)) << ports->text << "\n" << readback;

    // The demo project has no MIDI destinations (the server's own ports only send), so the order is
    // shown on the sources it lists; a destination the answer lacks fails as well.
    auto reversed = json::parse(readback);
    ASSERT_GE(reversed["sources"].size(), 2u) << readback;
    std::reverse(reversed["sources"].begin(), reversed["sources"].end());
    EXPECT_FALSE(verdict("midi.list_ports", ports->text, reversed.dump()));
    auto extra = json::parse(readback);
    extra["destinations"].push_back("IAC Driver Bus 1");
    EXPECT_FALSE(verdict("midi.list_ports", ports->text, extra.dump()));
    // Agreement alone never stands for an independent read.
    EXPECT_TRUE(independentReadbackDeferral("midi.list_ports"));
    serve.finish();
}

TEST(OracleServe, ProjectReadsAreJudgedByTheirRules) {
    TempDirectory home;
    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    auto running = serve.call("logic_project", "is_running", json::object());
    ASSERT_TRUE(running);
    const std::string info = resourceBody(serve, "logic://project/info");
    EXPECT_TRUE(verdict("project.is_running", running->text, info)) << running->text;
    EXPECT_EQ(running->text, "true");
    EXPECT_FALSE(verdict("project.is_running", "TRUE", info));

    auto regions = serve.call("logic_project", "get_regions", json::object());
    ASSERT_TRUE(regions);
    EXPECT_TRUE(verdict("project.get_regions", regions->text, resourceBody(serve, "logic://tracks"))) << regions->text;
    serve.finish();
}

TEST(OracleServe, AudioAdviceAndAnalysisPassOnRealFiles) {
    TempDirectory home, disk;
    const auto silence = disk.path() / "silence.wav";
    const auto sine = disk.path() / "sine.wav";
    const auto square = disk.path() / "square.wav";
    ASSERT_TRUE(writeAudioFile(silence, 48000, 2, 96000, silenceGenerator()));
    ASSERT_TRUE(writeAudioFile(sine, 48000, 1, 48000, sineGenerator(2039.0625, 48000)));
    ASSERT_TRUE(writeAudioFile(square, 48000, 1, 48000, [](std::int64_t i, int) { return i % 2 == 0 ? 1.0 : -1.0; }));

    Serve serve(home.path());
    ASSERT_TRUE(serve.initialized());
    const std::string health = resourceBody(serve, "logic://system/health");

    auto declined = serve.call("logic_audio", "recommend_eq", {{"path", silence.string()}, {"minimum_level", 0.5}});
    ASSERT_TRUE(declined);
    EXPECT_EQ(declined->body["bands"], json::array()) << declined->text;
    EXPECT_EQ(declined->body["reason"], "level_below_minimum") << declined->text;
    EXPECT_TRUE(verdict("audio.recommend_eq", declined->text, health)) << declined->text;

    auto advice = serve.call("logic_audio", "recommend_eq", {{"path", sine.string()}, {"minimum_level", 0.5}});
    ASSERT_TRUE(advice);
    ASSERT_EQ(advice->body["bands"].size(), 1u) << advice->text;
    EXPECT_EQ(advice->body["bands"][0]["reason"], "resonance_cut") << advice->text;
    EXPECT_TRUE(verdict("audio.recommend_eq", advice->text, health)) << advice->text;

    auto analysis = serve.call("logic_audio", "analyze_file", {{"path", square.string()}});
    ASSERT_TRUE(analysis);
    EXPECT_TRUE(verdict("audio.analyze_file", analysis->text, health)) << analysis->text;
    serve.finish();
}

} // namespace
} // namespace corvane::test
