/*
 * Pins the fixed names the mixer dispatcher answers to, and the strict key check applied to the
 * parameters of its two send commands. Both tests go through static functions, so no dispatcher
 * object, server or request is set up.
 */
#include "Corvane/Tools/Mixer/MixerDispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace corvane;
using nlohmann::json;

TEST(MixerDispatcherNames, BankDirectionsAndHandledCommands) {
    EXPECT_EQ(MixerDispatcher::bankDirections(), (std::vector<std::string>{"left", "right"}));
    const auto& handled = MixerDispatcher::handledCommands();
    const std::set<std::string> expected = {
        "set_volume", "set_pan", "set_master_volume", "set_plugin_param", "insert_plugin", "bank",
        "set_output_verified", "get_output_verified", "get_input_bus_verified", "set_input_bus_verified",
        "set_send_output_verified", "get_send_destination_verified", "get_send_bypass_verified",
        "set_send_bypass_verified", "set_send_level_verified", "set_send_mode_verified"};
    EXPECT_EQ(handled, expected);
    // Commands are held under bare names, so a form with the "mixer." prefix is not found.
    EXPECT_FALSE(handled.contains("mixer.bank"));
    for (const char* unmapped : {"set_send", "set_output", "set_input", "toggle_eq", "reset_strip", "bypass_plugin"})
        EXPECT_FALSE(handled.contains(unmapped)) << unmapped;
    EXPECT_EQ(&handled, &MixerDispatcher::handledCommands()); // built once
}

TEST(MixerDispatcherNames, StrictKeyTests) {
    struct Case {
        const char* params;
        bool level;
        bool mode;
    };
    // Matching is exact: "Ordinal" fails on its capital and " target_ref" on its leading space. An
    // empty object passes, so the check rejects extra keys but does not demand missing ones. Row
    // three is true, false because level_db belongs to the level set and not to the mode set; row
    // four is the reverse with mode.
    const Case cases[] = {
        {"{}", true, true},
        {R"({"project_ref":"p"})", true, true},
        {R"({"target_ref":"mix_1","ordinal":1,"level_db":"-6","expected_current":"-95"})", true, false},
        {R"({"target_ref":"mix_1","ordinal":1,"mode":"post_pan","expected_current":"pre_fader"})", false, true},
        {R"({"Ordinal":1})", false, false},
        {R"({"TARGET_REF":"x"})", false, false},
        {R"({" target_ref":"x"})", false, false},
        {R"({"target_ref":null,"extra":1})", false, false},
    };
    for (const auto& c : cases) {
        auto params = json::parse(c.params);
        EXPECT_EQ(MixerDispatcher::hasOnlyAllowedKeys(params, MixerDispatcher::sendLevelAllowedKeys()), c.level) << c.params;
        EXPECT_EQ(MixerDispatcher::hasOnlyAllowedKeys(params, MixerDispatcher::sendModeAllowedKeys()), c.mode) << c.params;
    }
}
