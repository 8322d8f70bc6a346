// Readbacks judged on the bodies a served session really sends: `corvane-harness serve` on a scene,
// an operation called through MCP, then the resource a qualification run reads back for it, judged
// with the limits of that operation's own row.

#include "Transport/HarnessServe.hpp"

#include "Corvane/Qualification/Evidence/QualificationReadbackFreshness.hpp"

#include "Corvane/Core/Registry/OperationRegistry.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace corvane::test::readback_freshness_serve {
namespace {

using namespace QualificationReadbackFreshness;

const char* liveScene = R"({"windows": {"mixer": true}, "mixer": {"area": "labelled"},
  "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]})";
const char* quitScene = R"({"application": {"running": false},
  "tracks": [{"name": "Bass", "type": "audio"}, {"name": "Keys", "type": "software_instrument"}]})";

std::filesystem::path sceneFile(const std::filesystem::path& home, const char* text) {
    return writeServeScene(home, json::parse(text));
}

std::optional<std::string> resourceBody(Serve& serve, const std::string& uri) {
    auto answer = serve.request("resources/read", {{"uri", uri}});
    if (!answer || !answer->contains("result"))
        return std::nullopt;
    return (*answer)["result"]["contents"][0]["text"].get<std::string>();
}

const OperationSpec& specOf(const char* tool, const char* command) {
    const OperationSpec* spec = OperationRegistry::findSpec(tool, command);
    EXPECT_TRUE(spec) << tool << " " << command;
    static const OperationSpec none{};
    return spec ? *spec : none;
}

std::string judged(const std::optional<std::string>& body, const std::string& uri, const OperationSpec& spec) {
    const auto requirement = requirementFor(spec);
    return rejectionCode(verdict(body, uri, requirement.required, requirement.maximumAgeSeconds)).value_or("admissible");
}

// The mixer's strips once the poller has read them (the first pass comes in its own time).
std::optional<std::string> polledMixer(Serve& serve) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto body = resourceBody(serve, "logic://mixer");
        auto parsed = json::parse(body.value_or(""), nullptr, false);
        if (parsed.is_object() && parsed["data_source"] == "ax_poll" && !parsed["strips"].empty())
            return body;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

TEST(ReadbackFreshnessServe, LiveReadbacksAfterAnOperationAreAdmissible) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, sceneFile(home.path(), liveScene), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.settled());

    const auto& mute = specOf("logic_tracks", "mute");
    ASSERT_EQ(mute.verification, VerificationPolicy::readbackRequired);
    ASSERT_EQ(mute.deadline, DeadlineClass::short_);
    EXPECT_EQ(requirementFor(mute), (Requirement{true, 25}));
    auto muted = serve.call("logic_tracks", "mute", {{"index", 0}});
    ASSERT_TRUE(muted);
    ASSERT_FALSE(muted->isError) << muted->text;
    const auto tracks = resourceBody(serve, "logic://tracks");
    ASSERT_TRUE(tracks);
    EXPECT_EQ(judged(tracks, "logic://tracks", mute), "admissible") << *tracks;

    const auto& volume = specOf("logic_mixer", "set_volume");
    ASSERT_TRUE(requirementFor(volume).required);
    auto set = serve.call("logic_mixer", "set_volume", {{"track", 0}, {"value", 0.5}});
    ASSERT_TRUE(set);
    ASSERT_FALSE(set->isError) << set->text;
    const auto mixer = polledMixer(serve);
    ASSERT_TRUE(mixer) << resourceBody(serve, "logic://mixer").value_or("no body");
    // The mixer states its source and data under keys of its own: read under its profile it is live,
    // read under the default one the same body has no source at all.
    EXPECT_EQ(judged(mixer, "logic://mixer", volume), "admissible") << *mixer;
    const auto asMixer = Envelope::parse(*mixer, "data_source", "strips");
    EXPECT_EQ(asMixer.source, "ax_poll");
    EXPECT_FALSE(asMixer.dataIsEmpty);
    EXPECT_EQ(judged(mixer, "logic://tracks", volume), "readback_not_ax_live");
    EXPECT_EQ(verdict(mixer, std::string("logic://tracks"), true, 25), Verdict::notAXLive(std::nullopt));

    // The tracks body is not live to the mixer's profile either.
    EXPECT_EQ(judged(tracks, "logic://mixer", volume), "readback_not_ax_live");
    serve.finish();
}

TEST(ReadbackFreshnessServe, BodiesServedWhileLogicProIsNotRunningAreRefused) {
    testing::TempDirectory home;
    Serve serve(home.path(), {}, sceneFile(home.path(), quitScene), privateServeRuntime(home.path()));
    ASSERT_TRUE(serve.initialized());
    const auto& mute = specOf("logic_tracks", "mute");
    const auto tracks = resourceBody(serve, "logic://tracks");
    ASSERT_TRUE(tracks);
    EXPECT_EQ(json::parse(*tracks)["readable"], false) << *tracks;
    EXPECT_EQ(judged(tracks, "logic://tracks", mute), "readback_unreadable") << *tracks;

    // A best-effort operation takes its readback as it comes, whatever the body says.
    const auto& locate = specOf("logic_midi", "mmc_locate");
    ASSERT_EQ(locate.verification, VerificationPolicy::bestEffort);
    const auto mixer = resourceBody(serve, "logic://mixer");
    ASSERT_TRUE(mixer);
    EXPECT_NE(judged(mixer, "logic://mixer", mute), "admissible") << *mixer;
    for (const auto& [uri, body] : {std::pair{"logic://tracks", tracks}, std::pair{"logic://mixer", mixer},
                                    std::pair{"logic://transport/state", resourceBody(serve, "logic://transport/state")}}) {
        SCOPED_TRACE(uri);
        ASSERT_TRUE(body);
        EXPECT_EQ(judged(body, uri, locate), "admissible");
    }
    // Only a readback that never came is refused, even then.
    EXPECT_EQ(judged(std::nullopt, "logic://transport/state", locate), "readback_cache_age_unknown");
    serve.finish();
}

} // namespace
} // namespace corvane::test::readback_freshness_serve
