// setup_control_surface through `corvane-harness serve` against the simulated Logic Pro, as the
// scene has the surface: already installed, not installed at all, or installed with Logic Pro
// sending it nothing. The answer is proved by what follows (the next Mackie Control write) and by the
// dumped scene.

#include "Transport/HarnessServe.hpp"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

TEST(ControlSurfaceServe, SetupSucceedsOrFailsAsTheSceneHasTheSurface) {
    struct Case {
        const char* label;
        const char* surface;   // the scene's "controlSurface" member
        bool verified;         // the setup answers verified
        const char* writeSource;
        const char* stage;     // the failed stage, when not verified
        bool installedAfter;   // the dumped scene's surface
    };
    const Case cases[] = {
        {"already installed", R"({"installed": true})", true, "existing_binding_verify", "", true},
        {"not installed", R"({"installed": false})", true, "device_installed", "", true},
        {"installed, Logic Pro silent", R"({"installed": true, "silent": true})", false, "existing_binding_verify",
         "verify_mcu_effect", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::TempDirectory home;
        // A runtime directory of its own: the virtual MIDI ports are one per user.
        const fs::path run = home.path() / "run";
        fs::create_directories(run);
        fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
        const fs::path scene = home.path() / "scene.json";
        std::ofstream(scene) << R"({"controlSurface": )" << c.surface << "}";
        Serve serve(home.path(), {}, scene, {"XDG_RUNTIME_DIR=" + run.string()});
        ASSERT_TRUE(serve.initialized());
        auto setup = serve.call("logic_system", "setup_control_surface", {{"consent", "true"}});
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->body.value("verified", false), c.verified) << setup->text;
        EXPECT_EQ(setup->body["write_source"], c.writeSource) << setup->text;
        EXPECT_EQ(setup->body["mcu_effect_observed"], c.verified) << setup->text;
        if (c.verified) {
            EXPECT_FALSE(setup->isError) << setup->text;
            // The surface works: the next Mackie Control write is proved by its echo, first time.
            auto master = serve.call("logic_mixer", "set_master_volume", {{"value", 0.75}});
            ASSERT_TRUE(master);
            EXPECT_EQ(master->body["state"], "A") << master->text;
        } else {
            EXPECT_TRUE(setup->isError) << setup->text;
            EXPECT_EQ(setup->body["stage"], c.stage) << setup->text;
        }
        auto state = serve.finish();
        ASSERT_TRUE(state.contains("controlSurface")) << state.dump();
        EXPECT_EQ(state["controlSurface"]["installed"], c.installedAfter);
    }
}

} // namespace
} // namespace corvane::test
