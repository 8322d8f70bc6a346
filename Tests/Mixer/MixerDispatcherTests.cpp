// The Mixer tool from its entry: switch checks, the verified gate, target proofs, what each command
// routes and with which strip and pair held, and what it answers.

#include "Mixer/MixerDispatcherFixture.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// A text that isn't JSON makes json::parse throw, which fails the calling test. On the non-const
// bodies used below, operator[] with a missing key inserts null, so a comparison with an absent
// field fails instead of throwing, but a later contains() on that key would then say true.
json parsed(const ToolResult& result) { return json::parse(result.text); }

// The description is checked by searching for fixed fragments in a set order rather than by
// comparing it whole, so prose between the fragments may change freely while signatures, order and
// the schema stay pinned.
TEST(MixerToolDefinition, NameSchemaAndTheDescriptionsFixedTexts) {
    const auto& definition = MixerDispatcher::toolDefinition();
    // The addresses are compared, not the contents: two calls have to hand back the same object,
    // so an equal definition rebuilt for each call would fail here.
    EXPECT_EQ(&definition, &MixerDispatcher::toolDefinition()) << "built once";
    EXPECT_EQ(definition.name, "logic_mixer");
    // ASSERT stops the test here because the next check dereferences inputSchema.
    ASSERT_TRUE(definition.inputSchema);
    EXPECT_EQ(*definition.inputSchema,
              json({{"type", "object"},
                    {"properties",
                     {{"command", {{"type", "string"}, {"description", "Mixer command to execute"}}},
                      {"params", {{"type", "object"}, {"description", "Command-specific parameters"}}}}},
                    {"required", {"command"}}}));
    EXPECT_FALSE(definition.outputSchema);
    EXPECT_FALSE(definition.toJSON().contains("annotations"));

    // Bound by reference into the definition, which the check above shows to be shared between
    // calls, so the offsets found below all refer to one string.
    const std::string& text = definition.description;
    // Each verified routing command opens a paragraph of its own with its signature.
    const std::vector<std::string> verified{
        "set_send_mode_verified -> {target_ref: mix_..., project_ref?: prj_..., ordinal: Int >= 0, mode: "
        "post_pan|post_fader|pre_fader, expected_current: same}",
        "set_send_level_verified -> {target_ref: mix_..., project_ref?: prj_..., ordinal: Int >= 0, level_db: String, "
        "expected_current: String}",
        "get_send_bypass_verified -> {target_ref: mix_..., project_ref?: prj_..., ordinal: Int >= 0}",
        "set_send_bypass_verified -> same target/ordinal plus bypassed: literal Bool and expected_current: literal Bool",
        "set_send_output_verified -> {target_ref: mix_..., project_ref?: prj_..., ordinal: Int >= 0, destination: "
        "{kind: physical, ports: [a,b]} | {kind: stereo_output} | {kind: bus, number: 1..256} | {kind: no_send}, "
        "expected_current: physical/stereo/bus shape, replace_existing: true}",
        "set_input_bus_verified -> {target_ref: mix_..., project_ref?: prj_..., destination: {kind: bus, number: "
        "1..256}, expected_current: same shape, replace_existing: true}",
        "get_input_bus_verified -> {target_ref: mix_..., project_ref?: prj_...}",
        "get_send_destination_verified -> {target_ref: mix_..., project_ref?: prj_..., ordinal: Int >= 0}",
        "get_output_verified -> {target_ref: mix_..., project_ref?: prj_...}",
    };
    // Then, in this order: the command list, the breaking note, the Params section, the plain
    // output command and the target-reference paragraph.
    const std::vector<std::string> after{
        "Mixer actions in Logic Pro. Commands: set_send_mode_verified, set_send_level_verified, "
        "get_send_bypass_verified, set_send_bypass_verified, set_send_output_verified, set_input_bus_verified, "
        "get_input_bus_verified, get_send_destination_verified, get_output_verified, set_volume, set_pan, "
        "set_master_volume, set_plugin_param, insert_plugin, bank, set_output_verified.",
        "BREAKING since v3.3.0: every mutating command requires explicit `track` (Int \u2265 0) \u2014 pre-v3.3.0 "
        "missing `track` defaulted to 0 and silently mutated the first track; this now returns an error.",
        "Params:",
        "set_volume -> { track: Int (required, \u2265 0), value: Float (0.0..1.0) }",
        "set_pan -> { track: Int (required, \u2265 0), value: Float (-1.0..1.0) }",
        "set_master_volume -> { value: Float (0.0..1.0) }",
        "bank -> { direction: \"left\"|\"right\" (required), count?: Int (1..31, default 1) }",
        "set_plugin_param -> { track: Int (required, \u2265 0), insert: Int (required, currently only 0), param: Int "
        "(required, \u2265 0), value: Float (required) }",
        "insert_plugin -> { track: Int, slot: Int, plugin_name: Gain|Compressor|Channel EQ, confirmed: true, "
        "configuration?: String }",
        "set_output_verified -> { track: Int (>= 0) or target_ref: String (trk_/mix_), destination: {kind:\"bus\", "
        "number:1..256} | {kind:\"physical\", ports:[a,b]} | {kind:\"stereo_output\"}, expected_current?: same shape "
        "or {kind:\"no_output\"} }",
        "ADR-002 (on by default; disable with CORVANE_ADR002_TARGET_REF=0)",
    };
    // This cursor runs through both loops without a reset. A search starts where the previous
    // match ended, so finding a fragment also proves that it follows the one before, and the last
    // verified signature has to come ahead of the command list.
    std::size_t from = 0;
    for (const auto& fixed : verified) {
        const auto at = text.find(fixed, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << fixed;
        // A paragraph opens at the very start or right after a blank line. The test for 0 has to
        // come first: at is unsigned, so at - 2 would wrap to a huge position and compare() would
        // throw out_of_range.
        EXPECT_TRUE(at == 0 || text.compare(at - 2, 2, "\n\n") == 0) << "not a paragraph's opening: " << fixed;
        from = at + fixed.size();
    }
    // Order alone is checked here, not paragraph starts, since several of these fragments are list
    // items or plain sentences.
    for (const auto& fixed : after) {
        const auto at = text.find(fixed, from);
        ASSERT_NE(at, std::string::npos) << "missing or out of order: " << fixed;
        from = at + fixed.size();
    }
    // The loop above has already asserted that this last fragment exists, so find() cannot return
    // npos here.
    EXPECT_TRUE(text.compare(text.find(after.back()) - 2, 2, "\n\n") == 0) << "the target-reference paragraph";
    // The Params section lists the six plain commands and nothing else.
    const auto params = text.substr(text.find("Params:"), text.find(after[9]) - text.find("Params:"));
    // The slice runs from "Params:" up to after[9], the set_output_verified signature. Entries 3
    // to 8 of the list are the six plain commands. Adding an entry ahead of index 9 shifts that
    // index, so it must be changed together with the list.
    std::size_t items = 0;
    // An item is a line starting with "- ". The slice ends right where the set_output_verified
    // text begins, so a bullet in front of that signature would count as a seventh item; six
    // therefore also shows that it stands outside the list.
    for (auto at = params.find("\n- "); at != std::string::npos; at = params.find("\n- ", at + 1)) ++items;
    EXPECT_EQ(items, 6u) << params;
}

// Each row is a call that has to fail on its parameters. The three things checked are the error
// with its exact hint, a gate that isn't held afterwards, and a routing count that stays at zero
// over the whole table.
TEST(MixerSwitch, BadInputIsRefusedBeforeAnythingIsRoutedOrTheGateTaken) {
    MixerRig rig;
    // Taken from the rig itself, so the rows that use it fail because of their other parameters
    // and not because the target is unknown. One row replaces it with blank text to show that
    // whitespace doesn't count as a reference.
    const std::string ref = rig.mixRef();
    const std::string level = "An exact physical Mixer target_ref, occupied census ordinal and qualified text levels "
                              "(-95, -6, -\u221e, optionally .0) are required";
    const std::string bypass = "An exact physical Mixer target_ref and occupied source-census ordinal are required";
    const std::string mode = "set_send_mode_verified requires an exact physical Mixer target_ref, source-census ordinal "
                             "and explicit post_pan/post_fader/pre_fader mode and expected_current";
    const std::string output = "set_send_output_verified requires an exact physical Mixer target_ref and source-census "
                               "ordinal: occupied physical/stereo/existing-bus replacement requires "
                               "replace_existing:true; fresh sole-empty Stereo creation requires "
                               "expected_current:no_send and replace_existing:false";
    const std::string input = "set_input_bus_verified requires only a physical Mixer target_ref, Bus 1..256 "
                              "destination and expected_current, and replace_existing:true";
    const std::string read = "get_output_verified requires a current physical Mixer target_ref; no track/index "
                             "selectors or write inputs are accepted";
    // A well-formed bus shape, used where a row needs a valid partner beside the value under test,
    // as in a good expected_current next to a destination numbered 257.
    const json bus3 = {{"kind", "bus"}, {"number", 3}};
    // The hint is compared in full, so changing a message means changing its row. Rows that leave
    // out extra get an empty object and check no further fields; the ones that fill it pin the
    // operation name in the body.
    struct Case {
        std::string command;
        json params;
        std::string hint;
        json extra = json::object();
    };
    // Limits are probed just outside: bus 257, bank count 0 and 32, param 18, volume 1.0000001,
    // whose digits must survive into the hint. Types are strict too, as with level_db -6.0 as a
    // number or bypassed as "true". Two rows show the order of checks: param 18 with value 0.5
    // reports the param, while param 18 with value 2.0 reports the value, so the value range is
    // tested first. Giving value and volume together is refused as well.
    const Case cases[] = {
        {"set_send_level_verified", {{"target_ref", ref}, {"ordinal", 0}, {"level_db", -6.0}, {"expected_current", "-95"}}, level},
        {"set_send_level_verified", {{"target_ref", ref}, {"ordinal", 0}, {"level_db", "-7"}, {"expected_current", "-95"}}, level},
        {"set_send_level_verified", {{"target_ref", ref}, {"ordinal", -1}, {"level_db", "-6"}, {"expected_current", "-95"}}, level},
        {"set_send_level_verified", {{"target_ref", ref}, {"ordinal", 0.5}, {"level_db", "-6"}, {"expected_current", "-95"}}, level},
        {"set_send_level_verified", {{"target_ref", " \n"}, {"ordinal", 0}, {"level_db", "-6"}, {"expected_current", "-95"}}, level},
        {"get_send_bypass_verified", {{"target_ref", ref}, {"ordinal", 0}, {"bypassed", true}}, bypass},
        {"set_send_bypass_verified", {{"target_ref", ref}, {"ordinal", 0}, {"bypassed", "true"}, {"expected_current", false}},
         "bypassed and expected_current must be literal Booleans"},
        {"set_send_mode_verified", {{"target_ref", ref}, {"ordinal", 0}, {"mode", "Pre_Fader"}, {"expected_current", "post_pan"}}, mode},
        {"set_send_output_verified", {{"target_ref", ref}, {"ordinal", 0}, {"destination", {{"kind", "no_send"}}},
                                      {"expected_current", {{"kind", "no_send"}}}, {"replace_existing", false}}, output},
        {"set_send_output_verified", {{"target_ref", ref}, {"ordinal", 0}, {"destination", {{"kind", "no_output"}}},
                                      {"expected_current", bus3}, {"replace_existing", true}}, output},
        {"set_send_output_verified", {{"target_ref", ref}, {"ordinal", 0}, {"destination", bus3},
                                      {"expected_current", bus3}, {"replace_existing", "true"}}, output},
        {"set_input_bus_verified", {{"target_ref", ref}, {"destination", {{"kind", "bus"}, {"number", 257}}},
                                    {"expected_current", bus3}, {"replace_existing", true}}, input},
        {"set_input_bus_verified", {{"target_ref", ref}, {"destination", {{"kind", "Bus"}, {"number", 2}}},
                                    {"expected_current", bus3}, {"replace_existing", true}}, input},
        {"set_input_bus_verified", {{"target_ref", ref}, {"destination", {{"kind", "bus"}, {"number", "2"}}},
                                    {"expected_current", bus3}, {"replace_existing", true}}, input},
        {"get_output_verified", {{"target_ref", ref}, {"track", 0}}, read},
        {"get_send_destination_verified", {{"target_ref", ref}, {"ordinal", -2}},
         "get_send_destination_verified requires a nonnegative integer ordinal from send_slots"},
        {"set_master_volume", {{"value", 0.5}, {"volume", 0.7}}, "set_master_volume requires explicit numeric 'value' or 'volume'"},
        {"set_master_volume", {{"value", 1.0000001}}, "set_master_volume 'value' must be in 0.0..1.0 (got 1.0000001)"},
        {"bank", {{"direction", "Left"}}, "bank requires 'direction' of exactly \"left\" or \"right\" (got \"Left\")",
         {{"operation", "mixer.bank"}}},
        {"bank", {{"direction", "left"}, {"count", 32}}, "bank 'count' must be an Int in 1...31 (default 1 when omitted)",
         {{"operation", "mixer.bank"}}},
        {"bank", {{"direction", "left"}, {"count", 0}}, "bank 'count' must be an Int in 1...31 (default 1 when omitted)",
         {{"operation", "mixer.bank"}}},
        {"set_plugin_param", {{"track", 0}, {"insert", 2}, {"param", 1}, {"value", 0.5}},
         "set_plugin_param currently supports only insert: 0 on the selected track via Scripter"},
        {"set_plugin_param", {{"track", 0}, {"insert", 0}, {"param", 18}, {"value", 0.5}},
         "set_plugin_param 'param' must be 0...17 (Scripter CC range); got 18"},
        {"set_plugin_param", {{"track", 0}, {"insert", 0}, {"param", 18}, {"value", 2.0}},
         "set_plugin_param 'value' must be in 0.0...1.0 (got 2.0)"},
        {"set_plugin_param", {{"track", -1}, {"insert", 0}, {"param", 1}, {"value", 0.5}},
         "set_plugin_param requires explicit 'track' (Int >= 0)"},
        {"insert_plugin", {{"track", 1}, {"track_index", 2}, {"slot", 0}, {"plugin_name", "Gain"}},
         "insert_plugin requires explicit non-conflicting 'track', 'track_index', or 'index' (Int >= 0)"},
        {"insert_plugin", {{"track", 1}, {"slot", 0}, {"plugin_name", "Reverb"}},
         "insert_plugin unsupported plugin 'Reverb'. Supported stock plugins: Gain, Compressor, Channel EQ",
         {{"operation", "mixer.insert_plugin"}}},
        {"insert_plugin", {{"track", 1}, {"slot", 0}, {"plugin_name", "Gain"}, {"confirmed", "yes"}},
         "insert_plugin 'confirmed' must be a literal boolean true or false"},
        {"set_volume", {{"track", 0}, {"value", 0.2}, {"volume", 0.3}}, "set_volume requires explicit numeric 'value' or 'volume'"},
        {"set_volume", {{"track", 0}, {"value", 1.0000001}}, "set_volume 'volume' must be in 0.0..1.0 (got 1.0000001)"},
        {"set_pan", {{"track", 0}, {"pan", -1.5}}, "set_pan 'value' must be in -1.0..1.0 (got -1.5)"},
        {"set_output_verified", {{"track", 0}, {"destination", {{"kind", "physical"}, {"ports", {4, 3}}}}},
         "'destination': a physical destination needs 'ports' as two ascending integers >= 1, e.g. [3, 4]"},
        {"set_output_verified", {{"track", 0}}, "set_output_verified requires 'destination': {kind:\"bus\", number:N}, "
                                                "{kind:\"physical\", ports:[a,b]}, {kind:\"stereo_output\"}, or bounded "
                                                "physical-source {kind:\"no_output\"}"},
    };
    // One rig serves the whole table, so something left behind by an earlier row would show up in
    // a later one.
    for (const auto& c : cases) {
        auto result = rig.call(c.command, c.params);
        auto body = parsed(result);
        // The command and parameters are streamed into the failure message because many rows share
        // a command and a hint.
        EXPECT_TRUE(result.isError) << c.command << c.params;
        EXPECT_EQ(body["error"], "invalid_params") << c.command << c.params;
        EXPECT_EQ(body["hint"], c.hint) << c.command << c.params;
        for (const auto& [key, value] : c.extra.items()) EXPECT_EQ(body[key], value) << c.command;
        // Looked at after each row, so that a gate left held is blamed on the command that took it
        // and not on the next verified one.
        EXPECT_FALSE(rig.gate.inProgress()) << c.command;
    }
    // A total over the whole loop: a single refused call that reached a channel would make it
    // nonzero.
    EXPECT_EQ(rig.routed(), 0u);
}

// Two kinds of refusal are told apart: names the tool recognises but declines to offer, and names
// it doesn't know. They carry different error codes, so a client can distinguish them.
TEST(MixerSwitch, LegacyNamesAreNotExposedAndUnknownNamesListTheTool) {
    MixerRig rig;
    for (const auto* name : {"set_send", "set_output", "set_input", "toggle_eq", "reset_strip", "bypass_plugin"}) {
        auto body = parsed(rig.call(name, json::object()));
        EXPECT_EQ(body["error"], "command_not_exposed") << name;
        // One side has to be a std::string, since name is a char pointer and two of those cannot
        // be joined with +.
        EXPECT_EQ(body["operation"], std::string("mixer.") + name);
        EXPECT_EQ(body["not_exposed"], true);
        EXPECT_EQ(body["supported"], false);
    }
    // The exact wording is pinned for this name alone; the loop above checks just the structured
    // fields of the others.
    EXPECT_EQ(parsed(rig.call("set_send", json::object()))["hint"],
              "mixer.set_send is not exposed in the production MCP contract \u2014 targeted send/bus control is not yet "
              "deterministic");
    auto unknown = parsed(rig.call("explode", json::object()));
    EXPECT_EQ(unknown["error"], "unhandled_registered_command");
    EXPECT_EQ(unknown["tool"], "logic_mixer");
    // A prefix search: the hint has to repeat the unknown name and start its list with set_volume
    // and set_pan, while the rest of that list can grow without touching this test.
    EXPECT_NE(unknown["hint"].get<std::string>().find("Unknown mixer command: explode. Available: set_volume, set_pan"),
              std::string::npos);
    // A project reference that names no open project ends the request before the command is looked at.
    auto stale = parsed(rig.call("explode", {{"project_ref", "prj_gone"}}));
    // The same command name gave unhandled_registered_command a few lines up. Getting the stale
    // answer now is what shows that the project reference is checked first.
    EXPECT_EQ(stale["error"], "stale_target_reference") << stale;
    EXPECT_EQ(stale["hint"], "project_ref is stale or does not identify the current project");
    EXPECT_EQ(stale["project_ref"], "prj_gone");
    EXPECT_EQ(stale["write_attempted"], false);
    EXPECT_EQ(rig.routed(), 0u);
}

// Two reads on one rig, the first answered with state A by the rig's default and the second with
// state B, to show which of the two gains the target's identity.
TEST(MixerVerified, ReadsRouteTheProvenStripAndCarryIdentityOnStateAOnly) {
    MixerRig rig;
    auto ref = rig.mixRef();
    auto read = rig.call("get_output_verified", {{"target_ref", ref}});
    auto body = parsed(read);
    EXPECT_EQ(body["state"], "A");
    EXPECT_EQ(body["target_ref"], ref);
    EXPECT_TRUE(body.contains("target_fingerprint"));
    auto seen = rig.ax->seen();
    // The size is asserted because seen[0] is read right after.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].operation, "mixer.get_output_verified");
    // The target doesn't travel as a parameter. The channel gets it as the strip held during the
    // call, which is what the next check compares.
    EXPECT_TRUE(seen[0].params.empty());
    EXPECT_EQ(seen[0].strip, rig.strip);
    EXPECT_FALSE(seen[0].armed); // a read crosses no write boundary
    EXPECT_FALSE(rig.gate.inProgress());
    // The strip recorded by the channel was held while it was being called; by the time the call
    // has returned, nothing may remain bound, or a later command could act on the wrong strip.
    EXPECT_FALSE(AXMixerStripBinding::heldBinding()); // bindings end with the call

    // The channel reports success here but not verification. The answer has to pass through as
    // state B without target_ref, because an unproven read must not be tied to a target.
    rig.ax->answer = [](const std::string&) {
        return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"retry_exhausted"})");
    };
    auto unverified = parsed(rig.call("get_send_destination_verified", {{"target_ref", ref}, {"ordinal", 2}}));
    EXPECT_EQ(unverified["state"], "B");
    EXPECT_FALSE(unverified.contains("target_ref"));
    // Channel parameters are text, so the integer ordinal 2 arrives as "2".
    EXPECT_EQ(rig.ax->seen().back().params, (ChannelParams{{"ordinal", "2"}}));
}

