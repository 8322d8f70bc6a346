// The oracles with rules of their own: prose and literal bodies, the verified plug-in reads judged
// against the stock catalogue, and the reads whose fields depend on other fields or on a second read.

#include "Corvane/Core/Catalogs/StockPluginCatalog.hpp"
#include "Corvane/Qualification/Oracles/OperationOracle.hpp"

#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using nlohmann::json;

// One row of the judging tables: a body an operation might return, the text of a second read to
// compare it with, and the verdict the oracle should give. The tests build a body that passes,
// derive variants that mostly differ in one detail, and hand the rows to judgeBodies. Rows are
// filled by position, so name, response, readback and passes must keep this order.
struct BodyCase {
    const char* name;
    std::string response;
    // Left empty in the tables judged on the response alone. The tables for midi.list_ports and
    // tracks.list_library fill it, because there the verdict depends on the two texts agreeing.
    std::string readback;
    bool passes;
};

// Looks the oracle up once and runs every row against it. The ASSERT stops a null pointer from
// being dereferenced in the loop, but it returns from this helper only, so a test that calls it
// several times still goes on to its next operation.
void judgeBodies(const char* operation, const std::vector<BodyCase>& cases) {
    const OperationOracle* oracle = OperationOracle::find(operation);
    ASSERT_TRUE(oracle) << operation;
    // The expected value is wrapped in an optional, so an oracle that returns no verdict fails the
    // row even where passes is false. EXPECT rather than ASSERT lets the remaining rows run after
    // a mismatch, and the row's name tells which one failed.
    for (const auto& c : cases)
        EXPECT_EQ(oracle->evaluate(c.response, c.readback), std::optional<bool>(c.passes)) << operation << ": " << c.name;
}

TEST(OracleRules, SystemProseBodies) {
    // This text passes although it holds NOT VERIFIABLE and NOT GRANTED: the verdict is on the
    // form of the report, not on which permissions are held. Several rows below cut or extend this
    // string, so a change to its wording or line order affects them too.
    const std::string granted = "Accessibility: granted\nAutomation (Logic Pro): granted\n"
                                "Automation (System Events): NOT VERIFIABLE (Logic Pro not running)\n"
                                "PostEvent (CGEvent): NOT GRANTED\n";
    // "Accessibility: granted" and its line end take 23 characters, so substr(23) drops exactly
    // the first line and the row can put its own version in front. The rows with "maybe" are a
    // pair: placed before the legal line it decides the verdict, placed after it, it is not looked
    // at.
    judgeBodies("system.permissions",
                {{"four legal lines", granted, "", true},
                 {"all granted, blank lines between", "Accessibility: granted\n\nAutomation (Logic Pro): granted\n\n"
                                                      "Automation (System Events): granted\nPostEvent (CGEvent): granted",
                  "", true},
                 {"a label followed by a space", "Accessibility: granted \n" + granted.substr(23), "", false},
                 {"CR LF line ends", "Accessibility: granted\r\nAutomation (Logic Pro): granted\r\n"
                                     "Automation (System Events): granted\r\nPostEvent (CGEvent): granted\r\n",
                  "", false},
                 {"an extra line is ignored", "Header: whatever\n" + granted, "", true},
                 {"only the first line of a prefix counts", "Accessibility: maybe\n" + granted, "", false},
                 {"a later repeat does not matter", granted + "Accessibility: maybe\n", "", true},
                 {"a line missing", granted.substr(0, granted.rfind("PostEvent")), "", false},
                 {"bytes that are not UTF-8", granted + "\xFF", "", false},
                 {"a JSON body", R"({"Accessibility":"granted"})", "", false}});
    // Blank lines and spaces around the sentence are tolerated, while the sentence itself has to
    // match to the letter, including case and the final full stop.
    judgeBodies("system.refresh_cache",
                {{"the poller sentence", "State refresh completed via AX fallback poller.", "", true},
                 {"the trigger sentence in blank lines", "\n\n State refresh triggered. Cache will be updated on next poll cycle.\n\n", "",
                  true},
                 {"without its full stop", "State refresh completed via AX fallback poller", "", false},
                 {"in other letter case", "state refresh completed via AX fallback poller.", "", false},
                 {"not UTF-8", "State refresh completed via AX fallback poller.\xC3", "", false}});
    // Builds the help text from its heading and one indented line for each of the eleven commands.
    // The two leading spaces matter, since the edits below search for a command together with
    // them.
    std::string help = "logic_system commands:\n";
    for (auto command : {"health", "permissions", "refresh_cache", "list_recent_traces", "get_trace", "clear_traces",
                         "saga_preflight", "saga_execute", "saga_status", "saga_cancel", "help"})
        help += std::string("  ") + command + " - does things\n";
    // Starts with a line end, which leaves a blank line between the last command and the
    // categories.
    const std::string categories = "\nCategories: transport, tracks, mixer, midi, edit, navigate, project, audio, plugins, system\n";
    std::string missingCommand = help;
    // Both spellings are 13 characters long with their two spaces, so the line stays in place and
    // only the name changes. A hyphen for the underscore is enough for the command to count as
    // missing.
    missingCommand.replace(missingCommand.find("  saga_status"), 13, "  saga-status");
    // The heading "logic_system commands:" is 22 characters long, so help.substr(22) keeps
    // everything after it. The last row thereby swaps in a longer heading and leaves all the
    // command lines as they were. The row starting with a blank line shows that, unlike the
    // refresh sentences, this body may not have one in front.
    judgeBodies("system.help", {{"every command and the categories", help + categories, "", true},
                                {"without the categories line", help, "", false},
                                {"starting with a blank line", "\n" + help + categories, "", false},
                                {"a command missing", missingCommand + categories, "", false},
                                {"a command inline after two spaces", "logic_system commands: x  health y" + help.substr(22) + categories,
                                 "", true}});
}

