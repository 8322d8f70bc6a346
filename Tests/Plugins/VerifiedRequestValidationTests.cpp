// The four verified parameter operations' front doors: strict numbers, the write checks in their
// order, a read's required and forbidden keys, its catalogue decision and unit, and that every
// refusal here comes before anything of Logic Pro is read.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Corvane/Accessibility/Lookup/AXLogicProElements.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedParameterOperations.hpp"
#include "Corvane/Accessibility/Plugins/VerifiedRequestValidation.hpp"

using namespace corvane;
using namespace corvane::VerifiedPluginRequests;
using nlohmann::json;

namespace {

// A discarded value isn't an object either, so this one check catches both unreadable text and
// valid JSON of another kind, and prints the text in question.
json refusalOf(const std::string& text) {
    auto parsed = json::parse(text, nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << text;
    return parsed;
}

// A small catalogue: a slider-read threshold in dB, a checkbox-read limiter, a parameter with no
// verified read and one without a unit.
std::optional<StockPluginCatalogEntry> smallCatalogue(std::string_view id) {
    // Any other id is unknown to this catalogue. A test that expects a parameter to be found must
    // therefore name a plug-in that resolves to the compressor.
    if (id != "logic.stock.effect.compressor") return std::nullopt;
    StockPluginCatalogEntry entry;
    StockPluginParameterMetadata threshold;
    threshold.id = "threshold";
    threshold.unit = "dB";
    threshold.readbackMethod = "ax_slider_axvalue";
    threshold.axDescription = "Threshold";
    StockPluginParameterMetadata limiter;
    limiter.id = "limiter_on";
    limiter.unit = "bool";
    // Differs from the unit above on purpose: the checkbox test below expects "state", which shows
    // that this field is preferred over unit when both are set.
    limiter.readbackUnit = "state";
    limiter.readbackMethod = "ax_controls_view_checkbox_value";
    limiter.controlsViewControlRole = "AXCheckBox";
    limiter.controlsViewRowLabel = "Limiter";
    StockPluginParameterMetadata ratio;
    ratio.id = "ratio";
    ratio.unit = "ratio";
    ratio.readbackMethod = "ax_slider_axvalue"; // no description: no verified read
    StockPluginParameterMetadata gain;
    gain.id = "gain";
    gain.readbackMethod = "ax_slider_axvalue";
    gain.axDescription = "Gain"; // no unit
    entry.parameters = {threshold, limiter, ratio, gain};
    return entry;
}

// A request that passes validation as it stands. The table rows change one entry of a fresh copy,
// so a refusal can be put down to that entry alone.
ChannelParams goodRead() {
    return {{"track", "2"},
            {"insert", "0"},
            {"plugin", "Compressor"},
            {"param", "threshold"},
            {"project_expected_path", "/p/Song.logicx"},
            {"expected_track_name", "Bass"},
            {"expected_slot_read_status", "ok"},
            {"expected_plugin_identity", "logic.stock.effect.compressor"}};
}

ChannelParams goodEQRead() {
    auto p = goodRead();
    // A state read covers the entire equalizer and names no single parameter, so the key is
    // removed rather than left blank.
    p.erase("param");
    p["plugin"] = "Channel EQ";
    // Both the plug-in name and the expected identity have to change together: the first is an
    // alias, the second the catalogue id.
    p["expected_plugin_identity"] = "logic.stock.effect.channel_eq";
    return p;
}

} // namespace

// An empty optional stands for refusal. The complete text must be a number: "3 " and " 3" fail on
// a blank that a lenient parser would skip, and "-0x1" fails although it begins with the accepted
// "-0". "99999999999" is well formed but doesn't fit a 32-bit int.
TEST(VerifiedRequestNumbers, IndicesAndValuesMustBeWholeNumbers) {
    struct IndexCase {
        const char* text;
        std::optional<int> parsed;
    };
    for (const auto& c : std::vector<IndexCase>{{"3", 3}, {"+3", 3}, {"-0", 0}, {"3 ", {}}, {" 3", {}}, {"3.0", {}},
                                                {"-1", {}}, {"-0x1", {}}, {"", {}}, {"99999999999", {}}})
        EXPECT_EQ(parseIndex(c.text), c.parsed) << c.text;

    struct ValueCase {
        const char* text;
        std::optional<double> parsed;
    };
    // Hexadecimal floats count as numbers: "0x1p3" is 1 times 2 to the power 3, hence 8.0. "1e999"
    // is written correctly but exceeds the largest double, about 1.8e308, and is refused together
    // with the spelled-out nan and infinity forms. "1,5" fails because the comma isn't a decimal
    // point here.
    for (const auto& c : std::vector<ValueCase>{{"-12.5", -12.5},
                                                {"1e2", 100.0},
                                                {"0x1p3", 8.0},
                                                {"-0.25", -0.25},
                                                {"nan", {}},
                                                {"NaN", {}},
                                                {"inf", {}},
                                                {"-infinity", {}},
                                                {"1e999", {}},
                                                {" 1", {}},
                                                {"1 ", {}},
                                                {"1dB", {}},
                                                {"", {}},
                                                {"1,5", {}}})
        EXPECT_EQ(parseFiniteValue(c.text), c.parsed) << c.text;
}

TEST(VerifiedWriteValidation, TheFirstFailingCheckAnswersInOrder) {
    // Base request for the parameter rows. Values stay text, as they arrive from a caller, so the
    // validator does all of the number parsing.
    const ChannelParams valid{{"track", "1"}, {"insert", "0"}, {"plugin", "Compressor"}, {"param", "threshold"},
                              {"value", "-20"}};
    struct Case {
        const char* name;
        ChannelParams params;
        bool band;
        const char* observed; // nullptr: valid
    };
    // Copies the valid request, erases first and then sets, so a key given in both lists ends up
    // present with its new value. The shared base is never altered.
    auto with = [&](std::initializer_list<std::pair<const std::string, std::string>> changes,
                    std::initializer_list<const char*> removed = {}) {
        ChannelParams p = valid;
        for (const char* key : removed) p.erase(key);
        for (const auto& [k, v] : changes) p[k] = v;
        return p;
    };
    // A band write names its target by band and parameter where the plain write uses plugin and
    // param. The flag in each row tells the validator which pair to demand.
    const ChannelParams band{{"track", "1"}, {"insert", "0"}, {"band", "Peak 1"}, {"parameter", "Frequency"}, {"value", "1000"}};
    // Rows with several faults pin the order. An empty request lacks everything yet is answered
    // for the track, and one without plugin and value is answered for the plugin. A blank name
    // made of spaces, tabs or line breaks counts as missing. "-20dB" is refused rather than read
    // as -20.
    const std::vector<Case> cases{
        {"no parameters", {}, false, "missing or invalid 'track' (Int >= 0)"},
        {"negative track", with({{"track", "-1"}}), false, "missing or invalid 'track' (Int >= 0)"},
        {"fractional track", with({{"track", "1.0"}}), false, "missing or invalid 'track' (Int >= 0)"},
        {"spaced track", with({{"track", " 1"}}), false, "missing or invalid 'track' (Int >= 0)"},
        {"bad insert", with({{"insert", "x"}}), false, "missing or invalid 'insert' (Int >= 0)"},
        {"neither plugin nor value", with({}, {"plugin", "value"}), false, "missing 'plugin' identity"},
        {"blank plugin", with({{"plugin", " \n\t"}}), false, "missing 'plugin' identity"},
        {"blank param", with({{"param", "  "}}), false, "missing 'param' key"},
        {"nan value", with({{"value", "nan"}}), false, "missing or non-finite 'value'"},
        {"huge value", with({{"value", "1e400"}}), false, "missing or non-finite 'value'"},
        {"partly read value", with({{"value", "-20dB"}}), false, "missing or non-finite 'value'"},
        {"valid with plus track", with({{"track", "+1"}}), false, nullptr},
        {"blank band", [&] { auto p = band; p["band"] = " "; return p; }(), true, "missing Channel EQ 'band' name"},
        {"missing band parameter", [&] { auto p = band; p.erase("parameter"); return p; }(), true,
         "missing Channel EQ 'parameter' name"},
        {"valid band", band, true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = validateWriteRequest(c.params, c.band);
        // A row without an expected message is a valid one. It needs only the variant's type
        // checked, since there is no refusal to read.
        if (!c.observed) {
            ASSERT_TRUE(std::holds_alternative<ValidatedWrite>(result));
            continue;
        }
        // Stops the test before std::get, which throws when the variant holds the other
        // alternative.
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        auto j = refusalOf(std::get<std::string>(result));
        EXPECT_EQ(j["error"], "invalid_params");
        EXPECT_EQ(j["what_was_observed"], c.observed);
        // The refusal must name the operation the caller asked for, so the flag that selects the
        // checks also selects the name.
        EXPECT_EQ(j["operation"], c.band ? kSetEQBandOperation : kSetParamOperation);
        EXPECT_EQ(j["write_attempted"], false);
        EXPECT_EQ(j["safe_to_retry"], false);
        // At this stage nothing has been resolved to a track or plug-in, so the refusal must not
        // claim a target.
        EXPECT_FALSE(j.contains("target_identity"));
    }
    // Blanks matter only for deciding whether a name was given. A name with other characters is
    // handed on exactly as received, surrounding spaces included, so later steps must not expect a
    // trimmed one.
    auto kept = validateWriteRequest(with({{"plugin", " Compressor "}}), false);
    ASSERT_TRUE(std::holds_alternative<ValidatedWrite>(kept));
    EXPECT_EQ(std::get<ValidatedWrite>(kept).identity, " Compressor ");
}

TEST(VerifiedParamReadValidation, ShapeCatalogueAndUnitDecideBeforeAnyRead) {
    // Eight rows share this message through a pointer into the string. It has to outlive the table
    // and stay unmodified, which its constness and its place above the table ensure.
    const std::string shape = "a read requires a resolved occupied insert, project binding and named parameter; "
                              "value/mode are not read inputs";
    // The two defaulted fields are optional expectations: a null means that the row doesn't check
    // that part of the refusal, not that the refusal lacks it.
    struct Case {
        const char* name;
        std::function<void(ChannelParams&)> change;
        const char* error; // nullptr: valid
        const char* observed = nullptr;
        const char* readStatus = nullptr;
    };
    // Rows follow the checks in turn: shape, plug-in, parameter, unit. An empty param already
    // fails the shape, while three blanks pass it and reach the catalogue, which reports
    // "unknown". "ratio" and "gain" are found there but lack a description or a unit, hence
    // "unsupported". Units are compared by letter case, so "DB" is refused where "dB" passes.
    const std::vector<Case> cases{
        {"a value", [](ChannelParams& p) { p["value"] = "1"; }, "invalid_params", shape.c_str()},
        {"a mode", [](ChannelParams& p) { p["mode"] = "duplicate_applyback"; }, "invalid_params", shape.c_str()},
        {"no expected name", [](ChannelParams& p) { p.erase("expected_track_name"); }, "invalid_params", shape.c_str()},
        {"upper-case slot status", [](ChannelParams& p) { p["expected_slot_read_status"] = "OK"; }, "invalid_params",
         shape.c_str()},
        {"no identity", [](ChannelParams& p) { p.erase("expected_plugin_identity"); }, "invalid_params", shape.c_str()},
        {"empty path", [](ChannelParams& p) { p["project_expected_path"] = ""; }, "invalid_params", shape.c_str()},
        {"empty param", [](ChannelParams& p) { p["param"] = ""; }, "invalid_params", shape.c_str()},
        {"spaced track", [](ChannelParams& p) { p["track"] = "2 "; }, "invalid_params", shape.c_str()},
        {"unknown plug-in", [](ChannelParams& p) { p["plugin"] = "Frobnicator"; }, "unknown_plugin_identity"},
        {"blank param", [](ChannelParams& p) { p["param"] = "   "; }, "unsupported_param_readback", nullptr, "unknown"},
        {"no verified read", [](ChannelParams& p) { p["param"] = "ratio"; }, "unsupported_param_readback", nullptr,
         "unsupported"},
        {"no unit", [](ChannelParams& p) { p["param"] = "gain"; }, "unsupported_param_readback", nullptr, "unsupported"},
        {"another unit", [](ChannelParams& p) { p["unit"] = "DB"; }, "invalid_params",
         "this read returns 'dB' AXValue and the host's verbatim display, not a raw-to-engineering conversion"},
        {"the read unit", [](ChannelParams& p) { p["unit"] = "dB"; }, nullptr},
        {"minus zero track", [](ChannelParams& p) { p["track"] = "-0"; }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, because the change is made in place and would otherwise pile up
        // from row to row.
        auto params = goodRead();
        c.change(params);
        // The catalogue lookup is handed in as an argument, so the verdicts here rest on the four
        // parameters defined above.
        auto result = validateParamRead(params, smallCatalogue);
        if (!c.error) {
            ASSERT_TRUE(std::holds_alternative<ValidatedParamRead>(result));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<std::string>(result));
        auto j = refusalOf(std::get<std::string>(result));
        EXPECT_EQ(j["error"], c.error);
        EXPECT_EQ(j["operation"], kGetParamOperation);
        EXPECT_EQ(j["write_attempted"], false);
        if (c.observed) {
            EXPECT_EQ(j["what_was_observed"], c.observed);
        }
        // Only catalogue refusals set a read status. They also echo the parameter as the caller
        // typed it, so the blank row expects its three spaces back.
        if (c.readStatus) {
            EXPECT_EQ(j["parameter_read_status"], c.readStatus);
            EXPECT_EQ(j["param"], params.at("param"));
        }
    }

    auto slider = validateParamRead(goodRead(), smallCatalogue);
    ASSERT_TRUE(std::holds_alternative<ValidatedParamRead>(slider));
    // The request said "Compressor"; validation has already turned that alias into the catalogue
    // id, which later steps can use directly.
    EXPECT_EQ(std::get<ValidatedParamRead>(slider).pluginID, "logic.stock.effect.compressor");
    EXPECT_EQ(std::get<ValidatedParamRead>(slider).readUnit, "dB");
    EXPECT_FALSE(std::get<ValidatedParamRead>(slider).checkboxReadable);
    auto params = goodRead();
    params["param"] = "Limiter On"; // an alias of the catalogue key
    auto checkbox = validateParamRead(params, smallCatalogue);
    ASSERT_TRUE(std::holds_alternative<ValidatedParamRead>(checkbox));
    EXPECT_EQ(std::get<ValidatedParamRead>(checkbox).paramKey, "limiter_on");
    // The caller's spelling is kept next to the resolved key, so both remain available after
    // validation.
    EXPECT_EQ(std::get<ValidatedParamRead>(checkbox).paramAlias, "Limiter On");
    EXPECT_EQ(std::get<ValidatedParamRead>(checkbox).readUnit, "state"); // the read-back unit wins
    EXPECT_TRUE(std::get<ValidatedParamRead>(checkbox).checkboxReadable);
}

// The expected identity is held to a stricter rule than the plug-in name: "channel eq" is accepted
// as an alias in plugin, but the display name "Channel EQ" is refused in expected_plugin_identity,
// where the catalogue id is required. A confirmation or a value marks the request as a write,
// whereas a stray band key changes nothing.
TEST(VerifiedEQStateReadValidation, OnlyAnExplicitChannelEQWithoutWriteInputsPasses) {
    struct Case {
        const char* name;
        std::function<void(ChannelParams&)> change;
        bool valid;
    };
    const std::vector<Case> cases{
        {"as given", [](ChannelParams&) {}, true},
        {"another alias", [](ChannelParams& p) { p["plugin"] = "channel eq"; }, true},
        {"a band key is ignored", [](ChannelParams& p) { p["band"] = "Peak 1"; }, true},
        {"a compressor", [](ChannelParams& p) { p["plugin"] = "Compressor"; }, false},
        {"an unknown plug-in", [](ChannelParams& p) { p["plugin"] = "Frobnicator"; }, false},
        {"a display-name identity", [](ChannelParams& p) { p["expected_plugin_identity"] = "Channel EQ"; }, false},
        {"a confirmation", [](ChannelParams& p) { p["confirmation"] = "true"; }, false},
        {"a value", [](ChannelParams& p) { p["value"] = "0"; }, false},
        {"no path", [](ChannelParams& p) { p.erase("project_expected_path"); }, false},
        {"empty status", [](ChannelParams& p) { p["expected_slot_read_status"] = ""; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto params = goodEQRead();
        c.change(params);
        auto result = validateEQStateRead(params);
        // Compares the outcome with the row in both directions. An assertion is needed because the
        // lines below take the refusal text out of the variant.
        ASSERT_EQ(std::holds_alternative<ValidatedEQStateRead>(result), c.valid);
        // A valid row ends here, since it holds no refusal text to parse.
        if (c.valid) continue;
        auto j = refusalOf(std::get<std::string>(result));
        EXPECT_EQ(j["error"], "invalid_params");
        EXPECT_EQ(j["what_was_observed"],
                  "state reads require a resolved occupied Channel EQ insert and project binding, never write inputs");
        EXPECT_EQ(j["operation"], kGetEQStateOperation);
    }
}

// Runs the four public operations rather than the validators, to show that validation really sits
// in front of every read. The stubs only count and answer nothing.
TEST(VerifiedOperationsFrontDoor, BadInputIsRefusedBeforeLogicProIsRead) {
    int interfaceReads = 0;
    int frontDocumentReads = 0;
    VerifiedOperationBindings bindings;
    // Counting instead of failing inside the stub lets the operation finish, so a premature read
    // shows up as a number at the end rather than as a confusing error midway.
    bindings.runtime.logicProPID = [&]() -> std::optional<std::int32_t> {
        ++interfaceReads;
        return std::nullopt;
    };
    // Shares the counter with the process lookup: for this test a touch of either one is the same
    // breach.
    bindings.runtime.onScreenWindowList = [&]() -> std::optional<WindowList> {
        ++interfaceReads;
        return std::nullopt;
    };
    bindings.lookup = smallCatalogue;
    bindings.frontDocument = [&]() -> std::optional<std::string> {
        ++frontDocumentReads;
        return std::nullopt;
    };
    struct Case {
        const char* name;
        // All four operations have this signature, which lets one table and one loop drive them
        // through plain function pointers.
        std::pair<std::string, bool> (*run)(const ChannelParams&, const VerifiedOperationBindings&);
        ChannelParams params;
    };
    auto readWithValue = goodRead();
    readWithValue["value"] = "1";
    auto eqWithMode = goodEQRead();
    eqWithMode["mode"] = "duplicate_applyback";
    // Each request has a single fault, of the kind that can be judged from its text: a forbidden
    // key, a unit other than "dB", an infinite value, an absent band.
    const std::vector<Case> cases{
        {"get_param with a value", &getPluginParamVerified, readWithValue},
        {"get_param with another unit", &getPluginParamVerified, [] { auto p = goodRead(); p["unit"] = "%"; return p; }()},
        {"EQ state with a mode", &getChannelEQStateVerified, eqWithMode},
        {"set_param with inf", &setPluginParamVerified,
         {{"track", "0"}, {"insert", "0"}, {"plugin", "Compressor"}, {"param", "threshold"}, {"value", "inf"}}},
        {"set_eq_band without a band", &setEQBandVerified,
         {{"track", "0"}, {"insert", "0"}, {"parameter", "Gain"}, {"value", "1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [text, isError] = c.run(c.params, bindings);
        EXPECT_TRUE(isError);
        EXPECT_EQ(refusalOf(text)["error"], "invalid_params");
    }
    // Checked once after the loop, so the zeros cover all five requests together. One early read
    // in a single row would make a sum non-zero.
    EXPECT_EQ(interfaceReads, 0);
    EXPECT_EQ(frontDocumentReads, 0);
}