// The context is broken from inside the channel's answer, after the target was proven and before
// the result goes back. That leaves a check made after the read as the one thing that can catch
// it.
TEST(MixerVerified, AReadWhoseContextEndsMeanwhileIsWithheld) {
    struct Case {
        std::string name;
        // Takes the rig as an argument because the loop builds a new one for each case, so the
        // table cannot capture it.
        std::function<void(MixerRig&)> duringRead;
    };
    const Case cases[] = {
        {"topology advanced", [](MixerRig& rig) { rig.registry->advanceTopologyGeneration(); }},
        {"cancelled", [](MixerRig& rig) { rig.cancelled = true; }},
    };
    for (const auto& c : cases) {
        MixerRig rig;
        auto ref = rig.mixRef();
        // Capturing by reference works because rig.call runs the handler before it returns, while
        // both the row and the rig are alive.
        rig.ax->answer = [&](const std::string&) {
            c.duringRead(rig);
            return ChannelResult::success(
                R"({"success":true,"state":"A","verified":true,"output":{"kind":"bus","number":3},"popup_menu_state":"closed"})");
        };
        auto result = rig.call("get_input_bus_verified", {{"target_ref", ref}});
        auto body = parsed(result);
        // The channel answered with a verified state A, so the error comes from the dispatcher's
        // own look at the context after the read.
        EXPECT_TRUE(result.isError) << c.name;
        EXPECT_EQ(body["error"], "stale_target_reference") << c.name;
        EXPECT_EQ(body["hint"], "The original target/project context ended; the output is withheld and known UI effects "
                                "are preserved.");
        // The value read is dropped, since it may describe another target by now, but
        // popup_menu_state is kept: it tells the client what the read did to the interface, which
        // stays true whatever happened to the reference.
        EXPECT_FALSE(body.contains("output")) << c.name;
        EXPECT_EQ(body["popup_menu_state"], "closed") << c.name;
        EXPECT_EQ(body["write_attempted"], false);
        EXPECT_FALSE(rig.gate.inProgress()) << c.name;
    }
}