// The first parameter of the stock catalogue read by `method`, with its plug-in.
struct CataloguedParameter {
    std::string pluginID;
    StockPluginParameterMetadata parameter;
};
// Searches plug-ins and their parameters in catalogue order and stops at the first match, so
// reordering the catalogue can change which parameter a test uses. The result holds copies and
// does not depend on the snapshot staying alive. Empty when no parameter uses the method, which
// callers check before dereferencing.
std::optional<CataloguedParameter> parameterReadBy(std::string_view method) {
    for (const auto& entry : StockPluginCatalog::makeSharedSnapshot().entries)
        for (const auto& parameter : entry.parameters)
            if (parameter.readbackMethod == method) return CataloguedParameter{entry.id, parameter};
    return std::nullopt;
}

// The fields shared by the plug-in bodies, describing a successful, verified read that wrote
// nothing. Callers add what their own operation needs. The operation name inside the body starts
// with "logic_plugins.", whereas the name used to find the oracle starts with "plugins.".
json envelope(const char* operation, const char* scope) {
    return {{"state", "A"}, {"hc_schema", 2}, {"operation", operation}, {"observation_scope", scope}, {"success", true},
            {"verified", true}, {"write_attempted", false}, {"target_ref", "ins_1234"}, {"target_fingerprint", "fp"}};
}

// Builds a read that agrees with the catalogue on plug-in, parameter id and unit, leaving the
// observed values and display status to the caller. That way a row can be wrong in its values
// while the rest of the body stays right.
json paramRead(const CataloguedParameter& p, json raw, json display, const char* displayStatus) {
    json body = envelope("logic_plugins.get_param_verified", "current_insert_parameter");
    body["verify_source"] = "ax_plugin_window";
    body["parameter_read_status"] = "read";
    body["target_identity"] = {{"track_index", 0}, {"insert", 1}, {"plugin_id", p.pluginID}};
    body["param"] = p.parameter.id;
    // The unit of the readback takes precedence over the parameter's general unit. When the
    // catalogue gives neither, the raw_unit key is left out altogether rather than set to null.
    const auto& unit = p.parameter.readbackUnit ? p.parameter.readbackUnit : p.parameter.unit;
    if (unit) body["raw_unit"] = *unit;
    body["observed_raw"] = std::move(raw);
    body["observed_display"] = std::move(display);
    body["display_read_status"] = displayStatus;
    return body;
}

