/*
 * Checks the operation catalog and the JSON schemas derived from it.
 * makeOperationCatalogSnapshot() builds the list of operations stamped with a given time; the
 * first tests compare its JSON with literal texts and decode it again. The later tests pick
 * entries by id and pass them to the schema functions, from the parameters of one command, through
 * its variant, up to the schema of a whole tool and a list of tools. A fixed time and one common
 * writer keep the compared texts repeatable.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "Corvane/Core/JSONHelpers.hpp"
#include "Corvane/Core/Registry/OperationCatalog.hpp"
#include "Corvane/Core/Registry/ToolInputSchemas.hpp"

using namespace corvane;
using nlohmann::json;

namespace {

// Milliseconds since the Unix epoch; the trailing 123 shows up as ".123Z" in generatedAt, so a
// formatter that drops fractions is noticed.
Date fixedTime() { return Date(std::chrono::milliseconds(1'700'000'000'123)); }

// nlohmann::json keeps object keys sorted, which is why the literal texts list them
// alphabetically. value() throws if writing failed, so a failed write cannot be compared as if it
// were text.
std::string canonical(const json& value) { return writeJSON(value, true).value(); }

json transportBaseSchema() {
    return json{{"type", "object"},
                {"properties",
                 {{"command", {{"type", "string"}, {"description", "Transport command to execute"}}},
                  {"params", {{"type", "object"}, {"description", "Command-specific parameters"}}}}},
                {"required", {"command"}}};
}

// Returns a reference into the snapshot, so the snapshot must outlive it; do not pass a temporary.
// An unknown id throws, which gtest reports as a failure of the calling test.
const OperationCatalogEntry& entryFor(const OperationCatalogSnapshot& snapshot, const std::string& id) {
    for (const auto& entry : snapshot.operations) {
        if (entry.id == id) return entry;
    }
    throw std::runtime_error("no entry " + id);
}

// A small tool type holding its schema as plain json. enrichToolInputSchemas() also takes
// ToolDefinition, whose schema is reached through a dereference, so both forms are exercised.
struct Tool {
    std::string name;
    json inputSchema;
    std::string description;
};

} // namespace

TEST(OperationCatalog, SnapshotGoldenEntries) {
    auto snapshot = makeOperationCatalogSnapshot(fixedTime());
    // Stops on a mismatch, before front() and back() are used. Adding or removing an operation
    // changes this number, the count below it and the one in the round-trip text.
    ASSERT_EQ(snapshot.operations.size(), 135u);
    EXPECT_EQ(snapshot.operationCount, 135);
    EXPECT_EQ(snapshot.generatedAt, "2023-11-14T22:13:20.123Z");
    EXPECT_EQ(canonical(json(snapshot.operations.front())),
              R"({"allowedParams":["expected_channel_count","expected_duration_seconds","expected_sample_rate","max_decoded_frames","max_duration_drift_seconds","max_input_duration_seconds","max_input_file_size_bytes","max_peak_dbfs","max_silence_ratio","maximum_decoded_frames","maximum_duration_drift_seconds","maximum_input_duration_seconds","maximum_input_file_size_bytes","maximum_peak_dbfs","maximum_silence_ratio","min_duration_seconds","min_file_size_bytes","minimum_duration_seconds","minimum_file_size_bytes","near_silence_dbfs","near_silence_threshold_dbfs","output_root","path"],"availability":"default_install","capability":"audio.analyze_file","command":"analyze_file","confirmation":"none","deadline":"short","dirtySections":[],"id":"audio.analyze_file","mutability":"read_only","retry":"never_automatic","target":"none","tool":"logic_audio","verification":"none"})");
    EXPECT_EQ(canonical(json(snapshot.operations.back())),
              R"({"allowedParams":[],"availability":"default_install","capability":"transport.toggle_metronome","command":"toggle_metronome","confirmation":"none","deadline":"short","dirtySections":[],"id":"transport.toggle_metronome","mutability":"mutating","retry":"never_automatic","target":"none","tool":"logic_transport","verification":"readback_required"})");
    EXPECT_EQ(canonical(json(entryFor(snapshot, "project.close"))),
              R"({"allowedParams":["confirmed","saving"],"availability":"default_install","capability":"project.close","command":"close","confirmation":"l3","deadline":"medium","dirtySections":["libraryInventory","mixer","pluginInventory","project","tracks","transport"],"id":"project.close","mutability":"mutating","retry":"never_automatic","target":"none","tool":"logic_project","verification":"none"})");
    // The literal texts above have no indexBinding key, so an entry without a binding leaves it
    // out instead of writing null.
    EXPECT_EQ(entryFor(snapshot, "tracks.delete").indexBinding, "corroborated");

    // Ordered by id text; every capability equals its id.
    for (std::size_t i = 1; i < snapshot.operations.size(); ++i) {
        // The comparison is strict, so it rules out duplicate ids as well as wrong order.
        EXPECT_LT(snapshot.operations[i - 1].id, snapshot.operations[i].id);
    }
    for (const auto& entry : snapshot.operations) EXPECT_EQ(entry.capability, entry.id);
}

TEST(OperationCatalog, RoundTripAndStrictDecoding) {
    auto snapshot = makeOperationCatalogSnapshot(fixedTime());
    auto text = canonical(json(snapshot));
    // The text pins the snake_case names of the snapshot's own keys, while the keys inside an
    // entry are camelCase.
    EXPECT_TRUE(text.starts_with(R"({"generated_at":"2023-11-14T22:13:20.123Z","operation_count":135,"operations":[)"));
    auto decoded = decodeOperationCatalogSnapshot(text);
    ASSERT_TRUE(decoded.has_value()) << decoded.error();
    EXPECT_EQ(*decoded, snapshot);

    // Five seconds later only the stamp may differ: once it is copied over, the two snapshots must
    // be equal, so nothing else depends on the time.
    auto later = makeOperationCatalogSnapshot(fixedTime() + std::chrono::seconds(5));
    EXPECT_NE(later.generatedAt, snapshot.generatedAt);
    later.generatedAt = snapshot.generatedAt;
    EXPECT_EQ(later, snapshot);

    // Each variation starts again from the full snapshot, so a single edit explains each result. A
    // schema_version given as the text "1" and an entry without capability are refused, while an
    // unknown top-level key is accepted.
    json document = json(snapshot);
    document["schema_version"] = "1";
    EXPECT_FALSE(decodeOperationCatalogSnapshot(document.dump()).has_value());
    document = json(snapshot);
    document["operations"][0].erase("capability");
    EXPECT_FALSE(decodeOperationCatalogSnapshot(document.dump()).has_value());
    document = json(snapshot);
    document["unknown"] = 1;
    EXPECT_TRUE(decodeOperationCatalogSnapshot(document.dump()).has_value());
}

TEST(ToolInputSchemas, TransportSchemaOfTheCuratedProfile) {
    auto snapshot = makeOperationCatalogSnapshot(fixedTime());
    std::vector<OperationCatalogEntry> curated;
    // The entries go in alphabetically, and the expected schema lists its variants and its command
    // enum in this same order.
    for (const char* id : {"transport.goto_position", "transport.pause", "transport.play", "transport.record",
                           "transport.stop", "transport.toggle_metronome"}) {
        curated.push_back(entryFor(snapshot, id));
    }
    // Both tools start with the same schema, so any difference afterwards comes from the entries
    // matched to the tool's name.
    std::vector<Tool> tools = {{"logic_transport", transportBaseSchema(), "d"}, {"logic_edit", transportBaseSchema(), "e"}};
    auto enriched = enrichToolInputSchemas(tools, true, true, curated);
    ASSERT_EQ(enriched.size(), 2u);
    EXPECT_EQ(enriched[1].inputSchema, tools[1].inputSchema); // a tool without entries keeps its schema
    EXPECT_EQ(enriched[0].description, "d");
    // Starts in the middle of a description and ends with its closing quote, so it has to follow a
    // string that is still open.
    const std::string simple =
        R"(; mutating; confirmation none; target none; verification readback_required; retry never_automatic; availability default_install")";
    // The variant of a command without parameters: params may be left out, and if given must be an
    // empty object because additionalProperties is false.
    auto plain = [&](const std::string& command) {
        return R"({"description":"transport.)" + command + simple +
               R"(,"properties":{"command":{"const":")" + command +
               R"("},"params":{"additionalProperties":false,"properties":{},"type":"object"}},"required":["command"],"title":")" +
               command + R"("})";
    };
    // Every variant fixes command to a constant, so a call can match one of them at most.
    // goto_position needs bar or position, hence params is required: {"command":"goto_position"}
    // alone fails, while {"command":"pause"} passes. The outer properties keep the base
    // descriptions, and the enum collects the commands of all variants.
    std::string expected =
        R"({"oneOf":[{"description":"transport.goto_position)" + simple +
        R"(,"properties":{"command":{"const":"goto_position"},"params":{"additionalProperties":false,"allOf":[{"anyOf":[{"required":["bar"]},{"required":["position"]}]}],"properties":{"bar":{"anyOf":[{"type":"integer"},{"type":"string"}]},"position":{}},"type":"object"}},"required":["command","params"],"title":"goto_position"},)" +
        plain("pause") + "," + plain("play") + "," + plain("record") + "," + plain("stop") + "," + plain("toggle_metronome") +
        R"(],"properties":{"command":{"description":"Transport command to execute","enum":["goto_position","pause","play","record","stop","toggle_metronome"],"type":"string"},"params":{"description":"Command-specific parameters","type":"object"}},"required":["command"],"type":"object"})";
    EXPECT_EQ(canonical(enriched[0].inputSchema), expected);

    // Only the first flag differs from the call above, and it alone leaves the schema as it was.
    auto disabled = enrichToolInputSchemas(tools, false, true, curated);
    EXPECT_EQ(disabled[0].inputSchema, tools[0].inputSchema);
}

TEST(ToolInputSchemas, CommandVariantsFromTheContracts) {
    auto snapshot = makeOperationCatalogSnapshot(fixedTime());
    auto params = [&](const std::string& id) { return commandParamsSchema(entryFor(snapshot, id), true); };

    // The summary ends with the index binding only if the entry has one: set_tempo stops after
    // availability, while tracks.rename goes on to name its binding.
    EXPECT_EQ(commandSummary(entryFor(snapshot, "transport.set_tempo")),
              "transport.set_tempo; mutating; confirmation none; target none; verification none; retry never_automatic; "
              "availability default_install");
    EXPECT_EQ(commandSummary(entryFor(snapshot, "tracks.rename")),
              "tracks.rename; mutating; confirmation none; target accepts_stable_target; verification readback_required; "
              "retry never_automatic; availability default_install; index binding legacy_index_allowed");
    // Either name satisfies the anyOf, and giving both does too. Each accepts a number or a
    // string, so 120 and "120" are both valid.
    auto tempo = commandVariantSchema(entryFor(snapshot, "transport.set_tempo"), true);
    EXPECT_EQ(canonical(tempo["properties"]["params"]),
              R"({"additionalProperties":false,"allOf":[{"anyOf":[{"required":["bpm"]},{"required":["tempo"]}]}],"properties":{"bpm":{"anyOf":[{"type":"number"},{"type":"string"}]},"tempo":{"anyOf":[{"type":"number"},{"type":"string"}]}},"type":"object"})");
    EXPECT_EQ(tempo["required"], json::array({"command", "params"}));

    // JSON Schema applies type and enum together, so despite the wider type list only the strings
    // "left" and "right" pass.
    EXPECT_EQ(params("mixer.bank")["properties"]["direction"],
              json::parse(R"({"type":["string","number","boolean"],"enum":["left","right"]})"));
    auto saga = commandVariantSchema(entryFor(snapshot, "system.saga_execute"), true);
    // Without additionalProperties, keys that are not listed are let through, though the allOf
    // still demands certain ones.
    EXPECT_FALSE(saga["properties"]["params"].contains("additionalProperties"));
    EXPECT_TRUE(saga["properties"]["params"].contains("allOf"));
    EXPECT_EQ(saga["required"], json::array({"command", "params"}));
    // A plan_id is enough by itself; otherwise snapshot_id and policy must come together, so a
    // snapshot_id alone fails.
    EXPECT_EQ(params("project.plan_session_repair")["allOf"],
              json::parse(R"([{"anyOf":[{"required":["plan_id"]},{"required":["snapshot_id","policy"]}]}])"));
    // Index 1 is the second rule of this command. All rules in an allOf must hold, so this one
    // adds to the first and does not replace it.
    EXPECT_EQ(params("tracks.set_instrument")["allOf"][1],
              json::parse(R"({"anyOf":[{"required":["path"]},{"required":["category","preset"]}]})"));
    EXPECT_EQ(params("navigate.goto_bar")["allOf"], json::parse(R"([{"required":["bar"]}])"));
    // An empty schema accepts any value but still names the parameter. A property that was absent
    // would read as null here and not match.
    EXPECT_EQ(params("tracks.sort_verified")["properties"]["confirmed"], json::object());
    EXPECT_EQ(params("midi.send_chord")["properties"]["notes"], json::parse(R"({"type":["array","string"]})"));
    EXPECT_EQ(params("midi.send_note")["properties"]["port"], json::parse(R"({"type":"string","enum":["keycmd","midi"]})"));

    // These commands have no required parameters, so there is no allOf and params itself is
    // optional. That is the counterpart of set_tempo, where a rule on the parameters makes params
    // required.
    for (const char* id : {"navigate.create_marker", "audio.analyze_file", "system.help", "project.close",
                           "midi.create_virtual_port", "tracks.scan_plugin_presets"}) {
        auto variant = commandVariantSchema(entryFor(snapshot, id), true);
        EXPECT_EQ(variant["required"], json::array({"command"})) << id;
        EXPECT_FALSE(variant["properties"]["params"].contains("allOf")) << id;
    }
    // The same number as the allowedParams of this entry in the golden text, where min_ and
    // minimum_ spellings count separately.
    EXPECT_EQ(params("audio.analyze_file")["properties"].size(), 23u);

    // An entry whose id is not an operation: untyped properties, no allOf, no additionalProperties.
    OperationCatalogEntry stray = entryFor(snapshot, "transport.set_tempo");
    // Only the id changes, so bpm and tempo still come from the copied entry. Parameter names are
    // thus taken from the entry, while their types and rules are looked up by id.
    stray.id = "transport.bogus";
    EXPECT_EQ(canonical(commandParamsSchema(stray, true)), R"({"properties":{"bpm":{},"tempo":{}},"type":"object"})");

    // An existing enum on the base command property is replaced; its other keys stay.
    json base = transportBaseSchema();
    base["properties"]["command"]["enum"] = {"stale"};
    auto rebuilt = toolInputSchema(base, {entryFor(snapshot, "transport.play")}, true);
    EXPECT_EQ(rebuilt["properties"]["command"]["enum"], json::array({"play"}));
    EXPECT_EQ(rebuilt["properties"]["command"]["description"], "Transport command to execute");
    // A base that is not an object still yields a command property. With no entries its enum is
    // empty, so no command can satisfy it.
    EXPECT_EQ(toolInputSchema(json("not an object"), {}, true)["properties"]["command"],
              json::parse(R"({"type":"string","enum":[]})"));
}

TEST(ToolInputSchemas, ServerToolDefinitionsKeepEverythingButTheSchema) {
    auto snapshot = makeOperationCatalogSnapshot(fixedTime());
    auto definition = makeCuratedToolDefinition("logic_transport", "Transport", "Transport command to execute");
    auto enriched = enrichToolInputSchemas(std::vector<ToolDefinition>{definition}, true, true,
                                           {entryFor(snapshot, "transport.play")});
    ASSERT_EQ(enriched.size(), 1u);
    EXPECT_EQ(enriched[0].description, "Transport");
    EXPECT_EQ((*enriched[0].inputSchema)["properties"]["command"]["enum"], json::array({"play"}));
    // The vector received a copy of definition, so this shows that enrichment builds a new schema
    // and does not write through to the one it was given.
    EXPECT_FALSE(definition.inputSchema->contains("oneOf"));
}