// References go stale in two ways here: the topology generation moves on, or the cached strips
// disappear. Both must be refused before the channel is reached.
TEST(MixerVerified, StaleOrUnprovenTargetsAreRefusedBeforeAnyReadAndTheGateFreed) {
    MixerRig rig;
    auto ref = rig.mixRef();
    rig.registry->advanceTopologyGeneration(); // e.g. a verified insert happened since the listing
    auto stale = rig.call("get_output_verified", {{"target_ref", ref}});
    EXPECT_EQ(parsed(stale)["error"], "stale_target_reference");
    EXPECT_EQ(parsed(stale)["write_attempted"], false);
    EXPECT_FALSE(rig.gate.inProgress());
    // The next verified call still gets the gate.
    auto fresh = rig.mixRef();
    // A gate kept by the refused call would make this one answer verified_op_in_progress. The
    // reference is taken anew because the old one belongs to the earlier generation.
    EXPECT_EQ(parsed(rig.call("get_output_verified", {{"target_ref", fresh}}))["state"], "A");

    // A strip reference needs the cached strip; the mode command refuses every proof as a stale snapshot.
    rig.cache.strips.clear();
    // No retained association is set on this rig either, yet the answer is stale_target_reference
    // and not the stale_snapshot that a missing association gives. Resolving the reference
    // therefore comes before looking for the pair.
    auto modeRefused = parsed(rig.call("set_send_mode_verified", {{"target_ref", fresh}, {"ordinal", 0},
                                                                  {"mode", "pre_fader"}, {"expected_current", "post_pan"}}));
    EXPECT_EQ(modeRefused["error"], "stale_target_reference"); // the resolver's own refusal, unchanged
    // The one entry is the successful read of the fresh reference; both refusals left no trace in
    // the channel.
    EXPECT_EQ(rig.ax->seen().size(), 1u);
}