// Returns a changed copy under the rules of JSON merge patch. Objects merge key by key, so a patch
// of target_identity with track_index 2.5 keeps insert and plugin_id. Arrays are replaced whole. A
// null in the patch removes the key instead of storing null, which is why rows that need an
// explicit null edit a copy directly. Nulls already in the body survive.
json with(json body, const json& patch) {
    body.merge_patch(patch);
    return body;
}

TEST(OracleRules, ParameterReadsFollowTheCatalogue) {
    auto checkbox = parameterReadBy("ax_controls_view_checkbox_value");
    auto slider = parameterReadBy("ax_slider_axvalue");
    auto radio = parameterReadBy("ax_controls_view_radio_pair");
    auto popup = parameterReadBy("ax_controls_view_popup_value");
    auto display = parameterReadBy("ax_controls_view_slider_display");
    // These two checks have to stay in this order, because the second dereferences what the first
    // has shown to be present. If the catalogue no longer has a parameter for one of the five
    // methods, the test stops here.
    ASSERT_TRUE(checkbox && slider && radio && popup && display);
    ASSERT_TRUE(radio->parameter.readbackOnTitle && radio->parameter.readbackOffTitle && popup->parameter.readbackChoices);
    const std::string onTitle = *radio->parameter.readbackOnTitle, offTitle = *radio->parameter.readbackOffTitle;
    // The last choice is taken, so with more than one choice the row shows that a match is not
    // limited to the first.
    const std::string choice = popup->parameter.readbackChoices->back();

    const json sliderRead = paramRead(*slider, 0.5, "-12 dB", "read");
    json padded = sliderRead;
    std::string upper = slider->parameter.id;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF, and plain char may be signed.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    padded["param"] = "  " + upper + "\n";
    json noUnit = sliderRead;
    // Assigned directly, since passing null through with() would delete the key and test a missing
    // unit instead of a null one.
    noUnit["raw_unit"] = nullptr;
    // For the slider, an empty display is accepted with status "read", but "unreadable" calls for
    // null and refuses empty text. The pop-up is stricter and refuses an empty display even when
    // read. Types are not interchangeable: true is no slider value, 1 is no checkbox value and
    // "0.25" is no number. A track index may be written 3.0, as its value is whole, while 2.5 and
    // -1 are refused.
    std::vector<BodyCase> cases{
        {"a slider read", sliderRead.dump(), "", true},
        {"the name in other case and padded", padded.dump(), "", true},
        {"raw_unit null while the catalogue gives one", noUnit.dump(), "", false},
        {"a slider reading true", with(sliderRead, {{"observed_raw", true}}).dump(), "", false},
        {"a slider display unreadable but empty text", with(sliderRead, {{"display_read_status", "unreadable"}, {"observed_display", ""}}).dump(), "", false},
        {"a slider display unreadable and null", [&] { json b = sliderRead; b["display_read_status"] = "unreadable"; b["observed_display"] = nullptr; return b.dump(); }(), "", true},
        {"a slider display read as empty text", with(sliderRead, {{"observed_display", ""}}).dump(), "", true},
        {"a display status outside D1", with(sliderRead, {{"display_read_status", "stale"}}).dump(), "", false},
        {"observed_display missing", [&] { json b = sliderRead; b.erase("observed_display"); return b.dump(); }(), "", false},
        {"a track index of 2.5", with(sliderRead, {{"target_identity", {{"track_index", 2.5}}}}).dump(), "", false},
        {"a track index of -1", with(sliderRead, {{"target_identity", {{"track_index", -1}}}}).dump(), "", false},
        {"a track index of 3.0", with(sliderRead, {{"target_identity", {{"track_index", 3.0}}}}).dump(), "", true},
        {"hc_schema true", with(sliderRead, {{"hc_schema", true}}).dump(), "", false},
        {"a parameter the plug-in lacks", with(sliderRead, {{"param", "no_such_parameter"}}).dump(), "", false},
        {"a plug-in the catalogue lacks", with(sliderRead, {{"target_identity", {{"plugin_id", "logic.stock.effect.none"}}}}).dump(), "", false},
        {"a checkbox read true", paramRead(*checkbox, true, "", "read").dump(), "", true},
        {"a checkbox read as 1", paramRead(*checkbox, 1, "", "read").dump(), "", false},
        {"a radio pair on", paramRead(*radio, true, onTitle, "read").dump(), "", true},
        {"a radio pair off showing the on title", paramRead(*radio, false, onTitle, "read").dump(), "", false},
        {"a radio pair display not read", paramRead(*radio, true, onTitle, "absent").dump(), "", false},
        {"a pop-up choice", paramRead(*popup, choice, choice, "read").dump(), "", true},
        {"a pop-up value outside its choices", paramRead(*popup, "Nope", "Nope", "read").dump(), "", false},
        {"a pop-up display read as empty text", paramRead(*popup, choice, "", "read").dump(), "", false},
        {"a Controls-view slider number", paramRead(*display, 0.25, "-3.0 dB", "read").dump(), "", true},
        {"a Controls-view slider as text", paramRead(*display, "0.25", "-3.0 dB", "read").dump(), "", false},
    };
    // An alias the plug-in's table maps to the parameter's id.
    auto gain = parameterReadBy("ax_controls_view_slider_display");
    // The alias gain_db belongs to the Gain plug-in, so the row makes sense only if the lookup
    // landed there. If a catalogue change puts another plug-in first, the test fails with that
    // plug-in's id instead of dropping the row silently. ADD_FAILURE is not fatal, so the other
    // rows are still judged.
    if (gain->pluginID == "logic.stock.effect.gain" && gain->parameter.id == "gain")
        cases.push_back({"the alias gain_db", with(paramRead(*gain, 0.25, "-3.0 dB", "read"), {{"param", "gain_db"}}).dump(), "", true});
    else
        ADD_FAILURE() << "the first Controls-view slider is no longer Gain's gain: " << gain->pluginID;
    judgeBodies("plugins.get_param_verified", cases);
}

