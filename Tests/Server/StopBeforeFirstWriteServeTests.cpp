// A mutating call stopped before its first write to Logic Pro, served against the simulated Logic Pro
// with every Accessibility call charged a delay as the real host does: its deadline (a short one the
// harness sets) or its request's cancellation comes while its walk still only reads, and the call
// writes nothing and says so; the dumped state is the scene as it loaded. A deadline that comes once
// the first write was made is answered as a call that wrote, and the write stands.

#include "CommandLine/TempDirectory.hpp"
#include "Transport/HarnessServe.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Src (audio, Stereo Output) and Aux A (reads Bus 2) on a shown Mixer, and a few plain tracks after
// them so that a walk has headers to read before it reaches its target.
fs::path stopScene(const fs::path& home) {
    json tracks = {{{"name", "Src"}, {"type", "audio"}, {"selected", true}}, {{"name", "Aux A"}, {"type", "aux"}}};
    json strips = {{{"track", "Src"}, {"output", "Stereo Output"}}, {{"track", "Aux A"}, {"input", "Bus 2"}}};
    for (int i = 1; i <= 6; ++i) {
        tracks.push_back({{"name", "Tr " + std::to_string(i)}, {"type", "audio"}});
        strips.push_back({{"track", "Tr " + std::to_string(i)}, {"output", "Stereo Output"}});
    }
    return writeServeScene(home, {{"tracks", tracks}, {"windows", {{"mixer", true}}}, {"mixer", {{"strips", strips}}}});
}

// One write and where its walk meets the interface: the read its walk makes before its first write,
// the first write itself, and what the dumped state shows of its target.
struct Write {
    const char* name;
    const char* tool;
    const char* command;
    json params;
    const char* key;        // the element the walk reads, then writes first
    const char* readBefore; // the attribute read there before the first write
    const char* firstWrite; // the action of the first write
    std::function<std::string(const json& state)> observed;
    std::string untouched;
};

const std::vector<Write>& writes() {
    static const std::vector<Write> table = {
        {"rename", "logic_tracks", "rename", {{"index", 7}, {"name", "Lead"}}, "track/8/name", "read:AXValue",
         "AXPress", [](const json& s) { return s["tracks"][7].value("name", ""); }, "Tr 6"},
        {"set_volume", "logic_mixer", "set_volume", {{"track", 7}, {"value", 0.25}}, "track/8/volume", "read:AXValue",
         "AXDecrement", [](const json& s) { return s["tracks"][7].value("volume", json(nullptr)).dump(); }, "0.0"},
        {"set_output_verified", "logic_mixer", "set_output_verified",
         {{"track", 0}, {"destination", {{"kind", "bus"}, {"number", 2}}}, {"expected_current", {{"kind", "stereo_output"}}}},
         "mixer/strip/1/output", "read:AXDescription", "AXPress",
         [](const json& s) { return dumpedStripOutput(s, "Src"); }, "Stereo Output"},
    };
    return table;
}

std::string label(const Write& w) { return std::string(w.tool) + "." + w.command; }

// Each walk reads for well over a second of charged calls before its first write; its deadline comes
// at a fifth of a second. A slower machine only puts the first write later.
TEST(StopBeforeFirstWriteServe, ADeadlineBeforeTheFirstWriteWritesNothingAndSaysSo) {
    for (const auto& w : writes()) {
        SCOPED_TRACE(w.name);
        testing::TempDirectory home;
        Serve serve(home.path(), {}, stopScene(home.path()), privateServeRuntime(home.path()), false, false,
                    {"--ax-call-delay-ms", "1", "--call-deadline", label(w) + "=0.2"});
        ASSERT_TRUE(serve.initialized());
        auto answer = serve.call(w.tool, w.command, w.params);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body["error"], "operation_timeout") << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false) << answer->text;
        auto state = serve.finish();
        EXPECT_EQ(w.observed(state), w.untouched) << "the walk went on to write after its deadline";
    }
}

// The request is cancelled while its walk is held at a read before its first write: the walk, let go,
// writes nothing, and the answer is the cancellation.
TEST(StopBeforeFirstWriteServe, ACancelBeforeTheFirstWriteWritesNothingAndSaysSo) {
    for (const auto& w : writes()) {
        SCOPED_TRACE(w.name);
        testing::TempDirectory home;
        HeldAction held(home.path(), w.key, w.readBefore);
        auto environment = privateServeRuntime(home.path());
        environment.push_back(held.environment());
        Serve serve(home.path(), {}, stopScene(home.path()), environment);
        ASSERT_TRUE(serve.initialized());
        const int id = serve.startCall(w.tool, w.command, w.params);
        ASSERT_TRUE(held.awaitReached(serve));
        serve.cancel(id);
        // The cancellation is read before the walk goes on: the next request is answered after it.
        auto between = serve.request("ping", json::object());
        ASSERT_TRUE(between);
        held.release();
        auto answer = serve.answerTo(id);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body["error"], "cancelled") << answer->text;
        EXPECT_EQ(answer->body["write_attempted"], false) << answer->text;
        auto state = serve.finish();
        EXPECT_EQ(w.observed(state), w.untouched) << "the walk wrote after its request was cancelled";
    }
}

// The first write is held inside Logic Pro until the deadline has answered: the call reports that it
// wrote, and the write, once let go, stands.
TEST(StopBeforeFirstWriteServe, ADeadlineAfterTheFirstWriteReportsTheWrite) {
    const auto& w = writes().front();
    testing::TempDirectory home;
    HeldAction held(home.path(), w.key, w.firstWrite);
    auto environment = privateServeRuntime(home.path());
    environment.push_back(held.environment());
    Serve serve(home.path(), {}, stopScene(home.path()), environment, false, false,
                {"--call-deadline", label(w) + "=8"});
    ASSERT_TRUE(serve.initialized());
    const int id = serve.startCall(w.tool, w.command, w.params);
    ASSERT_TRUE(held.awaitReached(serve));
    auto answer = serve.answerTo(id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body["error"], "operation_timeout") << answer->text;
    EXPECT_EQ(answer->body["write_attempted"], true) << answer->text;
    EXPECT_EQ(answer->body["safe_to_retry"], false) << answer->text;
    held.release();
    // The walk finishes the rename it started once its press goes through; the next call waits for the
    // gate it still holds, so the state is read after the rename's end.
    ASSERT_TRUE(awaitState([&] {
        auto next = serve.call("logic_tracks", "rename", {{"index", 6}, {"name", "Five"}});
        return next && next->body.value("error", "") != "mutating_operation_in_progress";
    }));
    auto state = serve.finish();
    EXPECT_EQ(w.observed(state), "Lead");
}

} // namespace
} // namespace corvane::test