// Identical parameters are sent twice on the same rig and just the retained pair changes between
// the calls, so the pair alone accounts for the different outcomes.
TEST(MixerVerified, SendModeNeedsTheRetainedAssociationAndHoldsIt) {
    MixerRig rig;
    auto ref = rig.mixRef();
    const json params = {{"target_ref", ref}, {"ordinal", 1}, {"mode", "pre_fader"}, {"expected_current", "post_pan"}};
    auto refused = parsed(rig.call("set_send_mode_verified", params));
    EXPECT_EQ(refused["error"], "stale_snapshot");
    // A refusal names its operation but carries no target identity, as that would suggest the
    // target had been proven.
    EXPECT_FALSE(refused.contains("target_ref"));
    EXPECT_EQ(refused["operation"], "mixer.set_send_mode_verified");
    EXPECT_TRUE(rig.ax->seen().empty());

    rig.retained = rig.pairOfStrip();
    EXPECT_EQ(parsed(rig.call("set_send_mode_verified", params))["state"], "A");
    auto seen = rig.ax->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].params, (ChannelParams{{"ordinal", "1"}, {"mode", "pre_fader"}, {"expected_current", "post_pan"}}));
    // Asserted because the next line dereferences the pair.
    ASSERT_TRUE(seen[0].pair);
    // The pair seen by the channel is compared through the dispatcher's own pairsMatch, so the
    // test uses the same notion of sameness as the dispatcher offers.
    EXPECT_TRUE(MixerDispatcher::pairsMatch(*seen[0].pair, *rig.retained));
    EXPECT_TRUE(seen[0].armed);
}