TEST(OracleRules, ParameterPlansCarryExactDeltas) {
    // Holds the compressor's catalogue entry and serves only as a check that the plug-in exists,
    // because the rows below plan changes to its threshold by name.
    auto threshold = stockPluginCatalogEntry("logic.stock.effect.compressor");
    ASSERT_TRUE(threshold);
    std::optional<CataloguedParameter> boolean;
    // The loops run to the end of the catalogue, so the !boolean test is what keeps the first
    // match from being overwritten by later ones. A parameter with no unit compares unequal to
    // "boolean" and is passed over.
    for (const auto& entry : StockPluginCatalog::makeSharedSnapshot().entries)
        for (const auto& parameter : entry.parameters)
            if (!boolean && parameter.unit == "boolean") boolean = CataloguedParameter{entry.id, parameter};
    ASSERT_TRUE(boolean);

    // Wraps the entries in a body that is otherwise acceptable and returns it as text. The key
    // here is atomic_snapshot, while the Channel EQ body further down uses snapshot_atomic, and
    // the two are not interchangeable.
    const auto plan = [](const std::string& pluginID, json entries) {
        json body = envelope("logic_plugins.plan_parameter_changes", "requested_supported_subset");
        body["complete"] = true;
        body["atomic_snapshot"] = false;
        body["application_authorized"] = false;
        body["target_identity"] = {{"plugin_id", pluginID}};
        body["entries"] = std::move(entries);
        return body.dump();
    };
    // The requested value goes in twice: requestedValue as the caller wrote it, and rv as a
    // number. For a Boolean these differ: a request for true is stored as true under "requested"
    // and as 1 in requested_value. The unit is split likewise, with raw_unit for the observed
    // value and requestedUnit for the request.
    const auto entry = [](const std::string& param, const std::string& unit, json requestedValue, double rv, json before, double delta,
                          const char* status, const std::string& requestedUnit) {
        return json{{"param", param},           {"raw_unit", unit},   {"requested_value", rv}, {"delta", delta},
                    {"observed_before", before}, {"status", status},
                    {"requested", {{"param", param}, {"value", requestedValue}, {"unit", requestedUnit}}},
                    {"read_observations", {json::object(), json::object()}}};
    };
    const std::string comp = "logic.stock.effect.compressor";
    // The delta is the requested value minus the one before: 0.5 - 0.25 = 0.25. These numbers are
    // exact in binary floating point, so the row does not depend on rounding.
    const json thresholdStep = entry("threshold", "normalized", 0.5, 0.5, 0.25, 0.25, "change", "normalized");
    json fourKeys = thresholdStep;
    // The extra key goes inside "requested", which must hold just param, value and unit.
    fourKeys["requested"]["extra"] = 1;
    const std::string b = boolean->parameter.id;
    // A delta of 0.2500001 where 0.25 is due is refused, so no tolerance of that size exists.
    // Equal values give delta 0 and status "unchanged". For a Boolean, going from false to true
    // counts as 1, hence delta 0 is wrong there, and the value before must be a JSON Boolean, not
    // 0. Percent is accepted as the requested unit of the threshold but not for the Boolean
    // parameter. An empty plan and a parameter listed twice are refused.
    judgeBodies("plugins.plan_parameter_changes",
                {{"a threshold step", plan(comp, {thresholdStep}), "", true},
                 {"the same parameter twice", plan(comp, {thresholdStep, thresholdStep}), "", false},
                 {"no entries", plan(comp, json::array()), "", false},
                 {"a fourth requested key", plan(comp, {fourKeys}), "", false},
                 {"a delta off by a little", plan(comp, {entry("threshold", "normalized", 0.5, 0.5, 0.25, 0.2500001, "change", "normalized")}), "", false},
                 {"status changed", plan(comp, {entry("threshold", "normalized", 0.5, 0.5, 0.25, 0.25, "changed", "normalized")}), "", false},
                 {"nothing to change", plan(comp, {entry("threshold", "normalized", 0.5, 0.5, 0.5, 0, "unchanged", "normalized")}), "", true},
                 {"the threshold in an accepted unit", plan(comp, {entry("threshold", "normalized", 0.5, 0.5, 0.25, 0.25, "change", "percent")}), "", true},
                 {"the threshold in a unit not accepted", plan(comp, {entry("threshold", "normalized", 0.5, 0.5, 0.25, 0.25, "change", "dB")}), "", false},
                 {"a Boolean planned from false to true", plan(boolean->pluginID, {entry(b, "boolean", true, 1, false, 1, "change", "boolean")}), "", true},
                 {"a Boolean with delta 0", plan(boolean->pluginID, {entry(b, "boolean", true, 1, false, 0, "unchanged", "boolean")}), "", false},
                 {"a Boolean before as 0", plan(boolean->pluginID, {entry(b, "boolean", true, 1, 0, 1, "change", "boolean")}), "", false},
                 {"an accepted unit for a parameter other than threshold",
                  plan(boolean->pluginID, {entry(b, "boolean", true, 1, false, 1, "change", "percent")}), "", false}});
}