// Whether a pair is needed depends on what changes. Keeping the same bus and removing a send go
// through without one; moving to another bus and creating a send in an empty slot need it.
TEST(MixerVerified, SendOutputChoosesItsPairOrRefuses) {
    const json bus5 = {{"kind", "bus"}, {"number", 5}};
    const json bus4 = {{"kind", "bus"}, {"number", 4}};
    const json stereo = {{"kind", "stereo_output"}};
    const std::string changedBus = "A changed existing-bus send requires its retained original-header association; "
                                   "acquire a fresh selected-source inspection before retrying.";
    const std::string fresh = "Fresh-empty creation requires its retained original-header association; acquire a fresh "
                              "selected-source inspection.";
    // An empty refusal means that the row must be routed, and routed is then compared. For refused
    // rows routed stays empty and isn't read.
    struct Case {
        std::string name;
        json destination, expected, replace;
        bool retained;
        std::optional<std::string> refusal;
        ChannelParams routed;
    };
    // Shapes become short texts on the way: a bus numbered 5 turns into "bus:5" and a kind without
    // a number is passed as its name. With bus 5 wanted and bus 4 expected the send would change,
    // so the row without a pair is refused, while bus 5 over bus 5 is routed.
    const Case cases[] = {
        {"same bus without pair", bus5, bus5, true, false, std::nullopt,
         {{"send_ordinal", "0"}, {"destination", "bus:5"}, {"expected_current", "bus:5"}, {"replace_existing", "true"}}},
        {"changed bus without pair", bus5, bus4, true, false, changedBus, {}},
        {"changed bus with pair", bus5, bus4, true, true, std::nullopt,
         {{"send_ordinal", "0"}, {"destination", "bus:5"}, {"expected_current", "bus:4"}, {"replace_existing", "true"}}},
        {"removal without pair", {{"kind", "no_send"}}, bus4, true, false, std::nullopt,
         {{"send_ordinal", "0"}, {"destination", "no_send"}, {"expected_current", "bus:4"}, {"replace_existing", "true"}}},
        {"fresh creation without pair", stereo, {{"kind", "no_send"}}, false, false, fresh, {}},
        {"fresh creation with pair", stereo, {{"kind", "no_send"}}, false, true, std::nullopt,
         {{"send_ordinal", "0"}, {"destination", "stereo_output"}, {"expected_current", "no_send"},
          {"replace_existing", "false"}}},
    };
    for (const auto& c : cases) {
        // A new rig for each row keeps the retained pair and the recorded calls of one row out of
        // the next, which the size checks below rely on.
        MixerRig rig;
        if (c.retained) rig.retained = rig.pairOfStrip();
        auto result = rig.call("set_send_output_verified", {{"target_ref", rig.mixRef()}, {"ordinal", 0},
                                                            {"destination", c.destination}, {"expected_current", c.expected},
                                                            {"replace_existing", c.replace}});
        auto body = parsed(result);
        // Checked ahead of the branch so that it covers refused and routed rows alike.
        EXPECT_FALSE(rig.gate.inProgress()) << c.name;
        if (c.refusal) {
            EXPECT_EQ(body["error"], "stale_snapshot") << c.name;
            EXPECT_EQ(body["hint"], *c.refusal) << c.name;
            EXPECT_TRUE(rig.ax->seen().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(rig.ax->seen().size(), 1u) << c.name;
        EXPECT_EQ(rig.ax->seen()[0].params, c.routed) << c.name;
        // The pair is present exactly when the rig had one. A row routed without an association
        // must not show a pair, so none may be made up along the way.
        EXPECT_EQ(rig.ax->seen()[0].pair.has_value(), c.retained) << c.name;
    }
}

// Bypass reading sits among the writes as a contrast: it holds the same strip but must reach the
// channel unarmed.
TEST(MixerVerified, WritesRouteTheirRecordsUnderTheArmWithTheStripHeld) {
    MixerRig rig;
    auto ref = rig.mixRef();
    struct Case {
        std::string command;
        json params;
        ChannelParams routed;
        bool armed;
    };
    // Level texts go through as written: "-6.0" isn't shortened to "-6" and the infinity sign is
    // kept. Booleans and integers become "true", "false" and plain digits, and the nested bus
    // shape becomes "bus:12".
    const Case cases[] = {
        {"set_send_level_verified", {{"ordinal", 2}, {"level_db", "-6.0"}, {"expected_current", "-\u221e"}},
         {{"ordinal", "2"}, {"level_db", "-6.0"}, {"expected_current", "-\u221e"}}, true},
        {"set_send_bypass_verified", {{"ordinal", 1}, {"bypassed", true}, {"expected_current", false}},
         {{"ordinal", "1"}, {"bypassed", "true"}, {"expected_current", "false"}}, true},
        {"get_send_bypass_verified", {{"ordinal", 1}}, {{"ordinal", "1"}}, false},
        {"set_input_bus_verified", {{"destination", {{"kind", "bus"}, {"number", 12}}},
                                    {"expected_current", {{"kind", "bus"}, {"number", 7}}}, {"replace_existing", true}},
         {{"destination", "bus:12"}, {"expected_current", "bus:7"}, {"replace_existing", "true"}}, true},
    };
    for (const auto& c : cases) {
        // The row is const, so its parameters are copied before the target reference, known just
        // at run time, is added.
        json params = c.params;
        params["target_ref"] = ref;
        auto body = parsed(rig.call(c.command, params));
        EXPECT_EQ(body["target_ref"], ref) << c.command;
        // The rig is shared by the rows, so the newest record is the one that belongs to this
        // call.
        auto seen = rig.ax->seen().back();
        EXPECT_EQ(seen.operation, "mixer." + c.command);
        EXPECT_EQ(seen.params, c.routed) << c.command;
        EXPECT_EQ(seen.strip, rig.strip) << c.command;
        EXPECT_EQ(seen.armed, c.armed) << c.command;
    }
    EXPECT_FALSE(rig.gate.inProgress());
}

// Two promises make the overlap certain without sleeping: one tells the test that the read is
// inside the channel, the other keeps it there until the competing calls have been answered.
TEST(MixerGate, ASecondVerifiedCommandIsRefusedAtOnceWhileTheFirstRuns) {
    MixerRig rig;
    auto ref = rig.mixRef();
    std::promise<void> entered, leave;
    auto leaving = leave.get_future().share();
    rig.ax->answer = [&](const std::string& operation) {
        // The volume write below uses this same channel. Without the early return it would call
        // entered.set_value() a second time, which throws, so it is answered at once.
        if (operation != "mixer.get_output_verified") return ChannelResult::success(R"({"success":true,"state":"A"})");
        entered.set_value();
        leaving.wait();
        return ChannelResult::success(R"({"success":true,"verified":true,"state":"A"})");
    };
    // The async policy is required. A deferred task would start at first.get(), and the wait on
    // the next line would never end.
    auto first = std::async(std::launch::async, [&] { return rig.call("get_output_verified", {{"target_ref", ref}}); });
    // Once this returns, the first call is inside the channel and holds the gate, so the refusals
    // below don't depend on timing.
    entered.get_future().wait();
    // These parameters are valid, which leaves the gate as the reason for refusing. The answer has
    // to come at once: a call that queued for the gate would hang the test, as the first read is
    // let go further down.
    auto second = rig.call("set_send_level_verified",
                           {{"target_ref", ref}, {"ordinal", 0}, {"level_db", "-6"}, {"expected_current", "-95"}});
    auto body = parsed(second);
    EXPECT_EQ(body["error"], "verified_op_in_progress");
    EXPECT_EQ(body["write_attempted"], false);
    EXPECT_FALSE(body.contains("hint")); // the send-level row refuses without a hint
    auto third = parsed(rig.call("get_input_bus_verified", {{"target_ref", ref}}));
    EXPECT_EQ(third["hint"], "Another verified UI acquisition is in progress.");
    // Strip writes do not take the gate.
    EXPECT_EQ(parsed(rig.call("set_volume", {{"track", 0}, {"value", 0.5}}))["state"], "A");
    // The checks since the async start are EXPECTs for a reason. Leaving the test before this line
    // would destroy the future first, and its destructor waits for a read that nobody would
    // release.
    leave.set_value();
    EXPECT_EQ(parsed(first.get())["state"], "A");
    EXPECT_FALSE(rig.gate.inProgress());
    EXPECT_EQ(rig.ax->seen().size(), 2u); // the read and the volume write; nothing of the refused two
}

// Two ways out of a verified call that aren't success: the channel returns an error, and the
// channel throws. Both have to free the gate.
TEST(MixerGate, ReleasedOnRouteErrorsAndThrownPaths) {
    MixerRig rig;
    auto ref = rig.mixRef();
    rig.ax->answer = [](const std::string&) {
        return ChannelResult::error(R"({"success":false,"state":"C","error":"element_not_found"})");
    };
    auto failed = rig.call("set_send_bypass_verified",
                           {{"target_ref", ref}, {"ordinal", 0}, {"bypassed", true}, {"expected_current", false}});
    EXPECT_TRUE(failed.isError);
    // The channel's own error code reaches the client unchanged, and no target identity is added
    // to a failed write.
    EXPECT_EQ(parsed(failed)["error"], "element_not_found");
    EXPECT_FALSE(parsed(failed).contains("target_ref"));
    EXPECT_FALSE(rig.gate.inProgress());

    // The return type has to be spelled out. A lambda that just throws is deduced to return void,
    // which doesn't fit a handler returning ChannelResult.
    rig.ax->answer = [](const std::string&) -> ChannelResult { throw std::runtime_error("interface went away"); };
    // The exception must not leave the call. It comes back as an error result, with the gate and
    // the strip binding both released as it unwinds.
    auto thrown = rig.call("get_output_verified", {{"target_ref", ref}});
    EXPECT_TRUE(thrown.isError);
    EXPECT_FALSE(rig.gate.inProgress());
    EXPECT_FALSE(AXMixerStripBinding::heldBinding());
}

// Covers the plain strip writes, first by explicit index and then by reference, to show what a
// reference adds.
TEST(MixerStripWrites, VolumeAndPanRouteTheResolvedIndexAndValue) {
    MixerRig rig;
    struct Case {
        std::string command;
        json params;
        ChannelParams routed;
    };
    // Callers may write track or index, and value in place of volume or pan; the channel sees
    // index with volume or pan. A number given as text, "0.25", is accepted, and whole values keep
    // their decimal, so 1.0 is sent as "1.0". The ends of both ranges are valid: 0.0 and 1.0 for
    // volume, -1.0 for pan.
    const Case cases[] = {
        {"set_volume", {{"track", 2}, {"value", 1.0}}, {{"index", "2"}, {"volume", "1.0"}}},
        {"set_volume", {{"index", 1}, {"volume", 0.0}}, {{"index", "1"}, {"volume", "0.0"}}},
        {"set_pan", {{"track", 0}, {"pan", -1.0}}, {{"index", "0"}, {"pan", "-1.0"}}},
        {"set_pan", {{"track", 3}, {"value", "0.25"}}, {{"index", "3"}, {"pan", "0.25"}}},
    };
    for (const auto& c : cases) {
        auto body = parsed(rig.call(c.command, c.params));
        EXPECT_EQ(body["state"], "A") << c.command;
        EXPECT_FALSE(body.contains("target_ref")); // an explicit index carries no reference
        auto seen = rig.ax->seen().back();
        EXPECT_EQ(seen.operation, "mixer." + c.command);
        EXPECT_EQ(seen.params, c.routed) << c.params;
        // An explicit index proves no strip, so none is held, yet the write is still armed.
        EXPECT_FALSE(seen.strip);
        EXPECT_TRUE(seen.armed);
    }
    // A strip reference holds its strip and gains identity; a stale one refuses before the value is read.
    auto ref = rig.mixRef();
    auto viaRef = parsed(rig.call("set_volume", {{"target_ref", ref}, {"value", 0.5}}));
    EXPECT_EQ(viaRef["target_ref"], ref);
    EXPECT_EQ(rig.ax->seen().back().strip, rig.strip);
    // The value 7 lies outside -1.0..1.0 and would give invalid_params by itself, so the error
    // returned shows which check came first.
    auto stale = parsed(rig.call("set_pan", {{"target_ref", "mix_stale"}, {"value", 7}}));
    EXPECT_EQ(stale["error"], "stale_target_reference");
}

// The same command is tried with an index, with an unassociated track reference and with an
// associated one, and the strip and pair held during the call differ accordingly.
TEST(MixerStripWrites, OutputHoldsWhatItsTargetProves) {
    MixerRig rig;
    rig.cache.tracks = rig.scene.trackStates();
    const json stereo = {{"kind", "stereo_output"}};
    // Explicit index: no held strip or pair, no expected_current key.
    rig.call("set_output_verified", {{"track", 1}, {"destination", stereo}});
    auto seen = rig.ax->seen().back();
    // Leaving out expected_current has to leave the key out too, and not send an empty or invented
    // value.
    EXPECT_EQ(seen.params, (ChannelParams{{"destination", "stereo_output"}, {"index", "1"}}));
    EXPECT_FALSE(seen.strip);
    EXPECT_FALSE(seen.pair);

    // A track reference without a retained association is refused before the destination is looked at.
    auto trackRef = rig.trackRef();
    // No destination is given on purpose. With an explicit track that would be invalid_params, so
    // the stale answer shows that the association is settled before the destination.
    auto refused = parsed(rig.call("set_output_verified", {{"target_ref", trackRef}}));
    EXPECT_EQ(refused["error"], "stale_target_reference");
    EXPECT_EQ(refused["target_ref"], trackRef);
    EXPECT_EQ(refused["hint"], "The track reference has no current retained physical Mixer association. Capture an "
                               "actual association or use a fresh physical Mixer reference; nothing was pressed.");
    // Still one record, from the explicit-index call; the refused one added nothing.
    ASSERT_EQ(rig.ax->seen().size(), 1u);

    // With one, its strip and the pair are held.
    rig.retainedForTrack = rig.pairOfStrip();
    rig.call("set_output_verified", {{"target_ref", trackRef}, {"destination", {{"kind", "bus"}, {"number", 2}}},
                                     {"expected_current", {{"kind", "no_output"}}}});
    seen = rig.ax->seen().back();
    // The index "0" was not in the call: it is derived from the track reference. The strip
    // compared next comes from the retained association in the same way.
    EXPECT_EQ(seen.params, (ChannelParams{{"destination", "bus:2"}, {"expected_current", "no_output"}, {"index", "0"}}));
    EXPECT_EQ(seen.strip, rig.strip);
    EXPECT_TRUE(seen.pair);
}

// Follows the remaining commands across three channels on one rig, so the counts of recorded calls
// build up from step to step.
TEST(MixerOtherCommands, MasterVolumeBankInsertAndPluginParameter) {
    MixerRig rig;
    rig.call("set_master_volume", {{"volume", 0.5}});
    rig.call("bank", {{"direction", "right"}});
    auto mcu = rig.mcu->seen();
    ASSERT_EQ(mcu.size(), 2u);
    EXPECT_EQ(mcu[0].params, (ChannelParams{{"volume", "0.5"}}));
    // The call gave no count, and the default of 1 is sent explicitly.
    EXPECT_EQ(mcu[1].params, (ChannelParams{{"direction", "right"}, {"count", "1"}}));
    EXPECT_TRUE(mcu[1].armed);

    // The insert asks for confirmation first and changes nothing.
    auto ask = rig.call("insert_plugin", {{"track", 1}, {"slot", 2}, {"plugin_name", " channel eq "}});
    // Asking for confirmation is an ordinary answer, not an error, so a client can show it and
    // call again.
    EXPECT_FALSE(ask.isError);
    // The requested " channel eq " comes back as "Channel EQ", trimmed and in its listed spelling,
    // inside a command ready to repeat. The raw string needs the extra x delimiter because the
    // text itself contains a closing parenthesis followed by a quote.
    EXPECT_EQ(ask.text,
              R"x({"confirmation_required":true,"command":"insert_plugin","level":"L2","message":"insert_plugin changes the channel strip insert chain. Re-call with confirmed:true to insert an allowlisted stock plugin.","confirm_command":"logic_mixer(\"insert_plugin\", {\"track\": 1, \"slot\": 2, \"plugin_name\": \"Channel EQ\", \"confirmed\": true})"})x");
    // The two counted calls are the master volume and the bank move; the question added none.
    EXPECT_EQ(rig.routed(), 2u);

    // An unverified insert leaves references alone; a verified one makes them stale.
    auto ref = rig.mixRef();
    rig.ax->answer = [](const std::string&) {
        return ChannelResult::success(R"({"success":true,"verified":false,"state":"B","reason":"retry_exhausted"})");
    };
    rig.call("insert_plugin", {{"track", 1}, {"slot", 2}, {"plugin", "Compressor"}, {"confirmed", true}});
    EXPECT_EQ(rig.ax->seen().back().params,
              (ChannelParams{{"track", "1"}, {"slot", "2"}, {"plugin_name", "Compressor"}}));
    // The reference was taken before the insert and still resolves: an insert reported as state B
    // isn't proof that the chain changed.
    EXPECT_TRUE(rig.registry->resolveBinding(ref));
    // Clearing the handler brings back the rig's default answer, which counts as a verified insert
    // in the next call.
    rig.ax->answer = nullptr;
    // Other spellings of the same parameters: index for track, insert for slot and name for
    // plugin_name, with "gain" in lower case.
    auto inserted = parsed(rig.call("insert_plugin", {{"index", 1}, {"insert", 2}, {"name", "gain"}, {"confirmed", true}}));
    EXPECT_FALSE(inserted.contains("target_ref"));
    EXPECT_FALSE(rig.registry->resolveBinding(ref));

    // The parameter is written only to a proven selection.
    rig.ax->answer = [](const std::string&) { return ChannelResult::success(R"({"success":true,"state":"B"})"); };
    // The parameter write starts by selecting the track through another channel. That selection
    // succeeds here but in state B, so the selected track is unproven and the parameter must not
    // be sent, or it could land on another track.
    auto refused = rig.call("set_plugin_param", {{"track", 3}, {"insert", 0}, {"param", 4}, {"value", 0.5}});
    auto body = parsed(refused);
    EXPECT_EQ(body["error"], "readback_mismatch");
    EXPECT_EQ(body["requested_track"], 3);
    // The selection's answer is carried as its raw text, so it is compared as a string and not as
    // a nested object.
    EXPECT_EQ(body["select_response"], R"({"success":true,"state":"B"})");
    EXPECT_TRUE(rig.scripter->seen().empty());
    rig.ax->answer = nullptr;
    rig.call("set_plugin_param", {{"track", 3}, {"insert", 0}, {"param", 4}, {"value", 0.5}});
    // With the default answer the selection counts as proven, and the same call now reaches the
    // Scripter channel once.
    ASSERT_EQ(rig.scripter->seen().size(), 1u);
    EXPECT_EQ(rig.scripter->seen()[0].params,
              (ChannelParams{{"track", "3"}, {"insert", "0"}, {"param", "4"}, {"value", "0.5"}}));
    // The two steps differ in arming: the parameter write goes out unarmed, while the track
    // selection before it, checked below, is armed and carries nothing but the index.
    EXPECT_FALSE(rig.scripter->seen()[0].armed);
    EXPECT_EQ(rig.ax->seen().back().params, (ChannelParams{{"index", "3"}}));
    EXPECT_TRUE(rig.ax->seen().back().armed);
}

} // namespace
} // namespace corvane::testing