// Writes all five keys even when their values are null. A field that does not apply still has to
// carry them, as the row that erases raw_unit shows.
json field(const char* status, json rawUnit, json raw, json display, const char* displayStatus) {
    return {{"read_status", status}, {"raw_unit", rawUnit}, {"observed_raw", raw}, {"observed_display", display},
            {"display_read_status", displayStatus}};
}

TEST(OracleRules, ChannelEQStateHasEightOrderedBands) {
    // The four shapes a band's fields take. In the slope the raw value and the display are the
    // same text, and a row below changes one of them to show that they must agree.
    const json na = field("not_applicable", nullptr, nullptr, nullptr, "not_applicable");
    const json value = field("read", "raw_ax_value", 0.5, "100 Hz", "read");
    const json onOff = field("read", "boolean", true, nullptr, "absent");
    const json slope = field("read", "host_choice_text", "12 dB/Oct", "12 dB/Oct", "read");
    // The order is part of the expected state, as the position in this table gives the band
    // number. The names and roles of the outer bands look crossed but fit: a low cut lets the
    // highs pass, and a high cut lets the lows pass.
    const std::pair<const char*, const char*> table[] = {{"Low Cut", "highPass"},       {"Low Shelf", "lowShelf"},
                                                         {"Peak 1", "parametric1"},     {"Peak 2", "parametric2"},
                                                         {"Peak 3", "parametric3"},     {"Peak 4", "parametric4"},
                                                         {"High Shelf", "highShelf"},   {"High Cut", "lowPass"}};
    json bands = json::array();
    for (int i = 0; i < 8; ++i) {
        // The first and last bands are cut filters, with a slope and no gain; the six between them
        // have a gain and no slope. For i = 0 this gives band 1 with gain not applicable and a
        // slope of 12 dB/Oct; for i = 3 it gives band 4 with a numeric gain and slope not
        // applicable.
        bool cut = i == 0 || i == 7;
        bands.push_back({{"band", i + 1}, {"name", table[i].first}, {"filter_role", table[i].second}, {"frequency", value},
                         {"q", value}, {"enabled", onOff}, {"gain", cut ? na : value}, {"slope", cut ? slope : na}});
    }
    json body = envelope("logic_plugins.get_channel_eq_state_verified", "current_insert_eight_band_raw_and_host_display");
    body["verify_source"] = "ax_plugin_window";
    body["complete"] = true;
    body["snapshot_atomic"] = false;
    body["partial_reasons"] = json::array();
    body["target_identity"] = {{"track_index", 0}, {"insert", 0}, {"plugin_id", "logic.stock.effect.channel_eq"}};
    body["bands"] = bands;
    body["plugin_enabled"] = field("read", "boolean", true, nullptr, "absent");
    // Bypass is the opposite of enabled and names the field it was derived from. With enabled true
    // it has to be false; the row where both are true is refused.
    body["plugin_bypass"] = with(field("read", "boolean", false, nullptr, "absent"), {{"derived_from", "host_plugin_enabled"}});

    // Gives each row a fresh copy of the finished body, so no edit leaks into the next row.
    // Editing the copy in place can set nulls, erase keys and reach single array elements, none of
    // which a merge patch could do here.
    const auto changed = [&](auto edit) {
        json copy = body;
        edit(copy);
        return copy.dump();
    };
    const json unstable = field("unstable", nullptr, nullptr, nullptr, "unstable");
    // Indexes count from 0 while band numbers count from 1, so bands[3] is band 4. An unstable
    // enabled state is acceptable only when bypass is unstable too, and then derived_from is not
    // required, though it is once bypass has been read. Swapping two bands leaves both intact and
    // is refused for order alone.
    judgeBodies("plugins.get_channel_eq_state_verified",
                {{"eight bands, enabled read", body.dump(), "", true},
                 {"bands out of order", changed([](json& b) { std::swap(b["bands"][2], b["bands"][3]); }), "", false},
                 {"seven bands", changed([](json& b) { b["bands"].erase(7); }), "", false},
                 {"band 1 with a numeric gain", changed([&](json& b) { b["bands"][0]["gain"] = value; }), "", false},
                 {"band 4 with a slope", changed([&](json& b) { b["bands"][3]["slope"] = slope; }), "", false},
                 {"a slope whose raw text differs from its display",
                  changed([](json& b) { b["bands"][7]["slope"]["observed_raw"] = "24 dB/Oct"; }), "", false},
                 {"a not-applicable field missing a key", changed([](json& b) { b["bands"][1]["slope"].erase("raw_unit"); }), "", false},
                 {"a blank frequency display", changed([](json& b) { b["bands"][2]["frequency"]["observed_display"] = "  "; }), "", false},
                 {"both unstable with nulls", changed([&](json& b) { b["plugin_enabled"] = unstable; b["plugin_bypass"] = unstable; }), "", true},
                 {"enabled unstable, bypass absent",
                  changed([&](json& b) { b["plugin_enabled"] = unstable; b["plugin_bypass"] = field("absent", nullptr, nullptr, nullptr, "absent"); }),
                  "", false},
                 {"enabled and bypass both true", changed([](json& b) { b["plugin_bypass"]["observed_raw"] = true; }), "", false},
                 {"bypass not derived from the host", changed([](json& b) { b["plugin_bypass"].erase("derived_from"); }), "", false},
                 {"atomic_snapshot in place of snapshot_atomic",
                  changed([](json& b) { b.erase("snapshot_atomic"); b["atomic_snapshot"] = false; }), "", false},
                 {"a partial reason", changed([](json& b) { b["partial_reasons"] = {"x"}; }), "", false},
                 {"a target ref not of an insert", changed([](json& b) { b["target_ref"] = "trk_1"; }), "", false},
                 {"another plug-in", changed([](json& b) { b["target_identity"]["plugin_id"] = "logic.stock.effect.gain"; }), "", false}});
}

TEST(OracleRules, ProjectAudioLibraryAndMIDIReads) {
    // The body is the bare word in lower case, with a line end allowed after it. "false" passes as
    // well, since the oracle judges whether the answer is well formed, not whether the project
    // runs.
    judgeBodies("project.is_running", {{"true with a new line", "true\n", "", true},
                                       {"false", "false", "", true},
                                       {"TRUE", "TRUE", "", false},
                                       {"yes", "yes", "", false},
                                       {"quoted", "\"true\"", "", false},
                                       {"an object holding a Boolean", R"({"running":true})", "", false},
                                       {"not UTF-8", "true\xFF", "", false}});
    const json whole = {{"complete", true}, {"scope", "whole_arrangement"}, {"returned_count", 0}, {"regions", json::array()}};
    // The fields depend on each other. A complete read has the whole scope and no reason, with
    // null counting as none; an incomplete one has the visible scope and must give its reason. In
    // both, returned_count has to equal the number of regions, and each region must be an object.
    judgeBodies("project.get_regions",
                {{"an empty project read completely", whole.dump(), "", true},
                                  {"explicit reason null", [&] { json b = whole; b["reason"] = nullptr; return b.dump(); }(), "", true},
                 {"a complete read with the viewport reason", with(whole, {{"reason", "logic_ax_viewport_only"}}).dump(), "", false},
                 {"count 3 with 2 regions", with(whole, {{"returned_count", 3}, {"regions", {json::object(), json::object()}}}).dump(), "", false},
                 {"count 100001 even when it matches", [] {
                      json b = {{"complete", true}, {"scope", "whole_arrangement"}, {"returned_count", 100001}};
                      b["regions"] = json::array();
                      // Adds as many regions as returned_count claims, so the count agrees and the
                      // size itself is what gets the body refused.
                      for (int i = 0; i < 100001; ++i) b["regions"].push_back(json::object());
                      return b.dump();
                  }(), "", false},
                 {"a region given as text", with(whole, {{"returned_count", 1}, {"regions", {"r"}}}).dump(), "", false},
                 {"incomplete with the whole scope", with(whole, {{"complete", false}, {"reason", "logic_ax_viewport_only"}}).dump(), "", false},
                 {"incomplete read of the viewport",
                  with(whole, {{"complete", false}, {"scope", "visible_arrange_area"}, {"reason", "logic_ax_viewport_only"}}).dump(), "", true},
                 {"incomplete without a reason", with(whole, {{"complete", false}, {"scope", "visible_arrange_area"}}).dump(), "", false},
                 {"complete as 1", with(whole, {{"complete", 1}}).dump(), "", false}});
    // Both numbers sit on accepted edges: 20 Hz passes while 19.9 is refused below, and q may be 0
    // while 10.5 is too much. The extra pair of braces makes "bands" an array holding one object.
    const json cut = {{"bands", {{{"centerHz", 20}, {"gainDb", -3}, {"q", 0}, {"reason", "resonance_cut"}}}}};
    // A refusal has empty bands and a known reason at the top level; a recommendation has its
    // reason inside the band and none at the top. The rows with other numbers repeat the whole
    // band because a merge patch replaces arrays rather than merging them. Only the first band is
    // judged, so even a plain string after it passes.
    judgeBodies("audio.recommend_eq",
                {{"a refusal for low confidence", R"({"bands":[],"reason":"confidence_below_minimum"})", "", true},
                 {"a refusal of silence", R"({"bands":[],"reason":"level_below_minimum"})", "", true},
                 {"a refusal with another reason", R"({"bands":[],"reason":"too_quiet"})", "", false},
                 {"a refusal without a reason", R"({"bands":[]})", "", false},
                 {"a cut at 20 Hz with q 0", cut.dump(), "", true},
                 {"a cut at 19.9 Hz", with(cut, {{"bands", {{{"centerHz", 19.9}, {"gainDb", -3}, {"q", 1}, {"reason", "resonance_cut"}}}}}).dump(), "", false},
                 {"a cut with q 10.5", with(cut, {{"bands", {{{"centerHz", 200}, {"gainDb", -3}, {"q", 10.5}, {"reason", "resonance_cut"}}}}}).dump(), "", false},
                 {"a cut with gain as text", with(cut, {{"bands", {{{"centerHz", 200}, {"gainDb", "-3"}, {"q", 1}, {"reason", "resonance_cut"}}}}}).dump(), "", false},
                 {"a recommendation with a top-level reason", with(cut, {{"reason", "confidence_below_minimum"}}).dump(), "", false},
                 {"later bands are not examined", [&] { json b = cut; b["bands"].push_back("anything"); return b.dump(); }(), "", true},
                 {"bands not an array", R"({"bands":{},"reason":"analysis_incomplete"})", "", false}});
    const std::string ports = R"({"sources":["IAC Bus 1","KR-1"],"destinations":["IAC Bus 1"]})";
    // The readback must list the same ports in the same order. Agreement alone is not enough,
    // though: a port given as the number 1 is refused even when both sides have it. Two empty
    // lists are a valid answer for a system without ports.
    judgeBodies("midi.list_ports",
                {{"the same lists", ports, ports, true},
                 {"sources reordered", ports, R"({"sources":["KR-1","IAC Bus 1"],"destinations":["IAC Bus 1"]})", false},
                 {"a destination truncated", ports, R"({"sources":["IAC Bus 1","KR-1"],"destinations":[]})", false},
                 {"both lists empty in both", R"({"sources":[],"destinations":[]})", R"({"sources":[],"destinations":[]})", true},
                 {"no readback", ports, "", false},
                 {"a port name that is not text", R"({"sources":[1],"destinations":[]})", R"({"sources":[1],"destinations":[]})", false}});
    // "Extra" is not among the categories and its value is not a list, yet the body passes: only
    // the presets of listed categories matter. An empty list, as for Drums, is fine.
    const std::string library = R"({"categories":["Bass","Drums"],"presetsByCategory":{"Bass":["Deep"],"Drums":[],"Extra":5}})";
    // Unlike the MIDI ports, categories are compared as a set, so order and repeats in the
    // resource do not matter. The resource keeps its categories under "data", and the same list at
    // its top level is refused.
    judgeBodies("tracks.list_library",
                {{"the inventory and its resource agree", library, R"({"data":{"categories":["Bass","Drums"]}})", true},
                 {"the resource in another order", library, R"({"data":{"categories":["Drums","Bass","Drums"]}})", true},
                 {"a category missing from the presets", R"({"categories":["Bass","Keys"],"presetsByCategory":{"Bass":[]}})",
                  R"({"data":{"categories":["Bass","Keys"]}})", false},
                 {"empty categories", R"({"categories":[],"presetsByCategory":{}})", R"({"data":{"categories":["Bass"]}})", false},
                 {"the resource lists another set", library, R"({"data":{"categories":["Bass"]}})", false},
                 {"the resource without data", library, R"({"categories":["Bass","Drums"]})", false}});
    // Finding nothing is also a valid answer, so the value of exists chooses which fields are
    // required: a hit needs a non-empty matchedPath and a known kind, a miss needs a non-empty
    // reason. Since exists makes that choice, it must be a real Boolean, and 1 is refused.
    judgeBodies("tracks.resolve_path",
                {{"a leaf found", R"({"exists":true,"matchedPath":"Bass/Deep","kind":"leaf"})", "", true},
                 {"a kind outside the match kinds", R"({"exists":true,"matchedPath":"Bass/Deep","kind":"file"})", "", false},
                 {"a hit with an empty path", R"({"exists":true,"matchedPath":"","kind":"leaf"})", "", false},
                 {"a miss with a reason", R"({"exists":false,"reason":"not_found"})", "", true},
                 {"a miss with an empty reason", R"({"exists":false,"reason":""})", "", false},
                 {"exists as 1", R"({"exists":1,"matchedPath":"Bass","kind":"folder"})", "", false}});
}

} // namespace
} // namespace corvane::test
